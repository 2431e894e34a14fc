#pragma once

// The record store: the one object through which the screens read and write
// the database. It keeps no state of its own; every writing operation commits
// before it returns, and multi-statement writes are all-or-nothing.
//
// Named arguments: operations with a fixed list of optional arguments take an
// options struct whose fields carry the argument names (C++20 designated
// initialisers: repo.create_client({.display_name = "A", .email = "a@b"})).
// The two operations whose arguments are column names (update_client,
// update_project) take a field map that is checked against the table's
// columns; an unknown name is an error and never reaches SQL.

#include "core/credential_store.h"
#include "core/store/db.h"
#include "core/store/journal.h"
#include "core/errors.h"
#include "core/money/currency.h"
#include "core/paths.h" // APP_TITLE, the studio title until one is set
#include "core/store/row.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>
#include <vector>

// ------------------------------------------------------------ money of one owner

// The money of one client or one actor, per currency, each map in whole
// hundredths as the store works them out. Currencies are never added
// together: there is no total across them.
struct OwnerMoney {
    CurrencyMap payments; // what the owner paid (client) or was paid (actor)
    CurrencyMap allotted; // prices of the items marked paid
    CurrencyMap unpaid;   // prices of the items not marked paid
    CurrencyMap balance;  // payments less allotted
    CurrencyMap debt;     // what unpaid exceeds the balance by, never below 0
};

// ------------------------------------------------------------ arguments

struct NewClient {
    QString display_name;
    std::optional<QString> company_name;
    std::optional<QString> responsible_person_name;
    std::optional<QString> phone;
    std::optional<QString> email;
    QString requisites_text;
    QString legal_block_text;
    QString authorized_signer_name;
    QString authorized_signer_position;
    std::optional<QString> contract_number;
    std::optional<QString> contract_date_text;
    std::optional<QString> notes;
};

// One engagement row of a project save. A blank voice_actor_id (nullopt) is skipped.
struct ActorRow {
    std::optional<qint64> voice_actor_id;
    QString voice_actor_name_snapshot;
    double fee = 0;
    QString fee_currency = QStringLiteral("UAH");
    double paid_to_actor = 0; // above 0: paid (the row is stored with its fee as the mark)
};

struct NewProject {
    qint64 client_id = 0;
    QString title;
    QString created_date;
    QString work_status = QStringLiteral("IN_PROGRESS");
    int client_paid = 0;
    QString currency = QStringLiteral("UAH");
    double total_amount = 0;
    std::optional<QString> notes;
    std::optional<qint64> voice_actor_id;
    QString voice_actor_name_snapshot;
    double actor_fee = 0;
    std::optional<QVector<ActorRow>> actor_rows;
};

// update_project: `fields` are columns of `projects`; the rest are the
// engagement arguments.
struct ProjectUpdate {
    QVariantMap fields;
    std::optional<QVector<ActorRow>> actor_rows;
    std::optional<std::optional<qint64>> voice_actor_id; // set to nullopt-inside to clear
    std::optional<QString> voice_actor_name_snapshot;
    std::optional<double> actor_fee;
    std::optional<QString> fee_currency;
    std::optional<double> paid_to_actor;
};

struct ListProjectsOptions {
    QString search;
    bool show_all = false;
    bool show_debtors_only = false;
    // At most this many projects, the first in the list's order; 0 = all.
    int limit = 0;
};

// One project as the projects list shows it, values as stored.
struct ListedProject {
    qint64 id = 0;
    QVariant project_number;
    QString created_date;
    QString title;
    std::optional<qint64> client_id;
    QString client_name; // company, else display name, else empty
    QString work_status;
    QVariant client_paid;
    QString currency; // null when missing
    QVariant total_amount;
};

struct VoiceActorFields {
    QString display_name;
    QString phone;
    QString email;
    QString payment_details;
    QString notes;
    bool is_active = true;
};

struct NewDocument {
    QString doc_type;
    std::optional<qint64> client_id;
    std::optional<qint64> voice_actor_id;
    QString doc_number;
    std::optional<qint64> related_invoice_id;
    QString currency = QStringLiteral("UAH");
    double total_amount = 0;
    QString created_date;
    bool with_contract = false;
    std::optional<QString> contract_number_snapshot;
    std::optional<QString> contract_date_snapshot;
    QString file_path;
    std::optional<QString> notes;
    Rows projects; // project maps: id, project_number, title, created_date, total_amount, currency
};

