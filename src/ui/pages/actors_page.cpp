/*
 * Lists voice actors with their debts and opens, creates, deletes and exports them. Data moves one
 * way: refresh reads the store and filters into _read, _sort orders that into _shown, and
 * _fill_table draws _shown, which the export uses too. A header sort starts at _sort and doesn't
 * read the store. Column 0 of each row carries the actor's id, which links clicks, keys and
 * selection back to the record. Detail panels are made inside a factory passed to
 * open_right_panel, and their saved and deleted callbacks lead back to refresh.
 */
#include "ui/pages/actors_page.h"

#include "ui/widgets/export_action.h"

#include "core/store/repository.h"
#include "ui/action_buttons.h"
#include "ui/compact.h"
#include "ui/delegates.h"
#include "ui/widgets/table_sizing.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/styles.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/export_action.h"
#include "ui/widgets/list_sort.h"

#include "core/money/cents.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// These counts, kHeaders, the sort kinds in the constructor and the texts in _fill_table share one
// column order, so a new or moved column has to change in all of them.
constexpr int kColumns = 4;
constexpr int kDebtColumn = 3;
// Rows fit their contents but never go below the compact minimum row height,
// so one-line rows keep the text off the grid lines; a debt in several
// currencies makes its row as tall as its lines.
constexpr int kMinRowHeight = COMPACT_MIN_ROW_HEIGHT;
// 1 << 20 is 1048576 pixels, in effect no upper limit, so a debt with many lines isn't cut.
constexpr int kMaxRowHeight = 1 << 20;
const std::array<const char16_t*, kColumns> kHeaders = {u"Ім'я", u"Телефон", u"Email", u"Борг"};

QString text_or_empty(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// Pairs an actor with its debt while refresh filters and orders. The pointer leads into the Rows
// that refresh holds, so a line must not outlive that call.
struct ActorLine {
    const Row* row = nullptr;
    qint64 owed = 0;
};

} // namespace

// Builds the widgets first and fills last, because _fill_table uses the delegate and the table,
// and _sort uses the sorter.
VoiceActorsPage::VoiceActorsPage(Repo& repo_, OpenPanelFn open_right_panel_, QWidget* parent, FirstFill first_fill)
    : QWidget(parent), repo(repo_), open_right_panel(std::move(open_right_panel_))
{
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    btn_toggle_debtors = new QPushButton(this);
    set_action_button(btn_toggle_debtors, QString(), QStringLiteral("Показати неоплачених"));
    btn_add = new QPushButton(this);
    set_action_button(btn_add, QStringLiteral("+"), QStringLiteral("Додати підрядника"));
    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("PageSearch"));
    search->setPlaceholderText(QStringLiteral("Пошук підрядника"));
    // Wide enough for the whole placeholder in the current font, plus 24 pixels of room.
    search->setMinimumWidth(search->fontMetrics().horizontalAdvance(search->placeholderText()) + 24);
    top->addWidget(btn_toggle_debtors);
    top->addWidget(btn_add);
    // The table is built when the export asks for it, so it reflects the search, toggle and sort
    // of that moment.
    export_action = new ExportAction(this, &repo, [this] { return export_table(); });
    top->addWidget(export_action->button());
    top->addWidget(search);
    top->addStretch(1);
    layout->addLayout(top);

    table = new QTableWidget(0, kColumns, this);
    QStringList headers;
    for (const char16_t* h : kHeaders)
        headers << QString::fromUtf16(h);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Name, phone and e-mail share the free width and keep readable widths
    // beside an open panel; the table scrolls sideways then.
    new StretchColumns(table, {{0, 180}, {1, 130}, {2, 160}});
    delegate = new RowTintDelegate(table);
    table->setItemDelegate(delegate);
    install_row_hover_tracking(table, delegate);
    // One kind per column, left to right; only the debt compares as money.
    sorter = new HeaderSort(header, {SortKind::Text, SortKind::Text, SortKind::Text, SortKind::Money});
    // Rows change places while a selection stays on its row number, so it is cleared before the
    // reorder; otherwise it would mark a different actor.
    connect(sorter, &HeaderSort::changed, this, [this] {
        table->clearSelection();
        _sort();
        _fill_table();
    });
    layout->addWidget(table, 1);

    connect(btn_toggle_debtors, &QPushButton::clicked, this, [this] { _toggle_debtors(); });
    connect(btn_add, &QPushButton::clicked, this, [this] { _create_voice_actor(); });
    // Each change of the text reads the store again, not just the rows already loaded. The lambda
    // drops the signal's string, which refresh has no use for.
    connect(search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(table, &QTableWidget::cellClicked, this, &VoiceActorsPage::_on_cell_clicked);

    // The flag hands the first read to showEvent, so building the page costs no store access.
    if (first_fill == FirstFill::WhenShown) {
        _fill_pending = true;
        return;
    }
    try {
        refresh();
    } catch (...) {
        // An unreadable store leaves the list empty; the next refresh tries again.
    }
}

