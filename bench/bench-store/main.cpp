// bench-store DIR [--runs N] [--cache-mb M] [--only NAME]
//
// Times the store's big listings on the database under DIR/data (made by
// seed-studio) against their floor: the fewest hand-written SQL statements
// that read the same rows and compute the same aggregates, every value of
// every row stepped through with the sqlite3 API. One line per listing:
//
//   op=<name> rows=<n> ms=<median> floor_ms=<median> ratio=<ms / floor_ms>
//
// Both sides run on the same connection (and so the same page cache); each is
// run once to warm up, then N times (default 7), alternating, and the median
// is reported. The connection is opened as the program opens it; --cache-mb
// gives it a page cache of M MiB instead of SQLite's default 2 MiB, to see
// what a larger cache would change. --only runs one listing (for profiling).

#include "core/store/db.h"
#include "core/paths.h"
#include "core/store/debts.h"
#include "core/store/repository.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ floor SQL

// Status group of a project row `p`, the first key of every project list.
#define STATUS_GROUP \
    "CASE WHEN p.work_status = 'IN_PROGRESS' AND p.client_paid = 0 THEN 0 " \
    "WHEN p.work_status = 'IN_PROGRESS' AND p.client_paid = 1 THEN 1 " \
    "WHEN p.work_status = 'COMPLETED' AND p.client_paid = 0 THEN 2 ELSE 3 END"

// Clients in list order.
const char* const CLIENTS_IN_ORDER =
    "SELECT * FROM clients ORDER BY COALESCE(company_name, display_name, '') COLLATE UKR, id";

// Per client and currency: the payments P, and the prices of the paid (A) and
// unpaid (U) projects; balance and debt per currency are P - A and
// max(0, U - P + A), a subtraction per key. A whole-table sum reads the table
// in storage order (NOT INDEXED): walking the client index instead costs a
// random row lookup per row.
const char* const CLIENT_PAYMENT_SUMS =
    "SELECT client_id, currency, SUM(amount) FROM client_payments NOT INDEXED GROUP BY client_id, currency";
const char* const CLIENT_PROJECT_SUMS =
    "SELECT client_id, COALESCE(currency, 'UAH'), "
    "  SUM(CASE WHEN client_paid = 1 THEN total_amount ELSE 0 END), "
    "  SUM(CASE WHEN client_paid = 1 THEN 0 ELSE total_amount END) "
    "FROM projects NOT INDEXED GROUP BY client_id, COALESCE(currency, 'UAH')";

// Every project with its client's name, in list order; and every engagement
// with its actor's name, fee and paid mark (in storage order: reading the raw
// rows is cheaper than SQLite's group_concat, so joining the names, counting
// and summing are left to the listing).
const char* const PROJECTS_IN_ORDER =
    "SELECT p.*, COALESCE(NULLIF(c.company_name, ''), NULLIF(c.display_name, ''), '') AS client_name "
    "FROM projects p LEFT JOIN clients c ON c.id = p.client_id "
    "ORDER BY " STATUS_GROUP ", p.created_date DESC, p.project_number DESC";
const char* const ENGAGEMENT_ROWS =
    "SELECT pva.project_id, COALESCE(va.display_name, pva.voice_actor_name_snapshot, ''), "
    "  COALESCE(pva.fee, 0), COALESCE(pva.paid_to_actor, 0) "
    "FROM project_voice_actors pva LEFT JOIN voice_actors va ON va.id = pva.voice_actor_id";

// One client's balance per currency (?1 = client). "+client_paid" keeps SQLite
// from walking the client_paid index (nearly every project is paid) instead
// of the client's own projects.
#define CLIENT_BALANCE_CTE \
    "WITH bal AS (SELECT currency, SUM(v) AS b FROM (" \
    "  SELECT currency, amount AS v FROM client_payments WHERE client_id = ?1 " \
    "  UNION ALL SELECT COALESCE(currency, 'UAH'), -total_amount FROM projects " \
    "  WHERE client_id = ?1 AND +client_paid = 1) GROUP BY currency) "

#define CLIENT_PROJECT_COLUMNS \
    "p.id, p.project_number, p.created_date, p.title, p.work_status, p.client_paid, p.currency, " \
    "p.total_amount, COALESCE(p.project_folder_path, '') AS project_folder_path, " \
    "CASE WHEN p.client_paid = 1 OR COALESCE(b.b, 0) + 1e-9 >= p.total_amount THEN 1 ELSE 0 END " \
    "  AS payment_possible "

// One client's projects in list order with payment_possible (?1 = client).
const char* const CLIENT_PROJECTS_IN_ORDER =
    CLIENT_BALANCE_CTE
    "SELECT " CLIENT_PROJECT_COLUMNS
    "FROM projects p LEFT JOIN bal b ON b.currency = COALESCE(p.currency, 'UAH') "
    "WHERE p.client_id = ?1 ORDER BY " STATUS_GROUP ", p.created_date DESC, p.id DESC";

