/*
 * Lets the user tick a client's projects for an invoice, or invoices for an act, then writes the
 * PDF and registers it. The candidate rows are loaded once at construction; filtering, the
 * select-all box and single ticks end in _update_summary, which works out the total and the button
 * state from the ticked items. List items hold an index into the loaded rows, so those rows must
 * stay unchanged while the dialog lives. Generating writes the PDF, records the document, opens
 * the file and accepts the dialog, in that order; an exception on the way shows a message and
 * leaves the dialog open.
 */
#include "ui/dialogs/document_create_dialog.h"

#include "core/errors.h"
#include "core/documents/pdf_documents.h"
#include "core/store/repository.h"
#include "core/timeutil.h"
#include "ui/desktop_seam.h"
#include "ui/message_box.h"
#include "ui/panels/client_documents_tab.h"
#include "ui/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const GENERATE_BUTTON_STYLE =
    "QPushButton { background: #4FAF7A; color: white; border: 1px solid #459E6E; border-radius: 4px;"
    " padding: 4px 10px; font-weight: 600; }"
    "QPushButton:hover { background: #459E6E; }";

const QString BULLET = QStringLiteral(" • ");
constexpr int ROW_ROLE = Qt::UserRole + 1;  // index into the candidate rows

QString currency_or_uah(const QString& code)
{
    const QString trimmed = code.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("UAH") : trimmed;
}

}  // namespace

