/*
 * Makes, lists, exports and restores backups: zip archives holding a consistent copy of the SQLite
 * database plus, on request, the docs and media trees. A backup goes from the open connection into
 * a temporary copy and from there, with the trees, into the archive when libzip closes it. A
 * restore unpacks beside the live data, archives the present state, checks the unpacked database,
 * closes the connection and then renames the new files into place. The order matters: whatever can
 * be verified is verified while the live files are still untouched. After the connection is
 * closed, restored_ blocks further writing calls on this object, and progress of each stage is
 * mapped into the range held in progress_from_ and progress_to_.
 */
#include "core/backup_service.h"

#include "core/errors.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <zip.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Serves as the entry name in the archive and also as the relative path in the working and the
// extracted directory, so backup and restore must agree on it.
constexpr const char* DB_ENTRY = "db/app.sqlite";
constexpr int DEFLATE_LEVEL = 6;
// Progress is reported in steps of about 1%.
constexpr double PROGRESS_PRECISION = 0.01;
const char* const MISSING_DB_TEXT = "У резервній копії відсутня база даних db/app.sqlite";

fs::path to_fs(const QString& path) { return fs::path(path.toStdString()); }

// Local time to the second, such as 20240305_140709. The fixed width makes alphabetical order
// follow time, but two calls within one second give the same text.
QString timestamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// Gives a form in which two paths can be compared. canonicalFilePath is empty for a file that does
// not exist, so such a path falls back to its cleaned absolute form, without links resolved.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// mkpath also succeeds when the directory is already there, so callers need not test first.
void make_dir(const QString& dir)
{
    if (!QDir().mkpath(dir))
        throw KelvoError(QStringLiteral("Cannot create directory: %1").arg(dir));
}

// How long a locked or busy target may hold up a database copy.
constexpr int COPY_BUSY_LIMIT_MS = 10000;
// Between two steps the loop can report progress and notice a busy database. With 4096-byte pages
// one step copies 4 MiB.
constexpr int COPY_PAGES_PER_STEP = 1024;

// Copies the open database into a new (or existing) SQLite file page by page.
// Every step's result is checked: busy and locked are retried for a bounded
// time, anything else (and a time-out) is an error.
void online_copy(Connection& conn, const QString& destination,
                 const std::function<void(double)>& progress = {})
{
    sqlite3* target = nullptr;
    const QByteArray native = destination.toUtf8();
    int rc = sqlite3_open_v2(native.constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Captures by reference, so it closes whatever target holds at the time of the call. It does
    // not return; the message must be built by the caller first, because it may come from the
    // handle closed here.
    auto fail = [&](const QString& why) {
        if (target)
            sqlite3_close_v2(target);
        throw KelvoError(QStringLiteral("Cannot copy the database to %1: %2").arg(destination, why));
    };
    // SQLite usually hands back a handle even when opening fails, and that handle carries the
    // better message; without one, only the code can be turned into text.
    if (rc != SQLITE_OK)
        fail(QString::fromUtf8(target ? sqlite3_errmsg(target) : sqlite3_errstr(rc)));
    // On failure the reason is stored in the destination connection, which is why target is asked
    // for the message and not the source.
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", conn.handle(), "main");
    if (!backup)
        fail(QString::fromUtf8(sqlite3_errmsg(target)));
    QElapsedTimer waited;
    bool waiting = false;
    for (;;) {
        rc = sqlite3_backup_step(backup, COPY_PAGES_PER_STEP);
        // The two page counts are refreshed by each step, so they are read after it. With 4000
        // pages in total and 1000 remaining the handler gets 0.75; an empty count is skipped to
        // avoid dividing by zero.
        if (progress) {
            const int total = sqlite3_backup_pagecount(backup);
            if (total > 0)
                progress(1.0 - static_cast<double>(sqlite3_backup_remaining(backup)) / total);
        }
        if (rc == SQLITE_DONE)
            break;
        // A step that made headway ends the current wait, so the limit applies to each unbroken
        // stall and not to the copy as a whole.
        if (rc == SQLITE_OK) {
            waiting = false;
            continue;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (!waiting) {
                waited.start();
                waiting = true;
            }
            // Once the limit has passed, control falls through to the break with rc still busy or
            // locked, and that becomes the reported error.
            if (waited.elapsed() < COPY_BUSY_LIMIT_MS) {
                sqlite3_sleep(50);
                continue;
            }
        }
        break;
    }
    // Kept apart because finish must run on every outcome to release the backup object, and it
    // does not report a busy or locked step as an error. Looking at its result alone would take a
    // timed-out copy for a complete one.
    const int step_rc = rc;
    const int finish_rc = sqlite3_backup_finish(backup);
    if (step_rc != SQLITE_DONE)
        fail(QString::fromUtf8(sqlite3_errstr(step_rc)));
    if (finish_rc != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errmsg(target)));
    // The copy counts as done when closing succeeds too. target is cleared so that the handle
    // cannot be closed a second time.
    rc = sqlite3_close(target);
    target = nullptr;
    if (rc != SQLITE_OK)
        throw KelvoError(QStringLiteral("Cannot copy the database to %1: %2")
                             .arg(destination, QString::fromUtf8(sqlite3_errstr(rc))));
}

