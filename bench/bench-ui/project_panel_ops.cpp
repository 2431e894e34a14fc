// The project detail panel on the seeded studio:
//   op=project_panel_open engagements=3 clients=<n> actors=<n> ms=<median>
//     a stored project with three engagements, from the list click to the
//     filled form in the right panel
//   op=project_panel_new clients=<n> actors=<n> ms=<median>
//     an empty panel for a new project
#include "bench_ui.h"

#include "core/store/db.h"
#include "ui/main_window.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/actor_row.h"
#include "ui/panels/project_detail.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

qint64 project_with_three_engagements(Repo& repo)
{
    SQLite::Statement q(repo.conn.db(),
                        "SELECT project_id FROM project_voice_actors GROUP BY project_id "
                        "HAVING COUNT(*) = 3 ORDER BY project_id DESC LIMIT 1");
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

QString sizes(const ProjectDetail* panel)
{
    if (!panel)
        return QStringLiteral("panel=missing");
    return QStringLiteral("clients=%1 actors=%2")
        .arg(panel->client_combo->count())
        .arg(panel->_actor_rows.isEmpty() ? 0 : panel->_actor_rows.first()->actor_combo->count());
}

void project_panel_ops(BenchContext& ctx)
{
    ProjectsPage* page = ctx.window.projects_page;

    const qint64 id = project_with_three_engagements(ctx.repo);
    if (id == 0) {
        std::fprintf(stderr, "project_panel_open: no project with three engagements\n");
    } else {
        const double ms = median_ms(ctx.runs, [&] { page->_open_project(id); });
        auto* panel = qobject_cast<ProjectDetail*>(ctx.window.current_panel());
        print_op("project_panel_open", QStringLiteral("engagements=3 ") + sizes(panel), ms);
    }

    const double ms = median_ms(ctx.runs, [&] { page->_create_project(); });
    print_op("project_panel_new", sizes(qobject_cast<ProjectDetail*>(ctx.window.current_panel())), ms);
    ctx.window.close_right_panel();
    QCoreApplication::processEvents();
}

} // namespace

BENCH_UI_OP("project_panel", project_panel_ops);

