#pragma once

#include "core/row.h"

#include <QWidget>

class CellButtonDelegate;
class QLabel;
class QPushButton;
class QTableWidget;

// The "Проєкти" tab of the voice actor panel: the balance and debt labels,
// "Оплатити всі" and the engagements table in its two groups.
class VoiceActorProjectsTab : public QWidget {
    Q_OBJECT
public:
    enum Column { COL_DATE, COL_TITLE, COL_FEE, COL_FOLDER, COL_PAYMENT, COLUMN_COUNT };
    // Data of a row's first cell: project id, paid mark and folder path.
    static constexpr int ROLE_PROJECT_ID = Qt::UserRole;
    static constexpr int ROLE_PAID = Qt::UserRole + 1;
    static constexpr int ROLE_FOLDER = Qt::UserRole + 2;
    // Group header rows carry their title under this role.
    static constexpr int ROLE_GROUP = Qt::UserRole + 3;

    explicit VoiceActorProjectsTab(QWidget* parent = nullptr);

    // Rebuilds the table from the actor's engagement items, in their order:
    // "Неоплачені" (fee above 0, not paid), then "Оплачені" (paid, or free).
    void fill(const Rows& items);
    // Empties the table.
    void clear();
    void set_money_labels(const QString& balance_text, const QString& debt_text);
    // Enabled and orange with work to pay, else disabled and grey.
    void set_pay_all_enabled(bool enabled);

    // Row helpers for the panel and tests.
    bool is_group_row(int row) const;
    qint64 project_id_at(int row) const;

    QLabel* balance_label = nullptr;
    QLabel* debt_label = nullptr;
    QPushButton* btn_pay_all = nullptr;
    QTableWidget* table = nullptr;
    CellButtonDelegate* delegate = nullptr;

signals:
    void pay_all_clicked();
    void payment_clicked(qint64 project_id, bool paid);
    void folder_clicked(const QString& folder_path);

private:
    void _add_group(const QString& title, const Rows& rows);
};