// The text belongs to the archive, so it is copied into a QString and must be fetched before the
// archive is discarded.
QString zip_error_text(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

// Adds one file of the disk under the given entry name, deflated.
void add_file(zip_t* archive, const QString& file_path, const QString& entry_name)
{
    const QByteArray native = QFile::encodeName(file_path);
    // Offset 0 and length -1 mean the whole file. The data are read when the archive is closed, so
    // the file must stay in place until then.
    zip_source_t* source = zip_source_file(archive, native.constData(), 0, -1);
    if (!source)
        throw KelvoError(QStringLiteral("Cannot read %1: %2").arg(file_path, zip_error_text(archive)));
    const QByteArray name = entry_name.toUtf8();
    const zip_int64_t index =
        zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // The archive takes over the source only when the add succeeds; on failure it still belongs to
    // this function and has to be freed here. After a successful add, freeing it would be a double
    // release.
    if (index < 0) {
        zip_source_free(source);
        throw KelvoError(QStringLiteral("Cannot add %1 to the archive: %2").arg(entry_name, zip_error_text(archive)));
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, DEFLATE_LEVEL) < 0)
        throw KelvoError(QStringLiteral("Cannot compress %1: %2").arg(entry_name, zip_error_text(archive)));
}

// Every file under `dir` (any depth) as entries "<prefix>/<relative path>".
void add_tree(zip_t* archive, const QString& dir, const QString& prefix)
{
    // A missing directory simply adds no entries. Since files alone are listed, empty
    // subdirectories do not reach the archive.
    const QDir base(dir);
    if (!base.exists())
        return;
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // Directory iteration has no fixed order; sorting gives the same tree the same order of
    // entries.
    files.sort();
    for (const QString& file : files) {
        // With dir /data/docs and prefix docs, the file /data/docs/a/b.pdf becomes docs/a/b.pdf.
        // Zip names use forward slashes on every platform.
        const QString relative = QDir::fromNativeSeparators(base.relativeFilePath(file));
        add_file(archive, file, prefix + QLatin1Char('/') + relative);
    }
}

// libzip's progress callback; the state is the handler to call.
void zip_progress(zip_t*, double fraction, void* state)
{
    (*static_cast<const std::function<void(double)>*>(state))(fraction);
}

// ---------------------------------------------------------------- extraction

struct ZipReader {
    // Owned by this struct, so any throw during extraction still releases the archive. Discarding
    // fits because it was opened for reading and has no changes to write.
    zip_t* archive = nullptr;
    ~ZipReader()
    {
        if (archive)
            zip_discard(archive);
    }
};

// The relative path an entry may be written to, or empty when the name is
// unsafe (absolute, drive letter, backslash, parent step, control characters).
QString safe_entry_path(const QString& name)
{
    // A backslash is an ordinary character on Unix but a separator on Windows, so it is refused
    // everywhere instead of being given two meanings.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return QString();
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
    }
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        // Empty and single-dot parts are dropped, so docs//a/./b.txt becomes docs/a/b.txt, whereas
        // docs/../b.txt is refused by the next test.
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..") || part.contains(QLatin1Char(':')))
            return QString();
        parts.append(part);
    }
    // A name made of nothing but dropped parts, such as ./, also ends up empty and is therefore
    // refused by the caller.
    return parts.join(QLatin1Char('/'));
}

