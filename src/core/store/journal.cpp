// The journal: recording the rows each action changes, reading them back,
// undoing an action and trimming old ones.
//
// The connection's pre-update hook sees every row a statement changes (the
// cascades of a foreign key included) with its values before and after.
// While an action is open those changes gather in the connection's recorder;
// the outermost action writes them to the journal just before it releases
// its savepoint, so the change and its record commit together or not at all.

// The pre-update hook's functions are declared only with this switch; the
// system's SQLite is built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include "core/store/journal.h"

#include "core/errors.h"
#include "core/store/repository.h"
#include "core/timeutil.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

// ---------------------------------------------------------------- the recorder

struct JournalTable {
    // The name again as text, because the key in `tables` is UTF-8 bytes while a change carries a
    // QString.
    QString name;
    // In the order of the table's column ids, so an index here is the index the pre-update hook
    // uses for the same column. The owner indexes and `context` below rest on that order.
    QStringList columns;
    // Indexes of the columns that name owners and build the label; -1: none.
    int client_id = -1;
    // A row can belong to several owners at once: a project's row carries its client as well as
    // itself, so its changes are found from both histories.
    int project_id = -1;
    int voice_actor_id = -1;
    QVector<int> context; // the unchanged columns an update carries for its words
};

// A statement the recorder prepares once for the life of the connection.
class KeptStatement {
public:
    // Not copyable: the object owns its statement, and a copy would finalize the same one twice.
    KeptStatement() = default;
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;
    ~KeptStatement() { release(); }

    // Prepared on first use; ready for binding and stepping.
    sqlite3_stmt* get(sqlite3* db, const char* sql)
    {
        // The text counts only on the first call; later calls return the statement already
        // prepared, whatever they pass. Each object must therefore be given one text and one
        // connection for as long as it is held.
        if (!st_) {
            const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr);
            if (rc != SQLITE_OK) {
                // Leaves the object empty before throwing, so the next call prepares again and
                // doesn't return a failed statement.
                sqlite3_finalize(st_);
                st_ = nullptr;
                throw SQLite::Exception(db, rc);
            }
        }
        return st_;
    }
    // May be called repeatedly, or before the first use: finalizing a null statement does nothing.
    // A later get() prepares the statement afresh.
    void release()
    {
        sqlite3_finalize(st_);
        st_ = nullptr;
    }

private:
    sqlite3_stmt* st_ = nullptr;
};

// One per connection, created by recorder_of(). The hook appends to `changes` while an action is
// open and no pause holds; JournalAction opens and closes the nesting, and the outermost commit
// hands the list to write_journal().
struct JournalRecorder {
    // Raised and lowered by JournalAction. The hook records nothing at 0, so a statement run
    // outside any action leaves no trace in the journal.
    int depth = 0;  // open actions
    // A count, not a flag, so that the end of an inner pause doesn't end the outer one.
    int paused = 0; // open pauses
    // Counts up and is never lowered, which gives each savepoint of the connection a name of its
    // own even when actions nest.
    int savepoints = 0;
    // The outermost action's kind; a nested action's own kind is not kept.
    QString kind;
    // Set by undo_action() once its action is open; write_journal() stores it and marks the action
    // it names as undone.
    std::optional<qint64> undoes;
    // In the order the rows changed. The undo walks the stored changes backwards, so this order
    // must reach the journal intact.
    QVector<JournalChange> changes;
    // By the table's name in UTF-8, as the hook is given it.
    QHash<QByteArray, JournalTable> tables;
    // The version `tables` was read at. It starts at -1 so that the first action loads the tables.
    qint64 schema_version = -1;
    // SQLite holds one pre-update hook per connection, with a pointer to this recorder, so it is
    // set once and the recorder must live as long as the hook can fire.
    bool hooked = false;
    KeptStatement version, insert_action, insert_change;
};

// SQLite will not fully close a connection that still has statements prepared on it, so these have
// to go first. The recorder stays usable: each statement is prepared again when next asked for.
void release_journal_statements(JournalRecorder& r)
{
    r.version.release();
    r.insert_action.release();
    r.insert_change.release();
}

namespace {

// The one column the undo treats leniently: a different time stamp alone doesn't count as a later
// change of the row.
const QLatin1String UPDATED_AT("updated_at");

// The columns an update's words may need although they did not change.
const QStringList CONTEXT_COLUMNS = {
    QStringLiteral("currency"),       QStringLiteral("fee_currency"),  QStringLiteral("total_amount"),
    QStringLiteral("amount"),         QStringLiteral("fee"),           QStringLiteral("project_number"),
    QStringLiteral("title"),          QStringLiteral("display_name"),  QStringLiteral("company_name"),
    QStringLiteral("doc_type"),       QStringLiteral("doc_number"),    QStringLiteral("client_id"),
    QStringLiteral("project_id"),     QStringLiteral("voice_actor_id"), QStringLiteral("voice_actor_name_snapshot"),
    QStringLiteral("key"),            QStringLiteral("payment_date"),
};

// Settings that are the screens' own state or the backup's bookkeeping, not
// the studio's records: never journaled. Secrets are never written to the
// journal either.
bool unjournaled_setting(const QString& key)
{
    // These match only at the start of a key: "ui_scale" is left out, while "my_ui_scale" is not
    // caught by "ui_".
    static const QStringList prefixes = {QStringLiteral("ui_"),      QStringLiteral("window_"),
                                         QStringLiteral("panel_"),   QStringLiteral("backup_"),
                                         QStringLiteral("last_"),    QStringLiteral("journal_")};
    for (const QString& p : prefixes)
        if (key.startsWith(p))
            return true;
    // These two match anywhere in the key and in any case, so "smtp_Password" is left out too.
    return key.contains(QLatin1String("password"), Qt::CaseInsensitive)
        || key.contains(QLatin1String("secret"), Qt::CaseInsensitive);
}

// Copies the value out, because SQLite's pointers hold only during the hook's call while the
// change is kept until the commit. Text and blobs are copied by their byte count, so a zero byte
// inside doesn't cut them short. NULL becomes an invalid QVariant.
QVariant value_of(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default:
        return QVariant();
    }
}

bool is_null(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool is_number(const QVariant& v)
{
    const auto id = v.typeId();
    return id == QMetaType::LongLong || id == QMetaType::Int || id == QMetaType::Double;
}

// Equal as SQLite stores them: numbers by value, texts by their characters.
bool same_value(const QVariant& a, const QVariant& b)
{
    // Two nulls are equal here, unlike in SQL, and a null equals nothing else: an empty text and
    // NULL are different values.
    if (is_null(a) || is_null(b))
        return is_null(a) && is_null(b);
    // An integer and a real compare as reals, so 100 equals 100.0; two integers compare exactly,
    // without a detour through a double that would lose digits of large ones.
    if (is_number(a) && is_number(b)) {
        if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double)
            return a.toDouble() == b.toDouble();
        return a.toLongLong() == b.toLongLong();
    }
    // Without this the text comparison at the end would take the number 5 and the text "5" for the
    // same value.
    if (is_number(a) != is_number(b))
        return false;
    // Bytes are compared as bytes; turning them into text first could make different blobs look
    // alike.
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    return a.toString() == b.toString();
}

// No id for a table without the column (index -1), for a row shorter than the index and for a
// NULL; each is stored as NULL in the journal.
std::optional<qint64> id_at(const QVector<QVariant>& values, int index)
{
    if (index < 0 || index >= values.size() || is_null(values[index]))
        return std::nullopt;
    return values[index].toLongLong();
}

// Empty both for a missing column and for a NULL, so the label builders need not tell the two
// apart.
QString text_at(const JournalTable& t, const QVector<QVariant>& values, const char* column)
{
    const int i = t.columns.indexOf(QLatin1String(column));
    return i < 0 || is_null(values[i]) ? QString() : values[i].toString();
}

