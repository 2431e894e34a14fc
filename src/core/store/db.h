#pragma once

#include "core/store/row.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

struct IntegrityGate;
struct JournalRecorder;
// Finalizes the statements the journal keeps prepared on the connection
// (core/store/journal.cpp); the connection calls it before it closes.
void release_journal_statements(JournalRecorder& recorder);

// When connect checks the file's integrity ("PRAGMA quick_check"):
// - Now: before it returns; a damaged file throws.
// - InBackground: on its own read-only connection on another thread, while
//   the caller goes on. Until the verdict is in, every statement that would
//   write to the file waits for it; a damaged file refuses them all, so
//   nothing is ever written to it. A file that is not yet in WAL mode is
//   checked at once.
enum class IntegrityCheck { Now, InBackground };

namespace SQLite {
class Database;
class Statement;
}
struct sqlite3;
struct sqlite3_stmt;

// What a use of the connection after a restore closed it says.
inline const QString CONNECTION_CLOSED_TEXT =
    QStringLiteral("З'єднання з базою даних закрито після відновлення: запустіть програму знову.");

// The one database connection of the process. Only a restore closes it; any
// use after that fails with a clear error instead of touching a file.
class Connection {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // ReadWrite creates the file when it is missing; ReadOnly never writes
    // and maps the file for large reads (for reading beside the main
    // connection, e.g. on another thread).
    explicit Connection(const QString& db_path, Mode mode = Mode::ReadWrite);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLite::Database& db();
    sqlite3* handle();
    bool is_open() const { return static_cast<bool>(db_); }
    void close();
    const QString& path() const { return path_; }

    // The integrity check of the file (see connect): waits for its verdict
    // and throws the refusal when the file is damaged. At once when the
    // check has ended or was never started in the background.
    void wait_until_checked();
    // Calls `done` with the check's refusal text (empty when the file is
    // sound) once the check has ended: at once when it has, otherwise on the
    // checking thread. An empty function cancels an earlier one.
    void when_checked(std::function<void(const QString& refusal)> done);

    // What the journal (core/store/journal.h) keeps of the action in progress;
    // made by the first action on this connection.
    std::shared_ptr<JournalRecorder>& journal_recorder() { return journal_; }

private:
    friend std::shared_ptr<Connection> connect(const QString&, IntegrityCheck);
    QString path_;
    // Declared before db_: the connection's write gate points into it.
    std::shared_ptr<IntegrityGate> gate_;
    // Declared before db_: the connection's change hook points into it.
    std::shared_ptr<JournalRecorder> journal_;
    std::unique_ptr<SQLite::Database> db_;
    // connect found the file sound or handed its verdict to gate_; a file
    // refused there (or opened without connect) never has its log taken in.
    bool sound_ = false;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// Opens (creating when needed) the SQLite file: foreign keys on, the
// Ukrainian collation and Unicode-aware LIKE registered. A file that exists
// is only read here; init_db turns on the WAL journal.
ConnectionPtr connect(const QString& db_path, IntegrityCheck check = IntegrityCheck::Now);

// Why the program could not write to the database at `db_path` (the file,
// or the folder its journal files go to, is not the user's to write), in the
// user's words and with the place; empty when it can.
QString database_write_refusal(const QString& db_path);

// For tests: `hook` runs on the checking thread before each background
// integrity check (to hold it while a test issues statements). Empty: none.
void set_integrity_check_hook_for_tests(std::function<void()> hook);

// Whether init_db would change nothing in the file: every table and index
// exists, every added column is there and the one-time clean-ups are done.
bool schema_is_current(Connection& conn);

// Creates what is missing and brings an older file up to date, then turns on
// the WAL journal. Either the whole step succeeds or the file is left exactly
// as it was.
void init_db(Connection& conn);

int get_next_project_number(Connection& conn);
QString get_setting(Connection& conn, const QString& key, const QString& fallback = QString());
void set_setting(Connection& conn, const QString& key, const QString& value);

// ---- statement helpers shared by the store and the services ----

// Binds values by position (1-based in SQL, in list order here): a null
// QVariant binds NULL, integers and booleans bind as 64-bit integers, reals as
// doubles, everything else as UTF-8 text.
void bind_values(SQLite::Statement& st, std::initializer_list<QVariant> values);
void bind_values(SQLite::Statement& st, const QVector<QVariant>& values);

// The value of the current row's column as a QVariant (qint64, double, QString, null).
QVariant column_value(SQLite::Statement& st, int index);

// The text last read from a column, for ListingStatement::text.
struct TextAbove {
    std::string bytes;
    QString text;
    bool set = false;
};

// A query read with the plain sqlite3 calls, for listings of many rows: each
// value read through a wrapper object costs more than the read itself. Binds
// as bind_values does; a failure throws SQLite::Exception, as the wrapper does.
class ListingStatement {
public:
    ListingStatement(Connection& conn, const QString& sql, const QVector<QVariant>& binds = {});
    ~ListingStatement();
    ListingStatement(const ListingStatement&) = delete;
    ListingStatement& operator=(const ListingStatement&) = delete;

    // Goes to the next row; false after the last.
    bool step();
    int column_count() const;
    QString column_name(int c) const;
    int type(int c) const; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
    qint64 integer(int c) const;
    double real(int c) const;
    // The column's bytes as SQLite holds them (UTF-8 for a text), valid until
    // the next step.
    QByteArrayView utf8(int c) const;
    QString text(int c) const;
    // The text of column `c`; equal to the text above (the last one read into
    // `above`), it shares that string: statuses, currencies, dates and names
    // repeat down a listing, and sharing saves an allocation per cell and the
    // memory of thousands of copies.
    const QString& text(int c, TextAbove& above) const;
    // The value as column_value gives it; a text shares `above` as text() does.
    QVariant value(int c, TextAbove& above) const;
    QVariant value(int c) const;

private:
    [[noreturn]] void fail(int code);

    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// A JSON array of ids, bound as text to "IN (SELECT value FROM json_each(?))".
QString ids_json(const QVector<qint64>& ids);

// Runs a query and gives its rows. `extra_columns` are reserved (null) fields
// that the caller fills in afterwards without copying the column list.
Rows query_rows(Connection& conn, const QString& sql, const QVector<QVariant>& binds = {},
                const QStringList& extra_columns = {});

// The first column of the first row, or `fallback` when there is no row.
QVariant query_value(Connection& conn, const QString& sql, const QVector<QVariant>& binds = {},
                     const QVariant& fallback = QVariant());

// Executes one statement; gives the number of changed rows.
int exec_sql(Connection& conn, const QString& sql, const QVector<QVariant>& binds = {});

qint64 last_insert_id(Connection& conn);

// Registers the collation "UKR" (Ukrainian alphabetical order without regard to
// case) and a LIKE that folds case over all of Unicode. Called by connect.
void register_unicode_functions(sqlite3* db);

// Sorts rows by a name in the order of the "UKR" collation, then by `id`:
// one collation key per row instead of converting both texts on every
// comparison, as an ORDER BY ... COLLATE UKR must.
void sort_rows_ukr(Rows& rows, const std::function<QString(const Row&)>& name);

// The same order for records of any kind: the indexes of `names` sorted by
// name in the "UKR" collation, then by the matching `ids`.
std::vector<qsizetype> ukr_order(const QStringList& names, const QVector<qint64>& ids);
