// Start-up refuses to run on data it cannot use, says why, and leaves the
// user's files as they were.
#include "core/store/db.h"
#include "core/paths.h"
#include "support/temp_root.h"
#include "ui/app.h"
#include "ui/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

namespace {
// Closes the error box once it shows and remembers what it said.
struct BoxWatcher {
    QString title;
    QString text;
    QStringList buttons;
    void arm()
    {
        auto* timer = new QTimer;
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                for (QAbstractButton* b : box->buttons())
                    buttons << b->text();
                box->done(0);
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }
};

int start_program()
{
    static char name[] = "kelvo-studio-manager";
    static char* argv[] = {name, nullptr};
    return run_app(1, argv);
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir runtime_;

private slots:
    // The program's single-instance socket goes to this test's own folder.
    void initTestCase()
    {
        QVERIFY(runtime_.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }

    void cleanup()
    {
        set_app_root_for_tests(QString());
        MessageBox::reset();
        MessageBox::set_test_mode(false);
    }

    // A file the user may not write is named as such, with its place, not
    // taken for a failed update of its structure.
    void a_database_that_cannot_be_written_is_reported_with_its_place()
    {
        QTemporaryDir root;
        set_app_root_for_tests(root.path());
        const DataPaths paths = ensure_dirs();
        const QString db = QDir(paths["db"]).filePath(DB_FILE_NAME);
        {
            ConnectionPtr conn = ::connect(db);
            init_db(*conn);
        }
        const QByteArray before = read_file_bytes(db);
        QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // The superuser may write any file but an immutable one.
        if (::geteuid() == 0)
            QProcess::execute("chattr", {"+i", db});
        const auto undo = qScopeGuard([&] {
            if (::geteuid() == 0)
                QProcess::execute("chattr", {"-i", db});
            QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        });
        if (::access(QFile::encodeName(db).constData(), W_OK) == 0)
            QSKIP("this user may write the file all the same");
        BoxWatcher box;
        box.arm();
        const int status = start_program();
        QVERIFY(status != 0);
        QCOMPARE(box.title, QString("Помилка"));
        QVERIFY2(box.text.startsWith("Не вдалося відкрити базу даних.\n\n"), qPrintable(box.text));
        QVERIFY2(box.text.contains("лише для читання") && box.text.contains(db), qPrintable(box.text));
        QCOMPARE(read_file_bytes(db), before);
    }

    // A restore whose last renames a killed run left undone is finished
    // before the database opens, and the user is told in one message.
    void a_restore_killed_last_time_is_finished_and_told()
    {
        QTemporaryDir root;
        set_app_root_for_tests(root.path());
        const DataPaths paths = ensure_dirs();
        const QDir data(paths["data"]);
        const QString work = data.filePath(".kelvo_restore_Ab12Cd");
        const QString fresh = work + "/archive/db/app.sqlite";
        QVERIFY(QDir().mkpath(QFileInfo(fresh).absolutePath()));
        {
            ConnectionPtr conn = ::connect(fresh);
            init_db(*conn);
            exec_sql(*conn, "INSERT INTO clients (display_name, created_at, updated_at) VALUES ('Відновлений', 'x', 'x')");
        }
        const QString live = QDir(paths["db"]).filePath(DB_FILE_NAME);
        // The outer array is filled by hand: braces around a single array
        // copy it with some compilers instead of nesting it.
        QJsonArray moves;
        moves.append(QJsonArray{fresh, live});
        const QJsonObject journal{{"work", work}, {"moves", moves}};
        write_file_bytes(data.filePath(".kelvo_restore_journal"), QJsonDocument(journal).toJson());

        MessageBox::set_test_mode(true);
        MessageBox::reset();
        QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(0); });
        QCOMPARE(start_program(), 0);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().kind, QString("information"));
        QVERIFY2(MessageBox::shown().first().text.contains("завершено"), qPrintable(MessageBox::shown().first().text));
        QVERIFY(data.entryList({".kelvo_*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        ConnectionPtr conn = ::connect(live);
        QCOMPARE(query_value(*conn, "SELECT group_concat(display_name) FROM clients").toString(), QString("Відновлений"));
    }

    void a_file_that_is_not_a_database_is_refused_untouched()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath("data/db");
        const QString db = root.filePath("data/db/app.sqlite");
        const QByteArray junk = QByteArray("this is a spreadsheet, not a database\n").repeated(500);
        write_file_bytes(db, junk);
        set_app_root_for_tests(root.path());
        BoxWatcher box;
        box.arm();
        const int status = start_program();
        QVERIFY(status != 0);
        QCOMPARE(box.title, QString("Помилка"));
        QVERIFY2(box.text.startsWith("Не вдалося відкрити базу даних.\n\n"), qPrintable(box.text));
        QVERIFY(box.text.size() > QString("Не вдалося відкрити базу даних.\n\n").size());
        QCOMPARE(read_file_bytes(db), junk);
    }

    void a_data_directory_that_cannot_be_made_is_reported()
    {
        QTemporaryDir root;
        write_file_bytes(root.filePath("data"), "a file where the data directory should be");
        set_app_root_for_tests(root.path());
        BoxWatcher box;
        box.arm();
        const int status = start_program();
        QVERIFY(status != 0);
        QCOMPARE(box.title, QString("Помилка"));
        QVERIFY2(box.text.startsWith("Не вдалося створити теки даних програми.\n\n"), qPrintable(box.text));
        // Qt's own button speaks Ukrainian too, even before the window is up.
        QCOMPARE(box.buttons, QStringList{QStringLiteral("Гаразд")});
        QCOMPARE(read_file_bytes(root.filePath("data")), QByteArray("a file where the data directory should be"));
    }

    // The integrity check runs while the window opens; a damaged file is
    // still refused with the same words and left untouched.
    void a_damaged_database_is_refused_untouched()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath("data/db");
        const QString db = root.filePath("data/db/app.sqlite");
        QVERIFY(write_damaged_database(db));
        const QByteArray before = read_file_bytes(db);
        set_app_root_for_tests(root.path());
        BoxWatcher box;
        box.arm();
        const int status = start_program();
        QVERIFY(status != 0);
        QCOMPARE(box.title, QString("Помилка"));
        QVERIFY2(box.text.startsWith(QStringLiteral("Не вдалося відкрити базу даних.\n\nФайл бази даних пошкоджено. Відновіть дані з резервної копії (Налаштування студії → Резервні копії).\n")),
                 qPrintable(box.text));
        QCOMPARE(read_file_bytes(db), before);
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