// Decides both the filter and the row tint. 12.9 gives 12 and counts as owed; 0.75 gives 0 and
// does not; -3.5 gives -3 and does not.
qint64 VoiceActorsPage::_owed_amount(const QVariant& debt_to_actor)
{
    if (debt_to_actor.isNull())
        return 0;
    bool ok = false;
    const double value = debt_to_actor.toDouble(&ok);
    // A text such as "nan" or "inf" can convert with ok set, so finiteness is checked apart from
    // it.
    if (!ok || !std::isfinite(value))
        return 0;
    const double whole = std::trunc(value);
    // qint64 ends near 9.22e18, and casting a double beyond its range is undefined behaviour, so
    // larger values count as 0.
    if (whole > 9.0e18 || whole < -9.0e18)
        return 0;
    return static_cast<qint64>(whole);
}

// An exception from the store passes through to the caller. With an id given, the matching row is
// selected if the search and the toggle kept it; otherwise no row is selected here.
void VoiceActorsPage::refresh(std::optional<qint64> select_voice_actor_id)
{
    // Cleared before the read, so a deferred first fill that is still queued finds nothing to do.
    _fill_pending = false;
    const Rows actors = repo.list_voice_actors(true);
    // Needle and haystack are both lowercased, which makes the match ignore case; a needle of
    // spaces alone trims to empty and keeps everyone.
    const QString needle = search->text().trimmed().toLower();
    const QString k_display = QStringLiteral("display_name");
    const QString k_first = QStringLiteral("first_name");
    const QString k_last = QStringLiteral("last_name");
    const QString k_phone = QStringLiteral("phone");
    const QString k_email = QStringLiteral("email");
    const QString k_debt = QStringLiteral("debt_to_actor");

    std::vector<ActorLine> lines;
    lines.reserve(size_t(actors.size()));
    for (const Row& actor : actors) {
        const QString name = text_or_empty(actor.value(k_display));
        if (!needle.isEmpty()) {
            // Joining with spaces lets a search run over two fields: first name "Anna" and last
            // name "Koval" match "anna koval" even when the display name differs.
            const QString haystack = QStringList{name, text_or_empty(actor.value(k_first)),
                                                 text_or_empty(actor.value(k_last)),
                                                 text_or_empty(actor.value(k_phone)),
                                                 text_or_empty(actor.value(k_email))}
                                         .join(QLatin1Char(' '))
                                         .toLower();
            if (!haystack.contains(needle))
                continue;
        }
        const qint64 owed = _owed_amount(actor.value(k_debt));
        // A debt below one whole unit cuts to 0, so the debtors view leaves that actor out.
        if (_debtors_only && owed <= 0)
            continue;
        lines.push_back({&actor, owed});
    }
    // In the debtors view each kept line is owed already, so there is nothing to split.
    if (!_debtors_only) {
        // Those owed come first; within each part the store's order (the
        // Ukrainian alphabet, without regard to case) stays.
        std::stable_partition(lines.begin(), lines.end(), [](const ActorLine& line) { return line.owed > 0; });
    }

    // Replaced only after the store read has succeeded: if that throws, the previous _read, _shown
    // and table rows stay as they were.
    _read.clear();
    for (const ActorLine& line : lines)
        _read.push_back(*line.row);
    _sort();
    _fill_table();

    if (select_voice_actor_id) {
        // Selecting a row from code doesn't emit cellClicked, so this marks the actor without
        // opening a panel.
        for (int r = 0; r < table->rowCount(); ++r) {
            const QTableWidgetItem* first = table->item(r, 0);
            const QVariant id = first ? first->data(Qt::UserRole) : QVariant();
            if (id.isValid() && id.toLongLong() == *select_voice_actor_id) {
                table->selectRow(r);
                break;
            }
        }
    }
}

