// bench-ui DIR: times the refresh of the three list pages on a seeded studio
// directory (DIR/data/db/app.sqlite) and reports the peak memory.
//
//   op=projects_page_refresh rows=<n> ms=<median>
//   op=clients_page_refresh rows=<n> ms=<median>
//   op=actors_page_refresh rows=<n> ms=<median>
//   op=peak_memory mb=<n>           (resident set with the projects page's whole list shown)
//   op=peak_memory_all_ops mb=<n>   (the highest resident set over every op of the run)
// and the lines of every op group registered from the other files of this
// folder (panels and dialogs). `bench-ui DIR RUNS NAME` runs one group.
#include "bench_ui.h"
#include "core/store/db.h"
#include "core/paths.h"
#include "core/store/repository.h"
#include "ui/copy_support.h"
#include "ui/main_window.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/styles.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTableWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

std::vector<std::pair<const char*, BenchOp>>& registered_ops()
{
    static std::vector<std::pair<const char*, BenchOp>> ops;
    return ops;
}

// The resident set of this process now, in MiB.
double resident_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

} // namespace

double median_ms(int runs, const std::function<void()>& op)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        op();
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void print_op(const char* name, const QString& extra, double ms)
{
    if (extra.isEmpty())
        std::printf("op=%s ms=%.1f\n", name, ms);
    else
        std::printf("op=%s %s ms=%.1f\n", name, qPrintable(extra), ms);
    std::fflush(stdout);
}

int register_bench_op(const char* name, BenchOp op)
{
    registered_ops().emplace_back(name, std::move(op));
    return int(registered_ops().size());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench-ui DIR [runs]\n");
        return 2;
    }
    const QString dir = QFileInfo(args.at(1)).absoluteFilePath();
    const int runs = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 5;
    const QString only = args.size() > 3 ? args.at(3) : QString(); // one op name, for profiling
    const QString db_path = QDir(dir).filePath(QStringLiteral("data/db/app.sqlite"));
    if (!QFileInfo::exists(db_path)) {
        std::fprintf(stderr, "no database at %s\n", qPrintable(db_path));
        return 2;
    }

    set_app_root_for_tests(dir);
    DataPaths paths = ensure_dirs();
    ConnectionPtr conn = connect(db_path);
    init_db(*conn);

    app.setStyleSheet(QSS);
    app.installEventFilter(new _CopySupportFilter(&app));
    MainWindow window(conn, paths);
    window.show();
    QCoreApplication::processEvents();
    // The studio as it opens: the projects page with its whole list read.
    window.projects_page->finish_fill();
    QCoreApplication::processEvents();
    const double first_page_mb = resident_mb();

    struct Page {
        const char* op;
        std::function<void()> refresh;
        std::function<int()> rows;
    };
    const Page pages[] = {
        {"projects_page_refresh", [&] { window.projects_page->refresh(); },
         [&] { return window.projects_page->table->model()->rowCount(); }},
        {"clients_page_refresh", [&] { window.clients_page->refresh(); },
         [&] { return window.clients_page->table->rowCount(); }},
        {"actors_page_refresh", [&] { window.actors_page->refresh(); },
         [&] { return window.actors_page->table->rowCount(); }},
    };
    int index = 0;
    for (const Page& page : pages) {
        window._switch_page(index++);
        if (!only.isEmpty() && only != QLatin1String(page.op))
            continue;
        QCoreApplication::processEvents();
        const double ms = median_ms(runs, page.refresh);
        std::printf("op=%s rows=%d ms=%.1f\n", page.op, page.rows(), ms);
        std::fflush(stdout);
    }

    auto ops = registered_ops();
    std::sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    BenchContext context{window, *window.repo, paths, dir, runs};
    for (auto& [name, op] : ops) {
        if (!only.isEmpty() && only != QLatin1String(name))
            continue;
        window._switch_page(0);
        QCoreApplication::processEvents();
        op(context);
    }

    std::printf("op=peak_memory mb=%.1f\n", first_page_mb);
    std::fflush(stdout);
    if (!only.isEmpty())
        return 0;
    // The store's share of each refresh, for comparison.
    Repo& repo = *window.repo;
    int n = 0;
    double ms = median_ms(runs, [&] {
        ListProjectsOptions options;
        options.show_all = true;
        n = int(repo.list_projects(options).size());
    });
    std::printf("op=store_list_projects rows=%d ms=%.1f\n", n, ms);
    ms = median_ms(runs, [&] {
        n = int(repo.list_clients().size());
        repo.get_total_clients_debt_map();
    });
    std::printf("op=store_list_clients_and_total_debt rows=%d ms=%.1f\n", n, ms);
    ms = median_ms(runs, [&] { n = int(repo.list_voice_actors(true).size()); });
    std::printf("op=store_list_voice_actors rows=%d ms=%.1f\n", n, ms);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("op=peak_memory_all_ops mb=%.1f\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
