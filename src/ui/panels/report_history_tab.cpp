/*
 * Shows one owner's reports as table rows and runs the action whose painted button was clicked.
 * The owner's id is asked from a callback at each refresh, so the tab also serves an owner that
 * gets its id later. refresh() fills reports_ and the table in the same order, and a click comes
 * back as a row and a button number that _run_action looks up in reports_. Opening and saving work
 * on the file on disk, e-mailing goes through the send dialog, and deleting removes the file and
 * then the stored record. After an accepted send or a confirmed deletion the list is read again.
 */
#include "ui/panels/report_history_tab.h"

#include "ui/action_buttons.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/list_table.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/message_box.h"
#include "ui/widgets/table_sizing.h"
#include "ui/widgets/button_tints.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/last_sent.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// In pixels, shared by the delegate that paints the buttons and by the width of the actions
// column: 4 * 26 + 3 * 6 + 12 = 134. Another button needs the 4 and the 3 in that sum raised as
// well.
constexpr int kButtonWidth = 26;
constexpr int kButtonHeight = 20;
constexpr int kButtonSpacing = 6;
// The four buttons and a margin: wider only took the period's room.
constexpr int kActionsWidth = 4 * kButtonWidth + 3 * kButtonSpacing + 12;

} // namespace

// Ends with a first refresh(), so id_provider is called while the widget that holds this tab may
// still be under construction; whatever the callback reads must be set by then.
ReportHistoryTab::ReportHistoryTab(Repo& repo_, const QString& owner_type_, IdProvider id_provider_,
                                   QWidget* parent, GenerateCallback generate_callback_)
    : QWidget(parent), repo(repo_), owner_type(owner_type_), id_provider(std::move(id_provider_)),
      generate_callback(std::move(generate_callback_))
{
    setObjectName(QStringLiteral("ReportHistoryTab"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    btn_generate = new QPushButton(this);
    btn_generate->setObjectName(QStringLiteral("ReportGenerateButton"));
    set_action_button(btn_generate, QStringLiteral("📊"), QStringLiteral("Згенерувати звіт"), 28, 22);
    top->addWidget(btn_generate);
    top->addStretch(1);
    layout->addLayout(top);

    table = new QTableWidget(0, COLUMN_COUNT, this);
    table->setObjectName(QStringLiteral("ReportHistoryTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Дата створення"), QStringLiteral("Період звітності"),
                                      QStringLiteral("Надіслано"), QStringLiteral("Дії")});
    // The delegate has to exist before the click connection and the refresh() below, which both
    // use it.
    delegate = setup_list_table(
        table, {.word_wrap = false, .button_width = kButtonWidth, .button_height = kButtonHeight, .button_spacing = kButtonSpacing});
    // The period takes the spare width and gives way first, then the last
    // send; the buttons always stay in view.
    columns_ = new ViewportColumns(table, [this] {
        std::vector<ColumnFit> columns(COLUMN_COUNT);
        for (int c = 0; c < COLUMN_COUNT; ++c) {
            const QTableWidgetItem* head = table->horizontalHeaderItem(c);
            columns[size_t(c)].minimum = header_text_width(table, head ? head->text() : QString());
            // A column can shrink to its header text and wants its widest content; the max keeps
            // the wanted width from falling below the minimum when the table is empty or the texts
            // are short.
            columns[size_t(c)].wanted = std::max(columns[size_t(c)].minimum, content_width(table, c));
        }
        columns[1].stretch = 1;
        columns[1].give_way = 2;
        columns[SENT_COLUMN].give_way = 1;
        // With the minimum equal to the wanted width this column has nothing to give up, so it
        // asks for 134 pixels whatever its contents measure.
        columns[ACTIONS_COLUMN].minimum = columns[ACTIONS_COLUMN].wanted = kActionsWidth;
        return columns;
    });
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Kept below the 24 used for the rows, since a header does not resize a section under its
    // minimum.
    table->verticalHeader()->setMinimumSectionSize(20);
    table->verticalHeader()->setDefaultSectionSize(24);
    layout->addWidget(table, 1);

    connect(btn_generate, &QPushButton::clicked, this, [this] {
        // The callback is optional; without one the button does nothing.
        if (generate_callback)
            generate_callback();
    });
    // Queued: an action may rebuild the rows under the delegate.
    connect(
        delegate, &ActionCellDelegate::button_clicked, this,
        [this](int row, int column, int which) {
            // The other columns hold plain text, so a click reported there starts no action.
            if (column == ACTIONS_COLUMN)
                _run_action(row, which);
        },
        Qt::QueuedConnection);

    refresh();
}

// Joins up to three parts with " | ": the date range and the two filters. A report may carry both
// filters, or a filter without dates.
QString ReportHistoryTab::_period_label(const Row& report)
{
    const QString start = report.text(QStringLiteral("period_start"));
    const QString end = report.text(QStringLiteral("period_end"));
    QStringList parts;
    if (!start.isEmpty() || !end.isEmpty()) {
        const QString dash = QStringLiteral("—");
        // A range with one open end keeps its place: a start of 2025-01-01 without an end gives
        // "2025-01-01 — —".
        parts << (start.isEmpty() ? dash : start) + QStringLiteral(" — ") + (end.isEmpty() ? dash : end);
    }
    if (report.value(QStringLiteral("unpaid_only")).toBool())
        parts << QStringLiteral("Усі неоплачені");
    if (report.value(QStringLiteral("free_only")).toBool())
        parts << QStringLiteral("Усі безкоштовні");
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" | "));
}