bool is_symlink_entry(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) < 0)
        return false;
    // The upper half of the attributes holds a Unix file mode only when the entry was written for
    // a Unix host.
    if (opsys != ZIP_OPSYS_UNIX)
        return false;
    const zip_uint32_t mode = attributes >> 16;
    // The mask keeps the file type bits. A link with mode 0120777 leaves 0120000 and matches; a
    // regular file with 0100644 leaves 0100000 and does not.
    return (mode & 0170000u) == 0120000u;
}

// Reports a running byte count as fractions, in steps of PROGRESS_PRECISION.
struct ByteProgress {
    // Borrowed, not owned: the handler must outlive this object. A null pointer, an empty handler
    // or a total of zero turns reporting off while the count goes on.
    const std::function<void(double)>* sink = nullptr;
    quint64 total = 0;
    quint64 done = 0;
    // Starting below zero lets the very first chunk be reported, however small its share.
    double last = -1.0;
    void add(quint64 bytes)
    {
        done += bytes;
        if (!sink || !*sink || total == 0)
            return;
        // Capped because done can pass total when some entry did not state its size.
        const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
        // With a total of 1000000 bytes a report follows about every 10000 bytes. The second
        // condition lets the end through even when the last step is smaller than that.
        if (fraction - last >= PROGRESS_PRECISION || fraction >= 1.0) {
            last = fraction;
            (*sink)(fraction);
        }
    }
};

// Streams one entry to disk; the caller must already have checked that target lies under the
// extraction root. Missing parent directories are made here, which is why the plan needs no
// directory entries.
void extract_entry(zip_t* archive, zip_uint64_t index, const QString& name, const QString& target,
                   ByteProgress& progress)
{
    make_dir(QFileInfo(target).absolutePath());
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry)
        throw KelvoError(QStringLiteral("Cannot read %1 from the archive: %2").arg(name, zip_error_text(archive)));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        zip_fclose(entry);
        throw KelvoError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    }
    // Left uninitialised because only the n bytes filled by each read are written out.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (n < 0) {
            // The message belongs to the open entry, so it is copied before the entry is closed.
            const QString why = QString::fromUtf8(zip_error_strerror(zip_file_get_error(entry)));
            zip_fclose(entry);
            throw KelvoError(QStringLiteral("Cannot read %1 from the archive: %2").arg(name, why));
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            zip_fclose(entry);
            throw KelvoError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
        }
        progress.add(static_cast<quint64>(n));
    }
    const int closed = zip_fclose(entry);
    if (closed != 0)
        throw KelvoError(QStringLiteral("Cannot read %1 from the archive: %2")
                             .arg(name, QString::fromUtf8(zip_error_strerror(zip_get_error(archive)))));
    // Closed before the time is set, since a later flush would stamp the file with the current
    // time again.
    out.close();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
        QFile stamped(target);
        // ReadWrite keeps the content just written, where WriteOnly alone would truncate it. A
        // time that cannot be set is not an error.
        if (stamped.open(QIODevice::ReadWrite))
            stamped.setFileTime(QDateTime::fromSecsSinceEpoch(st.mtime), QFileDevice::FileModificationTime);
    }
}

// Extracts every file entry into `root`. Unsafe names and links refuse the
// whole archive, so nothing is ever written outside `root`.
void extract_all(const QString& archive_path, const QString& root,
                 const std::function<void(double)>& progress_sink)
{
    ZipReader reader;
    int error_code = 0;
    const QByteArray native = QFile::encodeName(archive_path);
    // ZIP_CHECKCONS makes libzip run additional consistency checks on the archive and refuse to
    // open it if they fail.
    reader.archive = zip_open(native.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error_code);
    if (!reader.archive) {
        // Without an archive there is no object to ask for a message, so a temporary error object
        // is built from the code and released after its text is copied.
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw KelvoError(QStringLiteral("Не вдалося прочитати архів %1: %2").arg(archive_path, why));
    }
    const zip_int64_t count = zip_get_num_entries(reader.archive, 0);
    // All names are checked before anything is written.
    QVector<QPair<zip_uint64_t, QString>> plan;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(reader.archive, index, ZIP_FL_ENC_GUESS);
        if (!raw)
            throw KelvoError(QStringLiteral("Не вдалося прочитати архів %1: %2")
                                 .arg(archive_path, zip_error_text(reader.archive)));
        const QString name = QString::fromUtf8(raw);
        const QString relative = safe_entry_path(name);
        if (relative.isEmpty())
            throw KelvoError(QStringLiteral("Небезпечний запис у резервній копії: %1").arg(name));
        if (is_symlink_entry(reader.archive, index))
            throw KelvoError(QStringLiteral("Посилання в резервній копії не дозволені: %1").arg(name));
        // Skipped after the name and link checks, so a bad directory entry still refuses the
        // archive.
        if (name.endsWith(QLatin1Char('/')))
            continue; // directory entries carry nothing
        plan.append({index, relative});
    }
    ByteProgress progress;
    progress.sink = &progress_sink;
    for (const auto& [index, relative] : plan) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Sums the unpacked sizes, the same unit in which extract_entry reports its bytes. An
        // entry of unknown size adds nothing.
        if (zip_stat_index(reader.archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            progress.total += st.size;
    }
    // The trailing slash is part of the comparison below: with root /d/archive, the path
    // /d/archive2/x would otherwise pass as lying inside it.
    const QString clean_root = QDir::cleanPath(QDir(root).absolutePath()) + QLatin1Char('/');
    for (const auto& [index, relative] : plan) {
        const QString target = QDir::cleanPath(clean_root + relative);
        if (!target.startsWith(clean_root))
            throw KelvoError(QStringLiteral("Небезпечний запис у резервній копії: %1").arg(relative));
        extract_entry(reader.archive, index, relative, target, progress);
    }
}

