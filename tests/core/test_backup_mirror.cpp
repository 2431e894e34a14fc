// The second destination: a finished archive copied into another folder under
// a temporary name, checked and renamed; a missing, unwritable, full or
// vanishing folder, a file of the same name and a killed copy each leave no
// file under the archive's name and every other file as it was.
#include "core/backup/backup_mirror.h"
#include "core/errors.h"
#include "support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Its presence in the environment makes this program act as the copying child instead of running
// the tests; see main.
constexpr const char* CHILD_ENV = "KELVO_TEST_MIRROR_CHILD";
const QString ARCHIVE_NAME = QStringLiteral("kelvo_autobackup_20261215_143000.zip");
// Must match the temporary name that copy_archive_to uses, because tests plant, damage and look
// for a file of this name.
const QString PARTIAL_NAME = QLatin1Char('.') + ARCHIVE_NAME + QStringLiteral(".part");
// Larger than one piece of the copy, so a failure can come half-way.
constexpr qsizetype ARCHIVE_SIZE = 3 * 1024 * 1024 + 123;
// The faults start at this count, so about a third of the archive is already written when they
// strike.
constexpr qint64 ONE_MIB = 1024 * 1024;

// Random content makes a lost, repeated or misplaced piece show up when the bytes are compared.
QByteArray archive_bytes(quint32 seed)
{
    QByteArray bytes(ARCHIVE_SIZE, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), ARCHIVE_SIZE / 4);
    return bytes;
}

