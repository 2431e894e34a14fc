#pragma once

#include "core/store/row.h"

#include "ui/widgets/grouped_lines_model.h"

#include <vector>

// The rows of the client panel's projects table: a header line for each of
// the four groups that has projects, then its projects. Texts and button
// states are worked out once per fill; the action buttons of a row are
// described on demand under ActionCellDelegate::ROLE_BUTTONS.
class ClientProjectsModel : public GroupedLinesModel {
    Q_OBJECT
public:
    // Item data of a project line: the project id; and the index of its
    // project in the rows given to `set_projects`.
    static constexpr int ROLE_PROJECT_ID = Qt::UserRole;
    static constexpr int ROLE_ROW_INDEX = Qt::UserRole + 1;

    struct Line {
        bool group = false;
        int project_index = -1;
        QString texts[7]; // a header line keeps its title in texts[0]
        QString color_key;
        qint64 project_id = 0;
        bool completed = false;
        bool paid = false;
        bool payment_possible = false;
        bool folder_exists = false;
    };

    explicit ClientProjectsModel(QObject* parent = nullptr);

    // Rebuilds the lines from project rows in the store's group order.
    void set_projects(const Rows& projects, const QString& client_name);

    const Line* line(int row) const;
    const std::vector<Line>& lines() const { return lines_; }

protected:
    int line_count() const override { return int(lines_.size()); }
    bool group_at(int row) const override { return lines_[size_t(row)].group; }
    QString group_title(int row) const override { return lines_[size_t(row)].texts[0]; }
    QVariant line_data(int row, int column, int role) const override;

private:
    std::vector<Line> lines_;
};
