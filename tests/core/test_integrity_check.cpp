// The integrity check in the background: the connection is usable at once,
// statements that write wait for the verdict (reads do not), and a damaged
// file refuses every write and stays byte for byte as it was.
#include "core/backup/backup_service.h"
#include "core/store/db.h"
#include "core/errors.h"
#include "core/paths.h"
#include "support/temp_root.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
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

// How a refused file is told, before the checker's own line.
const QString DAMAGED_TEXT =
    QStringLiteral("Файл бази даних пошкоджено. Відновіть дані з резервної копії (Налаштування студії → Резервні копії).\n");

// A damaged database (see write_damaged_database) whose writer was killed
// after it committed: the commit waits in "-wal" beside the file.
bool write_damaged_database_with_log(const QString& path)
{
    if (!write_damaged_database(path))
        return false;
    sqlite3* writer = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &writer, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    // A killed process never takes its log back into the file.
    sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const int rc = sqlite3_exec(writer,
                                "INSERT INTO app_settings (key, value, updated_at) VALUES ('late', 'commit', 'x')",
                                nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    return rc == SQLITE_OK && QFileInfo(path + "-wal").size() > 0;
}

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
        QVERIFY2(refusal_now.startsWith(DAMAGED_TEXT), qPrintable(refusal_now));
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

    // A refused file keeps its log as it was: nothing of it is copied into
    // the file, and the log is not removed, when the connection closes.
    void a_refused_file_keeps_its_log_data()
    {
        QTest::addColumn<bool>("in_background");
        QTest::newRow("checked at once") << false;
        QTest::newRow("checked in the background") << true;
    }
    void a_refused_file_keeps_its_log()
    {
        QFETCH(bool, in_background);
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sqlite");
        QVERIFY(write_damaged_database_with_log(path));
        const QByteArray file_before = read_file_bytes(path);
        const QByteArray log_before = read_file_bytes(path + "-wal");
        QString refusal;
        try {
            ConnectionPtr conn = ::connect(path, in_background ? IntegrityCheck::InBackground : IntegrityCheck::Now);
            init_db(*conn);
            conn->wait_until_checked();
        } catch (const KelvoError& e) {
            refusal = e.text();
        }
        QVERIFY2(refusal.startsWith(DAMAGED_TEXT), qPrintable(refusal));
        QCOMPARE(read_file_bytes(path), file_before);
        QVERIFY(QFileInfo::exists(path + "-wal"));
        QCOMPARE(read_file_bytes(path + "-wal"), log_before);
    }

    // A sound file takes its log back on close, as SQLite always does.
    void a_sound_file_takes_its_log_back_on_close()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sqlite");
        write_sound_database(path);
        {
            ConnectionPtr conn = ::connect(path, IntegrityCheck::InBackground);
            init_db(*conn);
            conn->wait_until_checked();
            exec_sql(*conn, "INSERT INTO clients (display_name, created_at, updated_at) VALUES ('Бета', 'x', 'x')");
            QVERIFY(QFileInfo(path + "-wal").size() > 0);
        }
        QVERIFY(!QFileInfo::exists(path + "-wal"));
        ConnectionPtr again = ::connect(path);
        QCOMPARE(count(*again, "SELECT count(*) FROM clients"), 2);
    }

    // Every archive and export waits for the check's verdict; a damaged file
    // makes none, and the last good automatic archive stays.
    void archives_wait_for_the_verdict_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("automatic archive at close") << "automatic";
        QTest::newRow("archive on demand") << "on demand";
        QTest::newRow("export") << "export";
    }
    void archives_wait_for_the_verdict()
    {
        QFETCH(QString, operation);
        TempAppRoot root;
        const DataPaths paths = ensure_dirs();
        const QString path = QDir(paths["db"]).filePath(DB_FILE_NAME);
        QVERIFY(write_damaged_database(path));
        const QByteArray before = read_file_bytes(path);
        const QString good = QDir(paths["backups"]).filePath("kelvo_autobackup_20250101_120000.zip");
        write_file_bytes(good, "the last good archive");
        const QString exported = root.filePath("export.sqlite");

        HeldCheck held;
        ConnectionPtr conn = ::connect(path, IntegrityCheck::InBackground);
        init_db(*conn);
        BackupService service(conn, paths);
        auto run = std::async(std::launch::async, [&] {
            if (operation == "automatic")
                service.create_auto_backup();
            else if (operation == "on demand")
                service.create_backup();
            else
                service.export_database(exported);
        });
        // Whatever fails below, the check is let go before anything waits for it.
        const auto let_go = qScopeGuard([&held] { held.release(); });
        // Nothing is made while the check runs.
        QCOMPARE(int(run.wait_for(300ms)), int(std::future_status::timeout));
        held.release();
        QCOMPARE(int(run.wait_for(60s)), int(std::future_status::ready));
        QVERIFY_THROWS_EXCEPTION(KelvoError, run.get());

        QCOMPARE(QDir(paths["backups"]).entryList(QDir::Files | QDir::Hidden), QStringList{good.section('/', -1)});
        QCOMPARE(read_file_bytes(good), QByteArray("the last good archive"));
        QVERIFY(QDir(root.path()).entryList({"export*", ".export*"}, QDir::Files | QDir::Hidden).isEmpty());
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
