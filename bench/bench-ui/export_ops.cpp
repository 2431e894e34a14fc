// op=export_projects_xlsx / op=export_projects_csv: the projects page's whole
// list (no search, no toggle) taken as shown and written to a file of each
// format, with the number of rows written.
#include "bench_ui.h"
#include "core/export/table_export.h"
#include "ui/main_window.h"
#include "ui/pages/projects_page.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

void export_ops(BenchContext& context)
{
    MainWindow& window = context.window;
    window._switch_page(0);
    ProjectsPage* page = window.projects_page;
    page->search->clear();
    page->finish_fill();
    QTemporaryDir dir;
    const ExportProperties properties{QStringLiteral("Студія"), QDateTime::currentDateTime()};
    qsizetype rows = 0;
    const double xlsx_ms = median_ms(context.runs, [&] {
        const ExportTable table = page->export_table();
        rows = table.rows.size();
        write_xlsx(table, dir.filePath(QStringLiteral("Проєкти.xlsx")), properties);
    });
    print_op("export_projects_xlsx", QStringLiteral("rows=%1").arg(rows), xlsx_ms);
    const double csv_ms = median_ms(context.runs, [&] {
        const ExportTable table = page->export_table();
        rows = table.rows.size();
        write_csv(table, dir.filePath(QStringLiteral("Проєкти.csv")));
    });
    print_op("export_projects_csv", QStringLiteral("rows=%1").arg(rows), csv_ms);
}

} // namespace

BENCH_UI_OP("export", export_ops);
