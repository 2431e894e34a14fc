/*
 * Runs the client panel: it loads one client into the tabs, saves edits after a short pause, and
 * carries out the contract, project, payment and delete actions. Typed text gathers in _pending by
 * column name until _flush_pending creates or updates the client, then tells on_updated and
 * refreshes the tabs. Project actions write to the store first and then go through a shared
 * refresh, so the views are read back from the store. client_id stays empty until the first
 * successful create, and code that needs a stored client checks it first. The active contract is
 * not remembered but looked up in the contracts folder each time.
 */
#include "ui/panels/client_detail.h"

#include "ui/panels/client_documents_tab.h"

#include "core/errors.h"
#include "core/paths.h"
#include "core/project_folders.h"
#include "core/store/repository.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/project_edit_dialog.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/panels/client_contract_files.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_projects_model.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/panels/project_delete_dialog.h"
#include "ui/studio_events.h"
#include "ui/widgets/money_labels.h"
#include "ui/widgets/payments_tab.h"
#include "ui/widgets/export_action.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include "ui/widgets/history_tab.h"
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// These names are used both to read the client row and as keys of _pending, which goes to
// update_client as it is, so they must match the store's column names.
const QString kCompany = QStringLiteral("company_name");
const QString kDisplay = QStringLiteral("display_name");
const QString kPerson = QStringLiteral("responsible_person_name");
const QString kPhone = QStringLiteral("phone");
const QString kEmail = QStringLiteral("email");
const QString kRequisites = QStringLiteral("requisites_text");
const QString kNotes = QStringLiteral("notes");
// Tells a payment the balance does not cover from a real failure, so that the user gets a plain
// explanation instead of an error text.
bool is_refusal(const std::exception& e)
{
    return is_error_kind(e, ErrorKind::InsufficientBalance);
}

// The currency order handed to the money labels, with codes trimmed and in upper case.
QStringList active_codes(Repo& repo)
{
    QStringList codes;
    for (const Row& row : repo.get_active_currencies())
        codes.append(row.text(QStringLiteral("code")).trimmed().toUpper());
    return codes;
}

} // namespace

