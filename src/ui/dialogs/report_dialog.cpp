/*
 * Turns a date range and two check boxes into a choice of projects of one client or one
 * contractor, and makes a PDF report of them. _generate() branches by entity_type; each branch
 * loads the owner, chooses the rows, builds the PDF, sums what is unpaid and passes a document to
 * _register(), which numbers and stores it, opens the file and closes the dialog. export_table()
 * applies the same choice for a spreadsheet without registering anything. Errors from the branches
 * end up in _generate(), which shows them and leaves the dialog open.
 */
#include "ui/dialogs/report_dialog.h"

#include "core/documents/pdf_documents.h"
#include "core/store/row_sums.h"
#include "core/timeutil.h"
#include "ui/desktop_seam.h"
#include "ui/message_box.h"
#include "ui/styles.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/export_action.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Year, month and day with leading zeros sort as text in the order of the dates; in_period()
// depends on that.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
// Fees are floating-point numbers, so one this close to zero counts as free instead of being
// compared with 0 exactly.
constexpr double kZeroFee = 0.000001;

// Compares texts, both ends included: for 2024-03-01 to 2024-03-31 a project of 2024-03-31 is in.
// An empty date sorts before any start and is left out, and a start later than the end matches
// nothing.
bool in_period(const Row& row, const QString& start, const QString& end)
{
    const QString date = row.text(QStringLiteral("created_date"));
    return date >= start && date <= end;
}

// A null mark counts as not set, as does 0; any other number is set.
bool flag_set(const QVariant& value)
{
    return !value.isNull() && value.toDouble() != 0.0;
}

QDateEdit* make_date_edit(const QDate& date, const QString& name, QWidget* parent)
{
    auto* edit = new DateField(parent);
    edit->setObjectName(name);
    edit->setDate(date);
    return edit;
}

} // namespace

