// A process killed with SIGKILL in the middle of a burst of committed writes
// leaves a database that opens, passes integrity_check and holds every row
// committed before the kill.
#include "core/store/db.h"

#include <SQLiteCpp/Database.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {
// The child: writes rows one committed statement (or small transaction) at a
// time and reports each committed id on stdout, until it is killed.
int run_writer(const QString& db_path)
{
    auto conn = connect(db_path);
    init_db(*conn);
    exec_sql(*conn, "INSERT INTO clients (display_name, created_at, updated_at) VALUES ('Writer', 'x', 'x')");
    const qint64 client = last_insert_id(*conn);
    for (int i = 1;; ++i) {
        if (i % 3 == 0) {
            // A multi-statement write in one transaction.
            conn->db().exec("BEGIN IMMEDIATE");
            exec_sql(*conn, "INSERT INTO client_payments (client_id, payment_date, amount, created_at, updated_at) VALUES (?, '2024-01-01', ?, 'x', 'x')",
                     {client, i});
            exec_sql(*conn, "INSERT INTO client_payments (client_id, payment_date, amount, created_at, updated_at) VALUES (?, '2024-01-02', ?, 'x', 'x')",
                     {client, -i});
            conn->db().exec("COMMIT");
        } else {
            exec_sql(*conn, "INSERT INTO client_payments (client_id, payment_date, amount, created_at, updated_at) VALUES (?, '2024-01-01', ?, 'x', 'x')",
                     {client, i});
        }
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}
} // namespace

class TestCrashDurability : public QObject {
    Q_OBJECT

private slots:
    void killed_writer_loses_nothing_committed()
    {
        QTemporaryDir dir;
        const QString db_path = dir.filePath("app.sqlite");
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({"--writer", db_path});
        child.start();
        QVERIFY(child.waitForStarted(10000));

        // Let it write a burst, then kill it mid-stream.
        QByteArray out;
        int last_reported = 0;
        QElapsedTimer timer;
        timer.start();
        while (last_reported < 400 && timer.elapsed() < 60000) {
            child.waitForReadyRead(1000);
            out += child.readAllStandardOutput();
            const QList<QByteArray> lines = out.split('\n');
            for (int k = lines.size() - 2; k >= 0; --k) {
                bool ok = false;
                const int v = lines[k].trimmed().toInt(&ok);
                if (ok) {
                    last_reported = v;
                    break;
                }
            }
        }
        QVERIFY2(last_reported >= 400, "the writer did not get going");
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Whatever it printed before dying was committed first.
        out += child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            bool ok = false;
            const int v = line.trimmed().toInt(&ok);
            if (ok)
                last_reported = std::max(last_reported, v);
        }

        auto conn = ::connect(db_path);
        init_db(*conn);
        QCOMPARE(query_value(*conn, "PRAGMA integrity_check").toString(), QString("ok"));
        // Every committed step is there, and no transaction is half there.
        for (int i = 1; i <= last_reported; ++i) {
            const int rows = query_value(*conn, "SELECT COUNT(*) FROM client_payments WHERE amount = ? OR amount = ?",
                                         {i, -i}).toInt();
            QCOMPARE(rows, i % 3 == 0 ? 2 : 1);
        }
        const int singles = query_value(*conn, "SELECT COUNT(*) FROM client_payments WHERE amount < 0").toInt();
        const int positives = query_value(*conn, "SELECT COUNT(*) FROM client_payments WHERE amount > 0").toInt();
        // A transaction past the last report is either whole or absent.
        QVERIFY(positives >= last_reported);
        QCOMPARE(singles, query_value(*conn, "SELECT COUNT(*) FROM client_payments WHERE amount > 0 AND CAST(amount AS INTEGER) % 3 = 0").toInt());
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--writer") {
        QCoreApplication app(argc, argv);
        return run_writer(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestCrashDurability test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_crash_durability.moc"
