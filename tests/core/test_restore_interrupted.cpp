// A restore killed at any rename of its final swap is finished (or undone)
// by the next start, which says which in one message and removes what the
// killed run left; work folders and half-written archives of killed runs go.
#include "core/backup/backup_service.h"
#include "core/store/db.h"
#include "core/errors.h"
#include "core/paths.h"
#include "support/temp_root.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

constexpr const char* CHILD_ENV = "KELVO_TEST_RESTORE_CHILD";

// The child: restores ARCHIVE into ROOT and is killed just before rename N.
int run_child(const QString& root, const QString& archive, int kill_at)
{
    set_app_root_for_tests(root);
    const DataPaths paths = ensure_dirs();
    ConnectionPtr conn = ::connect(QDir(paths["db"]).filePath(DB_FILE_NAME));
    init_db(*conn);
    BackupService service(conn, paths);
    BackupService::set_rename_hook_for_tests([kill_at](int rename) {
        if (rename == kill_at)
            std::raise(SIGKILL);
    });
    try {
        service.restore_from_backup(archive);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", error_text(e).toUtf8().constData());
        return 2;
    }
    return 0;
}

QStringList client_names(const QString& db_path)
{
    ConnectionPtr conn = ::connect(db_path);
    QStringList names;
    for (const Row& row : query_rows(*conn, "SELECT display_name FROM clients ORDER BY display_name"))
        names << row.text("display_name");
    return names;
}

// Every file under `dir` with its bytes (relative names).
QMap<QString, QByteArray> files_under(const QString& dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), read_file_bytes(path));
    }
    return files;
}

} // namespace