struct ReportPeriod {
    QString period_start;
    QString period_end;
    bool unpaid_only = false;
    bool free_only = false;
};

struct EmailBodyArgs {
    QString template_key;
    QString doc_number;
    QString recipient_name;
};

struct EmailHistoryEntry {
    qint64 client_id = 0; // 0: a letter to a voice actor
    qint64 document_id = 0;
    QString sent_to_email;
    QString subject_snapshot;
    QString body_snapshot;
    QString template_key; // the template of a letter that carries no document (a reminder)
};

// ------------------------------------------------------------ the store

class Repo {
public:
    explicit Repo(Connection& conn) : conn(conn) {}

    Connection& conn;

    // ---- generic settings and branding (repo_settings.cpp) ----
    QString get_app_setting(const QString& key, const QString& fallback = QString());
    void set_app_setting(const QString& key, const QString& value);
    QMap<QString, QString> get_studio_branding();
    void save_studio_branding(const QString& studio_title, const QString& studio_logo_path);

    // ---- clients and projects (repo_clients_projects.cpp) ----
    qint64 create_client(const NewClient& args);
    void update_client(qint64 client_id, const QVariantMap& fields);
    Row get_client(qint64 client_id); // throws "Client not found: {id}"
    void delete_client(qint64 client_id);
    // Paid voice-actor engagements on the client's projects, per actor:
    // actor_name, engagements (repo_client_engagements.cpp).
    Rows list_client_paid_engagements(qint64 client_id);
    Rows list_clients(const QString& search = QString(), bool debtors_only = false);
    // Every client as a choice for a drop-down: id, display_name,
    // company_name, responsible_person_name, in the order of list_clients,
    // without the money fields (repo_choices.cpp).
    Rows list_client_choices();
    Rows list_client_projects(qint64 client_id);

    int get_next_project_number();
    qint64 create_project(const NewProject& args);
    void update_project(qint64 project_id, const ProjectUpdate& update);
    void delete_project(qint64 project_id);
    std::optional<Row> get_project(qint64 project_id);
    Rows get_project_actor_rows(qint64 project_id);
    Rows list_projects(const ListProjectsOptions& options = {});
    // The same projects in the same order with only what the list shows,
    // read without building rows (the projects page reads the whole table).
    std::vector<ListedProject> list_project_lines(const ListProjectsOptions& options = {});
    Rows list_projects_for_ids(const QVector<std::optional<qint64>>& project_ids,
                               std::optional<qint64> client_id = std::nullopt);
    QString get_project_folder_path(qint64 project_id);
    void set_project_folder_path(qint64 project_id, const QString& folder_path);
    void set_project_work_status(qint64 project_id, const QString& work_status);
    int count_debtor_clients();
    // The projects not paid by their client (client_paid null or not above
    // 0), summed per client and currency: client_id, currency (as stored),
    // total_amount.
    Rows list_unpaid_project_sums();

    // ---- voice actors (repo_voice_actors.cpp) ----
    qint64 create_voice_actor(const VoiceActorFields& args);
    void update_voice_actor(qint64 voice_actor_id, const VoiceActorFields& args);
    void delete_voice_actor(qint64 voice_actor_id);
    std::optional<Row> get_voice_actor(qint64 voice_actor_id);
    Rows list_voice_actors(bool include_inactive = true);
    // The actors list_voice_actors gives, in its order, as choices: id,
    // display_name, is_active, without the money fields (repo_choices.cpp).
    Rows list_voice_actor_choices(bool include_inactive = true);
    Rows list_voice_actor_project_items(qint64 voice_actor_id);

    // ---- money (repo_money.cpp) ----
    // Everything about a client's money per currency from one read.
    OwnerMoney get_client_money(qint64 client_id);
    CurrencyMap get_client_balance_map(qint64 client_id);
    CurrencyMap get_client_debt_map(qint64 client_id);
    CurrencyMap get_total_clients_debt_map();
    Rows list_client_payments(qint64 client_id);
    qint64 add_client_payment(qint64 client_id, const QString& payment_date, double amount,
                              const QString& currency = QStringLiteral("UAH"),
                              const QString& comment = QString());
    void delete_client_payment(qint64 payment_id);
    bool can_pay_project(qint64 project_id);
    void set_project_client_paid(qint64 project_id, int client_paid);
    // Marks the projects paid in the given order, in one transaction
    // (repo_client_pay_all.cpp). A project the client's balance does not
    // cover stops the run, or is skipped with `skip_refused`; the marks made
    // before stay. Any other error undoes the whole run.
    struct PayProjectsResult {
        int paid = 0;
        bool refused = false;
    };
    PayProjectsResult set_projects_client_paid(const QVector<qint64>& project_ids, bool skip_refused);

