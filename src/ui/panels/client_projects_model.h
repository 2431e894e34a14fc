#pragma once

#include "core/row.h"

#include <QAbstractTableModel>

#include <vector>

// The rows of the client panel's projects table: a header line for each of
// the four groups that has projects, then its projects. Texts and button
// states are worked out once per fill; the action buttons of a row are
// described on demand under ActionCellDelegate::ROLE_BUTTONS.
class ClientProjectsModel : public QAbstractTableModel {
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
    bool is_group(int row) const;
    const std::vector<Line>& lines() const { return lines_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "green", "yellow", "red" or "gray" by status (upper case) and payment.
    static QString color_key(const Row& project);
    static bool is_paid(const Row& project);
    static bool is_completed(const Row& project);

private:
    std::vector<Line> lines_;
};