// Builds the tabs, connects them and loads the client last. Signals are therefore live while the
// fields are being filled, which is why _load raises loading_.
ClientDetail::ClientDetail(Repo& repo_, std::optional<qint64> client_id_, IdCallback on_deleted_,
                           IdCallback on_updated_, QWidget* parent)
    : QWidget(parent), repo(repo_), client_id(client_id_), on_deleted(std::move(on_deleted_)),
      on_updated(std::move(on_updated_))
{
    setObjectName(QStringLiteral("client_detail"));
    contracts_dir = client_contracts::contracts_dir();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("client_tabs"));
    layout->addWidget(tabs);

    projects_tab = new ClientProjectsTab(tabs);
    projects_tab->export_action->set_repo(&repo);
    tabs->addTab(projects_tab, QStringLiteral("Проєкти"));
    payments_tab = new PaymentsTab(repo, PaymentOwner::Client, tabs);
    tabs->addTab(payments_tab, QStringLiteral("Оплати"));
    // The tab gets a function instead of the id, because a new client has no id yet; once
    // _flush_pending has created the client, the same function gives the new id. The history tab
    // below works the same way.
    documents_tab = new ClientDocumentsTab(
        repo, [this]() -> std::optional<qint64> { return client_id; }, this, [this] { _open_report_dialog(); });
    tabs->addTab(documents_tab, QStringLiteral("Документи"));
    data_tab = new ClientDataTab(tabs);
    tabs->addTab(data_tab, QStringLiteral("Дані замовника"));
    history_tab = new HistoryTab(repo, HistoryOwner::Client, [this] { return client_id; }, tabs);
    tabs->addTab(history_tab, QStringLiteral("Історія"));

    // Two levels of refresh: the first callback only redraws the balance and debt labels, the
    // second reloads projects, payments and documents and calls on_updated.
    payments_tab->on_refresh_labels = [this] { _update_balance_labels(); };
    payments_tab->on_changed = [this] { _after_financial_change(); };
    connect(projects_tab->btn_pay_all, &QPushButton::clicked, this, [this] { _pay_all_projects(); });
    connect(projects_tab, &ClientProjectsTab::action_clicked, this, &ClientDetail::_on_project_action);

    // Each edit restarts this single-shot timer, so the write comes 300 ms after the last one:
    // keystrokes at 0, 200 and 400 ms give one write at about 700 ms.
    _save_timer = new QTimer(this);
    _save_timer->setSingleShot(true);
    _save_timer->setInterval(300);
    _save_timer->setTimerType(Qt::PreciseTimer); // never early: a coarse timer may fire 5% sooner
    connect(_save_timer, &QTimer::timeout, this, [this] { _flush_pending(); });

    // textEdited fires for typing but not for setText, so loading the line fields queues nothing.
    // The company field feeds two columns, so the display name follows whatever is typed here.
    connect(data_tab->company_edit, &QLineEdit::textEdited, this,
            [this](const QString& text) { _on_field_edited({kCompany, kDisplay}, text); });
    connect(data_tab->person_edit, &QLineEdit::textEdited, this,
            [this](const QString& text) { _on_field_edited({kPerson}, text); });
    connect(data_tab->phone_edit, &QLineEdit::textEdited, this,
            [this](const QString& text) { _on_field_edited({kPhone}, text); });
    connect(data_tab->email_edit, &QLineEdit::textEdited, this,
            [this](const QString& text) { _on_field_edited({kEmail}, text); });
    // QPlainTextEdit has no textEdited signal. textChanged also fires when _load sets the text,
    // and only the loading_ check in _on_field_edited keeps that from being taken for an edit.
    connect(data_tab->requisites_edit, &QPlainTextEdit::textChanged, this,
            [this] { _on_field_edited({kRequisites}, data_tab->requisites_edit->toPlainText()); });
    connect(data_tab->notes_edit, &QPlainTextEdit::textChanged, this,
            [this] { _on_field_edited({kNotes}, data_tab->notes_edit->toPlainText()); });

    connect(data_tab->btn_contract, &QPushButton::clicked, this, [this] { _on_contract_button(); });
    connect(data_tab->btn_open_contract, &QPushButton::clicked, this, [this] { _open_contract(); });
    connect(data_tab->btn_delete_client, &QPushButton::clicked, this, [this] { _delete_client(); });

    _load();
}

// Writes nothing. The timer is a child of the panel and goes with it, so edits still in _pending
// have to be flushed before the panel is destroyed.
ClientDetail::~ClientDetail() = default;

// ------------------------------------------------------------ client data

void ClientDetail::_on_field_edited(const QStringList& columns, const QString& text)
{
    if (loading_)
        return;
    // A later edit of the same column replaces the earlier one, so a flush sends just the latest
    // text of each edited column.
    for (const QString& column : columns)
        _pending.insert(column, text);
    _save_timer->start();
}

QString ClientDetail::_client_name() const
{
    // Uses the field as it stands, saved or not, and falls back to the loaded title when the field
    // is empty.
    const QString company = data_tab->company_edit->text();
    return (company.isEmpty() ? panel_title : company).trimmed();
}

