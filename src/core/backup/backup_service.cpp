#include "core/backup/backup_service.h"

#include "core/backup/zip_archive.h"

#include "core/errors.h"
#include "core/store/repository.h"
#include "core/store/schema.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* DB_ENTRY = "db/app.sqlite";
// The write-ahead log beside it, in an archive of a live data folder made by
// hand. Its shared-memory index ("-shm") is never taken.
constexpr const char* DB_LOG_ENTRY = "db/app.sqlite-wal";
// The work folders of backups, beside the live data.
constexpr const char* BACKUP_WORK_PATTERN = ".kelvo_backup_XXXXXX";
constexpr const char* BACKUP_WORK_PREFIX = ".kelvo_backup_";
// A restore's work folder, and the journal of its final renames.
constexpr const char* RESTORE_WORK_PATTERN = ".kelvo_restore_XXXXXX";
constexpr const char* RESTORE_WORK_PREFIX = ".kelvo_restore_";
constexpr const char* JOURNAL_NAME = ".kelvo_restore_journal";
// Progress is reported in steps of about 1%.
constexpr double PROGRESS_PRECISION = 0.01;
const char* const MISSING_DB_TEXT = "У резервній копії відсутня база даних db/app.sqlite";

fs::path to_fs(const QString& path) { return fs::path(path.toStdString()); }

void make_dir(const QString& dir)
{
    if (!QDir().mkpath(dir))
        throw KelvoError(cannot_create_directory_text(dir));
}

// How long a locked or busy target may hold up a database copy.
constexpr int COPY_BUSY_LIMIT_MS = 5000;
constexpr int COPY_PAGES_PER_STEP = 1024;

// Copies the open database into a new (or existing) SQLite file page by page.
// Every step's result is checked: busy and locked are retried for a bounded
// time, anything else (and a time-out) is an error.
void online_copy(sqlite3* source, const QString& destination,
                 const std::function<void(double)>& progress = {})
{
    sqlite3* target = nullptr;
    const QByteArray native = destination.toUtf8();
    int rc = sqlite3_open_v2(native.constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto fail = [&](const QString& why) {
        if (target)
            sqlite3_close_v2(target);
        throw KelvoError(with_detail(QStringLiteral("Не вдалося скопіювати базу даних у %1. Перевірте, чи є місце на диску.")
                                         .arg(destination),
                                     why));
    };
    if (rc != SQLITE_OK)
        fail(QString::fromUtf8(target ? sqlite3_errmsg(target) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(target, COPY_BUSY_LIMIT_MS);
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup)
        fail(QString::fromUtf8(sqlite3_errmsg(target)));
    QElapsedTimer waited;
    bool waiting = false;
    for (;;) {
        rc = sqlite3_backup_step(backup, COPY_PAGES_PER_STEP);
        if (progress) {
            const int total = sqlite3_backup_pagecount(backup);
            if (total > 0)
                progress(1.0 - static_cast<double>(sqlite3_backup_remaining(backup)) / total);
        }
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_OK) {
            waiting = false;
            continue;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (!waiting) {
                waited.start();
                waiting = true;
            }
            if (waited.elapsed() < COPY_BUSY_LIMIT_MS) {
                sqlite3_sleep(50);
                continue;
            }
        }
        break;
    }
    const int step_rc = rc;
    const int finish_rc = sqlite3_backup_finish(backup);
    if (step_rc != SQLITE_DONE)
        fail(QString::fromUtf8(sqlite3_errstr(step_rc)));
    if (finish_rc != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errmsg(target)));
    // The copy carries the live file's WAL mode in its header: it is made a
    // single self-contained file (rollback journal), so that nothing of it
    // ever waits in a log beside it.
    if (sqlite3_exec(target, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errmsg(target)));
    rc = sqlite3_close(target);
    target = nullptr;
    if (rc != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errstr(rc))); // target is closed already
}

// Collects every file under `dir` (any depth) with its path relative to the
// tree's top. Folders reached through symbolic links are entered like any
// other, except one already on the way down (a loop); dangling links, pipes
// and sockets carry no file and are left out.
void collect_tree(const QString& dir, const QString& relative, QSet<QString>& way_down,
                  QVector<QPair<QString, QString>>& files)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (canonical.isEmpty() || way_down.contains(canonical))
        return;
    way_down.insert(canonical);
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        const QString name = relative.isEmpty() ? info.fileName() : relative + QLatin1Char('/') + info.fileName();
        if (info.isDir())
            collect_tree(info.filePath(), name, way_down, files);
        else if (info.isFile())
            files.append({info.filePath(), name});
    }
    way_down.remove(canonical);
}

// Every file under `dir` (any depth) as entries "<prefix>/<relative path>".
void add_tree(ZipWriter& archive, const QString& dir, const QString& prefix, const QString& password)
{
    if (!QFileInfo(dir).isDir())
        return;
    QSet<QString> way_down;
    QVector<QPair<QString, QString>> files;
    collect_tree(dir, QString(), way_down, files);
    for (const auto& [path, relative] : files)
        archive.add_file(path, prefix + QLatin1Char('/') + relative, password);
}

// ---------------------------------------------------------------- extraction

const char* const DB_UNFIT_TEXT = "База даних у резервній копії не підходить для цієї програми: %1";
// Room kept free on top of what an archive declares: a tenth, at least 64 MiB.
constexpr quint64 SPACE_MARGIN_MIN = 64ull * 1024 * 1024;

