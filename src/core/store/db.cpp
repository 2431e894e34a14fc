#include "core/store/db.h"
#include "core/store/stored_date.h"

#include "core/background_thread.h"
#include "core/errors.h"
#include "core/store/schema.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------- integrity gate

// The verdict of a background integrity check and the wait for it.
struct IntegrityGate {
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;
    QString refusal;              // empty: the file is sound
    std::atomic<bool> sound{false}; // ended with an empty refusal (read without the lock)
    std::function<void(const QString&)> on_end;
    sqlite3* checking = nullptr;  // the checking connection while it is open
    std::thread thread;

    void end(const QString& text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        refusal = text;
        ended = true;
        sound = text.isEmpty();
        ended_cv.notify_all();
        // Under the lock: once when_checked has replaced it, it is not called.
        if (on_end)
            on_end(refusal);
    }

    QString wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended_cv.wait(lock, [this] { return ended; });
        return refusal;
    }

    // Ends a check still running (the connection is going away) and joins it.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (checking)
                sqlite3_interrupt(checking);
        }
        if (thread.joinable())
            thread.join();
    }
};

namespace {
QString damaged_text(const QString& verdict)
{
    return with_detail(QStringLiteral("Файл бази даних пошкоджено. Відновіть дані з резервної копії "
                                      "(Налаштування студії → Резервні копії)."),
                       verdict);
}

// How long a statement waits for another connection's lock (a second copy
// of the program starting, a backup reading) before it gives up.
constexpr int BUSY_TIMEOUT_MS = 5000;

// Closing the last connection of a file in WAL mode copies the log into the
// file. For a file not yet known to be sound that would write into it (a
// refused file must stay exactly as it was): it is off until the verdict.
void keep_log_on_close(sqlite3* handle, bool keep)
{
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
}

// Large reads (the integrity check, the project list) map the file instead
// of copying every page through the page cache.
void map_for_reads(SQLite::Database& db)
{
    db.exec("PRAGMA mmap_size = 268435456");
}

// SQLite's quick check of the whole file: empty when it is sound, else the
// refusal the user is given.
QString quick_check_refusal(SQLite::Database& db)
{
    SQLite::Statement check(db, "PRAGMA quick_check");
    check.executeStep();
    const std::string verdict = check.getColumn(0).getString();
    return verdict == "ok" ? QString() : damaged_text(QString::fromStdString(verdict));
}

std::mutex check_hook_mutex;
std::function<void()> check_hook;

// Runs the check of the file at `path` on a read-only connection of its own.
void run_integrity_check(IntegrityGate& gate, const std::string& path)
{
    lower_current_thread_priority();
    std::function<void()> hook;
    {
        const std::lock_guard<std::mutex> lock(check_hook_mutex);
        hook = check_hook;
    }
    if (hook)
        hook();
    QString refusal;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY, BUSY_TIMEOUT_MS);
        keep_log_on_close(db.getHandle(), true);
        {
            const std::lock_guard<std::mutex> lock(gate.mutex);
            gate.checking = db.getHandle();
        }
        try {
            map_for_reads(db);
            refusal = quick_check_refusal(db);
        } catch (const std::exception& e) {
            refusal = damaged_text(QString::fromUtf8(e.what()));
        }
        const std::lock_guard<std::mutex> lock(gate.mutex);
        gate.checking = nullptr;
    } catch (const std::exception& e) {
        // The file could not be opened for the check: it is not taken as sound.
        refusal = damaged_text(QString::fromUtf8(e.what()));
    }
    gate.end(refusal);
}

// Whether an action the authorizer is asked about writes to the main file.
bool writes_to_file(int action, const char* arg1, const char* arg2, const char* database)
{
    if (database && std::strcmp(database, "temp") == 0)
        return false;
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
        return true;
    case SQLITE_PRAGMA: {
        // A pragma that only reads, or one that sets this connection alone.
        if (!arg2 || !arg1)
            return false;
        for (const char* harmless : {"foreign_keys", "cache_size", "mmap_size", "busy_timeout", "temp_store",
                                     "table_info", "table_xinfo", "index_info", "index_xinfo", "index_list",
                                     "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check"})
            if (sqlite3_stricmp(arg1, harmless) == 0)
                return false;
        // Only a file already in WAL mode is checked in the background.
        return !(sqlite3_stricmp(arg1, "journal_mode") == 0 && sqlite3_stricmp(arg2, "wal") == 0);
    }
    default:
        return false;
    }
}