// The engagements of one client's projects with the actors' names (?1 = client).
const char* const CLIENT_ENGAGEMENT_ROWS =
    "SELECT pva.project_id, COALESCE(va.display_name, pva.voice_actor_name_snapshot, '') "
    "FROM projects p JOIN project_voice_actors pva ON pva.project_id = p.id "
    "LEFT JOIN voice_actors va ON va.id = pva.voice_actor_id WHERE p.client_id = ?1";

// One client's projects with the newest invoice covering each, in the order
// of the invoice dialog (?1 = client).
const char* const CLIENT_INVOICE_STATE =
    CLIENT_BALANCE_CTE
    "SELECT " CLIENT_PROJECT_COLUMNS ", li.invoice_id, COALESCE(d.doc_number, '') AS invoice_number, "
    "  li.invoice_id IS NOT NULL AS has_invoice "
    "FROM projects p LEFT JOIN bal b ON b.currency = COALESCE(p.currency, 'UAH') "
    "LEFT JOIN (SELECT dp.project_id, MAX(x.id) AS invoice_id FROM document_projects dp "
    "           JOIN documents x ON x.id = dp.document_id "
    "           WHERE x.client_id = ?1 AND x.doc_type = 'INVOICE' GROUP BY dp.project_id) li "
    "  ON li.project_id = p.id "
    "LEFT JOIN documents d ON d.id = li.invoice_id "
    "WHERE p.client_id = ?1 ORDER BY has_invoice, p.created_date, p.project_number";

// Live actors in list order; per actor and currency the payments, and the
// fees of the paid and unpaid engagements.
const char* const ACTORS_IN_ORDER =
    "SELECT * FROM voice_actors WHERE deleted_at IS NULL ORDER BY display_name COLLATE UKR, id";
const char* const ACTOR_PAYMENT_SUMS =
    "SELECT voice_actor_id, currency, SUM(amount) FROM voice_actor_payments NOT INDEXED "
    "GROUP BY voice_actor_id, currency";
const char* const ACTOR_ENGAGEMENT_SUMS =
    "SELECT voice_actor_id, COALESCE(fee_currency, 'UAH'), "
    "  SUM(CASE WHEN COALESCE(paid_to_actor, 0) > 0 THEN COALESCE(fee, 0) ELSE 0 END), "
    "  SUM(CASE WHEN COALESCE(paid_to_actor, 0) > 0 THEN 0 ELSE COALESCE(fee, 0) END) "
    "FROM project_voice_actors NOT INDEXED WHERE voice_actor_id IS NOT NULL "
    "GROUP BY voice_actor_id, COALESCE(fee_currency, 'UAH')";

// One actor's engagements with their projects and whether each can be paid (?1 = actor).
const char* const FLOOR_ACTOR_ITEMS =
    "WITH bal AS (SELECT currency, SUM(v) AS b FROM ("
    "  SELECT currency, amount AS v FROM voice_actor_payments WHERE voice_actor_id = ?1 "
    "  UNION ALL SELECT COALESCE(fee_currency, 'UAH'), -COALESCE(fee, 0) FROM project_voice_actors "
    "  WHERE voice_actor_id = ?1 AND COALESCE(paid_to_actor, 0) > 0) GROUP BY currency) "
    "SELECT p.id AS project_id, p.created_date, p.title, COALESCE(pva.fee_currency, 'UAH') AS currency, "
    "  COALESCE(p.project_folder_path, '') AS project_folder_path, COALESCE(pva.fee, 0) AS fee, "
    "  CASE WHEN COALESCE(pva.paid_to_actor, 0) > 0 THEN 1 ELSE 0 END AS paid, "
    "  CASE WHEN COALESCE(pva.paid_to_actor, 0) > 0 OR COALESCE(b.b, 0) >= COALESCE(pva.fee, 0) "
    "       THEN 1 ELSE 0 END AS payment_possible "
    "FROM project_voice_actors pva JOIN projects p ON p.id = pva.project_id "
    "LEFT JOIN bal b ON b.currency = COALESCE(pva.fee_currency, 'UAH') "
    "WHERE pva.voice_actor_id = ?1 ORDER BY paid, p.created_date DESC, p.id DESC, pva.id";

// One client's documents with type label and project count, newest first by
// the calendar date (?1 = client).
// The debts by age: every project with its dates, the invoices covering
// projects, every engagement (its project's date comes from the first read),
// and both sides' payment sums.
const char* const DEBTS_PROJECT_ROWS =
    "SELECT id, client_id, currency, total_amount, client_paid, created_date, created_at FROM projects NOT INDEXED";