// The relative path an entry may be written to, or empty when the name is
// unsafe (absolute, drive letter, backslash, parent step, control characters).
QString safe_entry_path(const QString& name)
{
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
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..") || part.contains(QLatin1Char(':')))
            return QString();
        parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

// Reports a running byte count as fractions, in steps of PROGRESS_PRECISION.
struct ByteProgress {
    const std::function<void(double)>* sink = nullptr;
    quint64 total = 0;
    quint64 done = 0;
    double last = -1.0;
    void add(quint64 bytes)
    {
        done += bytes;
        if (!sink || !*sink || total == 0)
            return;
        const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
        if (fraction - last >= PROGRESS_PRECISION || fraction >= 1.0) {
            last = fraction;
            (*sink)(fraction);
        }
    }
};

// One entry to be written, and where below the unpacked folder.
struct PlannedEntry {
    ZipEntry entry;
    QString relative;
};

QString megabytes(quint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

// Extracts the database entry and the entries under docs/ and media/ into
// `root`; nothing else the archive holds is written. Unsafe names, links and
// two entries for the same path refuse the whole archive before anything is
// written, and so does an archive that declares more than the disk can take.
void extract_all(const QString& archive_path, const QString& root,
                 const std::function<void(double)>& progress_sink, const QString& password)
{
    const ZipReader reader(archive_path, password);
    const qint64 count = reader.count();
    QVector<PlannedEntry> plan;
    QSet<QString> seen;
    quint64 declared = 0;
    for (qint64 i = 0; i < count; ++i) {
        const ZipEntry entry = reader.entry(static_cast<quint64>(i));
        const QString& name = entry.name;
        const QString relative = safe_entry_path(name);
        if (relative.isEmpty())
            throw KelvoError(QStringLiteral("Небезпечний запис у резервній копії: %1").arg(name));
        if (entry.is_symlink)
            throw KelvoError(QStringLiteral("Посилання в резервній копії не дозволені: %1").arg(name));
        if (name.endsWith(QLatin1Char('/')))
            continue; // directory entries carry nothing
        if (seen.contains(relative))
            throw KelvoError(QStringLiteral("Запис «%1» повторює інший запис резервної копії (%2)")
                                 .arg(name, relative));
        seen.insert(relative);
        const bool wanted = relative == QLatin1String(DB_ENTRY) || relative == QLatin1String(DB_LOG_ENTRY)
            || relative.startsWith(QLatin1String("docs/"))
            || relative.startsWith(QLatin1String("media/"));
        if (!wanted)
            continue;
        if (!entry.declared)
            throw KelvoError(damaged_entry_text(name));
        declared = entry.size > std::numeric_limits<quint64>::max() - declared ? std::numeric_limits<quint64>::max()
                                                                               : declared + entry.size;
        plan.append({entry, relative});
    }

    const QStorageInfo storage(root);
    const qint64 available = storage.bytesAvailable();
    if (available >= 0) {
        const quint64 margin = std::max(SPACE_MARGIN_MIN, declared / 10);
        const quint64 needed =
            declared > std::numeric_limits<quint64>::max() - margin ? std::numeric_limits<quint64>::max() : declared + margin;
        if (needed > static_cast<quint64>(available))
            throw KelvoError(QStringLiteral("Недостатньо місця на диску для відновлення: резервна копія містить "
                                            "%1 МБ, вільно %2 МБ")
                                 .arg(megabytes(declared), megabytes(static_cast<quint64>(available))));
    }

    ByteProgress progress;
    progress.sink = &progress_sink;
    progress.total = declared;
    const QString clean_root = QDir::cleanPath(QDir(root).absolutePath()) + QLatin1Char('/');
    for (const PlannedEntry& planned : plan) {
        const QString target = QDir::cleanPath(clean_root + planned.relative);
        if (!target.startsWith(clean_root))
            throw KelvoError(QStringLiteral("Небезпечний запис у резервній копії: %1").arg(planned.relative));
        make_dir(QFileInfo(target).absolutePath());
        reader.extract(planned.entry, target, planned.relative, [&progress](quint64 bytes) { progress.add(bytes); });
    }
}

// The tables and columns the program's schema script makes, for comparison.
QMap<QString, QStringList> reference_columns()
{
    SQLite::Database reference(":memory:", SQLite::OPEN_READWRITE);
    reference.exec(SCHEMA_SQL);
    QMap<QString, QStringList> columns;
    SQLite::Statement tables(reference, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (tables.executeStep()) {
        const std::string table = tables.getColumn(0).getString();
        SQLite::Statement info(reference, "SELECT name FROM pragma_table_info(?)");
        info.bind(1, table);
        QStringList names;
        while (info.executeStep())
            names.append(QString::fromStdString(info.getColumn(0).getString()));
        columns.insert(QString::fromStdString(table), names);
    }
    return columns;
}

qint64 first_id(Connection& conn, const char* table)
{
    return query_value(conn, QStringLiteral("SELECT id FROM %1 ORDER BY id LIMIT 1").arg(QLatin1String(table)),
                       {}, 0)
        .toLongLong();
}

// The refusal of a database found in an archive, with the reason.
class DatabaseUnfit : public KelvoError {
public:
    explicit DatabaseUnfit(const QString& reason) : KelvoError(QString::fromUtf8(DB_UNFIT_TEXT).arg(reason)) {}
};

[[noreturn]] void unfit(const QString& reason) { throw DatabaseUnfit(reason); }

// The checks of check_database, on the copy's own connection.
void check_database_copy(Connection& conn)
{
    {
        SQLite::Statement check(conn.db(), "PRAGMA integrity_check");
        QString verdict;
        if (check.executeStep())
            verdict = QString::fromUtf8(check.getColumn(0).getText());
        if (verdict != QLatin1String("ok"))
            unfit(QStringLiteral("вона пошкоджена (%1)").arg(verdict));
    }

    // The program makes no triggers, views or virtual tables: any of them came
    // from elsewhere and would act on every later change.
    const Rows objects = query_rows(conn,
                                    "SELECT type, name, sql FROM sqlite_master WHERE type IN ('trigger', 'view') "
                                    "OR (type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%') ORDER BY type, name");
    for (const Row& object : objects) {
        const QString type = object.value("type").toString();
        const QString name = object.value("name").toString();
        if (type == QLatin1String("trigger"))
            unfit(QStringLiteral("вона містить тригер «%1»").arg(name));
        if (type == QLatin1String("view"))
            unfit(QStringLiteral("вона містить представлення «%1»").arg(name));
        unfit(QStringLiteral("вона містить віртуальну таблицю «%1»").arg(name));
    }
    for (const char* table : {"clients", "projects"}) {
        if (query_value(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                        {QString::fromLatin1(table)})
                .toLongLong()
            == 0)
            unfit(QStringLiteral("у ній немає таблиці «%1»").arg(QLatin1String(table)));
    }

    try {
        init_db(conn);
    } catch (const std::exception& e) {
        unfit(QStringLiteral("її не вдалося оновити (%1)").arg(error_text(e)));
    }

    const QMap<QString, QStringList> reference = reference_columns();
    for (auto it = reference.begin(); it != reference.end(); ++it) {
        const Rows present =
            query_rows(conn, "SELECT name FROM pragma_table_info(?)", {it.key()});
        QSet<QString> names;
        for (const Row& row : present)
            names.insert(row.value("name").toString());
        for (const QString& column : it.value()) {
            if (!names.contains(column))
                unfit(QStringLiteral("у таблиці «%1» бракує стовпця «%2»").arg(it.key(), column));
        }
    }

    // The listings the pages read; a failure is reported by the caller.
    Repo repo(conn);
    repo.list_clients();
    repo.list_clients(QString(), true);
    repo.list_projects();
    repo.list_voice_actors();
    repo.get_total_clients_debt_map();
    repo.count_debtor_clients();
    repo.get_studio_profile();
    repo.get_studio_branding();
    repo.get_currencies();
    const qint64 client = first_id(conn, "clients");
    repo.list_client_projects(client);
    repo.list_client_payments(client);
    repo.list_client_documents_grouped(client);
    repo.list_client_email_history(client);
    repo.get_client_debt_map(client);
    const qint64 actor = first_id(conn, "voice_actors");
    repo.list_voice_actor_project_items(actor);
    repo.list_voice_actor_payments(actor);
    repo.list_actor_reports(actor);
    repo.get_voice_actor_debt_map(actor);
    const qint64 project = first_id(conn, "projects");
    repo.get_project(project);
    repo.get_project_actor_rows(project);
}

// Whether this program can open, migrate and use the database `extracted`:
// the check runs on a copy in `work`, with a connection of its own, through
// the program's own migration and the listings the pages read. The file
// itself is left exactly as the archive holds it.
void check_database(const QString& extracted, const QString& work)
{
    const QString copy = QDir(work).filePath(QStringLiteral("check.sqlite"));
    {
        std::error_code ec;
        fs::copy_file(to_fs(extracted), to_fs(copy), fs::copy_options::overwrite_existing, ec);
        if (ec)
            throw KelvoError(QStringLiteral("Не вдалося перевірити базу даних з резервної копії: %1")
                                 .arg(QString::fromStdString(ec.message())));
    }
    ConnectionPtr conn;
    try {
        conn = connect(copy);
    } catch (const std::exception& e) {
        unfit(QStringLiteral("її не вдалося відкрити (%1)").arg(error_text(e)));
    }
    try {
        check_database_copy(*conn);
    } catch (const DatabaseUnfit&) {
        throw;
    } catch (const std::exception& e) {
        unfit(QStringLiteral("її не вдалося прочитати (%1)").arg(error_text(e)));
    }
    conn->close();
}

// A write-ahead log that came beside the database (an archive of a data
// folder taken while the program ran) holds its newest committed changes:
// it is applied to a copy by SQLite itself, which takes only the frames that
// belong to that database, and the result, a single file again, replaces the
// unpacked one to be checked like any other.
void apply_archived_log(const QString& unpacked_db, const QString& work)
{
    const QString log = unpacked_db + QStringLiteral("-wal");
    if (!QFileInfo(log).isFile())
        return;
    const QString applied = QDir(work).filePath(QStringLiteral("with_log.sqlite"));
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(applied + suffix);
    std::error_code ec;
    fs::copy_file(to_fs(unpacked_db), to_fs(applied), ec);
    if (!ec)
        fs::copy_file(to_fs(log), to_fs(applied + QStringLiteral("-wal")), ec);
    if (ec)
        throw KelvoError(QStringLiteral("Не вдалося перевірити базу даних з резервної копії: %1")
                             .arg(QString::fromStdString(ec.message())));
    sqlite3* db = nullptr;
    const QByteArray native = QFile::encodeName(applied);
    int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE", nullptr, nullptr,
                          nullptr);
    const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK)
        rc = SQLITE_ERROR;
    if (rc != SQLITE_OK)
        throw KelvoError(QString::fromUtf8(DB_UNFIT_TEXT)
                             .arg(QStringLiteral("її журнал змін (app.sqlite-wal) не вдалося застосувати (%1)").arg(why)));
    fs::rename(to_fs(applied), to_fs(unpacked_db), ec);
    if (ec)
        throw KelvoError(QStringLiteral("Не вдалося перевірити базу даних з резервної копії: %1")
                             .arg(QString::fromStdString(ec.message())));
    QFile::remove(log);
    QFile::remove(applied + QStringLiteral("-wal"));
}

void refuse_after_restore(bool restored)
{
    if (restored)
        throw KelvoError(QStringLiteral("Дані відновлено з резервної копії: запустіть програму знову."));
}

// Makes every folder under `path` writable and searchable by the owner, so
// that what is in them can be removed.
void open_up(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec)))
        return;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(path, ec))
        open_up(entry.path());
}

