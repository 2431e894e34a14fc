// Automatic archives kept by age: the newest of each of the last days, ISO
// weeks and months, never one made by hand and never the newest verified one.
#include "core/backup/backup_retention.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

Q_DECLARE_METATYPE(RetentionPolicy)

namespace {

const QString LOCAL_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm");

// "2026-12-15 14:30" with flags after a blank: "m" made by hand, "v" verified,
// "u" the time given in UTC (the same local moment). The path carries the
// local time the way the service names archives.
ArchiveStamp stamp(const QString& entry, const QString& dir = QStringLiteral("/backups"))
{
    const QString when = entry.left(16);
    const QString flags = entry.mid(17);
    ArchiveStamp a;
    a.made = QDateTime::fromString(when, LOCAL_FORMAT);
    Q_ASSERT(a.made.isValid());
    a.automatic = !flags.contains(QLatin1Char('m'));
    a.verified = flags.contains(QLatin1Char('v'));
    a.path = QDir(dir).filePath(QStringLiteral("%1_%2.zip")
                                    .arg(a.automatic ? "kelvo_autobackup" : "kelvo_backup",
                                         a.made.toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    if (flags.contains(QLatin1Char('u')))
        a.made = a.made.toUTC();
    return a;
}

QVector<ArchiveStamp> stamps(const QStringList& entries)
{
    QVector<ArchiveStamp> result;
    for (const QString& entry : entries)
        result.append(stamp(entry));
    return result;
}

// The local times ("yyyy-MM-dd HH:mm") of the paths named, sorted.
QStringList times_of(const QStringList& paths, const QVector<ArchiveStamp>& archives)
{
    QStringList times;
    for (const QString& path : paths) {
        for (const ArchiveStamp& a : archives) {
            if (a.path == path)
                times.append(a.made.toLocalTime().toString(LOCAL_FORMAT));
        }
    }
    times.sort();
    return times;
}

// A history of one automatic archive a day at 18:00, from `first` to `last`.
QStringList every_day(const QDate& first, const QDate& last)
{
    QStringList entries;
    for (QDate d = first; d <= last; d = d.addDays(1))
        entries.append(d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 18:00"));
    return entries;
}

} // namespace

class TestBackupRetention : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local dates must be the studio's own, not UTC's: run the rule two
        // hours east of UTC, where local midnight is 22:00 UTC.
        qputenv("TZ", "Europe/Kyiv");
        tzset();
        QCOMPARE(QDateTime::fromString("2026-12-16 00:30", LOCAL_FORMAT).toUTC().date(), QDate(2026, 12, 15));
    }

    void rule_data()
    {
        QTest::addColumn<QStringList>("archives");
        QTest::addColumn<RetentionPolicy>("policy");
        QTest::addColumn<QStringList>("pruned"); // local times, sorted

        // 2026-12-13 is a Sunday, 2026-12-14 a Monday.
        QTest::newRow("nothing to prune") << QStringList{} << RetentionPolicy{} << QStringList{};
        QTest::newRow("several on one day: the newest stands for it")
            << QStringList{"2026-12-15 09:00", "2026-12-15 12:00", "2026-12-15 18:00 v", "2026-12-14 18:00"}
            << RetentionPolicy{.daily = 7, .weekly = 0, .monthly = 0}
            << QStringList{"2026-12-15 09:00", "2026-12-15 12:00"};
        QTest::newRow("days without archives do not count")
            << QStringList{"2026-12-01 10:00", "2026-12-05 10:00", "2026-12-20 10:00"}
            << RetentionPolicy{.daily = 2, .weekly = 0, .monthly = 0} << QStringList{"2026-12-01 10:00"};
        QTest::newRow("midnight parts two days")
            << QStringList{"2026-12-14 23:59", "2026-12-15 00:01", "2026-12-13 12:00"}
            << RetentionPolicy{.daily = 2, .weekly = 0, .monthly = 0} << QStringList{"2026-12-13 12:00"};
        QTest::newRow("local days, not UTC days")
            << QStringList{"2026-12-15 23:30 u", "2026-12-16 00:30 u", "2026-12-14 12:00 u"}
            << RetentionPolicy{.daily = 2, .weekly = 0, .monthly = 0} << QStringList{"2026-12-14 12:00"};
        QTest::newRow("one week: Sunday belongs to the week before")
            << QStringList{"2026-12-13 10:00", "2026-12-14 10:00", "2026-12-15 10:00"}
            << RetentionPolicy{.daily = 0, .weekly = 1, .monthly = 0}
            << QStringList{"2026-12-13 10:00", "2026-12-14 10:00"};
        QTest::newRow("two weeks: the newest of the week before is Sunday's")
            << QStringList{"2026-12-13 10:00", "2026-12-14 10:00", "2026-12-15 10:00"}
            << RetentionPolicy{.daily = 0, .weekly = 2, .monthly = 0} << QStringList{"2026-12-14 10:00"};
        // 2026-12-31 (Thursday) and 2027-01-02 (Saturday) are both in ISO week 53 of 2026.
        QTest::newRow("a week across New Year is one week")
            << QStringList{"2026-12-31 10:00", "2027-01-02 10:00", "2026-12-27 10:00"}
            << RetentionPolicy{.daily = 0, .weekly = 2, .monthly = 0} << QStringList{"2026-12-31 10:00"};
        QTest::newRow("New Year parts two months")
            << QStringList{"2026-12-31 10:00", "2027-01-02 10:00", "2026-11-30 10:00"}
            << RetentionPolicy{.daily = 0, .weekly = 0, .monthly = 2} << QStringList{"2026-11-30 10:00"};
        // 2024-12-30 (Monday) begins ISO week 1 of 2025.
        QTest::newRow("a week that begins in the old year")
            << QStringList{"2024-12-30 10:00", "2025-01-05 10:00", "2024-12-29 10:00"}
            << RetentionPolicy{.daily = 0, .weekly = 2, .monthly = 0} << QStringList{"2024-12-30 10:00"};
        QTest::newRow("month's last hour and next month's first")
            << QStringList{"2026-11-30 23:00", "2026-12-01 01:00"}
            << RetentionPolicy{.daily = 0, .weekly = 0, .monthly = 1} << QStringList{"2026-11-30 23:00"};
        QTest::newRow("twelve months of fourteen")
            << QStringList{"2025-10-15 10:00", "2025-11-15 10:00", "2025-12-15 10:00", "2026-01-15 10:00",
                           "2026-02-15 10:00", "2026-03-15 10:00", "2026-04-15 10:00", "2026-05-15 10:00",
                           "2026-06-15 10:00", "2026-07-15 10:00", "2026-08-15 10:00", "2026-09-15 10:00",
                           "2026-10-15 10:00", "2026-11-15 10:00"}
            << RetentionPolicy{.daily = 0, .weekly = 0, .monthly = 12}
            << QStringList{"2025-10-15 10:00", "2025-11-15 10:00"};
        QTest::newRow("the three rules together")
            << QStringList{"2026-12-15 10:00", "2026-12-14 10:00", "2026-12-13 10:00", "2026-11-20 10:00"}
            << RetentionPolicy{.daily = 1, .weekly = 2, .monthly = 1}
            << QStringList{"2026-11-20 10:00", "2026-12-14 10:00"};
        QTest::newRow("each rule keeps its own")
            << QStringList{"2026-12-15 10:00", "2026-12-14 10:00", "2026-12-13 10:00", "2026-11-20 10:00"}
            << RetentionPolicy{.daily = 2, .weekly = 2, .monthly = 2} << QStringList{};
        QTest::newRow("policy 0/0/0 keeps the newest verified alone")
            << QStringList{"2026-12-10 10:00 v", "2026-12-12 10:00 v", "2026-12-14 10:00"}
            << RetentionPolicy{.daily = 0, .weekly = 0, .monthly = 0}
            << QStringList{"2026-12-10 10:00", "2026-12-14 10:00"};
        QTest::newRow("newer unverified ones do not push out the newest verified")
            << QStringList{"2026-12-14 10:00 v", "2026-12-15 09:00 v", "2026-12-15 12:00", "2026-12-15 15:00"}
            << RetentionPolicy{.daily = 1, .weekly = 0, .monthly = 0}
            << QStringList{"2026-12-14 10:00", "2026-12-15 12:00"};
        QTest::newRow("unverified ones count for the rule like the others")
            << QStringList{"2026-12-13 10:00 v", "2026-12-14 10:00", "2026-12-15 10:00"}
            << RetentionPolicy{.daily = 2, .weekly = 0, .monthly = 0} << QStringList{};
        QTest::newRow("made by hand: never pruned, and no day of the rule")
            << QStringList{"2026-12-01 10:00 m", "2026-12-14 10:00", "2026-12-15 10:00 m", "2020-01-01 10:00 m"}
            << RetentionPolicy{.daily = 1, .weekly = 0, .monthly = 0} << QStringList{};
        QTest::newRow("the newest verified is by hand: it protects no automatic one")
            << QStringList{"2026-12-10 10:00 v", "2026-12-12 10:00 mv"}
            << RetentionPolicy{.daily = 0, .weekly = 0, .monthly = 0} << QStringList{"2026-12-10 10:00"};
        QTest::newRow("negative numbers count as none")
            << QStringList{"2026-12-14 10:00", "2026-12-15 10:00"}
            << RetentionPolicy{.daily = -1, .weekly = -5, .monthly = 1} << QStringList{"2026-12-14 10:00"};
    }

    void rule()
    {
        QFETCH(QStringList, archives);
        QFETCH(RetentionPolicy, policy);
        QFETCH(QStringList, pruned);
        const QVector<ArchiveStamp> list = stamps(archives);
        QCOMPARE(times_of(archives_to_prune(list, policy), list), pruned);
        // The order the caller lists them in does not matter.
        QVector<ArchiveStamp> reversed(list.rbegin(), list.rend());
        QCOMPARE(times_of(archives_to_prune(reversed, policy), list), pruned);
    }

    // A year of one archive a day with the default 7/4/12: seven days, the
    // Sundays of the three weeks before this one, and the last day of each
    // month back to the twelfth, nothing else.
    void default_policy_over_a_year()
    {
        const QDate today(2026, 12, 16); // Wednesday
        const QVector<ArchiveStamp> list = stamps(every_day(QDate(2025, 11, 1), today));
        const QStringList pruned = times_of(archives_to_prune(list, RetentionPolicy{}), list);
        QStringList kept;
        for (const ArchiveStamp& a : list) {
            const QString t = a.made.toString(LOCAL_FORMAT);
            if (!pruned.contains(t))
                kept.append(t.left(10));
        }
        kept.sort();
        const QStringList expected = {
            // the last days of eleven months back to January 2026 (December 2026 is today)
            "2026-01-31", "2026-02-28", "2026-03-31", "2026-04-30", "2026-05-31", "2026-06-30", "2026-07-31",
            "2026-08-31", "2026-09-30", "2026-10-31", "2026-11-30",
            // the Sundays of the last three weeks before this one
            "2026-11-29", "2026-12-06",
            // seven days (the Sunday 13th among them)
            "2026-12-10", "2026-12-11", "2026-12-12", "2026-12-13", "2026-12-14", "2026-12-15", "2026-12-16"};
        QStringList sorted_expected = expected;
        sorted_expected.sort();
        QCOMPARE(kept, sorted_expected);
    }

    void an_archive_without_a_time_is_kept()
    {
        QVector<ArchiveStamp> list = stamps({"2026-12-14 10:00", "2026-12-15 10:00"});
        list.append(ArchiveStamp{.path = "/backups/kelvo_autobackup_20261201_100000.zip", .made = QDateTime()});
        QCOMPARE(archives_to_prune(list, RetentionPolicy{.daily = 1, .weekly = 0, .monthly = 0}),
                 QStringList{list[0].path});
    }

    void automatic_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("automatic") << "kelvo_autobackup_20261215_143000.zip" << true;
        QTest::newRow("by hand") << "kelvo_backup_20261215_143000.zip" << false;
        QTest::newRow("half-written") << "kelvo_autobackup_20261215_143000.zip.AbC123" << false;
        QTest::newRow("a copy on its way") << ".kelvo_autobackup_20261215_143000.zip.part" << false;
        QTest::newRow("short stamp") << "kelvo_autobackup_2026121_143000.zip" << false;
        QTest::newRow("other zip") << "photos.zip" << false;
    }

