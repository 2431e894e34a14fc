/*
 * Lists one client's documents in a table and carries out what the user does with them: create,
 * open, copy, mail, delete and export. The client id is asked from a provider each time it is
 * needed, so a client that gets its id only later is picked up by the next refresh. refresh() is
 * the hub: it loads the rows that match the search text into rows_, and _render() turns them into
 * cells. A click in the actions column arrives as a row and a button index, becomes the button's
 * tooltip and is dispatched by that text to a handler, which takes its document from rows_ at the
 * same row. Table and rows_ must therefore keep the same order.
 */
#include "ui/panels/client_documents_tab.h"

#include "ui/widgets/export_action.h"

#include "core/errors.h"
#include "core/store/row_sums.h"
#include "core/store/repository.h"
#include "ui/action_buttons.h"
#include "ui/delegates.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/document_create_dialog.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/dialogs/template_editor_dialog.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/widgets/table_sizing.h"
#include "ui/styles.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/list_table.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/last_sent.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>


namespace {

// Passed through with_disabled_look() before use, as is the green style below, because refresh()
// disables these buttons while there is no client and neither sheet has a disabled state of its
// own.
const char* const TEMPLATE_BUTTON_STYLE =
    "QPushButton { background: #EBEBEB; color: #374151; border: 1px solid #D7D7D7; border-radius: 4px;"
    " padding: 4px 10px; font-weight: 600; }"
    "QPushButton:hover { background: #D7D7D7; }";

const char* const GREEN_BUTTON_STYLE =
    "QPushButton { background: #4FAF7A; color: white; border: 1px solid #459E6E; border-radius: 4px;"
    " padding: 4px 10px; font-weight: 600; }"
    "QPushButton:hover { background: #459E6E; }";

// The size of one painted action button. The width also enters the fixed width of the actions
// column in the constructor, so a change here carries over to both.
constexpr int ACTION_W = 24;
constexpr int ACTION_H = 22;

// The colours of a row by document type. The pointers refer to string literals, which live as long
// as the program, so the struct can be returned by value and kept freely.
struct TypeLook {
    // Stored in each cell under RowTintDelegate::ROLE_BG_KEY; the two colours below go only to the
    // actions cell, which takes its background as a colour and not as a key.
    const char* key;
    const char* background;
    const char* hover_background;
};

// Gives every document type a look: whatever is neither an invoice nor a client report, an empty
// type included, falls through to yellow, the colour of the acts.
TypeLook look_for(const QString& doc_type)
{
    if (doc_type == QLatin1String("INVOICE"))
        return {"green", "#D2F2DC", "#BFE7CC"};
    if (doc_type == QLatin1String("CLIENT_REPORT"))
        return {"blue", "#DBEAFE", "#BFDBFE"};
    return {"yellow", "#FFF5CD", "#F6E4B0"};
}

}  // namespace

// Sums the rows per currency and returns one line per currency, an amount followed by its symbol,
// or a dash when there is nothing to sum. Amounts of different currencies are never added together
// or converted. The currency of a row is the first non-blank value among currency_keys, so the
// order of that list is a priority.
QString _format_currency_totals(Repo& repo, const Rows& rows, const QString& amount_key,
                                const QStringList& currency_keys)
{
    if (rows.isEmpty())
        return QStringLiteral("—");
    const money::CentsMap totals = money::sum_by_currency(rows, amount_key, [&](const Row& row) {
        for (const QString& key : currency_keys) {
            const QString value = row.text(key).trimmed();
            // Upper case makes "usd" and "USD" fall into one sum and lets the code match the
            // active currencies, which are brought to the same form below.
            if (!value.isEmpty())
                return value.toUpper();
        }
        return QStringLiteral("UAH");
    });
    QStringList order;
    // The active currencies set the order of the lines. With UAH and USD active in that order and
    // totals in EUR, UAH and USD, this loop gives UAH, USD and the next one adds EUR. The
    // contains() test on order keeps a code listed twice from being printed twice.
    for (const Row& currency : repo.get_active_currencies()) {
        const QString code = currency.text(QStringLiteral("code")).trimmed().toUpper();
        if (totals.contains(code) && !order.contains(code))
            order.append(code);
    }
    // Currencies that have a total but are not active still get their line; without this loop
    // their money would vanish from the result.
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {  // QMap: alphabetical
        if (!order.contains(it.key()))
            order.append(it.key());
    }
    QStringList lines;
    for (const QString& code : order) {
        lines.append(money::cents_text(totals.value(code)) + QLatin1Char(' ') + Repo::get_currency_symbol(code));
    }
    return lines.isEmpty() ? QStringLiteral("—") : lines.join(QLatin1Char('\n'));
}

