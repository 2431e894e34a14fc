#pragma once

#include "core/row.h"

#include <QAbstractTableModel>
#include <QFont>

#include <vector>

// The engagements of one voice actor as table rows: a header row per group
// ("Неоплачені": fee above 0 and not paid; "Оплачені": paid, or free), then
// the group's engagements in the order given. Cells carry the tint key and
// the painted-button roles of CellButtonDelegate.
class VoiceActorProjectsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { COL_DATE, COL_TITLE, COL_FEE, COL_FOLDER, COL_PAYMENT, COLUMN_COUNT };
    // Data of a row's first cell: project id, paid mark and folder path.
    static constexpr int ROLE_PROJECT_ID = Qt::UserRole;
    static constexpr int ROLE_PAID = Qt::UserRole + 1;
    static constexpr int ROLE_FOLDER = Qt::UserRole + 2;
    // Group header rows carry their title under this role.
    static constexpr int ROLE_GROUP = Qt::UserRole + 3;

    explicit VoiceActorProjectsModel(QObject* parent = nullptr);

    void set_items(const Rows& items);
    bool is_group(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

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
    };
    std::vector<Line> lines_;
    QFont group_font_;
    QFont bold_font_;
};
