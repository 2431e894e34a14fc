// The seed-studio tool: runs the built executable at tiny factors into
// temporary roots and checks the databases it leaves.

#include "core/store/db.h"
#include "core/paths.h"
#include "core/store/repository.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs the built seed-studio executable as a child process and judges it from outside, by its exit
// codes and by the rows it leaves. Four runs are made once, before the tests, and kept as SeedRun
// values which the tests share: two at one factor, to be compared with each other, and two at
// larger ones. A null conn stands for a run that failed; initTestCase ends the suite there, so the
// later slots use conn without a check. As conn is declared after dir, it is destroyed before the
// temporary directory is removed.
struct SeedRun {
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    ConnectionPtr conn;
};

// An unset KELVO_BUILD_DIR gives a path relative to the working directory; initTestCase checks
// that the file exists before the first run.
QString seed_binary()
{
    return QDir(qEnvironmentVariable("KELVO_BUILD_DIR")).filePath(QStringLiteral("seed-studio"));
}

// For queries that give one number; the last argument, 0, is the value to fall back on. Many tests
// count the rows that break a rule and expect 0.
qint64 count(Connection& conn, const QString& sql)
{
    return query_value(conn, sql, {}, 0).toLongLong();
}

// Every row of every table as text, in id order, without the time stamps the
// store writes and with the root directory cut out of file paths.
QStringList dump(Connection& conn, const QString& root)
{
    // These columns depend on the moment of the run, so two runs at one factor would differ in
    // them with all else equal.
    static const QSet<QString> stamps = {"created_at", "updated_at", "deleted_at", "sent_at"};
    QStringList lines;
    // Sorted by name, so that the lines of two dumps pair up by index whatever order the tables
    // were created in.
    const Rows tables = query_rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    for (const Row& t : tables) {
        const QString table = t.text("name");
        // The journal holds the time each record was written: it differs from run to run.
        if (table.startsWith("sqlite_") || table.startsWith("journal_"))
            continue;
        // Without ORDER BY, SQLite promises no row order, and a comparison line by line could then
        // fail on equal data.
        const Rows rows = query_rows(conn, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
        for (const Row& r : rows) {
            QStringList cells;
            for (const QString& key : r.keys()) {
                if (stamps.contains(key))
                    continue;
                const QVariant v = r.value(key);
                // A null is written as a mark of its own, as toString() would turn it into the
                // same text as an empty string and hide the difference.
                QString cell = v.isNull() ? QStringLiteral("<null>") : v.toString();
                // Each run has its own temporary directory, so a stored path such as a document's
                // file_path would otherwise never match between two runs.
                cell.replace(root, QStringLiteral("<root>"));
                cells << key + "=" + cell;
            }
            lines << table + ": " + cells.join(" | ");
        }
    }
    return lines;
}

// Parsing with the given format also rejects impossible days: "31.02.2024" as dd.MM.yyyy gives an
// invalid date and so false. Both ends of the range, 2016-01-01 and 2026-12-31, are accepted.
bool is_day(const QString& text, const QString& format)
{
    const QDate d = QDate::fromString(text, format);
    return d.isValid() && d >= QDate(2016, 1, 1) && d <= QDate(2026, 12, 31);
}

} // namespace