// Removes a folder of the program's own with all it holds, also folders in it
// that lost their write permission.
void force_remove(const QString& dir)
{
    std::error_code ec;
    fs::remove_all(to_fs(dir), ec);
    if (!fs::exists(fs::symlink_status(to_fs(dir), ec)))
        return;
    open_up(to_fs(dir));
    fs::remove_all(to_fs(dir), ec);
}

// A work folder beside the live data, removed whatever happens.
class WorkDir {
public:
    explicit WorkDir(const QString& parent)
        : dir_(QDir(parent).filePath(QString::fromLatin1(RESTORE_WORK_PATTERN)))
    {
        dir_.setAutoRemove(false);
        if (!dir_.isValid())
            throw KelvoError(with_detail(QStringLiteral("Не вдалося створити тимчасову теку. Перевірте, чи є місце на диску."),
                                         dir_.errorString()));
    }
    ~WorkDir()
    {
        if (!kept_)
            force_remove(dir_.path());
    }
    // Left in place: a swap stopped half-way, to be finished at the next start.
    void keep() { kept_ = true; }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    bool kept_ = false;
};

bool writable(const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

int g_failing_swap_step = -1;
std::function<void(int)> g_rename_hook;

bool path_present(const QString& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(to_fs(path), ec));
}

// One rename of the swap, as the journal records it.
struct PlannedMove {
    QString from;
    QString to;
    int step = -1; // which live part it puts in place (for the test failure), or -1
    // Whether it was made, given that the ones before it were. Every rename
    // has one side in the work folder, which nothing else touches: something
    // put aside is there; something put in place has left the work folder and
    // fills the live place.
    bool done(const QString& work) const
    {
        const QString inside = QDir::cleanPath(work) + QLatin1Char('/');
        if (QDir::cleanPath(to).startsWith(inside))
            return path_present(to);
        return !path_present(from) && path_present(to);
    }
};

// The journal of a swap: the work folder and every rename in order, written
// and synced before the first rename, removed once the last one is durable.
// A start that finds it finishes the swap (or undoes it).
void write_journal(const QString& journal, const QString& work, const QVector<PlannedMove>& moves)
{
    QJsonArray list;
    for (const PlannedMove& m : moves)
        list.append(QJsonArray{m.from, m.to});
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("work"), work}, {QStringLiteral("moves"), list}}).toJson();
    const QString partial = journal + QStringLiteral(".part");
    const QByteArray native = QFile::encodeName(partial);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw KelvoError(QStringLiteral("Не вдалося записати файл %1: %2")
                             .arg(partial, QString::fromLocal8Bit(std::strerror(errno))));
    const bool written = write_all(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    const int error_number = errno;
    ::close(fd);
    if (!written || ::rename(native.constData(), QFile::encodeName(journal).constData()) != 0) {
        const int why = written ? errno : error_number;
        ::unlink(native.constData());
        throw KelvoError(QStringLiteral("Не вдалося записати файл %1: %2")
                             .arg(journal, QString::fromLocal8Bit(std::strerror(why))));
    }
    sync_folder(QFileInfo(journal).absolutePath());
}

void remove_journal(const QString& journal)
{
    QFile::remove(journal);
    sync_folder(QFileInfo(journal).absolutePath());
}