// The extracted database must be a sound SQLite file of this program.
void check_database(const QString& path)
{
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement check(db, "PRAGMA integrity_check");
        QString verdict;
        // A sound file yields a single row with ok, a damaged one yields rows describing problems,
        // of which the first is shown. No row at all leaves the verdict empty and fails as well.
        if (check.executeStep())
            verdict = QString::fromUtf8(check.getColumn(0).getText());
        if (verdict != QLatin1String("ok"))
            throw KelvoError(QStringLiteral("integrity check: %1").arg(verdict));
        for (const char* table : {"clients", "projects"}) {
            SQLite::Statement st(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
            st.bind(1, table);
            // count(*) returns a row even when nothing matches, so the column can be read without
            // testing the step's result.
            st.executeStep();
            if (st.getColumn(0).getInt() == 0)
                throw KelvoError(QStringLiteral("table %1 is missing").arg(QLatin1String(table)));
        }
    } catch (const std::exception& e) {
        throw KelvoError(QStringLiteral("База даних у резервній копії пошкоджена або не підходить: %1")
                             .arg(error_text(e)));
    }
}

// A restore closes the connection for good, so methods that need the database call this before
// doing anything else.
void refuse_after_restore(bool restored)
{
    if (restored)
        throw KelvoError(QStringLiteral("The data were restored from a backup: start the program again"));
}

// Used for clean-up, where a missing file or a failed removal must not replace the error already
// on its way.
void remove_quietly(const QString& path)
{
    std::error_code ec;
    fs::remove(to_fs(path), ec);
}

void rename_or_throw(const QString& from, const QString& to)
{
    std::error_code ec;
    fs::rename(to_fs(from), to_fs(to), ec);
    if (ec)
        throw KelvoError(QStringLiteral("Cannot move %1 to %2: %3")
                             .arg(from, to, QString::fromStdString(ec.message())));
}

// Puts `fresh` in the place of `live`: the old tree goes aside into `aside`
// first and comes back when the new one cannot be moved in.
void swap_directory(const QString& live, const QString& fresh, const QString& aside)
{
    // A live directory that does not exist yet is allowed; then there is nothing to set aside or
    // bring back.
    const bool had_old = QFileInfo::exists(live);
    if (had_old)
        rename_or_throw(live, aside);
    try {
        rename_or_throw(fresh, live);
    } catch (...) {
        if (had_old) {
            std::error_code ec;
            // The error code overload keeps a failed move back from throwing, so the caller sees
            // the reason the swap failed.
            fs::rename(to_fs(aside), to_fs(live), ec);
        }
        throw;
    }
}

} // namespace

// The paths are looked up by the keys db, docs, media and backups, each naming a directory. The
// connection may be null for read_setting, which then gives its fallback.
BackupService::BackupService(ConnectionPtr conn, DataPaths paths)
    : conn_(std::move(conn)), paths_(std::move(paths))
{
}

void BackupService::set_progress_handler(std::function<void(double fraction)> handler)
{
    progress_ = std::move(handler);
}