// Fills the panel once, as it is made. The documents tab has filled itself
// for the same client as it was made.
void ClientDetail::_load()
{
    loading_ = true;
    // Lowers loading_ on every way out, the early returns and exceptions included. If the flag
    // stayed up, _on_field_edited would drop all later typing.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{loading_};

    // A new client: there is nothing to delete, the lists are filled empty, and the data tab comes
    // first because the company name has to be typed before anything can be stored.
    if (!client_id) {
        panel_title.clear();
        data_tab->btn_delete_client->setEnabled(false);
        payments_tab->set_owner_id(std::nullopt);
        _refresh_projects();
        _refresh_payments();
        _update_contract_buttons();
        tabs->setCurrentWidget(data_tab);
        return;
    }

    Row client;
    try {
        client = repo.get_client(*client_id);
    } catch (const std::exception&) {
        return; // a client that is gone leaves the form empty
    }
    // A null column shows as an empty field.
    auto text = [&client](const QString& key) { return client.is_null(key) ? QString() : client.text(key); };
    // The stored names are kept apart from the fields: the flush needs the old company name to
    // find the contract files before a rename, and the stored display name when that column was
    // not edited.
    _stored_company_name = text(kCompany);
    _stored_display_name = text(kDisplay);
    panel_title = _stored_company_name.isEmpty() ? _stored_display_name : _stored_company_name;
    data_tab->company_edit->setText(_stored_company_name);
    data_tab->person_edit->setText(text(kPerson));
    data_tab->phone_edit->setText(text(kPhone));
    data_tab->email_edit->setText(text(kEmail));
    data_tab->requisites_edit->setPlainText(text(kRequisites));
    data_tab->notes_edit->setPlainText(text(kNotes));
    data_tab->btn_delete_client->setEnabled(true);

    payments_tab->set_owner_id(client_id);
    payments_tab->fill_currencies();
    _refresh_projects();
    _refresh_payments();
    _update_contract_buttons();
    // A stored client opens on its projects, unlike a new one, which opens on the data tab.
    tabs->setCurrentWidget(projects_tab);
}