    void automatic_names()
    {
        QFETCH(QString, name);
        QFETCH(bool, automatic);
        QCOMPARE(is_automatic_archive_name(name), automatic);
    }

    // Only plain files named like automatic archives are deleted, whatever
    // the list says about them.
    void prune_deletes_only_automatic_archive_files()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        QVector<ArchiveStamp> list;
        for (const QString& entry : {"2026-12-10 10:00", "2026-12-11 10:00", "2026-12-12 10:00 m", "2026-12-15 10:00"}) {
            list.append(stamp(entry, dir.path()));
            QFile f(list.last().path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("zip");
        }
        // A link named like an automatic archive, pointing at a file elsewhere.
        const QString target = elsewhere.filePath("precious.zip");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious");
        }
        ArchiveStamp link = stamp("2026-12-09 10:00", dir.path());
        QVERIFY(QFile::link(target, link.path));
        list.append(link);
        // Said to be automatic, but named like an archive made by hand.
        ArchiveStamp misnamed = stamp("2026-12-08 10:00 m", dir.path());
        misnamed.automatic = true;
        QVERIFY(QFile(misnamed.path).open(QIODevice::WriteOnly));
        list.append(misnamed);
        // Listed, but no longer there.
        list.append(stamp("2026-12-07 10:00", dir.path()));

        const QStringList deleted = prune_archives(list, RetentionPolicy{.daily = 1, .weekly = 0, .monthly = 0});
        QCOMPARE(deleted, (QStringList{list[1].path, list[0].path}));
        QVERIFY(!QFile::exists(list[0].path));
        QVERIFY(!QFile::exists(list[1].path));
        QVERIFY(QFile::exists(list[2].path));   // by hand
        QVERIFY(QFile::exists(list[3].path));   // the newest day
        QVERIFY(QFileInfo(link.path).isSymLink());
        QVERIFY(QFile::exists(target));
        QVERIFY(QFile::exists(misnamed.path));
    }
};

QTEST_GUILESS_MAIN(TestBackupRetention)
#include "test_backup_retention.moc"
