#pragma once

#include "core/store/row.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/text_widths.h"

#include <QWidget>


#include "core/export/table_export.h"

class ActionCellDelegate;
class ExportAction;
class ClientProjectsModel;
class MoneyLabel;
class QPushButton;
class QTableView;

// The "Проєкти" tab of the client panel: balance and debt labels, "Оплатити
// всі", and the client's projects in four groups by work and payment state,
// each project row with five painted action buttons (status, payment,
// folder, edit, delete). It shows what it is given; the panel acts on the
// `action_clicked` signal.
class ClientProjectsTab : public QWidget {
    Q_OBJECT
public:
    enum Column { COL_NUM, COL_DATE, COL_CLIENT, COL_TITLE, COL_ACTORS, COL_AMOUNT, COL_ACTIONS };
    static constexpr int COLUMN_COUNT = 7;
    // The five buttons of the "Дії" cell, in their order.
    enum Action { ACT_STATUS, ACT_PAYMENT, ACT_FOLDER, ACT_EDIT, ACT_DELETE };

    explicit ClientProjectsTab(QWidget* parent = nullptr);

    // Whether the client has paid for the project.
    static bool is_paid(const Row& project);

    // Rebuilds the table from the project rows (already in group order) with
    // `client_name` in "Замовник", and sets up "Оплатити всі".
    void fill(const Rows& projects, const QString& client_name);

    // The project row shown in a table row, or null for a header row.
    const Row* project_at(int table_row) const;

    // Header rows 26 px; project rows one line high, or 30 px when the title
    // or the actors need more than one line in their column.
    void fit_rows();

    MoneyLabel* balance_label = nullptr;
    MoneyLabel* debt_label = nullptr;
    QPushButton* btn_pay_all = nullptr;
    QTableView* table = nullptr;
    ClientProjectsModel* model = nullptr;
    ActionCellDelegate* delegate = nullptr;
    // "Експорт…" and Ctrl+E on the tab: the projects as listed, in groups.
    ExportAction* export_action = nullptr;
    ExportTable export_table() const;

signals:
    void action_clicked(qint64 project_id, int action);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<ColumnFit> column_wishes();
    int one_line_height() const;

    ViewportColumns* columns_ = nullptr;
    Rows projects_;
    QString client_name_;
    TextWidths widths_;
    bool refit_queued_ = false;
};
