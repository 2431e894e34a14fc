// The header's backup status line: when the last verified archive was made
// and where, or a warning when there is none for days or the second folder
// has been missing for days.
#include "core/backup/backup_status.h"

#include <QtTest>

#include <ctime>

// Table-driven checks of backup_status(), which turns an input holding the last verified time,
// folder, second-folder state and current time into a health value, a line of text, a warning flag
// and a tooltip. The current time is passed in, so each boundary can be set to the second. Rows
// from status_data() feed status(), while the two later tests build their inputs directly to cover
// changed limits and an absent folder. The time zone has to be fixed before the first local time
// is built. BackupHealth and the optional time are registered as metatypes because test columns
// store their values as such.
Q_DECLARE_METATYPE(BackupHealth)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

// The result is in local time, so it depends on the zone set in initTestCase(). Text that doesn't
// fit the pattern gives an invalid QDateTime, not an error.
QDateTime at(const char* local) { return QDateTime::fromString(QString::fromLatin1(local), "yyyy-MM-dd HH:mm:ss"); }

std::optional<QDateTime> maybe_at(const char* local)
{
    if (local == nullptr)
        return std::nullopt;
    return at(local);
}

} // namespace

class TestBackupStatus : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the other slots, so rows built later already use this zone.
    void initTestCase()
    {
        // Two hours east of UTC: "сьогодні" must follow local midnight.
        qputenv("TZ", "Europe/Kyiv");
        // Makes the C library read the changed TZ; setting the variable alone may leave an earlier
        // zone in use.
        tzset();
    }

    // Values in a row must follow the order and exact types of these columns, and status() fetches
    // them by the same names.
    void status_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<std::optional<QDateTime>>("last");
        QTest::addColumn<bool>("second");
        QTest::addColumn<std::optional<QDateTime>>("missing");
        QTest::addColumn<BackupHealth>("health");
        QTest::addColumn<QString>("text");

        const QDateTime noon = at("2026-12-16 14:30:00");
        // Typed in full because a bare std::nullopt would not match the column's type.
        const auto none = std::optional<QDateTime>();
        QTest::newRow("good: today") << noon << maybe_at("2026-12-16 14:30:00") << false << none
                                     << BackupHealth::Good
                                     << "Остання перевірена копія: сьогодні 14:30, /media/usb/Backup";
        QTest::newRow("good: just after midnight is today") << at("2026-12-16 00:00:30")
                                     << maybe_at("2026-12-16 00:00:00") << false << none << BackupHealth::Good
                                     << "Остання перевірена копія: сьогодні 00:00, /media/usb/Backup";
        // Only 90 seconds old, yet "вчора": the word follows the calendar date, not the age.
        QTest::newRow("good: a minute before midnight is yesterday") << at("2026-12-16 00:00:30")
                                     << maybe_at("2026-12-15 23:59:00") << false << none << BackupHealth::Good
                                     << "Остання перевірена копія: вчора 23:59, /media/usb/Backup";
        QTest::newRow("good: yesterday morning") << noon << maybe_at("2026-12-15 09:05:00") << false << none
                                     << BackupHealth::Good
                                     << "Остання перевірена копія: вчора 09:05, /media/usb/Backup";
        // About 24 hours old, less than the 29 hours of the row above, but two calendar dates
        // back, so the date is printed.
        QTest::newRow("good: the day before yesterday has its date") << at("2026-12-16 00:00:30")
                                     << maybe_at("2026-12-14 23:59:00") << false << none << BackupHealth::Good
                                     << "Остання перевірена копія: 14.12.2026 23:59, /media/usb/Backup";
        QTest::newRow("good: a minute short of seven days") << noon << maybe_at("2026-12-09 14:31:00") << false
                                     << none << BackupHealth::Good
                                     << "Остання перевірена копія: 09.12.2026 14:31, /media/usb/Backup";
        // 01:15 in Kyiv in winter is 23:15 UTC on the 15th; without conversion to local time the
        // line would say "вчора 23:15".
        QTest::newRow("good: a UTC time shown in local time") << noon
                                     << std::optional<QDateTime>(at("2026-12-16 01:15:00").toUTC()) << false
                                     << none << BackupHealth::Good
                                     << "Остання перевірена копія: сьогодні 01:15, /media/usb/Backup";
        // The limit is inclusive and counts elapsed time: 14:31 on the 9th is still good at 14:30
        // on the 16th, 14:30 is not.
        QTest::newRow("stale: exactly seven days") << noon << maybe_at("2026-12-09 14:30:00") << false << none
                                     << BackupHealth::NoRecentBackup
                                     << "Немає перевіреної резервної копії з 09.12.2026";
        QTest::newRow("stale: never") << noon << none << false << none << BackupHealth::NoRecentBackup
                                      << "Перевіреної резервної копії ще немає";
        // The archive is 30 minutes old, so only the second folder's absence can cause the
        // warning.
        QTest::newRow("second: exactly three days") << noon << maybe_at("2026-12-16 14:00:00") << true
                                     << maybe_at("2026-12-13 14:30:00") << BackupHealth::SecondMissing
                                     << "Друга папка резервних копій недоступна з 13.12.2026";
        QTest::newRow("second: a minute short of three days") << noon << maybe_at("2026-12-16 14:00:00") << true
                                     << maybe_at("2026-12-13 14:31:00") << BackupHealth::Good
                                     << "Остання перевірена копія: сьогодні 14:00, /media/usb/Backup";
        // Absent for 15 days, but a recorded absence counts only while a second folder is
        // configured.
        QTest::newRow("second: missing long, but no longer configured") << noon << maybe_at("2026-12-16 14:00:00")
                                     << false << maybe_at("2026-12-01 10:00:00") << BackupHealth::Good
                                     << "Остання перевірена копія: сьогодні 14:00, /media/usb/Backup";
        // The archive is 11 days old and the folder 15 days absent, so both limits are passed and
        // the order of the checks decides.
        QTest::newRow("both: no recent archive comes first") << noon << maybe_at("2026-12-05 10:00:00") << true
                                     << maybe_at("2026-12-01 10:00:00") << BackupHealth::NoRecentBackup
                                     << "Немає перевіреної резервної копії з 05.12.2026";
        QTest::newRow("both: never, second missing") << noon << none << true << maybe_at("2026-12-01 10:00:00")
                                     << BackupHealth::NoRecentBackup << "Перевіреної резервної копії ще немає";
    }

    void status()
    {
        QFETCH(QDateTime, now);
        QFETCH(std::optional<QDateTime>, last);
        QFETCH(bool, second);
        QFETCH(std::optional<QDateTime>, missing);
        QFETCH(BackupHealth, health);
        QFETCH(QString, text);
        // Both day limits are left at their defaults, so the boundary rows also pin those to seven
        // and three days.
        const BackupStatusView view = backup_status(BackupStatusInput{.last_verified = last,
                                                                      .where = "/media/usb/Backup",
                                                                      .second_configured = second,
                                                                      .second_missing_since = missing,
                                                                      .now = now});
        QCOMPARE(view.health, health);
        QCOMPARE(view.text, text);
        QCOMPARE(view.warning, health != BackupHealth::Good);
        // The tooltip names the second folder's trouble whenever it is configured and missing.
        QCOMPARE(view.tooltip.contains("Друга папка резервних копій недоступна"), second && missing.has_value());
        // Holds for stale archives too, whose main text leaves the folder out.
        if (last)
            QVERIFY2(view.tooltip.contains("/media/usb/Backup"), qPrintable(view.tooltip));
    }

    // The limits are the caller's: one day of staleness, one of absence.
    void limits_are_taken_from_the_input()
    {
        // The archive is 24.5 hours old and the second folder 4.5 hours absent, both within the
        // default limits.
        BackupStatusInput in{.last_verified = at("2026-12-15 14:00:00"),
                             .where = "/b",
                             .second_configured = true,
                             .second_missing_since = at("2026-12-16 10:00:00"),
                             .now = at("2026-12-16 14:30:00")};
        QCOMPARE(backup_status(in).health, BackupHealth::Good);
        in.stale_days = 1;
        QCOMPARE(backup_status(in).health, BackupHealth::NoRecentBackup);
        // Staleness must be lifted again, since it outranks the second folder and would hide the
        // next result.
        in.stale_days = 7;
        // With a limit of zero days, 4.5 hours of absence is already enough.
        in.second_missing_days = 0;
        QCOMPARE(backup_status(in).health, BackupHealth::SecondMissing);
    }

    void without_a_folder_the_line_ends_at_the_time()
    {
        // With no folder given, the text must also drop the comma that would precede it.
        const BackupStatusView view = backup_status(
            BackupStatusInput{.last_verified = at("2026-12-16 09:00:00"), .now = at("2026-12-16 14:30:00")});
        QCOMPARE(view.text, QString("Остання перевірена копія: сьогодні 09:00"));
        QVERIFY(!view.warning);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestBackupStatus)
#include "test_backup_status.moc"