void BackupService::report_progress(double fraction) const
{
    if (!progress_)
        return;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    progress_(progress_from_ + clamped * (progress_to_ - progress_from_));
}

QString BackupService::db_path() const
{
    return QDir(paths_.value(QStringLiteral("db"))).filePath(QString::fromLatin1(DB_FILE_NAME));
}

// A missing connection or a standard exception yields the fallback, so an unreadable setting does
// not stop the caller.
QString BackupService::read_setting(const QString& key, const QString& fallback)
{
    try {
        if (!conn_)
            return fallback;
        return get_setting(*conn_, key, fallback);
    } catch (const std::exception&) {
        return fallback;
    }
}

// A blank setting means the default directory. The result is absolute and has been created, so
// callers can write into it at once.
QString BackupService::get_backup_dir()
{
    QString dir = read_setting(QString::fromLatin1(BACKUP_DIR_KEY)).trimmed();
    if (dir.isEmpty())
        dir = paths_.value(QStringLiteral("backups"));
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    make_dir(dir);
    return dir;
}

QString BackupService::set_backup_dir(const QString& directory)
{
    refuse_after_restore(restored_);
    QString dir = directory.trimmed();
    if (dir == QLatin1String("~"))
        dir = QDir::homePath();
    else if (dir.startsWith(QLatin1String("~/")) || dir.startsWith(QLatin1String("~\\")))
        dir = QDir::homePath() + dir.mid(1);
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    make_dir(dir);
    // Stored after the directory could be made, so a failure there leaves the earlier setting in
    // force.
    set_setting(*conn_, QString::fromLatin1(BACKUP_DIR_KEY), dir);
    return dir;
}

QString BackupService::export_database(const QString& destination)
{
    refuse_after_restore(restored_);
    const QString target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    make_dir(QFileInfo(target).absolutePath());
    try {
        online_copy(*conn_, target, [this](double fraction) { report_progress(fraction); });
        report_progress(1.0);
    } catch (const KelvoError&) {
        // Passed on as it is, because its message already names the destination; other exceptions
        // get that context below.
        throw;
    } catch (const std::exception& e) {
        throw KelvoError(QStringLiteral("Cannot export the database to %1: %2").arg(target, error_text(e)));
    }
    return target;
}

// Copies the database first, then queues files, then writes everything in zip_close. Documents and
// media are optional, the database is not.
QString BackupService::create_backup(const QString& destination, bool include_documents,
                                     bool include_media)
{
    refuse_after_restore(restored_);
    const QString backup_dir = get_backup_dir();
    const QString target = destination.isEmpty()
        ? QDir(backup_dir).filePath(QStringLiteral("kelvo_backup_%1.zip").arg(timestamp()))
        : QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    make_dir(QFileInfo(target).absolutePath());

    // Removed with its content when the function is left, also by an exception. It has to outlive
    // zip_close, which reads the database copy from it.
    QTemporaryDir work(QDir(QDir::tempPath()).filePath(QStringLiteral("kelvo_backup_XXXXXX")));
    if (!work.isValid())
        throw KelvoError(QStringLiteral("Cannot create a temporary directory: %1").arg(work.errorString()));
    make_dir(work.filePath(QStringLiteral("db")));
    const QString db_copy = work.filePath(QString::fromLatin1(DB_ENTRY));
    try {
        // Copying through SQLite gives one consistent file even while the program uses the
        // database. No handler is passed, so reported progress begins with the compression.
        online_copy(*conn_, db_copy);
    } catch (const KelvoError&) {
        throw;
    } catch (const std::exception& e) {
        throw KelvoError(QStringLiteral("Cannot copy the database: %1").arg(error_text(e)));
    }

    int error_code = 0;
    const QByteArray native = QFile::encodeName(target);
    zip_t* archive = zip_open(native.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw KelvoError(QStringLiteral("Cannot create %1: %2").arg(target, why));
    }
    // libzip keeps the address of this object, so it must live until zip_close has returned.
    const std::function<void(double)> sink = [this](double fraction) { report_progress(fraction); };
    if (progress_)
        zip_register_progress_callback_with_state(archive, PROGRESS_PRECISION, &zip_progress, nullptr,
                                                  const_cast<std::function<void(double)>*>(&sink));
    try {
        add_file(archive, db_copy, QString::fromLatin1(DB_ENTRY));
        if (include_documents)
            add_tree(archive, paths_.value(QStringLiteral("docs")), QStringLiteral("docs"));
        if (include_media)
            add_tree(archive, paths_.value(QStringLiteral("media")), QStringLiteral("media"));
    } catch (...) {
        // Discarding drops the queued entries without writing, so an existing file at the target
        // keeps its content.
        zip_discard(archive);
        throw;
    }
    // The files are read and compressed here.
    if (zip_close(archive) < 0) {
        // A failed close leaves the archive open: its message is read first and the handle is then
        // released by zip_discard.
        const QString why = zip_error_text(archive);
        zip_discard(archive);
        throw KelvoError(QStringLiteral("Cannot write %1: %2").arg(target, why));
    }
    report_progress(1.0);
    return target;
}

