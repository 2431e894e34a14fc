/*
 * Serves the projects list from pointers to lines whose texts were made beforehand, so a role is
 * answered by a lookup and nothing is formatted here. set_lines replaces the whole content inside
 * one model reset, which makes attached views drop their old indexes. After that line_data answers
 * for one cell at a time, and the status column adds a button chosen from the work status.
 */
#include "ui/pages/projects_table_model.h"

#include "ui/delegates.h"
#include "ui/widgets/action_cell_delegate.h"

ProjectsTableModel::ProjectsTableModel(QObject* parent)
    : GroupedLinesModel({QStringLiteral("№"), QStringLiteral("Дата"), QStringLiteral("Проєкт"),
                         QStringLiteral("Замовник"), QStringLiteral("Статус"), QStringLiteral("Сума")},
                        14, parent)
{
}

void ProjectsTableModel::set_lines(std::vector<const Line*> rows, std::vector<Line> groups)
{
    beginResetModel();
    rows_ = std::move(rows);
    // Moving the vector hands over its buffer, so pointers in `rows` that lead into `groups` stay
    // valid; a copy would leave them dangling.
    groups_ = std::move(groups);
    endResetModel();
}

const ProjectsTableModel::Line* ProjectsTableModel::line(int row) const
{
    if (row < 0 || row >= int(rows_.size()))
        return nullptr;
    return rows_[size_t(row)];
}

QVariant ProjectsTableModel::line_data(int row, int column, int role) const
{
    // Unlike line(), this does not check the row: it must be below line_count().
    const Line& l = *rows_[size_t(row)];
    switch (role) {
    case Qt::DisplayRole:
        return l.texts[column];
    case Qt::UserRole:
    case ActionCellDelegate::ROLE_RECORD_ID:
        return l.project_id;
    case RowTintDelegate::ROLE_BG_KEY:
        return l.color_key;
    case Qt::TextAlignmentRole:
        if (column == COL_AMOUNT)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case ROLE_WORK_STATUS:
        return l.work_status;
    case ActionCellDelegate::ROLE_BUTTONS: {
        if (column != COL_WORK)
            return {};
        const bool completed = l.work_status == QLatin1String("COMPLETED");
        return QVariantList{completed ? ActionCellDelegate::button(QStringLiteral("↩"),
                                                                   QStringLiteral("Повернути проєкт у роботу"))
                                      : ActionCellDelegate::button(QStringLiteral("✓"), QStringLiteral("Завершити проєкт"))};
    }
    default:
        return {};
    }
}