// Until the verdict is in, a statement that writes waits for it at its
// preparation; a damaged file refuses it.
int write_gate(void* user, int action, const char* arg1, const char* arg2, const char* database, const char*)
{
    auto* gate = static_cast<IntegrityGate*>(user);
    if (gate->sound.load() || !writes_to_file(action, arg1, arg2, database))
        return SQLITE_OK;
    return gate->wait().isEmpty() ? SQLITE_OK : SQLITE_DENY;
}
} // namespace

// ---------------------------------------------------------------- Connection

Connection::Connection(const QString& db_path, Mode mode) : path_(db_path)
{
    const int flags = mode == Mode::ReadOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
    db_ = std::make_unique<SQLite::Database>(db_path.toStdString(), flags, BUSY_TIMEOUT_MS);
    // Until connect has a sound verdict on the file, closing leaves its log alone.
    keep_log_on_close(db_->getHandle(), true);
    // A read-only connection is there for large reads beside the main one.
    if (mode == Mode::ReadOnly)
        map_for_reads(*db_);
}

void set_integrity_check_hook_for_tests(std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock(check_hook_mutex);
    check_hook = std::move(hook);
}

Connection::~Connection()
{
    if (gate_)
        gate_->stop();
    close();
}

void Connection::wait_until_checked()
{
    if (!gate_)
        return;
    const QString refusal = gate_->wait();
    if (!refusal.isEmpty())
        throw KelvoError(refusal);
}

void Connection::when_checked(std::function<void(const QString& refusal)> done)
{
    if (!gate_) {
        if (done)
            done(QString());
        return;
    }
    std::unique_lock<std::mutex> lock(gate_->mutex);
    if (!gate_->ended) {
        gate_->on_end = std::move(done);
        return;
    }
    gate_->on_end = nullptr;
    const QString refusal = gate_->refusal;
    lock.unlock();
    if (done)
        done(refusal);
}

SQLite::Database& Connection::db()
{
    if (!db_)
        throw KelvoError(CONNECTION_CLOSED_TEXT);
    return *db_;
}

sqlite3* Connection::handle() { return db().getHandle(); }

void Connection::close()
{
    // Nothing may hold the connection open past its close.
    if (journal_)
        release_journal_statements(*journal_);
    // A sound file takes its log back on close as usual; one without a
    // sound verdict (refused, or still being checked) keeps it as it was.
    if (db_ && (!gate_ || gate_->sound.load()) && sound_)
        keep_log_on_close(db_->getHandle(), false);
    db_.reset();
}

// ---------------------------------------------------------------- helpers

namespace {
// How a value binds: a null QVariant as NULL, integers and booleans as 64-bit
// integers, reals as doubles, bytes as a blob, everything else as UTF-8 text.
enum class BindAs { Null, Integer, Real, Blob, Text };

BindAs bind_as(const QVariant& v)
{
    if (v.isNull())
        return BindAs::Null;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return BindAs::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return BindAs::Real;
    case QMetaType::QByteArray:
        return BindAs::Blob;
    default:
        return BindAs::Text;
    }
}
} // namespace

void bind_values(SQLite::Statement& st, const QVector<QVariant>& values)
{
    int i = 1;
    for (const QVariant& v : values) {
        switch (bind_as(v)) {
        case BindAs::Null:
            st.bind(i);
            break;
        case BindAs::Integer:
            st.bind(i, static_cast<int64_t>(v.toLongLong()));
            break;
        case BindAs::Real:
            st.bind(i, v.toDouble());
            break;
        case BindAs::Blob: {
            const QByteArray bytes = v.toByteArray();
            st.bind(i, bytes.constData(), static_cast<int>(bytes.size()));
            break;
        }
        case BindAs::Text:
            st.bind(i, v.toString().toStdString());
            break;
        }
        ++i;
    }
}

