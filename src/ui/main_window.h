#pragma once

#include "core/backup/backup_keeper.h"
#include "core/backup/backup_service.h"
#include "core/store/db.h"
#include "core/paths.h"
#include "core/store/repository.h"
#include "ui/panel_host.h"

#include <QMainWindow>

#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class ProjectsPage;
class ClientsPage;
class VoiceActorsPage;
class DebtsPage;
class StudioEvents;
class StudioSearchBox;
struct SearchTarget;

// The one top-level window: header, sidebar, the four pages and the
// right panel that hosts one detail panel at a time.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(ConnectionPtr conn, DataPaths paths, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the panel `build` makes. The shown panel is asked first (it may
    // refuse) and flushed before `build` runs, so a panel of the same record
    // reads what was just typed. A builder that gives no widget leaves the
    // shown panel where it is.
    void open_right_panel(const PanelBuilder& build);
    // Shows a panel built already (one that reads nothing the shown panel
    // may still write, such as an empty placeholder).
    void open_right_panel(QWidget* widget, const QString& title = QStringLiteral("Деталі"));
    void close_right_panel();
    // Shows the page at `index` (0 projects, 1 clients, 2 actors, 3 debts).
    void _switch_page(int index);
    // The panel now shown in the right panel, or null.
    QWidget* current_panel() const;
    // Called once a restore has replaced the database: from then on the
    // window never touches the database again.
    // It also closes the panel, disables everything that would read or
    // write, and shows the notice with "Перезапустити".
    void mark_database_restored();
    // Opens a record found by the search box in its page and panel, on the
    // tab that shows it. A shown panel that refuses to go keeps its place.
    void open_search_result(const SearchTarget& target);
    bool database_restored() const { return database_restored_; }

    // Undoes the journal's action `action_id` (none: the newest one that can
    // be undone, as Ctrl+Z does). What the panel still holds is written
    // first; afterwards the pages read again and the panel is built afresh
    // on the same tab. A refusal or a failure is told in a box. True when
    // the undo was kept.
    bool undo_journal_action(std::optional<qint64> action_id = std::nullopt);
    // "Журнал": every action of the studio, modal.
    void open_journal();

    // The store, the backups and the four pages; the benchmarks and the
    // screenshot tool reach them. The store and the backups are declared
    // after the connection they use, so they are destroyed before it.
    ConnectionPtr conn;
    std::unique_ptr<Repo> repo;
    DataPaths paths;
    std::unique_ptr<BackupService> backup_service;
    // The archives during work and on close, and what the header says of them.
    std::unique_ptr<BackupKeeper> backup_keeper;
    ProjectsPage* projects_page = nullptr;
    ClientsPage* clients_page = nullptr;
    VoiceActorsPage* actors_page = nullptr;
    DebtsPage* debts_page = nullptr;
    // The header's search over the whole studio (Ctrl+K).
    StudioSearchBox* search_box = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Key and mouse presses anywhere in the program tell the automatic
    // archives that the user is at work.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TestMainWindow;
    friend class TestDebtsPage;
    friend class TestProjectDetail;
    friend class TestClientDetail;
    friend class TestStudioDay;
    friend class TestSmallScreens;
    friend class TestVoiceActorDetail;
    friend class TestStudioSettingsDialog;
    friend class TestGlobalSearch;

    bool _can_replace_right_panel();
    void _refresh_branding();
    // The settings button: the studio settings dialog, modal.
    void _open_settings();
    // "Перезапустити": starts the program again and closes this window.
    void _restart();

    QLabel* header_logo = nullptr;
    QLabel* header_title = nullptr;
    QPushButton* settings_button = nullptr;
    QPushButton* journal_button = nullptr;
    QLabel* backup_status_label = nullptr;
    QPushButton* backup_now_button = nullptr;
    // The widest the status line grows before its text is shortened.
    const int _backup_status_width = 560;
    QLabel* restart_notice = nullptr;   // shown once the data were restored
    QPushButton* restart_button = nullptr;
    QList<QPushButton*> nav_buttons;
    QStackedWidget* pages = nullptr;
    // What writes changed: panels and pages announce, the pages listen.
    StudioEvents* events = nullptr;
    QSplitter* main_split = nullptr;
    QFrame* right_panel = nullptr;
    QLabel* right_title = nullptr;
    QFrame* right_content = nullptr;
    const int _right_panel_min_width = 640;
    const int _pages_min_width = 380;
    // The list's width beside an open panel as the user left the splitter
    // (0: not moved yet, the window's own split).
    int panel_split_left_ = 0;

    QWidget* _build_header();
    void _refresh_backup_status();
    QWidget* _build_body();
    // The keys of the pages (Ctrl+F, Ctrl+N, Enter, Delete, F5) and Esc,
    // which closes the right panel.
    void _install_keys();
    void _flush_current_panel();
    // After an undo: the pages read again and the panel shows its record afresh.
    void _after_undo();
    // Replaces the shown panel (already asked and flushed) by `widget`.
    void _put_right_panel(QWidget* widget, const QString& title);
    QLayout* _right_layout();

    bool database_restored_ = false;
};
