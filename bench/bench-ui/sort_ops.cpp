// Sorting the projects page by a click on a column's header, on the seeded
// studio: the whole list ordered within its groups and painted.
//
//   op=projects_header_sort rows=<shown> clicks=<n> max_ms=<slowest> ms=<median>
//
// Each sample is one click: a column sorted for the first time (the names'
// collation keys made) or the same column reversed.
#include "bench_ui.h"
#include "ui/main_window.h"
#include "ui/pages/projects_page.h"
#include "ui/widgets/list_sort.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace {

void click_header(QHeaderView* header, int column)
{
    const QPointF at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2.0,
                     header->height() / 2.0);
    const QPointF global = header->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
}

void projects_header_sort(BenchContext& ctx)
{
    ProjectsPage* page = ctx.window.projects_page;
    QHeaderView* header = page->table->horizontalHeader();
    const int columns[] = {ProjectsPage::COL_TITLE, ProjectsPage::COL_CLIENT, ProjectsPage::COL_AMOUNT,
                           ProjectsPage::COL_DATE, ProjectsPage::COL_NUM};
    std::vector<double> times;
    for (int run = 0; run < ctx.runs; ++run) {
        page->refresh_page(); // the store's order: every column is sorted afresh
        QCoreApplication::processEvents();
        for (int column : columns) {
            for (int click = 0; click < 2; ++click) {
                QElapsedTimer timer;
                timer.start();
                click_header(header, column);
                QCoreApplication::processEvents(); // the table paints here
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
    }
    const int shown = page->table->model()->rowCount();
    page->refresh_page();
    QCoreApplication::processEvents();
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    const double slowest = times.empty() ? 0 : times.back();
    print_op("projects_header_sort",
             QStringLiteral("rows=%1 clicks=%2 max_ms=%3").arg(shown).arg(times.size()).arg(slowest, 0, 'f', 1),
             median);
}

} // namespace

BENCH_UI_OP("projects_header_sort", projects_header_sort);
