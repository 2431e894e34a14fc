// Times the document registry's listings of one client with 10,000 documents
// against hand-written SQL that fetches the same rows, and prints one line per
// operation:
//   op=<name> rows=<n> repo_ms=<median> sql_ms=<median> ratio=<repo/sql>
// Exits with 1 when a ratio is above the target (3), so it can gate a change.
// Usage: bench-registry [runs]   (default 15 runs per measurement)
#include "core/store/db.h"
#include "core/paths.h"
#include "core/store/repository.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr double TARGET_RATIO = 3.0;
constexpr int DOCUMENTS = 10000;
// Projects 1 to PROJECTS belong to the client under test. seed adds 500 more for the second client
// and draws an invoice's projects only from the first range.
constexpr int PROJECTS = 3000;

// Runs the two operations alternately, so that a busy machine slows both
// alike, and gives the median time of each.
QPair<double, double> median_pair_ms(int runs, const std::function<qsizetype()>& a,
                                     const std::function<qsizetype()>& b, qsizetype* a_rows, qsizetype* b_rows)
{
    // Each run appends one time to both lists, so they stay equally long. The row counts are
    // overwritten in every run and end up as those of the last one.
    QVector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        *a_rows = a();
        ta.append(t.nsecsElapsed() / 1e6);
        // Restarting here keeps the first operation's time out of the second's.
        t.restart();
        *b_rows = b();
        tb.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    // Needs at least one run, which main ensures. An even number of runs gives the upper of the
    // two middle values: with 4 runs, index 2, the third smallest.
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

// Day 0 gives "01.01.2016" and day 31 "01.02.2016". Documents store this day-first text, which
// does not sort by date as it stands, while projects get yyyy-MM-dd.
QString day_first(int day_index)
{
    return QDate(2016, 1, 1).addDays(day_index).toString("dd.MM.yyyy");
}

// The client under test gets 10,000 documents (invoices, acts of one to three
// invoices, reports) over 3,000 projects; a second client adds noise.
qint64 seed(Connection& conn)
{
    // The fixed seed makes every start build the same documents, so ratios from different starts
    // can be compared.
    QRandomGenerator rng(20240305);
    // One transaction for all the inserts, as otherwise each would be committed on its own, which
    // is far slower. An exception before commit() rolls everything back.
    SQLite::Transaction tx(conn.db());
    for (const char* name : {"Target", "Other"})
        exec_sql(conn, "INSERT INTO clients (display_name, created_at, updated_at) VALUES (?, 'x', 'x')", {name});
    // Relies on an empty clients table: "Target" is inserted first and gets id 1, "Other" gets 2.
    // The literal 2 used for the noise rows below rests on the same order.
    const qint64 client = 1;
    SQLite::Statement project(conn.db(),
                              "INSERT INTO projects (project_number, client_id, title, created_date, work_status, "
                              "client_paid, currency, total_amount, created_at, updated_at) "
                              "VALUES (?, ?, ?, ?, 'COMPLETED', ?, ?, ?, 'x', 'x')");
    for (int i = 1; i <= PROJECTS + 500; ++i) {
        project.reset();
        // Numbers 1 to 3000 go to the client under test and 3001 to 3500 to the other. Every
        // second project is paid and every fifth is in USD.
        bind_values(project, {i, i <= PROJECTS ? client : qint64(2), QStringLiteral("Проєкт %1").arg(i),
                              QDate(2016, 1, 1).addDays(i).toString("yyyy-MM-dd"), i % 2,
                              i % 5 == 0 ? "USD" : "UAH", 1000.0 + i});
        project.exec();
    }
    SQLite::Statement doc(conn.db(),
                          "INSERT INTO documents (doc_type, client_id, doc_number, related_invoice_id, currency, "
                          "total_amount, created_date, file_path, notes, created_at, updated_at) "
                          "VALUES (?, ?, ?, ?, 'UAH', 100, ?, ?, ?, 'x', 'x')");
    SQLite::Statement snap(conn.db(),
                           "INSERT INTO document_projects (document_id, project_id, project_number_snapshot, "
                           "project_title_snapshot, project_date_snapshot, amount_snapshot, currency_snapshot, "
                           "created_at) VALUES (?, ?, ?, 'Проєкт', '2020-01-01', 100, 'UAH', 'x')");
    QVector<qint64> pending; // invoices not yet in an act
    auto add_doc = [&](qint64 owner, const QString& type, const QString& number, const QVariant& related,
                       const QString& date, const QVariant& notes) {
        // A statement that has been run must be reset before new values can be bound to it.
        doc.reset();
        bind_values(doc, {type, owner, number, related, date, "/docs/" + number + ".pdf", notes});
        doc.exec();
        // Has to be read before the next insert on this connection, since the caller uses it as
        // the document_id of the snapshot rows.
        return last_insert_id(conn);
    };
    for (int i = 0; i < DOCUMENTS; ++i) {
        // Spreads the documents evenly over about ten years: i = 0 gives day 0, 5000 gives day
        // 1825 and 9999 gives day 3649. Multiplying first matters, because 3650 / DOCUMENTS is 0
        // in integers.
        const QString date = day_first(i * 3650 / DOCUMENTS);
        // Of every ten documents, six are invoices, three are meant to be acts and one is a
        // report.
        const int kind = i % 10;
        if (kind < 6) {
            const qint64 id = add_doc(client, "INVOICE", QStringLiteral("Р%1").arg(i), QVariant(), date, QVariant());
            const int covered = 1 + int(rng.bounded(3));
            for (int k = 0; k < covered; ++k) {
                // The same value is bound as project id and as project number. That holds because
                // the projects were inserted in number order into an empty table.
                const int p = 1 + int(rng.bounded(PROJECTS));
                snap.reset();
                bind_values(snap, {id, p, p});
                snap.exec();
            }
            pending.append(id);
        } else if (kind < 9 && !pending.isEmpty()) {
            // Takes one to three of the oldest waiting invoices, but no more than there are. Each
            // leaves the queue, so no invoice lands in two acts. With an empty queue the branch is
            // skipped and the document becomes a report.
            const int take = std::min<int>(1 + int(rng.bounded(3)), int(pending.size()));
            QStringList ids;
            for (int k = 0; k < take; ++k)
                ids.append(QString::number(pending.takeFirst()));
            // An act of one invoice points to it in related_invoice_id. With several, that column
            // stays null and only the note names them, as in "[invoice_ids:4,5]".
            add_doc(client, "ACT", QStringLiteral("А%1").arg(i), take == 1 ? QVariant(ids.first().toLongLong()) : QVariant(),
                    date, QStringLiteral("[invoice_ids:%1]").arg(ids.join(',')));
        } else {
            add_doc(client, "CLIENT_REPORT", QStringLiteral("CRPT-%1").arg(i, 4, 10, QLatin1Char('0')), QVariant(),
                    date, Repo::_report_period_note("2020-01-01", "2020-12-31", false));
        }
    }
    // These rows should appear in no result; they make the filter on the client do real work.
    for (int i = 0; i < 2000; ++i)
        add_doc(2, "INVOICE", QStringLiteral("Р-other-%1").arg(i), QVariant(), day_first(i), QVariant());
    tx.commit();
    return client;
}

// Hand-written: step a statement and keep every column of every row.
qsizetype raw_fetch(Connection& conn, const char* sql, qint64 client)
{
    // The statement is prepared anew on each call, so the measured SQL time includes compiling it.
    // Binding index 1 fills every ?1 in the text, and RAW_PROJECT_STATE has two.
    SQLite::Statement st(conn.db(), sql);
    st.bind(1, static_cast<int64_t>(client));
    const int n = st.getColumnCount();
    QVector<QVector<QVariant>> rows;
    while (st.executeStep()) {
        QVector<QVariant> values(n);
        for (int i = 0; i < n; ++i)
            values[i] = column_value(st, i);
        rows.append(std::move(values));
    }
    return rows.size();
}

// The substr calls turn "05.03.2024" into "20240305", so that text order is date order. Several
// documents share a day, and the id settles their order, newest first.
const char* const RAW_DOCUMENTS =
    "SELECT d.*, CASE d.doc_type WHEN 'INVOICE' THEN 'Рахунок' WHEN 'ACT' THEN 'Акт' ELSE 'Звіт' END, "
    "(SELECT COUNT(*) FROM document_projects dp WHERE dp.document_id = d.id) "
    "FROM documents d WHERE d.client_id = ?1 AND d.doc_type IN ('INVOICE', 'ACT', 'CLIENT_REPORT') "
    "ORDER BY substr(d.created_date, 7, 4) || substr(d.created_date, 4, 2) || substr(d.created_date, 1, 2) DESC, "
    "d.id DESC";

// MAX(x.id) picks the latest invoice of each project. The left joins keep projects without one,
// and these come first, because IS NOT NULL is 0 for them.
const char* const RAW_PROJECT_STATE =
    "SELECT p.*, l.invoice_id, d.doc_number FROM projects p "
    "LEFT JOIN (SELECT dp.project_id, MAX(x.id) AS invoice_id FROM document_projects dp "
    "           JOIN documents x ON x.id = dp.document_id WHERE x.client_id = ?1 AND x.doc_type = 'INVOICE' "
    "           GROUP BY dp.project_id) l ON l.project_id = p.id "
    "LEFT JOIN documents d ON d.id = l.invoice_id "
    "WHERE p.client_id = ?1 ORDER BY l.invoice_id IS NOT NULL, p.created_date, p.project_number";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number converts to 0 and is raised to 1, so the median always has
    // a value.
    const int runs = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 15;
    QTemporaryDir dir;
    // Must come before ensure_dirs, which takes no path itself, so that the database is made in
    // the temporary directory.
    set_app_root_for_tests(dir.path());
    const DataPaths paths = ensure_dirs();
    ConnectionPtr conn = connect(QDir(paths.value("db")).filePath(DB_FILE_NAME));
    init_db(*conn);
    Repo repo(*conn);
    const qint64 client = seed(*conn);

    struct Case {
        const char* name;
        std::function<qsizetype()> repo_op;
        std::function<qsizetype()> sql_op;
    };
    // The search is also compared with the full, unfiltered fetch, so its two row counts may
    // differ; both are printed. The lambdas hold references to repo, conn and client, which must
    // outlive the loop.
    const QVector<Case> cases{
        {"list_client_documents", [&] { return repo.list_client_documents(client).size(); },
         [&] { return raw_fetch(*conn, RAW_DOCUMENTS, client); }},
        {"list_client_documents_grouped", [&] { return repo.list_client_documents_grouped(client).size(); },
         [&] { return raw_fetch(*conn, RAW_DOCUMENTS, client); }},
        {"list_client_documents_grouped_search",
         [&] { return repo.list_client_documents_grouped(client, "2019").size(); },
         [&] { return raw_fetch(*conn, RAW_DOCUMENTS, client); }},
        {"get_invoice_projects_state", [&] { return repo.get_invoice_projects_state(client).size(); },
         [&] { return raw_fetch(*conn, RAW_PROJECT_STATE, client); }},
    };

    bool within = true;
    for (const Case& c : cases) {
        qsizetype repo_rows = 0, sql_rows = 0;
        c.repo_op(); // warm the page cache and the statements
        c.sql_op();
        const auto [repo_ms, sql_ms] = median_pair_ms(runs, c.repo_op, c.sql_op, &repo_rows, &sql_rows);
        // The lower bound prevents a division by zero.
        const double ratio = repo_ms / std::max(sql_ms, 1e-6);
        std::printf("op=%s rows=%lld sql_rows=%lld repo_ms=%.2f sql_ms=%.2f ratio=%.2f%s\n", c.name,
                    static_cast<long long>(repo_rows), static_cast<long long>(sql_rows), repo_ms, sql_ms, ratio,
                    ratio > TARGET_RATIO ? " ABOVE TARGET" : "");
        // Only records a miss, so the remaining cases are still measured and printed. A ratio of
        // exactly 3 passes.
        within = within && ratio <= TARGET_RATIO;
    }
    // repo and the lambdas work on this connection, so none of them may be used from here on.
    conn.reset();
    set_app_root_for_tests(QString());
    return within ? 0 : 1;
}
