/*
 * Paints rows of buttons inside table cells and turns mouse events on them into button_clicked.
 * Painting, hit testing, tooltips and size all start from the button list stored in the cell, and
 * the first three share button_rect, so what is drawn and what reacts agree. The viewport's event
 * filter sees mouse events before the view does: it keeps the hovered button and the double-click
 * flag, which paint and editorEvent then read. A press is remembered by index, button number and
 * record id, and a release counts only if all three still match. Changes to the model's rows drop
 * the press through the signals connected in watch.
 */
#include "ui/widgets/action_cell_delegate.h"

#include <QTableWidgetItem>

#include "ui/action_buttons.h"
#include "ui/widgets/button_tints.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

#include <algorithm>

// The sizes are in pixels and hold for every button of this delegate; a caption or icon never
// widens its button.
ActionCellDelegate::ActionCellDelegate(QObject* parent, int button_width, int button_height, int spacing)
    : RowTintDelegate(parent), w_(button_width), h_(button_height), spacing_(spacing)
{
}

// Needs a table that is not null, and serves one table at a time: eventFilter ignores viewports
// other than the last one attached. Without this call there is no button hover, no hand cursor and
// no double-click guard.
void ActionCellDelegate::attach(QTableView* table)
{
    table_ = table;
    viewport_ = table->viewport();
    // Without tracking, Qt sends mouse moves only while a button is held down, and hovering would
    // go unnoticed.
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    table->viewport()->installEventFilter(this);
}

QVariantMap ActionCellDelegate::button(const QString& hint, const QString& tooltip)
{
    return {{QStringLiteral("hint"), hint}, {QStringLiteral("tooltip"), tooltip}};
}

// Storing "enabled", even as true, overrides what the tooltip would decide in button_enabled.
QVariantMap ActionCellDelegate::button(const QString& hint, const QString& tooltip, bool enabled)
{
    QVariantMap map = button(hint, tooltip);
    map.insert(QStringLiteral("enabled"), enabled);
    return map;
}

// The caption travels as the hint; "label" makes paint skip the icon lookup and draw that text.
QVariantMap ActionCellDelegate::text_button(const QString& text, const QString& tooltip, bool enabled)
{
    QVariantMap map = button(text, tooltip, enabled);
    map.insert(QStringLiteral("label"), true);
    return map;
}

// The number is turned back into a ButtonTint in paint. Its mere presence selects the fixed
// colours, so 0 counts as a tint too.
QVariantMap ActionCellDelegate::tinted_button(const QString& hint, const QString& tooltip, int tint, bool enabled)
{
    QVariantMap map = button(hint, tooltip, enabled);
    map.insert(QStringLiteral("tint"), tint);
    return map;
}

QVariantMap ActionCellDelegate::spacer()
{
    return {{QStringLiteral("spacer"), true}};
}

bool ActionCellDelegate::is_spacer(const QVariantMap& button)
{
    return button.value(QStringLiteral("spacer")).toBool();
}

// Spacers are left out: "Edit", a spacer and "Delete" give "Edit, Delete".
QString ActionCellDelegate::accessible_name(const QVariantList& buttons)
{
    QStringList names;
    for (const QVariant& b : buttons) {
        const QVariantMap button = b.toMap();
        if (!is_spacer(button))
            names << button.value(QStringLiteral("tooltip")).toString();
    }
    return names.join(QStringLiteral(", "));
}

// Writes both roles together, so the spoken text follows the painted buttons. Setting ROLE_BUTTONS
// alone would leave the old names in place.
void ActionCellDelegate::set_buttons(QTableWidgetItem* item, const QVariantList& buttons)
{
    item->setData(ROLE_BUTTONS, buttons);
    item->setData(Qt::AccessibleTextRole, accessible_name(buttons));
}

// The order decides: a spacer is never enabled, then an explicit "enabled" wins, and only a map
// without that key is judged by its tooltip.
bool ActionCellDelegate::button_enabled(const QVariantMap& button)
{
    if (is_spacer(button))
        return false;
    const QVariant enabled = button.value(QStringLiteral("enabled"));
    if (enabled.isValid())
        return enabled.toBool();
    return !action_look::_is_unavailable(button.value(QStringLiteral("tooltip")).toString());
}

