// The client panel on a seeded studio:
//   op=client_panel_open projects=<n> payments=<n> ms=<median>
//       opening the client with the most projects until every tab is filled;
//   op=client_pay_all projects=200 ms=<median>
//       "Оплатити всі" on 200 unpaid projects of a client whose balance covers
//       them all (a scratch client made and removed around each run).
#include "bench_ui.h"

#include "core/store/db.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/clients_page.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/client_projects_model.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/widgets/payments_tab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <vector>

namespace {

void client_panel_open(BenchContext& ctx)
{
    // Picks the client with the most projects; on a tie the lowest id wins, so repeated runs
    // measure the same client. With no projects there is no row, and the op ends without printing
    // a line.
    const QVariant top = query_value(ctx.repo.conn,
                                     QStringLiteral("SELECT client_id FROM projects GROUP BY client_id "
                                                    "ORDER BY COUNT(*) DESC, client_id LIMIT 1"));
    if (top.isNull())
        return;
    const qint64 client_id = top.toLongLong();
    // The page switch and its pending events are finished here, so the first sample does not
    // include them.
    ctx.window._switch_page(1);
    QCoreApplication::processEvents();
    ClientDetail* panel = nullptr;
    // Each run overwrites panel, so afterwards it points to the one opened last. That panel has to
    // stay open until its rows are counted below.
    const double ms = median_ms(ctx.runs, [&] {
        ctx.window.clients_page->_open_client(client_id);
        panel = qobject_cast<ClientDetail*>(ctx.window.current_panel());
    });
    if (!panel)
        return;
    int projects = 0;
    // The model mixes group lines with project lines; only the latter count.
    for (const auto& line : panel->projects_tab->model->lines())
        projects += line.group ? 0 : 1;
    print_op("client_panel_open",
             QStringLiteral("projects=%1 payments=%2")
                 .arg(projects)
                 .arg(panel->payments_tab->table->rowCount()),
             ms);
    ctx.window.close_right_panel();
}

// Paying uses up the unpaid projects, so every run needs a fresh client. The loop keeps its own
// timer instead of calling median_ms, which would also time the setup and removal.
void client_pay_all(BenchContext& ctx)
{
    constexpr int kProjects = 200;
    MessageBox::set_test_mode(true); // no box may wait for a click
    std::vector<double> times;
    for (int run = 0; run < ctx.runs; ++run) {
        const qint64 client_id = ctx.repo.create_client(
            {.display_name = QStringLiteral("Bench pay-all"), .company_name = QStringLiteral("Bench pay-all")});
        // One payment of 200 * 10 = 2000 equals the sum of the project totals exactly; raising a
        // total without raising this would leave some projects uncovered.
        ctx.repo.add_client_payment(client_id, QStringLiteral("2024-01-01"), kProjects * 10.0, QStringLiteral("UAH"),
                                    QString());
        for (int i = 0; i < kProjects; ++i) {
            ctx.repo.create_project({.client_id = client_id,
                                     .title = QStringLiteral("Bench %1").arg(i),
                                     .created_date = QStringLiteral("2024-01-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                                     .total_amount = 10});
        }
        ctx.window.clients_page->_open_client(client_id);
        QCoreApplication::processEvents();
        auto* panel = qobject_cast<ClientDetail*>(ctx.window.current_panel());
        QElapsedTimer timer;
        timer.start();
        if (panel)
            panel->projects_tab->btn_pay_all->click();
        // Events queued by the click are handled before the clock is read, so they count towards
        // the sample.
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        ctx.window.close_right_panel();
        ctx.repo.delete_client(client_id);
    }
    MessageBox::set_test_mode(false);
    std::sort(times.begin(), times.end());
    // With an even number of runs this takes the upper middle value, for example the fourth
    // smallest of six.
    print_op("client_pay_all", QStringLiteral("projects=%1").arg(kProjects), times[times.size() / 2]);
    ctx.window.clients_page->refresh();
}

} // namespace

// Registration happens during static initialization, before main. The variable name is built from
// __LINE__, so each registration needs a line of its own.
BENCH_UI_OP("client_panel_open", client_panel_open);
BENCH_UI_OP("client_pay_all", client_pay_all);