// The record's name as the journal's search finds it.
QString label_of(const QString& table, const JournalTable& t, const QVector<QVariant>& v)
{
    auto text = [&](const char* c) { return text_at(t, v, c); };
    // Drops the empty parts before joining, so a client with no company name doesn't get a label
    // that begins with a space.
    auto join = [](QStringList parts) {
        parts.removeAll(QString());
        return parts.join(QLatin1Char(' '));
    };
    if (table == QLatin1String("clients"))
        return join({text("company_name"), text("display_name"), text("responsible_person_name")});
    if (table == QLatin1String("projects"))
        return join({text("project_number"), text("title")});
    if (table == QLatin1String("voice_actors"))
        return text("display_name");
    // Amount with two decimals, currency and date: 1500 UAH paid on 2026-03-01 gives "1500.00 UAH
    // 2026-03-01", so a search for any of the three parts finds the payment.
    if (table == QLatin1String("client_payments") || table == QLatin1String("voice_actor_payments")) {
        const int i = t.columns.indexOf(QLatin1String("amount"));
        const QString amount = i < 0 ? QString() : QString::number(v[i].toDouble(), 'f', 2);
        return join({amount, text("currency"), text("payment_date")});
    }
    if (table == QLatin1String("project_voice_actors"))
        return text("voice_actor_name_snapshot");
    if (table == QLatin1String("documents"))
        return text("doc_number");
    if (table == QLatin1String("document_projects"))
        return join({text("project_number_snapshot"), text("project_title_snapshot")});
    if (table == QLatin1String("email_send_history"))
        return join({text("sent_to_email"), text("subject_snapshot")});
    if (table == QLatin1String("app_settings"))
        return text("key");
    return QString();
}

void load_tables(JournalRecorder& r, SQLite::Database& db)
{
    // Read at every action: a statement kept prepared makes it a step.
    sqlite3_stmt* version = r.version.get(db.getHandle(), "PRAGMA schema_version");
    // Reset comes before the check of the result, so the kept statement is ready for the next
    // action even when this step failed.
    const int rc = sqlite3_step(version);
    const qint64 now = rc == SQLITE_ROW ? sqlite3_column_int64(version, 0) : -1;
    sqlite3_reset(version);
    if (rc != SQLITE_ROW)
        throw SQLite::Exception(db.getHandle(), rc);
    // The usual path: the schema is as it was, and the table list from an earlier action still
    // holds.
    if (now == r.schema_version)
        return;
    r.tables.clear();
    // The journal's tables are left out here, and that is what keeps the journal from recording
    // itself: the hook ignores a table it doesn't find in `tables`.
    SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "AND name NOT LIKE 'journal_%'");
    QStringList tables;
    while (names.executeStep())
        tables.append(QString::fromStdString(names.getColumn(0).getString()));
    for (const QString& name : tables) {
        JournalTable t;
        t.name = name;
        SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
        info.bind(1, name.toStdString());
        while (info.executeStep())
            t.columns.append(QString::fromStdString(info.getColumn(0).getString()));
        // indexOf() gives -1 for a column the table lacks, which id_at() later reads as "no
        // owner".
        const int id = t.columns.indexOf(QLatin1String("id"));
        t.client_id = t.columns.indexOf(QLatin1String("client_id"));
        t.project_id = t.columns.indexOf(QLatin1String("project_id"));
        t.voice_actor_id = t.columns.indexOf(QLatin1String("voice_actor_id"));
        // A record is its own owner.
        if (name == QLatin1String("clients"))
            t.client_id = id;
        else if (name == QLatin1String("projects"))
            t.project_id = id;
        else if (name == QLatin1String("voice_actors"))
            t.voice_actor_id = id;
        // Only the columns this table has; a table with none of them simply carries no context.
        for (const QString& c : CONTEXT_COLUMNS) {
            const int i = t.columns.indexOf(c);
            if (i >= 0)
                t.context.append(i);
        }
        r.tables.insert(name.toUtf8(), t);
    }
    // Set last: if reading the tables throws midway, the old version stays and the next action
    // reads them all again.
    r.schema_version = now;
}

void on_preupdate(void* context, sqlite3* db, int op, const char* schema, const char* table_name, sqlite3_int64 old_key,
                  sqlite3_int64 new_key)
{
    // The cheap way out comes first, since the hook runs for each changed row of the connection,
    // also outside actions. Changes in attached or temporary databases are passed over: the undo
    // addresses its tables by name alone.
    auto* r = static_cast<JournalRecorder*>(context);
    if (r->depth == 0 || r->paused > 0 || std::strcmp(schema, "main") != 0)
        return;
    // The key wraps SQLite's own bytes without copying them, which is fine for a lookup that ends
    // before the hook returns; it must not be kept.
    const auto found = r->tables.constFind(QByteArray::fromRawData(table_name, qsizetype(std::strlen(table_name))));
    if (found == r->tables.constEnd())
        return; // the journal's own tables, SQLite's, or one made since the action began
    const JournalTable& t = *found;
    const QString& table = t.name;
    // The smaller of the two counts, so that no index runs past the row or past the known names if
    // the table gained or lost a column since the list was read.
    const int n = std::min<int>(sqlite3_preupdate_count(db), t.columns.size());

    // Both start as nulls. An insert leaves `before` so and a delete leaves `after` so, because
    // SQLite has no old values for the one and no new values for the other.
    QVector<QVariant> before(n), after(n);
    if (op != SQLITE_INSERT)
        for (int i = 0; i < n; ++i) {
            sqlite3_value* v = nullptr;
            if (sqlite3_preupdate_old(db, i, &v) == SQLITE_OK && v)
                before[i] = value_of(v);
        }
    if (op != SQLITE_DELETE)
        for (int i = 0; i < n; ++i) {
            sqlite3_value* v = nullptr;
            if (sqlite3_preupdate_new(db, i, &v) == SQLITE_OK && v)
                after[i] = value_of(v);
        }
    // The row's id column holds the row id itself.
    const int id_column = t.columns.indexOf(QLatin1String("id"));
    // Taken from the hook's own keys, so that the id in the record and the row id the undo looks
    // the row up by are the same number.
    if (id_column >= 0 && id_column < n) {
        if (op != SQLITE_INSERT)
            before[id_column] = QVariant(static_cast<qint64>(old_key));
        if (op != SQLITE_DELETE)
            after[id_column] = QVariant(static_cast<qint64>(new_key));
    }
    // A deleted row is judged by what it was, any other by what it has become.
    const QVector<QVariant>& row = op == SQLITE_DELETE ? before : after;
    if (table == QLatin1String("app_settings") && unjournaled_setting(text_at(t, row, "key")))
        return;

    // Builds one change from the side of the row that `values` gives; `old` is used by an update
    // alone. Ids and label come from the same side, so a renamed project is labelled with its new
    // title.
    auto record = [&](JournalOp kind, qint64 row_id, const QVector<QVariant>& values, const QVector<QVariant>* old) {
        JournalChange c;
        c.table = table;
        c.row_id = row_id;
        c.op = kind;
        for (int i = 0; i < n; ++i) {
            if (kind == JournalOp::Update) {
                // A change of type counts even when the value is equal: 100 becoming 100.0 is
                // recorded, so the undo can put back the integer.
                if (same_value((*old)[i], values[i]) && (*old)[i].typeId() == values[i].typeId())
                    continue;
                c.fields.append({t.columns[i], (*old)[i], values[i]});
            } else if (kind == JournalOp::Insert) {
                // An insert's NULL columns are left out to keep the record short.
                if (!is_null(values[i]))
                    c.fields.append({t.columns[i], QVariant(), values[i]});
            } else {
                // A delete keeps its NULLs as well: the undo inserts the row with each column
                // named, so a column that was NULL comes back as NULL and not as the column's
                // default.
                c.fields.append({t.columns[i], values[i], QVariant()});
            }
        }
        if (kind == JournalOp::Update) {
            // An UPDATE that set each column to the value it already had leaves no record, and an
            // action made only of such statements writes no entry at all.
            if (c.fields.isEmpty())
                return;
            for (int i : t.context)
                if (i < n && same_value((*old)[i], values[i]))
                    c.context.insert(t.columns[i], values[i]);
        }
        // These are the indexed columns read_journal() searches by, so a change with no id here
        // doesn't show in that owner's history.
        c.client_id = id_at(values, t.client_id);
        c.project_id = id_at(values, t.project_id);
        c.voice_actor_id = id_at(values, t.voice_actor_id);
        if (table == QLatin1String("app_settings")) {
            // A client's templates are kept under "client_<id>_…".
            static const QRegularExpression client_key(QStringLiteral("^client_(\\d+)_"));
            // The key "client_42_invoice" files the setting's change under client 42; a key of
            // another form has no owner.
            const auto m = client_key.match(text_at(t, values, "key"));
            if (m.hasMatch())
                c.client_id = m.captured(1).toLongLong();
            // The loop above adds the key only when it did not change. Here it is set in either
            // case, so the words for a setting can always name it.
            if (kind == JournalOp::Update)
                c.context.insert(QStringLiteral("key"), text_at(t, values, "key"));
        }
        c.label = label_of(table, t, values);
        r->changes.append(std::move(c));
    };

    if (op == SQLITE_INSERT)
        record(JournalOp::Insert, new_key, after, nullptr);
    else if (op == SQLITE_DELETE)
        record(JournalOp::Delete, old_key, before, nullptr);
    else if (old_key == new_key)
        record(JournalOp::Update, new_key, after, &before);
    else {
        // A row given another id: as the journal sees it, one gone and one made.
        record(JournalOp::Delete, old_key, before, nullptr);
        // The delete has to stand before the insert: the undo goes backwards, so it removes the
        // row under the new id first and then restores the old one.
        record(JournalOp::Insert, new_key, after, nullptr);
    }
}

