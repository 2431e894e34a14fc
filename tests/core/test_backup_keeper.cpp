// The archives during work: the idle trigger, the second folder, pruning and
// what the status line is told.
#include "core/backup/backup_keeper.h"
#include "core/backup/backup_schedule.h"
#include "core/backup/backup_service.h"
#include "core/backup/backup_settings.h"
#include "core/store/db.h"
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Gives bare file names, sorted. The default pattern takes in both the automatic and the manual
// archives.
QStringList zips_in(const QString& dir, const QString& pattern = QStringLiteral("kelvo_*.zip"))
{
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

// A ZIP of one small entry written by Python's zipfile: an archive of an
// older version (no record of itself), named as made at `stamp`.
bool write_plain_zip(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile\n"
                            "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('db/app.sqlite', b'old')\n"),
             path});
    // False when the interpreter cannot be started, runs over 30 seconds or fails, so the caller's
    // QVERIFY stops the test at once.
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// The keeper of a fresh studio with a schedule short enough for a test.
struct Kept {
    // The order of the members matters: each is built from those above it, and destruction runs
    // backwards, so the keeper goes before the service, the store and the folders it works with.
    TempStudio studio;
    Repo repo{*studio.conn};
    BackupService service{studio.conn, studio.paths};
    std::unique_ptr<BackupKeeper> keeper;

    explicit Kept(const BackupSettings& settings = {})
    {
        // The settings are in the store before the keeper reads them, so a test's own settings
        // hold from the start.
        write_backup_settings(*studio.conn, settings);
        keeper = std::make_unique<BackupKeeper>(service, studio.conn);
        keeper->reload_settings();
        keeper->set_change_poll_ms_for_tests(20);
    }
    QString backups() { return service.get_backup_dir(); }
    void make_now()
    {
        // archive_now returns while the archive is still being made; the wait lets tests look at
        // the folders right after this call.
        keeper->archive_now();
        QTRY_VERIFY_WITH_TIMEOUT(!keeper->running(), 60000);
    }
};

} // namespace

