// One running copy per user and data folder: a second start wakes the first
// and ends before it touches the database; another data folder, or another
// user's socket, is never taken for this one.
#include "ui/single_instance.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The program copied into a throw-away folder, so that its data land there.
QString copy_program(const QTemporaryDir& dir)
{
    // The build folder comes from the environment, so the test has to be started with that
    // variable set.
    const QString built = QDir(qEnvironmentVariable("KELVO_BUILD_DIR")).filePath("kelvo-studio-manager");
    const QString copy = dir.filePath("kelvo-studio-manager");
    // QFile::copy keeps the permissions, so the copy can be run. A failed copy gives an empty
    // string, which the callers check before they start anything.
    if (!QFile::copy(built, copy))
        return {};
    return copy;
}

// The program's data root is the folder of its executable.
QString root_of(const QString& program) { return QFileInfo(program).absolutePath(); }

// Connects and hangs up at once. The system completes a connection to a listening local socket
// before the server accepts it, so this also works on a guard in this process while its event loop
// is idle. To the server a probe is a connection like any other.
bool answers(const QString& name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    const bool ok = probe.waitForConnected(150);
    probe.abort();
    return ok;
}

int mode_of(const QString& path)
{
    struct stat st {};
    // lstat looks at the path itself and does not follow a link. The mask drops the file type, so
    // a folder with 040700 gives 0700. A failed call gives -1, which equals no real mode.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Waits (processing events, so that an in-process guard answers) until the
// process has ended.
bool wait_for_end(QProcess& p, int ms)
{
    QElapsedTimer t;
    t.start();
    // The two short waits take turns. One long waitForFinished() would stop this process's events,
    // and a guard living here could not answer the program being waited for. The limit is checked
    // between turns, so it can be passed by about one turn.
    while (p.state() != QProcess::NotRunning && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        p.waitForFinished(50);
    }
    return p.state() == QProcess::NotRunning;
}

void stop(QProcess& p)
{
    // A process that has ended is left alone, so the tests can call this without looking first.
    // After the kill it waits for the end, so that the QProcess is not destroyed with a running
    // child and the folder is no longer in use.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
    }
}
} // namespace

// A guard in this process mostly plays one copy, while the built program is started as the other.
// Both sides work out the socket name from the data root and the runtime folder, so the tests
// depend on giving both the same environment.
class TestSingleInstance : public QObject {
    Q_OBJECT

    // This test's own runtime folder (0700), given to every program it starts.
    QTemporaryDir runtime_;