// Either callback may be empty: without an id provider the tab acts as if there were no client,
// and without a report callback the report button shows a message. The provider is called before
// the constructor ends, through refresh(), so it must already work when it is passed in.
ClientDocumentsTab::ClientDocumentsTab(Repo& repo, ClientIdProvider client_id_provider, QWidget* parent,
                                       std::function<void()> generate_report_callback)
    : QWidget(parent),
      repo_(repo),
      client_id_provider_(std::move(client_id_provider)),
      generate_report_callback_(std::move(generate_report_callback))
{
    setObjectName(QStringLiteral("ClientDocumentsTab"));
    auto* layout = new QVBoxLayout(this);

    auto* buttons = new QHBoxLayout();
    auto make_action = [this, buttons](const QString& hint, const QString& tooltip, const char* name) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        set_action_button(button, hint, tooltip, 28, 22);
        buttons->addWidget(button);
        return button;
    };
    btn_invoice = make_action(QStringLiteral("🧾"), QStringLiteral("Створити рахунок"), "btnCreateInvoice");
    btn_act = make_action(QStringLiteral("📄"), QStringLiteral("Створити акт"), "btnCreateAct");
    btn_report = make_action(QStringLiteral("📊"), QStringLiteral("Згенерувати звіт"), "btnClientReport");

    btn_invoice_all_unpaid = new QPushButton(QStringLiteral("Рахунок на всі неоплачені проєкти"), this);
    btn_invoice_all_unpaid->setObjectName(QStringLiteral("btnInvoiceAllUnpaid"));
    btn_act_all_unpaid = new QPushButton(QStringLiteral("Акт на всі неоплачені рахунки"), this);
    btn_act_all_unpaid->setObjectName(QStringLiteral("btnActAllUnpaid"));
    for (QPushButton* b : {btn_invoice_all_unpaid, btn_act_all_unpaid}) {
        b->setStyleSheet(with_disabled_look(QString::fromLatin1(GREEN_BUTTON_STYLE)));
        b->setVisible(false);  // the dialog's select-all box offers the same choice
        buttons->addWidget(b);
    }
    buttons->addStretch(1);

    btn_invoice_template = new QPushButton(QStringLiteral("Шаблон рахунку"), this);
    btn_invoice_template->setObjectName(QStringLiteral("btnInvoiceTemplate"));
    btn_act_template = new QPushButton(QStringLiteral("Шаблон акту"), this);
    btn_act_template->setObjectName(QStringLiteral("btnActTemplate"));
    for (QPushButton* b : {btn_invoice_template, btn_act_template}) {
        b->setStyleSheet(with_disabled_look(QString::fromLatin1(TEMPLATE_BUTTON_STYLE)));
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    auto* search_row = new QHBoxLayout();
    auto* search_label = new QLabel(QStringLiteral("Пошук:"), this);
    QFont bold = search_label->font();
    bold.setBold(true);
    search_label->setFont(bold);
    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("documentsSearch"));
    search->setPlaceholderText(QStringLiteral("Пошук по номеру документа або по даті"));
    search_row->addWidget(search_label);
    search_row->addWidget(search, 1);
    // The export is handed over as a callback because the table does not exist yet at this point;
    // export_table() then reads whatever rows are listed when it is called.
    export_action = new ExportAction(this, &repo_, [this] { return export_table(); });
    search_row->addWidget(export_action->button());
    layout->addLayout(search_row);

    table = new QTableWidget(0, COLUMN_COUNT, this);
    table->setObjectName(QStringLiteral("documentsTable"));
    // The labels, the COL_ constants and the items array in _render() describe the same seven
    // columns and have to change together.
    table->setHorizontalHeaderLabels({QStringLiteral("Тип"), QStringLiteral("Номер"), QStringLiteral("Дата"),
                                      QStringLiteral("Сума"), QStringLiteral("Файл"), QStringLiteral("Надіслано"),
                                      QStringLiteral("Дії")});
    // The actions cell's buttons are painted by the delegate: a client with
    // hundreds of documents fills its table without a widget per row.
    delegate = setup_list_table(table, {.button_width = ACTION_W, .button_height = ACTION_H});
    // The columns fill the viewport's width, "Файл" takes what is left and
    // gives way first, so the buttons of every row stay in view beside the
    // vertical scroll bar.
    columns_ = new ViewportColumns(table, [this] {
        // The header's width is the floor for each column and the widest content its wish, so a
        // title stays readable even when the cells below are cut. A higher give_way yields sooner:
        // the file column first, then the sent column, then the rest.
        std::vector<ColumnFit> columns(COLUMN_COUNT);
        for (int c = 0; c < COLUMN_COUNT; ++c) {
            ColumnFit& fit = columns[size_t(c)];
            const QTableWidgetItem* head = table->horizontalHeaderItem(c);
            fit.minimum = header_text_width(table, head ? head->text() : QString());
            fit.wanted = std::max(fit.minimum, content_width(table, c));
            fit.give_way = c == COL_FILE ? 3 : c == COL_SENT ? 2 : 1;
            if (c == COL_FILE)
                fit.stretch = 1;
            // Minimum and wanted width are equal, so this column neither shrinks nor grows: 4 * 24
            // + 3 * 3 + 8 = 113 pixels. The 4 is the number of button places _render() puts in
            // each row; a fifth button needs a wider column.
            if (c == COL_ACTIONS)
                fit.minimum = fit.wanted = 4 * ACTION_W + 3 * 3 + 8;
        }
        return columns;
    });
    // The delegate reports only the position of the button, so the tooltips are read back from the
    // clicked cell, in the order in which _render() stored them. The range check drops an index
    // the cell has no button for.
    connect(delegate, &ActionCellDelegate::button_clicked, this, [this](int row, int column, int button) {
        if (column != COL_ACTIONS)
            return;
        const QStringList tooltips = action_tooltips(row);
        if (button >= 0 && button < tooltips.size())
            _run_action(row, tooltips[button]);
    });
    layout->addWidget(table, 1);

    connect(btn_invoice, &QPushButton::clicked, this, &ClientDocumentsTab::_add_invoice);
    connect(btn_act, &QPushButton::clicked, this, &ClientDocumentsTab::_add_act);
    connect(btn_report, &QPushButton::clicked, this, &ClientDocumentsTab::_generate_report);
    connect(btn_invoice_all_unpaid, &QPushButton::clicked, this, &ClientDocumentsTab::_add_invoice_all_unpaid);
    connect(btn_act_all_unpaid, &QPushButton::clicked, this, &ClientDocumentsTab::_add_act_all_unpaid);
    connect(btn_invoice_template, &QPushButton::clicked, this,
            [this] { _open_template_editor(QStringLiteral("INVOICE")); });
    connect(btn_act_template, &QPushButton::clicked, this,
            [this] { _open_template_editor(QStringLiteral("ACT")); });
    // Each change of the text runs the query again; the filtering is done by the repository and
    // not by hiding rows, so rows_ holds just the matches.
    connect(search, &QLineEdit::textChanged, this, [this] { refresh(); });

    // Has to come last: refresh() uses the search field, the table, the delegate, the column
    // fitter and all the buttons created above.
    refresh();
}

