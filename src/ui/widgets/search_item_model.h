#pragma once

#include "ui/widgets/searchable_combo_box.h"

#include <QAbstractListModel>

// The items of a SearchableComboBox: a shared vector of SearchItem, shown by
// label, with the item's value under Qt::UserRole.
class SearchItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void replace(const QVector<SearchItem>& next);
    void append(SearchItem item);

    QVector<SearchItem> items;
};
