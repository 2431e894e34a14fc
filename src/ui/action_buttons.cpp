#include "ui/action_buttons.h"

#include "core/paths.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QTimer>
#include <QVariant>

#include <cstddef>
#include <initializer_list>

namespace {

// The search is case-sensitive, so needles must be lower case and the text must have gone through
// _norm.
bool contains_any(const QString& text, std::initializer_list<const char16_t*> needles)
{
    for (const char16_t* needle : needles) {
        if (text.contains(QString::fromUtf16(needle)))
            return true;
    }
    return false;
}

// One rule of the icon choice: the text must contain one of `any`, and, when
// `also` is not empty, one of `also` as well.
// Unused slots stay null.
struct IconRule {
    // Four slots are the limit, and the email rule fills them all; initialisation sets the slots a
    // rule leaves out to null.
    const char16_t* any[4];
    const char16_t* also[2];
    const char* key;
};

// N is deduced, so the same code scans both the four-slot and the two-slot array; the null test
// skips unused slots.
template <std::size_t N>
bool contains_any_of(const QString& text, const char16_t* const (&needles)[N])
{
    for (const char16_t* needle : needles) {
        if (needle && text.contains(QString::fromUtf16(needle)))
            return true;
    }
    return false;
}

// Checked in order; the first rule that holds gives the key. The plus hint
// ("+" or the full-width plus) is checked together with the "дод"/"створ" rule.
const IconRule kRulesBeforeAdd[] = {
    {{u"недоступ", u"неможливо"}, {}, "wallet"},
    {{u"внести оплат", u"додати оплат"}, {}, "wallet_add"},
    {{u"скасувати оплат"}, {}, "wallet_return"},
    {{u"оплатити всі"}, {}, "wallet_check"},
    {{u"оплат"}, {}, "wallet"},
    {{u"видал"}, {}, "trash"},
    {{u"скасувати"}, {}, "cancel"},
    {{u"заверш"}, {}, "check"},
    {{u"повернути"}, {}, "undo"},
    {{u"онов"}, {}, "refresh"},
    {{u"редаг"}, {}, "edit"},
    {{u"email", u"e-mail", u"емейл", u"лист"}, {}, "email"},
    {{u"надісл"}, {}, "send"},
    {{u"скач", u"завантаж", u"експорт"}, {}, "download"},
    {{u"відкрити пап"}, {}, "folder_open"},
    {{u"створити пап", u"папку проєкту"}, {}, "folder_add"},
    {{u"відкрити"}, {}, "open"},
    {{u"створити рах", u"рахунок"}, {}, "invoice"},
    {{u"актуаль"}, {}, "filter"},
    {{u"створити акт", u"акт"}, {}, "act"},
    {{u"звіт", u"згенер"}, {}, "report"},
    {{u"переглян", u"показати вс"}, {}, "eye"},
    {{u"пошук"}, {}, "search"},
    {{u"фільтр", u"боржник", u"неоплачен"}, {}, "filter"},
    {{u"сорту"}, {}, "sort"},
    {{u"замовник"}, {u"дод", u"створ"}, "user_add"},
    {{u"підрядник"}, {u"дод", u"створ"}, "group_add"},
};

// Reached only when the text has neither "дод" nor "створ": "Додати налаштування" gives "add", not
// "settings".
const IconRule kRulesAfterAdd[] = {
    {{u"зберег"}, {}, "save"},
    {{u"налаш"}, {}, "settings"},
    {{u"друк"}, {}, "print"},
    {{u"прикр"}, {}, "attach"},
};

bool rule_holds(const IconRule& rule, const QString& text)
{
    if (!contains_any_of(text, rule.any))
        return false;
    // A null first slot means there is no second condition, so `also` must be filled from the
    // front.
    return rule.also[0] == nullptr || contains_any_of(text, rule.also);
}

const char* const kPropButton = "kelvo_action_button";
const char* const kPropIcon = "kelvo_action_icon";
const char* const kPropWidth = "kelvo_action_width";
const char* const kPropHeight = "kelvo_action_height";

QString tooltip_look()
{
    return QStringLiteral("QToolTip { background: #FFFFFF; color: #111827; border: 1px solid #CFCFCF;"
                          " border-radius: 4px; padding: 4px 7px; opacity: 255; }");
}

// Keeps an action button's accessible name its tooltip, also when the
// tooltip is set again after set_action_button (a shortcut added to it).
class NameFromTooltip : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange)
            if (auto* button = qobject_cast<QPushButton*>(watched))
                button->setAccessibleName(button->toolTip());
        return false;
    }
};