class SeedStudioTest : public QObject {
    Q_OBJECT

private:
    // Seeds a new temporary directory. A directory that cannot be made, a child that fails and a
    // missing database file all come back as a run whose conn is null; nothing is asserted here,
    // because a QVERIFY returns from its function without a value.
    SeedRun run_seed(const QString& factor)
    {
        SeedRun run;
        run.dir = std::make_unique<QTemporaryDir>();
        if (!run.dir->isValid())
            return run;
        QProcess process;
        process.start(seed_binary(), {run.dir->path(), QStringLiteral("--factor"), factor});
        // A bound against a hung process only; speed is the benchmark's business.
        if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            // The child's error output is gone once this function returns, so it is logged here,
            // before the caller reports the null connection.
            qWarning().noquote() << "seed-studio failed:" << process.readAllStandardError();
            return run;
        }
        // The canonical path has symbolic links resolved. The path checks and dump() compare
        // stored file paths with this root as plain text, so another spelling of the same
        // directory would not match.
        run.root = QFileInfo(run.dir->path()).canonicalFilePath();
        const QString db = QDir(run.root).filePath(QStringLiteral("data/db/app.sqlite"));
        // The file is looked for first, so a child that ended well but wrote no database leaves
        // conn null. The leading :: below is needed, since inside a QObject class plain connect
        // means QObject's own member.
        if (QFileInfo::exists(db))
            run.conn = ::connect(db);
        return run;
    }

    // Turns the factor column of a data row into a finished run. Any text but "0.002" gives the
    // 0.004 run, so a new factor in the data needs a branch here; tests of the 0.02 run name
    // wider_ themselves.
    SeedRun& run_for(const QString& factor)
    {
        if (factor == QLatin1String("0.002"))
            return first_;
        return double_;
    }

    // The tests read this run and also seed over it once more, which must leave it unchanged.
    SeedRun first_;  // factor 0.002
    // Never changed after seeding: the yardstick that first_ is compared with in the last test.
    SeedRun second_; // factor 0.002 again
    SeedRun double_; // factor 0.004
    // Large enough, at 1,000 projects, for checks on shares and rare states that 100 or 200
    // projects may not show.
    SeedRun wider_;  // factor 0.02
    // The application root of this test process itself, apart from the roots the child processes
    // fill.
    QTemporaryDir app_root_;

