/*
 * Shows how old the clients' debts and the studio's debts to contractors are on a chosen date,
 * above them a chart of monthly income and payouts. refresh() reads the ageing into ageing_ and
 * the months into months_, then fills the chart and both tables from them. Table cells carry the
 * party's id, its index in ageing_ and the currency, and the click handlers use these to open a
 * client, an actor or the projects behind one bucket in the right panel. Panels report changes to
 * mark_stale(), which reads again at once if the page is visible and otherwise leaves it to
 * showEvent(). A reminder goes from the painted button through _remind() to the email dialog.
 */
#include "ui/pages/debts_page.h"

#include "core/money/cents.h"
#include "core/money/currency.h"
#include "core/errors.h"
#include "core/store/repository.h"
#include "ui/delegates.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/income_register_dialog.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/message_box.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/export_action.h"
#include "ui/widgets/table_sizing.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

constexpr int ROLE_ID = DebtsPage::ROLE_ID;
constexpr int ROLE_CURRENCY = DebtsPage::ROLE_CURRENCY;
constexpr int ROLE_INDEX = DebtsPage::ROLE_INDEX;

// The position is the bucket number: 1 is "31–60 днів". The titles serve as table headers, export
// columns and panel titles, so their order and count must agree with AGE_BUCKETS.
const QStringList BUCKET_TITLES = {QStringLiteral("0–30 днів"), QStringLiteral("31–60 днів"),
                                   QStringLiteral("61–90 днів"), QStringLiteral("Понад 90 днів")};

// Sums are kept in whole cents; the change to a fraction is made at the last step, for display.
QString money_text(qint64 cents, const QString& currency)
{
    return format_money(money::from_cents(cents), currency);
}

// The buckets of one party, or of one totals line, in a single currency: 10000, 0, 2500 and 0
// cents give 12500. Callers pass one currency's buckets at a time, so currencies don't mix.
qint64 sum_of(const AgedCents& buckets)
{
    qint64 total = 0;
    for (qint64 c : buckets)
        total = money::add_cents(total, c);
    return total;
}

// The caption of the reminder button in the clients' table.
const QString REMIND_TEXT = QStringLiteral("Нагадати");

// `delegate` paints the table (row tints; buttons where a cell lists them).
QTableWidget* ageing_table(const QStringList& headers, QWidget* parent, RowTintDelegate* delegate)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells are selected singly because they lead to different places: a name opens the party, a
    // bucket opens its projects.
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setMinimumSectionSize(60);
    // setItemDelegate() does not take ownership, and callers pass a delegate without a parent, so
    // the table becomes its parent and deletes it.
    delegate->setParent(table);
    table->setItemDelegate(delegate);
    install_row_hover_tracking(table, delegate);
    return table;
}