QStringList BackupService::list_backups()
{
    const QDir dir(get_backup_dir());
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    QStringList zips;
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            zips.append(name);
    }
    // Descending names put the newest first within one prefix. Across prefixes the name decides,
    // so kelvo_backup files come before kelvo_autobackup files whatever their dates.
    std::sort(zips.begin(), zips.end(), [](const QString& a, const QString& b) { return a > b; });
    QStringList result;
    for (const QString& name : zips)
        result.append(dir.filePath(name));
    return result;
}

// Keeps a single automatic backup: older ones are deleted after the new archive is complete, so a
// failed run leaves the previous one in place.
QString BackupService::create_auto_backup(bool include_documents, bool include_media)
{
    refuse_after_restore(restored_);
    const QString backup_dir = get_backup_dir();
    const QString target =
        QDir(backup_dir).filePath(QStringLiteral("kelvo_autobackup_%1.zip").arg(timestamp()));
    const QString made = create_backup(target, include_documents, include_media);
    const QString made_resolved = resolved(made);

    const QDir dir(backup_dir);
    const QStringList olds =
        dir.entryList({QStringLiteral("kelvo_autobackup_*.zip")}, QDir::Files | QDir::Hidden);
    for (const QString& name : olds) {
        const QString path = dir.filePath(name);
        if (resolved(path) != made_resolved)
            QFile::remove(path);
    }

    // The recorded backup may lie in another directory if the setting has changed since, where the
    // listing above would not find it.
    const QString previous = read_setting(QString::fromLatin1(LAST_AUTO_BACKUP_KEY));
    if (!previous.isEmpty() && QFileInfo(previous).isFile() && resolved(previous) != made_resolved)
        QFile::remove(previous);

    set_setting(*conn_, QString::fromLatin1(LAST_AUTO_BACKUP_KEY), made);
    return made;
}

