// One running copy: a second start wakes the first and ends.
#include "ui/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The program copied into a throw-away folder, so that its data land there.
QString copy_program(const QTemporaryDir& dir)
{
    const QString built = QDir(qEnvironmentVariable("KELVO_BUILD_DIR")).filePath("kelvo-studio-manager");
    const QString copy = dir.filePath("kelvo-studio-manager");
    if (!QFile::copy(built, copy))
        return {};
    return copy;
}

QProcessEnvironment offscreen_env()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

bool channel_answers()
{
    QLocalSocket probe;
    probe.connectToServer(SINGLE_INSTANCE_NAME);
    const bool ok = probe.waitForConnected(150);
    probe.abort();
    return ok;
}
} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY2(!channel_answers(), "another copy of the program is running on this machine");
    }

    void a_second_process_wakes_the_first_and_exits_zero()
    {
        _SingleInstanceGuard first(SINGLE_INSTANCE_NAME);
        int woken = 0;
        first.on_activate = [&] { ++woken; };
        QVERIFY(first.start_or_activate_existing());
        QVERIFY(first.server && first.server->isListening());

        QTemporaryDir dir;
        const QString program = copy_program(dir);
        QVERIFY2(!program.isEmpty(), "the built program was not found");
        QProcess second;
        second.setProcessEnvironment(offscreen_env());
        second.start(program, {});
        QVERIFY(second.waitForStarted(10000));
        QElapsedTimer t;
        t.start();
        while (second.state() != QProcess::NotRunning && t.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            second.waitForFinished(50);
        }
        QCOMPARE(second.state(), QProcess::NotRunning);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(woken, 1);
        // The second start still made its data directories and database first.
        QVERIFY(QFile::exists(dir.filePath("data/db/app.sqlite")));
        QVERIFY(QDir(dir.filePath("data/media/voice_actors")).exists());
    }

    void any_bytes_wake_the_window_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("ACTIVATE") << QByteArray("ACTIVATE");
        QTest::newRow("other bytes") << QByteArray("HELLO, WORLD");
        QTest::newRow("nothing") << QByteArray();
    }
    void any_bytes_wake_the_window()
    {
        QFETCH(QByteArray, message);
        _SingleInstanceGuard first(SINGLE_INSTANCE_NAME);
        int woken = 0;
        first.on_activate = [&] { ++woken; };
        QVERIFY(first.start_or_activate_existing());
        QLocalSocket client;
        client.connectToServer(SINGLE_INSTANCE_NAME);
        QVERIFY(client.waitForConnected(1000));
        if (!message.isEmpty()) {
            client.write(message);
            client.flush();
        }
        QTRY_COMPARE(woken, 1);
    }

    void a_guard_without_callback_only_accepts()
    {
        _SingleInstanceGuard first(SINGLE_INSTANCE_NAME);
        QVERIFY(first.start_or_activate_existing());
        _SingleInstanceGuard second(SINGLE_INSTANCE_NAME);
        QVERIFY(!second.start_or_activate_existing());
        QVERIFY(second.server == nullptr);
        QTest::qWait(200);
        QVERIFY(first.server->isListening());
    }

    void a_stale_channel_is_taken_over()
    {
        QTemporaryDir dir;
        const QString program = copy_program(dir);
        QVERIFY(!program.isEmpty());
        QProcess crashed;
        crashed.setProcessEnvironment(offscreen_env());
        crashed.start(program, {});
        QVERIFY(crashed.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir::temp().filePath(SINGLE_INSTANCE_NAME)), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(channel_answers(), 30000);
        crashed.kill(); // ends without removing its server
        QVERIFY(crashed.waitForFinished(10000));
        QVERIFY2(QFile::exists(QDir::temp().filePath(SINGLE_INSTANCE_NAME)), "the killed copy should leave its channel behind");

        _SingleInstanceGuard next(SINGLE_INSTANCE_NAME);
        QElapsedTimer t;
        t.start();
        QVERIFY(next.start_or_activate_existing());
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(next.server->isListening());
        QVERIFY(channel_answers());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
