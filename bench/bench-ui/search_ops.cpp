// op=global_search_build records=<n> ms=<ms>: the header's search index read
// from the store (in the program on a thread of its own at the first use of
// the box; here waited for), with the records it holds.
//
// op=global_search_keystroke chars=<n> results=<n> ms=<median> max_ms=<worst>:
// a query of ten characters typed into the header's search box; each
// keystroke is one prefix of the query searched and its grouped results put
// in the box's list, as a key typed there does. The median and the worst
// keystroke over RUNS typings; `results` is what the whole query found.
#include "bench_ui.h"
#include "core/search/studio_search.h"
#include "ui/main_window.h"
#include "ui/studio_search_box.h"

#include <QElapsedTimer>
#include <QListWidget>

#include <algorithm>
#include <vector>

namespace {

void global_search_ops(BenchContext& context)
{
    StudioSearchBox* box = context.window.search_box;
    {
        // A search of its own: the box's may have been built already.
        StudioSearch search(context.window.conn);
        QElapsedTimer timer;
        timer.start();
        search.wait_until_ready();
        const double build_ms = double(timer.nsecsElapsed()) / 1e6;
        int records = 0;
        for (int k = 0; k < SEARCH_KIND_COUNT; ++k)
            records += search.indexed(SearchKind(k));
        print_op("global_search_build", QStringLiteral("records=%1").arg(records), build_ms);
    }
    box->search().wait_until_ready();

    const QString query = QStringLiteral("дубляж сер");
    std::vector<double> times;
    int results = 0;
    for (int run = 0; run < std::max(3, context.runs); ++run) {
        box->clear();
        for (int n = 1; n <= query.size(); ++n) {
            QElapsedTimer keystroke;
            keystroke.start();
            box->setText(query.left(n));
            box->refresh_results();
            times.push_back(double(keystroke.nsecsElapsed()) / 1e6);
            results = box->shown().total();
        }
    }
    box->close_results();
    box->clear();
    std::sort(times.begin(), times.end());
    std::printf("op=global_search_keystroke chars=%d results=%d ms=%.1f max_ms=%.1f\n", int(query.size()), results,
                times[times.size() / 2], times.back());
    std::fflush(stdout);
}

} // namespace

BENCH_UI_OP("global_search", global_search_ops);