// Each private slot is a test that builds its own Kept, so no archive, setting or clock of one
// test reaches another. The waits spin the event loop, which the keeper's timers need.
class TestBackupKeeper : public QObject {
    Q_OBJECT

private slots:
    void an_idle_moment_after_a_change_makes_one_archive()
    {
        Kept kept;
        QSignalSpy made(kept.keeper.get(), &BackupKeeper::archive_made);
        // Both times are far shorter than the 400 ms wait below, so a missing archive there means
        // that no change was seen, not that the time was too short.
        kept.keeper->scheduler().set_interval_ms_for_tests(50);
        kept.keeper->scheduler().set_idle_ms(100);

        // Nothing changed yet: no archive, however idle.
        QTest::qWait(400);
        QCOMPARE(made.count(), 0);

        client(kept.repo, "Нова студія");
        // The user keeps typing: no archive while busy.
        for (int i = 0; i < 12; ++i) {
            // Twelve rounds of 25 ms last about 300 ms, three times the idle limit, while the
            // pause between two notes stays well below 100 ms.
            kept.keeper->note_activity();
            QTest::qWait(25);
        }
        QCOMPARE(made.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(made.count(), 1, 30000);
        // The signal alone is not taken as the end: the folder and the store are read once the
        // keeper has stopped running too.
        QTRY_VERIFY(!kept.keeper->running());
        const QStringList autos = zips_in(kept.backups(), "kelvo_autobackup_*.zip");
        QCOMPARE(autos.size(), 1);
        // The signal's first argument is the full path of the archive, and the same path is stored
        // as the last automatic one.
        QCOMPARE(made.first().first().toString(), QDir(kept.backups()).filePath(autos.first()));
        const ArchiveInfo info = BackupService::read_archive_info(made.first().first().toString());
        QVERIFY(info.verified);
        // The archive's record counts the one client added above, so the change that set it off is
        // inside.
        QCOMPARE(info.clients, 1);
        QCOMPARE(get_setting(*kept.studio.conn, LAST_AUTO_BACKUP_KEY), made.first().first().toString());

        // Its own notes in the store are no change: no second archive follows.
        QTest::qWait(600);
        // The 600 ms before this check leave room for several intervals and idle times, enough for
        // a wrongly triggered second archive to show.
        QCOMPARE(made.count(), 1);
        QVERIFY(!kept.keeper->status().warning);
        // Only the beginning of the text is compared, so the test does not depend on what follows
        // the day.
        QVERIFY2(kept.keeper->status().text.startsWith("Остання перевірена копія: сьогодні"),
                 qPrintable(kept.keeper->status().text));

        // Switched off: changes make no archive.
        BackupSettings off;
        // An interval of 0 minutes turns the automatic archives off; the keeper takes it up
        // through reload_settings.
        off.interval_minutes = 0;
        write_backup_settings(*kept.studio.conn, off);
        kept.keeper->reload_settings();
        client(kept.repo, "Ще одна");
        QTest::qWait(600);
        QCOMPARE(made.count(), 1);
    }

    void a_change_during_an_archive_is_kept_for_the_next()
    {
        Kept kept;
        QSignalSpy made(kept.keeper.get(), &BackupKeeper::archive_made);
        kept.keeper->archive_now();
        // The clients below are added while this holds, so the writes and the archive really
        // overlap.
        QVERIFY(kept.keeper->running());
        // Writes go on while the archive is written, and none is lost.
        for (int i = 0; i < 20; ++i)
            client(kept.repo, QStringLiteral("Під час копії %1").arg(i));
        QTRY_VERIFY_WITH_TIMEOUT(!kept.keeper->running(), 60000);
        QCOMPARE(made.count(), 1);
        QCOMPARE(kept.repo.list_clients().size(), qsizetype(20));
        const ArchiveInfo info = BackupService::read_archive_info(made.first().first().toString());
        // The archive may catch the store at any point of the twenty writes, so every count from 0
        // to 20 is right here.
        QVERIFY(info.clients >= 0 && info.clients <= 20);
        QCOMPARE(info.kind, BackupKind::Manual);

        // The schedule is shortened only now, so that no automatic archive mixes with the manual
        // one above.
        kept.keeper->scheduler().set_interval_ms_for_tests(50);
        kept.keeper->scheduler().set_idle_ms(50);
        // No client is added after the first archive: the writes made during it must themselves
        // count as a change, and the second archive must hold all 20.
        kept.keeper->note_activity();
        QTRY_COMPARE_WITH_TIMEOUT(made.count(), 2, 30000);
        QTRY_VERIFY(!kept.keeper->running());
        QCOMPARE(BackupService::read_archive_info(made.last().first().toString()).clients, 20);
    }

    void the_second_folder_takes_a_copy()
    {
        // Declared before the keeper's fixture, so the folder is removed only after the keeper is
        // gone.
        QTemporaryDir second;
        BackupSettings settings;
        settings.second_dir = second.path();
        Kept kept(settings);
        kept.make_now();
        const QStringList here = zips_in(kept.backups());
        QCOMPARE(here.size(), 1);
        // The copy has the same name as the original, and the next check compares the bytes.
        QCOMPARE(zips_in(second.path()), here);
        QCOMPARE(read_file_bytes(QDir(second.path()).filePath(here.first())),
                 read_file_bytes(QDir(kept.backups()).filePath(here.first())));
        // The setting holds the time since when the second folder has been missing; empty means
        // the last copy reached it.
        QVERIFY(get_setting(*kept.studio.conn, BACKUP_SECOND_MISSING_KEY).isEmpty());
        QVERIFY(!kept.keeper->status().warning);
        QVERIFY(!kept.keeper->status().text.contains("друга папка"));
    }

    void a_missing_second_folder_is_told_in_the_status_only()
    {
        QTemporaryDir parent;
        // The parent exists but this folder is never created at first, which is what an unplugged
        // disk looks like.
        const QString unplugged = QDir(parent.path()).filePath("usb");
        BackupSettings settings;
        settings.second_dir = unplugged;
        Kept kept(settings);
        QDateTime now = QDateTime::currentDateTime();
        // The clock reads `now` by reference, so assigning to the variable later moves the
        // keeper's time without another call.
        kept.keeper->set_clock_for_tests([&now] { return now; });
        QSignalSpy failed(kept.keeper.get(), &BackupKeeper::archive_failed);
        kept.make_now();

        // The first copy stands; the unplugged disk is not made a folder.
        QCOMPARE(failed.count(), 0);
        QCOMPARE(zips_in(kept.backups()).size(), 1);
        QVERIFY(!QFileInfo::exists(unplugged));
        const QDateTime since =
            QDateTime::fromString(get_setting(*kept.studio.conn, BACKUP_SECOND_MISSING_KEY), Qt::ISODate);
        QVERIFY(since.isValid());
        BackupStatusView view = kept.keeper->status();
        QVERIFY2(view.text.contains("друга папка недоступна"), qPrintable(view.text));
        QVERIFY(view.tooltip.contains(unplugged));
        // On the first day the text and the tooltip mention the folder, but the status is not yet
        // a warning.
        QVERIFY(!view.warning);

        // Three days on, still missing: a warning.
        now = now.addDays(4);
        view = kept.keeper->status();
        QCOMPARE(view.health, BackupHealth::SecondMissing);
        QVERIFY(view.warning);

        // A failure later keeps the day it began; the disk back clears it.
        QTest::qWait(1100);
        // The waits of 1100 ms are longer than a second, the finest step of the time in an
        // archive's name.
        kept.make_now();
        // A date written anew would differ from `since`, so equality shows that the first one was
        // kept.
        QCOMPARE(QDateTime::fromString(get_setting(*kept.studio.conn, BACKUP_SECOND_MISSING_KEY), Qt::ISODate), since);
        QVERIFY(QDir().mkpath(unplugged));
        QTest::qWait(1100);
        kept.make_now();
        QVERIFY(get_setting(*kept.studio.conn, BACKUP_SECOND_MISSING_KEY).isEmpty());
        // One file only: the archives made while the folder was missing are not copied later.
        QCOMPARE(zips_in(unplugged).size(), 1);
        QVERIFY(!kept.keeper->status().warning);
    }

    void automatic_archives_are_pruned_by_age()
    {
        BackupSettings settings;
        // Two daily archives and no weekly or monthly ones, so age alone decides what stays.
        settings.retention = {.daily = 2, .weekly = 0, .monthly = 0};
        Kept kept(settings);
        const QDir dir(kept.backups());
        const QDate today = QDate::currentDate();
        QStringList olds;
        // The days run from the newest to the oldest, so the first name in `olds` is the archive
        // of three days ago.
        for (int days : {3, 5, 9, 40}) {
            const QString name =
                QStringLiteral("kelvo_autobackup_%1_120000.zip").arg(today.addDays(-days).toString("yyyyMMdd"));
            QVERIFY(write_plain_zip(dir.filePath(name)));
            olds.append(name);
        }
        const QString by_hand =
            QStringLiteral("kelvo_backup_%1_120000.zip").arg(today.addDays(-100).toString("yyyyMMdd"));
        QVERIFY(write_plain_zip(dir.filePath(by_hand)));

        // An archive by hand prunes nothing.
        kept.make_now();
        // Four old automatic archives, the old manual one and the new one make six.
        QCOMPARE(zips_in(kept.backups()).size(), 6);

        // An automatic one does: it and the newest older day stay, and
        // whatever was made by hand.
        client(kept.repo, "Зміна");
        kept.keeper->scheduler().set_interval_ms_for_tests(20);
        kept.keeper->scheduler().set_idle_ms(20);
        // The spy starts after the manual archive, so it counts just the automatic one.
        QSignalSpy made(kept.keeper.get(), &BackupKeeper::archive_made);
        QTRY_COMPARE_WITH_TIMEOUT(made.count(), 1, 30000);
        QTRY_VERIFY(!kept.keeper->running());
        const QStringList left = zips_in(kept.backups());
        // With two days to keep, today's archive takes one and that of three days ago the other;
        // those of 5, 9 and 40 days ago go.
        QVERIFY2(left.contains(olds.first()), qPrintable(left.join(", ")));
        for (int i = 1; i < olds.size(); ++i)
            QVERIFY2(!left.contains(olds[i]), qPrintable(left.join(", ")));
        // At 100 days this is the oldest file of all, yet pruning passes it over because it was
        // made by hand.
        QVERIFY(left.contains(by_hand));
        QVERIFY(left.contains(QFileInfo(made.first().first().toString()).fileName()));
    }

    void a_verified_archive_is_needed_within_a_week()
    {
        Kept kept;
        QDateTime now = QDateTime::currentDateTime();
        kept.keeper->set_clock_for_tests([&now] { return now; });
        // The scan does not finish within the call, so wait() is needed before the status is read.
        kept.keeper->rescan();
        kept.keeper->wait();
        QCOMPARE(kept.keeper->status().health, BackupHealth::NoRecentBackup);
        QVERIFY(kept.keeper->status().warning);
        kept.make_now();
        QCOMPARE(kept.keeper->status().health, BackupHealth::Good);
        QVERIFY(!kept.keeper->status().warning);
        QVERIFY(kept.keeper->status().text.contains(kept.backups()));
        // Eight days is just past the week. No rescan follows: the status compares the archive's
        // age with the clock when asked.
        now = now.addDays(8);
        QCOMPARE(kept.keeper->status().health, BackupHealth::NoRecentBackup);
        QVERIFY(kept.keeper->status().warning);
    }

    void archives_wait_while_paused_and_stop_for_good()
    {
        Kept kept;
        QSignalSpy made(kept.keeper.get(), &BackupKeeper::archive_made);
        kept.keeper->scheduler().set_interval_ms_for_tests(20);
        kept.keeper->scheduler().set_idle_ms(20);
        kept.keeper->set_paused(true);
        client(kept.repo, "Пауза");
        QTest::qWait(500);
        // The pause held for 500 ms against an interval and idle time of 20 ms each.
        QCOMPARE(made.count(), 0);
        // Nothing is changed after this, so the archive that follows shows that a change made
        // during the pause was remembered.
        kept.keeper->set_paused(false);
        QTRY_COMPARE_WITH_TIMEOUT(made.count(), 1, 30000);
        QTRY_VERIFY(!kept.keeper->running());
        // After stop() neither a change, a manual request nor closing adds an archive, and the
        // count stays at 1.
        kept.keeper->stop();
        client(kept.repo, "Після зупинки");
        QTest::qWait(500);
        kept.keeper->archive_now();
        kept.keeper->archive_on_close();
        QCOMPARE(made.count(), 1);
    }

    void the_archive_on_close_is_made_at_once()
    {
        QTemporaryDir second;
        BackupSettings settings;
        settings.second_dir = second.path();
        Kept kept(settings);
        client(kept.repo, "Закриття");
        // Unlike archive_now, this returns with the archive finished and copied: both folders are
        // read next without a wait.
        kept.keeper->archive_on_close();
        const QStringList autos = zips_in(kept.backups(), "kelvo_autobackup_*.zip");
        QCOMPARE(autos.size(), 1);
        QCOMPARE(zips_in(second.path()), autos);
        QCOMPARE(BackupService::read_archive_info(QDir(kept.backups()).filePath(autos.first())).clients, 1);
    }
};

QTEST_GUILESS_MAIN(TestBackupKeeper)
#include "test_backup_keeper.moc"