// Only the exact text "INVOICE" selects invoice mode; another type is handled as an act. The mode
// decides which rows are loaded and which widgets exist, so it is fixed for the dialog's life.
DocumentCreateDialog::DocumentCreateDialog(Repo& repo, qint64 client_id_, const QString& doc_type_,
                                           QWidget* parent, bool select_all_unpaid_, bool select_all_available_)
    : QDialog(parent),
      client_id(client_id_),
      doc_type(doc_type_),
      select_all_unpaid(select_all_unpaid_),
      select_all_available(select_all_available_),
      repo_(repo),
      invoice_mode_(doc_type_ == QLatin1String("INVOICE"))
{
    setObjectName(QStringLiteral("DocumentCreateDialog"));
    setWindowTitle(invoice_mode_ ? QStringLiteral("Створення рахунку") : QStringLiteral("Створення акту"));
    resize(820, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    info_label = new QLabel(this);
    info_label->setObjectName(QStringLiteral("documentInfo"));
    info_label->setWordWrap(true);
    layout->addWidget(info_label);

    filter_box = new QComboBox(this);
    filter_box->setObjectName(QStringLiteral("documentFilter"));
    // One field serves as search box and pick list. Without the no-insert policy, pressing Enter
    // would add the typed search text to the drop-down as an entry.
    filter_box->setEditable(true);
    filter_box->setInsertPolicy(QComboBox::NoInsert);
    filter_box->lineEdit()->setPlaceholderText(QStringLiteral("Пошук за номером, датою або назвою..."));
    layout->addWidget(filter_box);

    select_all_box = new QCheckBox(invoice_mode_ ? QStringLiteral("Рахунок на всі неоплачені проєкти")
                                                 : QStringLiteral("Акт на всі неоплачені рахунки"),
                                   this);
    select_all_box->setObjectName(QStringLiteral("documentSelectAll"));
    // Set before the toggled signal is connected, so this does not run _on_select_all; the ticks
    // at opening come from _build_list.
    select_all_box->setChecked(select_all_unpaid || select_all_available);
    layout->addWidget(select_all_box);

    hint_label = new QLabel(this);
    hint_label->setObjectName(QStringLiteral("documentHint"));
    hint_label->setWordWrap(true);
    layout->addWidget(hint_label);

    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("documentCandidates"));
    layout->addWidget(list, 1);

    // The preview exists in act mode only, so code that touches these two widgets has to stay in
    // act branches.
    if (!invoice_mode_) {
        preview_caption = new QLabel(QStringLiteral("Проєкти в документі:"), this);
        layout->addWidget(preview_caption);
        preview_list = new QListWidget(this);
        preview_list->setObjectName(QStringLiteral("documentPreview"));
        preview_list->setEnabled(false);
        layout->addWidget(preview_list, 1);
    }

    auto* bottom = new QHBoxLayout();
    sum_label = new QLabel(this);
    sum_label->setObjectName(QStringLiteral("documentSum"));
    QFont bold = sum_label->font();
    bold.setBold(true);
    sum_label->setFont(bold);
    bottom->addWidget(sum_label);
    bottom->addStretch(1);
    generate_button = new QPushButton(QStringLiteral("Згенерувати PDF"), this);
    generate_button->setObjectName(QStringLiteral("btnGeneratePdf"));
    generate_button->setStyleSheet(with_disabled_look(QString::fromLatin1(GENERATE_BUTTON_STYLE)));
    cancel_button = new QPushButton(QStringLiteral("Скасувати"), this);
    cancel_button->setObjectName(QStringLiteral("btnCancelDocument"));
    bottom->addWidget(generate_button);
    bottom->addWidget(cancel_button);
    layout->addLayout(bottom);

    // Just one of the two row lists is filled, and the mode picks the same one wherever candidates
    // are read.
    if (invoice_mode_)
        _project_rows = repo_.get_invoice_projects_state(client_id);
    else
        _invoice_rows = repo_.list_client_invoices_available_for_act(client_id);

    filter_box->blockSignals(true);
    filter_box->addItem(invoice_mode_ ? QStringLiteral("Усі проєкти") : QStringLiteral("Усі рахунки"));
    for (const Row& row : invoice_mode_ ? _project_rows : _invoice_rows)
        filter_box->addItem(_entry_text(row));
    // A combo box selects its first entry when it is filled. Clearing the index and the text
    // brings back the placeholder and starts the list unfiltered.
    filter_box->setCurrentIndex(-1);
    filter_box->setEditText(QString());
    filter_box->blockSignals(false);

    _build_list();  // ticks the preselection and computes the summary

    connect(filter_box, &QComboBox::editTextChanged, this, [this] { _build_list(); });
    connect(select_all_box, &QCheckBox::toggled, this, &DocumentCreateDialog::_on_select_all);
    // The signal also fires when code sets a tick or a colour. While building_ is set those calls
    // are ignored, or the summary, which queries the repository in act mode, would run for each
    // item.
    connect(list, &QListWidget::itemChanged, this, [this] {
        if (!building_)
            _update_summary();
    });
    connect(generate_button, &QPushButton::clicked, this, &DocumentCreateDialog::_generate);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

// This text serves both the list and the drop-down. Picking a drop-down entry puts it in the
// filter, so both must come from here for the picked row to match itself.
QString DocumentCreateDialog::_entry_text(const Row& row) const
{
    if (invoice_mode_) {
        QString text = QStringLiteral("№") + row.text(QStringLiteral("project_number")) + BULLET
                       + row.text(QStringLiteral("created_date")) + BULLET + row.text(QStringLiteral("title")) + BULLET
                       + format_money(row.value(QStringLiteral("total_amount")),
                                            currency_or_uah(row.text(QStringLiteral("currency"))));
        const QString invoice_number = row.text(QStringLiteral("invoice_number"));
        // The note needs the number as well: a project flagged as invoiced but without an invoice
        // number shows no note and is still unavailable.
        if (row.value(QStringLiteral("has_invoice")).toBool() && !invoice_number.isEmpty())
            text += QStringLiteral(" • уже в рахунку ") + invoice_number;
        return text;
    }
    QString text = row.text(QStringLiteral("doc_number")) + BULLET + row.text(QStringLiteral("created_date")) + BULLET
                   + format_money(row.value(QStringLiteral("total_amount")),
                                        currency_or_uah(row.text(QStringLiteral("currency"))));
    if (row.value(QStringLiteral("has_act")).toBool())
        text += QStringLiteral(" • акт уже створено");
    return text;
}

// Search text with the fields joined by plain spaces. Typing a number, a space and the start of a
// date finds the row here, while in the entry text a bullet stands between them.
QString DocumentCreateDialog::_key_text(const Row& row) const
{
    if (invoice_mode_)
        return row.text(QStringLiteral("project_number")) + QLatin1Char(' ') + row.text(QStringLiteral("created_date"))
               + QLatin1Char(' ') + row.text(QStringLiteral("title"));
    return row.text(QStringLiteral("doc_number")) + QLatin1Char(' ') + row.text(QStringLiteral("created_date"));
}

// Reads the flag loaded at opening, so a document created elsewhere since then is not noticed
// here.
bool DocumentCreateDialog::_available(const Row& row) const
{
    return invoice_mode_ ? !row.value(QStringLiteral("has_invoice")).toBool()
                         : !row.value(QStringLiteral("has_act")).toBool();
}

void DocumentCreateDialog::_build_list()
{
    const QString typed = filter_box->currentText().trimmed();
    const QString all_word = invoice_mode_ ? QStringLiteral("усі проєкти") : QStringLiteral("усі рахунки");
    // The first drop-down entry, in whatever letter case, means no filter. Other text is
    // lower-cased to match the lower-cased row texts, and an empty field lets every row through.
    const QString filter = typed.compare(all_word, Qt::CaseInsensitive) == 0 ? QString() : typed.toLower();

    info_label->setText(invoice_mode_ ? QStringLiteral("Оберіть один або кілька проєктів для рахунку.")
                                      : QStringLiteral("Оберіть один або кілька рахунків. Акт формується на їх основі."));
    hint_label->setText(invoice_mode_
                            ? QStringLiteral("Зелені рядки доступні для рахунку. Сірі вже входять до інших рахунків і недоступні.")
                            : QStringLiteral("Доступні рахунки — зелені. Сірі — ті, для яких акт уже створено."));

    // Held until the ticks are set, so filling the list leads to one summary at the end.
    building_ = true;
    list->clear();
    const Rows& candidates = invoice_mode_ ? _project_rows : _invoice_rows;
    // Act mode has its own step after the loop, so this stays false there.
    const bool preselect = invoice_mode_ && (select_all_unpaid || select_all_available);
    for (int i = 0; i < candidates.size(); ++i) {
        const Row& row = candidates[i];
        const QString entry = _entry_text(row);
        // A candidate chosen from the drop-down puts its entry text in the
        // filter; it must find itself, so the entry text is searched too.
        if (!filter.isEmpty() && !_key_text(row).toLower().contains(filter) && !entry.toLower().contains(filter))
            continue;
        auto* item = new QListWidgetItem(entry);
        // The index in the loaded rows, not the position in the list. If the filter hides rows 0
        // and 1, the first item shown carries 2.
        item->setData(ROW_ROLE, i);
        if (_available(row)) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            const bool unpaid = row.integer(QStringLiteral("client_paid")) == 0;
            // A project the client has already paid is not ticked at opening but can still be
            // ticked by hand.
            item->setCheckState(preselect && unpaid ? Qt::Checked : Qt::Unchecked);
            item->setBackground(QColor(0xD2, 0xF2, 0xDC));
            item->setForeground(QColor(0x0F, 0x51, 0x32));
        } else {
            // Without the checkable flag the item has no usable box, and the loops over the list
            // use that same flag to skip it.
            item->setFlags(Qt::NoItemFlags);
            item->setBackground(QColor(0xEB, 0xEB, 0xEB));
            item->setForeground(QColor(0x37, 0x41, 0x51));
        }
        list->addItem(item);
    }
    // Act mode with the all-available flag: every available invoice at opening.
    if (!invoice_mode_ && select_all_available && !initial_ticks_done_) {
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->flags() & Qt::ItemIsUserCheckable)
                list->item(i)->setCheckState(Qt::Checked);
        }
    }
    // Makes the act ticks a one-time step: rebuilding the list after typing in the filter does not
    // repeat it.
    initial_ticks_done_ = true;
    building_ = false;
    _update_summary();
}