// Fills _shown from _read and leaves _read alone, so the page's own order can be had back without
// another read.
void VoiceActorsPage::_sort()
{
    if (!sorter->active()) {
        _shown = _read;
        return;
    }
    const int column = sorter->column();
    std::vector<SortValue> values(size_t(_read.size()));
    for (qsizetype i = 0; i < _read.size(); ++i) {
        const Row& actor = _read[i];
        SortValue& value = values[size_t(i)];
        if (column == kDebtColumn) {
            // The first currency the cell lists: currencies never mix.
            const QVariantMap map = actor.value(QStringLiteral("debt_map")).toMap();
            // value(0) on an empty list gives an empty string, so an actor with no currency keeps
            // the default amount and skips the conversion.
            value.currency = export_cell::currencies({map}).value(0);
            if (!value.currency.isEmpty())
                value.cents = money::to_cents(map.value(value.currency).toDouble());
            continue;
        }
        // Covers columns 0 to 2; the debt column, 3, has left through the continue above and must
        // not get here, as it would index past the end.
        static const std::array<const char*, 3> keys = {"display_name", "phone", "email"};
        value.text = text_or_empty(actor.value(QString::fromLatin1(keys[size_t(column)])));
    }
    Rows sorted;
    sorted.reserve(_read.size());
    // sorted_rows gives positions in _read, and the rows are copied in that order.
    for (int i : sorted_rows(sorter->kind(), values, sorter->order()))
        sorted.append(_read[i]);
    _shown = std::move(sorted);
}

// Rebuilds the whole table from _shown. It neither reads the store nor sorts, so callers run _sort
// first.
void VoiceActorsPage::_fill_table()
{
    const QString k_display = QStringLiteral("display_name");
    const QString k_phone = QStringLiteral("phone");
    const QString k_email = QStringLiteral("email");
    const QString k_debt = QStringLiteral("debt_to_actor");
    const QString k_debt_display = QStringLiteral("debt_display");
    const QString k_id = QStringLiteral("id");
    // The hovered row number belongs to the old contents and could tint a different actor after
    // the refill.
    delegate->set_hover_row(-1);
    table->clearContents();
    table->setRowCount(int(_shown.size()));
    for (int r = 0; r < int(_shown.size()); ++r) {
        const Row& actor = _shown[r];
        const qint64 owed_amount = _owed_amount(actor.value(k_debt));
        const bool owed = owed_amount > 0;
        const QString key = owed ? QStringLiteral("green") : QStringLiteral("white");
        const QVariant id = actor.value(k_id);
        QString name = text_or_empty(actor.value(k_display));
        // A blank name would leave nothing to recognise the row by, so an actor with id 7 appears
        // as "ID 7".
        if (name.trimmed().isEmpty())
            name = QStringLiteral("ID ") + text_or_empty(id);
        QString debt = text_or_empty(actor.value(k_debt_display));
        // Without a display text the cell shows the whole part of the debt: "12" for 12.9, "0" for
        // none.
        if (debt.isEmpty())
            debt = QString::number(owed_amount);

        const std::array<QString, kColumns> texts = {name, text_or_empty(actor.value(k_phone)),
                                                     text_or_empty(actor.value(k_email)), debt};
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(texts[size_t(c)]);
            item->setData(RowTintDelegate::ROLE_BG_KEY, key);
            // Clicks, keys and refresh's selection find the actor through this value, so it has to
            // stay on column 0.
            if (c == 0)
                item->setData(Qt::UserRole, id.toLongLong());
            if (c == kDebtColumn) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (owed) {
                    QFont font = item->font();
                    font.setBold(true);
                    item->setFont(font);
                }
            }
            // The table takes ownership of the item, and clearContents deletes it on the next
            // fill.
            table->setItem(r, c, item);
        }
    }
    // Both fits depend on the contents, so they run once all items are in place.
    fit_column(table, kDebtColumn, 0);
    fit_row_heights(table, kMinRowHeight, kMaxRowHeight);
}

void VoiceActorsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The zero timer fires when control is back in the event loop, after the code that showed the
    // page has finished. Passing this as context drops the call if the page is destroyed first.
    if (_fill_pending) {
        // Read when first shown, unless whoever showed the page refreshes it
        // right away (a page switch does).
        QTimer::singleShot(0, this, [this] {
            // A refresh in the meantime has cleared the flag, and a second read would only repeat
            // it.
            if (!_fill_pending)
                return;
            try {
                refresh();
            } catch (...) {
                // An unreadable store leaves the list empty; the next refresh tries again.
            }
        });
        // Row heights need no fitting here, because the pending refresh ends in _fill_table, which
        // does it.
        return;
    }
    // The window's compact pass sets one default height for every row after
    // the first fill; give the rows their fitted heights back.
    fit_row_heights(table, kMinRowHeight, kMaxRowHeight);
}

// Serves mouse clicks and the Enter key alike. A row without an item in column 0 yields an invalid
// id and is ignored.
void VoiceActorsPage::_on_cell_clicked(int row, int column)
{
    Q_UNUSED(column);
    const QTableWidgetItem* first = table->item(row, 0);
    const QVariant id = first ? first->data(Qt::UserRole) : QVariant();
    if (!id.isValid() || id.isNull())
        return;
    _open_voice_actor(id.toLongLong());
}

void VoiceActorsPage::_toggle_debtors()
{
    // Flipped before refresh, which filters by it. The button's hint names what the next click
    // will show, not the current view.
    _debtors_only = !_debtors_only;
    set_action_button(btn_toggle_debtors, QString(),
                      _debtors_only ? QStringLiteral("Показати всіх") : QStringLiteral("Показати неоплачених"));
    repolish(btn_toggle_debtors);
    refresh();
}

// No id makes a panel for a new actor. Both callbacks hold this page's pointer, so the page must
// be alive whenever the panel reports back.
VoiceActorDetail* VoiceActorsPage::_make_voice_actor_panel(std::optional<qint64> voice_actor_id, QWidget* parent)
{
    return new VoiceActorDetail(
        repo, voice_actor_id, [this](qint64 id) { _on_voice_actor_saved(id); },
        [this](qint64 id) { _on_voice_actor_deleted(id); }, parent);
}

void VoiceActorsPage::_open_voice_actor(qint64 voice_actor_id)
{
    // Read after the shown panel was flushed: a phone typed a moment ago is
    // the one the new panel shows.
    _show_voice_actor(voice_actor_id);
}

// Returns the new panel so that delete_selected can act on it. Null means there is no opener, the
// factory was not run, or the panel is already gone.
VoiceActorDetail* VoiceActorsPage::_show_voice_actor(qint64 voice_actor_id)
{
    if (!open_right_panel)
        return nullptr;
    // The factory writes to this local by reference, so it has to run before open_right_panel
    // returns. QPointer turns null by itself if the panel is destroyed meanwhile.
    QPointer<VoiceActorDetail> shown;
    open_right_panel([this, voice_actor_id, &shown](QWidget* parent) {
        VoiceActorDetail* panel = _make_voice_actor_panel(voice_actor_id, parent);
        shown = panel;
        // The title comes from the field the panel has just filled, so the panel must be built
        // first.
        return PanelSpec{panel, panel->name_edit->text()};
    });
    return shown;
}

void VoiceActorsPage::_create_voice_actor()
{
    // Stays null when the factory isn't run, and then the focus is left where it is.
    QPointer<QLineEdit> name;
    open_right_panel([this, &name](QWidget* parent) {
        VoiceActorDetail* panel = _make_voice_actor_panel(std::nullopt, parent);
        name = panel->name_edit;
        return PanelSpec{panel, QString("")};
    });
    // The new actor's name is typed at once, without a click into the field.
    if (name && name->isVisible())
        name->setFocus(Qt::OtherFocusReason);
}