// The renames that put the restored data in place, undone in reverse order
// when one of them fails.
class Swap {
public:
    void move(const PlannedMove& m)
    {
        ++renames_;
        if (g_rename_hook)
            g_rename_hook(renames_);
        if (m.step >= 0 && m.step == g_failing_swap_step) {
            g_failing_swap_step = -1;
            throw KelvoError(QStringLiteral("Не вдалося перемістити %1 до %2: відмовлено").arg(m.from, m.to));
        }
        std::error_code ec;
        fs::rename(to_fs(m.from), to_fs(m.to), ec);
        if (ec)
            throw KelvoError(QStringLiteral("Не вдалося перемістити %1 до %2: %3")
                                 .arg(m.from, m.to, QString::fromStdString(ec.message())));
        done_.append(m);
    }
    // True when everything was put back.
    bool undo()
    {
        bool whole = true;
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            std::error_code ec;
            fs::rename(to_fs(it->to), to_fs(it->from), ec);
            if (ec)
                whole = false;
        }
        done_.clear();
        return whole;
    }

private:
    QVector<PlannedMove> done_;
    int renames_ = 0;
};

// What a run that was killed left in the data folder and is no one's now:
// work folders of restores and backups.
void remove_work_leftovers(const QString& data_dir)
{
    const QDir dir(data_dir);
    const QStringList patterns = {QString::fromLatin1(RESTORE_WORK_PREFIX) + QLatin1Char('*'),
                                  QString::fromLatin1(BACKUP_WORK_PREFIX) + QLatin1Char('*')};
    for (const QString& name : dir.entryList(patterns, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QFileInfo info(dir.filePath(name));
        if (!info.isSymLink())
            force_remove(info.filePath());
    }
}

// ---------------------------------------------------------------- archives

// The folder of a check's extracted database, beside the archive checked.
constexpr const char* VERIFY_WORK_PATTERN = ".kelvo_verify_XXXXXX";
constexpr const char* VERIFY_WORK_PREFIX = ".kelvo_verify_";
// A name is looked for this many seconds ahead before the program gives up.
constexpr int FREE_NAME_ATTEMPTS = 3600;
// Of run_job's progress: the writing (database copy included) up to here,
// the check after it.
constexpr double WRITE_SHARE = 0.85;
// Of write_archive's progress: the database copy up to here, the ZIP after it.
constexpr double COPY_SHARE = 0.1;

std::function<void(const QString&)> g_before_check_hook;

const QRegularExpression& archive_name_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^kelvo_(auto)?backup_(\\d{8}_\\d{6})\\.zip$"));
    return pattern;
}

QString archive_name(BackupKind kind, const QDateTime& when)
{
    return QStringLiteral("%1%2.zip")
        .arg(kind == BackupKind::Automatic ? QLatin1String("kelvo_autobackup_") : QLatin1String("kelvo_backup_"),
             when.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

BackupKind kind_of_name(const QString& file_name)
{
    return file_name.startsWith(QLatin1String("kelvo_autobackup_")) ? BackupKind::Automatic : BackupKind::Manual;
}

// The time an archive's name carries; invalid for other names.
QDateTime time_of_name(const QString& file_name)
{
    const QRegularExpressionMatch match = archive_name_pattern().match(file_name);
    if (!match.hasMatch())
        return QDateTime();
    return QDateTime::fromString(match.captured(2), QStringLiteral("yyyyMMdd_HHmmss"));
}

// The archive's name in `dir` for `when`, or for the first later second no
// file has taken.
QString free_archive_path(const QString& dir, BackupKind kind, QDateTime when)
{
    for (int attempt = 0; attempt < FREE_NAME_ATTEMPTS; ++attempt, when = when.addSecs(1)) {
        const QString path = QDir(dir).filePath(archive_name(kind, when));
        if (!path_present(path))
            return path;
    }
    throw KelvoError(QStringLiteral("Не вдалося вибрати ім'я для резервної копії в %1: усі імена на годину вперед "
                                    "зайняті.")
                         .arg(dir));
}

// `progress` narrowed to the part [from, to] of its run (empty stays empty).
std::function<void(double)> progress_part(const std::function<void(double)>& progress, double from, double to)
{
    if (!progress)
        return {};
    return [progress, from, to](double fraction) { progress(from + std::clamp(fraction, 0.0, 1.0) * (to - from)); };
}

// A consistent copy of the live database at `copy`, and the row count of
// every table in the same snapshot: one read transaction of a read-only
// connection of its own holds it, while the program's connection goes on
// writing into the log.
QMap<QString, qint64> snapshot_database(const QString& db_path, const QString& copy,
                                        const std::function<void(double)>& progress)
{
    const auto failed = [&](const QString& why) {
        return KelvoError(with_detail(QStringLiteral("Не вдалося скопіювати базу даних %1 для резервної копії.")
                                          .arg(db_path),
                                      why));
    };
    if (!QFileInfo(db_path).isFile())
        throw failed(QStringLiteral("файлу немає"));
    std::unique_ptr<Connection> source;
    QMap<QString, qint64> counts;
    try {
        source = std::make_unique<Connection>(db_path, Connection::Mode::ReadOnly);
        source->db().exec("BEGIN");
        counts = count_table_rows(source->handle()); // its first read fixes the snapshot
    } catch (const KelvoError& e) {
        throw failed(e.text());
    } catch (const std::exception& e) {
        throw failed(error_text(e));
    }
    online_copy(source->handle(), copy, progress);
    try {
        source->db().exec("COMMIT");
    } catch (const std::exception&) {
    }
    return counts;
}

// What the manifest tells of an archive, into `info`.
void take_manifest(const BackupManifest& manifest, ArchiveInfo& info)
{
    info.verified = true;
    info.made = manifest.made;
    info.program_version = manifest.program_version;
    const auto count = [&manifest](const char* table) { return manifest.tables.value(QLatin1String(table), -1); };
    info.clients = count("clients");
    info.projects = count("projects");
    info.actors = count("voice_actors");
    info.documents = count("documents");
}

// `text` as a sentence of a longer message: with its full stop.
QString sentence(const QString& text)
{
    return text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!')) || text.endsWith(QLatin1Char('?'))
        ? text
        : text + QLatin1Char('.');
}

KelvoError damaged_archive(const QString& why)
{
    return KelvoError(QStringLiteral("Резервна копія пошкоджена: %1").arg(why));
}

// A folder for a check's extracted database: beside the archive (same disk,
// room like the archive's), or the temporary folder when that is not writable.
std::unique_ptr<QTemporaryDir> verify_work_dir(const QString& archive)
{
    auto dir = std::make_unique<QTemporaryDir>(
        QDir(QFileInfo(archive).absolutePath()).filePath(QString::fromLatin1(VERIFY_WORK_PATTERN)));
    if (!dir->isValid())
        dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        throw KelvoError(with_detail(QStringLiteral("Не вдалося створити тимчасову теку для перевірки резервної копії."),
                                     dir->errorString()));
    return dir;
}

// The database file a check extracted: sound, and the row counts of its
// tables equal to the manifest's (when there is one).
void check_extracted_database(const QString& db_file, const std::optional<BackupManifest>& manifest)
{
    sqlite3* db = nullptr;
    const QByteArray native = QFile::encodeName(db_file);
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "");
        sqlite3_close(db);
        throw damaged_archive(QStringLiteral("базу даних не вдалося відкрити (%1)").arg(why));
    }
    const auto closer = qScopeGuard([db] { sqlite3_close(db); });
    register_unicode_functions(db);
    QStringList problems;
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) != SQLITE_OK)
        throw damaged_archive(QStringLiteral("базу даних не вдалося перевірити (%1)")
                                  .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(check)) == SQLITE_ROW && problems.size() < 5)
        problems.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))));
    sqlite3_finalize(check);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        problems = {QString::fromUtf8(sqlite3_errstr(rc))};
    if (problems != QStringList{QStringLiteral("ok")})
        throw damaged_archive(
            QStringLiteral("база даних не пройшла перевірку цілісності (%1)").arg(problems.join(QStringLiteral("; "))));
    if (!manifest)
        return;
    QMap<QString, qint64> counts;
    try {
        counts = count_table_rows(db);
    } catch (const KelvoError& e) {
        throw damaged_archive(QStringLiteral("рядки бази даних не вдалося порахувати (%1)").arg(e.text()));
    }
    QSet<QString> tables;
    for (const QString& table : counts.keys() + manifest->tables.keys())
        tables.insert(table);
    QStringList names = tables.values();
    names.sort();
    for (const QString& table : names) {
        const qint64 found = counts.value(table, -1);
        const qint64 recorded = manifest->tables.value(table, -1);
        if (found == recorded)
            continue;
        if (found < 0)
            throw damaged_archive(QStringLiteral("у базі даних немає таблиці «%1», записаної в описі копії").arg(table));
        if (recorded < 0)
            throw damaged_archive(QStringLiteral("таблиці «%1» немає в описі копії").arg(table));
        throw damaged_archive(QStringLiteral("у таблиці «%1» %2 рядків, а в описі копії записано %3")
                                  .arg(table)
                                  .arg(found)
                                  .arg(recorded));
    }
}

} // namespace

