#pragma once

#include "core/store/row.h"

#include "core/export/table_export.h"
#include "ui/widgets/grouped_lines_model.h"

#include <QFont>

#include <vector>

// The engagements of one voice actor as table rows: a header row per group
// ("Неоплачені": fee above 0 and not paid; "Оплачені": paid, or free), then
// the group's engagements in the order given. Cells carry the tint key and
// the painted buttons of ActionCellDelegate.
class VoiceActorProjectsModel : public GroupedLinesModel {
    Q_OBJECT
public:
    enum Column { COL_DATE, COL_TITLE, COL_FEE, COL_FOLDER, COL_PAYMENT, COLUMN_COUNT };
    // Data of a row's first cell: project id, paid mark and folder path.
    static constexpr int ROLE_PROJECT_ID = Qt::UserRole;
    static constexpr int ROLE_PAID = Qt::UserRole + 1;
    static constexpr int ROLE_FOLDER = Qt::UserRole + 2;

    explicit VoiceActorProjectsModel(QObject* parent = nullptr);

    void set_items(const Rows& items);
    // The engagements as the rows show them, group by group.
    ExportTable export_table() const;

protected:
    int line_count() const override { return int(lines_.size()); }
    bool group_at(int row) const override { return lines_[size_t(row)].group; }
    QString group_title(int row) const override { return lines_[size_t(row)].date_or_group; }
    QVariant line_data(int row, int column, int role) const override;

private:
    enum class Payment { Free, Paid, Possible, Unavailable };
    struct Line {
        bool group = false;
        bool unpaid_group = false;
        QString date_or_group;
        QString title;
        QString fee;
        QString folder;
        bool folder_exists = false;
        bool paid = false;
        Payment payment = Payment::Free;
        qint64 project_id = 0;
        int item_index = -1; // into items_
    };
    std::vector<Line> lines_;
    Rows items_;
    QFont bold_font_;
};
