// The voice actor panel and its report on the actor with the most engagements:
//
//   op=actor_panel_open rows=<engagements> ms=<median>    (opening until every tab is filled)
//   op=actor_report_dialog rows=<engagements> ms=<median> ("Згенерувати" until the PDF is written and registered)
//
// The reports made here are removed again (file and registry row), so the
// studio is left as it was.
#include "bench_ui.h"

#include "ui/desktop_seam.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/actors_page.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/panels/voice_actor_projects_tab.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QFile>
#include <QTableView>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdio>

namespace {

// The actor with the most engagements and their number.
std::pair<qint64, int> busiest_actor(Repo& repo)
{
    SQLite::Statement st(repo.conn.db(),
                         "SELECT pva.voice_actor_id, COUNT(*) FROM project_voice_actors pva "
                         "JOIN voice_actors va ON va.id = pva.voice_actor_id WHERE va.deleted_at IS NULL "
                         "GROUP BY pva.voice_actor_id ORDER BY 2 DESC, 1 ASC LIMIT 1");
    if (!st.executeStep())
        return {0, 0};
    return {st.getColumn(0).getInt64(), st.getColumn(1).getInt()};
}

void actor_panel_open(BenchContext& ctx)
{
    const auto busiest = busiest_actor(ctx.repo);
    const qint64 actor_id = busiest.first;
    const int engagements = busiest.second;
    if (actor_id == 0) {
        std::fprintf(stderr, "actor_panel_open: no engagements in this studio\n");
        return;
    }
    ctx.window._switch_page(2);
    QCoreApplication::processEvents();
    int rows = 0;
    const double ms = median_ms(ctx.runs, [&] {
        ctx.window.actors_page->_open_voice_actor(actor_id);
        auto* panel = qobject_cast<VoiceActorDetail*>(ctx.window.current_panel());
        rows = panel ? panel->projects_tab->table->model()->rowCount() : 0;
    });
    ctx.window.close_right_panel();
    QCoreApplication::processEvents();
    print_op("actor_panel_open", QStringLiteral("rows=%1 table_rows=%2").arg(engagements).arg(rows), ms);
}

void actor_report_dialog(BenchContext& ctx)
{
    const auto busiest = busiest_actor(ctx.repo);
    const qint64 actor_id = busiest.first;
    const int engagements = busiest.second;
    if (actor_id == 0)
        return;
    const bool was_test_mode = Desktop::test_mode();
    Desktop::set_test_mode(true); // no viewer window per run
    QList<qint64> made;
    const double ms = median_ms(ctx.runs, [&] {
        ReportDialog dialog(ctx.repo, QStringLiteral("actor"), actor_id, &ctx.window);
        dialog.date_from->setDate(QDate(1900, 1, 1));
        dialog.date_to->setDate(QDate::currentDate().addYears(50));
        dialog._generate();
        if (dialog.created_document_id)
            made.append(dialog.created_document_id);
    });
    for (qint64 id : made) {
        if (const auto document = ctx.repo.get_document(id)) {
            QFile::remove(document->text(QStringLiteral("file_path")));
            ctx.repo.delete_document(id);
        }
    }
    Desktop::reset();
    Desktop::set_test_mode(was_test_mode);
    print_op("actor_report_dialog", QStringLiteral("rows=%1 reports=%2").arg(engagements).arg(made.size()), ms);
}

} // namespace

BENCH_UI_OP("actor_panel_open", actor_panel_open);
BENCH_UI_OP("actor_report_dialog", actor_report_dialog);