// Creates the recorder on first use and sets the hook on the connection. The hook gets a bare
// pointer, so the slot must go on holding this same recorder while the hook is set.
JournalRecorder& recorder_of(Connection& conn)
{
    auto& slot = conn.journal_recorder();
    if (!slot)
        slot = std::make_shared<JournalRecorder>();
    if (!slot->hooked) {
        sqlite3_preupdate_hook(conn.handle(), &on_preupdate, slot.get());
        slot->hooked = true;
    }
    return *slot;
}

// ---------------------------------------------------------------- encoding

// Time stamps, the commonest texts of the records ("2024-05-01T10:20:30" as
// the store writes them, "2024-05-01 10:20:30" as SQLite does), are written
// as their seconds since 1970 under a tag of ours for each form: 6 bytes
// instead of 20. Any other text, or one that would not read back the same,
// stays text.
const QCborTag STAMP_WITH_T = QCborTag(6);
// The two tags tell the separators apart, so that decoding gives back the same nineteen
// characters. Stored records depend on both numbers; changing either would make old stamps
// unreadable.
const QCborTag STAMP_WITH_SPACE = QCborTag(7);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
qint64 days_from_civil(int y, int m, int d)
{
    // The year is counted from March, which puts the leap day at its end and spares the month
    // formula an exception. 2024-05-01 gives era 5, year of era 24, day of year 61 and day of era
    // 8827: 5 * 146097 + 8827 - 719468 = 19844 days.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Accepts only what stamp_text() will write back character for character; anything else returns
// none and is stored as plain text. For "2024-05-01T10:20:30" it gives 19844 * 86400 + 37230 =
// 1714558830 and sets `with_t`. The text is taken as it stands, with no time zone applied.
std::optional<qint64> stamp_seconds(const QString& text, bool& with_t)
{
    if (text.size() != 19 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') || text[13] != QLatin1Char(':')
        || text[16] != QLatin1Char(':') || (text[10] != QLatin1Char('T') && text[10] != QLatin1Char(' ')))
        return std::nullopt;
    // -1 for anything but digits, which each of the range checks below turns down. Only '0' to '9'
    // pass, since other scripts' digits would come back as different characters.
    auto number = [&](int from, int length) {
        int n = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    const int y = number(0, 4), mo = number(5, 2), d = number(8, 2);
    const int h = number(11, 2), mi = number(14, 2), sec = number(17, 2);
    if (y < 1000 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
        return std::nullopt;
    // An impossible date such as 2023-02-29 must stay text: counted in days it would read back as
    // 2023-03-01.
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > month_days[mo - 1] + (mo == 2 && leap ? 1 : 0))
        return std::nullopt;
    with_t = text[10] == QLatin1Char('T');
    return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec;
}

// The inverse of stamp_seconds(): 1714558830 splits into day 19844 and 37230 seconds, which give
// 2024-05-01 and 10:20:30.
QString stamp_text(qint64 seconds, bool with_t)
{
    qint64 days = seconds / 86400;
    qint64 rest = seconds % 86400;
    // Division rounds towards zero, so a time before 1970 needs a day borrowed: -1 becomes day -1
    // and 86399 seconds, that is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // civil_from_days
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const int doe = int(days - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp + (mp < 10 ? 3 : -9);
    // January and February belong to the year that began the March before, so they take one more.
    const qint64 y = yoe + era * 400 + (m <= 2);
    return QStringLiteral("%1-%2-%3%4%5:%6:%7")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(d, 2, 10, QLatin1Char('0'))
        .arg(with_t ? QLatin1Char('T') : QLatin1Char(' '))
        .arg(rest / 3600, 2, 10, QLatin1Char('0'))
        .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(rest % 60, 2, 10, QLatin1Char('0'));
}

// The inverse of write_value(). A null, an item missing from its array and any kind not written
// there all read as an invalid QVariant, which the rest of the code treats as NULL.
QVariant variant_of(const QCborValue& v)
{
    if (v.isInteger())
        return QVariant(static_cast<qint64>(v.toInteger()));
    if (v.isDouble())
        return QVariant(v.toDouble());
    if (v.isString())
        return v.toString();
    if (v.isByteArray())
        return v.toByteArray();
    if (v.isTag() && (v.tag() == STAMP_WITH_T || v.tag() == STAMP_WITH_SPACE) && v.taggedValue().isInteger())
        return stamp_text(v.taggedValue().toInteger(), v.tag() == STAMP_WITH_T);
    return QVariant();
}

// The studio's column names as the journal writes them: a name in this list
// as its place in it (one byte for the first 24, two for the rest), any other
// as its text. Records keep their names whatever the schema becomes, and the
// list only ever grows at its end, so that every record ever written reads
// back as it was written.
const std::array<const char*, 64> COLUMN_CODES = {
    // 0-23: what nearly every record carries
    "id", "created_at", "updated_at", "project_id", "voice_actor_id", "client_id", "currency", "amount", "fee",
    "fee_currency", "paid_to_actor", "voice_actor_name_snapshot", "total_amount", "client_paid", "project_number",
    "title", "created_date", "work_status", "payment_date", "comment", "notes", "display_name", "company_name", "key",
    // 24-
    "value", "project_folder_path", "responsible_person_name", "phone", "email", "requisites_text", "legal_block_text",
    "authorized_signer_name", "authorized_signer_position", "contract_number", "contract_date_text", "doc_type",
    "doc_number", "related_invoice_id", "with_contract", "contract_number_snapshot", "contract_date_snapshot",
    "file_path", "document_id", "project_number_snapshot", "project_title_snapshot", "project_date_snapshot",
    "amount_snapshot", "currency_snapshot", "sent_to_email", "sent_at", "subject_snapshot", "body_snapshot",
    "template_key", "payment_id", "rate", "source", "rate_date", "first_name", "last_name", "payment_details_text",
    "photo_path", "is_active", "deleted_at", "supplier_requisites_text",
};

// The table is built once from COLUMN_CODES; -1 means the name has no code and is written out in
// full.
int column_code(const QString& name)
{
    static const QHash<QString, int> codes = [] {
        QHash<QString, int> h;
        for (int i = 0; i < int(COLUMN_CODES.size()); ++i)
            h.insert(QString::fromLatin1(COLUMN_CODES[i]), i);
        return h;
    }();
    return codes.value(name, -1);
}

// Text is a name written in full, an integer a place in the list. A number outside the list comes
// back as its digits, so the field is still shown and not lost.
QString column_name(const QCborValue& v)
{
    if (!v.isInteger())
        return v.toString();
    const qint64 code = v.toInteger();
    return code >= 0 && code < qint64(COLUMN_CODES.size()) ? QString::fromLatin1(COLUMN_CODES[size_t(code)])
                                                           : QString::number(code);
}

void write_name(QCborStreamWriter& w, const QString& name)
{
    const int code = column_code(name);
    if (code >= 0)
        w.append(qint64(code));
    else
        w.append(QStringView(name));
}

void write_value(QCborStreamWriter& w, const QVariant& v)
{
    // Null is written explicitly so that the old and new values keep their places in the field's
    // array.
    if (is_null(v)) {
        w.append(nullptr);
        return;
    }
    // Integers and reals are written as different CBOR types, so 100 and 100.0 each come back with
    // the type they had.
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        w.append(v.toLongLong());
        break;
    case QMetaType::Double:
        w.append(v.toDouble());
        break;
    case QMetaType::QByteArray:
        w.appendByteString(v.toByteArray().constData(), v.toByteArray().size());
        break;
    default: {
        const QString text = v.toString();
        bool with_t = false;
        // Judged by the text's form alone, not by the column: a note that consists of exactly such
        // a stamp is packed too, and reads back unchanged.
        if (const std::optional<qint64> seconds = stamp_seconds(text, with_t)) {
            w.append(with_t ? STAMP_WITH_T : STAMP_WITH_SPACE);
            w.append(*seconds);
        } else {
            w.append(QStringView(text));
        }
        break;
    }
    }
}

// [[name, old, new], ...] (an insert has no old value, a delete no new one)
// and, for an update, its context as a last map from name to value.
QByteArray encode_change(const JournalChange& c)
{
    QByteArray data;
    data.reserve(64 + 16 * c.fields.size());
    QCborStreamWriter w(&data);
    // The length is declared ahead, so it must count the context map as one more item. An amount
    // going from 100.0 to 150.0 with its currency unchanged becomes [[7, 100.0, 150.0], {6:
    // "UAH"}], with 7 and 6 the codes of "amount" and "currency".
    w.startArray(quint64(c.fields.size() + (c.context.isEmpty() ? 0 : 1)));
    for (const JournalField& f : c.fields) {
        // An update's field has three items, the others two. The single value of an insert or a
        // delete doesn't say which side it is; decode_change() learns that from the operation.
        w.startArray(c.op == JournalOp::Update ? 3 : 2);
        write_name(w, f.name);
        if (c.op != JournalOp::Insert)
            write_value(w, f.old_value);
        if (c.op != JournalOp::Delete)
            write_value(w, f.new_value);
        w.endArray();
    }
    if (!c.context.isEmpty()) {
        w.startMap(quint64(c.context.size()));
        for (auto it = c.context.begin(); it != c.context.end(); ++it) {
            write_name(w, it.key());
            write_value(w, it.value());
        }
        w.endMap();
    }
    w.endArray();
    return data;
}

// Needs `c.op` set beforehand, because it decides whether a field's one value is the new or the
// old one.
void decode_change(JournalChange& c, const QByteArray& data)
{
    const QCborArray fields = QCborValue::fromCbor(data).toArray();
    for (const QCborValue& item : fields) {
        // Fields are arrays, so a map among them can only be the update's context.
        if (item.isMap()) {
            const QCborMap context = item.toMap();
            for (auto it = context.begin(); it != context.end(); ++it)
                c.context.insert(column_name(it.key()), variant_of(it.value()));
            continue;
        }
        const QCborArray one = item.toArray();
        JournalField f{column_name(one.at(0)), QVariant(), QVariant()};
        if (c.op == JournalOp::Insert)
            f.new_value = variant_of(one.at(1));
        else if (c.op == JournalOp::Delete)
            f.old_value = variant_of(one.at(1));
        else {
            f.old_value = variant_of(one.at(1));
            f.new_value = variant_of(one.at(2));
        }
        c.fields.append(f);
    }
}

const char* op_code(JournalOp op) { return op == JournalOp::Insert ? "I" : op == JournalOp::Delete ? "D" : "U"; }

JournalOp op_of(const QString& code)
{
    // Any code other than "I" and "D" reads as an update.
    return code == QLatin1String("I") ? JournalOp::Insert : code == QLatin1String("D") ? JournalOp::Delete
                                                                                          : JournalOp::Update;
}

void bind_optional(sqlite3_stmt* st, int index, const std::optional<qint64>& v)
{
    if (v)
        sqlite3_bind_int64(st, index, *v);
    else
        sqlite3_bind_null(st, index);
}

void bind_text(sqlite3_stmt* st, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLite must take its own copy (SQLITE_TRANSIENT): the UTF-8 bytes are gone when this
    // function returns, before the statement is stepped.
    sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Steps an insert of the journal's and makes it ready for the next.
void run_insert(sqlite3* db, sqlite3_stmt* st)
{
    const int rc = sqlite3_step(st);
    // Reset and cleared before the result is checked, so a failed insert leaves the kept statement
    // usable and no value of one row can slip into the next.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc != SQLITE_DONE)
        throw SQLite::Exception(db, rc);
}

// Runs inside the outermost action's savepoint, before its release. An error thrown here leaves
// the action uncommitted, and its destructor then takes back the data together with whatever was
// already journaled.
qint64 write_journal(Connection& conn, JournalRecorder& r)
{
    sqlite3* db = conn.handle();
    sqlite3_stmt* action =
        r.insert_action.get(db, "INSERT INTO journal_actions (at, kind, undoes_action_id) VALUES (?, ?, ?)");
    bind_text(action, 1, now_iso());
    bind_text(action, 2, r.kind);
    bind_optional(action, 3, r.undoes);
    run_insert(db, action);
    // Read at once: each insert into journal_changes below moves the connection's last row id on.
    const qint64 action_id = sqlite3_last_insert_rowid(db);
    sqlite3_stmt* change = r.insert_change.get(db, "INSERT INTO journal_changes (action_id, table_name, row_id, op, "
                                                   "data, client_id, project_id, voice_actor_id, label) "
                                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const JournalChange& c : r.changes) {
        sqlite3_bind_int64(change, 1, action_id);
        bind_text(change, 2, c.table);
        sqlite3_bind_int64(change, 3, c.row_id);
        // The code is a literal that lives as long as the program, so unlike the texts it needs no
        // copy.
        sqlite3_bind_text(change, 4, op_code(c.op), 1, SQLITE_STATIC);
        const QByteArray data = encode_change(c);
        sqlite3_bind_blob(change, 5, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        bind_optional(change, 6, c.client_id);
        bind_optional(change, 7, c.project_id);
        bind_optional(change, 8, c.voice_actor_id);
        bind_text(change, 9, c.label);
        run_insert(db, change);
    }
    // Written with the undo's own entry, so an action is never marked undone without the undo that
    // did it.
    if (r.undoes)
        exec_sql(conn, "UPDATE journal_actions SET undone_by_action_id = ? WHERE id = ?", {action_id, *r.undoes});
    return action_id;
}

} // namespace

// ---------------------------------------------------------------- actions

JournalAction::JournalAction(Connection& conn, const char* kind) : conn_(conn)
{
    // A nested action joins the outermost one: its kind is dropped, its changes go into the same
    // list, and no entry of its own is written.
    JournalRecorder& r = recorder_of(conn);
    outermost_ = r.depth == 0;
    if (outermost_) {
        r.kind = QString::fromLatin1(kind);
        r.undoes.reset();
        r.changes.clear();
    }
    // Where this action's changes begin. If a nested action fails after the outer one recorded 3
    // changes and it added 2, the list is cut back to 3, in step with what its savepoint takes
    // back.
    mark_ = r.changes.size();
    savepoint_ = QStringLiteral("kelvo_action_%1").arg(++r.savepoints);
    // Run before the depth is raised: if it throws, no destructor follows to lower the depth
    // again.
    conn.db().exec(("SAVEPOINT " + savepoint_).toStdString());
    ++r.depth;
    if (outermost_) {
        // Inside the action's transaction, the schema's version is read in
        // the same read transaction as the action's own statements.
        try {
            load_tables(r, conn.db());
        } catch (...) {
            // The destructor doesn't run when a constructor throws, so what was begun is taken
            // back here: the depth first, then the savepoint.
            --r.depth;
            try {
                conn.db().exec(("ROLLBACK TO " + savepoint_).toStdString());
                conn.db().exec(("RELEASE " + savepoint_).toStdString());
            } catch (...) {
                // the transaction is gone already
            }
            throw;
        }
    }
}

// An action left without commit(), by an exception or an early return, is undone here. Nothing may
// escape a destructor during unwinding, hence the catch around the statements.
JournalAction::~JournalAction()
{
    if (done_)
        return;
    JournalRecorder& r = *conn_.journal_recorder();
    --r.depth;
    // The smaller size, because resize() with a larger one would fill the list with empty changes.
    r.changes.resize(std::min<qsizetype>(r.changes.size(), mark_));
    if (outermost_) {
        r.changes.clear();
        r.undoes.reset();
    }
    try {
        if (conn_.is_open()) {
            // ROLLBACK TO takes the changes back but leaves the savepoint open; only RELEASE
            // removes it and, for the outermost one, ends the transaction it began.
            conn_.db().exec(("ROLLBACK TO " + savepoint_).toStdString());
            conn_.db().exec(("RELEASE " + savepoint_).toStdString());
        }
    } catch (...) {
        // the transaction is gone already: nothing left to undo
    }
}

// Returns the id of the journal's entry, or 0 for a nested action and for one that changed no
// recorded row.
qint64 JournalAction::commit()
{
    JournalRecorder& r = *conn_.journal_recorder();
    qint64 id = 0;
    if (outermost_ && !r.changes.isEmpty())
        id = write_journal(conn_, r); // throws: the destructor rolls back
    conn_.db().exec(("RELEASE " + savepoint_).toStdString());
    // Set only after the release succeeded. If the release throws, for instance because a deferred
    // foreign key is still broken, the destructor finds the action open and rolls it back.
    done_ = true;
    --r.depth;
    if (outermost_) {
        r.changes.clear();
        r.undoes.reset();
    }
    return id;
}

// Goes through recorder_of() so that a pause also works before the connection's first action. Rows
// changed meanwhile are stored as usual but appear in no entry, so an undo can't restore them.
JournalPause::JournalPause(Connection& conn) : conn_(conn) { ++recorder_of(conn).paused; }

JournalPause::~JournalPause()
{
    // The recorder may have been dropped from the connection while the pause was open.
    if (auto& r = conn_.journal_recorder())
        --r->paused;
}

// ---------------------------------------------------------------- reading

namespace {

JournalChange change_of(SQLite::Statement& st)
{
    // id, action_id, table_name, row_id, op, data, client_id, project_id, voice_actor_id, label
    JournalChange c;
    c.id = st.getColumn(0).getInt64();
    c.action_id = st.getColumn(1).getInt64();
    c.table = QString::fromStdString(st.getColumn(2).getString());
    c.row_id = st.getColumn(3).getInt64();
    // Has to come before decode_change(), which reads `c.op`.
    c.op = op_of(QString::fromStdString(st.getColumn(4).getString()));
    const SQLite::Column data = st.getColumn(5);
    decode_change(c, QByteArray(static_cast<const char*>(data.getBlob()), data.getBytes()));
    auto opt = [&](int i) -> std::optional<qint64> {
        return st.getColumn(i).isNull() ? std::nullopt : std::optional<qint64>(st.getColumn(i).getInt64());
    };
    c.client_id = opt(6);
    c.project_id = opt(7);
    c.voice_actor_id = opt(8);
    c.label = QString::fromStdString(st.getColumn(9).getString());
    return c;
}

// change_of() reads these by position, so the two must be changed together.
const char* const CHANGE_COLUMNS =
    "id, action_id, table_name, row_id, op, data, client_id, project_id, voice_actor_id, label";

// Expects the five columns in the order given below. The changes are left empty for the caller to
// fill.
JournalEntry entry_of(SQLite::Statement& st)
{
    // id, at, kind, undoes_action_id, undone_by_action_id
    JournalEntry e;
    e.id = st.getColumn(0).getInt64();
    e.at = QString::fromStdString(st.getColumn(1).getString());
    e.kind = QString::fromStdString(st.getColumn(2).getString());
    if (!st.getColumn(3).isNull())
        e.undoes_action_id = st.getColumn(3).getInt64();
    if (!st.getColumn(4).isNull())
        e.undone_by_action_id = st.getColumn(4).getInt64();
    return e;
}

// A local day's start as the journal's UTC time text.
QString utc_of_local_day(const QString& day, int add_days)
{
    // A missing or malformed day gives an empty text, which read_journal() takes as no limit on
    // that side.
    const QDate d = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return QString();
    // Two hours ahead of UTC, the day "2026-01-15" starts at "2026-01-14T22:00:00". The upper
    // limit asks for the day after and compares with "<", so the last day is included whole. Times
    // in this fixed form sort as text in the order of time.
    return QDateTime(d.addDays(add_days), QTime(0, 0), QTimeZone::systemTimeZone())
        .toUTC()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

} // namespace

std::vector<JournalEntry> read_journal(Connection& conn, const JournalQuery& query)
{
    SQLite::Database& db = conn.db();
    QString owner_column;
    qint64 owner = 0;
    // One owner at most is used: the client goes before the project, the project before the voice
    // actor. With an owner given, the dates and the search are not applied.
    if (query.client_id) {
        owner_column = QStringLiteral("client_id");
        owner = *query.client_id;
    } else if (query.project_id) {
        owner_column = QStringLiteral("project_id");
        owner = *query.project_id;
    } else if (query.voice_actor_id) {
        owner_column = QStringLiteral("voice_actor_id");
        owner = *query.voice_actor_id;
    }

    // The actions, newest first: one read through the owner's index, or the
    // whole list with the search and the dates.
    QStringList where;
    QVector<QVariant> binds;
    QString sql;
    if (!owner_column.isEmpty()) {
        // A record's history begins when it was last made: an id the store
        // gave again after a delete starts afresh (an undone delete does not).
        const QString owner_table = query.client_id ? QStringLiteral("clients")
                                  : query.project_id ? QStringLiteral("projects")
                                                     : QStringLiteral("voice_actors");
        // If client 7 was made in action 3, deleted in action 9 and the id was given to a new
        // client in action 12, the history starts at 12. Inserts made by an undo are skipped, so a
        // restored client keeps its history from 3. With no insert on record this is 0 and nothing
        // is cut off.
        const qint64 since =
            query_value(conn,
                        "SELECT COALESCE(MAX(c.action_id), 0) FROM journal_changes c JOIN journal_actions a "
                        "ON a.id = c.action_id WHERE c.table_name = ? AND c.row_id = ? AND c.op = 'I' "
                        "AND a.kind <> 'undo'",
                        {owner_table, owner}, 0)
                .toLongLong();
        // DISTINCT, because an action that changed several rows of the owner would otherwise be
        // listed, and counted towards the limit, several times.
        sql = QStringLiteral("SELECT DISTINCT action_id FROM journal_changes WHERE %1 = ? AND action_id >= ?")
                  .arg(owner_column);
        binds = {owner, since};
    } else {
        sql = QStringLiteral("SELECT a.id FROM journal_actions a WHERE 1");
    }
    const QString from = utc_of_local_day(query.from_date, 0);
    const QString to = utc_of_local_day(query.to_date, 1);
    const QString search = query.search.trimmed();
    if (owner_column.isEmpty()) {
        if (!from.isEmpty()) {
            sql += QLatin1String(" AND a.at >= ?");
            binds.append(from);
        }
        if (!to.isEmpty()) {
            sql += QLatin1String(" AND a.at < ?");
            binds.append(to);
        }
        if (!search.isEmpty()) {
            sql += QLatin1String(" AND EXISTS (SELECT 1 FROM journal_changes c WHERE c.action_id = a.id "
                                 "AND c.label LIKE ? ESCAPE '\\')");
            QString pattern = search;
            // The backslash is doubled first; done later, it would double the ones just put before
            // % and _. A search for "50%" becomes "50\%" and finds the sign itself, not any text
            // after 50.
            pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('%'), QLatin1String("\\%"))
                .replace(QLatin1Char('_'), QLatin1String("\\_"));
            binds.append(QLatin1Char('%') + pattern + QLatin1Char('%'));
        }
        sql += QLatin1String(" ORDER BY a.id DESC LIMIT ?");
    } else {
        sql += QLatin1String(" ORDER BY action_id DESC LIMIT ?");
    }
    // SQLite reads a negative limit as none.
    binds.append(query.limit > 0 ? query.limit : -1);

    QVector<qint64> ids;
    {
        // The limit applies to actions, so their ids are picked first and the changes fetched
        // afterwards: a limit on joined rows would cut an action in half.
        ListingStatement st(conn, sql, binds);
        while (st.step())
            ids.append(st.integer(0));
    }
    std::vector<JournalEntry> entries;
    if (ids.isEmpty())
        return entries;
    const QString ids_text = ids_json(ids);
    // From an action's id to its place in `entries`, so the changes, which arrive in the order of
    // their own ids, can be handed out in one pass.
    std::map<qint64, size_t> index;
    {
        SQLite::Statement st(db, "SELECT id, at, kind, undoes_action_id, undone_by_action_id FROM journal_actions "
                                 "WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id DESC");
        st.bind(1, ids_text.toStdString());
        while (st.executeStep()) {
            index[st.getColumn(0).getInt64()] = entries.size();
            entries.push_back(entry_of(st));
        }
    }
    QString changes_sql = QStringLiteral("SELECT %1 FROM journal_changes WHERE action_id IN "
                                         "(SELECT value FROM json_each(?))")
                              .arg(QLatin1String(CHANGE_COLUMNS));
    // For an owner each entry holds only that owner's changes, which may be part of what the
    // action did. undo_action() reads the entry anew, with all of them.
    if (!owner_column.isEmpty())
        changes_sql += QStringLiteral(" AND %1 = ?").arg(owner_column);
    changes_sql += QLatin1String(" ORDER BY id");
    SQLite::Statement st(db, changes_sql.toStdString());
    st.bind(1, ids_text.toStdString());
    if (!owner_column.isEmpty())
        st.bind(2, static_cast<int64_t>(owner));
    while (st.executeStep()) {
        JournalChange c = change_of(st);
        const auto it = index.find(c.action_id);
        if (it != index.end())
            entries[it->second].changes.append(std::move(c));
    }
    return entries;
}

// The action with its full set of changes in the order they were recorded; none when the id is
// unknown or has been trimmed.
std::optional<JournalEntry> read_journal_entry(Connection& conn, qint64 action_id)
{
    SQLite::Database& db = conn.db();
    SQLite::Statement a(db, "SELECT id, at, kind, undoes_action_id, undone_by_action_id FROM journal_actions WHERE id = ?");
    a.bind(1, static_cast<int64_t>(action_id));
    if (!a.executeStep())
        return std::nullopt;
    JournalEntry e = entry_of(a);
    SQLite::Statement st(
        db, QStringLiteral("SELECT %1 FROM journal_changes WHERE action_id = ? ORDER BY id").arg(CHANGE_COLUMNS).toStdString());
    st.bind(1, static_cast<int64_t>(action_id));
    while (st.executeStep())
        e.changes.append(change_of(st));
    return e;
}

std::optional<qint64> last_undoable_action(Connection& conn)
{
    const QVariant id = query_value(conn,
                                    "SELECT MAX(id) FROM journal_actions WHERE kind <> 'undo' "
                                    "AND undone_by_action_id IS NULL");
    // MAX over no rows is a NULL, not an absent row. With actions 7 and 8 and 9 the undo of 8, the
    // answer is 7; once 9 is itself undone, 8 counts again, because its mark is cleared.
    if (is_null(id))
        return std::nullopt;
    return id.toLongLong();
}

int trim_journal(Connection& conn, int keep_days)
{
    // Zero or a negative number of days means the journal is kept whole.
    if (keep_days <= 0)
        return 0;
    const QString cutoff = QDateTime::currentDateTimeUtc().addDays(-keep_days).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Begins a transaction of its own, which SQLite refuses inside another, so this must not be
    // called while an action is open.
    SQLite::Transaction tx(conn.db());
    exec_sql(conn,
             "DELETE FROM journal_changes WHERE action_id IN (SELECT id FROM journal_actions WHERE at < ?)", {cutoff});
    // After the changes, since they are found through their actions' times. The result counts
    // actions, not changes.
    const int removed = exec_sql(conn, "DELETE FROM journal_actions WHERE at < ?", {cutoff});
    // An undo whose action went stays an entry of its own; it just no longer points back.
    exec_sql(conn,
             "UPDATE journal_actions SET undoes_action_id = NULL WHERE undoes_action_id IS NOT NULL "
             "AND undoes_action_id NOT IN (SELECT id FROM journal_actions)");
    tx.commit();
    return removed;
}

// ---------------------------------------------------------------- undo

namespace {

// Inside undo_action() the exception unwinds through the open JournalAction, whose destructor
// takes back the steps already made. That is why checks may come after changes there.
[[noreturn]] void refuse(const QString& why)
{
    throw KelvoError(QStringLiteral("Скасувати не можна: %1").arg(why), ErrorKind::Refused);
}

// The record as a sentence's object names it ("змінено проєкт «1042 Дубляж»").
QString record_words(const QString& table, const QString& label)
{
    static const QHash<QString, QString> nouns = {
        {QStringLiteral("clients"), QStringLiteral("замовника")},
        {QStringLiteral("projects"), QStringLiteral("проєкт")},
        {QStringLiteral("client_payments"), QStringLiteral("оплату замовника")},
        {QStringLiteral("payment_rates"), QStringLiteral("курс оплати")},
        {QStringLiteral("voice_actors"), QStringLiteral("підрядника")},
        {QStringLiteral("voice_actor_payments"), QStringLiteral("виплату підрядникові")},
        {QStringLiteral("project_voice_actors"), QStringLiteral("участь підрядника")},
        {QStringLiteral("documents"), QStringLiteral("документ")},
        {QStringLiteral("document_projects"), QStringLiteral("проєкт у документі")},
        {QStringLiteral("email_send_history"), QStringLiteral("запис про лист")},
        {QStringLiteral("app_settings"), QStringLiteral("налаштування")},
        {QStringLiteral("studio_profile"), QStringLiteral("реквізити студії")},
    };
    // A table without a noun here is still named, by a general word, and a row without a label by
    // its noun alone.
    const QString noun = nouns.value(table, QStringLiteral("запис"));
    return label.isEmpty() ? noun : QStringLiteral("%1 «%2»").arg(noun, label);
}

QString local_time_text(const QString& at_utc)
{
    QDateTime t = QDateTime::fromString(at_utc, Qt::ISODate);
    // The stored text has no zone and is parsed as local time. This keeps the clock reading and
    // only declares it UTC; toLocalTime() then converts, so 08:00 is shown as 10:00 two hours
    // ahead of UTC.
    t.setTimeZone(QTimeZone::utc());
    return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// The newest action after `after` that changed the row: its time, for the
// refusal's words.
QString later_action_time(Connection& conn, const QString& table, qint64 row_id, qint64 after)
{
    const QVariant at = query_value(conn,
                                    "SELECT a.at FROM journal_changes c JOIN journal_actions a ON a.id = c.action_id "
                                    "WHERE c.table_name = ? AND c.row_id = ? AND c.action_id > ? "
                                    "ORDER BY c.action_id DESC LIMIT 1",
                                    {table, row_id, after});
    // Empty when the journal knows of no later action, for instance when the row changed during a
    // pause; the refusal then leaves the time out.
    return is_null(at) ? QString() : local_time_text(at.toString());
}

// The label the journal last gave the row (for a record that is gone).
QString last_label(Connection& conn, const QString& table, qint64 row_id)
{
    return query_value(conn,
                       "SELECT label FROM journal_changes WHERE table_name = ? AND row_id = ? ORDER BY id DESC LIMIT 1",
                       {table, row_id}, QString())
        .toString();
}

// The values come back in the order of `columns`, which lets undo_action() compare them with the
// change's fields by index. None means the row is gone. Looking up by rowid also serves a table
// that has no id column.
std::optional<QVector<QVariant>> current_row(Connection& conn, const QString& table, const QStringList& columns,
                                             qint64 row_id)
{
    QStringList quoted;
    for (const QString& c : columns)
        quoted.append(QLatin1Char('"') + c + QLatin1Char('"'));
    ListingStatement st(conn,
                        QStringLiteral("SELECT %1 FROM \"%2\" WHERE rowid = ?").arg(quoted.join(QLatin1String(", ")), table),
                        {row_id});
    if (!st.step())
        return std::nullopt;
    QVector<QVariant> values;
    for (int i = 0; i < columns.size(); ++i)
        values.append(st.value(i));
    return values;
}

// The columns whose codes the undo checks before it writes an old value back.
const QStringList CURRENCY_COLUMNS = {QStringLiteral("currency"), QStringLiteral("fee_currency"),
                                      QStringLiteral("currency_snapshot")};

// The flag is part of the key, because a client and a voice actor can have the same id.
struct OwnerKey {
    bool client = true;
    qint64 id = 0;
    bool operator<(const OwnerKey& o) const { return std::tie(client, id) < std::tie(o.client, o.id); }
};

// Every client and actor whose balance the rows of `changes` touch.
std::set<OwnerKey> money_owners(Connection& conn, const QVector<JournalChange>& changes)
{
    std::set<OwnerKey> owners;
    auto value = [](const JournalChange& c, const char* name) -> std::optional<qint64> {
        for (const JournalField& f : c.fields)
            if (f.name == QLatin1String(name)) {
                // The new value where there is one, else the old one: a deleted row has only old
                // values.
                const QVariant& v = is_null(f.new_value) ? f.old_value : f.new_value;
                if (!is_null(v))
                    return v.toLongLong();
            }
        // A column an update left alone isn't among its fields but may be in its context.
        const QVariant v = c.context.value(QLatin1String(name));
        return is_null(v) ? std::nullopt : std::optional<qint64>(v.toLongLong());
    };
    for (const JournalChange& c : changes) {
        if (c.table == QLatin1String("projects") || c.table == QLatin1String("client_payments")) {
            std::optional<qint64> client = c.client_id;
            // The row itself is asked when the change carries no client.
            if (!client && c.table == QLatin1String("projects"))
                client = query_value(conn, "SELECT client_id FROM projects WHERE id = ?", {c.row_id}).toLongLong();
            if (client)
                owners.insert({true, *client});
        } else if (c.table == QLatin1String("voice_actor_payments") || c.table == QLatin1String("project_voice_actors")) {
            std::optional<qint64> actor = c.voice_actor_id ? c.voice_actor_id : value(c, "voice_actor_id");
            if (!actor && c.table == QLatin1String("project_voice_actors"))
                actor = query_value(conn, "SELECT voice_actor_id FROM project_voice_actors WHERE id = ?", {c.row_id})
                            .toLongLong();
            // A missing row or a NULL turns into 0 above, which is no actor's id.
            if (actor && *actor > 0)
                owners.insert({false, *actor});
        }
    }
    return owners;
}

CurrencyMap balance_of(Repo& repo, const OwnerKey& owner)
{
    return owner.client ? repo.get_client_money(owner.id).balance : repo.get_voice_actor_money(owner.id).balance;
}

QString owner_name(Connection& conn, const OwnerKey& owner)
{
    const QVariant name = owner.client
        ? query_value(conn, "SELECT COALESCE(NULLIF(company_name, ''), display_name) FROM clients WHERE id = ?", {owner.id})
        : query_value(conn, "SELECT display_name FROM voice_actors WHERE id = ?", {owner.id});
    return name.toString();
}

struct ForeignKey {
    QString column;
    QString parent;
    QString parent_column;
};

QVector<ForeignKey> foreign_keys(Connection& conn, const QString& table)
{
    QVector<ForeignKey> keys;
    ListingStatement st(conn, QStringLiteral("SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?)"), {table});
    // SQLite gives no parent column when the key was declared without one and so refers to the
    // primary key; "id" is taken then.
    while (st.step())
        keys.append({st.text(0), st.text(1), st.text(2).isEmpty() ? QStringLiteral("id") : st.text(2)});
    return keys;
}

// Null both for a field the change doesn't have and for one that was NULL; has_field() tells them
// apart.
QVariant field_value(const JournalChange& c, const QString& name, bool old_side)
{
    for (const JournalField& f : c.fields)
        if (f.name == name)
            return old_side ? f.old_value : f.new_value;
    return QVariant();
}

bool has_field(const JournalChange& c, const QString& name)
{
    return std::any_of(c.fields.begin(), c.fields.end(), [&](const JournalField& f) { return f.name == name; });
}

} // namespace

UndoResult undo_action(Connection& conn, qint64 action_id)
{
    // Read whole and checked before anything is opened, so these three refusals leave the database
    // untouched.
    const std::optional<JournalEntry> entry = read_journal_entry(conn, action_id);
    if (!entry)
        throw KelvoError(QStringLiteral("Цієї дії вже немає в журналі."), ErrorKind::NotFound);
    if (entry->undone_by_action_id)
        throw KelvoError(QStringLiteral("Цю дію вже скасовано."), ErrorKind::Refused);
    if (entry->changes.isEmpty())
        throw KelvoError(QStringLiteral("Ця дія нічого не змінила."), ErrorKind::Refused);

    Repo repo(conn);
    UndoResult result;
    // From here on each refusal rolls back. The hook records the undo's own changes like any
    // action's, which makes the undo an entry that can be undone in turn and lets the checks below
    // see what the cascades removed.
    JournalAction action(conn, "undo");
    JournalRecorder& r = *conn.journal_recorder();
    // Set after the action has opened, because an outermost action clears it on opening.
    r.undoes = action_id;
    // A delete brings back parents and children in the order they went;
    // the keys between them are checked once all are back.
    conn.db().exec("PRAGMA defer_foreign_keys = ON");

    const std::set<OwnerKey> owners = money_owners(conn, entry->changes);
    std::map<OwnerKey, CurrencyMap> balances_before;
    // Taken before the first row is put back; the final check compares against these.
    for (const OwnerKey& o : owners)
        balances_before[o] = balance_of(repo, o);

    // The rows the undone action touched. Any other row found among the undo's changes was reached
    // by a cascade.
    QSet<QPair<QString, qint64>> own_rows;
    for (const JournalChange& c : entry->changes)
        own_rows.insert({c.table, c.row_id});
    const int undo_mark = r.changes.size();
    auto removed_by_this_undo = [&](const JournalChange& c) {
        // Looks through what the hook has recorded since the undo began, so it also finds rows
        // that no statement here named.
        for (int i = undo_mark; i < r.changes.size(); ++i)
            if (r.changes[i].table == c.table && r.changes[i].row_id == c.row_id && r.changes[i].op == JournalOp::Delete)
                return true;
        return false;
    };
    // Never returns, since refuse() throws; the code after a call may rely on the row being there
    // and unchanged.
    auto changed_later = [&](const JournalChange& c) {
        const QString when = later_action_time(conn, c.table, c.row_id, action_id);
        refuse(QStringLiteral("після цієї дії змінено %1%2. Спершу скасуйте пізнішу зміну.")
                   .arg(record_words(c.table, c.label),
                        when.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(when)));
    };
    auto check_currency = [&](const QString& column, const QVariant& code) {
        // "MULTI" passes as it is and isn't looked up among the currencies.
        if (!CURRENCY_COLUMNS.contains(column) || is_null(code) || code.toString() == QLatin1String("MULTI"))
            return;
        // Otherwise the undo could bring back an amount in a currency the studio no longer works
        // with.
        if (!repo.is_currency_active(code.toString()))
            refuse(QStringLiteral("валюту %1 видалено або вимкнено в налаштуваннях.").arg(code.toString()));
    };

    QVector<const JournalChange*> brought_back;
    // Last change first, so each step finds the row as its change left it. If an action inserted a
    // project and then updated it, the update is taken back first; only then do the inserted
    // values match and the row can be deleted.
    for (auto it = entry->changes.crbegin(); it != entry->changes.crend(); ++it) {
        const JournalChange& c = *it;
        QStringList columns;
        for (const JournalField& f : c.fields)
            columns.append(f.name);
        const std::optional<QVector<QVariant>> now = current_row(conn, c.table, columns, c.row_id);
        QString quoted_table = QLatin1Char('"') + c.table + QLatin1Char('"');

        if (c.op == JournalOp::Insert) {
            if (!now) {
                if (removed_by_this_undo(c))
                    continue; // went with its parent a step ago
                changed_later(c);
            }
            for (int i = 0; i < c.fields.size(); ++i)
                if (c.fields[i].name != UPDATED_AT && !same_value((*now)[i], c.fields[i].new_value))
                    changed_later(c);
            // May take other rows with it through cascades. Those are recorded too and checked
            // after the loop.
            exec_sql(conn, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted_table), {c.row_id});
        } else if (c.op == JournalOp::Update) {
            if (!now)
                changed_later(c);
            QStringList sets;
            QVector<QVariant> binds;
            for (int i = 0; i < c.fields.size(); ++i) {
                const JournalField& f = c.fields[i];
                // Compared by value only, so a number that has since been stored as 100.0 in place
                // of 100 is not taken for a later edit.
                const bool same = same_value((*now)[i], f.new_value);
                if (f.name == UPDATED_AT) {
                    if (!same)
                        continue; // a later edit's time stays
                } else if (!same) {
                    changed_later(c);
                }
                // The old value is the one about to be written, so that is the currency that has
                // to be active.
                check_currency(f.name, f.old_value);
                sets.append(QStringLiteral("\"%1\" = ?").arg(f.name));
                binds.append(f.old_value);
            }
            // Empty when the change was of the time stamp alone and a later edit has moved it
            // since; there is nothing to write then.
            if (!sets.isEmpty()) {
                binds.append(c.row_id);
                exec_sql(conn, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(quoted_table, sets.join(", ")),
                         binds);
            }
        } else {
            // SQLite can give a deleted row's id to a new row. The label shown second is the
            // latest the journal has for that id, so it names the row that holds it now.
            if (now) {
                refuse(QStringLiteral("місце запису %1 вже зайняв новий запис «%2».")
                           .arg(record_words(c.table, c.label), last_label(conn, c.table, c.row_id)));
            }
            if (c.table == QLatin1String("projects")) {
                // The number may have been given to another project since the delete. The check
                // comes before the insert so that the refusal can name the number. A NULL number
                // matches nothing and passes.
                const QVariant number = field_value(c, QStringLiteral("project_number"), true);
                if (!is_null(query_value(conn, "SELECT id FROM projects WHERE project_number = ?", {number})))
                    refuse(QStringLiteral("номер проєкту %1 уже має інший проєкт.").arg(number.toString()));
            }
            if (c.table == QLatin1String("documents")) {
                const QVariant number = field_value(c, QStringLiteral("doc_number"), true);
                const QVariant type = field_value(c, QStringLiteral("doc_type"), true);
                if (!is_null(query_value(conn, "SELECT id FROM documents WHERE doc_type = ? AND doc_number = ?",
                                         {type, number})))
                    refuse(QStringLiteral("документ з номером %1 уже є.").arg(number.toString()));
                const QString path = field_value(c, QStringLiteral("file_path"), true).toString();
                // The undo restores the record, not the file. A file that is gone doesn't stop it;
                // the path goes into the result for the caller to report.
                if (!path.isEmpty() && !QFileInfo::exists(path))
                    result.missing_files.append(path);
            }
            QStringList names, marks;
            QVector<QVariant> binds;
            const bool has_id = has_field(c, QStringLiteral("id"));
            // A table without an id column gets its row id named explicitly, so the row returns
            // under the id the journal's records know it by. Elsewhere the id is among the fields.
            if (!has_id) {
                names.append(QStringLiteral("rowid"));
                marks.append(QStringLiteral("?"));
                binds.append(c.row_id);
            }
            for (const JournalField& f : c.fields) {
                check_currency(f.name, f.old_value);
                names.append(QLatin1Char('"') + f.name + QLatin1Char('"'));
                marks.append(QStringLiteral("?"));
                binds.append(f.old_value);
            }
            exec_sql(conn,
                     QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(quoted_table, names.join(QLatin1String(", ")), marks.join(QLatin1String(", "))),
                     binds);
            // The pointers stay good because `entry` is const and outlives the list.
            brought_back.append(&c);
        }
    }

    // No engagement without its project, no payment without its owner: the
    // parents of every row brought back exist now.
    for (const JournalChange* c : brought_back) {
        // Checked after the loop because a parent may come back in a later step than its child.
        // Left to the deferred keys, a missing parent would fail only at the release, without
        // saying which record is missing.
        for (const ForeignKey& key : foreign_keys(conn, c->table)) {
            const QVariant parent = field_value(*c, key.column, true);
            // An empty reference needs no parent.
            if (is_null(parent))
                continue;
            const QVariant found =
                query_value(conn, QStringLiteral("SELECT 1 FROM \"%1\" WHERE \"%2\" = ?").arg(key.parent, key.parent_column),
                            {parent});
            if (is_null(found))
                refuse(QStringLiteral("%1 видалено пізніше, а без нього не повернути %2.")
                           .arg(record_words(key.parent, last_label(conn, key.parent, parent.toLongLong())),
                                record_words(c->table, c->label)));
        }
    }
    // Whatever else moved hangs on the records: a later payment, engagement
    // or document that a cascade would take with it.
    for (int i = undo_mark; i < r.changes.size(); ++i) {
        // Say the action made client 12 and a payment was added for that client later. If deleting
        // the client cascades to the payment, the hook records it; the payment isn't in
        // `own_rows`, so the undo is refused and both stay.
        const JournalChange& c = r.changes[i];
        if (!own_rows.contains({c.table, c.row_id}))
            refuse(QStringLiteral("від цього залежить пізніший запис: %1.").arg(record_words(c.table, c.label)));
    }
    // Nothing paid from a balance that does not cover it.
    for (const OwnerKey& o : owners) {
        const CurrencyMap after = balance_of(repo, o);
        const CurrencyMap& before = balances_before[o];
        for (auto it = after.begin(); it != after.end(); ++it) {
            // A currency the owner had no balance in before counts as 0.
            const double was = before.value(it.key(), 0.0);
            // Both conditions are needed: the balance is below zero and lower than it was. Going
            // from 500 to -300 is refused; going from -300 to -100 passes, since the undo improves
            // it. The small margin absorbs the rounding of doubles.
            if (it.value() < -1e-9 && it.value() < was - 1e-9)
                refuse(QStringLiteral("баланс %1 «%2» у %3 не покриє оплачених %4.")
                           .arg(o.client ? QStringLiteral("замовника") : QStringLiteral("підрядника"), owner_name(conn, o),
                                it.key(), o.client ? QStringLiteral("проєктів") : QStringLiteral("робіт")));
        }
    }
    // An undo of an undo brings its action back: that action stands again.
    if (entry->kind == QLatin1String("undo") && entry->undoes_action_id)
        exec_sql(conn, "UPDATE journal_actions SET undone_by_action_id = NULL WHERE id = ?", {*entry->undoes_action_id});
    // Writes the undo's entry and marks the undone action in the same savepoint. The release also
    // checks the deferred foreign keys when it ends the transaction; if one is broken it throws,
    // and the whole undo is taken back.
    result.action_id = action.commit();
    return result;
}