private slots:
    // Qt Test calls this before the other slots and skips them all when it fails. The seeding is
    // done here because it is the slow part.
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(seed_binary()),
                 qPrintable("seed-studio is not built: " + seed_binary()));
        QVERIFY(app_root_.isValid());
        // Set before the first connection is opened and the first Repo is made in this process.
        set_app_root_for_tests(app_root_.path());
        first_ = run_seed("0.002");
        second_ = run_seed("0.002");
        double_ = run_seed("0.004");
        wider_ = run_seed("0.02");
        for (SeedRun* r : {&first_, &second_, &double_, &wider_})
            QVERIFY2(r->conn, "seed-studio did not leave a database");
    }

    // Qt Test pairs this with the slot of the same name without _data and runs that slot once for
    // each row. DIR is a placeholder, as the real directory differs from row to row.
    void refuses_bad_arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no directory") << QStringList{};
        QTest::newRow("factor zero") << QStringList{"DIR", "--factor", "0"};
        QTest::newRow("factor not a number") << QStringList{"DIR", "--factor", "many"};
        QTest::newRow("unknown option") << QStringList{"DIR", "--fast"};
    }

    void refuses_bad_arguments()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The path names a folder that does not exist yet, so a database found there afterwards
        // can only be the tool's work. The row without arguments has nothing to replace.
        arguments.replaceInStrings("DIR", dir.filePath("studio"));
        QProcess process;
        process.start(seed_binary(), arguments);
        QVERIFY(process.waitForFinished(60000));
        // Exit code 2 stands for bad arguments, apart from the 1 given for a database that already
        // holds records.
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(!QFileInfo::exists(dir.filePath("studio/data/db/app.sqlite")));
    }

    // Seeds again into the root of first_ while its connection is still open. Four clients is the
    // count at factor 0.002, so a run that added its rows before failing would show here, as 8 for
    // instance.
    void refuses_a_filled_database()
    {
        QProcess process;
        process.start(seed_binary(), {first_.root, QStringLiteral("--factor"), QStringLiteral("0.002")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(count(*first_.conn, "SELECT COUNT(*) FROM clients"), 4);
    }

    // Gives two rows for each query, one per factor. Most counts double with the factor, as
    // projects do from 100 to 200; the two with a lower bound stay the same, since at these
    // factors the bound decides.
    void counts_scale_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("expected");
        // The expected counts are written out and not computed from the factor, so a change in the
        // tool's rounding fails a row by name.
        struct Case {
            const char* name;
            const char* sql;
            qint64 at_0_002;
            qint64 at_0_004;
        };
        const Case cases[] = {
            {"clients", "SELECT COUNT(*) FROM clients", 4, 8},
            {"voice actors (at least two)", "SELECT COUNT(*) FROM voice_actors", 2, 2},
            {"deleted actors (at least one)", "SELECT COUNT(*) FROM voice_actors WHERE deleted_at IS NOT NULL", 1, 1},
            {"projects", "SELECT COUNT(*) FROM projects", 100, 200},
            {"engagements", "SELECT COUNT(*) FROM project_voice_actors", 200, 400},
            {"client payments", "SELECT COUNT(*) FROM client_payments", 60, 120},
            {"actor payments", "SELECT COUNT(*) FROM voice_actor_payments", 40, 80},
            {"invoices", "SELECT COUNT(*) FROM documents WHERE doc_type = 'INVOICE'", 11, 22},
            {"acts", "SELECT COUNT(*) FROM documents WHERE doc_type = 'ACT'", 6, 12},
            {"client reports", "SELECT COUNT(*) FROM documents WHERE doc_type = 'CLIENT_REPORT'", 2, 4},
            {"actor reports", "SELECT COUNT(*) FROM documents WHERE doc_type = 'ACTOR_REPORT'", 1, 2},
        };
        for (const Case& c : cases) {
            // The values must follow the order and the exact types of the columns above, which is
            // why the SQL text is wrapped in a QString.
            QTest::addRow("%s at 0.002", c.name) << QStringLiteral("0.002") << QString(c.sql) << c.at_0_002;
            QTest::addRow("%s at 0.004", c.name) << QStringLiteral("0.004") << QString(c.sql) << c.at_0_004;
        }
    }

    void counts_scale()
    {
        QFETCH(QString, factor);
        QFETCH(QString, sql);
        QFETCH(qint64, expected);
        QCOMPARE(count(*run_for(factor).conn, sql), expected);
    }

    void every_document_covers_projects()
    {
        // Each document has snapshots, and the snapshots of client documents
        // name projects of that client as they were stored.
        Connection& c = *double_.conn;
        // All three queries look for offenders, so 0 means that the rule holds for the whole
        // table.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM documents d WHERE NOT EXISTS "
                          "(SELECT 1 FROM document_projects dp WHERE dp.document_id = d.id)"),
                 0);
        // Amounts are compared without a tolerance, because a snapshot is to hold the very value
        // stored in the project. Actor reports have no client and are left to the next query.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM document_projects dp JOIN documents d ON d.id = dp.document_id "
                          "JOIN projects p ON p.id = dp.project_id WHERE d.client_id IS NOT NULL AND "
                          "(p.client_id <> d.client_id OR p.project_number <> dp.project_number_snapshot "
                          " OR p.title <> dp.project_title_snapshot OR p.created_date <> dp.project_date_snapshot "
                          " OR p.total_amount <> dp.amount_snapshot OR p.currency <> dp.currency_snapshot)"),
                 0);
        // An actor report lists the actor's own fee on each project.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM document_projects dp JOIN documents d ON d.id = dp.document_id "
                          "WHERE d.doc_type = 'ACTOR_REPORT' AND NOT EXISTS (SELECT 1 FROM project_voice_actors e "
                          "WHERE e.project_id = dp.project_id AND e.voice_actor_id = d.voice_actor_id "
                          "AND e.fee = dp.amount_snapshot AND e.fee_currency = dp.currency_snapshot)"),
                 0);
    }

    // Deletion here is a mark in deleted_at: the row stays, the store's actor lookups pass over
    // it, and the work and the name remain readable.
    void deleted_actors_keep_their_records()
    {
        Connection& c = *first_.conn;
        Repo repo(c);
        const Rows deleted = query_rows(c, "SELECT id, display_name, deleted_at FROM voice_actors "
                                           "WHERE deleted_at IS NOT NULL");
        // The count is checked first, as first() below needs a row to exist.
        QCOMPARE(deleted.size(), 1);
        const qint64 id = deleted.first().integer("id");
        const QString name = deleted.first().text("display_name");
        QVERIFY(QDateTime::fromString(deleted.first().text("deleted_at"), "yyyy-MM-dd HH:mm:ss").isValid());
        // The raw query above sees the row while the store does not, which shows that the store
        // does the hiding.
        QVERIFY(!repo.get_voice_actor(id).has_value());
        for (const Row& a : repo.list_voice_actors())
            QVERIFY(a.integer("id") != id);
        // The deleted actor's work is still on record under the current name.
        QVERIFY(count(c, QStringLiteral("SELECT COUNT(*) FROM project_voice_actors WHERE voice_actor_id = %1").arg(id)) > 0);
        // Asks the store by the deleted actor's id, so the history must stay within reach although
        // get_voice_actor gives nothing.
        QVERIFY(!repo.list_voice_actor_project_items(id).isEmpty());
        ListProjectsOptions all;
        all.show_all = true;
        bool listed = false;
        for (const Row& p : repo.list_projects(all))
            listed = listed || p.text("voice_actor_name").contains(name);
        // The name is searched for with contains(), so a project that shows several actors in
        // voice_actor_name counts too.
        QVERIFY(listed);
    }

    void money_never_runs_ahead_of_payments_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::newRow("0.004") << QStringLiteral("0.004");
        QTest::newRow("0.02") << QStringLiteral("0.02");
    }

    // Works per person and currency, so money in one currency never covers a debt in another. Paid
    // projects of 100 and 200 UAH need at least 300 UAH in payments; with 250 the query gives a
    // row and the test fails. The 1e-6 absorbs rounding from adding reals.
    void money_never_runs_ahead_of_payments()
    {
        QFETCH(QString, factor);
        // The choice is made here because run_for() does not know the 0.02 run.
        Connection& c = factor == QLatin1String("0.02") ? *wider_.conn : *double_.conn;
        // Client side: per client and currency, the prices of paid projects
        // never exceed what the client paid in that currency.
        const Rows over_clients = query_rows(
            c, "SELECT p.client_id, p.currency, SUM(p.total_amount) AS allocated, "
               "(SELECT COALESCE(SUM(amount), 0) FROM client_payments cp "
               " WHERE cp.client_id = p.client_id AND cp.currency = p.currency) AS paid "
               "FROM projects p WHERE p.client_paid = 1 GROUP BY p.client_id, p.currency "
               "HAVING allocated > paid + 1e-6");
        // The message may be built even when the list is empty, so it uses value(0), which then
        // gives a default row, where first() would need an element.
        QVERIFY2(over_clients.isEmpty(), qPrintable(QStringLiteral("client %1 %2 over-allotted")
                                                        .arg(over_clients.value(0).integer("client_id"))
                                                        .arg(over_clients.value(0).text("currency"))));
        // Actor side, the same for paid engagements.
        const Rows over_actors = query_rows(
            c, "SELECT e.voice_actor_id, e.fee_currency, SUM(e.fee) AS allocated, "
               "(SELECT COALESCE(SUM(amount), 0) FROM voice_actor_payments ap "
               " WHERE ap.voice_actor_id = e.voice_actor_id AND ap.currency = e.fee_currency) AS paid "
               "FROM project_voice_actors e WHERE e.paid_to_actor > 0 GROUP BY e.voice_actor_id, e.fee_currency "
               "HAVING allocated > paid + 1e-6");
        QVERIFY(over_actors.isEmpty());
        // A paid engagement holds its fee as the mark, as the store writes it.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM project_voice_actors WHERE paid_to_actor > 0 AND paid_to_actor <> fee"), 0);
        // Through the store: no balance is below zero.
        Repo repo(c);
        // The same rule seen through the store's own arithmetic: balance_map holds one amount per
        // currency, and a tiny negative left by adding reals is let through.
        for (const Row& client : repo.list_clients()) {
            const QVariantMap balance = client.value("balance_map").toMap();
            for (auto it = balance.begin(); it != balance.end(); ++it)
                QVERIFY2(it.value().toDouble() >= -1e-6, qPrintable(client.text("display_name") + " " + it.key()));
        }
    }

    // Checks shares and presence, not exact figures, so the tool's mix may shift within these
    // bounds. The dates are stored as yyyy-MM-dd, where text order is date order, so SQL can
    // compare them as strings.
    void studio_has_mixed_states()
    {
        // A studio of 1,000 projects: mostly finished and paid, some work in
        // progress, some debts, some advances, some foreign money.
        Connection& c = *wider_.conn;
        Repo repo(c);
        const qint64 projects = count(c, "SELECT COUNT(*) FROM projects");
        QCOMPARE(projects, 1000);
        // With 1,000 projects the bound is 800, and more than that must be both completed and
        // paid.
        QVERIFY(count(c, "SELECT COUNT(*) FROM projects WHERE work_status = 'COMPLETED' AND client_paid = 1") >
                projects * 8 / 10);
        QVERIFY(count(c, "SELECT COUNT(*) FROM projects WHERE work_status = 'IN_PROGRESS'") > 0);
        // Payment and progress are independent: a project can be paid before it is finished, or
        // finished and still unpaid.
        QVERIFY(count(c, "SELECT COUNT(*) FROM projects WHERE work_status = 'IN_PROGRESS' AND client_paid = 1") > 0);
        QVERIFY(count(c, "SELECT COUNT(*) FROM projects WHERE work_status = 'COMPLETED' AND client_paid = 0") > 0);
        QVERIFY(repo.count_debtor_clients() > 0);
        bool advance = false;
        // A balance above zero means that the client has paid more than has been allotted, which
        // is an advance.
        for (const Row& client : repo.list_clients())
            advance = advance || client.real("balance") > 0;
        QVERIFY(advance);
        QVERIFY(count(c, "SELECT COUNT(*) FROM projects WHERE currency = 'UAH'") > projects / 2);
        QVERIFY(count(c, "SELECT COUNT(*) FROM projects WHERE currency IN ('USD', 'EUR')") > 0);
        // The newest projects are the ones still in progress.
        QVERIFY(count(c, "SELECT COUNT(*) FROM projects WHERE work_status = 'IN_PROGRESS' AND created_date < '2026-01-01'") <
                count(c, "SELECT COUNT(*) FROM projects WHERE work_status = 'IN_PROGRESS' AND created_date >= '2026-01-01'"));
    }

    void currencies_no_longer_taken_are_archived()
    {
        Repo repo(*first_.conn);
        // A code missing from the store's list reads as an empty string below and so fails its
        // comparison.
        QHash<QString, QString> status;
        for (const Row& r : repo.get_currencies())
            status.insert(r.text("code"), r.text("status"));
        QCOMPARE(status.value("UAH"), QStringLiteral("active"));
        QCOMPARE(status.value("USD"), QStringLiteral("active"));
        QCOMPARE(status.value("EUR"), QStringLiteral("active"));
        QCOMPARE(status.value("PLN"), QStringLiteral("archived"));
        QCOMPARE(status.value("GBP"), QStringLiteral("archived"));
        // A third state, distinct from archived: PLN and GBP still stand on old projects, so the
        // two must not be merged.
        QCOMPARE(status.value("CHF"), QStringLiteral("disabled"));
        // Archived money belongs to the early years only.
        QCOMPARE(count(*wider_.conn, "SELECT COUNT(*) FROM projects WHERE currency IN ('PLN', 'GBP') "
                                     "AND created_date > '2020-12-31'"),
                 0);
    }

    void records_read_as_a_ukrainian_studio()
    {
        Connection& c = *double_.conn;
        // І, Ї, Є and Ґ are listed by themselves because they lie outside the ranges А-Я and а-я
        // in Unicode.
        static const QRegularExpression cyrillic(QStringLiteral("[А-ЯІЇЄҐа-яіїєґ]"));
        for (const Row& r : query_rows(c, "SELECT display_name, company_name FROM clients")) {
            QVERIFY2(r.text("display_name").contains(cyrillic), qPrintable(r.text("display_name")));
            QVERIFY(!r.text("company_name").isEmpty());
        }
        for (const Row& r : query_rows(c, "SELECT title, created_date FROM projects")) {
            // One Cyrillic letter is enough, so titles may mix in other scripts, but an opening
            // quotation mark is required.
            QVERIFY2(r.text("title").contains(cyrillic) && r.text("title").contains(QStringLiteral("«")),
                     qPrintable(r.text("title")));
            QVERIFY2(is_day(r.text("created_date"), "yyyy-MM-dd"), qPrintable(r.text("created_date")));
        }
        for (const char* table : {"client_payments", "voice_actor_payments"}) {
            for (const Row& r : query_rows(c, QStringLiteral("SELECT payment_date, amount FROM %1").arg(table))) {
                QVERIFY2(is_day(r.text("payment_date"), "yyyy-MM-dd"), qPrintable(r.text("payment_date")));
                QVERIFY(r.real("amount") > 0);
            }
        }
    }

    // Goes through the documents in id order and checks each number, link and path against the
    // row's other columns. The sets and counters outside the loop carry what only shows across
    // rows: repeated numbers, repeated paths and gaps in a sequence.
    void documents_are_well_formed()
    {
        Connection& c = *double_.conn;
        const QString root = double_.root;
        // A letter, then the time as hhmmss, then the day as ddMMyyyy: 140530 followed by 10012024
        // is 14:05:30 on 10.01.2024.
        static const QRegularExpression timed(QStringLiteral("^([РА])(\\d{2})(\\d{2})(\\d{2})(\\d{8})$"));
        // Four digits are the least, not the most, so the numbering can go on past 9999.
        static const QRegularExpression sequence(QStringLiteral("^(CRPT|ARPT)-(\\d{4,})$"));
        // Accepts one id or several with commas and no spaces, such as [invoice_ids:12] or
        // [invoice_ids:12,15]; an empty list does not match.
        static const QRegularExpression link(QStringLiteral("^\\[invoice_ids:(\\d+(?:,\\d+)*)\\]$"));
        const QHash<QString, QString> dirs = {{"INVOICE", "documents/invoices/invoice_"},
                                              {"ACT", "documents/acts/act_"},
                                              {"CLIENT_REPORT", "documents/reports/clients/client_report_"},
                                              {"ACTOR_REPORT", "documents/reports/actors/actor_report_"}};
        QSet<QString> numbers;
        QSet<QString> paths;
        QHash<QString, int> last_sequence;
        const Rows docs = query_rows(c, "SELECT * FROM documents ORDER BY id");
        // Without this, an empty table would skip the loop and pass.
        QVERIFY(!docs.isEmpty());
        for (const Row& d : docs) {
            const QString type = d.text("doc_type");
            const QString number = d.text("doc_number");
            const QString day = d.text("created_date");
            QVERIFY2(is_day(day, "dd.MM.yyyy"), qPrintable(day));
            QVERIFY2(!numbers.contains(number), qPrintable("number used twice: " + number));
            numbers.insert(number);

            if (type == "INVOICE" || type == "ACT") {
                const QRegularExpressionMatch m = timed.match(number);
                QVERIFY2(m.hasMatch(), qPrintable(number));
                QCOMPARE(m.captured(1), type == "INVOICE" ? QStringLiteral("Р") : QStringLiteral("А"));
                // The pattern admits any digits, so 256199 would match it; QTime rejects such an
                // hour, minute or second.
                QVERIFY(QTime(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()).isValid());
                // remove() changes the string it is called on, so it works on a copy: 10.01.2024
                // becomes 10012024, which must equal the date part of the number.
                QCOMPARE(m.captured(5), QString(day).remove('.'));
                QVERIFY(!d.is_null("client_id") && d.is_null("voice_actor_id"));
            } else {
                const QRegularExpressionMatch m = sequence.match(number);
                QVERIFY2(m.hasMatch(), qPrintable(number));
                QCOMPARE(m.captured(1), type == "CLIENT_REPORT" ? QStringLiteral("CRPT") : QStringLiteral("ARPT"));
                // Report numbers run on in creation order.
                QCOMPARE(m.captured(2).toInt(), last_sequence.value(type) + 1);
                last_sequence[type] = m.captured(2).toInt();
                // The store's own parser reads the notes, so the seeded text must be in the form
                // the program understands. A period may start and end on the same day.
                const ReportPeriod period = Repo::_parse_report_period_note(d.value("notes"));
                QVERIFY2(is_day(period.period_start, "yyyy-MM-dd"), qPrintable(d.text("notes")));
                QVERIFY(QDate::fromString(period.period_end, "yyyy-MM-dd") >= QDate::fromString(period.period_start, "yyyy-MM-dd"));
                // The two checks together say that a report belongs to one side: a client report
                // has a client and no actor, an actor report the reverse.
                QCOMPARE(d.is_null("client_id"), type == "ACTOR_REPORT");
                QCOMPARE(d.is_null("voice_actor_id"), type == "CLIENT_REPORT");
            }

            const QString path = d.text("file_path");
            // Stored paths are absolute, under the canonical root, in the folder and with the name
            // prefix of their type.
            QVERIFY2(path.startsWith(QDir(root).filePath(dirs.value(type))), qPrintable(path));
            QVERIFY2(path.endsWith(".pdf"), qPrintable(path));
            const QString file = QFileInfo(path).fileName();
            // These characters are not allowed in Windows file names, though Linux would accept
            // most of them.
            QVERIFY2(!file.contains(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]"))), qPrintable(file));
            if (type == "INVOICE" || type == "ACT")
                QVERIFY2(file.contains("_" + number + "_"), qPrintable(file));
            QVERIFY2(!paths.contains(path), qPrintable("path used twice: " + path));
            paths.insert(path);

            if (type == "ACT") {
                const QRegularExpressionMatch m = link.match(d.text("notes"));
                QVERIFY2(m.hasMatch(), qPrintable(d.text("notes")));
                const QStringList ids = m.captured(1).split(',');
                for (const QString& id : ids) {
                    // A linked document counts if it is an invoice of the same client with a
                    // smaller id, that is, one stored before the act. A wrong client, a wrong type
                    // or a later id gives 0 in place of 1.
                    QCOMPARE(count(c, QStringLiteral("SELECT COUNT(*) FROM documents WHERE id = %1 AND doc_type = "
                                                     "'INVOICE' AND client_id = %2 AND id < %3")
                                          .arg(id)
                                          .arg(d.integer("client_id"))
                                          .arg(d.integer("id"))),
                             1);
                }
                // The column can name one invoice, so it is filled for [invoice_ids:12] with 12
                // and left null for [invoice_ids:12,15], where the notes alone hold the links.
                if (ids.size() == 1)
                    QCOMPARE(d.integer("related_invoice_id"), ids.first().toLongLong());
                else
                    QVERIFY(d.is_null("related_invoice_id"));
            } else {
                QVERIFY(d.is_null("related_invoice_id"));
            }
        }
        // Every act shows in its client's documents tab, grouped with its invoices.
        Repo repo(c);
        for (const Row& client : query_rows(c, "SELECT DISTINCT client_id FROM documents WHERE doc_type = 'ACT'")) {
            int acts = 0;
            for (const Row& r : repo.list_client_documents_grouped(client.integer("client_id")))
                acts += r.text("doc_type") == "ACT" ? 1 : 0;
            // Equal counts also rule out an act listed twice, for instance once under each of its
            // invoices. The cast is there because QCOMPARE needs both sides to be of one type.
            QCOMPARE(acts, int(count(c, QStringLiteral("SELECT COUNT(*) FROM documents WHERE doc_type = 'ACT' AND "
                                                      "client_id = %1").arg(client.integer("client_id")))));
        }
    }

    // Runs after the refused second seeding of first_, so a row changed by that attempt would show
    // up here as well.
    void same_factor_gives_the_same_rows()
    {
        const QStringList a = dump(*first_.conn, first_.root);
        const QStringList b = dump(*second_.conn, second_.root);
        // Keeps two nearly empty dumps from passing as equal. The counts expected at 0.002 already
        // come to 426 rows: 4 clients, 2 actors, 100 projects, 200 engagements, 100 payments and
        // 20 documents.
        QVERIFY(a.size() > 400);
        // Must come before the loop, which indexes b by the size of a.
        QCOMPARE(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i)
            QCOMPARE(a[i], b[i]);
        // A different factor is a different studio.
        QVERIFY(dump(*double_.conn, double_.root) != a);
    }
};

// Makes a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SeedStudioTest)
#include "test_seed_studio.moc"
