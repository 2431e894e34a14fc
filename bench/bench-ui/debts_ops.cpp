// op=debts_page_open: switching to the "Борги" page and reading it whole
// (the ageing of every client and actor as of today, the year's chart),
// with the number of clients and actors it shows.
//
// op=debts_chart: the year's money per month read and the chart filled again.
#include "bench_ui.h"
#include "ui/main_window.h"
#include "ui/pages/debts_page.h"

namespace {

void debts_ops(BenchContext& context)
{
    MainWindow& window = context.window;
    // The page as a click on "Борги" shows it: every switch reads it again.
    window._switch_page(3);
    const double open_ms = median_ms(context.runs, [&] { window._switch_page(3); });
    DebtsPage* page = window.debts_page;
    print_op("debts_page_open",
             QStringLiteral("clients=%1 actors=%2").arg(page->ageing().clients.size()).arg(page->ageing().actors.size()),
             open_ms);
    const double chart_ms = median_ms(context.runs, [&] { page->_refresh_chart(); });
    print_op("debts_chart", QString(), chart_ms);
    window._switch_page(0);
}

} // namespace

BENCH_UI_OP("debts", debts_ops);
