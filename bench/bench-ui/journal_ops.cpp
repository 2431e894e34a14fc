// op=history_tab_open: the "Історія" tab of the client with the most
// journal rows, shown and read whole, with the number of actions it lists.
//
// op=journal_window_open: the journal window built and filled with the
// newest actions of the whole studio.
#include "bench_ui.h"
#include "core/store/db.h"
#include "ui/dialogs/journal_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/clients_page.h"
#include "ui/panels/client_detail.h"
#include "ui/widgets/history_tab.h"
#include "ui/widgets/journal_list.h"

#include <QApplication>
#include <QTabWidget>
#include <QTableWidget>

namespace {

void journal_ops(BenchContext& context)
{
    MainWindow& window = context.window;
    const qint64 busiest = query_value(context.repo.conn,
                                       "SELECT client_id FROM journal_changes WHERE client_id IS NOT NULL "
                                       "GROUP BY client_id ORDER BY COUNT(*) DESC LIMIT 1")
                               .toLongLong();
    window._switch_page(1);
    window.clients_page->_open_client(busiest);
    auto* panel = qobject_cast<ClientDetail*>(window.current_panel());
    if (!panel) {
        print_op("history_tab_open", QStringLiteral("error=no_panel"), -1);
        return;
    }
    // From another tab to "Історія", as a click on the tab does: it reads
    // when it shows.
    const double open_ms = median_ms(context.runs, [&] {
        panel->tabs->setCurrentIndex(0);
        QApplication::processEvents();
        panel->tabs->setCurrentWidget(panel->history_tab);
    });
    print_op("history_tab_open", QStringLiteral("rows=%1").arg(panel->history_tab->list->table->rowCount()), open_ms);
    window.close_right_panel();

    int rows = 0;
    const double journal_ms = median_ms(context.runs, [&] {
        JournalDialog dialog(context.repo, {}, &window);
        dialog.show();
        QApplication::processEvents();
        rows = dialog.list->table->rowCount();
    });
    print_op("journal_window_open", QStringLiteral("rows=%1").arg(rows), journal_ms);
    window._switch_page(0);
}

} // namespace

BENCH_UI_OP("journal", journal_ops);