void bind_values(SQLite::Statement& st, std::initializer_list<QVariant> values)
{
    bind_values(st, QVector<QVariant>(values));
}

QVariant column_value(SQLite::Statement& st, int index)
{
    const SQLite::Column col = st.getColumn(index);
    switch (col.getType()) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(col.getInt64()));
    case SQLITE_FLOAT:
        return QVariant(col.getDouble());
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(col.getText(), col.getBytes()));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(col.getBlob()), col.getBytes()));
    default:
        return QVariant();
    }
}

ListingStatement::ListingStatement(Connection& conn, const QString& sql, const QVector<QVariant>& binds)
    : db_(conn.handle())
{
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &st_, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    int i = 1;
    for (const QVariant& v : binds) {
        switch (bind_as(v)) {
        case BindAs::Null:
            rc = sqlite3_bind_null(st_, i);
            break;
        case BindAs::Integer:
            rc = sqlite3_bind_int64(st_, i, v.toLongLong());
            break;
        case BindAs::Real:
            rc = sqlite3_bind_double(st_, i, v.toDouble());
            break;
        case BindAs::Blob: {
            const QByteArray bytes = v.toByteArray();
            rc = sqlite3_bind_blob(st_, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case BindAs::Text: {
            const QByteArray utf8 = v.toString().toUtf8();
            rc = sqlite3_bind_text(st_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            fail(rc);
        ++i;
    }
}

ListingStatement::~ListingStatement() { sqlite3_finalize(st_); }

void ListingStatement::fail(int code)
{
    const SQLite::Exception error(db_, code);
    sqlite3_finalize(st_);
    st_ = nullptr;
    throw error;
}

bool ListingStatement::step()
{
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail(rc);
    return false;
}

int ListingStatement::column_count() const { return sqlite3_column_count(st_); }
QString ListingStatement::column_name(int c) const { return QString::fromUtf8(sqlite3_column_name(st_, c)); }
int ListingStatement::type(int c) const { return sqlite3_column_type(st_, c); }
qint64 ListingStatement::integer(int c) const { return sqlite3_column_int64(st_, c); }
double ListingStatement::real(int c) const { return sqlite3_column_double(st_, c); }

QByteArrayView ListingStatement::utf8(int c) const
{
    const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(st_, c)) : QByteArrayView("", 0);
}

QString ListingStatement::text(int c) const { return QString::fromUtf8(utf8(c)); }

const QString& ListingStatement::text(int c, TextAbove& above) const
{
    const QByteArrayView bytes = utf8(c);
    if (!above.set || QByteArrayView(above.bytes.data(), qsizetype(above.bytes.size())) != bytes) {
        above.bytes.assign(bytes.data(), size_t(bytes.size()));
        above.text = QString::fromUtf8(bytes);
        above.set = true;
    }
    return above.text;
}

QVariant ListingStatement::value(int c, TextAbove& above) const
{
    switch (type(c)) {
    case SQLITE_INTEGER:
        return QVariant(integer(c));
    case SQLITE_FLOAT:
        return QVariant(real(c));
    case SQLITE_TEXT:
        return QVariant(text(c, above));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st_, c)), sqlite3_column_bytes(st_, c)));
    default:
        return QVariant();
    }
}

QVariant ListingStatement::value(int c) const
{
    TextAbove none;
    return value(c, none);
}

QString ids_json(const QVector<qint64>& ids)
{
    QString json = QStringLiteral("[");
    for (int i = 0; i < ids.size(); ++i) {
        if (i)
            json += QLatin1Char(',');
        json += QString::number(ids[i]);
    }
    json += QLatin1Char(']');
    return json;
}

Rows query_rows(Connection& conn, const QString& sql, const QVector<QVariant>& binds,
                const QStringList& extra_columns)
{
    ListingStatement st(conn, sql, binds);
    const int n = st.column_count();
    QStringList names;
    names.reserve(n + extra_columns.size());
    for (int i = 0; i < n; ++i)
        names.append(st.column_name(i));
    names.append(extra_columns);
    const auto columns = std::make_shared<RowColumns>(names);
    const int width = columns->size();
    std::vector<TextAbove> above(static_cast<size_t>(n));
    Rows rows;
    while (st.step()) {
        QVector<QVariant> values(width);
        for (int i = 0; i < n; ++i)
            values[i] = st.value(i, above[static_cast<size_t>(i)]);
        rows.append(Row(columns, std::move(values)));
    }
    return rows;
}

