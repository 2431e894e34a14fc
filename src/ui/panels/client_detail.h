#pragma once

#include "core/store/row.h"
#include "ui/panel_host.h"

#include <QMap>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class ClientDataTab;
class ClientDocumentsTab;
class ClientProjectsTab;
class PaymentsTab;
class QTabWidget;
class HistoryTab;
class QTimer;
class Repo;

// The editor of one client in the main window's right panel: its projects,
// payments, documents and own data. There is no save button: edits of the
// client's data are written 300 ms after the last keystroke, and a new client
// comes into being with the first write that has a company name.
class ClientDetail : public QWidget, public RightPanelProtocol {
    Q_OBJECT
public:
    using IdCallback = std::function<void(qint64)>;

    ClientDetail(Repo& repo, std::optional<qint64> client_id, IdCallback on_deleted = {}, IdCallback on_updated = {},
                 QWidget* parent = nullptr);
    ~ClientDetail() override;

    // RightPanelProtocol
    bool can_close_panel() override;
    void flush_pending() override { _flush_pending(); }
    std::optional<PanelRecord> shown_record() const override
    {
        return client_id ? std::optional<PanelRecord>({PanelRecord::Client, *client_id}) : std::nullopt;
    }

    // The delete button's question, then the deletion it asks for; the
    // lists' Delete key asks the same.
    void delete_record() { _delete_client(); }

    // The tabs; the benchmarks and the screenshot tool reach them.
    QTabWidget* tabs = nullptr;
    ClientProjectsTab* projects_tab = nullptr;
    PaymentsTab* payments_tab = nullptr;
    // The data tab; the clients page titles the panel with its company name
    // and puts the cursor there for a new client.
    ClientDataTab* data_tab = nullptr;
    // The record's changes from the journal.
    HistoryTab* history_tab = nullptr;

private:
    friend class TestClientDetail;
    friend class TestClientDetailMoney;
    friend class TestMainWindow;
    friend class TestStudioDay;

    Repo& repo;
    std::optional<qint64> client_id;
    IdCallback on_deleted;
    IdCallback on_updated;

    QTimer* _save_timer = nullptr;
    QMap<QString, QVariant> _pending;
    QString contracts_dir;
    // Never shown: the stored company name, else the stored display name;
    // after each write the company name when it is not empty.
    QString panel_title;
    QString _stored_display_name;
    QString _stored_company_name;

    ClientDocumentsTab* documents_tab = nullptr;

    // ---- client data -----------------------------------------------------
    void _load();
    void _flush_pending();
    void _update_balance_labels();
    // The documents tab's report callback: the report dialog for this client
    // (nothing without an id); an accepted one refreshes the documents tab.
    void _open_report_dialog();
    // The client name for the projects table and project folders: the
    // company field, else the panel title, trimmed.
    QString _client_name() const;

    // ---- contract files --------------------------------------------------
    QString _contract_prefix() const;
    QStringList _contract_set() const;
    QString _active_contract() const;
    void _update_contract_buttons();
    void _on_contract_button();
    void _add_contract();
    void _open_contract();
    void _delete_contract();

    // ---- client deletion ---------------------------------------------------
    void _delete_client();
    // The text of the deletion question for the current client.
    QString _delete_client_question() const;

    // ---- projects and payments ---------------------------------------------
    void _refresh_projects();
    void _refresh_payments();
    void _refresh_documents();
    void _toggle_project_work_status(qint64 project_id, const QString& current_status);
    void _toggle_project_paid(qint64 project_id, bool paid);
    void _pay_all_projects();
    int _pay_all_possible();
    void _toggle_project_folder(const Row& project_row);
    void _edit_project_from_client_tab(qint64 project_id);
    void _delete_project_from_client_tab(qint64 project_id);
    struct DeleteOptions {
        bool confirmed = false;
        bool delete_folder = false;
    };
    DeleteOptions _confirm_project_delete_options();
    void _after_financial_change();

    void _on_field_edited(const QStringList& columns, const QString& text);
    void _on_project_action(qint64 project_id, int action);
    void _set_loading(bool on) { loading_ = on; }

    bool loading_ = false;
};
