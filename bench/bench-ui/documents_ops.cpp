// The client documents tab and the creation dialog on the seeded studio:
//   op=documents_tab_refresh rows=<n> ms=<median>   (the client with the most documents)
//   op=document_dialog_open rows=<n> ms=<median>    (invoice mode, the client with the most projects)
//   op=invoice_generate projects=50 ms=<median>     (from "Згенерувати PDF" until written and registered)
//   op=template_editor_open ms=<median>             (the invoice template of that client, loaded)
// The invoices made by the last op are deleted again, with their files.
#include "bench_ui.h"

#include "core/store/db.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/document_create_dialog.h"
#include "ui/dialogs/template_editor_dialog.h"
#include "ui/panels/client_documents_tab.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

namespace {

qint64 top_client(Repo& repo, const char* sql)
{
    return query_value(repo.conn, sql).toLongLong();
}

void run(BenchContext& c)
{
    Desktop::set_test_mode(true);
    const qint64 most_documents = top_client(
        c.repo, "SELECT client_id FROM documents WHERE client_id IS NOT NULL GROUP BY client_id "
                "ORDER BY COUNT(*) DESC LIMIT 1");
    {
        ClientDocumentsTab tab(c.repo, [&] { return std::optional<qint64>(most_documents); });
        const double ms = median_ms(c.runs, [&] { tab.refresh(); });
        print_op("documents_tab_refresh", QStringLiteral("rows=%1").arg(tab.table->rowCount()), ms);
    }

    const qint64 most_projects =
        top_client(c.repo, "SELECT client_id FROM projects GROUP BY client_id ORDER BY COUNT(*) DESC LIMIT 1");
    int rows = 0;
    const double open_ms = median_ms(c.runs, [&] {
        DocumentCreateDialog dialog(c.repo, most_projects, QStringLiteral("INVOICE"));
        rows = dialog.list->count();
    });
    print_op("document_dialog_open", QStringLiteral("rows=%1").arg(rows), open_ms);

    std::vector<qint64> made;
    const double generate_ms = median_ms(c.runs, [&] {
        DocumentCreateDialog dialog(c.repo, most_projects, QStringLiteral("INVOICE"));
        int ticked = 0;
        for (int i = 0; i < dialog.list->count() && ticked < 50; ++i) {
            QListWidgetItem* item = dialog.list->item(i);
            if (item->flags() & Qt::ItemIsUserCheckable) {
                item->setCheckState(Qt::Checked);
                ++ticked;
            }
        }
        dialog.generate_button->click();
        if (dialog.created_document_id() > 0)
            made.push_back(dialog.created_document_id());
    });
    print_op("invoice_generate", QStringLiteral("projects=50 made=%1").arg(made.size()), generate_ms);
    for (qint64 id : made) {
        const QString path = c.repo.get_document(id)->text(QStringLiteral("file_path"));
        c.repo.delete_document(id);
        QFile::remove(path);
    }
    const double editor_ms = median_ms(c.runs, [&] {
        TemplateEditorDialog dialog(c.repo, most_projects, QStringLiteral("INVOICE"));
    });
    print_op("template_editor_open", QString(), editor_ms);
    Desktop::set_test_mode(false);
    Desktop::reset();
}

}  // namespace

BENCH_UI_OP("documents", run);