// The child: copies ARCHIVE into FOLDER and is killed once a piece is written.
int run_child(const QString& archive, const QString& folder)
{
    // The hook receives the number of bytes written so far; 0 lets the copy go on, and an errno
    // value makes it fail with that error. SIGKILL cannot be caught, so no clean-up code runs in
    // the child.
    set_copy_write_hook_for_tests([](qint64 written) {
        if (written >= ONE_MIB)
            std::raise(SIGKILL);
        return 0;
    });
    try {
        copy_archive_to(archive, folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", error_text(e).toUtf8().constData());
        // The exit codes 0, 2 and 3 (from main) all count as a normal exit, which the parent
        // treats as a failed test.
        return 2;
    }
    return 0;
}

// Every name in `dir`, hidden ones too.
QStringList names_in(const QString& dir)
{
    // The hidden filter is essential: a partial copy begins with a dot and would otherwise go
    // unseen in the checks that nothing is left.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The message of the failure, or an empty string when the copy succeeds. Exceptions of other types
// pass through and fail the test.
QString copy_error(const QString& archive, const QString& folder)
{
    try {
        copy_archive_to(archive, folder);
    } catch (const KelvoError& e) {
        return e.text();
    }
    return QString();
}

} // namespace

// Before each test or data row, init lays out a fresh work folder with the archive in one place
// and an older copy in the second folder; cleanup undoes faults and removes it. The tests then
// compare the names and bytes in both places with what was laid out.
class TestBackupMirror : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work_;
    QString archive_;  // the original, in the first backup folder
    QString folder_;   // the second folder
    QByteArray bytes_; // the original's bytes

    QString target() const { return QDir(folder_).filePath(ARCHIVE_NAME); }
    QString older() const { return QDir(folder_).filePath("kelvo_autobackup_20261214_120000.zip"); }

private slots:
    void init()
    {
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(work_->path()).mkpath("backups"));
        QVERIFY(QDir(work_->path()).mkpath("usb/Backup"));
        archive_ = work_->filePath("backups/" + ARCHIVE_NAME);
        folder_ = work_->filePath("usb/Backup");
        bytes_ = archive_bytes(7);
        write_file_bytes(archive_, bytes_);
        // An older copy already in the second folder stays as it is.
        write_file_bytes(older(), "older archive");
    }

    void cleanup()
    {
        // The hook outlives a test, also one that stopped at a failed check, so it is cleared
        // before the next copy can meet it.
        set_copy_write_hook_for_tests({});
        // Write permission has to return after the unwritable case, or the work folder could not
        // be emptied.
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        work_.reset();
    }

    void copies_into_present_folder()
    {
        QCOMPARE(copy_archive_to(archive_, folder_), target());
        QCOMPARE(read_file_bytes(target()), bytes_);
        QCOMPARE(read_file_bytes(archive_), bytes_);
        // The full list of names also shows that no temporary file stayed behind.
        QCOMPARE(names_in(folder_), (QStringList{"kelvo_autobackup_20261214_120000.zip", ARCHIVE_NAME}));
        QCOMPARE(read_file_bytes(older()), QByteArray("older archive"));
    }

    // A partial copy a killed run left of the same archive is replaced.
    void replaces_own_leftover()
    {
        // Four bytes that match no part of the archive: resuming from them, or appending to them,
        // would spoil the comparison below.
        write_file_bytes(QDir(folder_).filePath(PARTIAL_NAME), "half");
        QCOMPARE(copy_archive_to(archive_, folder_), target());
        QCOMPARE(read_file_bytes(target()), bytes_);
        QVERIFY(!QFile::exists(QDir(folder_).filePath(PARTIAL_NAME)));
    }

    void missing_folder_is_not_made_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fragment");
        // In the first row the parent is missing too, so neither level may be created; in the
        // second the path exists but is the archive file itself.
        QTest::newRow("unplugged disk") << "gone/Backup" << "не знайдено";
        QTest::newRow("a file, not a folder") << "backups/" + ARCHIVE_NAME << "це не папка";
    }

    void missing_folder_is_not_made()
    {
        QFETCH(QString, folder);
        QFETCH(QString, fragment);
        const QString path = work_->filePath(folder);
        const QString error = copy_error(archive_, path);
        QVERIFY2(error.contains(path) && error.contains(fragment), qPrintable(error));
        QVERIFY(!QFileInfo::exists(work_->filePath("gone")));
        // Matters most for the second row, where the archive's own path was given as the folder.
        QCOMPARE(read_file_bytes(archive_), bytes_);
    }

    void empty_folder_setting_is_refused()
    {
        try {
            // Spaces alone count as no folder, and the refusal has its own kind, distinct from a
            // folder that is not found.
            copy_archive_to(archive_, "  ");
            QFAIL("copied without a folder");
        } catch (const KelvoError& e) {
            QCOMPARE(e.kind(), ErrorKind::Refused);
        }
    }

    void missing_archive_is_not_found()
    {
        try {
            copy_archive_to(work_->filePath("backups/none.zip"), folder_);
            QFAIL("copied a missing archive");
        } catch (const KelvoError& e) {
            QCOMPARE(e.kind(), ErrorKind::NotFound);
        }
        // The older copy is the only name left: no temporary file stays behind when the source is
        // missing.
        QCOMPARE(names_in(folder_), QStringList{"kelvo_autobackup_20261214_120000.zip"});
    }

    // Each failure names the folder, says what happened, and leaves no file
    // under the archive's name and no partial copy.
    void failures_leave_nothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("fragment");
        // The first column picks the fault set up in the test, the second is a piece of the
        // message the user must get for it.
        QTest::newRow("full disk") << "full" << "не вистачає місця";
        QTest::newRow("short write: more than the disk takes") << "fsize" << "завелика";
        QTest::newRow("unwritable folder") << "unwritable" << "не можна записувати";
        QTest::newRow("disk turned read-only half-way") << "read-only" << "не можна записувати";
        QTest::newRow("folder vanishes during the copy") << "vanish" << "зникла під час копіювання";
        QTest::newRow("copy on the disk differs from what was written") << "corrupt" << "не збігається з оригіналом";
    }

    void failures_leave_nothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, fragment);
        const QString partial = QDir(folder_).filePath(PARTIAL_NAME);
        if (fault == "full") {
            // The first MiB is written as usual, so there is a real partial copy to remove when
            // the error comes.
            set_copy_write_hook_for_tests([](qint64 written) { return written >= ONE_MIB ? ENOSPC : 0; });
        } else if (fault == "read-only") {
            set_copy_write_hook_for_tests([](qint64 written) { return written >= ONE_MIB ? EROFS : 0; });
        } else if (fault == "unwritable") {
            // Root is not bound by folder permissions, so the fault could not be produced.
            if (::geteuid() == 0)
                QSKIP("root writes into any folder");
            QVERIFY(QFile::setPermissions(folder_, QFile::ReadOwner | QFile::ExeOwner));
        } else if (fault == "vanish") {
            const QString folder = folder_;
            set_copy_write_hook_for_tests([folder](qint64 written) {
                // Takes the partial copy and the older archive along with the folder, as when a
                // disk is pulled out.
                if (written >= ONE_MIB)
                    QDir(folder).removeRecursively();
                return 0;
            });
        } else if (fault == "corrupt") {
            // One byte already on the disk turns bad.
            set_copy_write_hook_for_tests([partial](qint64 written) {
                // Relies on a piece of the copy ending at exactly 1 MiB. The damaged byte lies
                // before that point, so later writes do not repair it, and the size stays right:
                // only comparing the content can find it.
                if (written == ONE_MIB) {
                    QFile f(partial);
                    if (f.open(QIODevice::ReadWrite) && f.seek(10)) {
                        // peek leaves the position at 10, so the write replaces the very byte that
                        // was read. XOR with a nonzero value always changes it.
                        const char c = f.peek(1).at(0);
                        f.write(QByteArray(1, static_cast<char>(c ^ 0x5a)));
                    }
                }
                return 0;
            });
        }

        QString error;
        if (fault == "fsize") {
            struct rlimit old_limit {};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
            // Going over the file size limit raises SIGXFSZ, which by default ends the process;
            // when ignored, the write fails with an error instead.
            const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = old_limit;
            // Only the soft limit is lowered, so the process may raise it again. The archive is
            // over 3 MiB and cannot fit under 1 MiB.
            limit.rlim_cur = ONE_MIB;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
            error = copy_error(archive_, folder_);
            // The limit applies to every file this process writes, so it is lifted right after the
            // copy and before any check can leave the test.
            setrlimit(RLIMIT_FSIZE, &old_limit);
            std::signal(SIGXFSZ, old_handler);
        } else {
            error = copy_error(archive_, folder_);
        }

        QVERIFY2(error.contains(folder_) && error.contains(fragment), qPrintable(error));
        QCOMPARE(read_file_bytes(archive_), bytes_);
        if (fault == "vanish") {
            QVERIFY(!QFileInfo::exists(folder_)); // not made again
            return;
        }
        // Gives the folder back its write permission after the unwritable case, so the last copy
        // below can succeed; for the other faults it changes nothing that matters.
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(names_in(folder_), QStringList{"kelvo_autobackup_20261214_120000.zip"});
        QCOMPARE(read_file_bytes(older()), QByteArray("older archive"));
        // The next occasion succeeds once the fault is gone.
        set_copy_write_hook_for_tests({});
        QCOMPARE(copy_archive_to(archive_, folder_), target());
        QCOMPARE(read_file_bytes(target()), bytes_);
    }

    void same_name_data()
    {
        QTest::addColumn<QString>("there"); // what lies under the archive's name
        QTest::addColumn<bool>("done");
        // A finished copy from an earlier run counts as success, so repeating a copy is harmless.
        QTest::newRow("identical copy: done") << "identical" << true;
        QTest::newRow("other content") << "other" << false;
        // Equal sizes are not enough to take a file for the same archive.
        QTest::newRow("same size, one byte off") << "byte" << false;
        // Read through the link the bytes are equal, but they are the original's own: there is no
        // second copy, so it is refused.
        QTest::newRow("a link to an identical file") << "link" << false;
        QTest::newRow("a folder") << "folder" << false;
    }

    void same_name()
    {
        QFETCH(QString, there);
        QFETCH(bool, done);
        // Holds what must be readable under the name afterwards. For the link this is the
        // archive's own content.
        QByteArray before = bytes_;
        if (there == "identical") {
            write_file_bytes(target(), bytes_);
        } else if (there == "other") {
            before = "someone else's file";
            write_file_bytes(target(), before);
        } else if (there == "byte") {
            // Flips the lowest bit of the last byte, so a comparison that stops early would miss
            // it. `before` has its own data by now, and bytes_ stays as it was.
            before[ARCHIVE_SIZE - 1] = static_cast<char>(before[ARCHIVE_SIZE - 1] ^ 1);
            write_file_bytes(target(), before);
        } else if (there == "link") {
            QVERIFY(QFile::link(archive_, target()));
        } else {
            QVERIFY(QDir(folder_).mkdir(ARCHIVE_NAME));
        }
        const QFileInfo info_before(target());
        const QString error = copy_error(archive_, folder_);
        if (done) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
        } else {
            QVERIFY2(error.contains(folder_) && error.contains("уже є інший файл з назвою " + ARCHIVE_NAME),
                     qPrintable(error));
        }
        // Whatever was there is there still, as it was.
        const QFileInfo info_after(target());
        QCOMPARE(info_after.isSymLink(), info_before.isSymLink());
        QCOMPARE(info_after.isDir(), info_before.isDir());
        // A folder has no bytes to read; for it the isDir check above is the proof.
        if (there != "folder")
            QCOMPARE(read_file_bytes(target()), before);
        QVERIFY(!QFileInfo::exists(QDir(folder_).filePath(PARTIAL_NAME)));
        QCOMPARE(read_file_bytes(archive_), bytes_);
    }

    // A run killed half-way leaves only its partial copy, never a file under
    // the archive's name; the next start removes it, and nothing else.
    void killed_copy_leaves_no_archive()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The two paths travel in one variable with a line feed between them, and main splits them
        // again.
        env.insert(CHILD_ENV, archive_ + '\n' + folder_);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same test program once more; the variable makes it copy rather than test.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForFinished(120000));
        // Death by a signal is reported as a crash. A normal exit would mean that the copy
        // finished or failed before the kill.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit, child.readAll().constData());

        const QString partial = QDir(folder_).filePath(PARTIAL_NAME);
        QVERIFY(!QFileInfo::exists(target()));
        QVERIFY(QFileInfo(partial).size() >= ONE_MIB); // killed half-way indeed

        // Beside it: things that only look alike.
        const QStringList others = {"kelvo_autobackup_20261214_120000.zip", ".notes.zip.part",
                                    ".kelvo_backup_20261215_143000.zip.partial", "kelvo_autobackup_20261213_120000.zip.part"};
        // The first name is left out because init has already written that file.
        for (const QString& name : others.mid(1))
            write_file_bytes(QDir(folder_).filePath(name), "keep");
        const QString outside = work_->filePath("outside.txt");
        write_file_bytes(outside, "outside");
        // The name fits a partial copy fully, but it is a link: it must stay, and the file it
        // points to must not be touched.
        const QString link = QDir(folder_).filePath(".kelvo_backup_20261215_143000.zip.part");
        QVERIFY(QFile::link(outside, link));

        remove_unfinished_copies(folder_);
        QStringList expected = others;
        expected << ".kelvo_backup_20261215_143000.zip.part";
        expected.sort();
        // The killed run's partial copy is not among the expected names, so equality shows both
        // that it went and that the rest stayed.
        QCOMPARE(names_in(folder_), expected);
        QCOMPARE(read_file_bytes(outside), QByteArray("outside"));

        QCOMPARE(copy_archive_to(archive_, folder_), target());
        QCOMPARE(read_file_bytes(target()), bytes_);
    }

    void removing_leftovers_of_a_missing_folder_makes_nothing()
    {
        const QString gone = work_->filePath("gone");
        remove_unfinished_copies(gone);
        // An empty path, meaning no second folder, must pass without an exception as well.
        remove_unfinished_copies(QString());
        QVERIFY(!QFileInfo::exists(gone));
    }
};

int main(int argc, char** argv)
{
    const QByteArray child = qgetenv(CHILD_ENV);
    // Needed in both roles, since the parent asks it for the path of this program.
    QCoreApplication app(argc, argv);
    // Checked before the tests run, or the child would run them all and start children of its own.
    if (!child.isEmpty()) {
        const QStringList parts = QString::fromUtf8(child).split('\n');
        return parts.size() == 2 ? run_child(parts[0], parts[1]) : 3;
    }
    TestBackupMirror test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_backup_mirror.moc"