QObject* name_from_tooltip()
{
    static QObject* filter = new NameFromTooltip(); // lives as long as the program
    return filter;
}

} // namespace

namespace action_look {

QString _norm(const QString& text)
{
    QString out = text.trimmed().toLower();
    // Lower-casing has to come first: it turns a capital Ё into the ё that is replaced here.
    out.replace(QChar(0x0451), QChar(0x0435)); // ё -> е
    return out;
}

QString _icon_key(const QString& icon, const QString& tooltip)
{
    // The space keeps a one-word fragment from forming across the seam between tooltip and hint.
    const QString text = _norm(tooltip + QLatin1Char(' ') + icon);
    // Narrow rules must stand before broad ones. "Скасувати оплату" stops at "wallet_return"; with
    // the order reversed, "оплат" would make it "wallet" or "скасувати" would make it "cancel".
    for (const IconRule& rule : kRulesBeforeAdd) {
        if (rule_holds(rule, text))
            return QString::fromLatin1(rule.key);
    }
    // The hint is compared whole and as given. With "+" the tooltip "Зберегти" yields "add"; with
    // an empty hint it goes on to "save".
    if (contains_any(text, {u"дод", u"створ"}) || icon == QStringLiteral("+") || icon == QString(QChar(0xFF0B)))
        return QStringLiteral("add");
    for (const IconRule& rule : kRulesAfterAdd) {
        if (rule_holds(rule, text))
            return QString::fromLatin1(rule.key);
    }
    return QStringLiteral("add");
}

bool _is_danger(const QString& key, const QString& tooltip)
{
    if (key == QStringLiteral("trash") || key == QStringLiteral("cancel"))
        return true;
    // The key alone is not enough: "Видалити оплату" gets the key "wallet", because the payment
    // rule comes before the removal rule, and is recognised as dangerous only by its tooltip.
    return contains_any(_norm(tooltip), {u"видал", u"скасувати оплат"});
}

bool _is_unavailable(const QString& tooltip)
{
    return contains_any(_norm(tooltip), {u"недоступ", u"неможливо"});
}

QString _icons_dir()
{
    return QDir(get_program_files_dir()).filePath(QStringLiteral("assets/icons"));
}

QString _icon_file_path(const QString& key, bool danger)
{
    return QDir(_icons_dir()).filePath(danger ? key + QStringLiteral("_red.svg") : key + QStringLiteral(".svg"));
}

QIcon _cached_icon(const QString& path)
{
    // The hash has no lock, so calls belong on the GUI thread. A missing file is remembered as a
    // null icon too, and one that appears later is not noticed during this run.
    static QHash<QString, QIcon> cache;
    auto it = cache.constFind(path);
    if (it == cache.constEnd())
        it = cache.insert(path, QFileInfo::exists(path) ? QIcon(path) : QIcon());
    return it.value();
}

ActionStyle _action_style_for(const QString& key, const QString& tooltip)
{
    // Goes first because a tooltip can be both: "Видалити неможливо" contains a removal word but
    // must look grey.
    if (_is_unavailable(tooltip))
        return ActionStyle::Grey;
    if (_is_danger(key, tooltip))
        return ActionStyle::Red;
    if (key == QStringLiteral("folder_open"))
        return ActionStyle::Yellow;
    return ActionStyle::Green;
}

ActionColors _action_colors(ActionStyle style)
{
    const QColor disabled_bg("#F4F4F4");
    const QColor disabled_border("#DDDDDD");
    switch (style) {
    case ActionStyle::Red:
        return {QColor("#FFF1F1"), QColor("#F2C8C8"), QColor("#FFE3E3"), QColor("#EFB0B0"), QColor("#FFD6D6"),
                disabled_bg, disabled_border};
    case ActionStyle::Yellow:
        return {QColor("#FFF7E6"), QColor("#F1D6A8"), QColor("#FFECC7"), QColor("#E9C783"), QColor("#FFE0A8"),
                disabled_bg, disabled_border};
    case ActionStyle::Grey:
        // Hover repeats the normal colours, so the button does not react to the mouse. The invalid
        // colours must not reach the style sheet, where name() would write them as black.
        return {QColor("#F3F4F6"), QColor("#D8DDE3"), QColor("#F3F4F6"), QColor("#D8DDE3"), QColor(), QColor(),
                QColor()};
    case ActionStyle::Green:
        break;
    }
    return {QColor("#F3FAEF"), QColor("#DDEED7"), QColor("#EAF6E3"), QColor("#CFE8C5"), QColor("#DDF0D2"),
            disabled_bg, disabled_border};
}

QString _action_style_sheet(ActionStyle style)
{
    const ActionColors c = _action_colors(style);
    auto hex = [](const QColor& color) { return color.name(QColor::HexRgb).toUpper(); };
    QString sheet = QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px;"
                                   " padding: 0px; }\n")
                        .arg(hex(c.background), hex(c.border));
    // Grey gets no checked, pressed or disabled rules, which keeps its invalid colours out of the
    // text.
    if (style == ActionStyle::Grey) {
        sheet += QStringLiteral("QPushButton:hover { background: %1; }\n").arg(hex(c.hover_background));
    } else {
        sheet += QStringLiteral("QPushButton:hover { background: %1; border: 1px solid %2; }\n")
                     .arg(hex(c.hover_background), hex(c.hover_border));
        // A switched-on toggle keeps the checked look of the application
        // style sheet, which this sheet would otherwise override.
        sheet += QStringLiteral("QPushButton:checked { background: #DDF0D2; border: 1px solid #BBDFAE; }\n");
        // These selectors weigh the same, so the later rule wins: pressed must follow hover to
        // show, and it changes only the background, leaving the hover border.
        sheet += QStringLiteral("QPushButton:pressed { background: %1; }\n").arg(hex(c.pressed_background));
        sheet += QStringLiteral("QPushButton:disabled { background: %1; border: 1px solid %2; }\n")
                     .arg(hex(c.disabled_background), hex(c.disabled_border));
    }
    sheet += tooltip_look();
    return sheet;
}