// Acts on the items now in the list, so candidates hidden by the filter are left out. Ticking the
// box sets each shown item to its allowed state, which also clears a paid project ticked by hand;
// unticking it clears every shown tick.
void DocumentCreateDialog::_on_select_all(bool checked)
{
    building_ = true;
    const Rows& candidates = invoice_mode_ ? _project_rows : _invoice_rows;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (!(item->flags() & Qt::ItemIsUserCheckable))
            continue;
        const Row& row = candidates[item->data(ROW_ROLE).toInt()];
        const bool allowed = _available(row) && (!invoice_mode_ || row.integer(QStringLiteral("client_paid")) == 0);
        item->setCheckState(checked && allowed ? Qt::Checked : Qt::Unchecked);
    }
    building_ = false;
    _update_summary();
}

// Gives copies of the ticked rows in list order, or an empty result when nothing is ticked. A row
// hidden by the filter has no item and so is not chosen.
Rows DocumentCreateDialog::chosen_rows() const
{
    Rows chosen;
    const Rows& candidates = invoice_mode_ ? _project_rows : _invoice_rows;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked)
            chosen.append(candidates[item->data(ROW_ROLE).toInt()]);
    }
    return chosen;
}

// Gathers the projects of the chosen invoices, each project once, with the first invoice winning.
// If invoice A holds projects 1 and 2 and invoice B holds 2 and 3, the result is 1 and 2 from A
// and 3 from B. The links are read from the repository on each call.
Rows DocumentCreateDialog::combined_links() const
{
    Rows links;
    QSet<qint64> taken;
    for (const Row& invoice : chosen_rows()) {
        for (const Row& link : repo_.get_document_projects(invoice.integer(QStringLiteral("id")))) {
            const QVariant project_id = link.value(QStringLiteral("project_id"));
            // A link without a project id cannot be compared with others, so it is kept each time.
            if (!project_id.isNull()) {
                if (taken.contains(project_id.toLongLong()))
                    continue;
                taken.insert(project_id.toLongLong());
            }
            links.append(link);
        }
    }
    return links;
}