const char* const DEBTS_INVOICE_ROWS =
    "SELECT dp.project_id, d.id, d.doc_number, d.created_date FROM document_projects dp "
    "JOIN documents d ON d.id = dp.document_id WHERE d.doc_type = 'INVOICE'";
const char* const DEBTS_ENGAGEMENT_ROWS =
    "SELECT id, voice_actor_id, project_id, fee_currency, fee, paid_to_actor FROM project_voice_actors NOT INDEXED "
    "WHERE voice_actor_id IS NOT NULL";

const char* const FLOOR_CLIENT_DOCUMENTS =
    "SELECT d.*, CASE d.doc_type WHEN 'INVOICE' THEN 'Рахунок' WHEN 'ACT' THEN 'Акт' "
    "  WHEN 'CLIENT_REPORT' THEN 'Звіт' ELSE '' END AS doc_type_label, "
    "  (SELECT COUNT(*) FROM document_projects dp WHERE dp.document_id = d.id) AS project_count "
    "FROM documents d WHERE d.client_id = ?1 AND d.doc_type IN ('INVOICE', 'ACT', 'CLIENT_REPORT') "
    "ORDER BY substr(d.created_date, 7, 4) || substr(d.created_date, 4, 2) || substr(d.created_date, 1, 2) DESC, "
    "d.id DESC";

// ------------------------------------------------------------ running

// Steps through every row of the statement and reads every value; gives the
// number of rows. `sink` keeps the reads from being optimised away.
qint64 run_statement(sqlite3* db, const char* sql, const std::vector<qint64>& binds, quint64& sink)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("floor SQL: ") + sqlite3_errmsg(db));
    const int parameters = sqlite3_bind_parameter_count(st);
    for (int i = 0; i < parameters && i < static_cast<int>(binds.size()); ++i)
        sqlite3_bind_int64(st, i + 1, binds[i]);
    qint64 rows = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                sink += static_cast<quint64>(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                sink += static_cast<quint64>(sqlite3_column_double(st, c));
                break;
            case SQLITE_TEXT: {
                const unsigned char* text = sqlite3_column_text(st, c);
                const int bytes = sqlite3_column_bytes(st, c);
                sink += static_cast<quint64>(bytes) + (bytes > 0 ? text[bytes - 1] : 0);
                break;
            }
            default:
                sink += 1;
                break;
            }
        }
        ++rows;
    }
    const bool failed = rc != SQLITE_DONE;
    const std::string error = failed ? sqlite3_errmsg(db) : std::string();
    sqlite3_finalize(st);
    if (failed)
        throw std::runtime_error("floor SQL: " + error);
    return rows;
}

