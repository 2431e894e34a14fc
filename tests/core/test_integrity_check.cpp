// The integrity check in the background: the connection is usable at once,
// statements that write wait for the verdict (reads do not), and a damaged
// file refuses every write and stays byte for byte as it was.
#include "core/db.h"
#include "core/errors.h"
#include "support/temp_root.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>

using namespace std::chrono_literals;

namespace {

// Holds every background check at its start until released (or destroyed).
class HeldCheck {
public:
    HeldCheck()
    {
        std::shared_future<void> go = release_.get_future().share();
        set_integrity_check_hook_for_tests([go] { go.wait(); });
    }
    ~HeldCheck()
    {
        release();
        set_integrity_check_hook_for_tests(nullptr);
    }
    void release()
    {
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }

private:
    std::promise<void> release_;
    bool released_ = false;
};

// A sound database at `path` with the current schema, closed.
void write_sound_database(const QString& path)
{
    ConnectionPtr conn = ::connect(path);
    init_db(*conn);
    exec_sql(*conn, "INSERT INTO clients (display_name, created_at, updated_at) VALUES ('Альфа', 'x', 'x')");
}

int count(Connection& c, const QString& sql) { return static_cast<int>(query_value(c, sql).toLongLong()); }

} // namespace

class TestIntegrityCheck : public QObject {
    Q_OBJECT

private slots:
    void writes_wait_for_the_verdict_reads_do_not_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("waits");
        QTest::newRow("select") << "SELECT count(*) FROM clients" << false;
        QTest::newRow("table_info") << "PRAGMA table_info(clients)" << false;
        QTest::newRow("connection setting") << "PRAGMA cache_size = -4096" << false;
        QTest::newRow("temporary table") << "CREATE TEMP TABLE scratch (x)" << false;
        QTest::newRow("insert") << "INSERT INTO app_settings (key, value, updated_at) VALUES ('k', 'v', 'x')" << true;
        QTest::newRow("update") << "UPDATE clients SET display_name = 'Бета'" << true;
        QTest::newRow("delete") << "DELETE FROM clients" << true;
        QTest::newRow("create table") << "CREATE TABLE extra (x)" << true;
        QTest::newRow("pragma that writes") << "PRAGMA user_version = 7" << true;
        QTest::newRow("migration of an outdated file") << "init_db" << true;
    }
    void writes_wait_for_the_verdict_reads_do_not()
    {
        QFETCH(QString, sql);
        QFETCH(bool, waits);
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sqlite");
        write_sound_database(path);
        if (sql == "init_db") {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("DROP INDEX idx_projects_list_order");
        }

        // Declared in this order, the held check is released first on the
        // way out, whatever happens.
        ConnectionPtr conn;
        std::future<void> run;
        HeldCheck held;
        conn = ::connect(path, IntegrityCheck::InBackground);
        run = std::async(std::launch::async, [&] {
            if (sql == "init_db")
                init_db(*conn);
            else
                query_rows(*conn, sql);
        });
        if (waits) {
            QCOMPARE(int(run.wait_for(300ms)), int(std::future_status::timeout));
            held.release();
        }
        QCOMPARE(int(run.wait_for(10s)), int(std::future_status::ready));
        run.get(); // rethrows a failure
        held.release();
        conn->wait_until_checked();

        if (sql.startsWith("INSERT"))
            QCOMPARE(count(*conn, "SELECT count(*) FROM app_settings WHERE key = 'k'"), 1);
        else if (sql.startsWith("UPDATE"))
            QCOMPARE(count(*conn, "SELECT count(*) FROM clients WHERE display_name = 'Бета'"), 1);
        else if (sql == "init_db")
            QCOMPARE(count(*conn, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_projects_list_order'"), 1);
    }

    void a_current_file_is_not_written_by_init_db()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sqlite");
        write_sound_database(path);
        ConnectionPtr conn;
        std::future<void> run;
        HeldCheck held;
        conn = ::connect(path, IntegrityCheck::InBackground);
        QVERIFY(schema_is_current(*conn));
        // Returns while the check is still held: nothing had to be written.
        run = std::async(std::launch::async, [&] { init_db(*conn); });
        QCOMPARE(int(run.wait_for(10s)), int(std::future_status::ready));
        run.get();
    }

    void a_damaged_file_refuses_every_write_and_stays_as_it_was()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sqlite");
        QVERIFY(write_damaged_database(path));
        const QByteArray before = read_file_bytes(path);

        // What a check before the start says about this file.
        QString refusal_now;
        try {
            ::connect(path);
        } catch (const KelvoError& e) {
            refusal_now = e.text();
        }
        // Ukrainian words and what to do, then SQLite's own verdict on a line of its own.
        QVERIFY2(refusal_now.startsWith(QStringLiteral("Файл бази даних пошкоджено. Відновіть дані з резервної копії (Налаштування студії → Резервні копії).\n")), qPrintable(refusal_now));
        QVERIFY2(refusal_now.section('\n', 1).size() > 0, qPrintable(refusal_now));
        QCOMPARE(read_file_bytes(path), before);

        {
            ConnectionPtr conn = ::connect(path, IntegrityCheck::InBackground);
            init_db(*conn); // the schema is current: nothing to write
            bool refused = false;
            try {
                exec_sql(*conn, "INSERT INTO app_settings (key, value, updated_at) VALUES ('k', 'v', 'x')");
            } catch (const std::exception&) {
                refused = true;
            }
            QVERIFY(refused);
            QString refusal;
            try {
                conn->wait_until_checked();
            } catch (const KelvoError& e) {
                refusal = e.text();
            }
            QCOMPARE(refusal, refusal_now);
            QString told;
            conn->when_checked([&told](const QString& text) { told = text; });
            QCOMPARE(told, refusal_now);
        }
        QCOMPARE(read_file_bytes(path), before);
    }

    void a_sound_file_reports_an_empty_verdict()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sqlite");
        write_sound_database(path);
        ConnectionPtr conn = ::connect(path, IntegrityCheck::InBackground);
        conn->wait_until_checked();
        QString told = QStringLiteral("not called");
        conn->when_checked([&told](const QString& text) { told = text; });
        QCOMPARE(told, QString());
    }
};

QTEST_GUILESS_MAIN(TestIntegrityCheck)
#include "test_integrity_check.moc"