QVariant query_value(Connection& conn, const QString& sql, const QVector<QVariant>& binds,
                     const QVariant& fallback)
{
    SQLite::Statement st(conn.db(), sql.toStdString());
    bind_values(st, binds);
    if (!st.executeStep())
        return fallback;
    return column_value(st, 0);
}

int exec_sql(Connection& conn, const QString& sql, const QVector<QVariant>& binds)
{
    SQLite::Statement st(conn.db(), sql.toStdString());
    bind_values(st, binds);
    return st.exec();
}

qint64 last_insert_id(Connection& conn) { return conn.db().getLastInsertRowid(); }

// ---------------------------------------------------------------- connect

namespace {
void apply_connection_settings(SQLite::Database& db)
{
    db.exec("PRAGMA foreign_keys = ON");
    // Ten years of a studio is some tens of megabytes: keep the working set in
    // memory instead of SQLite's default 2 MiB (64 MiB at most).
    db.exec("PRAGMA cache_size = -65536");
}

// The write-ahead log: set once the file is known to be one of ours and up to
// date (the switch rewrites the file's header). journal_mode answers with a
// row; it is read, not executed blindly.
void use_write_ahead_log(SQLite::Database& db)
{
    SQLite::Statement wal(db, "PRAGMA journal_mode = WAL");
    wal.executeStep();
}
} // namespace