// In act mode the total is summed over the combined links, not over the invoices' own totals, so a
// project found on two chosen invoices counts once and the sum agrees with the preview.
void DocumentCreateDialog::_update_summary()
{
    const Rows chosen = chosen_rows();
    if (invoice_mode_) {
        sum_label->setText(QStringLiteral("Сума:\n")
                           + _format_currency_totals(repo_, chosen, QStringLiteral("total_amount"),
                                                     {QStringLiteral("currency")}));
    } else {
        const Rows links = combined_links();
        preview_list->clear();
        for (const Row& link : links) {
            // A missing amount is shown as zero, so the line still appears in the preview.
            const QVariant amount = link.value(QStringLiteral("amount_snapshot"));
            preview_list->addItem(QStringLiteral("№") + link.text(QStringLiteral("project_number_snapshot")) + BULLET
                                  + link.text(QStringLiteral("project_date_snapshot")) + BULLET
                                  + link.text(QStringLiteral("project_title_snapshot")) + BULLET
                                  + format_money(is_blank(amount) ? QVariant(0.0) : amount,
                                                       currency_or_uah(link.text(QStringLiteral("currency_snapshot")))));
        }
        sum_label->setText(QStringLiteral("Сума:\n")
                           + _format_currency_totals(repo_, links, QStringLiteral("amount_snapshot"),
                                                     {QStringLiteral("currency_snapshot"), QStringLiteral("currency")}));
    }
    // Depends on the ticked candidates, not on the links, so an act can be started for an invoice
    // that lists no projects.
    generate_button->setEnabled(!chosen.isEmpty());
}

// Called when the PDF is already on disk. On success the new document's id is kept in
// created_document_id_; on failure the file is removed.
void DocumentCreateDialog::_register(const QString& file_path, const std::function<qint64()>& create)
{
    try {
        created_document_id_ = create();
    } catch (...) {
        // No file stays on disk that the registry does not list.
        QFile::remove(file_path);
        // Passed on so that _generate shows the message and the caller gets no further, neither
        // opening the removed file nor accepting the dialog.
        throw;
    }
}

// The one place where failures of both kinds of document are reported. accept() is the last step
// in each, so after an exception the dialog stays open with its ticks and the user can try again.
void DocumentCreateDialog::_generate()
{
    try {
        if (invoice_mode_)
            _generate_invoice();
        else
            _generate_act();
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка генерації PDF"),
                             MessageBox::with_error(QStringLiteral("Не вдалося згенерувати документ."), error_text(e)));
    }
}