class TestRestoreInterrupted : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root_;
    DataPaths paths_;
    QString archive_;

    QString db_file() const { return QDir(paths_["db"]).filePath(DB_FILE_NAME); }

    // A studio whose archive holds "Архівний" and archived.txt, and whose
    // live data then moved on to "Новіший" and newer.txt.
    void make_studio()
    {
        set_app_root_for_tests(root_->path());
        paths_ = ensure_dirs();
        ConnectionPtr conn = ::connect(db_file());
        init_db(*conn);
        exec_sql(*conn, "INSERT INTO clients (display_name, created_at, updated_at) VALUES ('Архівний', 'x', 'x')");
        write_file_bytes(QDir(paths_["docs"]).filePath("archived.txt"), "archived");
        write_file_bytes(QDir(paths_["media"]).filePath("logo.png"), "archived media");
        archive_ = BackupService(conn, paths_).create_backup(root_->filePath("archive.zip"));
        exec_sql(*conn, "UPDATE clients SET display_name = 'Новіший'");
        QFile::remove(QDir(paths_["docs"]).filePath("archived.txt"));
        write_file_bytes(QDir(paths_["docs"]).filePath("newer.txt"), "newer");
        write_file_bytes(QDir(paths_["media"]).filePath("logo.png"), "newer media");
    }

    // Runs the restore in a child killed before rename `kill_at`; false when
    // it was not killed there.
    bool restore_killed_at(int kill_at)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_ENV, QString("%1\n%2\n%3").arg(root_->path(), archive_).arg(kill_at));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForStarted(10000) || !child.waitForFinished(120000))
            return false;
        if (child.exitStatus() != QProcess::CrashExit) {
            qWarning() << "the child was not killed:" << child.readAll();
            return false;
        }
        return true;
    }

    QStringList leftovers() const
    {
        return QDir(paths_["data"]).entryList({".kelvo_*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void init()
    {
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
    }
    void cleanup()
    {
        set_app_root_for_tests(QString());
        root_.reset();
    }

    // The renames of this restore: the old database, documents and media go
    // aside (3), the restored ones take their places (3).
    void a_kill_at_each_rename_is_finished_at_the_next_start_data()
    {
        QTest::addColumn<int>("kill_at");
        for (int n = 1; n <= 6; ++n)
            QTest::newRow(qPrintable(QString("rename %1").arg(n))) << n;
    }
    void a_kill_at_each_rename_is_finished_at_the_next_start()
    {
        QFETCH(int, kill_at);
        make_studio();
        QVERIFY(restore_killed_at(kill_at));
        QVERIFY(QFileInfo::exists(QDir(paths_["data"]).filePath(".kelvo_restore_journal")));

        const QString message = BackupService::finish_interrupted_restore(paths_);
        QVERIFY2(message.contains("завершено"), qPrintable(message));
        QCOMPARE(client_names(db_file()), QStringList{"Архівний"});
        QCOMPARE(files_under(paths_["docs"]), (QMap<QString, QByteArray>{{"archived.txt", "archived"}}));
        QCOMPARE(files_under(paths_["media"]).value("logo.png"), QByteArray("archived media"));
        QCOMPARE(leftovers(), QStringList());
        // Nothing is left to finish.
        QCOMPARE(BackupService::finish_interrupted_restore(paths_), QString());
    }

    // When the swap cannot be finished (a restored part is gone), everything
    // done is put back: the studio as it was before the restore.
    void a_swap_that_cannot_be_finished_is_undone()
    {
        make_studio();
        QVERIFY(restore_killed_at(4)); // the database is in place, the documents not yet
        const QStringList work =
            QDir(paths_["data"]).entryList({".kelvo_restore_??????"}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(work.size(), 1);
        const QString fresh_docs = QDir(paths_["data"]).filePath(work.first() + "/archive/docs");
        QVERIFY(QDir(fresh_docs).exists());
        QVERIFY(QDir(fresh_docs).removeRecursively());

        const QString message = BackupService::finish_interrupted_restore(paths_);
        QVERIFY2(message.contains("скасовано"), qPrintable(message));
        QCOMPARE(client_names(db_file()), QStringList{"Новіший"});
        QCOMPARE(files_under(paths_["docs"]), (QMap<QString, QByteArray>{{"newer.txt", "newer"}}));
        QCOMPARE(files_under(paths_["media"]).value("logo.png"), QByteArray("newer media"));
        QCOMPARE(leftovers(), QStringList());
    }

    // Killed runs before any swap leave only work folders and half-written
    // archives: those go, and nothing else is touched.
    void leftovers_of_killed_runs_are_removed()
    {
        set_app_root_for_tests(root_->path());
        paths_ = ensure_dirs();
        const QDir data(paths_["data"]);
        QVERIFY(data.mkpath(".kelvo_restore_a1B2c3/archive/db"));
        write_file_bytes(data.filePath(".kelvo_restore_a1B2c3/archive/db/app.sqlite"), "old copy");
        QVERIFY(data.mkpath(".kelvo_backup_x9Y8z7/db"));
        write_file_bytes(data.filePath(".kelvo_backup_x9Y8z7/db/app.sqlite"), "copy");
        const QDir backups(paths_["backups"]);
        const QStringList kept = {"kelvo_backup_20250101_101010.zip", "notes.zip.AbC123", "mine.txt"};
        for (const QString& name : kept + QStringList{"kelvo_backup_20250101_101010.zip.AbC123",
                                                        "kelvo_autobackup_20250102_111111.zip.zZ9yY8"})
            write_file_bytes(backups.filePath(name), "bytes");

        QCOMPARE(BackupService::finish_interrupted_restore(paths_), QString());
        QCOMPARE(leftovers(), QStringList());
        ConnectionPtr conn = ::connect(db_file());
        init_db(*conn);
        BackupService(conn, paths_).remove_unfinished_archives();
        QStringList left = backups.entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
    }
};

int main(int argc, char** argv)
{
    const QByteArray child = qgetenv(CHILD_ENV);
    if (!child.isEmpty()) {
        QCoreApplication app(argc, argv);
        const QStringList parts = QString::fromUtf8(child).split('\n');
        return parts.size() == 3 ? run_child(parts[0], parts[1], parts[2].toInt()) : 3;
    }
    QCoreApplication app(argc, argv);
    TestRestoreInterrupted test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_restore_interrupted.moc"