// Writes the pending edits as a create or an update. A failed write returns early and leaves
// _pending untouched, so no typed text is lost; the map is emptied only at the end. It is called
// by the timer and also directly, before steps that depend on the saved name.
void ClientDetail::_flush_pending()
{
    // A direct call may come while the timer is still running; stopping it avoids a second run for
    // the same edits.
    _save_timer->stop();
    if (_pending.isEmpty())
        return;

    // Both names are worked out even when neither was edited. If only the phone changed, company
    // comes from the field and display from the stored name, and the update still carries just the
    // phone.
    const QString company = _pending.contains(kCompany) ? _pending.value(kCompany).toString().trimmed()
                                                        : data_tab->company_edit->text().trimmed();
    QString display = _pending.contains(kDisplay) ? _pending.value(kDisplay).toString() : _stored_display_name;
    if (display.isEmpty())
        display = company;
    display = display.trimmed();

    if (!client_id) {
        // The pending values stay in place, so a phone number typed first is stored together with
        // the company name once that is typed.
        if (company.isEmpty())
            return; // nothing is written until there is a company name
        // Prefers the pending text over the field's current text and trims either one.
        auto field = [this](const QString& key, const QString& current) {
            return (_pending.contains(key) ? _pending.value(key).toString() : current).trimmed();
        };
        qint64 id = 0;
        try {
            id = repo.create_client({
                .display_name = display.isEmpty() ? company : display,
                .company_name = company,
                .responsible_person_name = field(kPerson, data_tab->person_edit->text()),
                .phone = field(kPhone, data_tab->phone_edit->text()),
                .email = field(kEmail, data_tab->email_edit->text()),
                .requisites_text = field(kRequisites, data_tab->requisites_edit->toPlainText()),
                .legal_block_text = QString(),
                .authorized_signer_name = QString(),
                .authorized_signer_position = QString(),
                .contract_number = QString(),
                .contract_date_text = QString(),
                .notes = field(kNotes, data_tab->notes_edit->toPlainText()),
            });
        } catch (const std::exception& e) {
            // The typed values stay pending; the next edit tries again.
            MessageBox::warning(this, QStringLiteral("Помилка"),
                                MessageBox::with_error(QStringLiteral("Не вдалося зберегти замовника."), error_text(e)));
            return;
        }
        // From here on the panel has a stored client: the next flush updates instead of creating a
        // second one, and the functions given to the documents and history tabs return this id. It
        // must be set before the payments tab is given its owner.
        client_id = id;
        data_tab->btn_delete_client->setEnabled(true);
        panel_title = company;
        _stored_company_name = company;
        _stored_display_name = display.isEmpty() ? company : display;
        // Payments of the new client go in the currency chosen, not in UAH
        // only because the box was still empty.
        payments_tab->set_owner_id(client_id);
        payments_tab->fill_currencies();
    } else {
        // Clearing the company field queues an empty text for both columns. The display entry is
        // taken out here, while company_name is still written as empty.
        if (_pending.contains(kDisplay) && display.isEmpty())
            _pending.remove(kDisplay); // an emptied company field keeps the display name
        if (!_pending.isEmpty()) {
            // Must be worked out before the update below changes the stored name and the title,
            // since both go into it. For client 7 renamed from "Acme" to "Beta", the files are
            // looked up under "client_7_Acme" and renamed to "client_7_Beta".
            const QString old_prefix = client_contracts::prefix(client_id, _stored_company_name, panel_title);
            try {
                repo.update_client(*client_id, QVariantMap(_pending.toStdMap()));
            } catch (const std::exception& e) {
                MessageBox::warning(this, QStringLiteral("Помилка"),
                                    MessageBox::with_error(QStringLiteral("Не вдалося зберегти замовника."),
                                                           error_text(e)));
                return;
            }
            // An emptied company name keeps the old title. The new file prefix then falls back to
            // that title, so with the title "Acme" the contract files keep "client_7_Acme" and
            // stay findable.
            if (!company.isEmpty())
                panel_title = company;
            if (_pending.contains(kDisplay))
                _stored_display_name = _pending.value(kDisplay).toString();
            // An update without the company column leaves the contract files alone, because their
            // names depend on nothing else that is edited here.
            if (_pending.contains(kCompany)) {
                _stored_company_name = _pending.value(kCompany).toString();
                // The contract files follow the company name, so the stored
                // contract stays the client's.
                client_contracts::rename_prefix(contracts_dir, *client_id, old_prefix,
                                                client_contracts::prefix(client_id, _stored_company_name, panel_title));
            }
        }
    }

    // on_updated runs before the panel's own tabs are read again. The projects list needs the
    // refresh because it is filled with the client's name, and the contract buttons because the
    // file prefix may have changed.
    if (on_updated && client_id) {
        try {
            on_updated(*client_id);
            _refresh_projects();
            _refresh_payments();
            _refresh_documents();
            _update_contract_buttons();
        } catch (...) {
            // The write is done; a refresh that fails only leaves stale views.
        }
    }
    // Reached only when no write failed, so whatever is dropped here has been stored.
    _pending.clear();
}

// Agrees with the flush, which stores no new client without a company name. A new panel may close
// when all fields are blank or when the company is filled; a phone number alone keeps it open,
// with the cursor moved to the missing field.
bool ClientDetail::can_close_panel()
{
    if (client_id)
        return true;
    const QStringList texts = {data_tab->company_edit->text(),       data_tab->person_edit->text(),
                               data_tab->phone_edit->text(),         data_tab->email_edit->text(),
                               data_tab->requisites_edit->toPlainText(), data_tab->notes_edit->toPlainText()};
    bool any = false;
    for (const QString& t : texts)
        any = any || !t.trimmed().isEmpty();
    if (any && data_tab->company_edit->text().trimmed().isEmpty()) {
        MessageBox::warning(this, QStringLiteral("Помилка"), QStringLiteral("Назва компанії є обов’язковою для заповнення"));
        tabs->setCurrentWidget(data_tab);
        data_tab->company_edit->setFocus();
        return false;
    }
    return true;
}

// The balance is shown on two tabs and the debt on the projects tab. One reading of the client's
// money feeds all three labels, so they agree with each other.
void ClientDetail::_update_balance_labels()
{
    if (!client_id) {
        projects_tab->balance_label->set_zero();
        projects_tab->debt_label->set_zero();
        payments_tab->balance_label->set_zero();
        return;
    }
    const QStringList order = active_codes(repo);
    const OwnerMoney owner = repo.get_client_money(*client_id);
    projects_tab->balance_label->set_map(owner.balance, order);
    payments_tab->balance_label->set_map(owner.balance, order);
    projects_tab->debt_label->set_map(owner.debt, order);
}