void DocumentCreateDialog::_generate_invoice()
{
    const Row client = repo_.get_client(client_id);
    const Row profile = repo_.get_studio_profile();
    const Rows chosen = chosen_rows();
    // Repeats the condition that enables the button, so the method also holds when it is reached
    // another way.
    if (chosen.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("Увага"), QStringLiteral("Оберіть хоча б один проєкт."));
        return;
    }
    for (const Row& row : chosen) {
        if (row.value(QStringLiteral("has_invoice")).toBool()) {
            MessageBox::warning(this, QStringLiteral("Увага"),
                                QStringLiteral("Серед вибраних є проєкти, для яких рахунок уже створено."));
            return;
        }
    }
    // Number and date are taken once and given to both the PDF and the record, so the two cannot
    // differ, even when the work runs past midnight.
    const QString number = repo_.next_document_number(QStringLiteral("INVOICE"));
    const QString date = today_local_date();
    const QString template_text = repo_.get_client_document_template(client_id, QStringLiteral("INVOICE"));
    // Writes the file and returns its path with the currency and total. The record below uses
    // these returned values instead of working them out again, so it agrees with the PDF.
    const pdf_documents::GeneratedDocument result = pdf_documents::build_templated_client_document_pdf(
        {.doc_type = QStringLiteral("INVOICE"),
         .doc_number = number,
         .created_date = date,
         .client = client,
         .projects = chosen,
         .supplier_requisites_text = profile.text(QStringLiteral("supplier_requisites_text")),
         .template_text = template_text});
    // Capturing by reference works because _register calls the function before it returns.
    _register(result.file_path, [&] {
        return repo_.create_document({.doc_type = QStringLiteral("INVOICE"),
                                      .client_id = client_id,
                                      .doc_number = number,
                                      .currency = result.currency,
                                      .total_amount = result.total_amount,
                                      .created_date = date,
                                      .file_path = result.file_path,
                                      .projects = chosen});
    });
    // The result is not used: the document is registered by now, and a desktop that cannot show
    // the file does not undo it. The parent widget owns the message because this dialog is about
    // to close.
    Desktop::open_or_tell(parentWidget(), result.file_path);
    accept();
}

void DocumentCreateDialog::_generate_act()
{
    const Row client = repo_.get_client(client_id);
    const Row profile = repo_.get_studio_profile();
    const Rows chosen = chosen_rows();
    if (chosen.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("Увага"), QStringLiteral("Оберіть хоча б один рахунок."));
        return;
    }
    for (const Row& invoice : chosen) {
        // Asks the repository again instead of using the flag loaded at opening, so an act made
        // while the dialog was open is noticed.
        if (repo_.invoice_has_any_act(invoice.integer(QStringLiteral("id")))) {
            MessageBox::warning(this, QStringLiteral("Увага"),
                                QStringLiteral("Серед вибраних є рахунки, для яких акт уже створено."));
            return;
        }
    }
    // The same combination the preview uses, so the PDF lists each project once, with the values
    // stored on the invoices.
    const Rows links = combined_links();
    const QString number = repo_.next_document_number(QStringLiteral("ACT"));
    const QString date = today_local_date();
    const QString template_text = repo_.get_client_document_template(client_id, QStringLiteral("ACT"));
    const pdf_documents::GeneratedDocument result = pdf_documents::build_templated_client_document_pdf(
        {.doc_type = QStringLiteral("ACT"),
         .doc_number = number,
         .created_date = date,
         .client = client,
         .projects = links,
         .supplier_requisites_text = profile.text(QStringLiteral("supplier_requisites_text")),
         .template_text = template_text});

    QStringList ids;
    for (const Row& invoice : chosen)
        ids.append(QString::number(invoice.integer(QStringLiteral("id"))));
    // Invoices 12 and 15 give "[invoice_ids:12,15]". This is where the act records its full set of
    // invoices, as the related invoice field can hold one at most.
    const QString notes = QStringLiteral("[invoice_ids:") + ids.join(QLatin1Char(',')) + QLatin1Char(']');

    QVector<std::optional<qint64>> project_ids;
    for (const Row& link : links) {
        const QVariant id = link.value(QStringLiteral("project_id"));
        // A link without a project keeps its place as an empty value, so the id list has one entry
        // for each link.
        project_ids.append(id.isNull() ? std::nullopt : std::optional<qint64>(id.toLongLong()));
    }
    // The act's own links carry the projects as they are now (still this
    // client's), while its PDF shows them as they stand on the invoices.
    const Rows act_projects = repo_.list_projects_for_ids(project_ids, client_id);
    // Set when exactly one invoice is chosen. With two or more it stays empty, and the ids in the
    // notes are the record of them.
    std::optional<qint64> related;
    if (chosen.size() == 1)
        related = chosen.first().integer(QStringLiteral("id"));
    // Currency and total come from the PDF, built from the invoice links, while the registered
    // projects are the current ones, so the two lists may differ in content.
    _register(result.file_path, [&] {
        return repo_.create_document({.doc_type = QStringLiteral("ACT"),
                                      .client_id = client_id,
                                      .doc_number = number,
                                      .related_invoice_id = related,
                                      .currency = result.currency,
                                      .total_amount = result.total_amount,
                                      .created_date = date,
                                      .file_path = result.file_path,
                                      .notes = notes,
                                      .projects = act_projects});
    });
    Desktop::open_or_tell(parentWidget(), result.file_path);
    accept();
}