BackupService::BackupService(ConnectionPtr conn, DataPaths paths)
    : conn_(std::move(conn)), paths_(std::move(paths))
{
}

void BackupService::fail_swap_step_for_tests(int step) { g_failing_swap_step = step; }

void BackupService::set_rename_hook_for_tests(std::function<void(int rename)> hook) { g_rename_hook = std::move(hook); }

QString BackupService::finish_interrupted_restore(const DataPaths& paths)
{
    const QString data_dir = paths.value(QStringLiteral("data"));
    const QString journal = QDir(data_dir).filePath(QString::fromLatin1(JOURNAL_NAME));
    QFile::remove(journal + QStringLiteral(".part"));
    QString message;
    if (QFileInfo::exists(journal)) {
        QFile file(journal);
        const QJsonObject recorded =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        file.close();
        const QString work = QDir::cleanPath(recorded.value(QStringLiteral("work")).toString());
        QVector<PlannedMove> moves;
        for (const QJsonValue& entry : recorded.value(QStringLiteral("moves")).toArray()) {
            const QJsonArray pair = entry.toArray();
            moves.append({QDir::cleanPath(pair.at(0).toString()), QDir::cleanPath(pair.at(1).toString())});
        }
        // The journal names only places in the data folder and its own work folder.
        const QString inside = QDir::cleanPath(data_dir) + QLatin1Char('/');
        bool trusted = !moves.isEmpty() && work.startsWith(inside + QLatin1String(RESTORE_WORK_PREFIX));
        for (const PlannedMove& m : moves)
            trusted = trusted && m.from.startsWith(inside) && m.to.startsWith(inside);
        if (!trusted)
            return QStringLiteral("Попереднє відновлення з резервної копії було перервано, а його журнал %1 "
                                  "не вдалося прочитати. Дані залишено як є; перевірте їх і за потреби "
                                  "відновіть резервну копію знову.")
                .arg(journal);
        // The archive was checked in full before the first rename: the swap is
        // finished. Should a rename fail, everything done is put back. The
        // renames were made in order: those before the first one not made were.
        qsizetype made = 0;
        while (made < moves.size() && moves[made].done(work))
            ++made;
        Swap swap;
        bool finished = true;
        for (qsizetype i = made; i < moves.size() && finished; ++i) {
            try {
                swap.move(moves[i]);
            } catch (const KelvoError&) {
                finished = false;
            }
        }
        bool whole = true;
        if (!finished) {
            whole = swap.undo();
            for (qsizetype i = made - 1; i >= 0; --i) {
                std::error_code ec;
                fs::rename(to_fs(moves[i].to), to_fs(moves[i].from), ec);
                whole = whole && !ec;
            }
        }
        sync_folder(paths.value(QStringLiteral("db")));
        sync_folder(data_dir);
        if (finished) {
            message = QStringLiteral("Відновлення даних з резервної копії було перервано до кінця роботи програми. "
                                     "Його завершено: програма працює з відновленими даними.");
        } else if (whole) {
            message = QStringLiteral("Відновлення даних з резервної копії було перервано до кінця роботи програми, "
                                     "і завершити його не вдалося. Його скасовано: повернуто дані, що були до "
                                     "відновлення.");
        } else {
            return QStringLiteral("Відновлення даних з резервної копії було перервано, і ні завершити, ні скасувати "
                                  "його не вдалося. Дані залишено як є, частину їх збережено в %1; стан до "
                                  "відновлення є серед резервних копій.")
                .arg(work);
        }
        remove_journal(journal);
    }
    remove_work_leftovers(data_dir);
    return message;
}

void BackupService::remove_unfinished_archives()
{
    // An archive is written as "<name>.XXXXXX.part" (libzip itself writes
    // that under "<that>.XXXXXX" and renames it at the end); older versions
    // wrote "<name>.XXXXXX" directly.
    static const QRegularExpression partial(QStringLiteral(
        "^kelvo_(auto)?backup_\\d{8}_\\d{6}\\.zip\\.[A-Za-z0-9]{6}(\\.part(\\.[A-Za-z0-9]{6})?)?$"));
    QString dir_path;
    try {
        dir_path = get_backup_dir();
    } catch (const std::exception&) {
        return;
    }
    const QDir dir(dir_path);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!info.isSymLink() && partial.match(info.fileName()).hasMatch())
            QFile::remove(info.filePath());
    }
    const QStringList checks = {QString::fromLatin1(VERIFY_WORK_PREFIX) + QLatin1Char('*')};
    for (const QFileInfo& info : dir.entryInfoList(checks, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!info.isSymLink())
            force_remove(info.filePath());
    }
}

