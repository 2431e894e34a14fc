#pragma once

#include "core/row.h"
#include "ui/delegates.h"
#include "ui/pages/page_tables.h"
#include "ui/panel_host.h"
#include "ui/widgets/project_status_delegate.h"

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
class Repo;

// The rows of the projects table: group lines and project rows.
class ProjectsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // What the status button of a project row shows: its tooltip and hint.
    static constexpr int ROLE_STATUS_TOOLTIP = ProjectStatusDelegate::ROLE_STATUS_TOOLTIP;
    static constexpr int ROLE_STATUS_HINT = ProjectStatusDelegate::ROLE_STATUS_HINT;
    // The project's work status as listed (upper case).
    static constexpr int ROLE_WORK_STATUS = Qt::UserRole + 22;

    struct Line {
        bool group = false;
        QString texts[6];      // a group line keeps its text in texts[0]
        qint64 project_id = 0;
        QString color_key;
        QString work_status;
    };

    explicit ProjectsTableModel(QObject* parent = nullptr);

    // Shows `rows` in order; the lines they point to must outlive them (until
    // the next set_lines). Group lines may point into `groups`, which the
    // model keeps.
    void set_lines(std::vector<const Line*> rows, std::vector<Line> groups = {});
    const Line* line(int row) const;
    bool is_group(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<const Line*> rows_;
    std::vector<Line> groups_;
};

// The first page: every project, grouped by work state and client payment.
class ProjectsPage : public QWidget {
    Q_OBJECT
public:
    enum Column { COL_NUM = 0, COL_DATE = 1, COL_TITLE = 2, COL_CLIENT = 3, COL_WORK = 4, COL_AMOUNT = 5 };
    static constexpr int COLUMN_COUNT = 6;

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

    Repo& repo;
    OpenPanelFn open_right_panel;

    bool _active_only = false;
    QPushButton* btn_toggle_active = nullptr;
    QPushButton* btn_toggle_unpaid = nullptr;
    QPushButton* btn_add = nullptr;
    QLineEdit* search = nullptr;
    QLabel* summary = nullptr;
    QTableView* table = nullptr;
    ProjectsTableModel* model = nullptr;
    ProjectStatusDelegate* delegate = nullptr;

    // "green", "yellow", "red" or "gray" by work status and client payment.
    static QString _project_color_key(const QVariant& work_status, const QVariant& client_paid);

    // A click on a cell: opens the row's project unless the cell is the
    // status cell or the row is a group line.
    void _on_cell_clicked(int row, int column);
    // The status button of a row: completes the project or returns it to work.
    void _on_status_clicked(int row);
    // Opens the project's panel; the project is read after the shown panel
    // was flushed. A vanished one gives a warning and a fresh list.
    void _open_project(qint64 project_id);
    void _refresh_related_pages();

    // The panel of a project as just read from the store, and a new project's
    // panel ("+").
    virtual PanelSpec _project_panel(const Row& project);
    virtual void _create_project();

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
    static std::vector<Entry> _entries_of(const Rows& projects);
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

    std::vector<Entry> _entries;
    std::vector<Entry> _retired_entries; // the rows the model shows until the next _show
    // The entries the search text _match_needle keeps (indexes into
    // _entries); a longer text that contains it only narrows them.
    std::vector<int> _matches;
    QString _match_needle;
    bool _matches_valid = false;
    bool _haystacks_made = false; // Entry::haystack is filled

    std::vector<int> _group_rows;

    // The background read of the whole list (see _fill_first_screenful).
    struct Fill;
    std::shared_ptr<Fill> _fill;
    std::thread _fill_thread;
    // The summary of the whole list while only its first screenful is shown.
    QString _fill_summary;
};
