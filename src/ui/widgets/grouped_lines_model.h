#pragma once

#include "core/store/project_group.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QStringList>

// A table of record lines under group lines: a group line carries its title
// in its first cell (centred, bold; the table spans it across the row) and
// cannot be selected. Subclasses keep their lines and say which are groups;
// this class answers the model's questions common to both kinds.
class GroupedLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    bool is_group(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    // `headers` name the columns; group titles are `group_point_size` points.
    GroupedLinesModel(QStringList headers, int group_point_size, QObject* parent);

    virtual int line_count() const = 0;
    // Whether the line at `row` (0 <= row < line_count()) is a group line.
    virtual bool group_at(int row) const = 0;
    // The title of the group line at `row`.
    virtual QString group_title(int row) const = 0;
    // The data of a record line's cell.
    virtual QVariant line_data(int row, int column, int role) const = 0;

private:
    QStringList headers_;
    QFont group_font_;
};

// The title of a project group line: "В роботі (неоплачені)" and so on.
QString project_group_title(ProjectGroup group);
// The row tint of a project in `group`: "green", "yellow", "red" or "gray".
QString project_group_color_key(ProjectGroup group);
