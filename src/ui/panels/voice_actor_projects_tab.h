#pragma once

#include "core/store/row.h"
#include "ui/panels/voice_actor_projects_model.h"

#include <QWidget>

class ActionCellDelegate;
class ExportAction;
class MoneyLabel;
class QPushButton;
class QTableView;

// The "Проєкти" tab of the voice actor panel: the balance and debt labels,
// "Оплатити всі" and the engagements table in its two groups.
class VoiceActorProjectsTab : public QWidget {
    Q_OBJECT
public:
    using Column = VoiceActorProjectsModel::Column;
    static constexpr int COL_PAYMENT = VoiceActorProjectsModel::COL_PAYMENT;
    static constexpr int COL_FOLDER = VoiceActorProjectsModel::COL_FOLDER;

    explicit VoiceActorProjectsTab(QWidget* parent = nullptr);

    // Rebuilds the table from the actor's engagement items, in their order.
    void fill(const Rows& items);
    void clear() { fill({}); }
    // Enabled and orange with work to pay, else disabled and grey.
    void set_pay_all_enabled(bool enabled);

    bool is_group_row(int row) const { return model->is_group(row); }

    MoneyLabel* balance_label = nullptr;
    MoneyLabel* debt_label = nullptr;
    QPushButton* btn_pay_all = nullptr;
    QTableView* table = nullptr;
    VoiceActorProjectsModel* model = nullptr;
    ActionCellDelegate* delegate = nullptr;
    // "Експорт…" and Ctrl+E on the tab: the engagements as listed.
    ExportAction* export_action = nullptr;

signals:
    void pay_all_clicked();
    void payment_clicked(qint64 project_id, bool paid);
    void folder_clicked(const QString& folder_path);
};