QVariantList ActionCellDelegate::buttons_of(const QModelIndex& index) const
{
    return index.data(ROLE_BUTTONS).toList();
}

QVariant ActionCellDelegate::record_of(const QModelIndex& index) const
{
    return index.data(ROLE_RECORD_ID);
}

// Centres the group in the cell. With the default 26 x 24 buttons and spacing 3, three buttons
// take 3 * 26 + 2 * 3 = 84 px; in a cell 100 wide and 20 high they start 8 px in, are cut to 20 px
// high, and the second begins at 8 + 29 = 37. In a cell too narrow for them the group starts at
// the left edge and runs over the right one, where paint clips it.
QRect ActionCellDelegate::button_rect(const QRect& cell, int count, int i) const
{
    if (count <= 0)
        return {};
    const int w = w_;
    const int h = std::min(h_, cell.height());
    const int total = count * w + (count - 1) * spacing_;
    const int x0 = cell.x() + std::max(0, (cell.width() - total) / 2);
    return QRect(x0 + i * (w + spacing_), cell.y() + (cell.height() - h) / 2, w, h);
}

// Returns the position in the cell's list, spacers and disabled buttons included, so callers must
// check button_enabled before acting. The gaps between buttons give -1.
int ActionCellDelegate::button_at(const QModelIndex& index, const QRect& cell, const QPoint& pos) const
{
    const int count = int(buttons_of(index).size());
    for (int i = 0; i < count; ++i) {
        if (button_rect(cell, count, i).contains(pos))
            return i;
    }
    return -1;
}

void ActionCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariantList buttons = buttons_of(index);
    const bool row_hovered = hover_row() >= 0 && index.row() == hover_row();
    // The two roles do not stand in for each other: a cell that sets only ROLE_CELL_BACKGROUND
    // loses it while its row is hovered and is painted by the branches below.
    const QVariant own_background = index.data(row_hovered ? ROLE_CELL_HOVER_BACKGROUND : ROLE_CELL_BACKGROUND);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // A background of the cell's own replaces the base painting altogether, so neither the row
    // tint nor the item's text is drawn, only the buttons on top.
    if (own_background.isValid()) {
        painter->fillRect(option.rect, own_background.value<QColor>());
    } else if (foreground.isValid() && buttons.isEmpty()) {
        // The row's tint with the cell's own text colour (the row tint
        // would give every cell the key's text colour).
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        painter->fillRect(option.rect, cell_background(index.data(ROLE_BG_KEY).toString(), selected, row_hovered));
        // The copy is filled from the index because the option passed in does not yet carry the
        // item's text, font and alignment.
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QRect text_rect = option.rect.adjusted(4, 0, -4, 0);
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(foreground.value<QColor>());
        painter->drawText(text_rect, int(opt.displayAlignment),
                          opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, text_rect.width()));
        painter->restore();
        return;
    } else {
        RowTintDelegate::paint(painter, option, index);
    }
    if (buttons.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setClipRect(option.rect);
    const QPersistentModelIndex here(index);
    for (int i = 0; i < buttons.size(); ++i) {
        const QVariantMap b = buttons[i].toMap();
        if (is_spacer(b))
            continue;
        const QString hint = b.value(QStringLiteral("hint")).toString();
        const QString tooltip = b.value(QStringLiteral("tooltip")).toString();
        const bool enabled = button_enabled(b);
        const QString key = action_look::_icon_key(hint, tooltip);
        const bool danger = action_look::_is_danger(key, tooltip);
        action_look::ActionColors colors = action_look::_action_colors(action_look::_action_style_for(key, tooltip));
        const QVariant tint = b.value(QStringLiteral("tint"));
        // The last three colours stay invalid, and the isValid() tests below skip them: a pressed
        // tinted button keeps its hover look, and a disabled one keeps its normal colours.
        if (tint.isValid()) {
            const TintColors t = tint_colors(ButtonTint(tint.toInt()));
            colors = {t.background, t.border, t.hover, t.border, QColor(), QColor(), QColor()};
        }
        // Pressed needs hovered, and hovered needs enabled. Dragging off a held button thus drops
        // its pressed look, and coming back restores it, as the press itself is still remembered.
        const bool hovered = enabled && hovered_index_ == here && hovered_button_ == i;
        const bool pressed = hovered && pressed_index_ == here && pressed_button_ == i;

        QColor background = colors.background;
        QColor border = colors.border;
        if (!enabled && colors.disabled_background.isValid()) {
            background = colors.disabled_background;
            border = colors.disabled_border;
        } else if (pressed && colors.pressed_background.isValid()) {
            background = colors.pressed_background;
            border = colors.hover_border;
        } else if (hovered) {
            background = colors.hover_background;
            border = colors.hover_border;
        }
        const QRect rect = button_rect(option.rect, int(buttons.size()), i);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing does
        // not smear it over two.
        path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter->fillPath(path, background);
        painter->setPen(QPen(border, 1));
        painter->drawPath(path);

        // A null icon means text: either the button is a label, or no icon could be loaded and the
        // hint is drawn instead.
        const QIcon icon = b.value(QStringLiteral("label")).toBool()
                               ? QIcon()
                               : action_look::_cached_icon(action_look::_icon_file_path(key, danger));
        if (!icon.isNull()) {
            // Leaves at least a pixel above and below; a button cut to 20 px gets an icon of 18 px
            // at most.
            const int side = std::min(ICON_SIZE, rect.height() - 2);
            const QRect icon_rect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side,
                                  side);
            icon.paint(painter, icon_rect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        } else {
            painter->setPen(enabled ? QColor("#222222") : QColor("#9CA3AF"));
            painter->drawText(rect, Qt::AlignCenter, hint);
        }
    }
    painter->restore();
}