// Stamps a cell with all a click handler needs, so no handler has to look at neighbouring cells.
// An index of -1 marks a totals line, which belongs to no party.
QTableWidgetItem* cell(const QString& text, qint64 id, int index, const QString& currency, bool number)
{
    auto* item = new QTableWidgetItem(text);
    item->setData(ROLE_ID, id);
    item->setData(ROLE_INDEX, index);
    item->setData(ROLE_CURRENCY, currency);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The rows of one side: a line per currency of each name, then "Разом" per currency.
template <typename Party>
void fill_ageing_rows(QTableWidget* table, const QVector<Party>& parties, const AgedByCurrency& totals,
                      qint64 (*id_of)(const Party&),
                      const std::function<void(int row, const Party&, const QString& currency, bool first)>& extra)
{
    // Counted in advance because setItem() needs the row to exist. Two clients with 2 and 1
    // currencies, plus totals in 2 currencies, make 2 + 2 + 1 = 5 rows.
    int rows = int(totals.size());
    for (const Party& p : parties)
        rows += int(p.owed.size());
    table->clearContents();
    // clearContents() leaves spans standing, and old ones would join rows of the new list.
    table->clearSpans();
    table->setRowCount(rows);
    int r = 0;
    for (int i = 0; i < parties.size(); ++i) {
        const Party& p = parties[i];
        bool first = true;
        const int first_row = r;
        for (const auto& [currency, buckets] : p.owed) {
            const qint64 id = id_of(p);
            // The name is written on the party's first line alone; the span set below covers the
            // lines under it. They still carry the id and index, like the rest.
            auto* name = cell(first ? p.name : QString(), id, i, currency, false);
            name->setToolTip(p.name);
            table->setItem(r, DebtsPage::NAME_COLUMN, name);
            table->setItem(r, DebtsPage::CURRENCY_COLUMN, cell(currency, id, i, currency, false));
            for (int b = 0; b < AGE_BUCKETS; ++b) {
                const qint64 cents = buckets[size_t(b)];
                // Zero is shown as a dash and gets no tooltip offering projects.
                auto* item = cell(cents ? money_text(cents, currency) : QStringLiteral("—"), id, i, currency, true);
                if (cents)
                    item->setToolTip(QStringLiteral("Показати проєкти"));
                table->setItem(r, DebtsPage::bucket_column(b), item);
            }
            auto* total = cell(money_text(sum_of(buckets), currency), id, i, currency, true);
            QFont bold = total->font();
            bold.setBold(true);
            total->setFont(bold);
            table->setItem(r, DebtsPage::TOTAL_COLUMN, total);
            // Called once the line's shared cells are in the table: the clients' callback fetches
            // them by row and column to tint them.
            extra(r, p, currency, first);
            first = false;
            ++r;
        }
        // A party with one currency needs no span, and Qt warns about a span of a single cell.
        if (r - first_row > 1)
            table->setSpan(first_row, DebtsPage::NAME_COLUMN, r - first_row, 1);
    }
    // The totals of the side, a line per currency.
    bool first = true;
    for (const auto& [currency, buckets] : totals) {
        QList<QTableWidgetItem*> items;
        // Id 0 and index -1 tell the click handlers that there is nothing to open here.
        items << cell(first ? QStringLiteral("Разом") : QString(), 0, -1, currency, false)
              << cell(currency, 0, -1, currency, false);
        for (int b = 0; b < AGE_BUCKETS; ++b)
            items << cell(money_text(buckets[size_t(b)], currency), 0, -1, currency, true);
        items << cell(money_text(sum_of(buckets), currency), 0, -1, currency, true);
        // The place in the list is used as the column number, so the cells must be gathered in
        // column order: name, currency, buckets, total. The columns after the total stay empty on
        // these lines.
        for (int c = 0; c < items.size(); ++c) {
            QFont bold = items[c]->font();
            bold.setBold(true);
            items[c]->setFont(bold);
            items[c]->setData(RowTintDelegate::ROLE_BG_KEY, QStringLiteral("gray"));
            table->setItem(r, c, items[c]);
        }
        first = false;
        ++r;
    }
}

// Every column as wide as its figures; a long name is cut (its tooltip has it all).
void fit_ageing_columns(QTableWidget* table)
{
    for (int c = 0; c < table->columnCount(); ++c) {
        // A name that needs 340 px gets 260, and one that needs 120 px gets 200.
        if (c == DebtsPage::NAME_COLUMN)
            table->setColumnWidth(c, std::clamp(content_width(table, c), 200, 260));
        else
            fit_column(table, c, 0);
    }
}

// Passed to fill_ageing_rows() as function pointers, which lets one template serve two structs
// whose id fields have different names.
qint64 client_id_of(const ClientAgeing& c) { return c.client_id; }
qint64 actor_id_of(const ActorAgeing& a) { return a.actor_id; }

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A table's heading with its export button after it.
QHBoxLayout* heading_row(QLabel* label, ExportAction* action)
{
    auto* row = new QHBoxLayout();
    row->addWidget(label);
    row->addWidget(action->button());
    // The stretch takes the spare width and so keeps the button right beside its heading.
    row->addStretch(1);
    return row;
}

// One side's ageing as shown: a line per name and currency, its buckets and
// total; `extra` adds the side's own last columns.
template <typename Party>
ExportTable ageing_export(const QString& name, const QString& who, const QVector<Party>& parties,
                          const QVector<ExportColumn>& extra_columns,
                          const std::function<ExportRow(const Party&, const QString& currency)>& extra)
{
    using Kind = ExportColumn::Kind;
    ExportTable table;
    table.name = name;
    // Column order has to match the rows built below: name, currency, the buckets, the total, then
    // the side's own columns.
    table.columns = {{who}, {QStringLiteral("Валюта")}};
    for (const QString& title : BUCKET_TITLES)
        table.columns.append({title, Kind::Money});
    table.columns.append({QStringLiteral("Разом"), Kind::Money});
    table.columns += extra_columns;
    // Name and currency open the export as they open the table on screen, so the page's column
    // constant fits here too.
    table.currency_column = DebtsPage::CURRENCY_COLUMN;
    for (const Party& p : parties) {
        for (const auto& [currency, buckets] : p.owed) {
            // Unlike on screen, the name is repeated on every currency line, so an exported row
            // can be read on its own.
            ExportRow row = {p.name, currency};
            // Buckets go out as whole cents and not as formatted text; the Money kind of their
            // columns says how to take them.
            for (int b = 0; b < AGE_BUCKETS; ++b)
                row.append(QVariant::fromValue<qint64>(buckets[size_t(b)]));
            row.append(QVariant::fromValue<qint64>(sum_of(buckets)));
            row += extra(p, currency);
            table.rows.append(row);
        }
    }
    return table;
}

} // namespace