// Reads the tooltips from the button data kept in the row's actions cell. QTableWidget::item()
// returns null for a row out of range or a cell not filled, and the list is then empty.
QStringList ClientDocumentsTab::action_tooltips(int row) const
{
    QStringList tooltips;
    if (!table->item(row, COL_ACTIONS))
        return tooltips;
    for (const QVariant& button : table->item(row, COL_ACTIONS)->data(ActionCellDelegate::ROLE_BUTTONS).toList())
        tooltips.append(button.toMap().value(QStringLiteral("tooltip")).toString());
    return tooltips;
}

// The tooltip serves as the identifier of the action, so these texts must match those in _render()
// letter for letter. A reworded tooltip in only one of the two places leaves a button that does
// nothing, as an unknown text is ignored here.
void ClientDocumentsTab::_run_action(int row, const QString& tooltip)
{
    if (tooltip == QStringLiteral("Відкрити документ"))
        _open_document(row);
    else if (tooltip == QStringLiteral("Скачати документ"))
        _save_document_copy(row);
    else if (tooltip == QStringLiteral("Надіслати документ на Email"))
        _send_document(row);
    else if (tooltip == QStringLiteral("Видалити документ"))
        _delete_document(row);
}

// Rebuilds the list from the repository. The table and rows_ are emptied before the client is
// looked up, so with no client id nothing of an earlier list remains and every button that needs a
// client is disabled.
void ClientDocumentsTab::refresh()
{
    const std::optional<qint64> client_id = client_id_provider_ ? client_id_provider_() : std::nullopt;
    delegate->reset_button_state();
    table->setRowCount(0);
    rows_.clear();
    const bool enabled = client_id.has_value();
    for (QPushButton* b : {btn_invoice, btn_act, btn_report, btn_invoice_template, btn_act_template,
                           btn_invoice_all_unpaid, btn_act_all_unpaid})
        b->setEnabled(enabled);
    if (!client_id)
        return;
    // Row r of the table is rows_[r] from here on. The handlers rely on this, so the table must
    // not be sorted or get rows inserted without the same change to rows_.
    rows_ = repo_.list_client_documents_grouped(*client_id, search->text());
    _render();
}

