/*
 * Opens the SQLite database behind a Connection, brings its tables up to date and runs SQL with Qt
 * values going in and coming out. connect turns away a file it cannot read or that fails the
 * check, then sets up the connection; init_db creates and migrates the tables on it. The query
 * helpers then prepare a statement on that connection, bind the values and turn result columns
 * back into QVariant, and the settings and project number functions build on them. Checks made
 * here throw KelvoError, while SQLiteCpp's own exceptions pass through outside the optional
 * migration steps.
 */
#include "core/db.h"

#include "core/errors.h"
#include "core/schema.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QFileInfo>

#include <limits>

// ---------------------------------------------------------------- Connection

Connection::Connection(const QString& db_path) : path_(db_path)
{
    db_ = std::make_unique<SQLite::Database>(db_path.toStdString(),
                                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

Connection::~Connection() = default;

SQLite::Database& Connection::db()
{
    // After close() the pointer is empty, so later use through db() or handle() ends in a
    // KelvoError instead of a null dereference.
    if (!db_)
        throw KelvoError(QStringLiteral("The database connection is closed"));
    return *db_;
}

sqlite3* Connection::handle() { return db().getHandle(); }

void Connection::close() { db_.reset(); }

// ---------------------------------------------------------------- helpers

void bind_values(SQLite::Statement& st, const QVector<QVariant>& values)
{
    // SQLite numbers its parameters from 1, so values[0] goes to the first "?".
    int i = 1;
    for (const QVariant& v : values) {
        // Only an empty variant binds as NULL here. A variant that holds a null QString does not
        // count as null and goes on to be bound as empty text.
        if (v.isNull()) {
            st.bind(i);
        } else {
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
                st.bind(i, static_cast<int64_t>(v.toLongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                st.bind(i, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                st.bind(i, bytes.constData(), static_cast<int>(bytes.size()));
                break;
            }
            default:
                // Strings end up here, and so does every type without a case above, stored as the
                // text QVariant makes of it.
                st.bind(i, v.toString().toStdString());
                break;
            }
        }
        ++i;
    }
}

void bind_values(SQLite::Statement& st, std::initializer_list<QVariant> values)
{
    // Naming QVector picks the other overload; passing the list on as it is would call this
    // function again.
    bind_values(st, QVector<QVariant>(values));
}

QVariant column_value(SQLite::Statement& st, int index)
{
    const SQLite::Column col = st.getColumn(index);
    // SQLite types each value, not each column, so one column can give a number in one row and
    // text or null in the next.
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

Rows query_rows(Connection& conn, const QString& sql, const QVector<QVariant>& binds,
                const QStringList& extra_columns)
{
    SQLite::Statement st(conn.db(), sql.toStdString());
    bind_values(st, binds);
    const int n = st.getColumnCount();
    QStringList names;
    names.reserve(n + extra_columns.size());
    for (int i = 0; i < n; ++i)
        names.append(QString::fromUtf8(st.getColumnName(i)));
    names.append(extra_columns);
    // One set of column names is shared by all rows of the result instead of being copied into
    // each.
    const auto columns = std::make_shared<RowColumns>(names);
    const int width = columns->size();
    Rows rows;
    while (st.executeStep()) {
        // The values start out null. With three selected columns, slots 0 to 2 are read from the
        // statement and those after them, for the extra columns, stay null.
        QVector<QVariant> values(width);
        for (int i = 0; i < n; ++i)
            values[i] = column_value(st, i);
        rows.append(Row(columns, std::move(values)));
    }
    return rows;
}

// Takes the first column of the first row and ignores further rows. The fallback stands in only
// for a missing row: a row that holds NULL gives a null QVariant.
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
    // Gives the number of changed rows. exec() throws when the statement returns rows, so a SELECT
    // belongs in query_rows or query_value.
    return st.exec();
}

// SQLite keeps this per connection, so read it on the connection that did the insert and before
// the next one.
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

ConnectionPtr connect(const QString& db_path)
{
    auto conn = std::make_shared<Connection>(db_path);
    SQLite::Database& db = conn->db();
    // Read the header before anything is written: a file that is not a
    // database, or a damaged one, is refused and stays as it was.
    {
        // Opening alone does not read the file; this query is the first to do so, and it throws
        // when the header is not that of a database.
        SQLite::Statement version(db, "PRAGMA schema_version");
        version.executeStep();
    }
    // Large reads (the check below, the project list) map the file instead
    // of copying every page through the page cache.
    db.exec("PRAGMA mmap_size = 268435456");
    // A database that was just created still has size 0 and nothing to check.
    if (QFileInfo(db_path).size() > 0) {
        SQLite::Statement check(db, "PRAGMA quick_check");
        check.executeStep();
        // quick_check answers "ok" or describes the problems it found; the first row is enough to
        // refuse the file and goes into the message.
        const std::string verdict = check.getColumn(0).getString();
        if (verdict != "ok")
            throw KelvoError(QStringLiteral("The database file is damaged: %1").arg(QString::fromStdString(verdict)));
    }
    apply_connection_settings(db);
    // The collation and like() belong to this one connection, so they are registered each time a
    // database is opened.
    register_unicode_functions(db.getHandle());
    return conn;
}

// ---------------------------------------------------------------- init_db

namespace {
bool has_column(SQLite::Database& db, const char* table, const char* column)
{
    // The table name is joined into the SQL because a name cannot be a bound parameter; it comes
    // from the constants in ENSURED_COLUMNS.
    SQLite::Statement st(db, std::string("PRAGMA table_info(") + table + ")");
    while (st.executeStep()) {
        // Column 1 of table_info is the column name. An unknown table gives no rows and so counts
        // as lacking the column.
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
        // ROLLBACK TO undoes the work but leaves the savepoint open, so it must still be released.
        // The transaction around it stays usable for the next step.
        db.exec("ROLLBACK TO kelvo_step");
        db.exec("RELEASE kelvo_step");
    }
}

struct EnsuredColumn {
    const char* table;
    const char* column;
    const char* definition;
};

// SQLite adds a NOT NULL column only with a default that is not null, so each such entry needs
// one.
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
    // A column that is already there is left alone, which lets init_db run on every start.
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
} // namespace

void init_db(Connection& conn)
{
    SQLite::Database& db = conn.db();
    apply_connection_settings(db);
    // The whole migration is one transaction: a failure leaves the file as it was.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(SCHEMA_SQL);
    // The index is dropped in a step of its own, so a failure here does not stop the rest of the
    // migration.
    ignorable_step(db, [&] { db.exec("DROP INDEX IF EXISTS uidx_pva_project_id"); });
    for (const EnsuredColumn& c : ENSURED_COLUMNS)
        ignorable_step(db, [&] { ensure_column(db, c); });
    ignorable_step(db, [&] { db.exec("DELETE FROM app_settings WHERE key = 'email_signature'"); });
    // Seeds the single profile row with id 1 only when it is missing, so an existing profile is
    // kept.
    db.exec("INSERT INTO studio_profile (id, supplier_requisites_text, updated_at) "
            "SELECT 1, '', datetime('now') WHERE NOT EXISTS (SELECT 1 FROM studio_profile WHERE id = 1)");
    // An exception before this point destroys the transaction uncommitted, which rolls everything
    // back.
    tx.commit();
    // SQLite cannot switch to WAL inside a transaction, so this has to follow the commit.
    use_write_ahead_log(db);
}

int get_next_project_number(Connection& conn)
{
    // Numbers are 32-bit: past the largest one the next is refused, never wrapped.
    const double largest = query_value(conn, "SELECT COALESCE(MAX(project_number), 0) FROM projects").toDouble();
    // A double holds every 32-bit integer exactly, so the limit test is exact: 2147483646 still
    // gives 2147483647, which is then refused as a base.
    if (!(largest < std::numeric_limits<int>::max()))
        throw KelvoError(QStringLiteral("Project number out of range: %1 + 1").arg(largest, 0, 'f', 0));
    // An empty table gives 1. Gaps are not filled: with 1, 2 and 7 in use the next number is 8.
    return static_cast<int>(largest) + 1;
}

QString get_setting(Connection& conn, const QString& key, const QString& fallback)
{
    const QVariant v = query_value(conn, "SELECT value FROM app_settings WHERE key = ?", {key});
    // A stored NULL gives the fallback, but a stored empty string is a value and is returned as it
    // is.
    return v.isNull() ? fallback : v.toString();
}

void set_setting(Connection& conn, const QString& key, const QString& value)
{
    // Inserts or overwrites in one statement. ON CONFLICT(key) relies on key being unique in the
    // table; SQLite rejects the statement otherwise.
    exec_sql(conn,
             "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, datetime('now')) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
             {key, value.isNull() ? QString("") : value});
}