void VoiceActorsPage::_on_voice_actor_saved(qint64 voice_actor_id)
{
    // The saved actor may have moved in the order or dropped out of the filter; passing the id
    // selects its row again if it is still listed.
    refresh(voice_actor_id);
}

void VoiceActorsPage::_on_voice_actor_deleted(qint64 voice_actor_id)
{
    Q_UNUSED(voice_actor_id);
    refresh();
}

// ------------------------------------------------------------ keys

bool VoiceActorsPage::focus_search()
{
    search->setFocus(Qt::ShortcutFocusReason);
    // The old search is selected, so typing replaces it.
    search->selectAll();
    return true;
}

bool VoiceActorsPage::new_record()
{
    _create_voice_actor();
    return true;
}

// The list argument is ignored because key_lists offers just one table. currentRow is -1 when
// there is no current cell, and then nothing opens.
void VoiceActorsPage::open_selected(QAbstractItemView*)
{
    const int row = table->currentRow();
    if (row >= 0)
        _on_cell_clicked(row, std::max(0, table->currentColumn()));
}

void VoiceActorsPage::delete_selected(QAbstractItemView*)
{
    // Kept before the deletion, since a refresh rebuilds the rows. After row 2 is deleted, the
    // next actor stands at row 2 and becomes current.
    const int row = table->currentRow();
    const QTableWidgetItem* first = row >= 0 ? table->item(row, 0) : nullptr;
    const QVariant id = first ? first->data(Qt::UserRole) : QVariant();
    if (!id.isValid() || id.isNull())
        return;
    // The actor's own panel asks, as its delete button does.
    VoiceActorDetail* shown = _show_voice_actor(id.toLongLong());
    // With no panel to ask the question, nothing is deleted and the focus stays put.
    if (!shown)
        return;
    shown->delete_record();
    // Runs whatever came of delete_record, so the keys work on the list again after a refusal too.
    return_to_list(table, row);
}

void VoiceActorsPage::refresh_page()
{
    // Reset comes first, so that _sort inside refresh takes its unsorted branch and keeps the
    // page's order.
    sorter->reset();
    refresh();
}

QList<QAbstractItemView*> VoiceActorsPage::key_lists() const
{
    return {table};
}

// Works from _shown, so the export has the same actors in the same order as the list. The local
// table hides the member widget of that name.
ExportTable VoiceActorsPage::export_table() const
{
    using Kind = ExportColumn::Kind;
    ExportTable table;
    table.name = QStringLiteral("Актори");
    table.columns = {{QString::fromUtf16(kHeaders[0])}, {QString::fromUtf16(kHeaders[1])},
                     {QString::fromUtf16(kHeaders[2])}, {QStringLiteral("Валюта")},
                     {QString::fromUtf16(kHeaders[3]), Kind::Money}};
    // Index of the currency column, counted from 0. The amount follows at 4, so these positions
    // differ from the on-screen ones, where the debt is column 3.
    table.currency_column = 3;
    for (const Row& actor : _shown) {
        QString name = text_or_empty(actor.value(QStringLiteral("display_name")));
        if (name.trimmed().isEmpty())
            name = QStringLiteral("ID ") + text_or_empty(actor.value(QStringLiteral("id")));
        const ExportRow head = {name, text_or_empty(actor.value(QStringLiteral("phone"))),
                                text_or_empty(actor.value(QStringLiteral("email")))};
        const QVariantMap debt = actor.value(QStringLiteral("debt_map")).toMap();
        const QStringList codes = export_cell::currencies({debt});
        // An actor without a currency still gets one row, with currency and amount left blank,
        // instead of dropping out of the export.
        if (codes.isEmpty())
            table.rows.append(head + ExportRow{QVariant(), QVariant()});
        // Two currency codes give two rows with the same name, phone and e-mail, so amounts in
        // different currencies are never added together.
        for (const QString& code : codes)
            table.rows.append(head + ExportRow{code, export_cell::money(debt.value(code))});
    }
    return table;
}
