#pragma once

#include "core/store/repository.h"
#include "ui/panel_host.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class HistoryTab;
class ReportHistoryTab;
class PaymentsTab;
class VoiceActorProjectsTab;

// The editor of one voice actor in the main window's right panel: the
// engagements with their fees and paid marks, the payments made to the
// actor, the actor's reports and the actor's own data, saved by itself
// 600 ms after the last change.
class VoiceActorDetail : public QWidget, public RightPanelProtocol {
    Q_OBJECT
public:
    using IdCallback = std::function<void(qint64)>;

    // A null id starts a new actor, created by its first save.
    VoiceActorDetail(Repo& repo, std::optional<qint64> voice_actor_id, IdCallback on_saved = nullptr,
                     IdCallback on_deleted = nullptr, QWidget* parent = nullptr);

    bool can_close_panel() override;
    // Writes a change still waiting on the timer when it can be written.
    void flush_pending() override;
    std::optional<PanelRecord> shown_record() const override
    {
        return voice_actor_id ? std::optional<PanelRecord>({PanelRecord::VoiceActor, *voice_actor_id}) : std::nullopt;
    }

    // The delete button's question, then the deletion it asks for; the
    // lists' Delete key asks the same.
    void delete_record() { _delete_actor(); }

    static constexpr int SAVE_DELAY_MS = 600;

    // The tabs; the benchmarks and the screenshot tool reach them.
    QTabWidget* tabs = nullptr;
    // The record's changes from the journal.
    HistoryTab* history_tab = nullptr;
    VoiceActorProjectsTab* projects_tab = nullptr;
    // The name field; the actors page titles the panel with it and puts the
    // cursor there for a new actor.
    QLineEdit* name_edit = nullptr;

private:
    friend class TestVoiceActorDetail;
    friend class TestStudioDay;
    friend class TestMainWindow;

    Repo& repo;
    std::optional<qint64> voice_actor_id;
    IdCallback on_saved;
    IdCallback on_deleted;
    bool _dirty = false;
    bool _has_user_input = false;
    QTimer* _save_timer = nullptr;

    PaymentsTab* payments_tab = nullptr;
    ReportHistoryTab* reports_tab = nullptr;
    QWidget* data_page = nullptr;

    QLineEdit* phone_edit = nullptr;
    QLineEdit* email_edit = nullptr;
    QPlainTextEdit* details_edit = nullptr;
    QPlainTextEdit* notes_edit = nullptr;
    QPushButton* btn_delete = nullptr;

    void _load();
    void _on_field_changed();
    void _save();
    void _refresh_money();
    void _after_financial_change();
    void _toggle_paid(qint64 project_id, bool paid);
    void _pay_all();
    int _pay_all_possible();
    void _open_report_dialog();
    void _delete_actor();

    QWidget* _build_data_tab();
    void _fill_currency_box();
    // Runs a user action; a failure of the store is shown, never thrown
    // into the event loop.
    void _guarded(const std::function<void()>& action);
    Rows _unpaid_items();
    bool _loading = false;
    bool _exists = false; // the actor was found in the store
};
