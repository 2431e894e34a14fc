// Start-up refuses to run on data it cannot use, says why, and leaves the
// user's files as they were.
#include "core/paths.h"
#include "support/temp_root.h"
#include "ui/app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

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

private slots:
    void cleanup() { set_app_root_for_tests(QString()); }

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