ConnectionPtr connect(const QString& db_path, IntegrityCheck mode)
{
    auto conn = std::make_shared<Connection>(db_path);
    SQLite::Database& db = conn->db();
    // Read the header before anything is written: a file that is not a
    // database, or a damaged one, is refused and stays as it was.
    {
        SQLite::Statement version(db, "PRAGMA schema_version");
        version.executeStep();
    }
    map_for_reads(db);
    const bool has_content = QFileInfo(db_path).size() > 0;
    if (has_content && mode == IntegrityCheck::InBackground) {
        // Switching the journal to WAL writes to the file: only a file
        // already in WAL mode is checked in the background.
        SQLite::Statement journal(db, "PRAGMA journal_mode");
        journal.executeStep();
        if (QString::fromStdString(journal.getColumn(0).getString()).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            mode = IntegrityCheck::Now;
    }
    if (has_content && mode == IntegrityCheck::InBackground) {
        auto gate = std::make_shared<IntegrityGate>();
        conn->gate_ = gate;
        sqlite3_set_authorizer(db.getHandle(), &write_gate, gate.get());
        gate->thread = std::thread([gate, path = db_path.toStdString()] { run_integrity_check(*gate, path); });
    } else if (has_content) {
        if (const QString refusal = quick_check_refusal(db); !refusal.isEmpty())
            throw KelvoError(refusal);
    }
    conn->sound_ = true;
    apply_connection_settings(db);
    register_unicode_functions(db.getHandle());
    return conn;
}

// ---------------------------------------------------------------- init_db

namespace {
bool has_column(SQLite::Database& db, const char* table, const char* column)
{
    SQLite::Statement st(db, std::string("PRAGMA table_info(") + table + ")");
    while (st.executeStep()) {
        if (st.getColumn(1).getString() == column)
            return true;
    }
    return false;
}

bool table_has_rows(SQLite::Database& db, const char* table)
{
    SQLite::Statement st(db, std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ")");
    st.executeStep();
    return st.getColumn(0).getInt() != 0;
}

// Runs `step` inside a savepoint; a failure undoes only that step and is ignored.
template <typename F>
void ignorable_step(SQLite::Database& db, F&& step)
{
    db.exec("SAVEPOINT kelvo_step");
    try {
        step();
        db.exec("RELEASE kelvo_step");
    } catch (const std::exception&) {
        db.exec("ROLLBACK TO kelvo_step");
        db.exec("RELEASE kelvo_step");
    }
}

struct EnsuredColumn {
    const char* table;
    const char* column;
    const char* definition;
};

const EnsuredColumn ENSURED_COLUMNS[] = {
    {"voice_actors", "deleted_at", "TEXT"},
    {"client_payments", "comment", "TEXT NOT NULL DEFAULT ''"},
    {"client_payments", "currency", "TEXT NOT NULL DEFAULT 'UAH'"},
    {"client_payments", "updated_at", "TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP"},
    {"projects", "project_folder_path", "TEXT"},
    {"voice_actor_payments", "comment", "TEXT NOT NULL DEFAULT ''"},
    {"voice_actor_payments", "currency", "TEXT NOT NULL DEFAULT 'UAH'"},
    {"voice_actor_payments", "updated_at", "TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP"},
    {"project_voice_actors", "fee_currency", "TEXT NOT NULL DEFAULT 'UAH'"},
};

void ensure_column(SQLite::Database& db, const EnsuredColumn& c)
{
    if (has_column(db, c.table, c.column))
        return;
    const std::string add = std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " ";
    const bool time_default = std::string(c.definition).find("CURRENT_TIMESTAMP") != std::string::npos;
    if (time_default && table_has_rows(db, c.table)) {
        // SQLite takes no CURRENT_TIMESTAMP default on a table that holds rows:
        // add the column with a constant default, then stamp the existing rows
        // with the time of the migration.
        db.exec(add + "TEXT NOT NULL DEFAULT ''");
        db.exec(std::string("UPDATE ") + c.table + " SET " + c.column + " = datetime('now') WHERE " +
                c.column + " = ''");
    } else {
        db.exec(add + c.definition);
    }
}
// Files written before letters to voice actors were recorded require a
// client on every send, and those written before reminders a document.
bool history_requires_client(SQLite::Database& db)
{
    SQLite::Statement st(db, "PRAGMA table_info(email_send_history)");
    while (st.executeStep()) {
        const std::string column = st.getColumn(1).getString();
        if ((column == "client_id" || column == "document_id") && st.getColumn(3).getInt() != 0)
            return true;
    }
    return false;
}

// SQLite cannot drop a NOT NULL: the old table steps aside (its indexes
// with it) before the schema script makes the current one, and its rows
// move over after that.
const char* const HISTORY_ASIDE_SQL = "ALTER TABLE email_send_history RENAME TO email_send_history_old;"
                                      "DROP INDEX IF EXISTS idx_email_history_client_id;"
                                      "DROP INDEX IF EXISTS idx_email_history_document_id;"
                                      "DROP INDEX IF EXISTS idx_email_history_sent_at;";
const char* const HISTORY_BACK_SQL =
    "INSERT INTO email_send_history (id, client_id, document_id, sent_to_email, sent_at, subject_snapshot, "
    "body_snapshot, created_at) SELECT id, client_id, document_id, sent_to_email, sent_at, subject_snapshot, "
    "body_snapshot, created_at FROM email_send_history_old;"
    "DROP TABLE email_send_history_old;";
} // namespace

QString database_write_refusal(const QString& db_path)
{
    const QFileInfo file(db_path);
    if (file.exists() && !file.isWritable())
        return QStringLiteral("Файл бази даних доступний лише для читання, програма не може до нього записувати: %1")
            .arg(file.absoluteFilePath());
    const QFileInfo folder(file.absolutePath());
    if (!folder.isWritable())
        return QStringLiteral("Програма не може записувати до теки бази даних: %1").arg(folder.absoluteFilePath());
    return QString();
}

bool schema_is_current(Connection& conn)
{
    SQLite::Database& db = conn.db();
    // What the schema script creates, by type and name.
    static const QSet<QString> expected = [] {
        QSet<QString> names;
        static const QRegularExpression created(QStringLiteral("CREATE (TABLE|INDEX) IF NOT EXISTS (\\w+)"));
        auto it = created.globalMatch(QString::fromUtf8(SCHEMA_SQL));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            names.insert(m.captured(1).toLower() + QLatin1Char(' ') + m.captured(2));
        }
        return names;
    }();
    QSet<QString> present;
    SQLite::Statement objects(db, "SELECT type, name FROM sqlite_master WHERE type IN ('table', 'index')");
    while (objects.executeStep())
        present.insert(QString::fromStdString(objects.getColumn(0).getString()) + QLatin1Char(' ')
                       + QString::fromStdString(objects.getColumn(1).getString()));
    if (!present.contains(expected) || present.contains(QStringLiteral("index uidx_pva_project_id"))
        || history_requires_client(db))
        return false;
    for (const EnsuredColumn& c : ENSURED_COLUMNS)
        if (!has_column(db, c.table, c.column))
            return false;
    SQLite::Statement rest(db, "SELECT NOT EXISTS (SELECT 1 FROM app_settings WHERE key = 'email_signature') "
                               "AND EXISTS (SELECT 1 FROM studio_profile WHERE id = 1)");
    rest.executeStep();
    return rest.getColumn(0).getInt() != 0;
}

