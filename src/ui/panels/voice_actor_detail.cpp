/*
 * Shows one voice actor, stored or new, in tabs for projects, payments, reports, personal data and
 * history. Edits of the data fields mark the panel dirty and restart a timer whose end calls
 * _save; the first successful save of a new actor sets voice_actor_id, which the report and
 * history tabs read through callbacks. Payment actions go to the repository at once and then
 * through _after_financial_change, which reads all money data again and tells the host through
 * on_saved. _loading keeps the filling of the form from counting as an edit. Button and payment
 * handlers run inside _guarded, which turns exceptions into a message.
 */
#include "ui/panels/voice_actor_detail.h"

#include "core/project_folders.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/message_box.h"
#include "ui/panels/voice_actor_projects_tab.h"
#include "ui/styles.h"
#include "ui/widgets/money_labels.h"
#include "ui/widgets/payments_tab.h"
#include "ui/panels/report_history_tab.h"
#include "ui/widgets/export_action.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include "ui/widgets/history_tab.h"
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shared by the single payment and by "pay all", which report the same refusal.
const QString kBalanceTitle = QStringLiteral("Недостатній баланс");

// Tells what "pay all" has to deal with: a fee of 500 not yet marked paid counts, while a project
// with fee 0 does not, paid mark or not.
bool is_unpaid_with_fee(const Row& item)
{
    return item.real(QStringLiteral("fee")) > 0 && item.integer(QStringLiteral("paid_to_actor")) == 0;
}