void _apply_action_style(QPushButton* button)
{
    if (!button)
        return;
    // An unset property reads as empty text and falls back to "add"; the tooltip can still make
    // the look red or grey.
    QString key = button->property(kPropIcon).toString();
    if (key.isEmpty())
        key = QStringLiteral("add");
    button->setStyleSheet(_action_style_sheet(_action_style_for(key, button->toolTip())));
}

} // namespace action_look

using namespace action_look;

namespace {
void fix_size(QPushButton* button, int width, int height)
{
    button->setMinimumWidth(width);
    button->setMaximumWidth(width);
    button->setFixedHeight(height);
}
} // namespace

QPushButton* set_action_button(QPushButton* button, const QString& icon, const QString& tooltip, int width,
                               int height)
{
    if (!button)
        return button;
    const QString key = _icon_key(icon, tooltip);
    const bool danger = _is_danger(key, tooltip);
    const bool unavailable = _is_unavailable(tooltip);
    const QString file = _icon_file_path(key, danger);

    // A button set up again (a toggle that changed its meaning) keeps the
    // icon size it had, which the compact pass may have made smaller, so it
    // matches its neighbours.
    const bool again = button->property(kPropButton).toBool() && !button->icon().isNull();
    const QSize icon_size = again ? button->iconSize() : QSize(ICON_SIZE, ICON_SIZE);
    button->setText(QString());
    const QIcon file_icon = _cached_icon(file);
    if (!file_icon.isNull()) {
        button->setIcon(file_icon);
        button->setIconSize(icon_size);
    } else {
        button->setIcon(QIcon());
        button->setText(icon);
    }

    button->setToolTip(tooltip);
    // An icon says nothing to a screen reader: the button is named by its tooltip.
    button->setAccessibleName(tooltip);
    button->installEventFilter(name_from_tooltip());
    fix_size(button, width, height);
    button->setCursor(Qt::PointingHandCursor);
    // Tab reaches it (a panel is worked through with the keyboard alone), a
    // click leaves the focus where the user was typing.
    button->setFocusPolicy(Qt::TabFocus);

    button->setProperty(kPropButton, true);
    button->setProperty(kPropIcon, key);
    button->setProperty(kPropWidth, width);
    button->setProperty(kPropHeight, height);
    button->setEnabled(!unavailable);

    _apply_action_style(button);
    // Once more after the current event: whatever the caller put on the
    // button right after this call gives way to the action look and size.
    QPointer<QPushButton> guard(button);
    QTimer::singleShot(0, button, [guard] {
        if (!guard)
            return;
        _apply_action_style(guard);
        const int w = guard->property(kPropWidth).toInt();
        const int h = guard->property(kPropHeight).toInt();
        if (w > 0 && h > 0)
            fix_size(guard, w, h);
    });
    return button;
}