void ClientDetail::_open_report_dialog()
{
    if (!client_id)
        return;
    // The document list is read again only after the dialog is accepted; a cancelled one leaves it
    // as it is.
    ReportDialog dialog(repo, QStringLiteral("client"), *client_id, this);
    if (Desktop::exec_dialog(dialog) == QDialog::Accepted)
        _refresh_documents();
}

// ------------------------------------------------------------ contract files

QString ClientDetail::_contract_prefix() const
{
    // Uses the text in the field, which can be ahead of the stored name while an edit waits on the
    // timer. A step that names a file by it has to flush first, as _add_contract does.
    return client_contracts::prefix(client_id, data_tab->company_edit->text(), panel_title);
}

QStringList ClientDetail::_contract_set() const
{
    return client_contracts::contract_set(contracts_dir, client_id, _contract_prefix());
}

// The folder is read on each call and nothing is cached, so a contract added or removed outside
// the program is seen the next time this is asked. Of several candidates the newest one not marked
// as history is taken.
QString ClientDetail::_active_contract() const
{
    return client_contracts::active_contract(_contract_set());
}

void ClientDetail::_update_contract_buttons()
{
    data_tab->show_contract_state(!_active_contract().isEmpty());
}

// Decides by the files on disk and not by the button's caption, which may be out of date.
void ClientDetail::_on_contract_button()
{
    if (!_active_contract().isEmpty())
        _delete_contract();
    else
        _add_contract();
}

void ClientDetail::_add_contract()
{
    // _on_contract_button has made this check already; repeating it keeps any other caller from
    // adding a contract beside an active one.
    if (!_active_contract().isEmpty()) {
        _delete_contract();
        return;
    }
    // Contract files are found by the client's id, and the set is empty without one, so a file
    // stored now could not be found again.
    if (!client_id) {
        MessageBox::warning(this, QStringLiteral("Увага"), QStringLiteral("Спочатку збережіть замовника."));
        return;
    }
    // A company name still waiting on the timer decides the file name: write it first.
    _flush_pending();
    const QString source = FileChooser::open_file(this, QStringLiteral("Оберіть договір"), QString(),
                                                  QStringLiteral("Текстові документи (*.pdf *.doc *.docx)"));
    if (source.isEmpty())
        return;
    // The file dialog's filter is a help for choosing; this check on the suffix is what decides.
    if (!client_contracts::allowed_suffix(source)) {
        MessageBox::warning(this, QStringLiteral("Неприпустимий формат"),
                            QStringLiteral("Дозволені лише файли PDF, DOC та DOCX."));
        return;
    }
    const auto result = client_contracts::store_contract(contracts_dir, _contract_prefix(), source, _contract_set());
    // Done before the result is looked at, so the buttons match the folder after a failed copy
    // too.
    _update_contract_buttons();
    if (!result.ok) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Не вдалося зберегти договір."), result.error));
        return;
    }
    MessageBox::information(this, QStringLiteral("Готово"), QStringLiteral("Договір збережено."));
}

void ClientDetail::_open_contract()
{
    const QString active = _active_contract();
    // The file can have gone since the button was enabled; the buttons are then corrected and
    // nothing is opened.
    if (active.isEmpty()) {
        _update_contract_buttons();
        return;
    }
    Desktop::open_or_tell(this, active);
}