// The fixed width lines up the right-aligned captions of all the rows in one column.
QLabel* field_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setFixedWidth(120);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// The order matters: voice_actor_id is set in the initializer list because ReportHistoryTab calls
// its id provider in its own constructor, and _load comes last because it fills widgets of several
// tabs.
VoiceActorDetail::VoiceActorDetail(Repo& repo_, std::optional<qint64> voice_actor_id_, IdCallback on_saved_,
                                   IdCallback on_deleted_, QWidget* parent)
    : QWidget(parent), repo(repo_), voice_actor_id(voice_actor_id_), on_saved(std::move(on_saved_)),
      on_deleted(std::move(on_deleted_))
{
    setObjectName(QStringLiteral("VoiceActorDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    _save_timer = new QTimer(this);
    // Single shot, and started again at each edit, so a run of keystrokes ends in one save after
    // the last of them.
    _save_timer->setSingleShot(true);
    _save_timer->setInterval(SAVE_DELAY_MS);
    connect(_save_timer, &QTimer::timeout, this, [this] { _save(); });

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("VoiceActorTabs"));
    projects_tab = new VoiceActorProjectsTab(tabs);
    // The projects tab is built without the repository, so its export action gets it here.
    projects_tab->export_action->set_repo(&repo);
    payments_tab = new PaymentsTab(repo, PaymentOwner::Actor, tabs);
    payments_tab->balance_label->set_caption_colon(false);
    // The panel sets the tab's balance label together with its own labels.
    payments_tab->on_refresh_labels = [] {};
    // A payment added or changed in the tab alters balance and debt, so the whole money view is
    // read again, not just that tab.
    payments_tab->on_changed = [this] { _guarded([this] { _after_financial_change(); }); };
    reports_tab = new ReportHistoryTab(
        repo, QStringLiteral("actor"), [this] { return voice_actor_id; }, tabs, [this] { _open_report_dialog(); });
    data_page = _build_data_tab();
    tabs->addTab(projects_tab, QStringLiteral("Проєкти"));
    tabs->addTab(payments_tab, QStringLiteral("Оплати"));
    tabs->addTab(reports_tab, QStringLiteral("Звіти"));
    tabs->addTab(data_page, QStringLiteral("Дані підрядника"));
    history_tab = new HistoryTab(repo, HistoryOwner::VoiceActor, [this] { return voice_actor_id; }, tabs);
    tabs->addTab(history_tab, QStringLiteral("Історія"));
    layout->addWidget(tabs);

    connect(projects_tab, &VoiceActorProjectsTab::pay_all_clicked, this, [this] { _guarded([this] { _pay_all(); }); });
    connect(projects_tab, &VoiceActorProjectsTab::payment_clicked, this, [this](qint64 project_id, bool paid) {
        // paid is the mark as it stands before the click; _toggle_paid writes the opposite.
        _guarded([=, this] { _toggle_paid(project_id, paid); });
    });
    connect(projects_tab, &VoiceActorProjectsTab::folder_clicked, this,
            [this](const QString& path) { Desktop::open_or_tell(this, path); });

    _load();
}

// Creates the fields that _load fills and _save reads, so it has to run before either.
QWidget* VoiceActorDetail::_build_data_tab()
{
    auto* page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("VoiceActorDataTab"));
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    name_edit = new QLineEdit(page);
    name_edit->setObjectName(QStringLiteral("ActorNameEdit"));
    name_edit->setPlaceholderText(QStringLiteral("Ім'я / псевдонім"));
    phone_edit = new QLineEdit(page);
    phone_edit->setObjectName(QStringLiteral("ActorPhoneEdit"));
    phone_edit->setPlaceholderText(QStringLiteral("Телефон"));
    email_edit = new QLineEdit(page);
    email_edit->setObjectName(QStringLiteral("ActorEmailEdit"));
    email_edit->setPlaceholderText(QStringLiteral("Email"));
    details_edit = new QPlainTextEdit(page);
    details_edit->setObjectName(QStringLiteral("ActorDetailsEdit"));
    details_edit->setPlaceholderText(QStringLiteral("Реквізити / деталі оплати"));
    details_edit->setFixedHeight(80);
    notes_edit = new QPlainTextEdit(page);
    notes_edit->setObjectName(QStringLiteral("ActorNotesEdit"));
    notes_edit->setPlaceholderText(QStringLiteral("Нотатки"));
    notes_edit->setFixedHeight(90);
    // Tab goes on to the next field, as everywhere else in the form.
    details_edit->setTabChangesFocus(true);
    notes_edit->setTabChangesFocus(true);

    form->addRow(field_label(QStringLiteral("Ім'я"), page), name_edit);
    form->addRow(field_label(QStringLiteral("Телефон"), page), phone_edit);
    form->addRow(field_label(QStringLiteral("Email"), page), email_edit);
    form->addRow(field_label(QStringLiteral("Реквізити"), page), details_edit);
    form->addRow(field_label(QStringLiteral("Нотатки"), page), notes_edit);
    layout->addLayout(form);

    auto* bottom = new QHBoxLayout();
    btn_delete = new QPushButton(QStringLiteral("Видалити підрядника"), page);
    btn_delete->setObjectName(QStringLiteral("Danger"));
    btn_delete->setToolTip(QStringLiteral("Видалити підрядника"));
    btn_delete->setStyleSheet(with_disabled_look(QStringLiteral(
        "QPushButton { background: #FFA8A8; color: #7C2D12; border: 1px solid #E59494; border-radius: 6px;"
        " padding: 2px 10px; font-weight: 600; min-height: 18px; }"
        "QPushButton:hover { background: #E59494; }"
        "QPushButton:disabled { background: #EBEBEB; color: #9CA3AF; border: 1px solid #D7D7D7; }")));
    // Stays off until there is a stored actor: _load turns it on for a found one, _save after
    // creating one.
    btn_delete->setEnabled(false);
    bottom->addWidget(btn_delete);
    bottom->addStretch(1);
    layout->addLayout(bottom);
    layout->addStretch(1);

    // These signals also fire when _load sets the texts; _on_field_changed ignores them then.
    for (QLineEdit* edit : {name_edit, phone_edit, email_edit})
        connect(edit, &QLineEdit::textChanged, this, [this] { _on_field_changed(); });
    for (QPlainTextEdit* edit : {details_edit, notes_edit})
        connect(edit, &QPlainTextEdit::textChanged, this, [this] { _on_field_changed(); });
    connect(btn_delete, &QPushButton::clicked, this, [this] { _guarded([this] { _delete_actor(); }); });
    return page;
}

// Three cases: a found actor fills the form and opens on the projects, a new one opens on the data
// tab, and an id without a record leaves the form blank and the tab as it is.
void VoiceActorDetail::_load()
{
    // setText and setPlainText emit textChanged, which would otherwise mark the form dirty and
    // start a save of what was just read.
    _loading = true;
    std::optional<Row> actor;
    if (voice_actor_id)
        actor = repo.get_voice_actor(*voice_actor_id);
    _exists = actor.has_value();
    if (actor) {
        name_edit->setText(actor->text(QStringLiteral("display_name")));
        phone_edit->setText(actor->text(QStringLiteral("phone")));
        email_edit->setText(actor->text(QStringLiteral("email")));
        details_edit->setPlainText(actor->text(QStringLiteral("payment_details_text")));
        notes_edit->setPlainText(actor->text(QStringLiteral("notes")));
        _fill_currency_box();
        btn_delete->setEnabled(true);
        _refresh_money();
        tabs->setCurrentWidget(projects_tab);
    } else {
        btn_delete->setEnabled(false);
        _refresh_money(); // empty tables and the zero labels
        if (!voice_actor_id)
            tabs->setCurrentWidget(data_page);
    }
    _loading = false;
    _dirty = false;
}

