/*
 * Lists journal entries in a table of time, description and undo button. show_query reads the
 * entries and hands them to show_entries, which rebuilds the rows; entries_ stays in row order, so
 * a clicked row leads to its action id. Row heights depend on how the description wraps, so they
 * are fitted again once its column's width changes. A click is passed on as undo_clicked, and
 * whoever listens does the undoing.
 */
#include "ui/widgets/journal_list.h"

#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/list_table.h"
#include "ui/widgets/table_sizing.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>
#include <QEvent>
#include <QVBoxLayout>

namespace {

constexpr int kUndoWidth = 92;
constexpr int kUndoHeight = 22;
const QColor kUndoneText(0x9C, 0xA3, 0xAF);

} // namespace

QString journal_local_time(const QString& at_utc)
{
    QDateTime t = QDateTime::fromString(at_utc, Qt::ISODate);
    if (!t.isValid())
        return at_utc;
    // Relabels the clock time as UTC without shifting it, as text without a zone is parsed as
    // local time. On a machine at UTC+2, "2025-01-31T22:30:00" becomes "01.02.2025 00:30". Text
    // that does not parse is returned as it came.
    t.setTimeZone(QTimeZone::utc());
    return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

JournalList::JournalList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("JournalList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    table = new QTableWidget(0, COLUMN_COUNT, this);
    table->setObjectName(QStringLiteral("JournalTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Коли"), QStringLiteral("Що змінено"), QString()});
    delegate_ = setup_list_table(table, {.word_wrap = true, .fit_width = true, .button_width = kUndoWidth,
                                         .button_height = kUndoHeight});
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(COL_TIME, QHeaderView::Fixed);
    header->setSectionResizeMode(COL_WHAT, QHeaderView::Stretch);
    header->setSectionResizeMode(COL_UNDO, QHeaderView::Fixed);
    // Measured with a sample as long as the shown time format, and at least 118 px.
    table->setColumnWidth(COL_TIME, std::max(header_text_width(table, QStringLiteral("00.00.0000 00:00")) + 8, 118));
    table->setColumnWidth(COL_UNDO, kUndoWidth + 12);
    // The header must not size rows by itself; _fit_rows sets their heights.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->viewport()->installEventFilter(this);
    layout->addWidget(table, 1);

    empty_label_ = new QLabel(QStringLiteral("Змін ще не було."), this);
    empty_label_->setObjectName(QStringLiteral("JournalEmpty"));
    empty_label_->setStyleSheet(QStringLiteral("color: #6B7280;"));
    empty_label_->hide();
    layout->addWidget(empty_label_);
    more_label_ = new QLabel(this);
    more_label_->setObjectName(QStringLiteral("JournalMore"));
    more_label_->setStyleSheet(QStringLiteral("color: #6B7280;"));
    more_label_->hide();
    layout->addWidget(more_label_);

    // Queued: an undo rebuilds the list (and perhaps the panel) under the delegate.
    connect(
        delegate_, &ActionCellDelegate::button_clicked, this,
        [this](int row, int column, int) {
            // Delivery is delayed, so the row is checked against the entries held when the click
            // arrives.
            if (column != COL_UNDO || row < 0 || row >= int(entries_.size()))
                return;
            emit undo_clicked(entries_[size_t(row)].id);
        },
        Qt::QueuedConnection);
}

QString JournalList::words_of(const JournalEntry& entry)
{
    QStringList lines = {journal_action_title(entry)};
    for (const QString& line : journal_change_lines(entry))
        lines << QStringLiteral("• ") + line;
    return lines.join(QLatin1Char('\n'));
}

void JournalList::show_entries(std::vector<JournalEntry> entries, bool more)
{
    delegate_->reset_button_state();
    delegate_->set_hover_row(-1);
    entries_ = std::move(entries);
    // Holds back repainting until the rows are filled and fitted; it must be switched on again
    // below.
    table->setUpdatesEnabled(false);
    // Going through 0 deletes the old items, so no cell keeps text or colour from the previous
    // list.
    table->setRowCount(0);
    table->setRowCount(int(entries_.size()));
    for (int r = 0; r < int(entries_.size()); ++r) {
        const JournalEntry& e = entries_[size_t(r)];
        const bool undone = e.undone_by_action_id.has_value();
        auto* time = new QTableWidgetItem(journal_local_time(e.at));
        time->setData(Qt::UserRole, e.id);
        auto* what = new QTableWidgetItem(words_of(e) + (undone ? QStringLiteral("\n(скасовано)") : QString()));
        auto* undo = new QTableWidgetItem();
        undo->setData(ActionCellDelegate::ROLE_RECORD_ID, e.id);
        // Being undone is tested first: an undo that was itself undone gets the "already undone"
        // tip, not the one offering to bring the change back.
        const QString tip = undone ? QStringLiteral("Цю дію вже скасовано")
                          : e.kind == QLatin1String("undo") ? QStringLiteral("Повернути те, що скасовано")
                                                            : QStringLiteral("Скасувати цю дію");
        ActionCellDelegate::set_buttons(
            undo, QVariantList{ActionCellDelegate::text_button(QStringLiteral("Скасувати"), tip, !undone)});
        if (undone) {
            time->setForeground(kUndoneText);
            what->setForeground(kUndoneText);
        }
        // The table takes ownership of the items here.
        table->setItem(r, COL_TIME, time);
        table->setItem(r, COL_WHAT, what);
        table->setItem(r, COL_UNDO, undo);
    }
    // No column is -1 wide, so the next fit runs even at an unchanged width; the new texts need
    // new heights.
    fitted_width_ = -1;
    // A hidden table is left for the viewport's Show event, which queues the fit.
    if (table->isVisible())
        _fit_rows();
    table->setUpdatesEnabled(true);
    empty_label_->setVisible(entries_.empty());
    more_label_->setVisible(more);
    more_label_->setText(more_text_.arg(entries_.size()));
}

void JournalList::show_query(Connection& conn, JournalQuery query, int limit)
{
    // One entry beyond the limit is requested to learn whether more exist. With a limit of 300,
    // 301 are asked for: if 301 come back, the last is dropped and the "more" label appears;
    // exactly 300 means nothing was left out.
    query.limit = limit + 1;
    std::vector<JournalEntry> entries;
    try {
        entries = read_journal(conn, query);
    } catch (const std::exception&) {
        // Shown as empty; nothing is written here.
    }
    const bool more = int(entries.size()) > limit;
    if (more)
        entries.resize(size_t(limit));
    show_entries(std::move(entries), more);
}

void JournalList::_fit_rows()
{
    // Cleared before fitting, so a resize caused by the new heights, such as a scroll bar
    // appearing, can queue another pass.
    fit_queued_ = false;
    const int width = table->columnWidth(COL_WHAT);
    // At the same width the text wraps the same way, so the heights still hold. This also ends the
    // chain of passes once the width settles.
    if (width == fitted_width_)
        return;
    fitted_width_ = width;
    fit_row_heights(table, 28, 400);
}

void JournalList::_queue_fit()
{
    if (fit_queued_)
        return;
    fit_queued_ = true;
    // The filter runs before the viewport handles its event, when the column may still have its
    // old width. The zero timer waits for the event loop, and a burst of resizes shares one fit.
    // With this as context, the call is dropped if the list is destroyed first.
    QTimer::singleShot(0, this, [this] { _fit_rows(); });
}

bool JournalList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        _queue_fit();
    // The event is watched, not consumed, so the viewport still gets it.
    return QWidget::eventFilter(watched, event);
}
