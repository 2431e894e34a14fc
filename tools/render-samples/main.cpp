// render-samples DATA_ROOT OUT_DIR
//
// Builds sample documents from a filled studio (DATA_ROOT holds
// data/db/app.sqlite, as seed-studio makes it) with the real builders and
// writes them into OUT_DIR: invoice.pdf (the client with the most projects),
// act.pdf (projects in two currencies, from registry-shaped snapshot rows),
// client_report.pdf and actor_report.pdf (the voice actor with the most
// engagements). The database is only read.

#include "core/store/db.h"
#include "core/paths.h"
#include "core/documents/pdf_documents.h"
#include "core/store/repository.h"
#include "core/timeutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace pdf_documents;

namespace {

// Returns the exit status along with printing the message, so main can stop with a single return
// statement.
int fail(const QString& text)
{
    QTextStream(stderr) << "render-samples: " << text << "\n";
    return 1;
}

// Takes the one value the query selects, with 0 as the fallback. The callers select ids, and main
// reads a client id of 0 as no match.
qint64 pick(Connection& conn, const QString& sql)
{
    return query_value(conn, sql, {}, 0).toLongLong();
}

// Puts the values of a live project row under the snapshot names that the act is built from. Only
// these six keys are carried over; a column the act needs in addition must be added here.
Row as_snapshot(const Row& project)
{
    return Row::from_map({{"project_id", project.value("id")},
                          {"project_number_snapshot", project.value("project_number")},
                          {"project_title_snapshot", project.value("title")},
                          {"project_date_snapshot", project.value("created_date")},
                          {"amount_snapshot", project.value("total_amount")},
                          {"currency_snapshot", project.value("currency")}});
}

// Copies one finished PDF out of the temporary root under a fixed name and prints the path on
// stdout. A failed copy throws, and the catch in main turns that into exit status 1.
void copy_out(const QString& from, const QString& out_dir, const QString& name)
{
    const QString target = QDir(out_dir).filePath(name);
    // QFile::copy refuses to overwrite, so without this a second run into the same directory would
    // fail on the first document.
    QFile::remove(target);
    if (!QFile::copy(from, target))
        throw KelvoError(QStringLiteral("Cannot copy %1 to %2").arg(from, target));
    std::printf("%s\n", qPrintable(target));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so this must
    // come first. A value already set in the environment is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2)
        return fail("usage: render-samples DATA_ROOT OUT_DIR");
    const QString db_path = QDir(args[0]).filePath(QStringLiteral("data/db/") + DB_FILE_NAME);
    // A mistyped DATA_ROOT ends here with the path in the message, before a connection is opened.
    if (!QFileInfo(db_path).isFile())
        return fail("no database at " + db_path);
    // Made absolute so that the printed paths can be used from any directory.
    const QString out_dir = QFileInfo(args[1]).absoluteFilePath();
    if (!QDir().mkpath(out_dir))
        return fail("cannot make " + out_dir);

    // The directory and the PDFs in it are deleted when main returns, so a document has to be
    // copied out before then.
    QTemporaryDir work;
    if (!work.isValid())
        return fail("cannot make a temporary directory");
    // Must precede the first builder call. The database path was already worked out from
    // DATA_ROOT, so moving the root does not affect it.
    set_app_root_for_tests(work.path()); // the builders write under <root>/documents

    try {
        ConnectionPtr conn = connect(db_path);
        Repo repo(*conn);
        const QString supplier = repo.get_studio_profile().text("supplier_requisites_text");

        // The invoice: the client with the most projects, its newest projects.
        const qint64 busy_client = pick(*conn, "SELECT p.client_id FROM projects p GROUP BY p.client_id "
                                               "ORDER BY COUNT(*) DESC, p.client_id LIMIT 1");
        // Stops before an id of 0 is used to look up a client.
        if (busy_client == 0)
            return fail("the database has no projects");
        const Row client = repo.get_client(busy_client);
        const Rows client_projects = repo.list_client_projects(busy_client);
        // Keeps the first 12 rows in the order the repository lists them: a client with 30
        // projects gets 12 lines, one with 5 gets all 5. The client report further down uses the
        // uncut list.
        Rows invoice_projects;
        for (const Row& p : client_projects) {
            if (invoice_projects.size() < 12)
                invoice_projects << p;
        }
        const GeneratedDocument invoice = build_templated_client_document_pdf(
            {.doc_type = "INVOICE",
             .doc_number = repo.next_document_number("INVOICE"),
             .created_date = today_local_date(),
             .client = client,
             .projects = invoice_projects,
             .supplier_requisites_text = supplier,
             .template_text = repo.get_client_document_template(busy_client, "INVOICE")});
        copy_out(invoice.file_path, out_dir, "invoice.pdf");

        // The act: a client whose projects are in at least two currencies.
        const qint64 multi_client = pick(*conn, "SELECT client_id FROM projects GROUP BY client_id "
                                                "HAVING COUNT(DISTINCT currency) >= 2 ORDER BY COUNT(*) DESC, client_id LIMIT 1");
        // If no client has projects in two currencies, the act is still made, for the busiest
        // client, and then shows a single currency.
        const qint64 act_client_id = multi_client != 0 ? multi_client : busy_client;
        const Row act_client = repo.get_client(act_client_id);
        QMap<QString, int> per_currency;
        Rows act_rows;
        for (const Row& p : repo.list_client_projects(act_client_id)) {
            // The reference points into the map, where a new currency starts at 0, so the
            // increment below is remembered for later rows. With 9 projects in one currency and 3
            // in another, the act gets 4 + 3 = 7 rows. A plain limit on the total could fill up
            // with one currency.
            int& n = per_currency[normalize_currency_code(p.text("currency"))];
            if (n < 4) {
                act_rows << as_snapshot(p);
                ++n;
            }
        }
        // The fields match the invoice call, but the rows here are snapshots instead of live
        // projects.
        const GeneratedDocument act = build_templated_client_document_pdf(
            {.doc_type = "ACT",
             .doc_number = repo.next_document_number("ACT"),
             .created_date = today_local_date(),
             .client = act_client,
             .projects = act_rows,
             .supplier_requisites_text = supplier,
             .template_text = repo.get_client_document_template(act_client_id, "ACT")});
        copy_out(act.file_path, out_dir, "act.pdf");

        // The client report over every project of the busiest client.
        const QString client_report = build_client_report_pdf({.client = client,
                                                               .rows = client_projects,
                                                               .start_date = QString(),
                                                               .end_date = QString(),
                                                               .unpaid_only = false,
                                                               .balance_map = repo.get_client_balance_map(busy_client),
                                                               .debt_map = repo.get_client_debt_map(busy_client)});
        copy_out(client_report, out_dir, "client_report.pdf");

        // The voice-actor report: the live actor with the most engagements.
        const qint64 busy_actor = pick(*conn, "SELECT e.voice_actor_id FROM project_voice_actors e "
                                              "JOIN voice_actors a ON a.id = e.voice_actor_id WHERE a.deleted_at IS NULL "
                                              "GROUP BY e.voice_actor_id ORDER BY COUNT(*) DESC, e.voice_actor_id LIMIT 1");
        const std::optional<Row> actor = repo.get_voice_actor(busy_actor);
        // There is no test of the id for 0 here; the empty optional ends the run.
        if (!actor)
            return fail("the database has no voice actor with engagements");
        Rows items = repo.list_voice_actor_project_items(busy_actor);
        // Iterates by reference, because the changed rows themselves go to the report.
        for (Row& item : items) {
            // Completed as the report dialog does: the fee's currency under both keys.
            QString cur = item.text("currency").trimmed();
            // A blank currency counts as hryvnia: spaces alone become UAH, while " USD " is only
            // trimmed to USD.
            if (cur.isEmpty())
                cur = QStringLiteral("UAH");
            item.set("currency", cur);
            item.set("fee_currency", cur);
            // The item now passes for a project row: its id becomes that of the project and its
            // total becomes the fee of the actor, not the price of the whole project.
            item.set("id", item.value("project_id"));
            item.set("total_amount", item.value("fee"));
        }
        const QString actor_report = build_actor_report_pdf({.actor = *actor,
                                                             .rows = items,
                                                             .start_date = QString(),
                                                             .end_date = QString(),
                                                             .unpaid_only = false,
                                                             .free_only = false});
        copy_out(actor_report, out_dir, "actor_report.pdf");
        // The container sizes are cast because %lld needs exactly long long.
        std::printf("invoice: %lld projects; act: %lld rows; client report: %lld rows; actor report: %lld rows\n",
                    static_cast<long long>(invoice_projects.size()), static_cast<long long>(act_rows.size()),
                    static_cast<long long>(client_projects.size()), static_cast<long long>(items.size()));
    } catch (const std::exception& e) {
        set_app_root_for_tests(QString());
        return fail(error_text(e));
    }
    set_app_root_for_tests(QString());
    return 0;
}