void ClientDetail::_delete_contract()
{
    const QString active = _active_contract();
    if (active.isEmpty()) {
        _update_contract_buttons();
        return;
    }
    if (MessageBox::question(this, QStringLiteral("Видалення"), QStringLiteral("Видалити договір цього замовника?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Removes one file, the active contract. Marked files and older contracts stay.
    if (!QFile::remove(active)) {
        MessageBox::warning(this, QStringLiteral("Помилка"), QStringLiteral("Не вдалося видалити договір."));
        return;
    }
    // If an older unmarked contract is left in the set, it is now the active one, and the button
    // goes on offering to delete.
    _update_contract_buttons();
}

// ------------------------------------------------------------ client deletion

QString ClientDetail::_delete_client_question() const
{
    // The general warning is complete in itself. An unsaved client, a failed reading or no paid
    // engagements all fall back to it, so the details below can be absent without blocking the
    // question.
    QString text = QStringLiteral("Видалити замовника?\n\nУсі пов’язані проєкти, оплати та документи також будуть видалені.");
    if (!client_id)
        return text;
    Rows paid;
    try {
        paid = repo.list_client_paid_engagements(*client_id);
    } catch (const std::exception&) {
        return text;
    }
    if (paid.isEmpty())
        return text;
    // Each row is one actor with a count. Rows of 2 for actor A and 1 for actor B give a total of
    // 3 and the text "A (2), B (1)".
    qint64 total = 0;
    QStringList actors;
    for (const Row& row : paid) {
        total += row.integer(QStringLiteral("engagements"));
        actors.append(QStringLiteral("%1 (%2)").arg(row.text(QStringLiteral("actor_name"))).arg(row.integer(QStringLiteral("engagements"))));
    }
    text += QStringLiteral("\n\nОплачених участей підрядників у цих проєктах: %1 (%2). Після видалення "
                           "ці оплати стануть вільним балансом підрядників.")
                .arg(total)
                .arg(actors.join(QStringLiteral(", ")));
    return text;
}

void ClientDetail::_delete_client()
{
    if (!client_id)
        return;
    // The answer is the position in the button list: 0 is "Так", and any other value leaves the
    // client alone.
    const int answer = MessageBox::choose(this, QMessageBox::Question, QStringLiteral("Підтвердження видалення"),
                                          _delete_client_question(), {QStringLiteral("Так"), QStringLiteral("Ні")},
                                          1, 1);
    if (answer != 0)
        return;
    // Copied first, since the callback gets the id after the row is deleted. A failed delete
    // returns before the callback, so on_deleted hears only of clients that are really gone.
    const qint64 id = *client_id;
    try {
        repo.delete_client(id);
    } catch (const std::exception& e) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Не вдалося видалити замовника."), error_text(e)));
        return;
    }
    // Nothing is left to write for a client that is gone.
    _save_timer->stop();
    _pending.clear();
    if (on_deleted)
        on_deleted(id);
}

// ------------------------------------------------------------ projects and payments

void ClientDetail::_refresh_projects()
{
    // An unsaved client gives an empty table. The money labels are redrawn here too, so callers
    // need no separate call for them.
    Rows rows;
    if (client_id)
        rows = repo.list_client_projects(*client_id);
    _update_balance_labels();
    projects_tab->fill(rows, _client_name());
}

void ClientDetail::_refresh_payments()
{
    // The owner is set on every refresh, so the tab follows a client that has just been created.
    payments_tab->set_owner_id(client_id);
    payments_tab->refresh();
}

void ClientDetail::_refresh_documents()
{
    if (documents_tab)
        documents_tab->refresh();
}

// The signal carries the project's id, and the row is looked up by it, so the result does not
// depend on the table's order. An id no longer in the table is ignored.
void ClientDetail::_on_project_action(qint64 project_id, int action)
{
    const Row* found = nullptr;
    for (int r = 0; r < projects_tab->model->rowCount() && !found; ++r) {
        const Row* p = projects_tab->project_at(r);
        if (p && p->integer(QStringLiteral("id")) == project_id)
            found = p;
    }
    if (!found)
        return;
    const Row project = *found; // the table is rebuilt by the actions below
    switch (action) {
    case ClientProjectsTab::ACT_STATUS:
        _toggle_project_work_status(project_id, project.text(QStringLiteral("work_status")));
        break;
    case ClientProjectsTab::ACT_PAYMENT:
        _toggle_project_paid(project_id, ClientProjectsTab::is_paid(project));
        break;
    case ClientProjectsTab::ACT_FOLDER:
        _toggle_project_folder(project);
        break;
    case ClientProjectsTab::ACT_EDIT:
        _edit_project_from_client_tab(project_id);
        break;
    case ClientProjectsTab::ACT_DELETE:
        _delete_project_from_client_tab(project_id);
        break;
    default:
        break;
    }
}

// An empty status counts as in progress. So "" becomes COMPLETED, " completed " becomes
// IN_PROGRESS, and any status other than COMPLETED becomes COMPLETED.
void ClientDetail::_toggle_project_work_status(qint64 project_id, const QString& current_status)
{
    QString current = current_status.trimmed().toUpper();
    if (current.isEmpty())
        current = QStringLiteral("IN_PROGRESS");
    const QString next = current == QStringLiteral("COMPLETED") ? QStringLiteral("IN_PROGRESS") : QStringLiteral("COMPLETED");
    try {
        repo.set_project_work_status(project_id, next);
    } catch (const std::exception& e) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Не вдалося змінити статус проєкту."), error_text(e)));
        return;
    }
    _after_financial_change();
}

// `paid` is the state the table showed, and the opposite is written: true stores 0, false stores
// 1.
void ClientDetail::_toggle_project_paid(qint64 project_id, bool paid)
{
    try {
        repo.set_project_client_paid(project_id, paid ? 0 : 1);
    } catch (const std::exception& e) {
        if (is_refusal(e))
            MessageBox::warning(this, QStringLiteral("Недостатній баланс"),
                                QStringLiteral("Поточний баланс клієнта не дозволяє провести оплату цього проєкту"));
        else
            MessageBox::warning(this, QStringLiteral("Помилка"),
                                MessageBox::with_error(QStringLiteral("Не вдалося змінити оплату проєкту."), error_text(e)));
        return;
    }
    _after_financial_change();
}

// Pays in two steps. The first call asks for all unpaid projects without skipping; only if the
// store refuses is the user offered to pay those the balance covers.
void ClientDetail::_pay_all_projects()
{
    if (!client_id)
        return;
    QVector<qint64> candidates;
    for (const Row& p : repo.list_client_projects(*client_id)) {
        if (!ClientProjectsTab::is_paid(p))
            candidates.append(p.integer(QStringLiteral("id")));
    }
    if (candidates.isEmpty())
        return;
    // Stays false when the call throws, so after an error the user is not offered the partial
    // payment, but the views are still refreshed below.
    bool refused = false;
    try {
        refused = repo.set_projects_client_paid(candidates, /*skip_refused=*/false).refused;
    } catch (const std::exception& e) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Не вдалося оплатити проєкти."), error_text(e)));
    }
    if (refused) {
        const int choice = MessageBox::choose(this, QMessageBox::Warning, QStringLiteral("Недостатній баланс"),
                                              QStringLiteral("Поточний баланс клієнта не дозволяє провести оплату всіх проєктів"),
                                              {QStringLiteral("Оплатити всі можливі"), QStringLiteral("Закрити")}, 0, 1);
        if (choice == 0)
            _pay_all_possible();
    }
    _after_financial_change();
}