void init_db(Connection& conn)
{
    SQLite::Database& db = conn.db();
    apply_connection_settings(db);
    // A current file is left alone: nothing here would change it, and it
    // need not wait for a background integrity check. A file this program
    // may not write to goes the whole way, and is refused there as before.
    if (schema_is_current(conn) && sqlite3_db_readonly(conn.handle(), "main") == 0) {
        // A no-op for a file in WAL mode already; any other file was checked
        // before connect returned.
        use_write_ahead_log(db);
        return;
    }
    conn.wait_until_checked();
    // The whole migration is one transaction: a failure leaves the file as it was.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    const bool history_aside = history_requires_client(db);
    if (history_aside)
        db.exec(HISTORY_ASIDE_SQL);
    db.exec(SCHEMA_SQL);
    if (history_aside)
        db.exec(HISTORY_BACK_SQL);
    ignorable_step(db, [&] { db.exec("DROP INDEX IF EXISTS uidx_pva_project_id"); });
    for (const EnsuredColumn& c : ENSURED_COLUMNS)
        ignorable_step(db, [&] { ensure_column(db, c); });
    ignorable_step(db, [&] { db.exec("DELETE FROM app_settings WHERE key = 'email_signature'"); });
    db.exec("INSERT INTO studio_profile (id, supplier_requisites_text, updated_at) "
            "SELECT 1, '', datetime('now') WHERE NOT EXISTS (SELECT 1 FROM studio_profile WHERE id = 1)");
    tx.commit();
    use_write_ahead_log(db);
}

QDate stored_date(QByteArrayView t)
{
    while (!t.isEmpty() && (t.front() == ' ' || t.front() == '\t'))
        t = t.sliced(1);
    const auto digits = [&](qsizetype from, qsizetype count, int& value) {
        value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char c = t.at(i);
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    if (t.size() < 10)
        return {};
    int y = 0, m = 0, d = 0;
    if (t.at(4) == '-' && t.at(7) == '-' && digits(0, 4, y) && digits(5, 2, m) && digits(8, 2, d))
        return QDate(y, m, d); // invalid when out of range
    if (t.at(2) == '.' && t.at(5) == '.' && digits(0, 2, d) && digits(3, 2, m) && digits(6, 4, y))
        return QDate(y, m, d);
    return {};
}

int get_next_project_number(Connection& conn)
{
    // Numbers are 32-bit: past the largest one the next is refused, never wrapped.
    const double largest = query_value(conn, "SELECT COALESCE(MAX(project_number), 0) FROM projects").toDouble();
    if (!(largest < std::numeric_limits<int>::max()))
        throw KelvoError(QStringLiteral("Більше номерів проєктів немає: найбільший номер %1 уже зайнято.")
                             .arg(largest, 0, 'f', 0));
    return static_cast<int>(largest) + 1;
}

QString get_setting(Connection& conn, const QString& key, const QString& fallback)
{
    const QVariant v = query_value(conn, "SELECT value FROM app_settings WHERE key = ?", {key});
    return v.isNull() ? fallback : v.toString();
}

void set_setting(Connection& conn, const QString& key, const QString& value)
{
    exec_sql(conn,
             "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, datetime('now')) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
             {key, value.isNull() ? QString("") : value});
}
