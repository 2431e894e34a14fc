// The archive during work: due only after a change, once the interval has
// passed, while the user is idle and no archive runs; never when off. The
// intervals here are tens of milliseconds and the waits generous: what is
// checked is the order of things, not how fast they come.
#include "core/backup/backup_schedule.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr qint64 SHORT_MS = 30;
// Long enough for a short interval and idle time to pass several times over,
// even on a busy machine.
constexpr int QUIET_MS = 400;
constexpr int TRY_MS = 20000;
constexpr qint64 LONG_MS = 10 * 60 * 1000;

// The scheduler as the window uses it: an archive starts the moment one is
// due, and ends when the test says.
struct Caller {
    AutoBackupScheduler s;
    int due = 0;

    Caller(qint64 interval_ms, qint64 idle_ms)
    {
        s.set_interval_ms_for_tests(interval_ms);
        s.set_idle_ms(idle_ms);
        QObject::connect(&s, &AutoBackupScheduler::archive_due, [this] {
            ++due;
            QVERIFY(!s.running());
            s.archive_started();
        });
    }
};

} // namespace

class TestBackupSchedule : public QObject {
    Q_OBJECT

private slots:
    void settings_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("off") << 0 << qint64(0);
        QTest::newRow("15") << 15 << qint64(15 * 60 * 1000);
        QTest::newRow("60") << 60 << qint64(60 * 60 * 1000);
        QTest::newRow("negative is off") << -5 << qint64(0);
    }

    void settings()
    {
        QFETCH(int, minutes);
        QFETCH(qint64, ms);
        AutoBackupScheduler s;
        QCOMPARE(s.interval_ms(), qint64(30 * 60 * 1000));
        QCOMPARE(s.idle_ms(), qint64(60 * 1000));
        s.set_interval_minutes(minutes);
        QCOMPARE(s.interval_ms(), ms);
    }

    void not_due_before_a_change()
    {
        Caller c(SHORT_MS, SHORT_MS);
        QTest::qWait(QUIET_MS);
        QCOMPARE(c.due, 0);
        c.s.note_changed();
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 1, TRY_MS);
        c.s.archive_finished(true);
        // Archived: nothing more until more changes come.
        QTest::qWait(QUIET_MS);
        QCOMPARE(c.due, 1);
        c.s.note_changed();
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 2, TRY_MS);
    }

    void not_due_before_the_interval()
    {
        Caller c(LONG_MS, SHORT_MS);
        c.s.note_changed();
        QTest::qWait(QUIET_MS);
        QCOMPARE(c.due, 0);
        // A shorter interval counts from the start of the run, which lies behind.
        c.s.set_interval_ms_for_tests(SHORT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 1, TRY_MS);
    }

    void not_due_while_the_user_works()
    {
        // Idle means a long pause here, so that a busy machine's own pauses
        // between the presses below do not count as one.
        Caller c(SHORT_MS, 1500);
        c.s.note_changed();
        QElapsedTimer typing;
        typing.start();
        while (typing.elapsed() < 2500) {
            c.s.note_activity();
            QTest::qWait(20);
        }
        QCOMPARE(c.due, 0);
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 1, TRY_MS);
    }

    void not_due_while_an_archive_runs()
    {
        Caller c(SHORT_MS, SHORT_MS);
        c.s.note_changed();
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 1, TRY_MS);
        QVERIFY(c.s.running());
        c.s.note_changed(); // a write during the archive
        QTest::qWait(QUIET_MS);
        QCOMPARE(c.due, 1);
        c.s.archive_finished(true);
        QVERIFY(!c.s.running());
        // The write may have missed the archive: the next one is due.
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 2, TRY_MS);
    }

    void failed_archive_is_retried_before_the_interval()
    {
        Caller c(SHORT_MS, SHORT_MS);
        c.s.note_changed();
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 1, TRY_MS);
        c.s.set_interval_ms_for_tests(LONG_MS);
        c.s.archive_finished(false);
        // No new change, and far less than the interval: the failed one comes again.
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 2, TRY_MS);
        // A success then waits the whole interval, changes or not.
        c.s.archive_finished(true);
        c.s.note_changed();
        QTest::qWait(QUIET_MS);
        QCOMPARE(c.due, 2);
    }

    void retries_wait_longer_each_time_up_to_the_interval()
    {
        Caller c(SHORT_MS, SHORT_MS);
        c.s.note_changed();
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 1, TRY_MS);
        // With an idle time of a minute, the fourth failure in a row waits
        // eight minutes: longer than this test waits, shorter than the interval.
        c.s.set_idle_ms(60 * 1000);
        c.s.set_interval_ms_for_tests(LONG_MS);
        c.s.archive_finished(false);
        for (int i = 0; i < 3; ++i) {
            c.s.archive_started();
            c.s.archive_finished(false);
        }
        // The idle time back to short, the retry still waits its turn.
        c.s.set_idle_ms(SHORT_MS);
        QTest::qWait(QUIET_MS);
        QCOMPARE(c.due, 1);
        // The interval caps the wait.
        c.s.set_interval_ms_for_tests(SHORT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 2, TRY_MS);
    }

    void off_is_never()
    {
        Caller c(SHORT_MS, SHORT_MS);
        c.s.set_interval_minutes(0);
        c.s.note_changed();
        QTest::qWait(QUIET_MS);
        c.s.archive_started(); // the archive on close, say, which fails
        c.s.archive_finished(false);
        QTest::qWait(QUIET_MS);
        QCOMPARE(c.due, 0);
        // Turned on again, the change made while off is still unsaved.
        c.s.set_interval_ms_for_tests(SHORT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(c.due, 1, TRY_MS);
    }

    // A caller that does not start an archive when told is told again after an interval.
    void an_ignored_occasion_comes_again()
    {
        AutoBackupScheduler s;
        s.set_interval_ms_for_tests(SHORT_MS);
        s.set_idle_ms(SHORT_MS);
        QSignalSpy due(&s, &AutoBackupScheduler::archive_due);
        s.note_changed();
        QTRY_VERIFY_WITH_TIMEOUT(due.count() >= 2, TRY_MS);
        s.archive_started();
        const int told = due.count();
        QTest::qWait(QUIET_MS);
        QCOMPARE(due.count(), told);
    }
};

QTEST_GUILESS_MAIN(TestBackupSchedule)
#include "test_backup_schedule.moc"