// Drops the rows and builds them anew from the repository. Errors of the repository are not caught
// here and reach the caller.
void ReportHistoryTab::refresh()
{
    // The delegate remembers the hovered row and button state; both are cleared first, as they
    // refer to rows that are about to go.
    delegate->reset_button_state();
    delegate->set_hover_row(-1);
    table->setRowCount(0);
    reports_.clear();
    // Neither a missing provider nor an owner without an id is an error: the table and reports_
    // just stay empty.
    const std::optional<qint64> owner = id_provider ? id_provider() : std::nullopt;
    if (!owner)
        return;
    const bool client = owner_type == QStringLiteral("client");
    reports_ = client ? repo.list_client_reports(*owner) : repo.list_actor_reports(*owner);
    // Built once for the whole list and keyed by document id, so the loop below looks up each
    // report's last send without another query.
    const QHash<qint64, LastSent> last_sent = last_sent_by_document(
        client ? repo.list_client_email_history(*owner) : repo.list_actor_email_history(*owner));
    table->setRowCount(int(reports_.size()));
    const QString blue = QStringLiteral("blue");
    // The order must match the Action enum, because the delegate reports a click by the button's
    // position: the third button arrives as 2, which is ACTION_EMAIL. The list is the same for
    // each row.
    const QVariantList buttons = {
        ActionCellDelegate::tinted_button(QStringLiteral("📂"), QStringLiteral("Відкрити звіт"), int(ButtonTint::Orange)),
        ActionCellDelegate::tinted_button(QStringLiteral("↓"), QStringLiteral("Скачати / зберегти звіт"),
                                          int(ButtonTint::Orange)),
        ActionCellDelegate::tinted_button(QStringLiteral("✉"), QStringLiteral("Надіслати звіт на Email"),
                                          int(ButtonTint::LightBlue)),
        ActionCellDelegate::tinted_button(QStringLiteral("✕"), QStringLiteral("Видалити звіт"), int(ButtonTint::Red)),
    };
    for (int r = 0; r < reports_.size(); ++r) {
        // Table row r shows reports_[r]; _run_action relies on this to find the report again.
        const Row& report = reports_[r];
        auto* date = new QTableWidgetItem(report.text(QStringLiteral("created_date")));
        date->setData(Qt::UserRole, report.integer(QStringLiteral("id")));
        date->setData(RowTintDelegate::ROLE_BG_KEY, blue);
        table->setItem(r, 0, date);
        auto* period = new QTableWidgetItem(_period_label(report));
        period->setToolTip(period->text());
        period->setData(RowTintDelegate::ROLE_BG_KEY, blue);
        table->setItem(r, 1, period);
        auto* sent = new QTableWidgetItem();
        // A report that was never sent has no entry, and its cell stays blank.
        if (auto it = last_sent.constFind(report.integer(QStringLiteral("id"))); it != last_sent.constEnd()) {
            sent->setText(it->text());
            sent->setToolTip(it->tooltip());
        }
        sent->setData(RowTintDelegate::ROLE_BG_KEY, blue);
        table->setItem(r, SENT_COLUMN, sent);
        auto* actions = new QTableWidgetItem();
        actions->setData(RowTintDelegate::ROLE_BG_KEY, blue);
        ActionCellDelegate::set_buttons(actions, buttons);
        actions->setData(ActionCellDelegate::ROLE_RECORD_ID, report.integer(QStringLiteral("id")));
        actions->setData(ActionCellDelegate::ROLE_CELL_BACKGROUND, QColor(0xA0, 0xCF, 0xFF));
        actions->setData(ActionCellDelegate::ROLE_CELL_HOVER_BACKGROUND, QColor(0x8E, 0xBC, 0xEB));
        table->setItem(r, ACTIONS_COLUMN, actions);
        table->setRowHeight(r, 24); // explicit: the window's compact pass lowers default rows
    }
    // Comes after the rows are filled, because the wanted widths are measured from the cell
    // contents.
    columns_->refit();
}

