#pragma once

// The studio's journal: every change the store writes, grouped by the user
// action that made it, and the undo of any action.
//
// Recording. Each writing operation of the store runs inside a
// `JournalAction` (its transaction). While one is open, the connection sees
// every row that changes in the studio's tables, cascades of a delete
// included, with its old and new values; when the outermost action commits,
// those changes are written to the journal in the same transaction. Writes
// made outside any action (the schema's own upgrade steps, a restore) are
// not recorded.
//
// Tables: `journal_actions` (one row per action: when, which operation, the
// action it undoes and the action that undid it) and `journal_changes` (one
// row per changed record: table, row id, insert/update/delete, the fields
// with old and new values, and the client, project and voice actor it
// belongs to, for the history of each).

#include "core/store/db.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>
#include <vector>

class Repo;

// ------------------------------------------------------------ recording

// One user action: the transaction of a writing operation of the store.
// Nested actions (an operation calling another) join the outermost one; a
// nested action that fails rolls back its own part only. Destroyed without
// commit(), the action rolls back and records nothing.
class JournalAction {
public:
    // `kind` names the operation ("update_project"); it stays in the journal.
    JournalAction(Connection& conn, const char* kind);
    ~JournalAction();
    JournalAction(const JournalAction&) = delete;
    JournalAction& operator=(const JournalAction&) = delete;

    // Commits (the outermost: writes the journal rows and ends the
    // transaction); gives the action's id, 0 when it changed nothing (then
    // no journal row is written) or when it is nested.
    qint64 commit();

private:
    Connection& conn_;
    bool outermost_ = false;
    bool done_ = false;
    int mark_ = 0; // changes recorded before this action began
    QString savepoint_;
};

// Writes of this connection are not recorded while one of these lives (the
// schema's upgrade, a restore's clean-ups, a seeding tool's bulk load).
class JournalPause {
public:
    explicit JournalPause(Connection& conn);
    ~JournalPause();
    JournalPause(const JournalPause&) = delete;
    JournalPause& operator=(const JournalPause&) = delete;

private:
    Connection& conn_;
};

// ------------------------------------------------------------ reading

enum class JournalOp { Insert, Update, Delete };

struct JournalField {
    QString name;      // the column
    QVariant old_value; // null for an insert
    QVariant new_value; // null for a delete
};

// One record changed by an action.
struct JournalChange {
    qint64 id = 0;
    qint64 action_id = 0;
    QString table;  // "projects", "client_payments", ...
    qint64 row_id = 0;
    JournalOp op = JournalOp::Update;
    // Update: the changed fields only. Insert and delete: every field of the row.
    QVector<JournalField> fields;
    // What the record belongs to, from its own values.
    std::optional<qint64> client_id;
    std::optional<qint64> project_id;
    std::optional<qint64> voice_actor_id;
    QString label; // the record's name as the journal's search finds it
    // Update: some unchanged fields the words need (a price's currency, a
    // project's number and title, a name), from the row as it was.
    QVariantMap context;
};

struct JournalEntry {
    qint64 id = 0;
    QString at;   // UTC, yyyy-MM-ddTHH:mm:ss
    QString kind; // the operation, or "undo"
    std::optional<qint64> undoes_action_id;
    std::optional<qint64> undone_by_action_id; // set while that undo stands
    QVector<JournalChange> changes; // in the order they were made
};

struct JournalQuery {
    // At most one owner: the changes of that record and of what belongs to it.
    std::optional<qint64> client_id;
    std::optional<qint64> project_id;
    std::optional<qint64> voice_actor_id;
    QString search;    // in the records' names and numbers, case-insensitive
    QString from_date; // local days yyyy-MM-dd, inclusive; empty: open
    QString to_date;
    int limit = 500; // actions, newest first
};

// Newest first. With an owner, each entry carries only that owner's changes.
std::vector<JournalEntry> read_journal(Connection& conn, const JournalQuery& query);
std::optional<JournalEntry> read_journal_entry(Connection& conn, qint64 action_id);

// The action Ctrl+Z undoes: the newest one that is not an undo and is not
// undone. None when there is nothing to undo.
std::optional<qint64> last_undoable_action(Connection& conn);

// ------------------------------------------------------------ undo

struct UndoResult {
    qint64 action_id = 0;  // the undo's own action
    // Files the undone action removed from disk: the records are back, the
    // files are not.
    QStringList missing_files;
};

// Undoes action `action_id` as a new action of kind "undo". Before anything
// is kept it checks the money rules (no paid mark a balance does not cover,
// no engagement without its project, no document number twice, no removed
// or switched-off currency back in use) and that no later action changed the
// same fields or hangs on the records; when one stands in the way it throws
// KelvoError (ErrorKind::Refused) saying which, and nothing is written.
UndoResult undo_action(Connection& conn, qint64 action_id);

// ------------------------------------------------------------ size

// The setting: keep the journal's actions for this many days; "0" or none:
// keep all.
inline const QString JOURNAL_KEEP_DAYS_KEY = QStringLiteral("journal_keep_days");

// Removes the actions older than `keep_days` days (none when 0); gives how
// many went.
int trim_journal(Connection& conn, int keep_days);

// ------------------------------------------------------------ words

// The action in Ukrainian for the journal's lists: a title ("Проєкт 1042
// змінено") and one line per change ("Ціну змінено: 1500.00 грн → 1800.00
// грн", "Оплату 500.00 $ розподілено на проєкт 1042"). Long actions end
// with "… і ще N змін".
QString journal_action_title(const JournalEntry& entry);
QStringList journal_change_lines(const JournalEntry& entry, int max_lines = 6);