ExportTable DebtsPage::clients_export_table() const
{
    return ageing_export<ClientAgeing>(
        QStringLiteral("Борги замовників"), QStringLiteral("Замовник"), ageing_.clients,
        {{QStringLiteral("Нагадування"), ExportColumn::Kind::Date}}, [](const ClientAgeing& c, const QString&) {
            // Converted to local time before the date is cut off, because a reminder sent near
            // midnight could otherwise show the neighbouring day. The date repeats on each of the
            // client's currency lines, and null stands for no reminder.
            return ExportRow{c.last_reminder ? QVariant(c.last_reminder->toLocalTime().date()) : QVariant()};
        });
}

ExportTable DebtsPage::actors_export_table() const
{
    return ageing_export<ActorAgeing>(QStringLiteral("Борги студії підрядникам"), QStringLiteral("Підрядник"),
                                      ageing_.actors, {{QStringLiteral("Баланс"), ExportColumn::Kind::Money}},
                                      [](const ActorAgeing& a, const QString& currency) {
                                          // A currency the actor has no balance entry for is
                                          // exported as 0.
                                          return ExportRow{export_cell::money(a.balance.value(currency, 0.0))};
                                      });
}

// Builds the widgets, connects them and fills them last. With FirstFill::WhenShown the read is
// left to showEvent().
DebtsPage::DebtsPage(Repo& repo_, OpenPanelFn open_right_panel_, QWidget* parent, FirstFill first_fill)
    : QWidget(parent), repo(repo_), open_right_panel(std::move(open_right_panel_))
{
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Станом на"), this));
    as_of_edit = new DateField(this);
    as_of_edit->setObjectName(QStringLiteral("DebtsAsOf"));
    // Set before dateChanged is connected further down, so building the page does not set off a
    // read.
    as_of_edit->setDate(QDate::currentDate());
    top->addWidget(as_of_edit);
    today_button = new QPushButton(QStringLiteral("Сьогодні"), this);
    top->addWidget(today_button);
    top->addStretch(1);
    auto* income_button = new QPushButton(QStringLiteral("Книга доходів"), this);
    income_button->setObjectName(QStringLiteral("IncomeRegisterButton"));
    income_button->setToolTip(QStringLiteral("Книга обліку доходів: платежі клієнтів у гривнях за курсом НБУ"));
    top->addWidget(income_button);
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(_build_chart());

    auto* clients_box = new QWidget(split);
    auto* clients_layout = new QVBoxLayout(clients_box);
    clients_layout->setContentsMargins(0, 0, 0, 0);
    // Builds its table from ageing_ when the callback runs, so the export follows the last
    // refresh.
    clients_export = new ExportAction(clients_box, &repo, [this] { return clients_export_table(); });
    clients_layout->addLayout(heading_row(heading(QStringLiteral("Борги замовників"), clients_box), clients_export));
    QStringList client_headers = {QStringLiteral("Замовник"), QStringLiteral("Валюта")};
    client_headers << BUCKET_TITLES << QStringLiteral("Разом") << QStringLiteral("Нагадування") << QString();
    // A button per debtor, painted: a thousand real buttons would take longer
    // to make than the whole ageing takes to read.
    remind_delegate = new ActionCellDelegate(nullptr, fontMetrics().horizontalAdvance(REMIND_TEXT) + 24, 24);
    clients_table = ageing_table(client_headers, clients_box, remind_delegate);
    // The delegate was made first, because ageing_table() needs it, so it can be attached to the
    // table only now.
    remind_delegate->attach(clients_table);
    clients_table->setObjectName(QStringLiteral("DebtsClientsTable"));
    clients_layout->addWidget(clients_table, 1);
    split->addWidget(clients_box);

    auto* actors_box = new QWidget(split);
    auto* actors_layout = new QVBoxLayout(actors_box);
    actors_layout->setContentsMargins(0, 0, 0, 0);
    actors_export = new ExportAction(actors_box, &repo, [this] { return actors_export_table(); });
    actors_layout->addLayout(
        heading_row(heading(QStringLiteral("Борги студії підрядникам"), actors_box), actors_export));
    QStringList actor_headers = {QStringLiteral("Підрядник"), QStringLiteral("Валюта")};
    actor_headers << BUCKET_TITLES << QStringLiteral("Разом") << QStringLiteral("Баланс");
    // This side has no buttons to paint, so the plain tinting delegate is enough; ageing_table()
    // becomes responsible for giving it a parent.
    actors_table = ageing_table(actor_headers, actors_box, new RowTintDelegate());
    actors_table->setObjectName(QStringLiteral("DebtsActorsTable"));
    actors_layout->addWidget(actors_table, 1);
    split->addWidget(actors_box);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 3);
    // At first the chart takes about 3/10 of the height, the tables the rest.
    split->setSizes({300, 350, 350});
    layout->addWidget(split, 1);

    connect(as_of_edit, &QDateEdit::dateChanged, this, [this] { refresh(); });
    // Works through dateChanged alone: if the field already shows today, no signal comes and
    // nothing is read again.
    connect(today_button, &QPushButton::clicked, this, [this] { as_of_edit->setDate(QDate::currentDate()); });
    connect(income_button, &QPushButton::clicked, this, [this] {
        IncomeRegisterDialog dialog(repo, this);
        Desktop::exec_dialog(dialog);
    });
    connect(clients_table, &QTableWidget::cellClicked, this, &DebtsPage::_on_clients_cell);
    // The signal brings a place and not a client. The id is read from the button's own cell, where
    // _fill_clients() stored it.
    connect(remind_delegate, &ActionCellDelegate::button_clicked, this, [this](int row, int column, int) {
        if (const QTableWidgetItem* item = clients_table->item(row, column))
            _remind(item->data(ActionCellDelegate::ROLE_RECORD_ID).toLongLong());
    });
    connect(actors_table, &QTableWidget::cellClicked, this, &DebtsPage::_on_actors_cell);

    if (first_fill == FirstFill::WhenShown) {
        // showEvent() sees the flag and reads then, unless a refresh() has come first.
        stale_ = true;
        return;
    }
    try {
        refresh();
    } catch (...) {
        // An unreadable store leaves the page empty; the next refresh tries again.
    }
}