void ReportHistoryTab::_run_action(int row, int action)
{
    // The click is delivered later through the event loop, so the list may have become shorter
    // since; a row that is gone is ignored.
    if (row < 0 || row >= reports_.size())
        return;
    const Row report = reports_[row]; // the list may be rebuilt by the action
    const QString file_path = report.text(QStringLiteral("file_path"));
    switch (action) {
    case ACTION_OPEN:
        _open_report(file_path);
        break;
    case ACTION_SAVE:
        _save_report(file_path);
        break;
    case ACTION_EMAIL:
        _email_report(report);
        break;
    case ACTION_DELETE:
        _delete_report(report.integer(QStringLiteral("id")), file_path);
        break;
    default:
        break;
    }
}

// Tells the user itself when the file is missing, so callers only have to return on false. An
// empty path or a folder counts as missing too.
bool ReportHistoryTab::_file_present(const QString& file_path)
{
    if (!file_path.isEmpty() && QFileInfo(file_path).isFile())
        return true;
    MessageBox::warning(this, QStringLiteral("Файл не знайдено"), QStringLiteral("Файл звіту не знайдено на диску."));
    return false;
}

void ReportHistoryTab::_open_report(const QString& file_path)
{
    if (_file_present(file_path))
        Desktop::open_or_tell(this, file_path);
}

// Copies the report to a place the user picks, with the file's own name suggested, and carries its
// times over.
void ReportHistoryTab::_save_report(const QString& file_path)
{
    if (!_file_present(file_path))
        return;
    const QString target = Desktop::save_file_name(this, QStringLiteral("Зберегти файл"),
                                                   QFileInfo(file_path).fileName(),
                                                   QStringLiteral("PDF Files (*.pdf)"));
    // An empty name means the dialog was cancelled.
    if (target.isEmpty())
        return;
    // Has to come before the removal below: with the report's own path chosen as the target,
    // removing the target would delete the report itself. Absolute paths are compared so that a
    // relative spelling of the same path matches.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(file_path).absoluteFilePath())
        return; // the file is already there
    // The save dialog has asked before replacing an existing file.
    if (QFileInfo::exists(target))
        QFile::remove(target);
    QFile source(file_path);
    // QFile::copy does not overwrite and returns false if the target still exists, which is why
    // the old file had to go first.
    if (!source.copy(target)) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Не вдалося зберегти файл."), source.errorString()));
        return;
    }
    QFile copy(target);
    // setFileTime works only on an open file, and ReadWrite keeps the contents, where WriteOnly
    // alone would truncate them. If the copy cannot be opened it stays as saved, only with its own
    // times.
    if (copy.open(QIODevice::ReadWrite)) {
        const QFileInfo info(file_path);
        copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    }
}

// Fills the send dialog from the voice actor and the report. The try covers the dialog as well, so
// an exception at any step ends in one message.
void ReportHistoryTab::_email_report(const Row& report)
{
    const std::optional<qint64> owner = id_provider ? id_provider() : std::nullopt;
    if (!owner)
        return;
    try {
        // An actor that is not found leaves name and address empty, and the dialog still opens.
        const std::optional<Row> actor = repo.get_voice_actor(*owner);
        const QString name = actor ? actor->text(QStringLiteral("display_name")) : QString();
        const QString number = report.text(QStringLiteral("doc_number"));
        EmailSendDialogArgs args;
        args.client_id = 0;
        args.document_id = report.integer(QStringLiteral("id"));
        args.recipient_email = actor ? actor->text(QStringLiteral("email")).trimmed() : QString();
        args.subject = QStringLiteral("Звіт ") + number;
        args.body = repo.build_email_body({.template_key = QStringLiteral("actor_report"),
                                           .doc_number = number,
                                           .recipient_name = name});
        args.attachment_path = report.text(QStringLiteral("file_path"));
        args.document_kind = QStringLiteral("ACTOR_REPORT");
        args.recipient_kind = QStringLiteral("actor");
        args.recipient_name = name;
        args.document_number = number;
        EmailSendDialog dialog(repo, args, this);
        if (Desktop::exec_dialog(dialog) == QDialog::Accepted) {
            refresh(); // the new last send
            // The address is taken from the dialog's field, not from args, since it may have been
            // edited there.
            tell_sent(this, dialog.recipient_edit()->text());
        }
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося підготувати лист."), error_text(e)));
    }
}

void ReportHistoryTab::_delete_report(qint64 document_id, const QString& file_path)
{
    // No is the default button, so a stray Enter does not delete.
    if (MessageBox::question(this, QStringLiteral("Видалення"), QStringLiteral("Видалити звіт?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!file_path.isEmpty() && QFileInfo::exists(file_path))
        QFile::remove(file_path); // a file that cannot go is no reason to keep the row
    try {
        repo.delete_document(document_id);
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося видалити звіт."), error_text(e)));
    }
    // Runs after a failed deletion too, so the table shows what the repository still holds.
    refresh();
}
