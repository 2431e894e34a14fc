#pragma once

#include "core/store/debts.h"
#include "ui/page_keys.h"
#include "ui/pages/first_fill.h"
#include "ui/panel_host.h"

#include <QWidget>

#include "core/export/table_export.h"

class ActionCellDelegate;
class ExportAction;
class DateField;
class QBarSeries;
class QChart;
class QChartView;
class QLabel;
class QPushButton;
class QTableWidget;
class Repo;

// The fourth page: who owes what and since when, both ways. A chart of the
// money received from clients and paid to actors per month over the last
// twelve months, then the clients' debts and what the studio owes its
// actors, each split by age (0–30, 31–60, 61–90, over 90 days) per currency,
// never converted, as of a chosen date.
class DebtsPage : public QWidget, public PageKeys {
    Q_OBJECT
public:
    DebtsPage(Repo& repo, OpenPanelFn open_right_panel, QWidget* parent = nullptr,
              FirstFill first_fill = FirstFill::AtOnce);

    // Reads the ageing and the chart again (as of the date in the field).
    void refresh();
    // Reads the year's money per month again and redraws the chart.
    void _refresh_chart();
    // Reads again now when shown, else when next shown.
    void mark_stale();

    // PageKeys: the page has no search and makes and deletes nothing; Enter
    // on either table acts as a click on its current cell (a name opens its
    // panel, an age its projects; elsewhere in a row, the row's name).
    bool focus_search() override { return false; }
    bool new_record() override { return false; }
    void open_selected(QAbstractItemView* list) override;
    void delete_selected(QAbstractItemView*) override {}
    void refresh_page() override { refresh(); }
    QList<QAbstractItemView*> key_lists() const override;

    // The column of a bucket in both tables (bucket 0 is 0–30 days).
    static int bucket_column(int bucket) { return BUCKET_COLUMN0 + bucket; }
    static constexpr int NAME_COLUMN = 0;
    static constexpr int CURRENCY_COLUMN = 1;
    static constexpr int BUCKET_COLUMN0 = 2;
    static constexpr int TOTAL_COLUMN = BUCKET_COLUMN0 + AGE_BUCKETS;
    // Clients: the last reminder and "Нагадати"; actors: the balance.
    static constexpr int REMINDER_COLUMN = TOTAL_COLUMN + 1;
    static constexpr int REMIND_BUTTON_COLUMN = TOTAL_COLUMN + 2;
    static constexpr int BALANCE_COLUMN = TOTAL_COLUMN + 1;
    // What each cell of the ageing tables carries: the client's or actor's
    // id, the line's currency, and the place in ageing() (-1 on a total line).
    static constexpr int ROLE_ID = Qt::UserRole + 1;
    static constexpr int ROLE_CURRENCY = Qt::UserRole + 2;
    static constexpr int ROLE_INDEX = Qt::UserRole + 3;
    // Clients reminded within this many days are marked.
    static constexpr int RECENT_REMINDER_DAYS = 7;

    // What the page shows; the tests and the benchmarks reach them.
    DateField* as_of_edit = nullptr;
    QChartView* chart_view = nullptr;
    QBarSeries* chart_series = nullptr;
    QTableWidget* clients_table = nullptr;
    QTableWidget* actors_table = nullptr;
    // Paints the "Нагадати" buttons of the clients' table.
    ActionCellDelegate* remind_delegate = nullptr;
    // "Експорт…" beside each table's heading, and Ctrl+E within that table's
    // part of the page: the table as shown, a line per name and currency.
    ExportAction* clients_export = nullptr;
    ExportAction* actors_export = nullptr;
    ExportTable clients_export_table() const;
    ExportTable actors_export_table() const;
    const DebtsAgeing& ageing() const { return ageing_; }
    const QVector<MonthFlow>& months() const { return months_; }

    // A client's name opens its panel; a bucket cell lists its projects;
    // "Нагадати" opens the reminder letter; a month of the chart lists its
    // payments.
    virtual void _open_client(qint64 client_id);
    virtual void _open_actor(qint64 actor_id);
    void _show_bucket(bool clients_side, int index, const QString& currency, int bucket);
    virtual void _remind(qint64 client_id);
    void _show_month(int month_index);
    // The text shown on hover over a month of the chart.
    QString _month_summary(int month_index) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _build_chart();
    void _fill_chart();
    // Beside an open panel the chart is narrow: the legend goes and the
    // months stand upright, so that no label is cut to dots.
    void _fit_chart_to_width();
    void _fill_clients();
    void _fill_actors();
    void _on_clients_cell(int row, int column);
    void _on_actors_cell(int row, int column);

    Repo& repo;
    OpenPanelFn open_right_panel;
    DebtsAgeing ageing_;
    QVector<MonthFlow> months_;
    QPushButton* today_button = nullptr;
    bool stale_ = false;
};
