/*
 * Exercises BackupService on a real SQLite database and real data folders, built anew under a
 * temporary root before each test run and each data row. Archives the service writes are read with
 * Python's zipfile, and unusual archives are built with it, so the service's own ZIP code is not
 * the measure of itself. Refusal tests record the bytes of the data files, attempt a restore, and
 * compare files, folders and the connection afterwards. A restore that succeeds closes the shared
 * connection, so tests of that path look at the result through a new connection to the database
 * file.
 */
#include "core/backup/backup_manifest.h"
#include "core/backup/backup_service.h"
#include "core/store/income_register.h"
#include "core/store/repository.h"
#include "core/store/db.h"
#include "core/errors.h"
#include "core/paths.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const char* const PYTHON = "/usr/bin/python3";
// Compared with the whole error text, not searched for in it, so a change of wording in the
// service has to be made here too.
const QString MISSING_DB = QStringLiteral("У резервній копії відсутня база даних db/app.sqlite");

// Runs a short Python program (the independent ZIP reader and writer).
QByteArray run_python(const QString& code, const QStringList& args, QString* error = nullptr)
{
    QProcess p;
    // With -c the program text takes the place of sys.argv[0], so the first element of `args` is
    // sys.argv[1] in the Python code.
    p.start(QString::fromLatin1(PYTHON), QStringList{QStringLiteral("-c"), code} + args);
    // While it waits, QProcess drains the child's output into its own buffer, so an entry larger
    // than the pipe does not stall the child. An assertion in the Python code ends it with a
    // non-zero exit code and so counts as failure.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        // Empty bytes come back on failure, but also from a program that prints nothing, as the
        // one in write_zip does; that caller therefore looks at the error text instead.
        return QByteArray();
    }
    // Clears text left from an earlier call. Warnings that Python prints during a successful run
    // are dropped here as well.
    if (error)
        error->clear();
    return p.readAllStandardOutput();
}

// Entry name -> compression method, read by Python's zipfile after it has
// checked every CRC.
QMap<QString, int> zip_listing(const QString& archive)
{
    // testzip reads the entries through and returns the name of the first damaged one, which the
    // assertion turns into a failed run. The result is a dictionary by name, so two entries with
    // the same name would show up as one.
    const QString code = QStringLiteral(
        "import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "assert bad is None, bad\n"
        "print(json.dumps({i.filename: i.compress_type for i in z.infolist()}))\n");
    QString error;
    const QByteArray out = run_python(code, {archive}, &error);
    QMap<QString, int> result;
    // A failed read is reported as the single key "<error>", so a comparison of entry names fails
    // visibly instead of seeing an empty archive.
    if (!error.isEmpty()) {
        result.insert(QStringLiteral("<error>"), -1);
        qWarning() << error;
        return result;
    }
    const QJsonObject obj = QJsonDocument::fromJson(out).object();
    // QMap keeps its keys sorted, which lets some tests compare keys() with a sorted list
    // directly.
    for (auto it = obj.begin(); it != obj.end(); ++it)
        result.insert(it.key(), it.value().toInt());
    return result;
}

// Returns the unpacked content of one entry. The program writes to sys.stdout.buffer, because the
// text layer would try to encode the bytes. A missing entry makes Python fail and gives empty
// bytes, the same as an entry that is empty.
QByteArray zip_entry_bytes(const QString& archive, const QString& entry)
{
    const QString code = QStringLiteral(
        "import sys, zipfile\n"
        "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n");
    return run_python(code, {archive, entry});
}

// Writes an archive with Python: each item is [name, file-with-content, kind]
// where kind "file" or "symlink" (the content is then the link target). An
// optional fourth element {"crc": n, "size": n} overwrites the CRC and the
// declared size of that entry in both of its headers.
// One entry a QJsonArray: name, source file, kind[, patch]. A list of them,
// not a QJsonArray of them: a braced QJsonArray of one QJsonArray is a copy of
// that array with some compilers, not an array holding it.
bool write_zip(const QString& archive, const QList<QJsonArray>& entries)
{
    QJsonArray items;
    for (const QJsonArray& entry : entries)
        items.append(entry);
    // Patching happens after the archive is complete, since zipfile computes the right values
    // itself. The loop walks the central directory: each record is 46 fixed bytes plus name, extra
    // field and comment, whose lengths stand at offset 28. The CRC lies at offset 14 of a local
    // header and 16 of a central one, and the unpacked size 8 bytes further, at 22 and 24. For a
    // link, system 3 means Unix and the upper 16 bits of external_attr carry the file mode, here
    // 0o120777.
    const QString code = QStringLiteral(
        "import json, struct, sys, zipfile\n"
        "items = json.loads(sys.argv[2])\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for item in items:\n"
        "        name, path, kind = item[:3]\n"
        "        data = open(path, 'rb').read()\n"
        "        info = zipfile.ZipInfo(name)\n"
        "        info.compress_type = zipfile.ZIP_DEFLATED\n"
        "        if kind == 'symlink':\n"
        "            info.create_system = 3\n"
        "            info.external_attr = 0o120777 << 16\n"
        "        z.writestr(info, data)\n"
        "raw = bytearray(open(sys.argv[1], 'rb').read())\n"
        "zf = zipfile.ZipFile(sys.argv[1])\n"
        "infos = zf.infolist()\n"
        "central, pos = [], zf.start_dir\n"
        "for _ in infos:\n"
        "    central.append(pos)\n"
        "    n, m, k = struct.unpack_from('<HHH', raw, pos + 28)\n"
        "    pos += 46 + n + m + k\n"
        "zf.close()\n"
        "for n, item in enumerate(items):\n"
        "    if len(item) < 4:\n"
        "        continue\n"
        "    patch = item[3]\n"
        "    local = infos[n].header_offset\n"
        "    for off, base in ((local + 14, local), (central[n] + 16, central[n])):\n"
        "        if 'crc' in patch:\n"
        "            struct.pack_into('<I', raw, off, patch['crc'])\n"
        "        if 'size' in patch:\n"
        "            struct.pack_into('<I', raw, off + 8, patch['size'])\n"
        "open(sys.argv[1], 'wb').write(raw)\n");
    QString error;
    // The program prints nothing, so the returned bytes are of no use and success is read from
    // `error`.
    run_python(code, {archive, QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact))},
               &error);
    if (!error.isEmpty())
        qWarning() << error;
    return error.isEmpty();
}

// Creates missing parent folders, so tests can name nested paths directly. A failure of mkpath is
// not looked at because the open that follows then fails. The file is closed on return, so another
// process can read it at once.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives empty bytes, just as an empty file does; use it where the
// existence of the file is checked separately or does not matter.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same size and seed give the same bytes again, so a test can recompute the expected content
// instead of keeping it, as archive_layout does with seed 3. Such bytes hardly compress, which
// keeps archive entries about as large as their files.
QByteArray pseudo_random(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(gen.bounded(256));
    return bytes;
}