void BackupService::set_before_check_hook_for_tests(std::function<void(const QString& partial)> hook)
{
    g_before_check_hook = std::move(hook);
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

QString BackupService::get_backup_dir()
{
    QString dir = read_setting(QString::fromLatin1(BACKUP_DIR_KEY)).trimmed();
    // Only an absolute folder is taken: a relative one would depend on where
    // the program happens to be started.
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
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
    set_setting(*conn_, QString::fromLatin1(BACKUP_DIR_KEY), dir);
    return dir;
}

QString BackupService::export_database(const QString& destination)
{
    refuse_after_restore(restored_);
    // A copy is only ever made of a file found sound.
    conn_->wait_until_checked();
    const QString target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    make_dir(QFileInfo(target).absolutePath());
    // Written under a temporary name beside the target and renamed into
    // place: a reader holding an older export keeps the file it opened.
    QTemporaryFile partial(QDir(QFileInfo(target).absolutePath())
                               .filePath(QStringLiteral(".%1.XXXXXX").arg(QFileInfo(target).fileName())));
    if (!partial.open())
        throw KelvoError(cannot_write_file_text(target, partial.errorString()));
    partial.close();
    try {
        online_copy(conn_->handle(), partial.fileName(), [this](double fraction) { report_progress(fraction); });
    } catch (const KelvoError&) {
        throw;
    } catch (const std::exception& e) {
        throw KelvoError(with_detail(QStringLiteral("Не вдалося експортувати базу даних у %1. Перевірте, чи є місце на "
                                                    "диску і чи можна писати в цю теку.")
                                         .arg(target),
                                     error_text(e)));
    }
    std::error_code ec;
    fs::rename(to_fs(partial.fileName()), to_fs(target), ec);
    if (ec)
        throw KelvoError(cannot_write_file_text(target, QString::fromStdString(ec.message())));
    partial.setAutoRemove(false);
    report_progress(1.0);
    return target;
}

QString BackupService::create_backup(const QString& destination, bool include_documents,
                                     bool include_media)
{
    ArchiveJob job = prepare_job(BackupKind::Manual, include_documents, include_media, destination);
    if (progress_)
        job.progress = [this](double fraction) { report_progress(fraction); };
    const ArchiveInfo made = run_job(job);
    report_progress(1.0);
    return made.path;
}

void BackupService::set_archive_password(const QString& password) { password_ = password; }

ArchiveJob BackupService::prepare_job(BackupKind kind, bool include_documents, bool include_media,
                                      const QString& destination)
{
    refuse_after_restore(restored_);
    if (!conn_ || !conn_->is_open())
        throw KelvoError(CONNECTION_CLOSED_TEXT);
    // Neither an archive nor anything that follows one is made of a file
    // that is not known to be sound.
    conn_->wait_until_checked();
    ArchiveJob job;
    job.db_path = db_path();
    job.docs_dir = paths_.value(QStringLiteral("docs"));
    job.media_dir = paths_.value(QStringLiteral("media"));
    job.work_dir = paths_.value(QStringLiteral("data"));
    job.kind = kind;
    job.include_documents = include_documents;
    job.include_media = include_media;
    job.password = password_;
    if (destination.isEmpty()) {
        job.target = free_archive_path(get_backup_dir(), kind, QDateTime::currentDateTime());
    } else {
        job.target = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
        job.replace_existing = true;
    }
    return job;
}

ArchiveInfo BackupService::write_archive(const ArchiveJob& job, const QString& path)
{
    // The copy of the database is made beside the data (the next start
    // removes one left by a run that was killed).
    const QString work_parent = job.work_dir.isEmpty() ? QFileInfo(path).absolutePath() : job.work_dir;
    QTemporaryDir work(QDir(work_parent).filePath(QString::fromLatin1(BACKUP_WORK_PATTERN)));
    if (!work.isValid())
        throw KelvoError(with_detail(QStringLiteral("Не вдалося створити тимчасову теку. Перевірте, чи є місце на диску."),
                                     work.errorString()));
    make_dir(work.filePath(QStringLiteral("db")));
    const QString db_copy = work.filePath(QString::fromLatin1(DB_ENTRY));

    BackupManifest manifest;
    manifest.kind = job.kind;
    manifest.program_version = program_version();
    manifest.encrypted = !job.password.isEmpty();
    manifest.made = QDateTime::currentDateTime();
    manifest.tables = snapshot_database(job.db_path, db_copy, progress_part(job.progress, 0.0, COPY_SHARE));

    ZipWriter archive(path, progress_part(job.progress, COPY_SHARE, 1.0));
    archive.add_file(db_copy, QString::fromLatin1(DB_ENTRY), job.password);
    if (job.include_documents)
        add_tree(archive, job.docs_dir, QStringLiteral("docs"), job.password);
    if (job.include_media)
        add_tree(archive, job.media_dir, QStringLiteral("media"), job.password);
    archive.add_bytes(manifest_json(manifest), QString::fromLatin1(MANIFEST_ENTRY));
    archive.close();

    ArchiveInfo info;
    info.path = path;
    info.kind = job.kind;
    info.size = QFileInfo(path).size();
    info.encrypted = manifest.encrypted;
    take_manifest(manifest, info);
    info.verified = false; // not yet: run_job checks it
    return info;
}

ArchiveInfo BackupService::run_job(const ArchiveJob& job)
{
    const QString target = QDir::cleanPath(QFileInfo(job.target).absoluteFilePath());
    const QString folder = QFileInfo(target).absolutePath();
    make_dir(folder);
    // Written and checked under a name no listing takes for an archive; a
    // failure (or the end of a killed run, at the next start) removes it.
    QTemporaryFile partial(QDir(folder).filePath(QFileInfo(target).fileName() + QStringLiteral(".XXXXXX.part")));
    if (!partial.open())
        throw KelvoError(cannot_write_file_text(target, partial.errorString()));
    partial.close();
    const QString partial_path = partial.fileName();

    ArchiveJob writing = job;
    writing.progress = progress_part(job.progress, 0.0, WRITE_SHARE);
    ArchiveInfo info;
    try {
        info = write_archive(writing, partial_path);
    } catch (const std::exception& e) {
        throw KelvoError(QStringLiteral("Резервну копію %1 не збережено: %2 Попередні резервні копії залишено без змін.")
                             .arg(target, sentence(error_text(e))));
    }
    // On the disk before it is checked and named: a power cut after the
    // rename never leaves a short file under an archive's name, and a disk
    // that fills only as the data are flushed fails here.
    {
        const int fd = ::open(QFile::encodeName(partial_path).constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        const int error_number = errno;
        if (fd >= 0)
            ::close(fd);
        if (!synced)
            throw KelvoError(QStringLiteral("Резервну копію %1 не збережено: %2 Попередні резервні копії залишено без змін.")
                                 .arg(target, sentence(QString::fromLocal8Bit(std::strerror(error_number)))));
    }
    if (g_before_check_hook)
        g_before_check_hook(partial_path);
    try {
        verify_archive(partial_path, job.password, progress_part(job.progress, WRITE_SHARE, 1.0));
    } catch (const KelvoError& e) {
        throw KelvoError(QStringLiteral("Резервну копію %1 не збережено: вона не пройшла перевірку після запису. %2 "
                                        "Попередні резервні копії залишено без змін.")
                             .arg(target, sentence(e.text())));
    }

    QString placed = target;
    if (job.replace_existing) {
        if (::rename(QFile::encodeName(partial_path).constData(), QFile::encodeName(target).constData()) != 0)
            throw KelvoError(cannot_write_file_text(target, QString::fromLocal8Bit(std::strerror(errno))));
    } else {
        // A file of the name (another archive made in the same second) is
        // never replaced: the next second's name is taken.
        const bool stepping = archive_name_pattern().match(QFileInfo(target).fileName()).hasMatch();
        QDateTime when = time_of_name(QFileInfo(target).fileName());
        for (int attempt = 0;; ++attempt) {
            const int result = rename_without_replacing(partial_path, placed);
            if (result == 0)
                break;
            if (result != EEXIST)
                throw KelvoError(cannot_write_file_text(placed, QString::fromLocal8Bit(std::strerror(result))));
            if (!stepping || attempt >= FREE_NAME_ATTEMPTS)
                throw KelvoError(QStringLiteral("Резервну копію не збережено: файл %1 уже існує, і його не замінено.")
                                     .arg(placed));
            when = when.addSecs(1);
            placed = QDir(folder).filePath(archive_name(job.kind, when));
        }
    }
    partial.setAutoRemove(false);
    sync_folder(folder);
    info.path = placed;
    info.size = QFileInfo(placed).size();
    info.verified = true;
    if (job.progress)
        job.progress(1.0);
    return info;
}

void BackupService::verify_archive(const QString& path, const QString& password,
                                   const std::function<void(double)>& progress)
{
    std::unique_ptr<ZipReader> opened;
    try {
        opened = std::make_unique<ZipReader>(path, password);
    } catch (const KelvoError& e) {
        throw damaged_archive(e.text());
    }
    const ZipReader& reader = *opened;
    QVector<ZipEntry> entries;
    quint64 total = 0;
    qint64 db_index = -1;
    qint64 manifest_index = -1;
    try {
        const qint64 count = reader.count();
        for (qint64 i = 0; i < count; ++i) {
            const ZipEntry entry = reader.entry(static_cast<quint64>(i));
            if (!entry.declared)
                throw KelvoError(damaged_entry_text(entry.name));
            if (entry.name == QLatin1String(DB_ENTRY))
                db_index = entries.size();
            else if (entry.name == QLatin1String(MANIFEST_ENTRY))
                manifest_index = entries.size();
            total += entry.size;
            entries.append(entry);
        }
    } catch (const KelvoError& e) {
        throw damaged_archive(e.text());
    }
    if (db_index < 0)
        throw damaged_archive(QString::fromUtf8(MISSING_DB_TEXT));

    const std::function<void(double)> sink = progress;
    ByteProgress read_progress;
    read_progress.sink = &sink;
    read_progress.total = total;
    const auto on_bytes = [&read_progress](quint64 bytes) { read_progress.add(bytes); };

    const std::unique_ptr<QTemporaryDir> work = verify_work_dir(path);
    const QString db_file = work->filePath(QStringLiteral("app.sqlite"));
    std::optional<BackupManifest> manifest;
    try {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ZipEntry& entry = entries[i];
            if (i == db_index) {
                reader.extract(entry, db_file, entry.name, on_bytes);
            } else if (i == manifest_index) {
                manifest = parse_manifest(reader.read(entry, entry.name, MANIFEST_LIMIT));
                if (!manifest)
                    throw KelvoError(QStringLiteral("її опис (%1) не читається").arg(QLatin1String(MANIFEST_ENTRY)));
                on_bytes(entry.size);
            } else {
                reader.check(entry, entry.name, on_bytes);
            }
        }
    } catch (const KelvoError& e) {
        if (e.kind() == ErrorKind::Refused) // the password
            throw;
        throw damaged_archive(e.text());
    }
    check_extracted_database(db_file, manifest);
    if (progress)
        progress(1.0);
}

ArchiveInfo BackupService::read_archive_info(const QString& path)
{
    const QFileInfo file(path);
    ArchiveInfo info;
    info.path = path;
    info.size = file.size();
    info.kind = kind_of_name(file.fileName());
    const ZipReader reader(path, QString(), ZipReader::Check::Light);
    const qint64 count = reader.count();
    for (qint64 i = 0; i < count; ++i) {
        const ZipEntry entry = reader.entry(static_cast<quint64>(i));
        if (entry.encrypted && entry.name != QLatin1String(MANIFEST_ENTRY))
            info.encrypted = true;
    }
    const qint64 manifest_index = reader.find(QString::fromLatin1(MANIFEST_ENTRY));
    if (manifest_index >= 0) {
        try {
            const ZipEntry entry = reader.entry(static_cast<quint64>(manifest_index));
            if (const auto manifest = parse_manifest(reader.read(entry, entry.name, MANIFEST_LIMIT)))
                take_manifest(*manifest, info);
        } catch (const KelvoError&) {
            // A manifest that cannot be read is none: the archive is not verified.
        }
    }
    if (!info.made.isValid())
        info.made = time_of_name(file.fileName());
    if (!info.made.isValid())
        info.made = file.lastModified();
    return info;
}

QVector<ArchiveInfo> BackupService::list_archive_infos() { return list_archive_infos(get_backup_dir()); }

QVector<ArchiveInfo> BackupService::list_archive_infos(const QString& folder)
{
    QVector<ArchiveInfo> infos;
    for (const QString& path : list_backups(folder)) {
        try {
            infos.append(read_archive_info(path));
        } catch (const KelvoError&) {
            const QFileInfo file(path);
            ArchiveInfo info;
            info.path = path;
            info.size = file.size();
            info.kind = kind_of_name(file.fileName());
            info.made = time_of_name(file.fileName());
            if (!info.made.isValid())
                info.made = file.lastModified();
            infos.append(info);
        }
    }
    std::stable_sort(infos.begin(), infos.end(),
                     [](const ArchiveInfo& a, const ArchiveInfo& b) { return a.made > b.made; });
    return infos;
}

bool BackupService::password_opens(const QString& archive_path, const QString& password)
{
    const ZipReader reader(archive_path, password, ZipReader::Check::Light);
    // The smallest encrypted entry is read whole: its authentication code,
    // not only the two-byte password check, decides.
    std::optional<ZipEntry> smallest;
    const qint64 count = reader.count();
    for (qint64 i = 0; i < count; ++i) {
        const ZipEntry entry = reader.entry(static_cast<quint64>(i));
        if (entry.encrypted && entry.declared && (!smallest || entry.size < smallest->size))
            smallest = entry;
    }
    if (!smallest)
        return true;
    try {
        reader.check(*smallest, smallest->name);
        return true;
    } catch (const KelvoError&) {
        return false;
    }
}

QStringList BackupService::list_backups() { return list_backups(get_backup_dir()); }

QStringList BackupService::list_backups(const QString& folder)
{
    const QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    QStringList zips;
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            zips.append(name);
    }
    std::sort(zips.begin(), zips.end(), [](const QString& a, const QString& b) { return a > b; });
    QStringList result;
    for (const QString& name : zips)
        result.append(dir.filePath(name));
    return result;
}