void BackupService::restore_from_backup(const QString& archive_path)
{
    if (!QFileInfo(archive_path).isFile())
        throw KelvoError(archive_path);
    refuse_after_restore(restored_);
    if (!conn_ || !conn_->is_open())
        throw KelvoError(QStringLiteral("The database connection is closed"));

    // The parent of the database directory: for /data/db this is /data.
    const QString data_dir = QFileInfo(paths_.value(QStringLiteral("db"))).absolutePath();
    const QString live_db = db_path();
    const QString docs_dir = paths_.value(QStringLiteral("docs"));
    const QString media_dir = paths_.value(QStringLiteral("media"));

    // Everything is prepared on the same file system as the live data, so the
    // final steps are renames.
    QTemporaryDir work(QDir(data_dir).filePath(QStringLiteral(".kelvo_restore_XXXXXX")));
    if (!work.isValid())
        throw KelvoError(QStringLiteral("Cannot create a temporary directory: %1").arg(work.errorString()));
    const QString extracted = work.filePath(QStringLiteral("archive"));
    make_dir(extracted);
    // Restores the full range on every way out, so a failed restore does not leave later backups
    // reporting into half of it.
    struct RangeReset {
        double& from;
        double& to;
        ~RangeReset()
        {
            from = 0.0;
            to = 1.0;
        }
    } range_reset{progress_from_, progress_to_};
    progress_from_ = 0.0;
    progress_to_ = 0.5;
    // Unpacking comes before the safety backup, so an unreadable or refused archive ends the
    // restore before that backup is made.
    extract_all(archive_path, extracted, [this](double fraction) { report_progress(fraction); });

    // The state before the restore is kept as an ordinary on-demand archive.
    // Its name carries seconds: when it would fall on the archive being
    // restored (made in the same second), the next second's name is taken.
    const QString backup_dir = get_backup_dir();
    const QString archive_resolved = resolved(archive_path);
    QString safety = QDir(backup_dir).filePath(QStringLiteral("kelvo_backup_%1.zip").arg(timestamp()));
    // Both sides are resolved, so a link or a different spelling of the same file is noticed too.
    // Without this wait the backup would truncate the archive the user asked to restore.
    while (resolved(safety) == archive_resolved) {
        QThread::msleep(50);
        safety = QDir(backup_dir).filePath(QStringLiteral("kelvo_backup_%1.zip").arg(timestamp()));
    }
    progress_from_ = 0.5;
    progress_to_ = 1.0;
    create_backup(safety);
    progress_from_ = 0.0;
    progress_to_ = 1.0;

    const QString new_db = QDir(extracted).filePath(QString::fromLatin1(DB_ENTRY));
    if (!QFileInfo(new_db).isFile())
        throw KelvoError(QString::fromUtf8(MISSING_DB_TEXT));
    // Runs on the unpacked copy while the live database is still open and in use, so a rejected
    // archive changes nothing there.
    check_database(new_db);

    const QString new_docs = QDir(extracted).filePath(QStringLiteral("docs"));
    const QString new_media = QDir(extracted).filePath(QStringLiteral("media"));
    for (const QString& dir : {new_docs, new_media}) {
        // An archive may hold a plain file named docs or media, which must not take the place of a
        // directory.
        if (QFileInfo(dir).exists() && !QFileInfo(dir).isDir())
            throw KelvoError(QStringLiteral("Небезпечний запис у резервній копії: %1").arg(QFileInfo(dir).fileName()));
        // A tree absent from the archive becomes an empty directory, so restoring a backup made
        // without documents replaces the live documents with an empty tree.
        make_dir(dir);
    }

    // The new database goes beside the live one first, with the times it had.
    const QString staged_db = live_db + QStringLiteral(".restoring");
    {
        std::error_code ec;
        // Overwriting lets a staged file left by an interrupted restore be replaced.
        fs::copy_file(to_fs(new_db), to_fs(staged_db), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            remove_quietly(staged_db);
            throw KelvoError(QStringLiteral("Cannot copy the database to %1: %2")
                                 .arg(staged_db, QString::fromStdString(ec.message())));
        }
        // copy_file gives the copy a fresh modification time, so the unpacked file's time is
        // carried over; failing to do so is tolerated.
        const auto stamp = fs::last_write_time(to_fs(new_db), ec);
        if (!ec)
            fs::last_write_time(to_fs(staged_db), stamp, ec);
    }

    // From here on the running program has no database.
    try {
        // Autocommit is off while a transaction is open. Committing it keeps those changes, which
        // closing would roll back.
        if (!sqlite3_get_autocommit(conn_->handle()))
            conn_->db().exec("COMMIT");
    } catch (const std::exception&) {
    }
    conn_->close();
    // Set before any live file is moved, so other calls stay refused even when a later step
    // throws.
    restored_ = true;

    // A log left behind (a statement still open somewhere) is merged before
    // it is removed, so the old file stays whole should the swap fail.
    const QString wal = live_db + QStringLiteral("-wal");
    const QString shm = live_db + QStringLiteral("-shm");
    if (QFileInfo::exists(wal) && QFileInfo(live_db).exists()) {
        try {
            SQLite::Database merge(live_db.toStdString(), SQLite::OPEN_READWRITE);
            // Opening the old database makes its log usable, and this checkpoint copies the logged
            // pages into the main file and cuts the log to zero length.
            merge.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const std::exception&) {
        }
    }
    // Both must be gone before the rename: they carry the live name, and SQLite would otherwise
    // take the old log as belonging to the new database.
    remove_quietly(wal);
    remove_quietly(shm);

    try {
        // Within one directory this replaces the old database in a single step, so the live name
        // does not point to a half-written file.
        rename_or_throw(staged_db, live_db);
    } catch (...) {
        remove_quietly(staged_db);
        throw;
    }

    // The old trees are moved into the working directory and deleted with it when this function
    // ends; afterwards the safety archive is where the earlier state can be found.
    swap_directory(docs_dir, new_docs, work.filePath(QStringLiteral("old_docs")));
    swap_directory(media_dir, new_media, work.filePath(QStringLiteral("old_media")));
}
