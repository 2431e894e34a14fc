#pragma once

#include "core/row.h"

#include <QAbstractTableModel>

#include <vector>

// The payments made to one voice actor as table rows, newest first as the
// store gives them: date, amount with its symbol, symbol, comment and the
// painted delete button. Every cell carries the tint key "blue".
class VoiceActorPaymentsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { COL_DATE, COL_AMOUNT, COL_CURRENCY, COL_COMMENT, COL_DELETE, COLUMN_COUNT };
    static constexpr int ROLE_PAYMENT_ID = Qt::UserRole;

    explicit VoiceActorPaymentsModel(QObject* parent = nullptr);

    void set_payments(const Rows& payments);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Line {
        qint64 id = 0;
        QString date;
        QString amount;
        QString symbol;
        QString comment;
    };
    std::vector<Line> lines_;
};