// The type "client" selects the client report; any other value is treated as a contractor
// throughout the class.
ReportDialog::ReportDialog(Repo& repo_, const QString& entity_type_, qint64 entity_id_, QWidget* parent)
    : QDialog(parent), repo(repo_), entity_type(entity_type_), entity_id(entity_id_)
{
    setObjectName(QStringLiteral("ReportDialog"));
    setWindowTitle(QStringLiteral("Формування звіту"));
    setModal(true);
    // At least 380 wide; as high as its content asks (a fixed 150 cut the
    // hint's second line).
    setMinimumWidth(380);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    auto* heading = new QLabel(QStringLiteral("Оберіть режим формування звіту"), this);
    QFont heading_font = heading->font();
    heading_font.setPointSize(12);
    heading_font.setBold(true);
    heading->setFont(heading_font);
    layout->addWidget(heading);

    chk_unpaid = new QCheckBox(QStringLiteral("Усі неоплачені"), this);
    chk_unpaid->setObjectName(QStringLiteral("ReportUnpaidOnly"));
    layout->addWidget(chk_unpaid);
    chk_free = new QCheckBox(QStringLiteral("Усі безкоштовні"), this);
    chk_free->setObjectName(QStringLiteral("ReportFreeOnly"));
    // The free filter has no meaning for clients: _choose_client_rows() does not take it, so the
    // box is not shown to them.
    chk_free->setVisible(entity_type != QStringLiteral("client"));
    layout->addWidget(chk_free);

    const QDate today = QDate::currentDate();
    auto* period = new QHBoxLayout();
    period->addWidget(new QLabel(QStringLiteral("Від:"), this));
    // One month back by default; addMonths() stays within the shorter month, so from 31 March it
    // gives the last day of February.
    date_from = make_date_edit(today.addMonths(-1), QStringLiteral("ReportDateFrom"), this);
    period->addWidget(date_from);
    period->addWidget(new QLabel(QStringLiteral("До:"), this));
    date_to = make_date_edit(today, QStringLiteral("ReportDateTo"), this);
    period->addWidget(date_to);
    period->addStretch(1);
    layout->addLayout(period);

    auto* hint = new QLabel(QStringLiteral("Можна комбінувати період, усі неоплачені та усі безкоштовні. "
                                           "У звіт потраплять лише проєкти, що відповідають усім обраним умовам."),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #4B5563;"));
    layout->addWidget(hint);

    auto* buttons = new QHBoxLayout();
    // The rows the report would hold, out to a spreadsheet before the PDF.
    export_action = new ExportAction(this, &repo, [this] { return export_table(); });
    buttons->addWidget(export_action->button());
    buttons->addStretch(1);
    btn_generate = new QPushButton(QStringLiteral("Згенерувати"), this);
    btn_generate->setObjectName(QStringLiteral("ReportGenerate"));
    btn_generate->setStyleSheet(with_disabled_look(QStringLiteral("QPushButton { background: #4FAF7A; color: white; font-weight: bold;"
                                               " border: 1px solid #459E6E; border-radius: 4px; padding: 2px 8px; }"
                                               "QPushButton:hover { background: #459E6E; }")));
    btn_cancel = new QPushButton(QStringLiteral("Скасувати"), this);
    btn_cancel->setObjectName(QStringLiteral("ReportCancel"));
    buttons->addWidget(btn_generate);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    connect(btn_generate, &QPushButton::clicked, this, [this] { _generate(); });
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Keeps the user from shrinking the dialog below what its contents need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The hint wraps, so the height depends on the width; asking for the height at 380 opens the
    // dialog with every line of the hint visible.
    resize(380, layout->totalHeightForWidth(380));
}

// Needs no data besides the rows, and keeps their order. A project without a payment mark counts
// as unpaid.
Rows ReportDialog::_choose_client_rows(const Rows& rows, const QString& start, const QString& end, bool unpaid_only)
{
    Rows chosen;
    for (const Row& row : rows) {
        if (!in_period(row, start, end))
            continue;
        if (unpaid_only && flag_set(row.value(QStringLiteral("client_paid"))))
            continue;
        chosen.append(row);
    }
    return chosen;
}

Rows ReportDialog::_choose_actor_rows(const Rows& rows, const QString& start, const QString& end, bool unpaid_only,
                                      bool free_only)
{
    Rows chosen;
    for (const Row& row : rows) {
        if (!in_period(row, start, end))
            continue;
        // With neither box ticked the period alone decides, and paid projects come in too.
        if (unpaid_only || free_only) {
            const bool free = std::fabs(row.real(QStringLiteral("fee"))) <= kZeroFee;
            // A free project is never unpaid, so no row can be both. With both boxes ticked a row
            // therefore passes if it is either: a fee of 0 passes as free, a fee of 500 without a
            // paid mark as unpaid, and a fee of 500 already paid is dropped.
            const bool unpaid = !free && !flag_set(row.value(QStringLiteral("paid_to_actor")));
            if (!((unpaid_only && unpaid) || (free_only && free)))
                continue;
        }
        chosen.append(row);
    }
    return chosen;
}

ReportTotal ReportDialog::_report_total(const Rows& rows, const QString& amount_key, const QString& paid_key)
{
    // Only rows whose paid mark is not set pass the last callback, so the total tells what is
    // still owed and not the value of all the projects listed.
    const money::CentsMap sums = money::sum_by_currency(
        rows, amount_key,
        [](const Row& row) {
            // Rows without a currency are counted as hryvnias, together with those that name UAH.
            const QString currency = row.text(QStringLiteral("currency"));
            return currency.isEmpty() ? QStringLiteral("UAH") : currency;
        },
        [&](const Row& row) { return !flag_set(row.value(paid_key)); });
    // One currency keeps its own code: unpaid hryvnia rows of 100 and 50 give UAH and 150.
    if (sums.size() == 1)
        return {sums.firstKey(), money::from_cents(sums.first())};
    // Several currencies are marked "MULTI". An empty map, when every chosen row is paid, lands
    // here as well.
    return {QStringLiteral("MULTI"), money::from_cents(money::total_of(sums))};
}

void ReportDialog::_generate()
{
    const QString start = date_from->date().toString(kDateFormat);
    const QString end = date_to->date().toString(kDateFormat);
    const bool unpaid_only = chk_unpaid->isChecked();
    // The one place where failures of both branches are caught. Since only _register() accepts the
    // dialog, it stays open after an error with the user's choice intact.
    try {
        if (entity_type == QStringLiteral("client"))
            _generate_client(start, end, unpaid_only);
        else
            _generate_actor(start, end, unpaid_only, chk_free->isChecked());
    } catch (const std::exception& e) {
        _show_error(e);
    }
}

void ReportDialog::_generate_client(const QString& start, const QString& end, bool unpaid_only)
{
    Row client;
    try {
        client = repo.get_client(entity_id);
    } catch (const KelvoError& e) {
        // Only a client that is not there gets the plain warning; other errors go on to
        // _generate() and its error message.
        if (e.kind() != ErrorKind::NotFound)
            throw;
        MessageBox::warning(this, QStringLiteral("Увага"), QStringLiteral("Замовника не знайдено."));
        return;
    }
    const Rows chosen = _choose_client_rows(repo.list_client_projects(entity_id), start, end, unpaid_only);
    // Returns before a file is made, and the dialog stays open for another choice.
    if (chosen.isEmpty()) {
        MessageBox::information(this, QStringLiteral("Звіт"),
                                QStringLiteral("Немає проєктів для звіту за обраними умовами."));
        return;
    }
    pdf_documents::ClientReportArgs args;
    args.client = client;
    args.rows = chosen;
    args.start_date = start;
    args.end_date = end;
    args.unpaid_only = unpaid_only;
    // Asked for the client as a whole: neither the period nor the unpaid filter is passed, so
    // these figures do not have to agree with the chosen rows.
    const OwnerMoney owner = repo.get_client_money(entity_id);
    args.balance_map = owner.balance;
    args.debt_map = owner.debt;
    // The file comes first because the document record needs its path; _register() deletes it
    // again if the record cannot be stored.
    const QString path = pdf_documents::build_client_report_pdf(args);

    const ReportTotal total = _report_total(chosen, QStringLiteral("total_amount"), QStringLiteral("client_paid"));
    NewDocument document;
    document.doc_type = QStringLiteral("CLIENT_REPORT");
    document.client_id = entity_id;
    document.currency = total.currency;
    document.total_amount = total.total;
    document.created_date = today_local_date();
    document.file_path = path;
    document.notes = Repo::_report_period_note(start, end, unpaid_only);
    document.projects = chosen;
    _register(document);
}

void ReportDialog::_generate_actor(const QString& start, const QString& end, bool unpaid_only, bool free_only)
{
    // A missing contractor comes back as an empty optional and not as an exception, so no inner
    // try is needed as for clients.
    const std::optional<Row> actor = repo.get_voice_actor(entity_id);
    if (!actor) {
        MessageBox::warning(this, QStringLiteral("Увага"), QStringLiteral("Підрядника не знайдено."));
        return;
    }
    const Rows chosen = _actor_report_rows(start, end, unpaid_only, free_only);
    if (chosen.isEmpty()) {
        MessageBox::information(this, QStringLiteral("Звіт"),
                                QStringLiteral("Немає проєктів для звіту за обраними умовами."));
        return;
    }

    pdf_documents::ActorReportArgs args;
    args.actor = *actor;
    args.rows = chosen;
    args.start_date = start;
    args.end_date = end;
    args.unpaid_only = unpaid_only;
    args.free_only = free_only;
    const QString path = pdf_documents::build_actor_report_pdf(args);

    // The same sum as for clients, but over the fee and the mark of payment to the contractor.
    const ReportTotal total = _report_total(chosen, QStringLiteral("fee"), QStringLiteral("paid_to_actor"));
    NewDocument document;
    document.doc_type = QStringLiteral("ACTOR_REPORT");
    document.voice_actor_id = entity_id;
    document.currency = total.currency;
    document.total_amount = total.total;
    document.created_date = today_local_date();
    document.file_path = path;
    document.notes = Repo::_report_period_note(start, end, unpaid_only, free_only);
    document.projects = chosen;
    _register(document);
}

// Used by the report and by the export, so both hold the same contractor rows.
Rows ReportDialog::_actor_report_rows(const QString& start, const QString& end, bool unpaid_only, bool free_only)
{
    // The choice looks only at date, fee and paid mark, so only the chosen
    // rows need completing.
    Rows chosen =
        _choose_actor_rows(repo.list_voice_actor_project_items(entity_id), start, end, unpaid_only, free_only);
    // The ids are gathered first, so that the project numbers come from one call to the repository
    // instead of one for each row.
    QVector<std::optional<qint64>> ids;
    ids.reserve(chosen.size());
    for (const Row& row : chosen)
        ids.append(row.integer(QStringLiteral("project_id")));
    QHash<qint64, qint64> numbers;
    for (const Row& project : repo.list_projects_for_ids(ids))
        numbers.insert(project.integer(QStringLiteral("id")), project.integer(QStringLiteral("project_number")));
    // Gives contractor items the keys of project rows. The item's own "id" is overwritten by that
    // of the project, so it can't be used to find the item afterwards; "total_amount" takes the
    // fee, not the price of the project.
    for (Row& row : chosen) {
        QString currency = row.text(QStringLiteral("currency")).trimmed();
        if (currency.isEmpty())
            currency = QStringLiteral("UAH");
        const qint64 project_id = row.integer(QStringLiteral("project_id"));
        row.set(QStringLiteral("currency"), currency);
        row.set(QStringLiteral("fee_currency"), currency);
        row.set(QStringLiteral("id"), project_id);
        // A project that was not found gets number 0, and the row stays in the report.
        row.set(QStringLiteral("project_number"), numbers.value(project_id, 0));
        row.set(QStringLiteral("total_amount"), row.value(QStringLiteral("fee")));
    }
    return chosen;
}

void ReportDialog::_register(const NewDocument& document)
{
    try {
        // A copy, because the document comes in as const and the number is assigned only here.
        NewDocument numbered = document;
        numbered.doc_number = repo.next_document_number(document.doc_type);
        // Assigned only if the record was stored; on an exception the member keeps its former
        // value.
        created_document_id = repo.create_document(numbered);
    } catch (...) {
        // No file may lie on disk that the registry does not list.
        QFile::remove(document.file_path);
        // Passed on so that _generate() can tell the user; without it the dialog would go on as if
        // the report existed.
        throw;
    }
    created_file_path = document.file_path;
    // Runs after the record is stored. The parent window is handed over, not this dialog, which
    // closes right after.
    Desktop::open_or_tell(parentWidget(), document.file_path);
    accept();
}

void ReportDialog::_show_error(const std::exception& e)
{
    MessageBox::critical(this, QStringLiteral("Помилка"),
                         MessageBox::with_error(QStringLiteral("Не вдалося сформувати звіт."), error_text(e)));
}

// Reads the widgets and the repository each time it is called, so it follows the current choice.
// Errors are not caught here but reach the caller.
ExportTable ReportDialog::export_table()
{
    using Kind = ExportColumn::Kind;
    const QString start = date_from->date().toString(kDateFormat);
    const QString end = date_to->date().toString(kDateFormat);
    const bool unpaid_only = chk_unpaid->isChecked();
    const bool client = entity_type == QStringLiteral("client");
    ExportTable table;
    table.name = QStringLiteral("Звіт %1–%2").arg(date_from->date().toString(QStringLiteral("dd.MM.yyyy")),
                                                  date_to->date().toString(QStringLiteral("dd.MM.yyyy")));
    // The order must match the cells appended below. Only the title of the amount differs between
    // clients and contractors.
    table.columns = {{QStringLiteral("№"), Kind::Integer},
                     {QStringLiteral("Дата"), Kind::Date},
                     {QStringLiteral("Проєкт")},
                     {client ? QStringLiteral("Сума") : QStringLiteral("Гонорар"), Kind::Money},
                     {QStringLiteral("Валюта")},
                     {QStringLiteral("Оплачено")}};
    // The zero-based place of the currency among the columns above.
    table.currency_column = 4;
    // Chosen by the same functions as for the PDF, so with equal settings both list the same
    // projects.
    const Rows rows = client ? _choose_client_rows(repo.list_client_projects(entity_id), start, end, unpaid_only)
                             : _actor_report_rows(start, end, unpaid_only, chk_free->isChecked());
    const QString amount_key = client ? QStringLiteral("total_amount") : QStringLiteral("fee");
    const QString paid_key = client ? QStringLiteral("client_paid") : QStringLiteral("paid_to_actor");
    for (const Row& row : rows) {
        // Client rows arrive with the currency as stored and may lack one; contractor rows were
        // already completed by _actor_report_rows().
        QString currency = row.text(QStringLiteral("currency")).trimmed();
        if (currency.isEmpty())
            currency = QStringLiteral("UAH");
        const bool paid = row.real(paid_key) > 0;
        table.rows.append({export_cell::number_or_text(row.text(QStringLiteral("project_number"))),
                           export_cell::date(row.text(QStringLiteral("created_date"))), row.text(QStringLiteral("title")),
                           export_cell::money(row.value(amount_key)), currency,
                           paid ? QStringLiteral("так") : QStringLiteral("ні")});
    }
    return table;
}