// Fills the table from rows_, which refresh() has just loaded.
void ClientDocumentsTab::_render()
{
    // Holds back repainting while the cells are set one by one. The matching call at the end must
    // be reached, or the table stays unpainted; an early return added in between would have to
    // restore it.
    table->setUpdatesEnabled(false);
    const std::optional<qint64> client_id = client_id_provider_ ? client_id_provider_() : std::nullopt;
    // Both lookups are fetched once for the whole client and then searched by document id inside
    // the loop, which spares a query per row.
    const QSet<qint64> invoices_with_act = client_id ? repo_.act_linked_invoice_ids(*client_id) : QSet<qint64>();
    const QHash<qint64, LastSent> last_sent =
        client_id ? last_sent_by_document(repo_.list_client_email_history(*client_id)) : QHash<qint64, LastSent>();
    QFont marker_font = table->font();
    marker_font.setBold(true);
    // At least 11 points: a 9 point table font becomes 11, a 13 point one stays. A font sized in
    // pixels reports -1 here and also ends up at 11.
    marker_font.setPointSizeF(std::max(11.0, marker_font.pointSizeF()));
    // The rows have to exist before the loop, because setItem() does not create them.
    table->setRowCount(int(rows_.size()));
    for (int r = 0; r < rows_.size(); ++r) {
        const Row& doc = rows_[r];
        const QString doc_type = doc.text(QStringLiteral("doc_type"));
        const TypeLook look = look_for(doc_type);
        const QString key = QString::fromLatin1(look.key);

        QString label = doc.text(QStringLiteral("doc_type_label"));
        if (label.isEmpty())
            label = doc_type;
        const QString marker = doc.text(QStringLiteral("_group_marker"));
        auto* type_item = new QTableWidgetItem(marker.isEmpty() ? label : marker + QLatin1Char(' ') + label);
        // A font belongs to the whole item, so the label after the marker becomes bold and larger
        // too.
        if (!marker.isEmpty())
            type_item->setFont(marker_font);
        // A blank currency counts as UAH and a blank total as 0. export_table() uses the same
        // defaults, so the list and the export agree.
        QString currency = doc.text(QStringLiteral("currency")).trimmed();
        if (currency.isEmpty())
            currency = QStringLiteral("UAH");
        const QVariant total = doc.value(QStringLiteral("total_amount"));
        const QString sum = format_money(is_blank(total) ? QVariant(0.0) : total, currency);
        // Only the name is shown, the full path is in the cell's tooltip; a document without a
        // path gets an empty cell.
        const QString file_name = QFileInfo(doc.text(QStringLiteral("file_path"))).fileName();

        const qint64 id = doc.integer(QStringLiteral("id"));
        const bool locked_invoice = doc_type == QLatin1String("INVOICE") && invoices_with_act.contains(id);
        QVariantList buttons{ActionCellDelegate::button(QStringLiteral("📂"), QStringLiteral("Відкрити документ")),
                             ActionCellDelegate::button(QStringLiteral("↓"), QStringLiteral("Скачати документ")),
                             ActionCellDelegate::button(QStringLiteral("✉"),
                                                        QStringLiteral("Надіслати документ на Email"))};
        // An invoice of an act cannot be deleted: its place stays empty, so
        // the other buttons stand where they stand on every row.
        buttons.append(locked_invoice ? ActionCellDelegate::spacer()
                                      : ActionCellDelegate::button(QStringLiteral("✕"), QStringLiteral("Видалити документ")));
        auto* actions = new QTableWidgetItem();
        ActionCellDelegate::set_buttons(actions, buttons);
        actions->setData(ActionCellDelegate::ROLE_RECORD_ID, id);
        actions->setData(ActionCellDelegate::ROLE_CELL_BACKGROUND, QColor(QString::fromLatin1(look.background)));
        actions->setData(ActionCellDelegate::ROLE_CELL_HOVER_BACKGROUND,
                         QColor(QString::fromLatin1(look.hover_background)));

        auto* file_item = new QTableWidgetItem(file_name);
        file_item->setToolTip(doc.text(QStringLiteral("file_path")));
        auto* sent_item = new QTableWidgetItem();
        // A document without an entry in the sending history keeps an empty cell.
        if (auto it = last_sent.constFind(id); it != last_sent.constEnd()) {
            sent_item->setText(it->text());
            sent_item->setToolTip(it->tooltip());
        }
        QTableWidgetItem* items[] = {type_item, new QTableWidgetItem(doc.text(QStringLiteral("doc_number"))),
                                     new QTableWidgetItem(doc.text(QStringLiteral("created_date"))),
                                     new QTableWidgetItem(sum), file_item, sent_item, actions};
        // The key goes to every cell so that the tint covers the whole row. setItem() hands each
        // item to the table, which deletes it when refresh() sets the row count to 0.
        for (int c = 0; c < COLUMN_COUNT; ++c) {
            items[c]->setData(RowTintDelegate::ROLE_BG_KEY, key);
            table->setItem(r, c, items[c]);
        }
    }
    // The columns are fitted once the cells are filled, since their wishes are measured from the
    // content, and the rows come after the columns, because the height a wrapped text needs
    // depends on the width.
    columns_->refit();
    table->resizeRowsToContents();
    table->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- creating

void ClientDocumentsTab::_open_create_dialog(const QString& doc_type, bool select_all_unpaid,
                                             bool select_all_available)
{
    // Without an id there is no client to create a document for, and the call ends silently. The
    // list is reloaded only when the dialog was accepted; a cancelled one leaves table and
    // selection as they are.
    const std::optional<qint64> client_id = client_id_provider_ ? client_id_provider_() : std::nullopt;
    if (!client_id)
        return;
    DocumentCreateDialog dialog(repo_, *client_id, doc_type, this, select_all_unpaid, select_all_available);
    if (Desktop::exec_dialog(dialog) == QDialog::Accepted)
        refresh();
}

void ClientDocumentsTab::_add_invoice() { _open_create_dialog(QStringLiteral("INVOICE"), false, false); }
void ClientDocumentsTab::_add_act() { _open_create_dialog(QStringLiteral("ACT"), false, false); }
// The "all" variants differ in their flags: the invoice sets both select_all_unpaid and
// select_all_available, the act below only the latter.
void ClientDocumentsTab::_add_invoice_all_unpaid() { _open_create_dialog(QStringLiteral("INVOICE"), true, true); }
void ClientDocumentsTab::_add_act_all_unpaid() { _open_create_dialog(QStringLiteral("ACT"), false, true); }

void ClientDocumentsTab::_generate_report()
{
    // Nothing is refreshed here, so a callback that adds a report to the client has to call
    // refresh() itself.
    if (generate_report_callback_) {
        generate_report_callback_();
        return;
    }
    MessageBox::information(this, QStringLiteral("Звіт"), QStringLiteral("Функція генерації звіту недоступна."));
}

void ClientDocumentsTab::_open_template_editor(const QString& doc_type)
{
    const std::optional<qint64> client_id = client_id_provider_ ? client_id_provider_() : std::nullopt;
    if (!client_id)
        return;
    // The dialog's result is not looked at and the list is not reloaded, since editing a template
    // changes no row shown here.
    TemplateEditorDialog dialog(repo_, *client_id, doc_type, this);
    Desktop::exec_dialog(dialog);
}

// ---------------------------------------------------------------- one document

bool ClientDocumentsTab::_file_exists_or_warn(const Row& document)
{
    // The callers stop on false without a word of their own, because the user has already been
    // told here. isFile() also turns down a path that leads to a folder.
    const QString path = document.text(QStringLiteral("file_path"));
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return true;
    MessageBox::warning(this, QStringLiteral("Файл не знайдено"), QStringLiteral("Файл документа не знайдено на диску."));
    return false;
}

void ClientDocumentsTab::_open_document(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    // A copy and not a reference, as in the other handlers: dialogs let events through, and a
    // refresh() in the meantime replaces rows_ and would leave a reference dangling.
    const Row document = rows_[row];
    if (!_file_exists_or_warn(document))
        return;
    Desktop::open_or_tell(this, document.text(QStringLiteral("file_path")));
}

void ClientDocumentsTab::_save_document_copy(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    const Row document = rows_[row];
    if (!_file_exists_or_warn(document))
        return;
    const QString source = document.text(QStringLiteral("file_path"));
    const QString target = FileChooser::save_file(this, QStringLiteral("Зберегти файл"), QFileInfo(source).fileName(),
                                                  QStringLiteral("PDF Files (*.pdf)"));
    if (target.isEmpty())
        return;
    // Both sides are made absolute, so a relative and a full spelling of the same path compare
    // equal.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
        return;  // the file is already there
    // The copy is written whole under a temporary name and renamed into
    // place, so a failure never leaves a half file where the user looks.
    QString error;
    QFile in(source);
    QSaveFile out(target);
    // The source is opened first, so when it cannot be read nothing is created in the target
    // folder.
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
    } else if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
    } else {
        // Copies in pieces of 1 MiB to keep large files out of memory: 2.5 MiB takes three reads.
        // An empty piece alone is not an error, hence the look at in.error(); the first error of
        // either file ends the loop.
        while (!in.atEnd() && error.isEmpty()) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty() && in.error() != QFile::NoError)
                error = in.errorString();
            else if (out.write(chunk) != chunk.size())
                error = out.errorString();
        }
        // Only commit() puts the new file in place. After an error it is not called, and QSaveFile
        // then discards its temporary file, so a file that already had the target's name stays as
        // it was.
        if (error.isEmpty() && !out.commit())
            error = out.errorString();
    }
    if (!error.isEmpty()) {
        MessageBox::critical(this, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося зберегти копію документа."), error));
        return;
    }
    // Gives the copy the times of the source. It is opened again because setFileTime() needs an
    // open file, and for reading and writing because WriteOnly alone would truncate what was just
    // saved. If this fails the copy merely keeps its own times, so no error is shown.
    QFile copy(target);
    if (copy.open(QIODevice::ReadWrite)) {
        const QFileInfo info(source);
        copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    }
}