// Builds the chart with an empty series; _fill_chart() adds the bar sets, the month labels and the
// axis range later. The series and axes are made once and reused by every refresh.
QWidget* DebtsPage::_build_chart()
{
    auto* chart = new QChart();
    chart->setTitle(QStringLiteral("Надходження від замовників і виплати підрядникам за 12 місяців"));
    // Below the bars: a set per side and currency would not fit beside them.
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Amounts on the axis in the Ukrainian way, thousands apart.
    chart->setLocale(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    // setLocale() by itself leaves the axis labels as they are; this switch applies the locale to
    // them.
    chart->setLocalizeNumbers(true);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart_series = new QBarSeries(chart);
    chart->addSeries(chart_series);
    auto* months_axis = new QBarCategoryAxis(chart);
    auto* money_axis = new QValueAxis(chart);
    // Rounds the labels to whole units; the bars keep their cents.
    money_axis->setLabelFormat(QStringLiteral("%.0f"));
    // The axes have to belong to the chart before the series can be attached to them.
    chart->addAxis(months_axis, Qt::AlignBottom);
    chart->addAxis(money_axis, Qt::AlignLeft);
    chart_series->attachAxis(months_axis);
    chart_series->attachAxis(money_axis);
    chart_view = new QChartView(chart, this);
    chart_view->setObjectName(QStringLiteral("DebtsChart"));
    chart_view->setRenderHint(QPainter::Antialiasing);
    chart_view->setMinimumHeight(200);
    // The index is the month's place in months_, the same for every set, so a bar of either side
    // or any currency brings up the summary of the whole month.
    connect(chart_series, &QBarSeries::hovered, this, [this](bool status, int index, QBarSet*) {
        if (status)
            QToolTip::showText(QCursor::pos(), _month_summary(index), chart_view);
        else
            QToolTip::hideText();
    });
    connect(chart_series, &QBarSeries::clicked, this, [this](int index, QBarSet*) { _show_month(index); });
    // The filter lets the page learn of the view's resizes without a subclass of QChartView.
    chart_view->installEventFilter(this);
    return chart_view;
}

bool DebtsPage::eventFilter(QObject* watched, QEvent* event)
{
    // A widget already has its new size when the resize event is delivered, so width() can be used
    // before the view itself has handled the event.
    if (watched == chart_view && event->type() == QEvent::Resize)
        _fit_chart_to_width();
    return QWidget::eventFilter(watched, event);
}

void DebtsPage::_fit_chart_to_width()
{
    constexpr int NARROW = 720;
    // At 719 px the legend is hidden and the month labels stand upright; from 720 px on the legend
    // returns and the labels lie flat.
    const bool narrow = chart_view->width() < NARROW;
    QChart* chart = chart_view->chart();
    chart->legend()->setVisible(!narrow);
    for (QAbstractAxis* axis : chart->axes(Qt::Horizontal))
        axis->setLabelsAngle(narrow ? -90 : 0);
}

void DebtsPage::mark_stale()
{
    // A hidden page does no more than this, so several changes made while it is away cost one read
    // at the next showing.
    stale_ = true;
    if (isVisible()) {
        try {
            refresh();
        } catch (...) {
            // Left to the next showing.
        }
    }
}

void DebtsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!stale_)
        return;
    // Read when shown, unless whoever showed the page refreshes it right
    // away (a page switch does).
    QTimer::singleShot(0, this, [this] {
        // A refresh() between the showing and this deferred call has cleared the flag, which
        // spares a second read.
        if (!stale_)
            return;
        try {
            refresh();
        } catch (...) {
        }
    });
}