    QProcessEnvironment program_env() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program gets a platform without a display, so it also starts where there is no
        // screen.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The child must see the same runtime folder as this process, or the two would form
        // different names and never meet.
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime_.isValid());
        QVERIFY(QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The names worked out in this process come from the same variable, so it is set here as
        // well and not only for the children.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }

    // The name carries the user and the data root, and lives in the private folder.
    void one_name_per_user_and_data_folder()
    {
        QTemporaryDir a, b;
        const QString name_a = single_instance_name(a.path());
        const QString name_b = single_instance_name(b.path());
        QVERIFY(!name_a.isEmpty());
        // The name is a full path to the socket, which is why its folder and its file mode can be
        // checked like those of a file.
        QCOMPARE(QFileInfo(name_a).absolutePath(), QFileInfo(runtime_.path()).absoluteFilePath());
        QVERIFY(name_a != name_b);
        // A slash at the end must not make a second name for the same folder, or two copies could
        // run on one database.
        QCOMPARE(single_instance_name(a.path() + "/"), name_a);
        const passwd* pw = ::getpwuid(::getuid());
        QVERIFY(pw);
        QVERIFY2(QFileInfo(name_a).fileName().contains(QString::fromLocal8Bit(pw->pw_name)), qPrintable(name_a));
    }

    // XDG_RUNTIME_DIR is used only when it is this user's alone; otherwise a
    // 0700 folder of the user's own in the temporary folder is made.
    void runtime_folder_is_private_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("unset") << "unset";
        QTest::newRow("open to others") << "0755";
        QTest::newRow("a link to a private folder") << "link";
        QTest::newRow("own folder left open before") << "own folder open";
    }
    void runtime_folder_is_private()
    {
        QFETCH(QString, kind);
        QTemporaryDir sandbox;
        const QString tmp = sandbox.filePath("tmp");
        QVERIFY(QDir().mkpath(tmp));
        const QByteArray old_tmp = qgetenv("TMPDIR");
        const QByteArray old_runtime = qgetenv("XDG_RUNTIME_DIR");
        // The environment belongs to the whole process and a failed check returns early. The guard
        // puts it back on every way out, so the later tests still find their runtime folder.
        auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", old_tmp);
            qputenv("XDG_RUNTIME_DIR", old_runtime);
        });
        // QDir::tempPath() follows TMPDIR, so the fallback folder is made inside the sandbox and
        // not in the real temporary folder.
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // The expected folder ends in the numeric user id, for example kelvo-studio-manager-1000
        // for user 1000.
        const QString own = QDir(tmp).filePath(QString("kelvo-studio-manager-%1").arg(::getuid()));
        if (kind == "unset") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (kind == "0755") {
            const QString open = sandbox.filePath("open");
            QVERIFY(QDir().mkpath(open));
            // chmod sets the bits exactly, while those of a folder just made depend on the umask.
            QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open));
        } else if (kind == "link") {
            const QString real = sandbox.filePath("real");
            QVERIFY(QDir().mkpath(real));
            // The folder behind the link has the right mode, so the link itself is the one thing
            // that can rule it out.
            QVERIFY(::chmod(QFile::encodeName(real).constData(), 0700) == 0);
            QVERIFY(QFile::link(real, sandbox.filePath("link")));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sandbox.filePath("link")));
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
            QVERIFY(QDir().mkpath(own));
            // The folder exists with mode 0777 before the call. It has to be narrowed to 0700,
            // since creating it only when absent would leave it open.
            QVERIFY(::chmod(QFile::encodeName(own).constData(), 0777) == 0);
        }
        // The four cases end in the same place: the given folder is passed over and the user's own
        // one is used with mode 0700.
        QCOMPARE(private_runtime_dir(), own);
        QCOMPARE(mode_of(own), 0700);
        QCOMPARE(QFileInfo(single_instance_name(sandbox.path())).absolutePath(), own);
    }

    // The second start wakes the first at once and ends with 0 before it
    // opens the database: a file locked by the first is never read.
    void a_second_process_wakes_the_first_and_exits_zero()
    {
        QTemporaryDir dir;
        const QString program = copy_program(dir);
        QVERIFY2(!program.isEmpty(), "the built program was not found");
        // The name comes from the folder of the copied program, the same root the program finds
        // for itself. Building the guard does not listen yet; start_or_activate_existing() does.
        _SingleInstanceGuard first(single_instance_name(root_of(program)));
        int woken = 0;
        // The callback is set before the guard starts, so that no early wake is lost.
        first.on_activate = [&] { ++woken; };
        QVERIFY(first.start_or_activate_existing());
        QVERIFY(first.server && first.server->isListening());

        // The first copy is in the middle of writing its database.
        QVERIFY(QDir().mkpath(dir.filePath("data/db")));
        SQLite::Database held(dir.filePath("data/db/app.sqlite").toStdString(),
                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        held.exec("CREATE TABLE t (x)");
        // An exclusive transaction keeps other connections from reading this new database. It
        // stays open until the second process has ended, so a start that reached the database
        // would run into the lock.
        held.exec("BEGIN EXCLUSIVE");
        held.exec("INSERT INTO t VALUES (1)");

        QProcess second;
        second.setProcessEnvironment(program_env());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(program, {});
        QVERIFY(second.waitForStarted(10000));
        // The guard answers from this process's event loop, so the wait has to keep that loop
        // turning.
        const bool ended = wait_for_end(second, 30000);
        // The process is stopped before the result is checked, because a failed check returns at
        // once and would leave it running.
        stop(second);
        QVERIFY(ended);
        const QString output = QString::fromUtf8(second.readAll());
        // An exit code means something only after a normal exit, so the status is checked first.
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, qPrintable(output));
        QTRY_COMPARE(woken, 1);
        held.exec("COMMIT");
    }

    // A copy of the program running on another data folder is another
    // instance: it neither wakes this one nor stops a start here.
    void another_data_folder_is_another_instance()
    {
        QTemporaryDir other;
        _SingleInstanceGuard elsewhere(single_instance_name(other.path()));
        int woken = 0;
        elsewhere.on_activate = [&] { ++woken; };
        QVERIFY(elsewhere.start_or_activate_existing());

        QTemporaryDir dir;
        const QString program = copy_program(dir);
        QVERIFY(!program.isEmpty());
        QProcess start;
        start.setProcessEnvironment(program_env());
        start.start(program, {});
        QVERIFY(start.waitForStarted(10000));
        const QString own = single_instance_name(root_of(program));
        // The program needs time to start, so it is probed until its socket answers. Events are
        // processed meanwhile, so a wrong wake of the other guard would be counted by the check at
        // the end.
        QTRY_VERIFY_WITH_TIMEOUT(answers(own), 30000);
        QVERIFY(start.state() == QProcess::Running);
        stop(start);
        QCOMPARE(woken, 0);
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
        QTemporaryDir root;
        const QString name = single_instance_name(root.path());
        _SingleInstanceGuard first(name);
        int woken = 0;
        first.on_activate = [&] { ++woken; };
        QVERIFY(first.start_or_activate_existing());
        QLocalSocket client;
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(1000));
        // With an empty message nothing is written at all, and the connection alone has to wake
        // the window.
        if (!message.isEmpty()) {
            client.write(message);
            // Pushes the bytes out now and does not leave them for the next turn of the event
            // loop.
            client.flush();
        }
        QTRY_COMPARE(woken, 1);
    }

    void a_guard_without_callback_only_accepts()
    {
        QTemporaryDir root;
        const QString name = single_instance_name(root.path());
        _SingleInstanceGuard first(name);
        QVERIFY(first.start_or_activate_existing());
        // The bits for group and others must be clear on the socket: 0600 & 077 is 0, while 0755 &
        // 077 would be 055.
        QCOMPARE(mode_of(name) & 077, 0);
        _SingleInstanceGuard second(name);
        QVERIFY(!second.start_or_activate_existing());
        // A guard that finds another one answering returns false and makes no server of its own.
        QVERIFY(second.server == nullptr);
        // The first guard gets time to handle the connection while it has no callback to call, and
        // must still listen afterwards.
        QTest::qWait(200);
        QVERIFY(first.server->isListening());
    }

    // Whatever sits at the name without answering (a socket left by a killed
    // copy, a plain file) is taken over.
    void a_stale_name_is_taken_over_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("socket of a killed copy") << "killed";
        QTest::newRow("plain file") << "file";
    }
    void a_stale_name_is_taken_over()
    {
        QFETCH(QString, left);
        QTemporaryDir dir;
        QString name;
        if (left == "killed") {
            const QString program = copy_program(dir);
            QVERIFY(!program.isEmpty());
            name = single_instance_name(root_of(program));
            QProcess crashed;
            crashed.setProcessEnvironment(program_env());
            crashed.start(program, {});
            QVERIFY(crashed.waitForStarted(10000));
            // The kill has to wait until the socket exists and answers. Killed earlier, the
            // program would leave nothing behind and the case would test an empty place.
            QTRY_VERIFY_WITH_TIMEOUT(answers(name), 30000);
            crashed.kill(); // ends without removing its server
            QVERIFY(crashed.waitForFinished(10000));
        } else {
            name = single_instance_name(dir.path());
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a socket");
        }
        QVERIFY2(QFileInfo::exists(name), "something should be left at the name");
        // The starting point for both kinds is that something exists at the name and nobody
        // listens there.
        QVERIFY(!answers(name));

        _SingleInstanceGuard next(name);
        // Listening at a path that already exists fails on Unix, so the guard has to clear the
        // leftover before it can start.
        QVERIFY(next.start_or_activate_existing());
        QVERIFY(next.server->isListening());
        QVERIFY(answers(name));
    }

    // Two starts at the same moment: exactly one runs, the other wakes it
    // and ends with 0 (never "database is locked").
    void two_starts_at_once_leave_one_running_data()
    {
        QTest::addColumn<int>("round");
        // Which process wins depends on timing, so the race is run three times, each in a folder
        // of its own.
        for (int round = 1; round <= 3; ++round)
            QTest::newRow(qPrintable(QString("round %1").arg(round))) << round;
    }
    void two_starts_at_once_leave_one_running()
    {
        QTemporaryDir dir;
        const QString program = copy_program(dir);
        QVERIFY(!program.isEmpty());
        QProcess a, b;
        for (QProcess* p : {&a, &b}) {
            p->setProcessEnvironment(program_env());
            p->setProcessChannelMode(QProcess::MergedChannels);
        }
        a.start(program, {});
        // The second start follows without waiting for the first, so that the two startups
        // overlap.
        b.start(program, {});
        QVERIFY(a.waitForStarted(10000) && b.waitForStarted(10000));
        QElapsedTimer t;
        t.start();
        // The loop ends as soon as one of the two has stopped, or after 30 seconds.
        while (a.state() == QProcess::Running && b.state() == QProcess::Running && t.elapsed() < 30000) {
            a.waitForFinished(50);
            b.waitForFinished(50);
        }
        QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess& running = &ended == &a ? b : a;
        const QString output = QString::fromUtf8(ended.readAll());
        // This and the probe below are noted before both processes are stopped, since afterwards
        // neither would be running.
        const bool one_left = running.state() == QProcess::Running;
        const QString name = single_instance_name(root_of(program));
        // The socket is probed only if a process is left. The winner may still be starting when
        // the other ends, so it gets time to answer.
        const bool it_answers = one_left && QTest::qWaitFor([&] { return answers(name); }, 30000);
        stop(a);
        stop(b);
        QVERIFY2(ended.state() == QProcess::NotRunning, "neither start ended");
        // A process ended by stop() reports a crash, so a normal exit shows that this one ended by
        // itself.
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QVERIFY2(ended.exitCode() == 0, qPrintable(output));
        QVERIFY(!output.contains("database is locked"));
        QVERIFY(one_left);
        QVERIFY(it_answers);
    }
};

// Local sockets and processes need an event loop but no widgets, so a QCoreApplication is enough
// and the test runs without a display.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