void ClientDocumentsTab::_send_document(int row)
{
    // The client is needed for the recipient and the sending record, so unlike opening or copying,
    // sending stops when there is no id.
    const std::optional<qint64> client_id = client_id_provider_ ? client_id_provider_() : std::nullopt;
    if (!client_id || row < 0 || row >= rows_.size())
        return;
    const Row document = rows_[row];
    if (!_file_exists_or_warn(document))
        return;
    Row client;
    // The client is read at the moment of sending, so a changed address is picked up. A failed
    // read ends here, before a dialog with empty fields could open.
    try {
        client = repo_.get_client(*client_id);
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося прочитати замовника."), error_text(e)));
        return;
    }
    // May be empty; the dialog opens all the same, with an empty recipient.
    const QString email = client.text(QStringLiteral("email")).trimmed();
    QString name = client.text(QStringLiteral("display_name"));
    if (name.isEmpty())
        name = client.text(QStringLiteral("company_name"));
    const QString doc_type = document.text(QStringLiteral("doc_type"));
    // The type selects both the word for the subject and the template of the body. As in
    // look_for(), every other type is treated as an act.
    QString word;
    QString key;
    if (doc_type == QLatin1String("INVOICE")) {
        word = QStringLiteral("рахунок");
        key = QStringLiteral("client_invoice");
    } else if (doc_type == QLatin1String("CLIENT_REPORT")) {
        word = QStringLiteral("звіт");
        key = QStringLiteral("client_report");
    } else {
        word = QStringLiteral("акт");
        key = QStringLiteral("client_act");
    }
    const QString number = document.text(QStringLiteral("doc_number"));
    // Only the first letter is raised: "рахунок" with number 15 becomes "Рахунок 15".
    const QString subject = word.left(1).toUpper() + word.mid(1) + QLatin1Char(' ') + number;
    const QString body = repo_.build_email_body({.template_key = key, .doc_number = number, .recipient_name = name});
    EmailSendDialog dialog(repo_,
                           {.client_id = *client_id,
                            .document_id = document.integer(QStringLiteral("id")),
                            .recipient_email = email,
                            .subject = subject,
                            .body = body,
                            .attachment_path = document.text(QStringLiteral("file_path")),
                            .document_kind = doc_type,
                            .recipient_kind = QStringLiteral("client"),
                            .recipient_name = name,
                            .document_number = number},
                           this);
    if (Desktop::exec_dialog(dialog) == QDialog::Accepted) {
        // The address is taken from the dialog's field and not from email above, because the user
        // may have changed it there. The refresh then brings the sent column up to date.
        tell_sent(this, dialog.recipient_edit()->text());
        refresh();
    }
}