void DebtsPage::refresh()
{
    stale_ = false;
    const QDate as_of = as_of_edit->date();
    // Must be replaced before the tables are filled: their cells store indices into ageing_, and
    // the click handlers look parties up there.
    ageing_ = debts_ageing(repo, as_of);
    _refresh_chart();
    _fill_clients();
    _fill_actors();
}

void DebtsPage::_refresh_chart()
{
    const QDate as_of = as_of_edit->date();
    // The first day of the month stands for the whole month: 17 May and 30 May both ask for 1 May
    // and so for the same chart.
    months_ = money_by_month(repo, QDate(as_of.year(), as_of.month(), 1));
    _fill_chart();
}

void DebtsPage::_fill_chart()
{
    // clear() also deletes the old bar sets, so new ones can be appended without piling up.
    chart_series->clear();
    // A set per side and currency: amounts are never added across currencies.
    std::map<QString, QVector<double>> received, paid;
    for (int m = 0; m < months_.size(); ++m) {
        for (const auto& [currency, cents] : months_[m].received_cents) {
            auto& values = received[currency];
            // Gives a currency a zero for every month when it first appears; later calls change
            // nothing. With USD paid in the fourth of twelve months alone, its set is three zeros,
            // the amount and eight zeros, so each bar stands over its own month.
            values.resize(months_.size());
            values[m] = money::from_cents(cents);
        }
        for (const auto& [currency, cents] : months_[m].paid_cents) {
            auto& values = paid[currency];
            values.resize(months_.size());
            values[m] = money::from_cents(cents);
        }
    }
    // The highest single bar across both sides and all currencies. Bars stand side by side and are
    // not stacked, so the maximum sets the axis and not the sum.
    double top = 0;
    const auto add_sets = [&](const std::map<QString, QVector<double>>& side, const QString& caption) {
        for (const auto& [currency, values] : side) {
            auto* set = new QBarSet(caption + QStringLiteral(", ") + currency);
            for (double v : values) {
                *set << v;
                top = std::max(top, v);
            }
            chart_series->append(set);
        }
    };
    // Received comes first, so its bars stand to the left of the paid ones within each month.
    add_sets(received, QStringLiteral("Отримано"));
    add_sets(paid, QStringLiteral("Виплачено"));

    QStringList categories;
    // A category axis takes a label once and drops repeats, so the year is needed to tell the same
    // month of two years apart.
    for (const MonthFlow& f : months_)
        categories << f.month.toString(QStringLiteral("MM.yy"));
    QChart* chart = chart_view->chart();
    for (QAbstractAxis* axis : chart->axes(Qt::Horizontal)) {
        if (auto* months_axis = qobject_cast<QBarCategoryAxis*>(axis)) {
            months_axis->clear();
            months_axis->append(categories);
        }
    }
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical)) {
        if (auto* money_axis = qobject_cast<QValueAxis*>(axis)) {
            // Leaves 5% of air over the highest bar: 1000 gives a range up to 1050, which
            // applyNiceNumbers() then rounds. With no money at all the range is 0 to 1, as one of
            // zero length could not be drawn.
            money_axis->setRange(0, top > 0 ? top * 1.05 : 1.0);
            money_axis->applyNiceNumbers();
        }
    }
}

QString DebtsPage::_month_summary(int month_index) const
{
    // An index that fits no month gives an empty text, for which QToolTip shows nothing.
    if (month_index < 0 || month_index >= months_.size())
        return QString();
    const MonthFlow& f = months_[month_index];
    const QLocale ukrainian(QLocale::Ukrainian, QLocale::Ukraine);
    QStringList lines = {ukrainian.toString(f.month, QStringLiteral("MMMM yyyy"))};
    const auto side = [&lines](const QString& caption, const std::map<QString, qint64>& map) {
        QStringList amounts;
        for (const auto& [currency, cents] : map) {
            // Zero amounts are left out: UAH 1500 with USD 0 lists the UAH amount alone, and a
            // side left with none gets a dash.
            if (cents)
                amounts << money_text(cents, currency);
        }
        lines << caption + (amounts.isEmpty() ? QStringLiteral("—") : amounts.join(QStringLiteral("; ")));
    };
    side(QStringLiteral("Отримано від замовників: "), f.received_cents);
    side(QStringLiteral("Виплачено підрядникам: "), f.paid_cents);
    return lines.join(QLatin1Char('\n'));
}