QString BackupService::create_auto_backup(bool include_documents, bool include_media)
{
    ArchiveJob job = prepare_job(BackupKind::Automatic, include_documents, include_media);
    if (progress_)
        job.progress = [this](double fraction) { report_progress(fraction); };
    const ArchiveInfo made = run_job(job);
    report_progress(1.0);
    set_setting(*conn_, QString::fromLatin1(LAST_AUTO_BACKUP_KEY), made.path);
    return made.path;
}

QString BackupService::unpack_archive(const QString& archive_path, const QString& work_dir,
                                     const std::function<void(double)>& progress, const QString& password)
{
    const QString unpacked = QDir(work_dir).filePath(QStringLiteral("archive"));
    make_dir(unpacked);
    extract_all(archive_path, unpacked, progress ? progress : [](double) {}, password);
    return unpacked;
}

void BackupService::check_unpacked(const QString& unpacked_dir, const QString& work_dir)
{
    const QString new_db = QDir(unpacked_dir).filePath(QString::fromLatin1(DB_ENTRY));
    if (!QFileInfo(new_db).isFile())
        throw KelvoError(QString::fromUtf8(MISSING_DB_TEXT));
    apply_archived_log(new_db, work_dir);
    check_database(new_db, work_dir);
}

void BackupService::restore_from_backup(const QString& archive_path, const QString& password)
{
    if (!QFileInfo(archive_path).isFile())
        throw KelvoError(archive_path);
    refuse_after_restore(restored_);
    if (!conn_ || !conn_->is_open())
        throw KelvoError(CONNECTION_CLOSED_TEXT);
    // The live file is replaced only once its integrity check has ended.
    conn_->wait_until_checked();

    // An encrypted archive is opened with its password before anything is
    // touched. (An archive that cannot be read at all is refused by the
    // extraction below, with its reason.)
    bool encrypted = false;
    try {
        encrypted = read_archive_info(archive_path).encrypted;
    } catch (const KelvoError&) {
    }
    if (encrypted && password.isEmpty())
        throw KelvoError(password_needed_text(), ErrorKind::Refused);
    if (encrypted && !password_opens(archive_path, password))
        throw KelvoError(wrong_password_text(), ErrorKind::Refused);

    const QString live_db = db_path();
    const QString db_dir = QFileInfo(live_db).absolutePath();
    const QString data_dir = QFileInfo(db_dir).absolutePath();
    const QString docs_dir = paths_.value(QStringLiteral("docs"));
    const QString media_dir = paths_.value(QStringLiteral("media"));

    struct RangeReset {
        double& from;
        double& to;
        ~RangeReset()
        {
            from = 0.0;
            to = 1.0;
        }
    } range_reset{progress_from_, progress_to_};

    // Everything is prepared on the same file system as the live data, so the
    // final steps are renames.
    WorkDir work(data_dir);
    // Of the whole run: extraction up to 45%, the safety archive up to 90%,
    // the check of the database up to 95%, the end at 100%.
    progress_from_ = 0.0;
    progress_to_ = 0.45;
    const QString extracted = unpack_archive(
        archive_path, work.filePath(QString()), [this](double fraction) { report_progress(fraction); }, password);

    // The state before the restore is kept as an ordinary on-demand archive,
    // verified and encrypted like any other. Its name is one no file has, so
    // never the archive being restored.
    progress_from_ = 0.45;
    progress_to_ = 0.9;
    ArchiveJob safety_job = prepare_job(BackupKind::Manual);
    if (progress_)
        safety_job.progress = [this](double fraction) { report_progress(fraction); };
    const QString safety = run_job(safety_job).path;
    progress_from_ = 0.0;
    progress_to_ = 1.0;

    check_unpacked(extracted, work.filePath(QString()));
    const QString new_db = QDir(extracted).filePath(QString::fromLatin1(DB_ENTRY));
    report_progress(0.95);

    const QString new_docs = QDir(extracted).filePath(QStringLiteral("docs"));
    const QString new_media = QDir(extracted).filePath(QStringLiteral("media"));
    make_dir(new_docs);
    make_dir(new_media);
    const QString aside = work.filePath(QStringLiteral("previous"));
    make_dir(aside);

    // Every place a rename will touch must take it before the first one.
    QStringList must_write = {data_dir, db_dir};
    for (const QString& path : {live_db, docs_dir, media_dir}) {
        if (QFileInfo::exists(path))
            must_write.append(path);
    }
    for (const QString& path : must_write) {
        if (!writable(path))
            throw KelvoError(QStringLiteral("Не вдалося відновити дані: немає дозволу змінити %1. "
                                            "Дані залишено без змін.")
                                 .arg(path));
    }

    // From here on the running program has no database.
    try {
        if (!sqlite3_get_autocommit(conn_->handle()))
            conn_->db().exec("COMMIT");
    } catch (const std::exception&) {
    }
    conn_->close();
    restored_ = true;

    // The old database goes aside with any log left beside it, so that it
    // comes back whole should a later step fail.
    QVector<PlannedMove> moves;
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (path_present(live_db + suffix))
            moves.append({live_db + suffix, QDir(aside).filePath(QString::fromLatin1(DB_FILE_NAME) + suffix)});
    }
    const QVector<std::array<QString, 3>> parts = {
        {live_db, new_db, QDir(aside).filePath(QString::fromLatin1(DB_FILE_NAME))},
        {docs_dir, new_docs, QDir(aside).filePath(QStringLiteral("docs"))},
        {media_dir, new_media, QDir(aside).filePath(QStringLiteral("media"))},
    };
    for (int step = 0; step < parts.size(); ++step) {
        const auto& [live, fresh, old] = parts[step];
        if (path_present(live))
            moves.append({live, old});
        moves.append({fresh, live, step});
    }
    const QString journal = QDir(data_dir).filePath(QString::fromLatin1(JOURNAL_NAME));

    Swap swap;
    try {
        // A run killed from here on is finished by the next start.
        write_journal(journal, work.filePath(QString()), moves);
        for (const PlannedMove& m : moves)
            swap.move(m);
        for (const QString& dir : {db_dir, data_dir})
            sync_folder(dir);
        remove_journal(journal);
        report_progress(1.0);
    } catch (const KelvoError& e) {
        const bool whole = swap.undo();
        for (const QString& dir : {db_dir, data_dir})
            sync_folder(dir);
        if (whole) {
            remove_journal(journal);
            throw KelvoError(QStringLiteral("Не вдалося відновити дані: %1. Попередні дані повернуто без змін; "
                                            "запустіть програму знову.")
                                 .arg(e.text()));
        }
        // The journal stays with the work folder: the next start finishes the swap.
        work.keep();
        throw KelvoError(QStringLiteral("Не вдалося відновити дані: %1. Дані замінено лише частково; стан до "
                                        "відновлення збережено в %2.")
                             .arg(e.text(), safety));
    }
}
