#pragma once

#include "ui/widgets/grouped_lines_model.h"

#include <vector>

// The rows of the projects list: group lines and project rows. The status
// cell of a project row holds its status button (ActionCellDelegate).
class ProjectsTableModel : public GroupedLinesModel {
    Q_OBJECT
public:
    enum Column { COL_NUM = 0, COL_DATE = 1, COL_TITLE = 2, COL_CLIENT = 3, COL_WORK = 4, COL_AMOUNT = 5 };
    static constexpr int COLUMN_COUNT = 6;
    // The project's work status as listed (upper case).
    static constexpr int ROLE_WORK_STATUS = Qt::UserRole + 22;

    struct Line {
        bool group = false;
        QString texts[COLUMN_COUNT]; // a group line keeps its title in texts[0]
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

protected:
    int line_count() const override { return int(rows_.size()); }
    bool group_at(int row) const override { return rows_[size_t(row)]->group; }
    QString group_title(int row) const override { return rows_[size_t(row)]->texts[0]; }
    QVariant line_data(int row, int column, int role) const override;

private:
    std::vector<const Line*> rows_;
    std::vector<Line> groups_;
};