void DebtsPage::_fill_clients()
{
    remind_delegate->reset_button_state();
    clients_table->setUpdatesEnabled(false);
    // Worked out once, so all rows are judged against the same moment. A reminder exactly
    // RECENT_REMINDER_DAYS old still counts as recent.
    const QDateTime recent = QDateTime::currentDateTime().addDays(-RECENT_REMINDER_DAYS);
    fill_ageing_rows<ClientAgeing>(
        clients_table, ageing_.clients, ageing_.client_totals, &client_id_of,
        [this, recent](int row, const ClientAgeing& c, const QString& currency, bool first) {
            // The index comes from the element's address, which works because the party is passed
            // by reference all the way from ageing_.clients: the third client gives 2. A copy on
            // the way would break it.
            const int index = int(&c - ageing_.clients.constData());
            QString when;
            // The date stands on the client's first line alone; the lines of its other currencies
            // get an empty cell.
            if (first && c.last_reminder)
                when = QLocale(QLocale::Ukrainian).toString(c.last_reminder->toLocalTime().date(), QStringLiteral("dd.MM.yyyy"));
            auto* reminder = cell(when, c.client_id, index, currency, false);
            if (first && c.last_reminder && *c.last_reminder >= recent) {
                // Reminded within the week: marked, so nobody sends another too soon.
                reminder->setText(when + QStringLiteral(" ●"));
                reminder->setForeground(QColor(QStringLiteral("#B45309")));
                reminder->setToolTip(QStringLiteral("Нагадування надіслано протягом останніх %1 днів")
                                         .arg(RECENT_REMINDER_DAYS));
                // Tints the cells already placed on this line, up to the reminder column. The
                // reminder cell is not in the table yet, so it gets its tint separately below.
                for (int col = 0; col < REMINDER_COLUMN; ++col)
                    if (QTableWidgetItem* item = clients_table->item(row, col))
                        item->setData(RowTintDelegate::ROLE_BG_KEY, QStringLiteral("yellow"));
                reminder->setData(RowTintDelegate::ROLE_BG_KEY, QStringLiteral("yellow"));
            }
            clients_table->setItem(row, REMINDER_COLUMN, reminder);
            // The reminder goes to a client and not to a currency, so one button on the first line
            // is enough. The button column has no item on the client's other lines.
            if (!first)
                return;
            // An address of blanks counts as none. The button is then still listed, with a tooltip
            // that says why it can't be used.
            const bool has_address = !c.email.trimmed().isEmpty();
            auto* button = cell(QString(), c.client_id, index, currency, false);
            // The button's click handler reads this role, while ROLE_ID, set by cell(), serves
            // plain cell clicks.
            button->setData(ActionCellDelegate::ROLE_RECORD_ID, c.client_id);
            ActionCellDelegate::set_buttons(button,
                            QVariantList{ActionCellDelegate::text_button(
                                REMIND_TEXT,
                                has_address ? QStringLiteral("Надіслати нагадування про оплату на ") + c.email
                                            : QStringLiteral("У замовника не вказано email"),
                                has_address)});
            clients_table->setItem(row, REMIND_BUTTON_COLUMN, button);
        });
    fit_ageing_columns(clients_table);
    clients_table->setUpdatesEnabled(true);
}

void DebtsPage::_fill_actors()
{
    actors_table->setUpdatesEnabled(false);
    // The last callback argument goes unused: each currency line shows the actor's balance in that
    // currency, so the first line needs no special treatment.
    fill_ageing_rows<ActorAgeing>(actors_table, ageing_.actors, ageing_.actor_totals, &actor_id_of,
                                  [this](int row, const ActorAgeing& a, const QString& currency, bool) {
                                      const int index = int(&a - ageing_.actors.constData());
                                      // The actor's whole balance in this currency
                                      // (advances already paid count against it).
                                      actors_table->setItem(
                                          row, BALANCE_COLUMN,
                                          cell(format_money(a.balance.value(currency), currency), a.actor_id, index,
                                               currency, true));
                                  });
    fit_ageing_columns(actors_table);
    actors_table->setUpdatesEnabled(true);
}