    // Everything about an actor's money per currency from one read.
    OwnerMoney get_voice_actor_money(qint64 voice_actor_id);
    CurrencyMap get_voice_actor_balance_map(qint64 voice_actor_id);
    CurrencyMap get_voice_actor_debt_map(qint64 voice_actor_id);
    Rows list_voice_actor_payments(qint64 voice_actor_id);
    qint64 add_voice_actor_payment(qint64 voice_actor_id, const QString& payment_date, double amount,
                                   const QString& currency = QStringLiteral("UAH"),
                                   const QString& comment = QString());
    void delete_voice_actor_payment(qint64 payment_id);
    void set_voice_actor_project_paid(qint64 voice_actor_id, qint64 project_id, bool paid);
    void set_all_voice_actor_projects_paid(qint64 voice_actor_id);

    // ---- document registry (repo_documents.cpp) ----
    QString next_document_number(const QString& doc_type);
    qint64 create_document(const NewDocument& args);
    std::optional<Row> get_document(qint64 document_id);
    Rows get_document_projects(qint64 document_id);
    void delete_document(qint64 document_id);
    QStringList delete_act_and_optionally_invoices(qint64 act_id, bool delete_invoices = false);
    Rows list_client_documents(qint64 client_id);
    Rows list_client_invoices(qint64 client_id);
    Rows list_client_reports(qint64 client_id);
    Rows list_actor_reports(qint64 voice_actor_id);
    Rows list_client_documents_grouped(qint64 client_id, const QString& search = QString());
    Rows get_invoice_projects_state(qint64 client_id);
    Rows list_client_invoices_available_for_act(qint64 client_id);
    QVector<qint64> get_document_linked_invoice_ids(qint64 document_id);
    bool invoice_has_any_act(qint64 invoice_id);
    // Every invoice id that some act refers to (one read for a whole list).
    // The invoices that the acts of one client link.
    QSet<qint64> act_linked_invoice_ids(qint64 client_id);
    bool has_act_for_invoice(qint64 invoice_id);
    static QString _report_period_note(const QString& start_date, const QString& end_date,
                                       bool unpaid_only, bool free_only = false);
    static ReportPeriod _parse_report_period_note(const QVariant& notes);
    static QVector<qint64> _parse_invoice_ids_from_notes(const QVariant& notes);

    // ---- studio profile, settings, currencies, templates (repo_settings.cpp, repo_credentials.cpp) ----
    Row get_studio_profile();
    void update_studio_profile(const QString& supplier_requisites_text);

    QMap<QString, QString> get_email_settings();
    CredentialStoreResult save_email_settings(const QMap<QString, QString>& settings);

    QString get_client_document_template(qint64 client_id, const QString& doc_type);
    void set_client_document_template(qint64 client_id, const QString& doc_type, const QString& template_text);

    Rows get_currencies();
    QSet<QString> get_used_currency_codes();
    void save_currencies(const QVector<QVariantMap>& rows);
    Rows get_active_currencies();
    Rows get_selectable_currencies(const QStringList& current_codes = {});
    bool is_currency_active(const QString& code);
    QString get_currency_name(const QString& code);
    // The symbol of the settings' texts; money itself is written by
    // format_money and format_currency_map (core/money/currency.h).
    static QString get_currency_symbol(const QString& code);

    QString get_email_template(const QString& key);
    void set_email_template(const QString& key, const QString& value);
    QString get_email_signature();
    QString build_email_body(const EmailBodyArgs& args);
    // The template `template_key` with each "{name}" of `values` filled in,
    // and the signature below it.
    QString build_email_text(const QString& template_key, const QMap<QString, QString>& values);
    qint64 add_email_history(const EmailHistoryEntry& entry);
    Rows list_client_email_history(qint64 client_id);
    // The sends of the documents made for a voice actor, newest first.
    Rows list_actor_email_history(qint64 voice_actor_id);
    void delete_email_history(qint64 history_id);
};

// Defaults of the per-client document templates and e-mail templates.
extern const QString DEFAULT_INVOICE_TEMPLATE;
extern const QString DEFAULT_ACT_TEMPLATE;
// "З повагою" and, on the second line, the studio's title in double quotes.
QString default_email_signature(const QString& studio_title);