// Three default buttons ask for at least 84 + 6 = 90 by 24 px; a larger hint from the base class
// is kept.
QSize ActionCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize hint = RowTintDelegate::sizeHint(option, index);
    const int count = int(buttons_of(index).size());
    if (count == 0)
        return hint;
    return hint.expandedTo(QSize(count * w_ + (count - 1) * spacing_ + 6, h_));
}

// Returning true means the event is used up here. Events that are not left-button presses,
// releases or double-clicks go to the base class, as do those beside the buttons.
bool ActionCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return RowTintDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return RowTintDelegate::editorEvent(event, model, option, index);
    const QVariantList buttons = buttons_of(index);
    const int at = button_at(index, option.rect, mouse->position().toPoint());
    const bool on_enabled = at >= 0 && button_enabled(buttons[at].toMap());
    if (type == QEvent::MouseButtonDblClick) {
        // The second press of a double-click: never a press of its own.
        cancel_press();
        if (at >= 0)
            return true;
        return RowTintDelegate::editorEvent(event, model, option, index);
    }
    if (type == QEvent::MouseButtonPress) {
        // Drops any earlier press first, so one whose release never arrived cannot be completed
        // later.
        cancel_press();
        if (at < 0)
            return RowTintDelegate::editorEvent(event, model, option, index);
        // The view turns a double-click on another row than the one pressed
        // (the first click rebuilt the table) into a press of its own; the
        // viewport saw it come as a double-click.
        if (on_enabled && !in_double_click_) {
            watch(model);
            pressed_index_ = QPersistentModelIndex(index);
            pressed_button_ = at;
            // The index alone is not enough: a row whose data is replaced in place keeps its index
            // but may show another record.
            pressed_record_ = record_of(index);
            if (viewport_)
                viewport_->update(option.rect);
        }
        return true; // a click on a button never selects the row
    }
    // Must be worked out before cancel_press clears the state. Cells without a record id compare
    // empty with empty, so index and button decide for them.
    const bool was_pressed = pressed_index_.isValid() && pressed_index_ == QPersistentModelIndex(index)
        && pressed_button_ == at && record_of(index) == pressed_record_;
    // The press is cleared before the signal goes out, because a slot may rebuild the table and
    // must not find it still pending. After the signal the index may be stale and is not used
    // again.
    cancel_press();
    if (viewport_)
        viewport_->update(option.rect);
    if (on_enabled && was_pressed) {
        emit button_clicked(index.row(), index.column(), at);
        return true;
    }
    // A release on a disabled button, a spacer or a button that was not the one pressed is
    // swallowed without a click.
    if (at >= 0)
        return true;
    return RowTintDelegate::editorEvent(event, model, option, index);
}