// Reads the unpaid projects again instead of reusing the caller's list, so it starts from what the
// store holds now. Returns the number paid, 0 without a client or on failure. With a balance of
// 100 and projects of 80, 50 and 20 in that order, the first and last are paid and the result is
// 2.
int ClientDetail::_pay_all_possible()
{
    if (!client_id)
        return 0;
    QVector<qint64> unpaid;
    for (const Row& p : repo.list_client_projects(*client_id)) {
        if (!ClientProjectsTab::is_paid(p))
            unpaid.append(p.integer(QStringLiteral("id")));
    }
    try {
        // Each one not covered at its turn is skipped; a cheaper one after
        // it may still be paid.
        return repo.set_projects_client_paid(unpaid, /*skip_refused=*/true).paid;
    } catch (const std::exception& e) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Не вдалося оплатити проєкти."), error_text(e)));
        return 0;
    }
}

// The row passed in must outlive a rebuild of the table, because it is used across the refresh;
// _on_project_action passes its own copy.
void ClientDetail::_toggle_project_folder(const Row& project_row)
{
    const QString stored = project_row.text(QStringLiteral("project_folder_path"));
    // A folder that still exists is just opened, with no write and no refresh. An empty path, or
    // one whose folder is gone, goes on to the creation below.
    if (!stored.trimmed().isEmpty() && QFileInfo::exists(stored)) {
        Desktop::open_or_tell(this, stored);
        return;
    }
    QString path;
    try {
        path = project_folders::ensure_project_folder({
            .project_title = project_row.text(QStringLiteral("title")).trimmed(),
            .company_name = _client_name(),
            .created_date = project_row.text(QStringLiteral("created_date")),
            .existing_path = stored,
        });
        // Stored before the refresh, so the rebuilt table already carries the new path and the
        // next click takes the short way above.
        repo.set_project_folder_path(project_row.integer(QStringLiteral("id")), path);
    } catch (const std::exception&) {
        return; // a folder that cannot be made stores nothing
    }
    _after_financial_change();
    Desktop::open_or_tell(this, path);
}