// Deletes the record and then its file, after a question whose form depends on the type: an act
// may take its invoices along, any other document is a plain yes or no with No as the default.
void ClientDocumentsTab::_delete_document(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    const Row document = rows_[row];
    const qint64 id = document.integer(QStringLiteral("id"));
    try {
        if (document.text(QStringLiteral("doc_type")) == QLatin1String("ACT")) {
            const int choice = MessageBox::choose(
                this, QMessageBox::Question, QStringLiteral("Видалення акту"), QStringLiteral("Оберіть спосіб видалення акту:"),
                {QStringLiteral("Видалити акт з усіма рахунками"), QStringLiteral("Видалити акт без рахунків"),
                 QStringLiteral("Скасувати")},
                2, 2);
            // The result is the index of the chosen answer: 0 deletes the act with its invoices, 1
            // the act alone. Anything else, such as 2 for cancelling, leaves without touching
            // records or files.
            if (choice != 0 && choice != 1)
                return;
            // Returns the paths of the files to remove. If the call throws, the loop below is
            // skipped and no file is lost.
            const QStringList paths = repo_.delete_act_and_optionally_invoices(id, choice == 0);
            for (const QString& path : paths) {
                if (!path.isEmpty() && QFileInfo(path).isFile())
                    QFile::remove(path);  // a file that resists stays; the record is gone
            }
        } else {
            if (MessageBox::question(this, QStringLiteral("Видалення"), QStringLiteral("Видалити документ?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes)
                return;
            // The record goes first: when the registry refuses, the file is
            // still there for the document that stays listed.
            repo_.delete_document(id);
            const QString path = document.text(QStringLiteral("file_path"));
            if (!path.isEmpty() && QFileInfo(path).isFile())
                QFile::remove(path);
        }
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося видалити документ."), error_text(e)));
    }
    // Also runs after an error, so the table shows what the repository really holds. Only a
    // cancelled question skips it.
    refresh();
}

// Builds the export from the rows now listed, so an active search limits it too. Texts come from
// the cells as shown, including the group marker before the type, while the amount comes from the
// record, as a number rather than formatted text. The local table hides the member of that name,
// hence this->table throughout.
ExportTable ClientDocumentsTab::export_table() const
{
    using Kind = ExportColumn::Kind;
    ExportTable table;
    table.name = QStringLiteral("Документи");
    table.columns = {{QStringLiteral("Тип")},
                     {QStringLiteral("Номер")},
                     {QStringLiteral("Дата"), Kind::Date},
                     {QStringLiteral("Сума"), Kind::Money},
                     {QStringLiteral("Валюта")},
                     {QStringLiteral("Файл")},
                     {QStringLiteral("Надіслано")}};
    // Counted from 0, this is the "Валюта" column. The list shows the currency inside the sum;
    // here it has a column of its own, so inserting a column before it shifts this index.
    table.currency_column = 4;
    const auto shown = [this](int r, int c) {
        const QTableWidgetItem* item = this->table->item(r, c);
        return item != nullptr ? item->text() : QString();
    };
    // Bounded by both counts, so neither rows_ nor the table is read past its end should they
    // differ for a moment.
    for (int r = 0; r < rows_.size() && r < this->table->rowCount(); ++r) {
        const Row& doc = rows_.at(r);
        QString currency = doc.text(QStringLiteral("currency")).trimmed();
        if (currency.isEmpty())
            currency = QStringLiteral("UAH");
        const QVariant total = doc.value(QStringLiteral("total_amount"));
        // The seven values follow the order of table.columns above, which is not that of the COL_
        // constants: the currency is added and the actions are left out.
        table.rows.append({shown(r, COL_TYPE), shown(r, COL_NUMBER), export_cell::date(shown(r, COL_DATE)),
                           export_cell::money(is_blank(total) ? QVariant(0.0) : total), currency,
                           shown(r, COL_FILE), shown(r, COL_SENT)});
    }
    return table;
}