void ActionCellDelegate::cancel_press()
{
    pressed_index_ = QPersistentModelIndex();
    pressed_button_ = -1;
    pressed_record_ = QVariant();
}

// Called at each accepted press and connects only when the model differs from the last one, so
// connections do not pile up. The signals used fire before the change, while the stored index
// still names the old row; afterwards a persistent index could have moved along with it.
void ActionCellDelegate::watch(QAbstractItemModel* model)
{
    if (!model || watched_ == model)
        return;
    if (watched_)
        disconnect(watched_, nullptr, this, nullptr);
    watched_ = model;
    const auto cancel = [this] { cancel_press(); };
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, cancel);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, cancel);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, cancel);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, cancel);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, cancel);
}

// A cell with buttons answers tooltips itself, disabled buttons included; over a gap or spacer it
// hides the tip. The rectangle passed on makes the tip vanish once the mouse leaves that button.
bool ActionCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (event && event->type() == QEvent::ToolTip) {
        const QVariantList buttons = buttons_of(index);
        if (!buttons.isEmpty()) {
            const int at = button_at(index, option.rect, event->pos());
            if (at >= 0 && !is_spacer(buttons[at].toMap())) {
                QToolTip::showText(event->globalPos(), buttons[at].toMap().value(QStringLiteral("tooltip")).toString(),
                                   view, button_rect(option.rect, int(buttons.size()), at));
            } else {
                QToolTip::hideText();
            }
            return true;
        }
    }
    return RowTintDelegate::helpEvent(event, view, option, index);
}

void ActionCellDelegate::set_hovered(const QPersistentModelIndex& index, int button)
{
    // Mouse moves arrive constantly; leaving early repaints only when the hovered button really
    // changes.
    if (hovered_index_ == index && hovered_button_ == button)
        return;
    hovered_index_ = index;
    hovered_button_ = button;
    if (!viewport_)
        return;
    if (index.isValid() && button >= 0)
        viewport_->setCursor(Qt::PointingHandCursor);
    else
        viewport_->unsetCursor();
    // Repaints the whole viewport, as the button left and the one entered may be in different
    // cells.
    viewport_->update();
}

// Only observes: it returns false on every path, so the view still handles each event afterwards.
bool ActionCellDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (!table_ || !viewport_ || watched != viewport_)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        in_double_click_ = false;
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // Set before the view handles the same event, so if the view passes it on as a press,
        // editorEvent already refuses it. The next plain press clears the flag.
        in_double_click_ = true;
        cancel_press();
    } else if (event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = table_->indexAt(pos);
        const int at = index.isValid() ? button_at(index, table_->visualRect(index), pos) : -1;
        // Only enabled buttons count as hovered, so disabled ones and spacers get neither the
        // hover colours nor the hand cursor.
        const bool enabled = at >= 0 && button_enabled(buttons_of(index)[at].toMap());
        set_hovered(enabled ? QPersistentModelIndex(index) : QPersistentModelIndex(), enabled ? at : -1);
    } else if (event->type() == QEvent::Leave) {
        set_hovered(QPersistentModelIndex(), -1);
    }
    return false;
}

// Clears the hover row of the base class as well, so no highlight stays on a row number that will
// show another record. The next mouse move sets the button hover again.
void ActionCellDelegate::reset_button_state()
{
    cancel_press();
    set_hovered(QPersistentModelIndex(), -1);
    set_hover_row(-1);
}