void DebtsPage::_on_clients_cell(int row, int column)
{
    const QTableWidgetItem* item = clients_table->item(row, column);
    // Stops on totals lines, whose index is -1, and where there is no item, as in the button
    // column beneath a client's first line.
    if (!item || item->data(ROLE_INDEX).toInt() < 0)
        return;
    const int index = item->data(ROLE_INDEX).toInt();
    // The name opens the client, and a bucket column opens the projects behind it: two columns
    // past BUCKET_COLUMN0 is bucket 2, "61–90 днів". A click on currency, total or reminder does
    // nothing.
    if (column == NAME_COLUMN)
        _open_client(item->data(ROLE_ID).toLongLong());
    else if (column >= BUCKET_COLUMN0 && column < TOTAL_COLUMN)
        _show_bucket(true, index, item->data(ROLE_CURRENCY).toString(), column - BUCKET_COLUMN0);
}

// Follows the same rules as _on_clients_cell(); the false handed to _show_bucket() makes it look
// the index up in ageing_.actors.
void DebtsPage::_on_actors_cell(int row, int column)
{
    const QTableWidgetItem* item = actors_table->item(row, column);
    if (!item || item->data(ROLE_INDEX).toInt() < 0)
        return;
    const int index = item->data(ROLE_INDEX).toInt();
    if (column == NAME_COLUMN)
        _open_actor(item->data(ROLE_ID).toLongLong());
    else if (column >= BUCKET_COLUMN0 && column < TOTAL_COLUMN)
        _show_bucket(false, index, item->data(ROLE_CURRENCY).toString(), column - BUCKET_COLUMN0);
}

void DebtsPage::open_selected(QAbstractItemView* list)
{
    auto* table = qobject_cast<QTableWidget*>(list);
    // The cast gives null for a view that is no QTableWidget, and a table other than these two is
    // turned away as well.
    if (!table || (table != clients_table && table != actors_table) || table->currentRow() < 0)
        return;
    int column = table->currentColumn();
    // Outside the buckets the row's name stands in, so opening from the total cell opens the
    // client or actor, where a click would do nothing. A totals line still opens nothing, since
    // the cell handler stops on its index.
    if (column < BUCKET_COLUMN0 || column >= TOTAL_COLUMN)
        column = NAME_COLUMN;
    if (table == clients_table)
        _on_clients_cell(table->currentRow(), column);
    else
        _on_actors_cell(table->currentRow(), column);
}

QList<QAbstractItemView*> DebtsPage::key_lists() const
{
    return {clients_table, actors_table};
}

void DebtsPage::_open_client(qint64 client_id)
{
    if (!open_right_panel)
        return;
    open_right_panel([this, client_id](QWidget* parent) {
        // An update and a deletion are both answered with mark_stale(), as either can change the
        // amounts in the tables. The title is read from the panel's own field once the panel has
        // been built.
        auto* panel = new ClientDetail(
            repo, client_id, [this](qint64) { mark_stale(); }, [this](qint64) { mark_stale(); }, parent);
        return PanelSpec{panel, panel->data_tab->company_edit->text()};
    });
}

void DebtsPage::_open_actor(qint64 actor_id)
{
    if (!open_right_panel)
        return;
    QString name;
    // The title comes from the last ageing read and not from the panel; an actor who isn't in that
    // list leaves it empty.
    for (const ActorAgeing& a : ageing_.actors)
        if (a.actor_id == actor_id)
            name = a.name;
    open_right_panel([this, actor_id, name](QWidget* parent) {
        auto* panel = new VoiceActorDetail(
            repo, actor_id, [this](qint64) { mark_stale(); }, [this](qint64) { mark_stale(); }, parent);
        return PanelSpec{panel, name};
    });
}

void DebtsPage::_show_bucket(bool clients_side, int index, const QString& currency, int bucket)
{
    // Stays null when the index doesn't fit the chosen side, and nothing is opened then.
    const QVector<AgedItem>* items = nullptr;
    QString name;
    if (clients_side && index >= 0 && index < ageing_.clients.size()) {
        items = &ageing_.clients[index].items;
        name = ageing_.clients[index].name;
    } else if (!clients_side && index >= 0 && index < ageing_.actors.size()) {
        items = &ageing_.actors[index].items;
        name = ageing_.actors[index].name;
    }
    if (!items || !open_right_panel)
        return;
    // Copied before the panel opens. Opening can flush the panel on show, whose report may run
    // refresh() and replace ageing_, and then the items pointer would no longer be valid.
    QVector<AgedItem> chosen;
    for (const AgedItem& it : *items)
        if (it.currency == currency && it.bucket == bucket)
            chosen.append(it);
    const QString title = name + QStringLiteral(" — ") + BUCKET_TITLES.value(bucket) + QStringLiteral(", ") + currency;
    open_right_panel([chosen, clients_side, title](QWidget* parent) {
        QStringList headers = {QStringLiteral("Номер"), QStringLiteral("Дата"), QStringLiteral("Назва"),
                               QStringLiteral("Сума"), QStringLiteral("Відлік від")};
        if (clients_side)
            headers << QStringLiteral("Рахунки");
        auto* table = new QTableWidget(int(chosen.size()), int(headers.size()), parent);
        table->setObjectName(QStringLiteral("DebtsBucketTable"));
        table->setHorizontalHeaderLabels(headers);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->setVisible(false);
        for (int r = 0; r < chosen.size(); ++r) {
            const AgedItem& it = chosen[r];
            const QStringList texts = {it.project_number, it.date.toString(QStringLiteral("dd.MM.yyyy")), it.title,
                                       money_text(it.cents, it.currency),
                                       it.aged_from.toString(QStringLiteral("dd.MM.yyyy")),
                                       it.invoice_numbers.join(QStringLiteral(", "))};
            // texts has six strings for both sides, but the loop stops at the number of headers,
            // so the invoice numbers are left out for actors, who have five columns.
            for (int c = 0; c < headers.size(); ++c) {
                auto* item = new QTableWidgetItem(texts[c]);
                if (c == 3)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table->setItem(r, c, item);
            }
        }
        table->resizeColumnsToContents();
        // Set after the columns were fitted to their contents, so the title column takes the spare
        // width and the others keep their fitted one.
        table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        return PanelSpec{table, title};
    });
}

