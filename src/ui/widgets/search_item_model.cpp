/*
 * Serves a flat vector of items to Qt views and brackets its own changes with the reset or insert
 * calls that keep attached views in step.
 */
#include "ui/widgets/search_item_model.h"

int SearchItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(items.size());
}

QVariant SearchItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items.size())
        return {};
    const SearchItem& item = items[index.row()];
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return item.label;
    if (role == Qt::UserRole)
        return item.data;
    return {};
}

void SearchItemModel::replace(const QVector<SearchItem>& next)
{
    beginResetModel();
    items = next;
    endResetModel();
}

void SearchItemModel::append(SearchItem item)
{
    // The size before the append is the new row's number: 3 items give row 3.
    const int row = static_cast<int>(items.size());
    beginInsertRows(QModelIndex(), row, row);
    items.append(std::move(item));
    endInsertRows();
}
