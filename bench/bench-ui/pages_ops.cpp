// Typing into the projects search on the seeded studio.
//
//   op=projects_search_keystroke chars=<n> rows=<shown> max_ms=<slowest> ms=<median>
//
// Each sample types one character of a query into the search field, the way
// a key press arrives, and lasts until the table has painted the result.
#include "bench_ui.h"
#include "ui/main_window.h"
#include "ui/pages/projects_page.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace {

void type_char(QLineEdit* edit, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &release);
}

void projects_search_keystroke(BenchContext& ctx)
{
    ProjectsPage* page = ctx.window.projects_page;
    QLineEdit* search = page->search;
    // A client's name as a user would type it, then a date: the first keys
    // match most of the list, the later ones narrow it.
    QString client_name;
    const QAbstractItemModel* model = page->table->model();
    for (int r = 0; r < model->rowCount() && client_name.isEmpty(); ++r)
        client_name = model->index(r, ProjectsPage::COL_CLIENT).data().toString();
    const QStringList queries = {client_name.left(9), QStringLiteral("2019-05")};

    // The user goes to the search field first, then types.
    search->setFocus();
    QCoreApplication::processEvents();
    std::vector<double> times;
    int shown = 0;
    for (int run = 0; run < ctx.runs; ++run) {
        for (const QString& query : queries) {
            search->clear();
            QCoreApplication::processEvents();
            for (const QChar c : query) {
                QElapsedTimer timer;
                timer.start();
                type_char(search, c);
                QCoreApplication::processEvents(); // the table paints here

                times.push_back(double(timer.nsecsElapsed()) / 1e6);
                shown = model->rowCount();
            }
        }
    }
    search->clear();
    QCoreApplication::processEvents();
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    const double slowest = times.empty() ? 0 : times.back();
    print_op("projects_search_keystroke",
             QStringLiteral("chars=%1 rows=%2 max_ms=%3").arg(times.size()).arg(shown).arg(slowest, 0, 'f', 1),
             median);
}

} // namespace

BENCH_UI_OP("projects_search_keystroke", projects_search_keystroke);