// Opens its own read-only connection, so it works after a restore has closed `conn_`. A missing
// file or table throws SQLite::Exception. The table name is pasted into the SQL because SQLite
// cannot bind identifiers; pass only fixed names.
qint64 count_rows(const QString& db_file, const QString& table)
{
    SQLite::Database db(db_file.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet(QStringLiteral("SELECT count(*) FROM %1").arg(table).toStdString()).getInt64();
}

// Returns -1 when the copy cannot be written. An entry that cannot be read becomes an empty file,
// which SQLite takes for a database without tables, so count_rows then throws.
qint64 count_rows_in_archive(const QString& archive)
{
    QTemporaryDir out;
    const QString copy = out.filePath("copy.sqlite");
    if (!write_file(copy, zip_entry_bytes(archive, "db/app.sqlite")))
        return -1;
    return count_rows(copy, "clients");
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data only fills the table for the
// slot it is named after, which then runs once per row, with init before and cleanup after each
// run. No state passes from one row to the next through the members.
class TestBackupService : public QObject {
    Q_OBJECT

private:
    // Holds the data folders and the database file. Declared first so that it is destroyed last,
    // after the service and the connection that use files in it.
    std::unique_ptr<QTemporaryDir> root_;
    DataPaths paths_;
    // Handed to the service in init, so the tests can see through it whether a restore closed the
    // connection or left it usable.
    ConnectionPtr conn_;
    std::unique_ptr<BackupService> service_;

    QString db_file() const { return QDir(paths_["db"]).filePath("app.sqlite"); }
    QString docs(const QString& rel) const { return QDir(paths_["docs"]).filePath(rel); }
    QString media(const QString& rel) const { return QDir(paths_["media"]).filePath(rel); }

    // Writes through the open connection and does not checkpoint, so the new row may so far exist
    // only in the write-ahead log beside the database file.
    void add_client(const QString& name)
    {
        exec_sql(*conn_,
                 "INSERT INTO clients (display_name, created_at, updated_at) VALUES (?, datetime('now'), datetime('now'))",
                 {name});
    }
    // Needs the open connection, so it cannot be used after a successful restore; count_rows on
    // the database file serves there.
    qint64 client_count() { return query_value(*conn_, "SELECT count(*) FROM clients").toLongLong(); }

    // Every file of the data directory except the archives (and SQLite's
    // shared-memory index, which readers touch), with its bytes.
    QMap<QString, QByteArray> snapshot() const
    {
        // Keys are paths relative to the data directory. The write-ahead log is included, so two
        // snapshots are equal only if nothing was written or checkpointed between them.
        QMap<QString, QByteArray> files;
        const QDir data(paths_["data"]);
        // The Hidden flag makes the walk enter dot folders too, such as a leftover
        // .kelvo_restore_* folder. Folders reached through symbolic links are not entered. Empty
        // folders leave no trace in the map, which is why the tests also compare data_entries().
        QDirIterator it(data.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = data.relativeFilePath(path);
            // Archives are left out because a refused restore may already have added its safety
            // copy to that folder.
            if (rel.startsWith("backups/") || rel.endsWith("-shm"))
                continue;
            files.insert(rel, read_file(path));
        }
        return files;
    }
    // Lists the direct children of the data directory by name, hidden ones included, so a
    // temporary folder left behind by a restore shows up even when it is empty.
    QStringList data_entries() const
    {
        return QDir(paths_["data"]).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Counts only regular files directly in `dir`; the order is by name, so expected lists must be
    // sorted as well.
    QStringList archives(const QString& dir) const
    {
        return QDir(dir).entryList({"*.zip"}, QDir::Files, QDir::Name);
    }

    // The database of a fresh archive of the current state, as a file in `dir`.
    QString sound_database(const QTemporaryDir& dir, const QString& name = QStringLiteral("sound.sqlite"))
    {
        // Going through an archive gives a complete database in one file, whatever is still in the
        // live log. The archive stays in `dir` too: sound.sqlite comes with sound.sqlite.zip. An
        // empty string means the copy could not be written.
        const QString archive = service_->create_backup(dir.filePath(name + ".zip"));
        const QString db = dir.filePath(name);
        if (!write_file(db, zip_entry_bytes(archive, "db/app.sqlite")))
            return QString();
        return db;
    }

    // Restoring `archive` must fail with a text holding every fragment, leaving
    // the data byte for byte as they were and the connection usable.
    void expect_refused(const QString& archive, const QStringList& fragments)
    {
        // A failed check returns only from this helper and not from the test that called it, so
        // the tests have this call as their last statement. With an empty fragment list any
        // KelvoError will do; an exception of another type is not caught here.
        const auto before = snapshot();
        const qint64 clients = client_count();
        try {
            service_->restore_from_backup(archive);
            QFAIL("the archive was accepted");
        } catch (const KelvoError& e) {
            for (const QString& fragment : fragments)
                QVERIFY2(e.text().contains(fragment), qPrintable(e.text()));
        }
        QCOMPARE(snapshot(), before);
        QCOMPARE(data_entries(), (QStringList{"backups", "db", "docs", "media"}));
        QVERIFY(!service_->restored());
        QVERIFY(conn_->is_open());
        // Runs a query on the original connection, which proves more than is_open(): the
        // connection must still reach the same database with the same rows.
        QCOMPARE(client_count(), clients);
    }

private slots:
    void init()
    {
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
        // Has to come before ensure_dirs(), which supplies the paths used from here on, so that
        // the folders are made under the temporary root.
        set_app_root_for_tests(root_->path());
        paths_ = ensure_dirs();
        conn_ = ::connect(db_file());
        init_db(*conn_);
        // These two rows are the baseline of the counts in the tests: 2 means the initial state, 3
        // means one client added since. The first one has the lower id and leads wherever rows are
        // ordered by id.
        add_client("Студія А");
        add_client("Client B");
        service_ = std::make_unique<BackupService>(conn_, paths_);
    }

    void cleanup()
    {
        // The service uses the connection and the connection keeps files open under the root, so
        // they are released in that order before the directory is deleted.
        service_.reset();
        conn_.reset();
        root_.reset();
    }

    void backup_dir_defaults_to_data_backups()
    {
        QCOMPARE(service_->get_backup_dir(), QDir(paths_["backups"]).absolutePath());
        // Removing the folder checks that get_backup_dir() does more than return a path: asked
        // again, it must recreate the missing folder.
        QDir(paths_["backups"]).removeRecursively();
        QCOMPARE(service_->get_backup_dir(), QDir(paths_["backups"]).absolutePath());
        QVERIFY(QFileInfo(paths_["backups"]).isDir());
    }

    void set_backup_dir_data()
    {
        // In both columns a leading "@" stands for the temporary root, whose path is known only at
        // run time; `expand` in the test puts it in.
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");  // relative to the temporary root; "~" marks the home
        QTest::newRow("absolute") << "@/archives/deep" << "@/archives/deep";
        QTest::newRow("home") << "~/kelvo archives" << "~/kelvo archives";
        QTest::newRow("home alone") << "~" << "~";
        QTest::newRow("relative") << "rel/dir" << "@/rel/dir";
        // The step back is resolved before the path is stored: "a/.." cancels out and "." drops
        // away, which leaves b/c below the root.
        QTest::newRow("dots cleaned") << "@/a/../b/./c" << "@/b/c";
    }
    void set_backup_dir()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        const QString home = root_->filePath("home");
        QVERIFY(QDir().mkpath(home));
        const QByteArray old_home = qgetenv("HOME");
        const QString old_cwd = QDir::currentPath();
        qputenv("HOME", QFile::encodeName(home));
        // The relative row depends on this: with the root as current directory, rel/dir must come
        // back as the absolute path of rel/dir below the root.
        QDir::setCurrent(root_->path());
        const auto expand = [&](QString s) {
            if (s.startsWith('@'))
                return root_->path() + s.mid(1);
            if (s.startsWith('~'))
                return home + s.mid(1);
            return s;
        };
        const QString got = service_->set_backup_dir(expand(given));
        // The environment and the current directory belong to the whole process. They are put back
        // before the first check, because a failing QCOMPARE returns at once and would leave them
        // changed for the tests that follow.
        qputenv("HOME", old_home);
        QDir::setCurrent(old_cwd);

        QCOMPARE(got, expand(expected));
        QVERIFY(QFileInfo(got).isDir());
        // The setting must hold the absolute, cleaned path that was returned, not the text as
        // given, so that a later start from another directory finds the same folder.
        QCOMPARE(get_setting(*conn_, BACKUP_DIR_KEY), got);
        QCOMPARE(service_->get_backup_dir(), got);
        QVERIFY(!query_value(*conn_, "SELECT updated_at FROM app_settings WHERE key = 'backup_dir'").toString().isEmpty());
    }

    void set_backup_dir_failure_keeps_setting()
    {
        // No folder can be made below a plain file, not even by the superuser, so this failure
        // does not depend on permissions.
        const QString blocker = root_->filePath("plain_file");
        QVERIFY(write_file(blocker, "x"));
        QVERIFY_THROWS_EXCEPTION(KelvoError, service_->set_backup_dir(blocker + "/sub"));
        // The setting was never written in this test, so an empty value shows that the folder is
        // created before anything is stored.
        QCOMPARE(get_setting(*conn_, BACKUP_DIR_KEY), QString());
    }

    void archive_layout_data()
    {
        QTest::addColumn<bool>("with_docs");
        QTest::addColumn<bool>("with_media");
        QTest::addColumn<QStringList>("entries");
        // Every archive carries its manifest beside the database.
        const QStringList db = {"db/app.sqlite", "kelvo_manifest.json"};
        const QStringList d = {"docs/contract.pdf", "docs/sub/deep/notes.txt", "docs/.hidden"};
        const QStringList m = {"media/logo.png", "media/voice_actors/a.png"};
        QTest::newRow("everything") << true << true << db + d + m;
        QTest::newRow("documents only") << true << false << db + d;
        QTest::newRow("media only") << false << true << db + m;
        QTest::newRow("database only") << false << false << db;
    }
    void archive_layout()
    {
        QFETCH(bool, with_docs);
        QFETCH(bool, with_media);
        QFETCH(QStringList, entries);
        // The files are written for each row, including rows that leave documents or media out, so
        // that a flag which is ignored shows up as extra entries.
        QVERIFY(write_file(docs("contract.pdf"), pseudo_random(20000, 1)));
        QVERIFY(write_file(docs("sub/deep/notes.txt"), QByteArray(5000, 'n')));
        QVERIFY(write_file(docs(".hidden"), "h"));
        // An empty folder has no entry in the expected lists: archives hold files, and folders
        // appear only as parts of their names.
        QVERIFY(QDir().mkpath(docs("empty_dir")));
        QVERIFY(write_file(media("logo.png"), pseudo_random(3000, 2)));
        QVERIFY(write_file(media("voice_actors/a.png"), pseudo_random(4000, 3)));

        // An empty destination makes the service choose both the folder and a name with a time
        // stamp, which the next two checks look at.
        const QString path = service_->create_backup(QString(), with_docs, with_media);

        QCOMPARE(QFileInfo(path).absolutePath(), service_->get_backup_dir());
        QVERIFY2(QRegularExpression("^kelvo_backup_\\d{8}_\\d{6}\\.zip$").match(QFileInfo(path).fileName()).hasMatch(),
                 qPrintable(path));
        const QMap<QString, int> listing = zip_listing(path);
        QStringList names = listing.keys();
        // The expected names are put together by group, database first, so both lists are sorted
        // before they are compared.
        names.sort();
        entries.sort();
        QCOMPARE(names, entries);
        // 8 is the ZIP method number for deflate, while 0 would mean stored. It applies to the
        // manifest and the database as well as to the small files.
        for (auto it = listing.begin(); it != listing.end(); ++it)
            QVERIFY2(it.value() == 8, qPrintable(it.key() + " is not deflated"));
        if (with_media)
            QCOMPARE(zip_entry_bytes(path, "media/voice_actors/a.png"), pseudo_random(4000, 3));

        // The database inside is a consistent copy with the rows.
        QTemporaryDir out;
        const QString copy = out.filePath("copy.sqlite");
        QVERIFY(write_file(copy, zip_entry_bytes(path, "db/app.sqlite")));
        QCOMPARE(count_rows(copy, "clients"), 2);
    }

    void missing_directories_add_nothing()
    {
        // Both folders are gone while the backup still asks for documents and media by default.
        // The service must treat them as empty and not fail, and it must create the missing folder
        // `out` of the given destination.
        QVERIFY(QDir(paths_["docs"]).removeRecursively());
        QVERIFY(QDir(paths_["media"]).removeRecursively());
        const QString path = service_->create_backup(root_->filePath("out/explicit.zip"));
        QCOMPARE(path, root_->filePath("out/explicit.zip"));
        QCOMPARE(zip_listing(path).keys(), (QStringList{"db/app.sqlite", "kelvo_manifest.json"}));
    }

    // The copy sees rows still in the write-ahead log of the open connection.
    void backup_includes_uncheckpointed_rows()
    {
        // The connection stays open with this row possibly only in the log. A plain copy of
        // app.sqlite could then hold 2 clients; the archive must hold 3.
        add_client("Late");
        const QString path = service_->create_backup();
        QTemporaryDir out;
        const QString copy = out.filePath("copy.sqlite");
        QVERIFY(write_file(copy, zip_entry_bytes(path, "db/app.sqlite")));
        QCOMPARE(count_rows(copy, "clients"), 3);
    }

    void same_second_names_replace()
    {
        // A destination given by name is replaced when it exists: after the second call the
        // archive holds 2 + 1 = 3 clients. Automatic archives follow another rule, tested in
        // automatic_archives_are_kept.
        const QString dest = root_->filePath("same.zip");
        service_->create_backup(dest);
        add_client("Second");
        service_->create_backup(dest);
        QTemporaryDir out;
        const QString copy = out.filePath("copy.sqlite");
        QVERIFY(write_file(copy, zip_entry_bytes(dest, "db/app.sqlite")));
        QCOMPARE(count_rows(copy, "clients"), 3);
    }

    // An export is one self-contained file (rollback journal) put in place
    // whole: a reader holding an older export keeps it, and the new content
    // is in the new file, not in a log beside it.
    void export_is_a_single_file_put_in_place_whole()
    {
        const QString dest = root_->filePath("export.sqlite");
        service_->export_database(dest);
        SQLite::Database reader(dest.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement reading(reader, "SELECT display_name FROM clients ORDER BY id");
        QVERIFY(reading.executeStep()); // holds a read of the older export
        add_client("Новий клієнт");
        // If the service wrote into the existing file, it would meet the reader's lock or change
        // pages under it. Putting a new file under the old name leaves the reader with the file it
        // has open.
        service_->export_database(dest);
        QVERIFY(!QFileInfo::exists(dest + "-wal"));
        // The pattern also matches hidden files and names with something added, so a temporary
        // file or a journal left beside the export would make the list longer.
        QCOMPARE(QDir(root_->path()).entryList({"*export*"}, QDir::Files | QDir::Hidden), QStringList{"export.sqlite"});
        // Bytes 18 and 19 of an SQLite header are the write and read versions of the file format:
        // 1 stands for a rollback journal, 2 for WAL. A file marked 2 would need a log beside it
        // when it is opened.
        const QByteArray header = read_file(dest).left(20);
        QCOMPARE(int(header.at(18)), 1); // rollback journal, not WAL
        QCOMPARE(int(header.at(19)), 1);
        QCOMPARE(count_rows(dest, "clients"), 3);
        // The statement still stands on its first row, read from the older export, and its value
        // must remain available after the name has passed to the new file.
        QCOMPARE(QString::fromStdString(reading.getColumn(0).getString()), QString("Студія А"));
    }

    void export_database()
    {
        // Neither exports nor nested exists yet; the service has to create both folders.
        const QString dest = root_->filePath("exports/nested/kelvo_database_export.sqlite");
        QCOMPARE(service_->export_database(dest), dest);
        QCOMPARE(count_rows(dest, "clients"), 2);
        // An existing export is overwritten.
        add_client("More");
        service_->export_database(dest);
        QCOMPARE(count_rows(dest, "clients"), 3);
        // A target that cannot be written is an error.
        const QString blocker = root_->filePath("blocker");
        QVERIFY(write_file(blocker, "x"));
        // `blocker` is a plain file, so the folder for the export cannot be made. The test expects
        // a KelvoError, the type that the rest of the program can show as text.
        QVERIFY_THROWS_EXCEPTION(KelvoError, service_->export_database(blocker + "/x.sqlite"));
    }

    // The handler sees rising fractions within 0..1 that end at 1; a null
    // handler is allowed again.
    void progress_handler_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("archive") << "backup";
        QTest::newRow("export") << "export";
        QTest::newRow("restore") << "restore";
    }
    void progress_handler()
    {
        QFETCH(QString, operation);
        QVERIFY(write_file(media("big.bin"), pseudo_random(400000, 21)));
        QVERIFY(write_file(docs("notes.txt"), QByteArray(300000, 'n')));
        // The archive to restore is made before the handler is set, so that its own progress does
        // not mix with the fractions of the restore.
        const QString archive = operation == "restore" ? service_->create_backup(root_->filePath("r.zip")) : QString();

        QVector<double> seen;
        service_->set_progress_handler([&seen](double fraction) { seen.append(fraction); });
        if (operation == "backup")
            service_->create_backup(root_->filePath("p.zip"));
        else if (operation == "export")
            service_->export_database(root_->filePath("p.sqlite"));
        else
            service_->restore_from_backup(archive);

        // At least two reports are required, so a service that only announced the end with a
        // single 1.0 would fail here.
        QVERIFY2(seen.size() >= 2, qPrintable(QString::number(seen.size())));
        for (int i = 0; i < seen.size(); ++i) {
            QVERIFY2(seen[i] >= 0.0 && seen[i] <= 1.0, qPrintable(QString::number(seen[i])));
            // Equal neighbours are allowed; only a step back fails. A restore has several stages,
            // so each stage must be scaled into its own part of the range instead of starting
            // again at 0.
            if (i > 0)
                QVERIFY2(seen[i] >= seen[i - 1], qPrintable(QStringLiteral("%1 after %2").arg(seen[i]).arg(seen[i - 1])));
        }
        QCOMPARE(seen.last(), 1.0);
        if (operation == "restore") {
            // Extraction, the safety archive and the check are one run: each
            // shows in its own part of it.
            QVERIFY(std::any_of(seen.begin(), seen.end(), [](double f) { return f > 0.0 && f < 0.45; }));
            // The bounds are strict: a lone 0.45 or 0.9, reported at the border of two stages,
            // does not count as progress inside the safety archive's part.
            QVERIFY(std::any_of(seen.begin(), seen.end(), [](double f) { return f > 0.45 && f < 0.9; }));
            // This is an exact comparison of doubles, so the service must report the literal 0.95
            // and not a sum that comes close to it.
            QVERIFY(seen.contains(0.95));
        } else {
            // Left out for the restore, since the service refuses to make archives after one. The
            // number of fractions must stay the same during q.zip, which shows that the old
            // handler is no longer called.
            service_->set_progress_handler(nullptr);
            const int count = seen.size();
            service_->create_backup(root_->filePath("q.zip"));
            QCOMPARE(seen.size(), count);
        }
    }

    // Automatic archives are no longer deleted when the next one is made
    // (pruning is a rule of its own); archives made in the same second take
    // the following seconds' names and never replace one another.
    void automatic_archives_are_kept()
    {
        const QString on_demand = service_->create_backup();
        QStringList made;
        for (int i = 0; i < 3; ++i)
            made << QFileInfo(service_->create_auto_backup()).fileName();
        // Three calls in quick succession can fall within one second. A set of three names shows
        // that none was used twice, and the directory listing below shows that the files are
        // there.
        QCOMPARE(QSet<QString>(made.begin(), made.end()).size(), 3);
        QStringList expected = made + QStringList{QFileInfo(on_demand).fileName()};
        expected.sort();
        QCOMPARE(archives(service_->get_backup_dir()), expected);
        for (const QString& name : made)
            QVERIFY(name.startsWith("kelvo_autobackup_"));
        // The setting keeps the full path of the newest automatic archive only, so it names the
        // last of the three.
        QCOMPARE(get_setting(*conn_, LAST_AUTO_BACKUP_KEY), QDir(service_->get_backup_dir()).filePath(made.last()));
    }

    void automatic_archive_in_changed_directory()
    {
        const QString first = service_->create_auto_backup();
        const QString old_dir = service_->get_backup_dir();
        // Carries an old date in its name, which would make it the first candidate if old archives
        // were cleaned up.
        const QString manual = service_->create_backup(QDir(old_dir).filePath("kelvo_backup_20200101_000000.zip"));
        const QString new_dir = service_->set_backup_dir(root_->filePath("elsewhere"));

        const QString second = service_->create_auto_backup();

        // The new folder takes effect for the next archive without a new service object. The two
        // archives in the old folder stay, and the new folder holds exactly one file.
        QCOMPARE(QFileInfo(second).absolutePath(), new_dir);
        QVERIFY(QFileInfo::exists(first));
        QVERIFY(QFileInfo::exists(manual));
        QCOMPARE(archives(new_dir), QStringList{QFileInfo(second).fileName()});
        QCOMPARE(get_setting(*conn_, LAST_AUTO_BACKUP_KEY), second);
    }

    void list_backups_order()
    {
        const QString dir = service_->get_backup_dir();
        // The order is descending by file name, not by the time stamp alone. "other" comes first
        // since o sorts after k, and kelvo_backup_ comes before kelvo_autobackup_ since b sorts
        // after a, even where the automatic archive carries the newer stamp.
        const QStringList names = {"kelvo_autobackup_20250314_093005.zip", "kelvo_backup_20240101_000000.zip",
                                   "kelvo_backup_20250314_093005.zip", "kelvo_backup_20250102_120000.zip",
                                   "other.zip"};
        // One byte of content is enough: listing goes by the names and does not open the archives.
        for (const QString& n : names)
            QVERIFY(write_file(QDir(dir).filePath(n), "z"));
        QVERIFY(write_file(QDir(dir).filePath("notes.txt"), "t"));
        // A folder with an archive's name and the text file above must both be missing from the
        // list.
        QVERIFY(QDir().mkpath(QDir(dir).filePath("folder.zip")));

        const QStringList expected = {"other.zip", "kelvo_backup_20250314_093005.zip",
                                      "kelvo_backup_20250102_120000.zip", "kelvo_backup_20240101_000000.zip",
                                      "kelvo_autobackup_20250314_093005.zip"};
        QStringList got;
        for (const QString& p : service_->list_backups()) {
            QCOMPARE(QFileInfo(p).absolutePath(), dir);
            got.append(QFileInfo(p).fileName());
        }
        QCOMPARE(got, expected);
    }

    // A full round trip: later changes are undone, a.png comes back in place.
    void restore_round_trip()
    {
        const QByteArray png = pseudo_random(6000, 7);
        QVERIFY(write_file(media("voice_actors/a.png"), png));
        QVERIFY(write_file(docs("keep.txt"), "keep"));
        const QString archive = service_->create_backup();

        // Four kinds of change follow the archive: a new row, a changed file, an added file and a
        // deleted file. The restore has to undo each, so it must replace the folders instead of
        // only copying files over them.
        add_client("After backup");
        QVERIFY(write_file(media("voice_actors/a.png"), "changed"));
        QVERIFY(write_file(docs("new.txt"), "new"));
        QVERIFY(QFile::remove(docs("keep.txt")));

        // Made within the same second as the archive: the safety copy must
        // not destroy the archive before it is read.
        service_->restore_from_backup(archive);

        QVERIFY(service_->restored());
        // The connection belonged to the database that was replaced; using it further would mix
        // the old state with the new file.
        QVERIFY(!conn_->is_open());
        QCOMPARE(read_file(media("voice_actors/a.png")), png);
        QCOMPARE(read_file(docs("keep.txt")), QByteArray("keep"));
        QVERIFY(!QFileInfo::exists(docs("new.txt")));
        // A log left from the old database must not lie beside the restored file, as it belongs to
        // other contents.
        QVERIFY(!QFileInfo::exists(db_file() + "-wal"));
        QCOMPARE(data_entries(), (QStringList{"backups", "db", "docs", "media"}));
        QCOMPARE(QDir(paths_["db"]).entryList(QDir::Files), QStringList{"app.sqlite"});
        QCOMPARE(count_rows(db_file(), "clients"), 2);
        // The archive still holds 2 clients. Had the safety copy been written over it, it would
        // hold 3.
        QCOMPARE(count_rows_in_archive(archive), 2);

        // Nothing writes after a restore: no automatic archive on close.
        const QStringList after = archives(paths_["backups"]);
        // The service stays shut after a restore, for automatic archives and for those on demand.
        // The list of archives is compared afterwards, so a refused call must not leave a file
        // behind either.
        QVERIFY_THROWS_EXCEPTION(KelvoError, service_->create_auto_backup());
        QVERIFY_THROWS_EXCEPTION(KelvoError, service_->create_backup());
        QCOMPARE(archives(paths_["backups"]), after);

        // The next start opens the restored file.
        auto reopened = ::connect(db_file());
        init_db(*reopened);
        QCOMPARE(query_value(*reopened, "SELECT count(*) FROM clients").toLongLong(), 2);
    }

    // The rates beside the payments are counted in the manifest, go into
    // the archive and come back with a restore.
    void payment_rates_go_into_archives_and_come_back()
    {
        Repo repo(*conn_);
        const qint64 client = query_value(*conn_, "SELECT min(id) FROM clients").toLongLong();
        const qint64 usd = repo.add_client_payment(client, "2026-12-15", 1000, "USD");
        const qint64 eur = repo.add_client_payment(client, "2026-12-16", 500, "EUR");
        // The two calls differ in the source they record: without a third argument it is "typed",
        // with RATE_IMPORTED it is "imported". Both texts have to come back.
        set_payment_rate(repo, usd, 41.1234);
        set_payment_rate(repo, eur, 45.5, RATE_IMPORTED);
        const QString archive = service_->create_backup();
        const auto manifest = parse_manifest(zip_entry_bytes(archive, "kelvo_manifest.json"));
        QVERIFY(manifest.has_value());
        // The default of -1 tells a table the manifest does not mention from one listed with no
        // rows.
        QCOMPARE(manifest->tables.value("payment_rates", -1), qint64(2));

        // One rate is deleted and the other changed, so the restore has to bring back a missing
        // row as well as an old value: 45.5 in place of 1.0.
        clear_payment_rate(repo, usd);
        set_payment_rate(repo, eur, 1.0);
        service_->restore_from_backup(archive);

        // `repo` works on the connection that the restore has closed, so the rows are read through
        // a new one. They are ordered by payment id, which puts the dollar payment, added first,
        // at index 0.
        auto reopened = ::connect(db_file());
        init_db(*reopened);
        const Rows rates = query_rows(*reopened, "SELECT payment_id, rate, source FROM payment_rates ORDER BY payment_id");
        QCOMPARE(rates.size(), 2);
        QCOMPARE(rates[0].integer("payment_id"), usd);
        QCOMPARE(rates[0].real("rate"), 41.1234);
        QCOMPARE(rates[0].text("source"), QString("typed"));
        QCOMPARE(rates[1].real("rate"), 45.5);
        QCOMPARE(rates[1].text("source"), QString("imported"));
    }

    void restore_safety_copy_holds_previous_state()
    {
        const QString archive = service_->create_backup(root_->filePath("old.zip"));
        add_client("Only in the safety copy");
        // The archive being restored lies outside the backup folder. Taking the names known before
        // from those found after leaves just what the restore itself added, which must be one
        // safety copy.
        const QStringList before = archives(paths_["backups"]);
        service_->restore_from_backup(archive);
        QStringList after = archives(paths_["backups"]);
        for (const QString& n : before)
            after.removeAll(n);
        QCOMPARE(after.size(), 1);
        QTemporaryDir out;
        const QString copy = out.filePath("copy.sqlite");
        QVERIFY(write_file(copy, zip_entry_bytes(QDir(paths_["backups"]).filePath(after.first()), "db/app.sqlite")));
        // The safety copy holds the state right before the restore: 2 clients from the start and
        // the one added after the archive was made.
        QCOMPARE(count_rows(copy, "clients"), 3);
    }

    void restore_without_documents_and_media_empties_them()
    {
        QVERIFY(write_file(media("voice_actors/a.png"), "png"));
        QVERIFY(write_file(docs("x.txt"), "x"));
        // The archive leaves out documents and media although both exist. Restoring it still
        // replaces the whole state, so the live files go and do not stay beside a database that
        // knows nothing of them.
        const QString archive = service_->create_backup(root_->filePath("bare.zip"), false, false);
        QCOMPARE(zip_listing(archive).keys(), (QStringList{"db/app.sqlite", "kelvo_manifest.json"}));

        service_->restore_from_backup(archive);

        // The folders themselves must be there again, empty, because the rest of the program
        // expects them.
        QVERIFY(QFileInfo(paths_["docs"]).isDir());
        QVERIFY(QFileInfo(paths_["media"]).isDir());
        QVERIFY(QDir(paths_["docs"]).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(QDir(paths_["media"]).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    void restore_missing_archive()
    {
        const QString path = root_->filePath("nowhere.zip");
        const auto before = snapshot();
        try {
            service_->restore_from_backup(path);
            QFAIL("no error");
        } catch (const KelvoError& e) {
            // The text of the error is the bare path of the archive.
            QCOMPARE(e.text(), path);
        }
        QCOMPARE(snapshot(), before);
        QVERIFY(!service_->restored());
        // No safety copy is made here, so the archive is looked for before anything else is done.
        QVERIFY(archives(paths_["backups"]).isEmpty());
    }

    void restore_archive_without_database()
    {
        QVERIFY(write_file(media("voice_actors/a.png"), "png"));
        const QString payload = root_->filePath("payload.txt");
        QVERIFY(write_file(payload, "hello"));
        const QString archive = root_->filePath("nodb.zip");
        // A sound archive with one document and no database. Nothing of it may be taken over, not
        // even the document that could be read.
        QVERIFY(write_zip(archive, QList<QJsonArray>{QJsonArray{"docs/hello.txt", payload, "file"}}));
        const auto before = snapshot();

        try {
            service_->restore_from_backup(archive);
            QFAIL("no error");
        } catch (const KelvoError& e) {
            QCOMPARE(e.text(), MISSING_DB);
        }
        QCOMPARE(snapshot(), before);
        // Unlike a missing archive, this one costs a safety copy: it is made before the lack of a
        // database is reported. It carries the name of an archive made on demand, not of an
        // automatic one.
        QCOMPARE(archives(paths_["backups"]).size(), 1);
        QVERIFY(archives(paths_["backups"]).first().startsWith("kelvo_backup_"));
        QVERIFY(!service_->restored());
        QCOMPARE(client_count(), 2);  // the connection still works
        QCOMPARE(data_entries(), (QStringList{"backups", "db", "docs", "media"}));
    }

    // Archives built to harm: nothing outside the temporary directory is
    // written and the data stay byte for byte as they were.
    void hostile_archives_change_nothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("entry");
        QTest::newRow("parent step") << "name" << "../escaped.txt";
        QTest::newRow("parent step inside") << "name" << "docs/../../escaped.txt";
        // "@ABS@" is replaced at run time by an absolute path in the system's temporary directory.
        QTest::newRow("absolute") << "name" << "@ABS@";
        // On Unix a backslash and a drive letter are ordinary characters of a file name, so
        // extraction would stay inside the folder. The service must refuse these names all the
        // same.
        QTest::newRow("backslashes") << "name" << "docs\\..\\..\\escaped.txt";
        QTest::newRow("drive letter") << "name" << "C:/escaped.txt";
        QTest::newRow("symbolic link") << "symlink" << "docs/link";
        QTest::newRow("garbage database") << "garbage_db" << "";
        QTest::newRow("database without tables") << "foreign_db" << "";
        QTest::newRow("truncated archive") << "truncated" << "";
        QTest::newRow("not an archive") << "not_zip" << "";
    }
    void hostile_archives_change_nothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, entry);
        QVERIFY(write_file(media("voice_actors/a.png"), pseudo_random(5000, 9)));
        QVERIFY(write_file(docs("contract.pdf"), pseudo_random(7000, 10)));
        add_client("Unsaved elsewhere");

        // Working files lie outside the application root, so they do not disturb the listing of
        // the root that is compared at the end.
        QTemporaryDir work;
        const QString good = service_->create_backup(work.filePath("good.zip"));
        const QString good_db = work.filePath("good.sqlite");
        QVERIFY(write_file(good_db, zip_entry_bytes(good, "db/app.sqlite")));
        const QString payload = work.filePath("payload");
        QVERIFY(write_file(payload, "pwned"));
        // The process id keeps two test runs on one machine apart. Any file of that name is
        // removed first, or the check at the end would blame the restore for it.
        const QString outside = QDir(QDir::tempPath()).filePath(
            QStringLiteral("kelvo_escape_%1.txt").arg(QCoreApplication::applicationPid()));
        QFile::remove(outside);

        const QString archive = work.filePath("hostile.zip");
        if (kind == "name") {
            // The first entry is a valid database, so a refusal can come only from the name of the
            // second entry. The symbolic link below is set up the same way.
            const QString name = entry == "@ABS@" ? outside : entry;
            QVERIFY(write_zip(archive, QList<QJsonArray>{QJsonArray{"db/app.sqlite", good_db, "file"},
                                                  QJsonArray{name, payload, "file"}}));
        } else if (kind == "symlink") {
            const QString target = work.filePath("target");
            // The content of a link entry is its target. This one points to the file outside, so
            // later writing through the link would create that file.
            QVERIFY(write_file(target, outside.toUtf8()));
            QVERIFY(write_zip(archive, QList<QJsonArray>{QJsonArray{"db/app.sqlite", good_db, "file"},
                                                  QJsonArray{entry, target, "symlink"}}));
        } else if (kind == "garbage_db") {
            const QString junk = work.filePath("junk");
            QVERIFY(write_file(junk, pseudo_random(8192, 11)));
            QVERIFY(write_zip(archive, QList<QJsonArray>{QJsonArray{"db/app.sqlite", junk, "file"}}));
        } else if (kind == "foreign_db") {
            const QString other = work.filePath("other.sqlite");
            {
                // The inner block closes the database before write_zip reads the file, so the
                // table is certain to be in it.
                SQLite::Database db(other.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)");
            }
            QVERIFY(write_zip(archive, QList<QJsonArray>{QJsonArray{"db/app.sqlite", other, "file"}}));
        } else if (kind == "truncated") {
            // A ZIP archive has its directory at the end. Keeping the first two thirds cuts that
            // off, while the start still looks like an archive.
            const QByteArray bytes = read_file(good);
            QVERIFY(write_file(archive, bytes.left(bytes.size() * 2 / 3)));
        } else {
            QVERIFY(write_file(archive, pseudo_random(4096, 12)));
        }
        // Taken only now, after the service has made its archive, so that just the effects of the
        // restore are compared.
        const auto before = snapshot();
        const QStringList root_before =
            QDir(root_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);

        try {
            service_->restore_from_backup(archive);
            QFAIL("the archive was accepted");
        } catch (const KelvoError& e) {
            QVERIFY(!e.text().isEmpty());
        }

        QCOMPARE(snapshot(), before);
        QCOMPARE(data_entries(), (QStringList{"backups", "db", "docs", "media"}));
        // Looks one level above the data directory, where a name with steps to the parent could
        // have ended up.
        QCOMPARE(QDir(root_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 root_before);
        QVERIFY(!QFileInfo::exists(outside));
        QVERIFY(!QFileInfo::exists(QDir(paths_["data"]).filePath("escaped.txt")));
        QVERIFY(!service_->restored());
        QVERIFY(conn_->is_open());
        // Two clients from init and the one added above, read through the connection that was open
        // before the attempt.
        QCOMPARE(client_count(), 3);
    }

    // ------------------------------------------------ databases a restore refuses

    void unusable_databases_are_refused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("write_version");  // header byte 18; 0 keeps it
        QTest::addColumn<QString>("fragment");
        QTest::newRow("trigger") << "CREATE TRIGGER wipe_payments AFTER INSERT ON clients "
                                    "BEGIN DELETE FROM client_payments; END"
                                 << 0 << "тригер «wipe_payments»";
        // The view has the name and the columns of the table, so reading would work as before. It
        // must be recognised by its kind, not by whether a query succeeds.
        QTest::newRow("table replaced by a view")
            << "ALTER TABLE voice_actors RENAME TO voice_actors_old;"
               "CREATE VIEW voice_actors AS SELECT * FROM voice_actors_old"
            << 0 << "представлення «voice_actors»";
        // SQLite refuses to drop a column that an index uses, so the index goes first.
        QTest::newRow("clients without display_name")
            << "DROP INDEX idx_clients_display_name; ALTER TABLE clients DROP COLUMN display_name" << 0
            << "display_name";
        QTest::newRow("projects without currency")
            << "ALTER TABLE projects DROP COLUMN currency" << 0 << "у таблиці «projects» бракує стовпця «currency»";
        // The table exists but lacks its text column. The expected fragment speaks of a failed
        // update, not of a missing column as in the row before.
        QTest::newRow("studio profile without its text")
            << "DROP TABLE studio_profile; CREATE TABLE studio_profile (id INTEGER PRIMARY KEY, updated_at TEXT NOT NULL)"
            << 0 << "не вдалося оновити";
        QTest::newRow("clients table missing") << "DROP TABLE email_send_history; DROP TABLE clients" << 0
                                               << "немає таблиці «clients»";
        // SQLite opens a file read-only when its write version is above 2. Such a database can be
        // read and would pass a mere check of its tables, but the program could not save anything
        // in it.
        QTest::newRow("read-only header") << "" << 3 << "не підходить";
        QTest::newRow("virtual table") << "CREATE VIRTUAL TABLE notes_index USING fts5(text)" << 0
                                       << "«notes_index»";
    }
    void unusable_databases_are_refused()
    {
        QFETCH(QString, sql);
        QFETCH(int, write_version);
        QFETCH(QString, fragment);
        // This document is not in the archive built below, so it would be lost if the folders were
        // replaced before the database had been examined.
        QVERIFY(write_file(docs("contract.pdf"), pseudo_random(3000, 31)));
        QTemporaryDir work;
        const QString db = sound_database(work);
        QVERIFY(!db.isEmpty());
        if (!sql.isEmpty()) {
            // The connection lives only inside this block; closing it completes the file before
            // its header is patched and before it is packed.
            SQLite::Database edit(db.toStdString(), SQLite::OPEN_READWRITE);
            edit.exec(sql.toStdString());
        }
        if (write_version) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Changes the one byte in place. The file is opened for reading and writing because
            // opening it for writing alone would empty it.
            QVERIFY(f.seek(18));
            QVERIFY(f.write(QByteArray(1, char(write_version))) == 1);
        }
        const QString archive = work.filePath("unusable.zip");
        QVERIFY(write_zip(archive, QList<QJsonArray>{QJsonArray{"db/app.sqlite", db, "file"}}));
        expect_refused(archive, {"База даних у резервній копії", fragment});
    }

    // A database of an older version lacks what the migration adds: it is
    // restored as it stands and brought up to date at the next start.
    void older_database_is_restored_as_it_stands()
    {
        QTemporaryDir work;
        const QString db = sound_database(work);
        {
            SQLite::Database edit(db.toStdString(), SQLite::OPEN_READWRITE);
            // Takes away two tables and two columns. Unlike the columns in the refused databases,
            // init_db can add these itself, so they are no reason to refuse.
            edit.exec("DROP TABLE studio_profile; ALTER TABLE voice_actors DROP COLUMN deleted_at;"
                      "ALTER TABLE client_payments DROP COLUMN comment; DROP TABLE payment_rates");
        }
        const QByteArray bytes = read_file(db);
        const QString archive = work.filePath("older.zip");
        QVERIFY(write_zip(archive, QList<QJsonArray>{QJsonArray{"db/app.sqlite", db, "file"}}));

        service_->restore_from_backup(archive);

        // Equality of the bytes shows that the restore tries out the update elsewhere, if at all,
        // and puts the file in place untouched. The update happens in init_db below.
        QCOMPARE(read_file(db_file()), bytes);
        auto reopened = ::connect(db_file());
        init_db(*reopened);
        // The update creates the profile with its one row, while payment_rates comes back as an
        // empty table.
        QCOMPARE(query_value(*reopened, "SELECT count(*) FROM studio_profile").toLongLong(), 1);
        QCOMPARE(query_value(*reopened, "SELECT count(*) FROM clients").toLongLong(), 2);
        QCOMPARE(query_value(*reopened, "SELECT count(*) FROM payment_rates").toLongLong(), 0);
    }

    // Only the database file itself is taken: a log beside it in the archive
    // (here one that empties the clients) is neither merged nor restored.
    // A log beside the archive's database is applied; SQLite takes only
    // frames that check out, so a log of junk changes nothing. The -shm is
    // never used, and the restored database is one file either way.
    void log_entries_beside_the_database_data()
    {
        QTest::addColumn<bool>("own_log");
        QTest::addColumn<qint64>("clients");
        QTest::newRow("its own log: the deletion is applied") << true << qint64(0);
        QTest::newRow("a log of junk: ignored") << false << qint64(2);
    }
    void log_entries_beside_the_database()
    {
        QFETCH(bool, own_log);
        QFETCH(qint64, clients);
        QTemporaryDir work;
        const QString base = work.filePath("base.sqlite");
        const QString log = work.filePath("base.sqlite-wal");
        const QString db = sound_database(work);
        {
            // The order matters. Automatic checkpoints are switched off and the log emptied first,
            // so that `base` holds both clients and the deletion then exists only in the log.
            SQLite::Database edit(db.toStdString(), SQLite::OPEN_READWRITE);
            edit.exec("PRAGMA journal_mode = WAL");
            edit.exec("PRAGMA wal_autocheckpoint = 0");
            edit.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            QVERIFY(QFile::copy(db, base));
            edit.exec("DELETE FROM clients");
            // The log is copied while the connection is open: closing the last connection would
            // move its content into the database and delete it.
            QVERIFY(QFile::copy(db + "-wal", work.filePath("log")));
        }
        // The junk log gets the size of the real one, so the two rows differ in content and not in
        // length.
        if (own_log)
            QVERIFY(QFile::rename(work.filePath("log"), log));
        else
            QVERIFY(write_file(log, pseudo_random(int(QFileInfo(work.filePath("log")).size()), 11)));
        const QString shm = work.filePath("junk-shm");
        QVERIFY(write_file(shm, pseudo_random(32768, 7)));
        const QString archive = work.filePath("with-log.zip");
        QVERIFY(write_zip(archive, QList<QJsonArray>{QJsonArray{"db/app.sqlite", base, "file"},
                                                     QJsonArray{"db/app.sqlite-wal", log, "file"},
                                                     QJsonArray{"db/app.sqlite-shm", shm, "file"}}));

        service_->restore_from_backup(archive);

        // Neither a log nor an index file may remain beside the database: what the log contributed
        // has to be inside app.sqlite.
        QCOMPARE(QDir(paths_["db"]).entryList(QDir::Files | QDir::Hidden), QStringList{"app.sqlite"});
        QCOMPARE(count_rows(db_file(), "clients"), clients);
    }

    // An archive made by hand with Info-ZIP's zip of the data folder while the
    // program ran holds the newest changes in db/app.sqlite-wal: the restore
    // keeps them.
    void a_live_folder_zipped_by_hand_keeps_its_newest_changes()
    {
        if (QStandardPaths::findExecutable("zip").isEmpty())
            QSKIP("Info-ZIP zip is not installed (Debian package zip)");
        // Keeps the coming change in the log: automatic checkpoints are off and older content is
        // moved into the database first. The checks on the log's size and on the entry in the
        // archive confirm that the test really has this situation.
        query_value(*conn_, "PRAGMA wal_autocheckpoint = 0");
        query_value(*conn_, "PRAGMA wal_checkpoint(TRUNCATE)");
        exec_sql(*conn_, "UPDATE clients SET display_name = 'Перейменований' WHERE display_name = 'Client B'");
        QVERIFY(QFileInfo(db_file() + "-wal").size() > 0);
        QVERIFY(write_file(docs("note.txt"), "a document"));
        const QString archive = root_->filePath("by-hand.zip");
        QProcess zip;
        // Relative names are stored, so the archive has db, docs and media at its top, as the
        // service's own archives do.
        zip.setWorkingDirectory(paths_["data"]);
        zip.start("zip", {"-r", "-q", archive, "db", "docs", "media"});
        QVERIFY(zip.waitForFinished(60000));
        QCOMPARE(zip.exitCode(), 0);
        QVERIFY(zip_listing(archive).contains("db/app.sqlite-wal"));

        // Three names now tell the states apart: "Client B" in the database file, "Перейменований"
        // in the archived log and "Ще інша назва" in the live data. Only the second is right after
        // the restore.
        exec_sql(*conn_, "UPDATE clients SET display_name = 'Ще інша назва' WHERE display_name = 'Перейменований'");
        service_->restore_from_backup(archive);

        SQLite::Database restored(db_file().toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(QString::fromStdString(
                     restored.execAndGet("SELECT group_concat(display_name, '|') FROM "
                                         "(SELECT display_name FROM clients ORDER BY id)")
                         .getString()),
                 QString("Студія А|Перейменований"));
        QCOMPARE(read_file(docs("note.txt")), QByteArray("a document"));
    }

    // ------------------------------------------------ archives a restore refuses

    void malformed_archives_are_refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fragment");
        // Both names lead to the same file once "." and the double slash are resolved, so they
        // count as duplicates although the texts differ. The message quotes the second name as the
        // archive spells it.
        QTest::newRow("same database twice") << "duplicate_db" << "./db//app.sqlite";
        QTest::newRow("same document twice") << "duplicate_doc" << "docs//a.txt";
        QTest::newRow("declared size too small") << "size_small" << "docs/big.bin";
        QTest::newRow("declared size too large") << "size_large" << "docs/big.bin";
        QTest::newRow("wrong checksum") << "crc" << "docs/big.bin";
        QTest::newRow("bigger than the free space") << "huge" << "місця";
    }
    void malformed_archives_are_refused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fragment);
        QVERIFY(write_file(docs("a.txt"), "live a"));
        QTemporaryDir work;
        const QString db = sound_database(work);
        const QString zeros = work.filePath("zeros");
        // 3 MiB of zeros pack into a few kilobytes, so the size of an entry in the archive says
        // little about the size it unpacks to.
        QVERIFY(write_file(zeros, QByteArray(3 * 1024 * 1024, '\0')));
        const QString small = work.filePath("small");
        QVERIFY(write_file(small, "archived a"));
        const QJsonArray db_item{"db/app.sqlite", db, "file"};
        QList<QJsonArray> items{db_item};
        if (kind == "duplicate_db") {
            items.append(QJsonArray{"./db//app.sqlite", zeros, "file"});
        } else if (kind == "duplicate_doc") {
            items.append(QJsonArray{"docs/a.txt", small, "file"});
            items.append(QJsonArray{"docs//a.txt", small, "file"});
        } else if (kind == "size_small") {
            // 3145728 bytes unpack from an entry that claims 10. Extraction has to watch the
            // claimed size and may not just write whatever comes out.
            items.append(QJsonArray{"docs/big.bin", zeros, "file", QJsonObject{{"size", 10}}});
        } else if (kind == "size_large") {
            // The claim is 4194304 bytes but only 3145728 come, so a stream that ends early must
            // count as an error too.
            items.append(QJsonArray{"docs/big.bin", zeros, "file", QJsonObject{{"size", 4 * 1024 * 1024}}});
        } else if (kind == "crc") {
            items.append(QJsonArray{"docs/big.bin", zeros, "file", QJsonObject{{"crc", 0x12345678}}});
        } else {
            // Entries that claim almost 4 GiB each, more in all than the disk holds.
            const qint64 claim = 0xFFFFFF00LL;
            // The division rounds down, so one more entry already exceeds the free space, and the
            // second is margin. With 100 GiB free this gives 25 + 2 = 27 entries. The claim stays
            // just below 0xFFFFFFFF, which in a ZIP header means that the size stands in a ZIP64
            // field.
            const qint64 count = QStorageInfo(paths_["data"]).bytesAvailable() / claim + 2;
            QVERIFY(count < 100000);
            for (qint64 i = 0; i < count; ++i)
                items.append(QJsonArray{QStringLiteral("media/part%1.bin").arg(i), small, "file",
                                        QJsonObject{{"size", claim}}});
        }
        const QString archive = work.filePath("malformed.zip");
        QVERIFY(write_zip(archive, items));
        expect_refused(archive, {fragment});
    }

    // A file that cannot be written whole (here: larger than the process may
    // write) refuses the restore; no short file takes the place of a live one.
    void write_failure_while_extracting_is_an_error()
    {
        QVERIFY(write_file(docs("big.bin"), "live"));
        QTemporaryDir work;
        const QString db = sound_database(work);
        const QString big = work.filePath("big");
        QVERIFY(write_file(big, pseudo_random(3 * 1024 * 1024, 41)));
        const QString archive = work.filePath("big.zip");
        // Built before the limit is set, because a child process inherits the limit and Python
        // could not write the archive.
        QVERIFY(write_zip(archive, QList<QJsonArray>{QJsonArray{"db/app.sqlite", db, "file"},
                                              QJsonArray{"docs/big.bin", big, "file"}}));
        struct rlimit old_limit {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // By default the kernel ends a process that exceeds the file size limit with this signal.
        // When it is ignored, the write fails with an error instead, which the service can report.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_limit;
        // Only the soft limit is lowered, to 1 MiB against a file of 3 MiB. The hard limit stays,
        // since an ordinary user could not raise it again.
        limit.rlim_cur = 1024 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const auto before = snapshot();
        QString error;
        try {
            service_->restore_from_backup(archive);
        } catch (const KelvoError& e) {
            error = e.text();
        }
        // Limit and signal handler apply to the whole process, so they are put back before any
        // check can return from the test.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        // The message must name the file that could not be written.
        QVERIFY2(error.contains("big.bin"), qPrintable(error));
        QCOMPARE(snapshot(), before);
        QCOMPARE(data_entries(), (QStringList{"backups", "db", "docs", "media"}));
        QVERIFY(conn_->is_open());
    }

    // ------------------------------------------------ all or nothing

    // A live folder that cannot be moved (immutable) refuses the restore before
    // anything is replaced.
    void unmovable_folder_keeps_the_old_studio_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("documents") << "docs";
        QTest::newRow("media") << "media";
        QTest::newRow("database folder") << "db";
    }
    void unmovable_folder_keeps_the_old_studio()
    {
        QFETCH(QString, folder);
        QVERIFY(write_file(docs("old.txt"), "old doc"));
        QVERIFY(write_file(media("old.png"), pseudo_random(2000, 51)));
        const QString archive = service_->create_backup(root_->filePath("sound.zip"));
        // The live data now differ from the archive in the database, in a changed document and in
        // an added image, so a replacement of any one of the three would be noticed.
        add_client("After the archive");
        QVERIFY(write_file(docs("old.txt"), "changed doc"));
        QVERIFY(write_file(media("new.png"), "new"));

        // Immutable for the superuser, whom permissions do not stop; without
        // write permission for anyone else.
        const QString target = QDir(paths_["data"]).filePath(folder);
        const bool superuser = geteuid() == 0;
        if (superuser && QProcess::execute("chattr", {"+i", target}) != 0)
            QSKIP("chattr +i is not available here");
        // On Linux, moving a folder to another parent needs write permission on the folder itself,
        // as its link to the parent changes.
        if (!superuser)
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner));
        // Runs on each way out of the test, a failed check included. Without it the temporary root
        // could not be deleted. It is set up after the skip above, where there is nothing to undo
        // yet.
        const auto unlock = qScopeGuard([&] {
            if (superuser)
                QProcess::execute("chattr", {"-i", target});
            else
                QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // No fragments are given, so the wording is left open; what counts is that the data, the
        // folders and the connection are as before.
        expect_refused(archive, {});
    }

    // When a later step fails after the database has been replaced, the old
    // database and folders come back.
    void failed_swap_puts_everything_back_data()
    {
        QTest::addColumn<int>("failing_step");
        // The numbers follow the order of the swap: database, documents, media. A failure at step
        // 2 therefore has the most to take back, as both earlier parts have already been replaced.
        QTest::newRow("database") << 0;
        QTest::newRow("documents") << 1;
        QTest::newRow("media") << 2;
    }
    void failed_swap_puts_everything_back()
    {
        QFETCH(int, failing_step);
        QVERIFY(write_file(docs("old.txt"), "old doc"));
        QVERIFY(write_file(media("old.png"), pseudo_random(2000, 52)));
        const QString archive = service_->create_backup(root_->filePath("sound.zip"));
        add_client("After the archive");
        QVERIFY(write_file(docs("old.txt"), "changed doc"));
        QVERIFY(write_file(media("new.png"), "new"));
        // The live file is complete on its own before the comparison.
        query_value(*conn_, "PRAGMA wal_checkpoint(TRUNCATE)");
        const auto before = snapshot();

        // A static function, so the setting is not tied to `service_`. It is called right before
        // the restore, after the archive has been made.
        BackupService::fail_swap_step_for_tests(failing_step);
        QString error;
        try {
            service_->restore_from_backup(archive);
        } catch (const KelvoError& e) {
            error = e.text();
        }
        // The fragment means "without changes": the user must be told that the failed restore left
        // the data as they were.
        QVERIFY2(error.contains("без змін"), qPrintable(error));

        auto current = snapshot();
        // The log is taken out of both maps, because undoing the swap may leave it in another
        // state. The checkpoint above put the whole content into app.sqlite, so comparing that
        // file is enough.
        current.remove("db/app.sqlite-wal");
        auto expected = before;
        expected.remove("db/app.sqlite-wal");
        QCOMPARE(current, expected);
        QCOMPARE(data_entries(), (QStringList{"backups", "db", "docs", "media"}));
        // Counted through a new connection: the three clients of the live state, not the two of
        // the archive.
        QCOMPARE(count_rows(db_file(), "clients"), 3);
    }

    // The restore's temporary folder goes also when the old documents held a
    // folder without write permission.
    void temporary_folder_is_removed()
    {
        QVERIFY(write_file(docs("locked/inside.txt"), "x"));
        const QString archive = service_->create_backup(root_->filePath("sound.zip"));
        // Done after the archive is made. An ordinary user cannot delete files inside a folder
        // without write permission, so the restore has to change the permissions of the old
        // documents before it removes them.
        QVERIFY(QFile::setPermissions(docs("locked"), QFile::ReadOwner | QFile::ExeOwner));
        // Acts only when the restore leaves its folder behind. It makes the content writable, so
        // that the temporary root can still be deleted after a failure.
        const auto restore_permissions = qScopeGuard([&] {
            for (const QString& dir : QDir(paths_["data"]).entryList({".kelvo_restore_*"}, QDir::Dirs | QDir::Hidden))
                QProcess::execute("chmod", {"-R", "u+rwx", QDir(paths_["data"]).filePath(dir)});
        });
        service_->restore_from_backup(archive);
        QCOMPARE(data_entries(), (QStringList{"backups", "db", "docs", "media"}));
        QCOMPARE(read_file(docs("locked/inside.txt")), QByteArray("x"));
    }

    // ------------------------------------------------ what an archive holds

    // Folders reached through symbolic links are archived with what they hold;
    // a link back up the tree is not followed round, a dangling link is left out.
    void linked_folders_are_archived()
    {
        QTemporaryDir elsewhere;
        QVERIFY(write_file(elsewhere.filePath("shared/take.wav"), "wave"));
        QVERIFY(write_file(elsewhere.filePath("shared/deep/notes.txt"), "notes"));
        QVERIFY(write_file(elsewhere.filePath("loose.txt"), "loose"));
        QVERIFY(QDir().mkpath(media("voice_actors")));
        QVERIFY(QFile::link(elsewhere.filePath("shared"), media("voice_actors/shared")));
        // Points back to the media folder that contains it. Followed without a check it would give
        // loop/voice_actors/loop and so on without end; the expected list has nothing below loop.
        QVERIFY(QFile::link(paths_["media"], media("voice_actors/loop")));
        QVERIFY(QFile::link(elsewhere.filePath("loose.txt"), docs("loose.txt")));
        // The target is never created, so the link leads nowhere. It must not stop the backup, and
        // no entry for it is expected.
        QVERIFY(QFile::link(elsewhere.filePath("gone.txt"), docs("dangling.txt")));
        QVERIFY(write_file(media("own.png"), "png"));

        const QString path = service_->create_backup(root_->filePath("links.zip"));

        QStringList names = zip_listing(path).keys();
        names.sort();
        // Linked content appears under the path of the link, as ordinary files. Neither the
        // target's real location nor the link itself is recorded.
        QCOMPARE(names, (QStringList{"db/app.sqlite", "docs/loose.txt", "kelvo_manifest.json", "media/own.png",
                                     "media/voice_actors/shared/deep/notes.txt",
                                     "media/voice_actors/shared/take.wav"}));
        QCOMPARE(zip_entry_bytes(path, "media/voice_actors/shared/take.wav"), QByteArray("wave"));
    }

    // ------------------------------------------------ settings read from the database

    // The recorded automatic archive, whatever the path recorded, is left
    // alone: an automatic archive deletes nothing.
    void recorded_automatic_archive_is_left_alone_data()
    {
        QTest::addColumn<QString>("recorded");  // "@" is the temporary root
        QTest::newRow("live database") << "@DB@";
        QTest::newRow("other file") << "@/elsewhere/notes.txt";
        QTest::newRow("archive made on demand") << "@/elsewhere/kelvo_backup_20240101_000000.zip";
        QTest::newRow("automatic archive elsewhere") << "@/elsewhere/kelvo_autobackup_20240101_000000.zip";
    }
    void recorded_automatic_archive_is_left_alone()
    {
        QFETCH(QString, recorded);
        // Dropping the "@" and putting the root in front gives the full path; "@DB@" stands for
        // the live database instead.
        const QString path = recorded == "@DB@" ? db_file() : root_->path() + recorded.mid(1);
        if (recorded != "@DB@")
            QVERIFY(write_file(path, "precious"));
        const QByteArray bytes = read_file(path);
        set_setting(*conn_, LAST_AUTO_BACKUP_KEY, path);

        const QString made = service_->create_auto_backup();

        QVERIFY(QFileInfo::exists(path));
        // The live database is checked only for being there: set_setting and the new automatic
        // archive write to it, so its bytes may change.
        if (recorded != "@DB@")
            QCOMPARE(read_file(path), bytes);
        QCOMPARE(get_setting(*conn_, LAST_AUTO_BACKUP_KEY), made);
    }

    // A stored backup folder that is not an absolute path is not used.
    void relative_backup_folder_is_not_used()
    {
        QTemporaryDir cwd;
        const QString old_cwd = QDir::currentPath();
        // An empty current directory serves as a trap: if the relative setting were used,
        // relative/archives would appear in it, and the last check would find it not empty.
        QDir::setCurrent(cwd.path());
        set_setting(*conn_, BACKUP_DIR_KEY, "relative/archives");
        const QString dir = service_->get_backup_dir();
        const QString made = service_->create_auto_backup();
        QDir::setCurrent(old_cwd);

        // The service falls back to the default folder and does not fail, and the automatic
        // archive goes to the same place.
        QCOMPARE(dir, QDir(paths_["backups"]).absolutePath());
        QCOMPARE(QFileInfo(made).absolutePath(), dir);
        QVERIFY(QDir(cwd.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // ------------------------------------------------ export

    // Another program holding the target locked: the export waits a while, then
    // fails and the target keeps what it held; a short lock is waited out.
    void export_to_a_locked_file_data()
    {
        QTest::addColumn<int>("hold_seconds");
        QTest::newRow("held briefly") << 1;
        QTest::newRow("held on") << 60;
    }
    // An older export that another program holds locked does not stop a new
    // one: the new file takes its name, the holder keeps the file it opened.
    void export_to_a_locked_file()
    {
        QFETCH(int, hold_seconds);
        const QString dest = root_->filePath("export.sqlite");
        service_->export_database(dest);
        add_client("Only in the second export");

        QProcess holder;
        // The holder prints "locked" only once it has the exclusive lock, and flushes because
        // output to a pipe is otherwise held back. With isolation_level None, Python starts no
        // transactions of its own. It counts the clients after its pause, by which time the new
        // export can have taken the name.
        holder.start(QString::fromLatin1(PYTHON),
                     {"-c",
                      "import sqlite3, sys, time\n"
                      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                      "c.execute('BEGIN EXCLUSIVE')\n"
                      "print('locked', flush=True)\n"
                      "time.sleep(float(sys.argv[2]))\n"
                      "print(c.execute('SELECT count(*) FROM clients').fetchone()[0], flush=True)\n"
                      "c.execute('ROLLBACK')\n",
                      dest, QString::number(hold_seconds)});
        // Waiting for the line makes sure that the second export meets a file that is already
        // locked.
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        // Ends the holder that would sleep for 60 seconds, so the test does not wait for it; after
        // the short row the process is already gone.
        const auto stop = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
        });

        QCOMPARE(service_->export_database(dest), dest);
        QCOMPARE(count_rows(dest, "clients"), 3);
        // Only the short holder is waited for. It finds 2 clients in the file it opened, while the
        // new file under the same name has 3.
        if (hold_seconds == 1) {
            QVERIFY(holder.waitForFinished(20000));
            QCOMPARE(holder.readAll().trimmed(), QByteArray("2"));
        }
    }
};

// Supplies a main function with a QCoreApplication only, so the tests run without a display. The
// moc output is included below because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBackupService)
#include "test_backup_service.moc"