void VoiceActorDetail::_on_field_changed()
{
    if (_loading)
        return;
    _dirty = true;
    // Worked out again from all five fields at each edit, so typing a phone number and erasing it
    // leaves the panel dirty but without user input, and can_close_panel lets it go.
    _has_user_input = false;
    for (const QString& text : {name_edit->text(), phone_edit->text(), email_edit->text(),
                                details_edit->toPlainText(), notes_edit->toPlainText()}) {
        if (!text.trimmed().isEmpty()) {
            _has_user_input = true;
            break;
        }
    }
    // start() on a running timer begins the delay anew.
    _save_timer->start();
}

// Writes the form if something changed and a name is there. Reached from the timer and from
// flush_pending; a call with nothing to save returns at once.
void VoiceActorDetail::_save()
{
    if (!_dirty)
        return;
    const QString name = name_edit->text().trimmed();
    if (name.isEmpty())
        return; // stays dirty until a name is there
    // Texts are stored trimmed, so a field holding only spaces is saved as empty.
    const VoiceActorFields fields{.display_name = name,
                                  .phone = phone_edit->text().trimmed(),
                                  .email = email_edit->text().trimmed(),
                                  .payment_details = details_edit->toPlainText().trimmed(),
                                  .notes = notes_edit->toPlainText().trimmed(),
                                  .is_active = true};
    try {
        if (voice_actor_id) {
            repo.update_voice_actor(*voice_actor_id, fields);
        } else {
            // Keeping the new id makes the next save an update; without it each later edit would
            // create another actor.
            voice_actor_id = repo.create_voice_actor(fields);
            _exists = true;
            btn_delete->setEnabled(true);
            // Payments of the new actor go in the currency chosen, not UAH
            // by default for want of a list.
            _fill_currency_box();
        }
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося зберегти підрядника."), error_text(e)));
        // _dirty is still set here, so the next edit or flush_pending tries the write again.
        return;
    }
    // Cleared before the refresh: the record is written by now, and a failing refresh must not
    // cause a second write.
    _dirty = false;
    try {
        _refresh_money();
    } catch (const std::exception&) {
        // The data are stored; the tables catch up at the next refresh.
    }
    // The host is told even when the refresh above failed, because the stored data did change.
    if (on_saved)
        on_saved(*voice_actor_id);
}

// Holds the panel open only for a new actor with some field filled but no name, which could not be
// stored: a phone number alone is refused, an untouched form may close. A new actor with a name
// passes; writing it is up to flush_pending or the timer.
bool VoiceActorDetail::can_close_panel()
{
    if (voice_actor_id)
        return true;
    if (_has_user_input && name_edit->text().trimmed().isEmpty()) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            QStringLiteral("Ім'я підрядника є обов'язковим для заповнення"));
        tabs->setCurrentWidget(data_page);
        name_edit->setFocus();
        return false;
    }
    return true;
}

// Writes a waiting edit now instead of at the end of the delay. Without a name nothing can be
// stored, so the timer is left alone and the form stays dirty.
void VoiceActorDetail::flush_pending()
{
    if (!_dirty || name_edit->text().trimmed().isEmpty())
        return;
    _save_timer->stop();
    _save();
}

void VoiceActorDetail::_refresh_money()
{
    // Starting values for a new or missing actor, so the labels show a zero in UAH instead of
    // nothing.
    CurrencyMap balance{{QStringLiteral("UAH"), 0.0}};
    CurrencyMap debt{{QStringLiteral("UAH"), 0.0}};
    Rows items;
    // An id alone is not enough: the record behind it may not have been found by _load.
    const bool present = voice_actor_id && _exists;
    if (present) {
        const OwnerMoney owner = repo.get_voice_actor_money(*voice_actor_id);
        balance = owner.balance;
        debt = owner.debt;
        items = repo.list_voice_actor_project_items(*voice_actor_id);
    }
    QStringList active;
    // Codes are normalised before they reach the labels: " usd " becomes "USD".
    for (const Row& currency : repo.get_active_currencies())
        active.append(currency.text(QStringLiteral("code")).trimmed().toUpper());
    projects_tab->balance_label->set_map(balance, active);
    projects_tab->debt_label->set_map(debt, active);
    payments_tab->balance_label->set_map(balance, active);
    if (items.isEmpty())
        projects_tab->clear();
    else
        projects_tab->fill(items);
    bool work = false;
    for (const Row& item : items)
        work = work || is_unpaid_with_fee(item);
    // "Pay all" is on as soon as one item has an unpaid fee; without items it is off.
    projects_tab->set_pay_all_enabled(work);
    // The owner goes in before refresh(), which would otherwise work with the previous one. This
    // is also how a newly created actor's id reaches the payments tab.
    payments_tab->set_owner_id(present ? voice_actor_id : std::nullopt);
    payments_tab->refresh();
    reports_tab->refresh();
}

