// Every archive is checked after writing and only then given its name: a
// damaged archive is found by the check, a failed write or check (full disk,
// damage, a kill) leaves no file with an archive's name and every older
// archive as it was; archives describe themselves (manifest) for the list and
// the restore preview; encrypted archives round-trip with their password and
// refuse a wrong one; writes of the program go on while an archive is made.
#include "core/backup/backup_service.h"
#include "core/backup/zip_archive.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/store/db.h"
#include "support/builders.h"
#include "support/temp_root.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <sys/resource.h>

namespace {

constexpr const char* CHILD_ENV = "KELVO_TEST_BACKUP_CHILD";
const char* const PYTHON = "/usr/bin/python3";

// The child: makes an archive of the studio under ROOT and kills itself at
// the point named: "writing" (half-way through the ZIP), "before check"
// (written, not yet checked) or "checking" (half-way through the check).
int run_child(const QString& root, const QString& point)
{
    set_app_root_for_tests(root);
    const DataPaths paths = ensure_dirs();
    ConnectionPtr conn = ::connect(QDir(paths["db"]).filePath(DB_FILE_NAME));
    init_db(*conn);
    BackupService service(conn, paths);
    if (point == "before check")
        BackupService::set_before_check_hook_for_tests([](const QString&) { std::raise(SIGKILL); });
    service.set_progress_handler([point](double fraction) {
        // run_job: the writing up to 0.85, the check after it.
        if ((point == "writing" && fraction > 0.4 && fraction < 0.7) || (point == "checking" && fraction > 0.9))
            std::raise(SIGKILL);
    });
    try {
        service.create_backup();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", error_text(e).toUtf8().constData());
        return 2;
    }
    return 0; // the kill never came
}

QByteArray run_python(const QString& code, const QStringList& args)
{
    QProcess p;
    p.start(QString::fromLatin1(PYTHON), QStringList{QStringLiteral("-c"), code} + args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

// Where the stored bytes of `entry` begin, and how many there are.
QPair<qint64, qint64> entry_data_span(const QString& archive, const QString& entry)
{
    const QString code = QStringLiteral(
        "import struct, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "i = z.getinfo(sys.argv[2])\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "n, m = struct.unpack_from('<HH', raw, i.header_offset + 26)\n"
        "print(i.header_offset + 30 + n + m, i.compress_size)\n");
    const QList<QByteArray> parts = run_python(code, {archive, entry}).trimmed().split(' ');
    if (parts.size() != 2)
        return {-1, -1};
    return {parts[0].toLongLong(), parts[1].toLongLong()};
}

// Flips one byte in the middle of the stored data of `entry`.
bool damage_entry(const QString& archive, const QString& entry)
{
    const auto [offset, size] = entry_data_span(archive, entry);
    if (offset < 0 || size < 2)
        return false;
    QByteArray bytes = read_file_bytes(archive);
    bytes[offset + size / 2] = static_cast<char>(bytes[offset + size / 2] ^ 0x5A);
    write_file_bytes(archive, bytes);
    return read_file_bytes(archive) == bytes;
}

// Rewrites an unencrypted archive with Python: every entry as it was, except
// the manifest, which gets `manifest` (or is left out when it is empty).
bool rewrite_manifest(const QString& archive, const QByteArray& manifest)
{
    const QString code = QStringLiteral(
        "import sys, zipfile\n"
        "src = zipfile.ZipFile(sys.argv[1])\n"
        "items = [(i, src.read(i.filename)) for i in src.infolist()]\n"
        "src.close()\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for i, data in items:\n"
        "        if i.filename == 'kelvo_manifest.json':\n"
        "            if sys.argv[2]:\n"
        "                z.writestr(i.filename, sys.argv[2])\n"
        "        else:\n"
        "            z.writestr(i, data)\n"
        "print('ok')\n");
    return run_python(code, {archive, QString::fromUtf8(manifest)}).trimmed() == "ok";
}

QByteArray entry_bytes(const QString& archive, const QString& name, const QString& password = {})
{
    const ZipReader reader(archive, password);
    const qint64 index = reader.find(name);
    if (index < 0)
        return QByteArray();
    return reader.read(reader.entry(static_cast<quint64>(index)), name, 1 << 30);
}

qint64 clients_in(const QString& db_file)
{
    SQLite::Database db(db_file.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM clients").getInt64();
}

} // namespace

class TestBackupVerify : public QObject {
    Q_OBJECT

    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    std::unique_ptr<BackupService> service_;

    QString backups() const { return studio_->paths.value("backups"); }
    QStringList archive_names() const
    {
        return QDir(backups()).entryList({"*.zip"}, QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList everything_in_backups() const
    {
        return QDir(backups()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QMap<QString, QByteArray> archive_bytes() const
    {
        QMap<QString, QByteArray> files;
        for (const QString& name : archive_names())
            files.insert(name, read_file_bytes(QDir(backups()).filePath(name)));
        return files;
    }
    // A studio of known size: 3 clients, 4 projects, 2 actors, 5 documents.
    void fill_studio()
    {
        const qint64 first = client(*repo_, "Студія «Ранок»");
        const qint64 second = client(*repo_, "Дубляж-Плюс");
        client(*repo_, "Третій клієнт");
        actor(*repo_, "Олена Мирна");
        actor(*repo_, "Петро Гучний");
        for (int i = 0; i < 4; ++i)
            project(*repo_, i % 2 ? first : second, 1000 + i);
        for (int i = 0; i < 5; ++i)
            repo_->create_document(NewDocument{.doc_type = "INVOICE",
                                               .client_id = first,
                                               .doc_number = QStringLiteral("Р-%1").arg(i + 1),
                                               .created_date = "2024-02-01",
                                               .file_path = QStringLiteral("invoice_%1.pdf").arg(i + 1)});
        write_file_bytes(QDir(studio_->paths["docs"]).filePath("invoice_1.pdf"), "%PDF-1.4 рахунок");
        QDir().mkpath(QDir(studio_->paths["media"]).filePath("voice_actors"));
        write_file_bytes(QDir(studio_->paths["media"]).filePath("voice_actors/olena.png"), QByteArray(20000, 'p'));
    }

private slots:
    void init()
    {
        studio_ = std::make_unique<TempStudio>();
        repo_ = std::make_unique<Repo>(*studio_->conn);
        service_ = std::make_unique<BackupService>(studio_->conn, studio_->paths);
        fill_studio();
    }

    void cleanup()
    {
        BackupService::set_before_check_hook_for_tests({});
        service_.reset();
        repo_.reset();
        studio_.reset();
    }

    // ------------------------------------------------ the check

    // A sound archive passes; one byte changed in any entry, a manifest whose
    // counts differ from the database it holds, or a manifest that does not
    // read, is found.
    void damaged_archive_is_found_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("sound") << "" << "";
        QTest::newRow("a byte of the database") << "db/app.sqlite" << "Резервна копія пошкоджена";
        QTest::newRow("a byte of a document") << "docs/invoice_1.pdf" << "docs/invoice_1.pdf";
        QTest::newRow("a byte of the media") << "media/voice_actors/olena.png" << "olena.png";
        QTest::newRow("counts unlike the database") << "manifest counts" << "«clients»";
        QTest::newRow("manifest that does not read") << "manifest text" << "kelvo_manifest.json";
    }
    void damaged_archive_is_found()
    {
        QFETCH(QString, damage);
        QFETCH(QString, fragment);
        const QString archive = service_->create_backup();
        if (damage == "manifest counts") {
            QJsonObject manifest = QJsonDocument::fromJson(entry_bytes(archive, MANIFEST_ENTRY)).object();
            QJsonObject tables = manifest["tables"].toObject();
            tables["clients"] = tables["clients"].toInt() + 1;
            manifest["tables"] = tables;
            QVERIFY(rewrite_manifest(archive, QJsonDocument(manifest).toJson()));
        } else if (damage == "manifest text") {
            QVERIFY(rewrite_manifest(archive, "{\"format\": 1, \"made\": "));
        } else if (!damage.isEmpty()) {
            QVERIFY(damage_entry(archive, damage));
        }
        try {
            BackupService::verify_archive(archive);
            QVERIFY2(damage.isEmpty(), "the damage was not found");
        } catch (const KelvoError& e) {
            QVERIFY2(!damage.isEmpty(), qPrintable(e.text()));
            QVERIFY2(e.text().startsWith("Резервна копія пошкоджена: "), qPrintable(e.text()));
            QVERIFY2(e.text().contains(fragment), qPrintable(e.text()));
        }
        // The check leaves nothing beside the archive.
        QCOMPARE(everything_in_backups(), QStringList{QFileInfo(archive).fileName()});
    }

    // A database that opens but fails SQLite's integrity check is found, even
    // when the ZIP itself is sound.
    void database_failing_its_integrity_check_is_found()
    {
        QTemporaryDir dir;
        const QString damaged = dir.filePath("app.sqlite");
        QVERIFY(write_damaged_database(damaged));
        const QString archive = dir.filePath("kelvo_backup_20240101_000000.zip");
        ZipWriter writer(archive);
        writer.add_file(damaged, "db/app.sqlite");
        writer.close();
        try {
            BackupService::verify_archive(archive);
            QFAIL("the damaged database was taken");
        } catch (const KelvoError& e) {
            QVERIFY2(e.text().contains("перевірку цілісності"), qPrintable(e.text()));
        }
    }

    // ------------------------------------------------ failures while making one

    // A check that fails (the temporary archive damaged before it), a disk
    // that fills up, or a file system that refuses the name: the error says
    // so, no file takes an archive's name, nothing temporary is left, every
    // older archive is as it was, and the live data are untouched.
    void failed_archive_leaves_older_ones_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("damaged before its check") << "damage" << "не пройшла перевірку після запису";
        QTest::newRow("full disk") << "full disk" << "не збережено";
    }
    void failed_archive_leaves_older_ones()
    {
        QFETCH(QString, fault);
        QFETCH(QString, fragment);
        const QString older = service_->create_backup();
        QDir().mkpath(QDir(studio_->paths["media"]).filePath("big"));
        QByteArray noise(3 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        write_file_bytes(QDir(studio_->paths["media"]).filePath("big/take.wav"), noise);
        const auto before = archive_bytes();
        const qint64 clients = clients_in(studio_->db_path());

        if (fault == "damage")
            BackupService::set_before_check_hook_for_tests(
                [](const QString& partial) { QVERIFY(damage_entry(partial, "media/big/take.wav")); });
        struct rlimit old_limit {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (fault == "full disk") {
            struct rlimit limit = old_limit;
            limit.rlim_cur = 1024 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        QString error;
        try {
            service_->create_backup();
        } catch (const KelvoError& e) {
            error = e.text();
        }
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);

        QVERIFY2(error.contains(fragment), qPrintable(error));
        QCOMPARE(archive_bytes(), before);
        QCOMPARE(everything_in_backups(), QStringList{QFileInfo(older).fileName()});
        QCOMPARE(QDir(studio_->paths["data"]).entryList({".kelvo_*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        QCOMPARE(clients_in(studio_->db_path()), clients);
        // The next occasion makes one.
        BackupService::set_before_check_hook_for_tests({});
        QVERIFY(BackupService::read_archive_info(service_->create_backup()).verified);
    }

    // A name another archive took meanwhile (or that was there) is never
    // replaced: the next second's name is taken. A destination the user named
    // is replaced, and only once the new archive has passed its check.
    void a_file_of_the_same_name_is_not_replaced()
    {
        const ArchiveJob first = service_->prepare_job(BackupKind::Automatic);
        const QString taken = first.target;
        QVERIFY(QFileInfo(taken).fileName().startsWith("kelvo_autobackup_"));
        write_file_bytes(taken, "someone else's file");
        // prepared while the name is taken: the next free second
        const ArchiveJob second = service_->prepare_job(BackupKind::Automatic);
        QVERIFY(second.target != taken);
        // taken between preparing and placing: placed under the next second
        const ArchiveInfo made = BackupService::run_job(first);
        QVERIFY(made.path != taken);
        QCOMPARE(read_file_bytes(taken), QByteArray("someone else's file"));
        const QDateTime taken_time =
            QDateTime::fromString(QFileInfo(taken).fileName().mid(17, 15), "yyyyMMdd_HHmmss");
        QCOMPARE(QFileInfo(made.path).fileName(),
                 QStringLiteral("kelvo_autobackup_%1.zip").arg(taken_time.addSecs(1).toString("yyyyMMdd_HHmmss")));
        QVERIFY(made.verified);
        QCOMPARE(made.kind, BackupKind::Automatic);
        BackupService::verify_archive(made.path);

        QTemporaryDir elsewhere;
        const QString chosen = elsewhere.filePath("моя копія.zip");
        write_file_bytes(chosen, "old");
        BackupService::set_before_check_hook_for_tests(
            [](const QString& partial) { QVERIFY(damage_entry(partial, "db/app.sqlite")); });
        QVERIFY_THROWS_EXCEPTION(KelvoError, service_->create_backup(chosen));
        QCOMPARE(read_file_bytes(chosen), QByteArray("old"));
        BackupService::set_before_check_hook_for_tests({});
        QCOMPARE(service_->create_backup(chosen), chosen);
        BackupService::verify_archive(chosen);
    }

    // A run killed while it writes, before its check or during it leaves no
    // file with an archive's name; what it left is removed by
    // remove_unfinished_archives, and nothing else is.
    void killed_run_leaves_no_archive_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("leftover"); // a pattern of what the killed run leaves
        QTest::newRow("writing") << "writing" << "kelvo_backup_*.zip.??????.part.??????";
        QTest::newRow("before check") << "before check" << "kelvo_backup_*.zip.??????.part";
        QTest::newRow("checking") << "checking" << ".kelvo_verify_*";
    }
    void killed_run_leaves_no_archive()
    {
        QFETCH(QString, point);
        QFETCH(QString, leftover);
        QByteArray noise(4 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        write_file_bytes(QDir(studio_->paths["media"]).filePath("voice_actors/take.wav"), noise);
        const QString older = service_->create_backup();
        write_file_bytes(QDir(backups()).filePath("notes.zip.AbC123.part"), "not ours");
        const auto before = archive_bytes();

        QTemporaryDir runtime;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_ENV, studio_->root() + "\n" + point);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("TMPDIR", runtime.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(archive_bytes(), before);
        const QStringList left = everything_in_backups();
        QVERIFY2(!QDir(backups()).entryList({leftover}, QDir::AllEntries | QDir::Hidden).isEmpty(),
                 qPrintable(left.join(", ")));
        service_->remove_unfinished_archives();
        QCOMPARE(everything_in_backups(),
                 (QStringList{QFileInfo(older).fileName(), "notes.zip.AbC123.part"}));
        QCOMPARE(archive_bytes(), before);
    }

    // Leftovers of every form a killed run makes go; names of other files stay.
    void unfinished_archive_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("libzip's temporary of an older version") << "kelvo_backup_20250101_101010.zip.AbC123" << true;
        QTest::newRow("written, not checked") << "kelvo_autobackup_20250101_101010.zip.AbC123.part" << true;
        QTest::newRow("being written by libzip") << "kelvo_backup_20250101_101010.zip.AbC123.part.zZ9yY8" << true;
        QTest::newRow("an archive") << "kelvo_backup_20250101_101010.zip" << false;
        QTest::newRow("another program's part") << "film.zip.AbC123.part" << false;
        QTest::newRow("a longer suffix") << "kelvo_backup_20250101_101010.zip.AbC123.partial" << false;
    }
    void unfinished_archive_names()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        write_file_bytes(QDir(backups()).filePath(name), "bytes");
        service_->remove_unfinished_archives();
        QCOMPARE(!QFileInfo::exists(QDir(backups()).filePath(name)), removed);
    }

    // ------------------------------------------------ a snapshot while the program writes

    // The program's connection writes while the archive is made on another
    // thread: the archive completes and holds the state of its start with
    // counts that agree; the writes are all in the live database.
    void writes_go_on_while_an_archive_is_made()
    {
        // Enough pages that the copy takes several steps.
        exec_sql(*studio_->conn, "BEGIN");
        for (int i = 0; i < 3000; ++i)
            exec_sql(*studio_->conn,
                     "INSERT INTO clients (display_name, requisites_text, created_at, updated_at) VALUES (?, ?, 'x', 'x')",
                     {QStringLiteral("Клієнт %1").arg(i), QStringLiteral("реквізити ").repeated(150)});
        exec_sql(*studio_->conn, "COMMIT");
        const qint64 before = clients_in(studio_->db_path());
        ArchiveJob job = service_->prepare_job(BackupKind::Automatic);
        QSemaphore copying;
        QSemaphore written;
        bool first = true;
        job.progress = [&](double) {
            if (!first)
                return;
            first = false;
            copying.release();
            written.acquire(); // the copy waits until the program has written
        };
        ArchiveInfo made;
        QString failure;
        std::thread worker([&] {
            try {
                made = BackupService::run_job(job);
            } catch (const std::exception& e) {
                failure = error_text(e);
                if (first)
                    copying.release();
            }
        });
        copying.acquire();
        for (int i = 0; i < 40; ++i)
            client(*repo_, QStringLiteral("Під час копії %1").arg(i));
        written.release();
        worker.join();

        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(made.verified);
        QCOMPARE(made.clients, before);
        QCOMPARE(clients_in(studio_->db_path()), before + 40);
        QTemporaryDir out;
        write_file_bytes(out.filePath("copy.sqlite"), entry_bytes(made.path, "db/app.sqlite"));
        QCOMPARE(clients_in(out.filePath("copy.sqlite")), before);
        BackupService::verify_archive(made.path);
        QCOMPARE(BackupService::read_archive_info(made.path).clients, before);
    }

    // ------------------------------------------------ what an archive says of itself

    // The preview's numbers: those of the studio when the archive was made.
    void preview_counts()
    {
        const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
        const QString archive = service_->create_backup();
        client(*repo_, "Пізніший клієнт"); // after the archive: not counted
        const ArchiveInfo info = BackupService::read_archive_info(archive);
        QCOMPARE(info.path, archive);
        QCOMPARE(info.clients, 3);
        QCOMPARE(info.projects, 4);
        QCOMPARE(info.actors, 2);
        QCOMPARE(info.documents, 5);
        QVERIFY(info.verified);
        QVERIFY(!info.encrypted);
        QCOMPARE(info.kind, BackupKind::Manual);
        QCOMPARE(info.program_version, QStringLiteral("0.1"));
        QCOMPARE(info.size, QFileInfo(archive).size());
        QVERIFY2(info.made >= start && info.made <= QDateTime::currentDateTime(), qPrintable(info.made.toString()));
        const QJsonObject manifest = QJsonDocument::fromJson(entry_bytes(archive, MANIFEST_ENTRY)).object();
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d([+-]\\d\\d:\\d\\d|Z)$")
                     .match(manifest["made"].toString())
                     .hasMatch(),
                 qPrintable(manifest["made"].toString()));
        QCOMPARE(manifest["kind"].toString(), QStringLiteral("manual"));
        QCOMPARE(manifest["tables"].toObject()["project_voice_actors"].toInt(-1), 0);
    }

    // The list: newest first, kind from the name, archives without a manifest
    // (older ones, or zipped by hand) and files that are not archives listed
    // unverified with the time their name carries.
    void archives_without_manifest_are_listed_unverified()
    {
        const QString automatic = service_->create_auto_backup();
        QTemporaryDir dir;
        const QString plain = service_->create_backup(dir.filePath("plain.zip"));
        QVERIFY(rewrite_manifest(plain, QByteArray()));
        const QString old = QDir(backups()).filePath("kelvo_backup_20240301_101500.zip");
        QVERIFY(QFile::copy(plain, old));
        const QString broken = QDir(backups()).filePath("kelvo_autobackup_20230101_080000.zip");
        write_file_bytes(broken, "not a zip at all");
        const QString foreign = QDir(backups()).filePath("other.zip");
        QVERIFY(QFile::copy(plain, foreign));
        {
            QFile file(foreign);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime(QDate(2022, 5, 6), QTime(7, 8, 9)), QFileDevice::FileModificationTime));
        }

        const QVector<ArchiveInfo> infos = service_->list_archive_infos();
        QStringList order;
        for (const ArchiveInfo& info : infos)
            order << QFileInfo(info.path).fileName();
        QCOMPARE(order, (QStringList{QFileInfo(automatic).fileName(), "kelvo_backup_20240301_101500.zip",
                                     "kelvo_autobackup_20230101_080000.zip", "other.zip"}));
        QVERIFY(infos[0].verified);
        QCOMPARE(infos[0].kind, BackupKind::Automatic);
        QCOMPARE(infos[0].clients, 3);
        QVERIFY(!infos[1].verified);
        QCOMPARE(infos[1].kind, BackupKind::Manual);
        QCOMPARE(infos[1].made, QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0)));
        QCOMPARE(infos[1].clients, -1);
        QCOMPARE(infos[1].program_version, QString());
        QVERIFY(!infos[2].verified);
        QCOMPARE(infos[2].kind, BackupKind::Automatic);
        QCOMPARE(infos[2].size, qint64(16));
        QCOMPARE(infos[3].made, QDateTime(QDate(2022, 5, 6), QTime(7, 8, 9)));
        QVERIFY_THROWS_EXCEPTION(KelvoError, BackupService::read_archive_info(broken));
        // Without a manifest the check still reads every entry and the database.
        BackupService::verify_archive(old);
    }

    // Restore takes the database and files and leaves the manifest out; an
    // archive without one restores as before.
    void restore_ignores_the_manifest_data()
    {
        QTest::addColumn<bool>("with_manifest");
        QTest::newRow("with manifest") << true;
        QTest::newRow("without manifest") << false;
    }
    void restore_ignores_the_manifest()
    {
        QFETCH(bool, with_manifest);
        const QString archive = service_->create_backup();
        if (!with_manifest)
            QVERIFY(rewrite_manifest(archive, QByteArray()));
        client(*repo_, "Після копії");
        service_->restore_from_backup(archive);
        QCOMPARE(clients_in(studio_->db_path()), 3);
        QDirIterator it(studio_->paths["data"], QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            QVERIFY2(!it.next().endsWith(MANIFEST_ENTRY), qPrintable(it.filePath()));
        QCOMPARE(read_file_bytes(QDir(studio_->paths["docs"]).filePath("invoice_1.pdf")),
                 QByteArray("%PDF-1.4 рахунок"));
    }

    // ------------------------------------------------ encryption

    // An archive made with a password: every entry but the manifest is
    // AES-256 encrypted, an independent reader lists it, the content comes
    // back only with the password; the list and preview read it without one.
    void encrypted_round_trip()
    {
        service_->set_archive_password("сильний пароль 42");
        const QString archive = service_->create_backup();
        QVERIFY(!read_file_bytes(archive).contains("SQLite format 3"));

        QProcess unzip;
        unzip.start("unzip", {"-l", archive});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);
        const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
        for (const char* name : {"db/app.sqlite", "docs/invoice_1.pdf", "media/voice_actors/olena.png",
                                 "kelvo_manifest.json"})
            QVERIFY2(listing.contains(name), qPrintable(listing));

        const ZipReader locked(archive);
        for (qint64 i = 0; i < locked.count(); ++i) {
            const ZipEntry entry = locked.entry(static_cast<quint64>(i));
            QCOMPARE(entry.encrypted, entry.name != MANIFEST_ENTRY);
        }
        QVERIFY_THROWS_EXCEPTION(KelvoError, entry_bytes(archive, "docs/invoice_1.pdf"));
        QCOMPARE(entry_bytes(archive, "docs/invoice_1.pdf", "сильний пароль 42"), QByteArray("%PDF-1.4 рахунок"));

        const ArchiveInfo info = BackupService::read_archive_info(archive);
        QVERIFY(info.encrypted);
        QVERIFY(info.verified);
        QCOMPARE(info.clients, 3);
        QVERIFY(BackupService::password_opens(archive, "сильний пароль 42"));
        QVERIFY(!BackupService::password_opens(archive, "сильний пароль 43"));
        BackupService::verify_archive(archive, "сильний пароль 42");

        client(*repo_, "Після копії");
        service_->restore_from_backup(archive, "сильний пароль 42");
        QCOMPARE(clients_in(studio_->db_path()), 3);
        // The safety archive made before the restore is encrypted too.
        QStringList safety = archive_names();
        safety.removeAll(QFileInfo(archive).fileName());
        QCOMPARE(safety.size(), 1);
        const ArchiveInfo safety_info = BackupService::read_archive_info(QDir(backups()).filePath(safety.first()));
        QVERIFY(safety_info.encrypted);
        QCOMPARE(safety_info.clients, 4);
    }

    // A wrong or missing password is a clear refusal and changes nothing;
    // damage inside an encrypted entry is found by its authentication code.
    void wrong_password_changes_nothing_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong") << "не той" << wrong_password_text();
        QTest::newRow("missing") << "" << password_needed_text();
    }
    void wrong_password_changes_nothing()
    {
        QFETCH(QString, password);
        QFETCH(QString, expected);
        service_->set_archive_password("правильний");
        const QString archive = service_->create_backup();
        client(*repo_, "Після копії");
        const QStringList before = archive_names();
        try {
            service_->restore_from_backup(archive, password);
            QFAIL("restored with a wrong password");
        } catch (const KelvoError& e) {
            QCOMPARE(e.text(), expected);
            QCOMPARE(e.kind(), ErrorKind::Refused);
        }
        QVERIFY(!service_->restored());
        QCOMPARE(clients_in(studio_->db_path()), 4);
        QCOMPARE(archive_names(), before);
        QCOMPARE(QDir(studio_->paths["data"]).entryList({".kelvo_*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        try {
            BackupService::verify_archive(archive, password);
            QFAIL("checked with a wrong password");
        } catch (const KelvoError& e) {
            QCOMPARE(e.text(), expected);
        }
    }

    void damage_in_an_encrypted_entry_is_found()
    {
        service_->set_archive_password("правильний");
        const QString archive = service_->create_backup();
        QVERIFY(damage_entry(archive, "media/voice_actors/olena.png"));
        try {
            BackupService::verify_archive(archive, "правильний");
            QFAIL("the damage was not found");
        } catch (const KelvoError& e) {
            QVERIFY2(e.text().startsWith("Резервна копія пошкоджена: "), qPrintable(e.text()));
            QVERIFY2(e.text().contains("olena.png"), qPrintable(e.text()));
        }
    }
};

int main(int argc, char** argv)
{
    const QByteArray child = qgetenv(CHILD_ENV);
    QCoreApplication app(argc, argv);
    if (!child.isEmpty()) {
        const QStringList parts = QString::fromUtf8(child).split('\n');
        return parts.size() == 2 ? run_child(parts[0], parts[1]) : 3;
    }
    TestBackupVerify test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_backup_verify.moc"