void ClientDetail::_edit_project_from_client_tab(qint64 project_id)
{
    // The editor lists the clients by name: what was just typed is written first.
    _flush_pending();
    std::optional<Row> project;
    try {
        // The editor starts from a fresh reading and not from the table's row, which may be older
        // than the store. A project deleted in the meantime ends in the message below.
        project = repo.get_project(project_id);
    } catch (const std::exception&) {
        project.reset();
    }
    if (!project) {
        MessageBox::warning(this, QStringLiteral("Помилка"), QStringLiteral("Проєкт не знайдено."));
        return;
    }
    ProjectEditDialog dialog(repo, *project, this);
    if (Desktop::exec_dialog(dialog) != QDialog::Accepted)
        return;
    // A failed refresh is swallowed so that the announcement after it still goes out; the edit
    // itself was accepted.
    try {
        _refresh_projects();
    } catch (const std::exception&) {
    }
    StudioEvents::announce_projects_changed(this);
}

ClientDetail::DeleteOptions ClientDetail::_confirm_project_delete_options()
{
    const ProjectDeleteDialog::Choice choice = ProjectDeleteDialog::ask(this);
    // Turns the three answers into two flags: Cancel gives false and false, WithFolder gives true
    // and true, and the remaining answer gives true and false.
    return {choice != ProjectDeleteDialog::Choice::Cancel, choice == ProjectDeleteDialog::Choice::WithFolder};
}

void ClientDetail::_delete_project_from_client_tab(qint64 project_id)
{
    const DeleteOptions options = _confirm_project_delete_options();
    if (!options.confirmed)
        return;
    QString folder;
    try {
        // Read before the delete, because the path is stored with the project and cannot be asked
        // for afterwards.
        folder = repo.get_project_folder_path(project_id);
        repo.delete_project(project_id);
    } catch (const std::exception& e) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Не вдалося видалити проєкт."), error_text(e)));
        return;
    }
    // The folder goes last: if the delete fails, the function has already returned and the files
    // on disk are untouched.
    if (options.delete_folder)
        project_folders::remove_project_folder(folder);
    _after_financial_change();
}

// The common ending of changes to projects and payments, used for status, folder and deletion as
// well as for money. The contract buttons are left out because none of these changes touches the
// client's name or files.
void ClientDetail::_after_financial_change()
{
    _refresh_projects();
    _refresh_payments();
    _refresh_documents();
    if (on_updated && client_id) {
        // The change is already stored, so an error from the callback is dropped and not reported
        // as a failed action.
        try {
            on_updated(*client_id);
        } catch (...) {
        }
    }
}