void DebtsPage::_show_month(int month_index)
{
    if (month_index < 0 || month_index >= months_.size() || !open_right_panel)
        return;
    // Copied out of months_, which a refresh while the panel opens could replace.
    const QDate month = months_[month_index].month;
    Rows payments;
    try {
        // Read before the panel is asked for, so a failure shows a message and leaves the present
        // panel in place.
        payments = payments_in_month(repo, month);
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Оплати за місяць"),
                             MessageBox::with_error(QStringLiteral("Не вдалося прочитати оплати."), error_text(e)));
        return;
    }
    const QString title = QLocale(QLocale::Ukrainian, QLocale::Ukraine).toString(month, QStringLiteral("MMMM yyyy"));
    open_right_panel([payments, title](QWidget* parent) {
        auto* table = new QTableWidget(int(payments.size()), 0, parent);
        table->setObjectName(QStringLiteral("DebtsMonthPayments"));
        // The first payment decides the columns and the headers, and the other rows are read by
        // the same keys. A month without payments gives a table with no rows and no columns.
        const QStringList keys = payments.isEmpty() ? QStringList() : payments.first().keys();
        table->setColumnCount(int(keys.size()));
        table->setHorizontalHeaderLabels(keys);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->setVisible(false);
        for (int r = 0; r < payments.size(); ++r)
            for (int c = 0; c < keys.size(); ++c)
                table->setItem(r, c, new QTableWidgetItem(payments[r].text(keys[c])));
        table->resizeColumnsToContents();
        return PanelSpec{table, QStringLiteral("Оплати: ") + title};
    });
}

// Prepares the letter, shows it in the dialog and hands over the callback that records it. The
// dialog takes the first attachment apart from the rest: files a, b and c go in as a, then b and
// c, and with no files as an empty path and an empty list.
void DebtsPage::_remind(qint64 client_id)
{
    ReminderLetter letter;
    QString name;
    for (const ClientAgeing& c : ageing_.clients)
        if (c.client_id == client_id)
            name = c.name;
    try {
        // Made for the date set on the page and not for today, so the letter speaks of the same
        // day as the table.
        letter = reminder_letter(repo, client_id, as_of_edit->date());
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Нагадування"),
                             MessageBox::with_error(QStringLiteral("Не вдалося підготувати нагадування."), error_text(e)));
        return;
    }
    // Nothing goes out before the user presses "Надіслати" in the dialog.
    EmailSendDialog dialog(repo,
                           {.client_id = client_id,
                            .recipient_email = letter.to,
                            .subject = letter.subject,
                            .body = letter.body,
                            .attachment_path = letter.attachments.value(0),
                            .recipient_name = name,
                            .more_attachment_paths = letter.attachments.mid(1),
                            .missing_attachments = letter.missing,
                            .template_key = QStringLiteral("client_reminder"),
                            .record_sent =
                                [this, client_id, letter](const QString& to, const QString& subject,
                                                          const QString& body) {
                                    // The address, subject and body can differ from what was
                                    // prepared, so the record takes those the dialog reports. The
                                    // letter's other fields are kept as prepared.
                                    ReminderLetter sent = letter;
                                    sent.to = to;
                                    sent.subject = subject;
                                    sent.body = body;
                                    record_reminder(repo, client_id, sent);
                                }},
                           this);
    // An accepted dialog makes the page read again, which brings the new reminder date and its
    // mark into the table.
    if (Desktop::exec_dialog(dialog) == QDialog::Accepted)
        mark_stale();
}