// Runs after a change of payments or paid marks. The host gets the same on_saved as after an edit.
void VoiceActorDetail::_after_financial_change()
{
    _refresh_money();
    if (voice_actor_id && on_saved)
        on_saved(*voice_actor_id);
}

void VoiceActorDetail::_toggle_paid(qint64 project_id, bool paid)
{
    if (!voice_actor_id)
        return;
    try {
        repo.set_voice_actor_project_paid(*voice_actor_id, project_id, !paid);
    } catch (const KelvoError& e) {
        // Only a balance that is too low gets its own message; other errors go on to _guarded.
        // After a refusal the tables are not read again.
        if (e.kind() != ErrorKind::InsufficientBalance)
            throw;
        MessageBox::warning(this, kBalanceTitle,
                            QStringLiteral("Поточний баланс підрядника не дозволяє провести оплату цього проєкту"));
        return;
    }
    _after_financial_change();
}

// Needs voice_actor_id to be set, which both callers check. It reads from the repository on each
// call, so a second pass no longer sees what the first one paid.
Rows VoiceActorDetail::_unpaid_items()
{
    Rows unpaid;
    for (const Row& item : repo.list_voice_actor_project_items(*voice_actor_id)) {
        if (is_unpaid_with_fee(item))
            unpaid.append(item);
    }
    return unpaid;
}

// Pays in list order and stops at the first refusal, then offers to go on with whatever still
// fits. Say the balance is 1000 and the fees are 600, 500 and 300 in one currency: 600 is paid and
// 500 refused; if the user goes on, 500 is refused again and 300 is paid from the remaining 400.
void VoiceActorDetail::_pay_all()
{
    if (!voice_actor_id)
        return;
    const Rows unpaid = _unpaid_items();
    if (unpaid.isEmpty())
        return;
    bool refused = false;
    for (const Row& item : unpaid) {
        try {
            repo.set_voice_actor_project_paid(*voice_actor_id, item.integer(QStringLiteral("project_id")), true);
        } catch (const KelvoError& e) {
            if (e.kind() != ErrorKind::InsufficientBalance)
                throw;
            refused = true;
            break;
        }
    }
    if (refused) {
        const int choice = MessageBox::choose(
            this, QMessageBox::Warning, kBalanceTitle,
            QStringLiteral("Поточний баланс підрядника не дозволяє провести оплату всіх проєктів"),
            {QStringLiteral("Оплатити всі можливі"), QStringLiteral("Закрити")}, 0, 1);
        // 0 is the first button, "pay all possible"; any other answer leaves things as the first
        // pass left them.
        if (choice == 0)
            _pay_all_possible();
    }
    // Also needed after a refusal, because the items before it may have been paid.
    _after_financial_change();
}

// Unlike the first pass it carries on after a refusal, since a later, smaller fee may still fit.
// Returns how many items this pass paid.
int VoiceActorDetail::_pay_all_possible()
{
    if (!voice_actor_id)
        return 0;
    int paid = 0;
    for (const Row& item : _unpaid_items()) {
        try {
            repo.set_voice_actor_project_paid(*voice_actor_id, item.integer(QStringLiteral("project_id")), true);
            ++paid;
        } catch (const KelvoError& e) {
            if (e.kind() != ErrorKind::InsufficientBalance)
                throw;
        }
    }
    return paid;
}

void VoiceActorDetail::_open_report_dialog()
{
    // A report needs a stored owner; for a new actor without an id the button does nothing.
    if (!voice_actor_id)
        return;
    ReportDialog dialog(repo, QStringLiteral("actor"), *voice_actor_id, this);
    if (Desktop::exec_dialog(dialog) == QDialog::Accepted)
        reports_tab->refresh();
}

void VoiceActorDetail::_delete_actor()
{
    if (!voice_actor_id)
        return;
    if (MessageBox::question(this, QStringLiteral("Видалити"), QStringLiteral("Видалити підрядника?"),
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    const qint64 id = *voice_actor_id;
    // If this throws, the lines below are skipped: the button stays enabled, the host hears
    // nothing, and _guarded shows the error.
    repo.delete_voice_actor(id);
    btn_delete->setEnabled(false); // the panel stays; there is nothing left to delete
    if (on_deleted)
        on_deleted(id);
}

// Called when a stored actor is loaded and again once a new one has been created.
void VoiceActorDetail::_fill_currency_box()
{
    payments_tab->fill_currencies();
}

// Wraps the handlers called from signals, because Qt does not support exceptions thrown out of a
// slot.
void VoiceActorDetail::_guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка"), MessageBox::with_error(QStringLiteral("Дію не виконано."), error_text(e)));
    }
}
