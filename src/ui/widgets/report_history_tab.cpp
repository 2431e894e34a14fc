/*
 * Lists the stored reports of one owner with buttons to open, save, mail or delete each of them.
 * refresh asks id_provider for the owner, reads the reports and builds the rows, whose last cell
 * is a real widget with buttons bound to copies of that row's data. action_cells_ holds these
 * widgets by row number, so it is emptied and refilled together with the rows. Hovering arrives by
 * two paths, the table's cellEntered and the event filter on the action cells, and both end in
 * _set_hover_row.
 */
#include "ui/widgets/report_history_tab.h"

#include "ui/action_buttons.h"
#include "ui/delegates.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/message_box.h"
#include "ui/widgets/tinted_action_button.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kActionsColumn = 2;
// Four buttons of 76, three gaps of 4 and side margins of 2 take 320 of these 340 pixels. A fifth
// button or wider ones need a larger value, as the column is fixed and the table has no horizontal
// scroll bar.
constexpr int kActionsWidth = 340;
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 20;

// The action cells are widgets with a background of their own, so they need their own colours for
// idle and hovered rows.
const char* const kCellIdle = "#A0CFFF";
const char* const kCellHover = "#8EBCEB";

QString cell_sheet(const char* color)
{
    // The object name in the selector keeps the background from spreading to the buttons inside
    // the cell.
    return QStringLiteral("QWidget#ReportActionsCell { background: %1; }").arg(QLatin1String(color));
}

} // namespace

// The constructor ends with a refresh, so id_provider is called before construction is over, and
// what it reads must be ready by then. Both the provider and the callback may be empty: the table
// then has no rows, or the generate button does nothing.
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

    table = new QTableWidget(0, 3, this);
    table->setObjectName(QStringLiteral("ReportHistoryTable"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Дата створення"), QStringLiteral("Період звітності"), QStringLiteral("Дії")});
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(kActionsColumn, QHeaderView::Fixed);
    table->setColumnWidth(kActionsColumn, kActionsWidth);
    table->verticalHeader()->setMinimumSectionSize(20);
    table->verticalHeader()->setDefaultSectionSize(24);
    delegate = new RowTintDelegate(table);
    table->setItemDelegate(delegate);
    // Without mouse tracking cellEntered would come only while a mouse button is held down.
    table->setMouseTracking(true);
    // The mouse leaves the viewport, not the table, so eventFilter has to watch the viewport to
    // end the hover.
    table->viewport()->installEventFilter(this);
    connect(table, &QTableWidget::cellEntered, this, [this](int row, int) { _set_hover_row(row); });
    layout->addWidget(table, 1);

    // The tab does not refresh after the callback; a new report is listed once refresh is called.
    connect(btn_generate, &QPushButton::clicked, this, [this] {
        if (generate_callback)
            generate_callback();
    });

    refresh();
}

// With a start of 2024-01-01, no end and unpaid_only set, the label is "2024-01-01 — — | Усі
// неоплачені". With nothing set it is a single dash.
QString ReportHistoryTab::_period_label(const Row& report)
{
    const QString start = report.text(QStringLiteral("period_start"));
    const QString end = report.text(QStringLiteral("period_end"));
    QStringList parts;
    if (!start.isEmpty() || !end.isEmpty()) {
        const QString dash = QStringLiteral("—");
        parts << (start.isEmpty() ? dash : start) + QStringLiteral(" — ") + (end.isEmpty() ? dash : end);
    }
    if (report.value(QStringLiteral("unpaid_only")).toBool())
        parts << QStringLiteral("Усі неоплачені");
    if (report.value(QStringLiteral("free_only")).toBool())
        parts << QStringLiteral("Усі безкоштовні");
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" | "));
}

