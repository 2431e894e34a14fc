#pragma once

#include "core/store/row.h"
#include "ui/delegates.h"
#include "ui/page_keys.h"
#include "ui/pages/first_fill.h"
#include "ui/panel_host.h"
#include "ui/pages/projects_table_model.h"
#include "ui/widgets/action_cell_delegate.h"
#include "core/export/table_export.h"

#include <QPointer>
#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QWidget>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class ExportAction;
class HeaderSort;
class Repo;
struct ListedProject;

// The first page: every project, grouped by work state and client payment.
class ProjectsPage : public QWidget, public PageKeys {
    Q_OBJECT
public:
    enum Column {
        COL_NUM = ProjectsTableModel::COL_NUM,
        COL_DATE = ProjectsTableModel::COL_DATE,
        COL_TITLE = ProjectsTableModel::COL_TITLE,
        COL_CLIENT = ProjectsTableModel::COL_CLIENT,
        COL_WORK = ProjectsTableModel::COL_WORK,
        COL_AMOUNT = ProjectsTableModel::COL_AMOUNT
    };
    static constexpr int COLUMN_COUNT = ProjectsTableModel::COLUMN_COUNT;

    // How many project rows a first-screenful fill shows before the rest
    // has been read.
    static constexpr int FIRST_SCREENFUL = 60;

    ProjectsPage(Repo& repo, OpenPanelFn open_right_panel, QWidget* parent = nullptr,
                 FirstFill first_fill = FirstFill::AtOnce);
    ~ProjectsPage() override;
    void refresh();

    // Whether the rest of the list is still being read after a first
    // screenful was shown.
    bool filling() const { return static_cast<bool>(_fill); }
    // Waits until the rest of the list has been read and shows it.
    void finish_fill();

    // The list, its search field and its model; the benchmarks and the
    // screenshot tool drive the page through them.
    QLineEdit* search = nullptr;
    QTableView* table = nullptr;
    ProjectsTableModel* model = nullptr;
    // "Експорт…" and Ctrl+E: the list as shown, out to XLSX or CSV.
    ExportAction* export_action = nullptr;
    // The list as shown (the search and the toggles applied, in its order;
    // a list still being read is read to its end first).
    ExportTable export_table();

    // Opens the project's panel; the project is read after the shown panel
    // was flushed. A vanished one gives a warning and a fresh list.
    void _open_project(qint64 project_id);

    // The panel of a project as just read from the store, and a new project's
    // panel ("+").
    virtual PanelSpec _project_panel(const Row& project, QWidget* parent);
    virtual void _create_project();

    // PageKeys
    bool focus_search() override;
    bool new_record() override;
    void open_selected(QAbstractItemView* list) override;
    void delete_selected(QAbstractItemView* list) override;
    // Reads the list again in the store's order (a header sort is undone).
    void refresh_page() override;
    QList<QAbstractItemView*> key_lists() const override;

    // The header's sort: by a column within each group, or the store's order.
    HeaderSort* sorter = nullptr;

private:
    friend class TestProjectsPage;
    friend class TestListExports;
    friend class TestPaintedButtons;
    friend class TestMainWindow;
    friend class TestSmallScreens;
    friend class TestProjectDetail;
    friend class TestStudioDay;

    Repo& repo;
    OpenPanelFn open_right_panel;

    bool _active_only = false;
    QPushButton* btn_toggle_active = nullptr;
    QPushButton* btn_toggle_unpaid = nullptr;
    QPushButton* btn_add = nullptr;
    QLabel* summary = nullptr;
    ActionCellDelegate* delegate = nullptr;

    // A click on a cell: opens the row's project unless the cell is the
    // status cell or the row is a group line.
    void _on_cell_clicked(int row, int column);
    // The status button of a row: completes the project or returns it to work.
    void _on_status_clicked(int row);
    // Tells the other lists that projects changed.
    void _refresh_related_pages();

    // What the project detail panel reports back.
    void _on_project_saved(const Row& project);
    void _on_project_deleted(qint64 project_id);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One project as last read from the store, made ready for showing: the
    // texts of its row and what the search and the summary look at.
    struct Entry {
        ProjectsTableModel::Line line;
        QString haystack; // date, title and client in lower case: what the search looks in
        int group = 0;                                 // 0..3, the order of the group lines
        bool paid = false;
        std::optional<qint64> client_id;
        QString currency;
        double amount = 0;
    };
    // Where the view stands after the rows changed.
    enum class Scroll { Top, KeepPosition };

    void _fit_rows();
    void _on_toggle_active(bool on);
    void _on_toggle_unpaid(bool on);
    // The entries of the store's rows, in their order. Touches no widget:
    // the background read makes them too.
    static std::vector<Entry> _entries_of(std::vector<ListedProject> projects);
    // Makes `entries` the list the page shows from.
    void _install(std::vector<Entry> entries);
    // Shows the first screenful and reads the rest on another thread.
    void _fill_first_screenful();
    // Joins the background read and takes what it read; with `show`, shows
    // it keeping the view's place and selection (a failed read is done again
    // here and shown in any case).
    void _take_fill(bool show = true);
    // Stops the background read and forgets it.
    void _cancel_fill();
    // Shows the entries that the search and the toggles keep.
    void _show(Scroll scroll);
    // Makes Entry::haystack for every entry, once per read of the store.
    void _make_haystacks();
    // Selects a project's row and scrolls it into view; false when not shown.
    bool _select_project(qint64 project_id);
    // Re-reads the store and shows the list at the top.
    void _refresh(Scroll scroll);
    // The project of the list's current row (a group line has none).
    std::optional<qint64> _current_project_id() const;
    // Opens the project's panel as a click does; the panel shown, or null
    // (refused, or the project is gone).
    QWidget* _show_project(qint64 project_id);
    // Makes _sort_rank for the header's sort, once per read and column.
    void _make_sort_rank();

    std::vector<Entry> _entries;
    std::vector<Entry> _retired_entries; // the rows the model shows until the next _show
    // The entries the search text _match_needle keeps (indexes into
    // _entries); a longer text that contains it only narrows them.
    std::vector<int> _matches;
    QString _match_needle;
    bool _matches_valid = false;
    bool _haystacks_made = false; // Entry::haystack is filled
    // Each entry's place (by index into _entries) in the header's sort; made
    // for _sort_rank_column and _sort_rank_order, empty when not made.
    std::vector<int> _sort_rank;
    int _sort_rank_column = -1;
    Qt::SortOrder _sort_rank_order = Qt::AscendingOrder;

    std::vector<int> _group_rows;
    // The entries shown, in the list's order, with their group.
    std::vector<std::pair<int, const Entry*>> _shown;

    // The background read of the whole list (see _fill_first_screenful).
    struct Fill;
    std::shared_ptr<Fill> _fill;
    std::thread _fill_thread;
    // The summary of the whole list while only its first screenful is shown.
    QString _fill_summary;
};
