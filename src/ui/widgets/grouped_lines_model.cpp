/*
 * Answers a table view's questions about a flat list whose lines come from a subclass. Each
 * question first settles whether the row is a group line: a group line answers here from its first
 * column, a record line's data goes through line_data. The line count is asked afresh each time
 * and not cached, so the subclass's lines are the one source of truth. Two helpers turn a project
 * group into its title and tint.
 */
#include "ui/widgets/grouped_lines_model.h"

#include "ui/widgets/action_cell_delegate.h"

#include <array>

GroupedLinesModel::GroupedLinesModel(QStringList headers, int group_point_size, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers))
{
    group_font_.setPointSize(group_point_size);
    group_font_.setBold(true);
}

bool GroupedLinesModel::is_group(int row) const
{
    // The range test comes first because group_at may be asked just for existing lines; row -1
    // gives false.
    return row >= 0 && row < line_count() && group_at(row);
}

int GroupedLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : line_count();
}

int GroupedLinesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(headers_.size());
}

QVariant GroupedLinesModel::data(const QModelIndex& index, int role) const
{
    // An index can outlive a shrinking list, so its row is checked before the subclass sees it.
    if (!index.isValid() || index.row() >= line_count() || index.column() >= int(headers_.size()))
        return {};
    if (!group_at(index.row())) {
        // A cell of painted buttons is named by their tooltips.
        if (role == Qt::AccessibleTextRole) {
            // A text of the subclass's own wins over the name built from the buttons.
            const QVariant own = line_data(index.row(), index.column(), role);
            if (own.isValid())
                return own;
            const QVariantList buttons =
                line_data(index.row(), index.column(), ActionCellDelegate::ROLE_BUTTONS).toList();
            return buttons.isEmpty() ? QVariant() : QVariant(ActionCellDelegate::accessible_name(buttons));
        }
        return line_data(index.row(), index.column(), role);
    }
    if (index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return group_title(index.row());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::FontRole:
        return group_font_;
    default:
        return {};
    }
}

QVariant GroupedLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < int(headers_.size()) ? QVariant(headers_[section]) : QVariant();
    // Sections count from 0, so the first line shows 1; group lines are counted too.
    return section + 1;
}

Qt::ItemFlags GroupedLinesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= line_count())
        return Qt::NoItemFlags;
    if (group_at(index.row()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString project_group_title(ProjectGroup group)
{
    // The enum's value is the index below, so the titles must stand in the order of those values.
    static const std::array<const char16_t*, PROJECT_GROUP_COUNT> titles = {
        u"В роботі (неоплачені)",
        u"В роботі (оплачені)",
        u"Завершені (не оплачені)",
        u"Завершені (оплачені)",
    };
    return QString::fromUtf16(titles[size_t(group)]);
}

QString project_group_color_key(ProjectGroup group)
{
    switch (group) {
    case ProjectGroup::InProgressUnpaid:
        return QStringLiteral("green");
    case ProjectGroup::InProgressPaid:
        return QStringLiteral("yellow");
    case ProjectGroup::CompletedUnpaid:
        return QStringLiteral("red");
    case ProjectGroup::CompletedPaid:
        // Leaves the switch for the gray below, which also serves a value outside the four.
        break;
    }
    return QStringLiteral("gray");
}