void ReportHistoryTab::refresh()
{
    // Set on the delegate directly, since the cells _set_hover_row would restyle are about to go.
    // The new cells start in the idle colour, which agrees with -1.
    delegate->set_hover_row(-1);
    // The table deletes its cell widgets when it is cleared, so the pointers to them are dropped
    // first.
    action_cells_.clear();
    table->clearContents();
    table->setRowCount(0);
    // Asked afresh on each refresh, so an owner that gets its id later is picked up; until then
    // the table stays empty.
    const std::optional<qint64> owner = id_provider ? id_provider() : std::nullopt;
    if (!owner)
        return;
    // Any owner type other than "client" is read as a voice actor.
    const Rows reports = owner_type == QStringLiteral("client") ? repo.list_client_reports(*owner)
                                                                 : repo.list_actor_reports(*owner);
    table->setRowCount(int(reports.size()));
    const QString blue = QStringLiteral("blue");
    for (int r = 0; r < reports.size(); ++r) {
        const Row& report = reports[r];
        const qint64 document_id = report.integer(QStringLiteral("id"));
        const QString file_path = report.text(QStringLiteral("file_path"));

        auto* date = new QTableWidgetItem(report.text(QStringLiteral("created_date")));
        date->setData(Qt::UserRole, document_id);
        date->setData(RowTintDelegate::ROLE_BG_KEY, blue);
        table->setItem(r, 0, date);
        auto* period = new QTableWidgetItem(_period_label(report));
        period->setData(RowTintDelegate::ROLE_BG_KEY, blue);
        table->setItem(r, 1, period);
        auto* actions_item = new QTableWidgetItem();
        actions_item->setData(RowTintDelegate::ROLE_BG_KEY, blue);
        table->setItem(r, kActionsColumn, actions_item);

        auto* cell = new QWidget();
        cell->setObjectName(QStringLiteral("ReportActionsCell"));
        cell->setAttribute(Qt::WA_StyledBackground, true);
        cell->setStyleSheet(cell_sheet(kCellIdle));
        // eventFilter learns the row from this property. The number holds because refresh rebuilds
        // all rows together instead of inserting or removing single ones.
        cell->setProperty("report_row", r);
        cell->installEventFilter(this);
        auto* row_layout = new QHBoxLayout(cell);
        row_layout->setContentsMargins(2, 0, 2, 0);
        row_layout->setSpacing(4);
        // The equal stretches at both ends keep the buttons in the middle of the cell.
        row_layout->addStretch(1);
        struct Action {
            const char* name;
            QString glyph;
            QString tooltip;
            ButtonTint tint;
            std::function<void()> run;
        };
        // The actions capture copies of the path, the id and the row, because the list they come
        // from ends with refresh while the buttons live on.
        const Action actions[] = {
            {"ReportOpen", QStringLiteral("📂"), QStringLiteral("Відкрити звіт"), ButtonTint::Orange,
             [this, file_path] { _open_report(file_path); }},
            {"ReportSave", QStringLiteral("↓"), QStringLiteral("Скачати / зберегти звіт"), ButtonTint::Orange,
             [this, file_path] { _save_report(file_path); }},
            {"ReportEmail", QStringLiteral("✉"), QStringLiteral("Надіслати звіт на Email"), ButtonTint::LightBlue,
             [this, report] { _email_report(report); }},
            {"ReportDelete", QStringLiteral("✕"), QStringLiteral("Видалити звіт"), ButtonTint::Red,
             [this, document_id, file_path] { _delete_report(document_id, file_path); }},
        };
        for (const Action& action : actions) {
            auto* button = new QPushButton(cell);
            button->setObjectName(QLatin1String(action.name));
            set_tinted_action_button(button, action.glyph, action.tooltip, action.tint, kButtonWidth,
                                     kButtonHeight);
            // Queued: the row's buttons may be rebuilt by what the action does.
            connect(button, &QPushButton::clicked, this, [run = action.run] { run(); }, Qt::QueuedConnection);
            row_layout->addWidget(button);
        }
        row_layout->addStretch(1);
        table->setCellWidget(r, kActionsColumn, cell);
        // Appended in row order, so that action_cells_[r] is the cell of row r, as _set_hover_row
        // expects.
        action_cells_.append(cell);
        table->setRowHeight(r, 24);
    }
}

// Warns the user itself, so a caller just stops on false. A folder at the path counts as missing
// too.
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
        Desktop::open_file(file_path);
}

void ReportHistoryTab::_save_report(const QString& file_path)
{
    if (!_file_present(file_path))
        return;
    const QString target = Desktop::save_file_name(this, QStringLiteral("Зберегти файл"),
                                                   QFileInfo(file_path).fileName(),
                                                   QStringLiteral("PDF Files (*.pdf)"));
    if (target.isEmpty())
        return;
    // This has to come before the removal below: with the report itself chosen as the target, the
    // file to be copied would be deleted.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(file_path).absoluteFilePath())
        return; // the file is already there
    // The save dialog has asked before replacing an existing file.
    if (QFileInfo::exists(target))
        QFile::remove(target);
    QFile source(file_path);
    // QFile::copy does not overwrite, which is why an existing target was removed first; if that
    // removal failed, the copy fails here and is reported.
    if (!source.copy(target)) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Не вдалося зберегти файл."), source.errorString()));
        return;
    }
    QFile copy(target);
    // Setting file times needs an open file, and ReadWrite keeps its contents where WriteOnly
    // alone would empty it. If it does not open, the copy simply keeps its new times.
    if (copy.open(QIODevice::ReadWrite)) {
        const QFileInfo info(file_path);
        copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    }
}

void ReportHistoryTab::_email_report(const Row& report)
{
    // The owner is asked for again at the click, not remembered from refresh; without one no
    // letter is prepared.
    const std::optional<qint64> owner = id_provider ? id_provider() : std::nullopt;
    if (!owner)
        return;
    // An exception must not leave a Qt slot, so the store reads, the letter's text and the dialog
    // share one handler.
    try {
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
        Desktop::exec_dialog(dialog);
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося підготувати лист."), error_text(e)));
    }
}

void ReportHistoryTab::_delete_report(qint64 document_id, const QString& file_path)
{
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
    // Runs after a failed delete as well, so the table shows what the store still holds.
    refresh();
}

void ReportHistoryTab::_set_hover_row(int row)
{
    // cellEntered comes for each cell the mouse crosses; within one row the style sheets need not
    // be set again.
    if (delegate->hover_row() == row)
        return;
    delegate->set_hover_row(row);
    // Row -1 matches no cell, so every cell goes back to the idle colour.
    for (int r = 0; r < action_cells_.size(); ++r)
        action_cells_[r]->setStyleSheet(cell_sheet(r == row ? kCellHover : kCellIdle));
    // The date and period cells are painted by the delegate and show the new hover row after a
    // repaint.
    table->viewport()->update();
}

bool ReportHistoryTab::eventFilter(QObject* watched, QEvent* event)
{
    // Moving onto an action cell sends no Leave here, because the cell is a child of the viewport.
    // It does cover the table, so cellEntered does not come there and the cell's own Enter event
    // supplies the row.
    if (watched == table->viewport() && event->type() == QEvent::Leave)
        _set_hover_row(-1);
    else if (event->type() == QEvent::Enter && watched->property("report_row").isValid())
        _set_hover_row(watched->property("report_row").toInt());
    // The events are watched, not consumed: the base class returns false, so the viewport and the
    // cells still receive them.
    return QWidget::eventFilter(watched, event);
}