void run_floor(sqlite3* db, const std::vector<const char*>& statements, const std::vector<qint64>& binds,
               quint64& sink)
{
    for (const char* sql : statements)
        run_statement(db, sql, binds, sink);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

struct Listing {
    QString name;
    std::function<qint64()> run;        // the store's listing; gives its row count
    std::vector<const char*> floor_sql; // the floor: as few statements as the data need
    std::vector<qint64> binds;
};

qint64 pick_id(Connection& conn, const char* sql)
{
    const QVariant v = query_value(conn, sql);
    if (v.isNull())
        throw std::runtime_error(std::string("nothing to measure: ") + sql);
    return v.toLongLong();
}

int usage(const QString& problem)
{
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << "bench-store: " << problem << "\n";
    err << "usage: bench-store DIR [--runs N] [--cache-mb M] [--only NAME]   (DIR as filled by seed-studio)\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString dir;
    int runs = 7;
    int cache_mb = 0;
    QString only;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--only" && i + 1 < args.size()) {
            only = args[++i];
        } else if (args[i] == "--runs" || args[i] == "--cache-mb") {
            bool ok = false;
            const int value = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
            if (!ok || value < 1)
                return usage(args[i] + " needs a whole number above 0");
            (args[i] == "--runs" ? runs : cache_mb) = value;
            ++i;
        } else if (args[i].startsWith("-") || !dir.isEmpty()) {
            return usage("unexpected argument " + args[i]);
        } else {
            dir = args[i];
        }
    }
    if (dir.isEmpty())
        return usage("DIR is required");
    const QString db_path = QDir(dir).filePath(QStringLiteral("data/db/") + DB_FILE_NAME);
    if (!QFileInfo::exists(db_path))
        return usage("no database at " + db_path);

    QTextStream out(stdout);
    try {
        set_app_root_for_tests(QDir(dir).absolutePath());
        ConnectionPtr conn = connect(db_path);
        Repo repo(*conn);
        sqlite3* raw = conn->handle();
        if (cache_mb > 0)
            exec_sql(*conn, QStringLiteral("PRAGMA cache_size = -%1").arg(cache_mb * 1024));

        const qint64 top_client = pick_id(*conn, "SELECT client_id FROM projects GROUP BY client_id "
                                                 "ORDER BY COUNT(*) DESC, client_id LIMIT 1");
        const qint64 busiest_actor = pick_id(*conn, "SELECT voice_actor_id FROM project_voice_actors "
                                                    "WHERE voice_actor_id IS NOT NULL GROUP BY voice_actor_id "
                                                    "ORDER BY COUNT(*) DESC, voice_actor_id LIMIT 1");
        const qint64 documents_client = pick_id(*conn, "SELECT client_id FROM documents WHERE client_id IS NOT NULL "
                                                       "GROUP BY client_id ORDER BY COUNT(*) DESC, client_id LIMIT 1");

        const std::vector<Listing> listings = {
            {"list_clients", [&] { return qint64(repo.list_clients().size()); },
             {CLIENTS_IN_ORDER, CLIENT_PAYMENT_SUMS, CLIENT_PROJECT_SUMS}, {}},
            {"list_clients_debtors", [&] { return qint64(repo.list_clients(QString(), true).size()); },
             // Telling debtors apart needs every client's sums: the same reads.
             {CLIENTS_IN_ORDER, CLIENT_PAYMENT_SUMS, CLIENT_PROJECT_SUMS}, {}},
            {"list_projects_all",
             [&] {
                 ListProjectsOptions o;
                 o.show_all = true;
                 return qint64(repo.list_projects(o).size());
             },
             {PROJECTS_IN_ORDER, ENGAGEMENT_ROWS}, {}},
            {"list_client_projects", [&] { return qint64(repo.list_client_projects(top_client).size()); },
             {CLIENT_PROJECTS_IN_ORDER, CLIENT_ENGAGEMENT_ROWS}, {top_client}},
            {"list_voice_actors", [&] { return qint64(repo.list_voice_actors().size()); },
             {ACTORS_IN_ORDER, ACTOR_PAYMENT_SUMS, ACTOR_ENGAGEMENT_SUMS}, {}},
            {"list_voice_actor_project_items",
             [&] { return qint64(repo.list_voice_actor_project_items(busiest_actor).size()); }, {FLOOR_ACTOR_ITEMS},
             {busiest_actor}},
            {"list_client_documents_grouped",
             [&] { return qint64(repo.list_client_documents_grouped(documents_client).size()); },
             {FLOOR_CLIENT_DOCUMENTS}, {documents_client}},
            {"get_invoice_projects_state",
             [&] { return qint64(repo.get_invoice_projects_state(documents_client).size()); }, {CLIENT_INVOICE_STATE, CLIENT_ENGAGEMENT_ROWS},
             {documents_client}},
            {"get_total_clients_debt_map", [&] { return qint64(repo.get_total_clients_debt_map().size()); },
             {CLIENT_PAYMENT_SUMS, CLIENT_PROJECT_SUMS}, {}},
            {"debts_ageing",
             [&] {
                 const DebtsAgeing a = debts_ageing(repo, QDate::currentDate());
                 return qint64(a.clients.size() + a.actors.size());
             },
             {DEBTS_PROJECT_ROWS, DEBTS_INVOICE_ROWS, CLIENT_PAYMENT_SUMS, DEBTS_ENGAGEMENT_ROWS, ACTOR_PAYMENT_SUMS},
             {}},
        };

        quint64 sink = 0;
        for (const Listing& l : listings) {
            if (!only.isEmpty() && l.name != only)
                continue;
            qint64 rows = l.run(); // warm-up
            run_floor(raw, l.floor_sql, l.binds, sink);
            std::vector<double> store_ms;
            std::vector<double> floor_ms;
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer t;
                t.start();
                rows = l.run();
                store_ms.push_back(t.nsecsElapsed() / 1e6);
                t.restart();
                run_floor(raw, l.floor_sql, l.binds, sink);
                floor_ms.push_back(t.nsecsElapsed() / 1e6);
            }
            const double ms = median(store_ms);
            const double fms = median(floor_ms);
            out << "op=" << l.name << " rows=" << rows << " ms=" << QString::number(ms, 'f', 2)
                << " floor_ms=" << QString::number(fms, 'f', 2)
                << " ratio=" << QString::number(fms > 0 ? ms / fms : 0.0, 'f', 2) << "\n";
            out.flush();
        }
        static volatile quint64 keep = 0; // keeps the floor reads from being optimised away
        keep = sink;
    } catch (const std::exception& e) {
        out.flush();
        std::fprintf(stderr, "bench-store: %s\n", e.what());
        return 1;
    }
    return 0;
}
