/*
 * Keeps the searchable texts of seven tables in memory, one long folded string per kind of record,
 * and answers queries by scanning those strings. The first build reads a database file on a
 * background thread with a connection of its own; other databases are read at once on the caller's
 * connection. An update hook collects the ids written since, and the next search reads those rows
 * again before it scans. A search folds the query, tries it in several spellings, merges and ranks
 * the matches per kind, and goes back to the database just for the lines it shows.
 */
#include "core/search/studio_search.h"

#include "core/background_thread.h"
#include "core/money/cents.h"
#include "core/money/currency.h"
#include "core/money/sums.h"
#include "core/search/search_text.h"

#include <sqlite3.h>

#include <QCollator>
#include <QDate>
#include <QLocale>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

// ---------------------------------------------------------------- the index

namespace {

// The tables the index reads, in the order of SearchChanges::rows.
enum Table { T_CLIENTS, T_PROJECTS, T_ACTORS, T_DOCUMENTS, T_CLIENT_PAYMENTS, T_ACTOR_PAYMENTS, T_EMAILS, TABLE_COUNT };

// Indexed by Table, so the order must follow the enum. The update hook compares these names with
// the table SQLite reports, and hit_table returns some of them.
const char* const TABLE_NAMES[TABLE_COUNT] = {"clients",         "projects",
                                              "voice_actors",    "documents",
                                              "client_payments", "voice_actor_payments",
                                              "email_send_history"};

// Between fields and after each record's last field.
constexpr char16_t SEP = u'\x01';

// The source of a payment or a note within its kind.
enum PaymentSource : quint8 { FROM_CLIENT = 0, FROM_ACTOR = 1 };
// The values also set the order of notes that match equally well: add_note gives a higher source a
// higher band, so clients' notes come before those of projects, actors and documents.
enum NoteSource : quint8 { NOTE_CLIENT = 0, NOTE_PROJECT = 1, NOTE_ACTOR = 2, NOTE_DOCUMENT = 3 };

// Records added after the first build sort after the ranked ones.
constexpr qint64 UNRANKED = qint64(1) << 40;

// What the index knows of a record besides its text. The other columns are read from the database
// when a line is shown.
struct Entry {
    qint64 id = 0;
    qint64 order = 0; // lower first among equally good matches
    qint64 cents = 0; // payments only
    // Stays 0 for kinds filled from a single table; payments and notes need it to tell apart equal
    // ids of different tables.
    quint8 source = 0;
    // Cleared on removal while the record's text stays in place until the next compaction, so a
    // scan has to test it.
    bool alive = true;
};

// Puts the source above bit 56 so that equal ids of two tables do not collide: client payment 7
// has key 7, actor payment 7 has key 2^56 + 7. Ids must be non-negative and below 2^56.
qint64 entry_key(quint8 source, qint64 id) { return (qint64(source) << 56) | id; }

// The records of one kind, their fields laid end to end in one string so that a single forward
// search covers them. Fields {"ab", "c"} turn the initial string into SEP ab SEP c SEP, and starts
// becomes {1, 6}. Records are appended or marked dead, never edited in place.
struct KindIndex {
    // The leading separator gives the first field a character before it, so scan can look at hay[p
    // - 1] without a bounds test.
    QString hay = QString(SEP);
    // Holds one element more than entries; the last is the end of the string and the start of the
    // record added next.
    std::vector<qint32> starts{1}; // record r is [starts[r], starts[r + 1])
    std::vector<Entry> entries;
    QHash<qint64, qint32> where; // entry_key → live record
    int dead = 0;

    // Appends without looking for an earlier record of the same key. A row read again must be
    // removed first, or its old record stays alive and can no longer be reached through `where`.
    void add(const Entry& entry, const QStringList& fields)
    {
        const auto r = qint32(entries.size());
        for (const QString& f : fields) {
            // An empty field still gets its separator, so a field's number depends on its place in
            // the list alone. describe relies on this when it tests for field 3 or 4.
            hay += f;
            hay += SEP;
        }
        starts.push_back(qint32(hay.size()));
        entries.push_back(entry);
        where.insert(entry_key(entry.source, entry.id), r);
    }

    // Does nothing for an unknown key, which is the normal case for a new row and for a row
    // without a note.
    void remove(quint8 source, qint64 id)
    {
        const auto found = where.find(entry_key(source, id));
        if (found == where.end())
            return;
        entries[size_t(*found)].alive = false;
        // Counts the dead for live() and for the decision to compact in _catch_up.
        ++dead;
        where.erase(found);
    }

    int live() const { return int(entries.size()) - dead; }

    // Drops the records removed since the last time, keeping the others'
    // folded texts as they are.
    void compact()
    {
        // Record numbers change here, so matches found earlier no longer fit the index. _catch_up
        // compacts before the scans of a search begin.
        KindIndex fresh;
        fresh.hay.reserve(hay.size());
        for (size_t r = 0; r < entries.size(); ++r) {
            if (!entries[r].alive)
                continue;
            // The slice includes the record's last separator, and the fresh string already begins
            // with one, so the layout stays the same as add makes it.
            fresh.hay += QStringView(hay).mid(starts[r], starts[r + 1] - starts[r]);
            fresh.starts.push_back(qint32(fresh.hay.size()));
            // Taken before the push below, when the size of entries is still the number this
            // record is about to get.
            fresh.where.insert(entry_key(entries[r].source, entries[r].id), qint32(fresh.entries.size()));
            fresh.entries.push_back(entries[r]);
        }
        *this = std::move(fresh);
    }
};

// A NULL column reads as an empty string, so the loaders and the lines need no test for it.
QString text_of(ListingStatement& st, int c)
{
    return st.type(c) == SQLITE_NULL ? QString() : st.text(c);
}

QString folded(ListingStatement& st, int c)
{
    return search_fold(text_of(st, c));
}

// yyyymmdd of a stored date (YYYY-MM-DD or DD.MM.YYYY), 0 when unreadable.
qint64 day_number(const QString& date)
{
    // Both forms take ten characters, so cutting there drops a time of day after the date.
    // 2024-03-05 and 05.03.2024 both give 20240305.
    QDate d = QDate::fromString(date.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::fromString(date.left(10), QStringLiteral("dd.MM.yyyy"));
    return d.isValid() ? qint64(d.year()) * 10000 + d.month() * 100 + d.day() : 0;
}

// The condition starts with AND, so the query before it must already have a WHERE, hence the
// "WHERE 1" in several loaders. One parameter carries the whole list as JSON, whatever its length.
// Without a list the text is empty and the query reads the full table.
QString id_filter(const char* column, const QVector<qint64>* ids)
{
    if (!ids)
        return QString();
    return QStringLiteral(" AND %1 IN (SELECT value FROM json_each(?))").arg(QLatin1String(column));
}

// The counterpart of id_filter: both must get the same pointer, so that a parameter is bound
// exactly when the query has a placeholder for it.
QVector<QVariant> id_binds(const QVector<qint64>* ids)
{
    if (!ids)
        return {};
    return {ids_json(*ids)};
}

} // namespace

// The whole index, one KindIndex per kind. A table may feed two kinds, its own and Notes, so
// forget and load have to agree on which kinds a table reaches.
struct SearchIndexData {
    KindIndex kinds[SEARCH_KIND_COUNT];

    KindIndex& of(SearchKind kind) { return kinds[int(kind)]; }
    const KindIndex& of(SearchKind kind) const { return kinds[int(kind)]; }

    // Forgets the records of `table` with these ids (before they are read again).
    void forget(Table table, const QVector<qint64>& ids)
    {
        // An id stands for a row's own record and for its note, where the table has notes. Ids
        // that were never indexed pass without effect, so inserted, changed and deleted rows can
        // all be sent through here.
        for (qint64 id : ids) {
            switch (table) {
            case T_CLIENTS:
                of(SearchKind::Clients).remove(0, id);
                of(SearchKind::Notes).remove(NOTE_CLIENT, id);
                break;
            case T_PROJECTS:
                of(SearchKind::Projects).remove(0, id);
                of(SearchKind::Notes).remove(NOTE_PROJECT, id);
                break;
            case T_ACTORS:
                of(SearchKind::Actors).remove(0, id);
                of(SearchKind::Notes).remove(NOTE_ACTOR, id);
                break;
            case T_DOCUMENTS:
                of(SearchKind::Documents).remove(0, id);
                of(SearchKind::Notes).remove(NOTE_DOCUMENT, id);
                break;
            case T_CLIENT_PAYMENTS:
                of(SearchKind::Payments).remove(FROM_CLIENT, id);
                break;
            case T_ACTOR_PAYMENTS:
                of(SearchKind::Payments).remove(FROM_ACTOR, id);
                break;
            case T_EMAILS:
                of(SearchKind::Emails).remove(0, id);
                break;
            default:
                break;
            }
        }
    }

    // Gives a note its place among the notes of all sources. A source's band is 2^42 wide, while
    // ranks, negated numbers and UNRANKED (2^40) plus an id stay near its centre for ordinary ids,
    // so bands do not mix. A note that folds to nothing gets no record.
    void add_note(quint8 source, qint64 id, const QString& note, qint64 order)
    {
        const QString f = search_fold(note);
        if (!f.isEmpty())
            of(SearchKind::Notes).add({.id = id, .order = qint64(source) * UNRANKED * 4 + order, .source = source}, {f});
    }

    // Reads the records of `table` (those with `ids`, or all) into the index.
    void load(Connection& conn, Table table, const QVector<qint64>* ids)
    {
        // Adds records without dropping older ones: before a reading by ids, forget must have run
        // for the same ids. An id whose row is gone or filtered out yields no row and so stays
        // forgotten.
        switch (table) {
        case T_CLIENTS: {
            ListingStatement st(conn,
                                QStringLiteral("SELECT id, company_name, display_name, responsible_person_name, email, "
                                               "phone, notes FROM clients WHERE 1")
                                    + id_filter("id", ids),
                                id_binds(ids));
            // Rows are gathered first because their order among equals comes from sorting the
            // names, which needs the full list before the first entry is added.
            struct Loaded {
                qint64 id;
                QString name;
                QStringList fields;
                QString notes;
            };
            std::vector<Loaded> rows;
            while (st.step()) {
                const QString company = text_of(st, 1).trimmed();
                const QString display = text_of(st, 2).trimmed();
                const QString name = company.isEmpty() ? display : company;
                const QString shown = search_fold(name);
                const QString other = search_fold(display);
                // The places are fixed: name, other name, person, email, phone. A display name
                // equal to the one shown leaves its place empty rather than moving the others,
                // since describe knows email as 3 and phone as 4.
                rows.push_back({st.integer(0), name,
                                {shown, other == shown ? QString() : other, folded(st, 3), folded(st, 4),
                                 phone_digits(text_of(st, 5))},
                                text_of(st, 6)});
            }
            add_ranked(SearchKind::Clients, NOTE_CLIENT, rows, ids != nullptr);
            break;
        }
        case T_PROJECTS: {
            ListingStatement st(conn,
                                QStringLiteral("SELECT id, project_number, title, notes FROM projects WHERE 1")
                                    + id_filter("id", ids),
                                id_binds(ids));
            // The negated number puts higher project numbers first among equals. As a field of its
            // own, the number matches as a whole field when the query is exactly that number.
            KindIndex& k = of(SearchKind::Projects);
            while (st.step()) {
                const qint64 id = st.integer(0);
                const qint64 number = st.integer(1);
                k.add({.id = id, .order = -number}, {QString::number(number), folded(st, 2)});
                add_note(NOTE_PROJECT, id, text_of(st, 3), -number);
            }
            break;
        }
        case T_ACTORS: {
            // Removed actors are left out by the query itself, so reading a removed actor's id
            // again takes it out of the index once forget has run. Email and phone keep places 3
            // and 4, as for clients.
            ListingStatement st(conn,
                                QStringLiteral("SELECT id, display_name, first_name, last_name, email, phone, notes "
                                               "FROM voice_actors WHERE deleted_at IS NULL")
                                    + id_filter("id", ids),
                                id_binds(ids));
            struct Loaded {
                qint64 id;
                QString name;
                QStringList fields;
                QString notes;
            };
            std::vector<Loaded> rows;
            while (st.step()) {
                const QString name = text_of(st, 1).trimmed();
                rows.push_back({st.integer(0), name,
                                {search_fold(name), folded(st, 2), folded(st, 3), folded(st, 4),
                                 phone_digits(text_of(st, 5))},
                                text_of(st, 6)});
            }
            add_ranked(SearchKind::Actors, NOTE_ACTOR, rows, ids != nullptr);
            break;
        }
        case T_DOCUMENTS: {
            // A document of a removed actor with no client is no longer reachable.
            ListingStatement st(conn,
                                QStringLiteral("SELECT d.id, d.doc_number, d.file_path, d.notes FROM documents d "
                                               "LEFT JOIN voice_actors va ON va.id = d.voice_actor_id "
                                               "WHERE (d.client_id IS NOT NULL OR (va.id IS NOT NULL AND "
                                               "va.deleted_at IS NULL))")
                                    + id_filter("d.id", ids),
                                id_binds(ids));
            // Field 0 is the number and field 1 the bare file name, so folders in the path cannot
            // match. Newer ids come first among equals.
            KindIndex& k = of(SearchKind::Documents);
            while (st.step()) {
                const qint64 id = st.integer(0);
                k.add({.id = id, .order = -id}, {folded(st, 1), search_fold(QFileInfo(text_of(st, 2)).fileName())});
                add_note(NOTE_DOCUMENT, id, text_of(st, 3), -id);
            }
            break;
        }
        case T_CLIENT_PAYMENTS:
        case T_ACTOR_PAYMENTS: {
            // Both payment tables feed one kind; the source kept in the entry says which table an
            // id belongs to.
            const bool client = table == T_CLIENT_PAYMENTS;
            const QString sql =
                client ? QStringLiteral("SELECT id, amount, payment_date, comment FROM client_payments p WHERE 1")
                       : QStringLiteral("SELECT p.id, p.amount, p.payment_date, p.comment FROM voice_actor_payments p "
                                        "JOIN voice_actors va ON va.id = p.voice_actor_id WHERE va.deleted_at IS NULL");
            // Both queries name the payment table p, so the same filter fits either.
            ListingStatement st(conn, sql + id_filter("p.id", ids), id_binds(ids));
            KindIndex& k = of(SearchKind::Payments);
            while (st.step()) {
                const qint64 id = st.integer(0);
                const qint64 cents = money::cents_of(st.value(1));
                const qint64 day = day_number(text_of(st, 2));
                // Later days come first, and higher ids first within a day: day 20240305 with id 7
                // gives -20240305000000007. An unreadable date has day 0 and goes after the dated
                // ones. The day decides as long as ids stay below 1 000 000 000.
                k.add({.id = id,
                       .order = -(day * 1000000000 + id),
                       .cents = cents,
                       .source = quint8(client ? FROM_CLIENT : FROM_ACTOR)},
                      {money::cents_text(cents), folded(st, 3)});
            }
            break;
        }
        case T_EMAILS: {
            ListingStatement st(conn,
                                QStringLiteral("SELECT id, subject_snapshot, sent_to_email FROM email_send_history "
                                               "WHERE 1")
                                    + id_filter("id", ids),
                                id_binds(ids));
            // Subject is field 0 and recipient field 1, with the newest ids first among equals.
            KindIndex& k = of(SearchKind::Emails);
            while (st.step()) {
                const qint64 id = st.integer(0);
                k.add({.id = id, .order = -id}, {folded(st, 1), folded(st, 2)});
            }
            break;
        }
        default:
            break;
        }
    }

    // Clients and actors come in the order of their names among equals;
    // records read again later sort after the ranked ones.
    template <typename Loaded>
    void add_ranked(SearchKind kind, quint8 note_source, std::vector<Loaded>& rows, bool later)
    {
        // Stays all zero, and unread, when rows are read again later.
        std::vector<qint64> rank(rows.size(), 0);
        if (!later) {
            // A collator of this build's own: the build may run beside the
            // window's thread, which sorts with the store's.
            QCollator collator(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            // Sort keys are computed once per name, so the comparisons of the sort do not collate
            // the strings anew.
            std::vector<std::pair<QCollatorSortKey, size_t>> keys;
            keys.reserve(rows.size());
            for (size_t i = 0; i < rows.size(); ++i)
                keys.emplace_back(collator.sortKey(rows[i].name), i);
            // Names that collate as equal are ordered by id, which keeps the ranking the same from
            // one build to the next.
            std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
                const int c = a.first.compare(b.first);
                return c != 0 ? c < 0 : rows[a.second].id < rows[b.second].id;
            });
            // Turns the sorted list back into a rank per row. For the names B, A the sorted
            // positions are 1, 0, so row 1 gets rank 0 and row 0 gets rank 1.
            for (size_t i = 0; i < keys.size(); ++i)
                rank[keys[i].second] = qint64(i);
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            const Loaded& row = rows[i];
            // A single changed row cannot be ranked without the other names, so it goes after the
            // ranked ones, by id, until the next full build.
            const qint64 o = later ? UNRANKED + row.id : rank[i];
            of(kind).add({.id = row.id, .order = o}, row.fields);
            add_note(note_source, row.id, row.notes, o);
        }
    }

    // Meant for an empty index, since load does not drop what is already there.
    void load_all(Connection& conn)
    {
        for (int t = 0; t < TABLE_COUNT; ++t)
            load(conn, Table(t), nullptr);
    }
};

// Rows written since the index last read them, per table.
struct SearchChanges {
    // Sets, so a row written many times between two searches is read again once.
    QSet<qint64> rows[TABLE_COUNT];
    // Lets a search with nothing to catch up on skip the tables.
    bool any = false;
};

namespace {

// Every search over one connection hears its writes: the connection has one
// update hook, shared by all of them (the program has one; a benchmark or a
// test may make another beside it). Used on the connection's thread only.
struct RowListeners {
    // Not owned: each pointer belongs to a StudioSearch, which must take it out through
    // stop_listening before the object goes.
    std::vector<SearchChanges*> listeners;
};

// Keyed by the raw SQLite handle. An entry lives from the first listener of a connection to its
// last, and its address is the context given to the hook.
QHash<sqlite3*, RowListeners*>& row_listeners()
{
    static QHash<sqlite3*, RowListeners*> all;
    return all;
}

// Runs inside SQLite while a statement is changing rows, where the connection must not be used for
// other statements. It therefore just notes the row id, and the reading waits for _catch_up. The
// row id is taken as the record's id.
void on_row_changed(void* context, int, const char* database, const char* table, sqlite3_int64 rowid)
{
    // Temporary and attached databases report through the same hook and may hold tables of the
    // same names.
    if (std::strcmp(database, "main") != 0)
        return;
    for (int t = 0; t < TABLE_COUNT; ++t) {
        if (std::strcmp(table, TABLE_NAMES[t]) == 0) {
            // Every listener gets the row, because each search keeps an index of its own and
            // catches up at its own time.
            for (SearchChanges* changes : static_cast<RowListeners*>(context)->listeners) {
                changes->rows[t].insert(rowid);
                changes->any = true;
            }
            return;
        }
    }
}

void listen(sqlite3* db, SearchChanges* changes)
{
    // A reference into the hash: an unknown handle gets a null slot here, which is then filled in
    // place. The hook is installed with that first listener, since a second call would replace the
    // one already set.
    RowListeners*& found = row_listeners()[db];
    if (!found) {
        found = new RowListeners;
        sqlite3_update_hook(db, &on_row_changed, found);
    }
    found->listeners.push_back(changes);
}

// Takes one listener out and drops the registry entry with the last one. With `open` false SQLite
// is left alone, as the handle may no longer be valid.
void stop_listening(sqlite3* db, SearchChanges* changes, bool open)
{
    const auto found = row_listeners().find(db);
    if (found == row_listeners().end())
        return;
    RowListeners* l = *found;
    l->listeners.erase(std::remove(l->listeners.begin(), l->listeners.end(), changes), l->listeners.end());
    if (!l->listeners.empty())
        return;
    // The hook has to go before the delete below, as its context points at the object being
    // deleted.
    if (open)
        sqlite3_update_hook(db, nullptr, nullptr);
    row_listeners().erase(found);
    delete l;
}

// ---------------------------------------------------------------- matching

struct Match {
    // The record's number in the scanned KindIndex, valid until that index is compacted or
    // replaced.
    qint32 r;
    quint8 score; // tier × 2, plus 1 when found through the other layout
    // Zero-based place of the field within its record. It ranks earlier fields first and tells
    // describe which detail to add to the line.
    quint8 field;
};

// Every live record of `k` whose text holds `needle`, in record order, each
// with its best match.
std::vector<Match> scan(const KindIndex& k, const QString& needle, bool via_layout)
{
    std::vector<Match> out;
    const qsizetype len = needle.size();
    if (len == 0 || k.entries.empty())
        return out;
    const QStringView hay(k.hay);
    const quint8 via = via_layout ? 1 : 0;
    // Starts at 1, past the leading separator, so p - 1 is always a valid position.
    qsizetype p = hay.indexOf(needle, 1);
    auto from = k.starts.begin();
    while (p >= 0) {
        // Finds the record that holds p: with starts {1, 6, 9} and p = 7, upper_bound points at 9
        // and the step back gives 6, record 1. Matches move forward only, so the search can begin
        // at the last record found.
        from = std::upper_bound(from, k.starts.end(), qint32(p)) - 1;
        const auto r = qint32(from - k.starts.begin());
        const qsizetype end = k.starts[size_t(r) + 1];
        // The tiers are 0 for a whole field, 1 for the start of a word and 2 for a place inside a
        // word; every match is worth at least 2.
        quint8 best = 2;
        qsizetype best_at = p;
        while (p >= 0 && p < end) {
            // Both neighbours exist: a folded needle holds no separator, so a match ends before
            // the one that closes its field.
            const QChar before = hay[p - 1];
            const QChar after = hay[p + len];
            // Nothing beats a whole field, so the rest of the record is skipped.
            if (before == SEP && after == SEP) {
                best = 0;
                best_at = p;
                break;
            }
            // Just the first word start is taken; later ones in the same record would be no better
            // and lie in the same or a later field.
            if (best > 1 && starts_word_after(before)) {
                best = 1;
                best_at = p;
            }
            p = hay.indexOf(needle, p + 1);
        }
        if (k.entries[size_t(r)].alive) {
            quint8 field = 0;
            // Separators between the record's start and the best match give the field's number.
            // They are counted once per live record, not for each place found.
            for (qsizetype i = k.starts[size_t(r)]; i < best_at; ++i)
                if (hay[i] == SEP)
                    ++field;
            // The tier outweighs the layout: a whole field through the other layout scores 1 and
            // goes before a word start in the typed layout, which scores 2.
            out.push_back({r, quint8(best * 2 + via), field});
        }
        // After the early break p still lies in this record, so the search jumps to its end. In
        // the other case the inner loop has already moved p to a later record or to -1.
        if (p >= 0 && p < end)
            p = hay.indexOf(needle, end);
    }
    return out;
}

// Both lists in record order; a record in both keeps its better match.
std::vector<Match> merged(const std::vector<Match>& a, const std::vector<Match>& b)
{
    // Joins two lists sorted by record number, each with a record at most once, and keeps both
    // properties. That lets search fold in the needles one after another, and the matches by
    // amount last.
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    std::vector<Match> out;
    out.reserve(a.size() + b.size());
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].r < b[j].r))
            out.push_back(a[i++]);
        else if (i == a.size() || b[j].r < a[i].r)
            out.push_back(b[j++]);
        else {
            // The lower score wins, then the earlier field; on a full tie the match from the first
            // list stays.
            const Match& m = std::tie(a[i].score, a[i].field) <= std::tie(b[j].score, b[j].field) ? a[i] : b[j];
            out.push_back(m);
            ++i;
            ++j;
        }
    }
    return out;
}

// The query and the other texts it is tried as.
struct Needle {
    // Not folded again before the scan, so it has to be in folded form already.
    QString text;
    bool via_layout = false;
};

// Lists the query itself, then its reading in the other layout, then its bare digits. A text
// already in the list is not added again, so the first way it was reached decides how its matches
// are marked. `layout_query` receives the converted text and is expected to be empty on entry.
std::vector<Needle> needles_of(const QString& q, QString* layout_query)
{
    std::vector<Needle> out{{q, false}};
    auto add = [&](const QString& text, bool via) {
        if (text.isEmpty())
            return;
        for (const Needle& n : out)
            if (n.text == text)
                return;
        out.push_back({text, via});
    };
    // One pass sorts the query: Latin or Cyrillic letters call for a layout conversion, while
    // digits with nothing but blanks, plus, minus and round brackets call for the phone form.
    bool latin = false, cyrillic = false, phone_like = true, digits = false;
    for (QChar c : q) {
        if (c.isLetter()) {
            if (c.unicode() < 0x80)
                latin = true;
            else if (c.script() == QChar::Script_Cyrillic)
                cyrillic = true;
        }
        if (c.isDigit())
            digits = true;
        else if (!(c == QLatin1Char(' ') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('(')
                   || c == QLatin1Char(')')))
            phone_like = false;
    }
    // A query without letters is not converted, so signs and digits alone are searched as typed.
    if (latin) {
        const QString other = layout_to_cyrillic(q);
        if (other != q) {
            *layout_query = other;
            add(other, true);
        }
    }
    if (cyrillic) {
        const QString other = layout_to_latin(q);
        if (other != q) {
            // For a query with both alphabets the Cyrillic reading, made first, stays the one
            // reported; both are still searched.
            if (layout_query->isEmpty())
                *layout_query = other;
            add(other, true);
        }
    }
    // A phone or an amount typed with blanks or dashes.
    if (phone_like && digits)
        add(phone_digits(q), false);
    return out;
}

} // namespace

// ---------------------------------------------------------------- the lines shown

namespace {

// The same choice as in load: the company name, or the display name when the company is blank.
QString owner_name(const QString& company, const QString& display)
{
    return company.trimmed().isEmpty() ? display.trimmed() : company.trimmed();
}

// A date in another form is shown as stored rather than dropped.
QString day_text(const QString& date)
{
    const QDate d = QDate::fromString(date.left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : date;
}

QString doc_type_text(const QString& type)
{
    if (type == QLatin1String("INVOICE"))
        return QStringLiteral("Рахунок");
    if (type == QLatin1String("ACT"))
        return QStringLiteral("Акт");
    if (type == QLatin1String("CLIENT_REPORT"))
        return QStringLiteral("Звіт замовнику");
    if (type == QLatin1String("ACTOR_REPORT"))
        return QStringLiteral("Звіт підряднику");
    if (type == QLatin1String("CONTRACT_FILE"))
        return QStringLiteral("Договір");
    // An unknown type is shown by its stored code.
    return type;
}

// Cleans the parts and drops the empty ones first, so the glue stands just between parts that have
// text. The list is taken by value because it is changed here.
QString joined(QStringList parts, const QString& glue)
{
    for (QString& p : parts)
        p = p.simplified();
    parts.removeAll(QString());
    return parts.join(glue);
}

// The part of a note around the match, on one line.
QString snippet(const QString& note, const QString& needle)
{
    const QString line = note.simplified();
    constexpr qsizetype WIDTH = 70;
    if (line.size() <= WIDTH)
        return line;
    // The needle is the typed query, so a note found through the other layout may not contain it.
    // indexOf then gives -1, and the snippet starts at the beginning.
    const qsizetype at = std::max<qsizetype>(0, search_fold(line).indexOf(needle));
    // Twenty characters of lead-in come before the match, but the window never runs past the end.
    // In a line of 200 with the match at 190, 170 is lowered to 130, and the last 70 characters
    // are shown behind an ellipsis.
    qsizetype from = std::max<qsizetype>(0, at - 20);
    from = std::min(from, line.size() - WIDTH);
    QString cut = line.mid(from, WIDTH);
    if (from > 0)
        cut.prepend(QChar(0x2026));
    if (from + WIDTH < line.size())
        cut.append(QChar(0x2026));
    return cut;
}

using Described = QHash<qint64, std::pair<QString, SearchTarget>>;

// The lines and targets of the records with `ids` of one table (or of one
// source of the notes), read from the store.
Described describe(Connection& conn, SearchKind kind, quint8 source, const QVector<qint64>& ids,
                   const QHash<qint64, quint8>& fields, const QString& needle)
{
    using Panel = SearchTarget::Panel;
    using Tab = SearchTarget::Tab;
    // Keyed by id, so the order in which SQLite returns the rows does not matter. An id whose row
    // is gone is simply absent, and search looks out for that.
    Described out;
    const QVector<QVariant> binds{ids_json(ids)};
    const QString in = QStringLiteral(" IN (SELECT value FROM json_each(?))");
    // The field in which an id matched. When it is one the plain line does not show, its text is
    // added so that the user sees why the record was found.
    auto field = [&](qint64 id) { return fields.value(id, 0); };
    switch (kind) {
    case SearchKind::Clients: {
        ListingStatement st(conn,
                            QStringLiteral("SELECT id, company_name, display_name, responsible_person_name, phone, "
                                           "email FROM clients WHERE id")
                                + in,
                            binds);
        while (st.step()) {
            const qint64 id = st.integer(0);
            const QString name = owner_name(text_of(st, 1), text_of(st, 2));
            QString person = text_of(st, 3);
            // A client named after its contact person would otherwise show the same name twice.
            if (person.trimmed() == name)
                person.clear();
            QString text = joined({name, person}, QStringLiteral(" — "));
            // Places 4 and 3 are the phone and the email in the field list that load builds. The
            // phone is shown as stored, though it was matched by its digits.
            if (field(id) == 4)
                text += QStringLiteral(" · ") + text_of(st, 4).simplified();
            else if (field(id) == 3)
                text += QStringLiteral(" · ") + text_of(st, 5).simplified();
            out.insert(id, {text, {Panel::Client, id, Tab::Main}});
        }
        break;
    }
    case SearchKind::Projects: {
        ListingStatement st(conn,
                            QStringLiteral("SELECT p.id, p.project_number, p.title, c.company_name, c.display_name "
                                           "FROM projects p LEFT JOIN clients c ON c.id = p.client_id WHERE p.id")
                                + in,
                            binds);
        while (st.step()) {
            const qint64 id = st.integer(0);
            const QString text = joined({QString::number(st.integer(1)), text_of(st, 2)}, QStringLiteral(" · "));
            out.insert(id, {joined({text, owner_name(text_of(st, 3), text_of(st, 4))}, QStringLiteral(" — ")),
                            {Panel::Project, id, Tab::Main}});
        }
        break;
    }
    case SearchKind::Actors: {
        ListingStatement st(conn, QStringLiteral("SELECT id, display_name, phone, email FROM voice_actors WHERE id") + in,
                            binds);
        while (st.step()) {
            const qint64 id = st.integer(0);
            QString text = text_of(st, 1).simplified();
            // The same places as for clients: 4 is the phone, 3 the email.
            if (field(id) == 4)
                text += QStringLiteral(" · ") + text_of(st, 2).simplified();
            else if (field(id) == 3)
                text += QStringLiteral(" · ") + text_of(st, 3).simplified();
            out.insert(id, {text, {Panel::VoiceActor, id, Tab::Main}});
        }
        break;
    }
    case SearchKind::Documents:
    case SearchKind::Notes: {
        QString sql;
        // A document's own line and a note on a document need the same columns, so they share a
        // query; the note is its last column.
        if (kind == SearchKind::Documents || source == NOTE_DOCUMENT)
            sql = QStringLiteral("SELECT d.id, d.doc_type, d.doc_number, d.created_date, d.file_path, d.client_id, "
                                 "d.voice_actor_id, c.company_name, c.display_name, va.display_name, d.notes "
                                 "FROM documents d LEFT JOIN clients c ON c.id = d.client_id "
                                 "LEFT JOIN voice_actors va ON va.id = d.voice_actor_id WHERE d.id");
        else if (source == NOTE_CLIENT)
            sql = QStringLiteral("SELECT id, company_name, display_name, notes FROM clients WHERE id");
        else if (source == NOTE_PROJECT)
            sql = QStringLiteral("SELECT id, project_number, title, notes FROM projects WHERE id");
        else
            sql = QStringLiteral("SELECT id, display_name, notes FROM voice_actors WHERE id");
        ListingStatement st(conn, sql + in, binds);
        while (st.step()) {
            const qint64 id = st.integer(0);
            if (kind == SearchKind::Documents || source == NOTE_DOCUMENT) {
                // A document with a client opens under that client even if it names an actor as
                // well. One without a client opens among the actor's reports.
                const bool client = st.type(5) != SQLITE_NULL;
                const QString owner =
                    client ? owner_name(text_of(st, 7), text_of(st, 8)) : text_of(st, 9).simplified();
                QString text = joined({doc_type_text(text_of(st, 1)) + QLatin1Char(' ') + text_of(st, 2),
                                       text_of(st, 3)},
                                      QStringLiteral(" · "));
                text = joined({text, owner}, QStringLiteral(" — "));
                const SearchTarget target = client ? SearchTarget{Panel::Client, st.integer(5), Tab::Documents}
                                                   : SearchTarget{Panel::VoiceActor, st.integer(6), Tab::Reports};
                // A note shows the text around the match. A document shows its file name only if
                // that name, field 1, is what matched.
                if (kind == SearchKind::Notes)
                    text += QStringLiteral(": ") + snippet(text_of(st, 10), needle);
                else if (field(id) == 1)
                    text += QStringLiteral(" · ") + QFileInfo(text_of(st, 4)).fileName();
                out.insert(id, {text, target});
            } else if (source == NOTE_CLIENT) {
                out.insert(id, {QStringLiteral("Замовник ") + owner_name(text_of(st, 1), text_of(st, 2))
                                    + QStringLiteral(": ") + snippet(text_of(st, 3), needle),
                                {Panel::Client, id, Tab::Data}});
            } else if (source == NOTE_PROJECT) {
                out.insert(id, {QStringLiteral("Проєкт ")
                                    + joined({QString::number(st.integer(1)), text_of(st, 2)}, QStringLiteral(" · "))
                                    + QStringLiteral(": ") + snippet(text_of(st, 3), needle),
                                {Panel::Project, id, Tab::Main}});
            } else {
                out.insert(id, {QStringLiteral("Підрядник ") + text_of(st, 1).simplified() + QStringLiteral(": ")
                                    + snippet(text_of(st, 2), needle),
                                {Panel::VoiceActor, id, Tab::Data}});
            }
        }
        break;
    }
    case SearchKind::Payments: {
        const bool client = source == FROM_CLIENT;
        // Both queries give the same columns in the same places, so one loop reads either. The
        // empty string stands where the company name would be, which makes owner_name fall back to
        // the actor's name.
        const QString sql =
            client ? QStringLiteral("SELECT p.id, p.amount, p.currency, p.payment_date, p.comment, p.client_id, "
                                    "c.company_name, c.display_name FROM client_payments p "
                                    "LEFT JOIN clients c ON c.id = p.client_id WHERE p.id")
                   : QStringLiteral("SELECT p.id, p.amount, p.currency, p.payment_date, p.comment, p.voice_actor_id, "
                                    "'', va.display_name FROM voice_actor_payments p "
                                    "LEFT JOIN voice_actors va ON va.id = p.voice_actor_id WHERE p.id");
        ListingStatement st(conn, sql + in, binds);
        while (st.step()) {
            const qint64 id = st.integer(0);
            QString text = joined({format_money(st.value(1), text_of(st, 2)), day_text(text_of(st, 3))},
                                  QStringLiteral(" · "));
            text = joined({text, owner_name(text_of(st, 6), text_of(st, 7))}, QStringLiteral(" — "));
            // Field 1 is the comment. The amount, field 0, is already at the head of the line.
            if (field(id) == 1)
                text += QStringLiteral(" · ") + text_of(st, 4).simplified();
            out.insert(id, {text, client ? SearchTarget{Panel::Client, st.integer(5), Tab::Payments}
                                         : SearchTarget{Panel::VoiceActor, st.integer(5), Tab::Payments}});
        }
        break;
    }
    case SearchKind::Emails: {
        ListingStatement st(conn,
                            QStringLiteral("SELECT h.id, h.subject_snapshot, h.sent_to_email, h.sent_at, h.client_id, "
                                           "d.voice_actor_id FROM email_send_history h "
                                           "LEFT JOIN documents d ON d.id = h.document_id WHERE h.id")
                                + in,
                            binds);
        while (st.step()) {
            const qint64 id = st.integer(0);
            const QString text = joined({text_of(st, 1), text_of(st, 2)}, QStringLiteral(" — "));
            // An email row names its client directly. Without one, the actor comes from the
            // document that was sent, which is why the query joins documents.
            SearchTarget target{Panel::Client, st.integer(4), Tab::Documents};
            if (st.type(4) == SQLITE_NULL)
                target = {Panel::VoiceActor, st.integer(5), Tab::Reports};
            out.insert(id, {joined({text, day_text(text_of(st, 3))}, QStringLiteral(" · ")), target});
        }
        break;
    }
    }
    return out;
}

// Names the table a hit's id belongs to. The source matters for payments and notes, whose records
// come from several tables with ids of their own.
QString hit_table(SearchKind kind, quint8 source)
{
    switch (kind) {
    case SearchKind::Clients:
        return QStringLiteral("clients");
    case SearchKind::Projects:
        return QStringLiteral("projects");
    case SearchKind::Actors:
        return QStringLiteral("voice_actors");
    case SearchKind::Documents:
        return QStringLiteral("documents");
    case SearchKind::Payments:
        return source == FROM_CLIENT ? QStringLiteral("client_payments") : QStringLiteral("voice_actor_payments");
    case SearchKind::Emails:
        return QStringLiteral("email_send_history");
    case SearchKind::Notes:
        return QString::fromLatin1(TABLE_NAMES[source == NOTE_CLIENT    ? T_CLIENTS
                                               : source == NOTE_PROJECT ? T_PROJECTS
                                               : source == NOTE_ACTOR   ? T_ACTORS
                                                                        : T_DOCUMENTS]);
    }
    return QString();
}

} // namespace

QString search_kind_heading(SearchKind kind)
{
    switch (kind) {
    case SearchKind::Clients:
        return QStringLiteral("Замовники");
    case SearchKind::Projects:
        return QStringLiteral("Проєкти");
    case SearchKind::Actors:
        return QStringLiteral("Підрядники");
    case SearchKind::Documents:
        return QStringLiteral("Документи");
    case SearchKind::Payments:
        return QStringLiteral("Оплати");
    case SearchKind::Emails:
        return QStringLiteral("Листи");
    case SearchKind::Notes:
        return QStringLiteral("Нотатки");
    }
    return QString();
}

// Adds the groups' full match counts, so the result can be larger than the number of hits listed.
int SearchResults::total() const
{
    int n = 0;
    for (const SearchGroup& g : groups)
        n += g.total;
    return n;
}

// ---------------------------------------------------------------- the search object

struct StudioSearch::Build {
    // Joined by stop, _adopt_build or wait_until_ready; a std::thread that is still joinable when
    // destroyed ends the program.
    std::thread thread;
    // Set after `data` is stored, so an owner that sees it true can join without waiting for the
    // reading.
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    std::mutex mutex; // guards handle
    // The reader's handle while the index is being read, null before that and once the result is
    // handed over.
    sqlite3* handle = nullptr;
    // Stays null after a failure or a cancelled build.
    std::unique_ptr<SearchIndexData> data;
    // Called on the build's thread, so a receiver with a window has to pass the news on to its own
    // thread.
    std::function<void()> on_ready;

    // The flag is set first, so even a build that finishes its reading discards the result and
    // does not call on_ready. The interrupt makes a running query fail, which leads the thread to
    // its catch block.
    void cancel()
    {
        cancelled = true;
        const std::lock_guard<std::mutex> lock(mutex);
        if (handle)
            sqlite3_interrupt(handle);
    }
};

// Reads nothing yet: the index is built on start_build or on the first call that needs it.
StudioSearch::StudioSearch(ConnectionPtr conn) : conn_(std::move(conn)), changes_(std::make_unique<SearchChanges>()) {}

StudioSearch::~StudioSearch()
{
    stop();
}

// Final: ready and start_build refuse from here on. The build is cancelled before the join so that
// the wait is short, and may be called twice because each step tests what is left to undo.
void StudioSearch::stop()
{
    if (build_) {
        build_->cancel();
        if (build_->thread.joinable())
            build_->thread.join();
        build_.reset();
    }
    _remove_hook();
    stopped_ = true;
}

void StudioSearch::_install_hook()
{
    if (hooked_ || !conn_ || !conn_->is_open())
        return;
    // The handle is kept apart from the connection, so that _remove_hook can find the registry
    // entry even after the connection was closed.
    hooked_db_ = conn_->handle();
    listen(hooked_db_, changes_.get());
    hooked_ = true;
}

void StudioSearch::_remove_hook()
{
    if (!hooked_)
        return;
    // Must run while changes_ still exists, since the registry holds a plain pointer to it.
    stop_listening(hooked_db_, changes_.get(), conn_ && conn_->is_open());
    hooked_ = false;
}

// SQLite changes this number when another connection commits, not for writes of this one. Own
// writes come through the hook, so the two together cover both.
qint64 StudioSearch::_data_version()
{
    return query_value(*conn_, QStringLiteral("PRAGMA data_version")).toLongLong();
}

// Does nothing while an index or a build exists, so a caller who wants a fresh index has to move
// the old one out first, as _catch_up does.
void StudioSearch::start_build(std::function<void()> on_ready)
{
    if (stopped_ || index_ || build_)
        return;
    // The callback is kept, so a later build started without one still reports to the same
    // receiver.
    if (on_ready)
        on_ready_ = on_ready;
    on_ready = on_ready_;
    // The hook and the version come before the reading. A write made while the build runs is then
    // noted and read again after adoption; taken later, it could fall between the two.
    _install_hook();
    data_version_ = _data_version();
    const QString path = conn_->path();
    // An in-memory database cannot be reached by opening its path a second time, so it is read
    // here on the caller's connection. Paths given as URIs go the same way. on_ready is then
    // called before this function returns.
    const bool file = !path.isEmpty() && path != QLatin1String(":memory:") && !path.startsWith(QLatin1String("file:"));
    if (!file) {
        auto data = std::make_unique<SearchIndexData>();
        data->load_all(*conn_);
        index_ = std::move(data);
        if (on_ready)
            on_ready();
        return;
    }
    build_ = std::make_shared<Build>();
    build_->on_ready = std::move(on_ready);
    // The thread holds its own shared pointer to the Build, so the object outlives the thread's
    // last use of it.
    build_->thread = std::thread([build = build_, path] {
        lower_current_thread_priority();
        try {
            // A connection of its own keeps the long reading off the caller's connection, which
            // stays free for the window's work.
            Connection reader(path, Connection::Mode::ReadOnly);
            {
                // Publishes the handle under the lock that cancel takes, so cancel sees either no
                // handle or an open one.
                const std::lock_guard<std::mutex> lock(build->mutex);
                build->handle = reader.handle();
                if (build->cancelled)
                    sqlite3_interrupt(build->handle);
            }
            auto data = std::make_unique<SearchIndexData>();
            // Runs without the lock; holding it would make cancel wait for the whole reading.
            data->load_all(reader);
            const std::lock_guard<std::mutex> lock(build->mutex);
            // Withdrawn before `reader` goes out of scope and closes the handle, so that a late
            // cancel does not interrupt a closed connection.
            build->handle = nullptr;
            if (!build->cancelled)
                build->data = std::move(data);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(build->mutex);
            build->handle = nullptr;
            // Taken up on the caller's thread: it reads the index itself.
        }
        // Comes before on_ready, so that a search made in answer to the callback finds the build
        // ready to adopt.
        build->done = true;
        if (!build->cancelled && build->on_ready)
            build->on_ready();
    });
}

// Takes over a finished build on the caller's thread, replacing an older index that answered in
// the meantime. While the build runs it returns at once.
void StudioSearch::_adopt_build()
{
    if (!build_ || !build_->done)
        return;
    if (build_->thread.joinable())
        build_->thread.join();
    std::unique_ptr<SearchIndexData> data = std::move(build_->data);
    build_.reset();
    // The background reading failed, so the index is read here on the caller's connection, and
    // this call takes as long as that reading.
    if (!data) {
        data = std::make_unique<SearchIndexData>();
        data->load_all(*conn_);
    }
    index_ = std::move(data);
}

// Starts a build if there is none and adopts one that has finished. It is also true while an older
// index answers and its replacement is still being read.
bool StudioSearch::ready()
{
    if (stopped_)
        return false;
    if (!index_ && !build_)
        start_build();
    _adopt_build();
    return static_cast<bool>(index_);
}

// Blocks until a running build has ended, even when an older index could answer, and then adopts
// the result through ready.
void StudioSearch::wait_until_ready()
{
    if (stopped_)
        return;
    if (!index_ && !build_)
        start_build();
    if (build_ && build_->thread.joinable()) {
        build_->thread.join();
        build_->done = true;
    }
    ready();
}

int StudioSearch::indexed(SearchKind kind) const
{
    return index_ ? index_->of(kind).live() : 0;
}

void StudioSearch::_catch_up()
{
    // Another connection committed: what changed is unknown, so the index is
    // read anew (in the background); this one answers meanwhile.
    const qint64 version = _data_version();
    if (version != data_version_) {
        data_version_ = version;
        // Moved out because start_build refuses to run while an index is set.
        std::unique_ptr<SearchIndexData> old = std::move(index_);
        start_build(on_ready_);
        // A database that is not a file has been read anew by now, and that fresh index must not
        // be overwritten by the old one.
        if (!index_)
            index_ = std::move(old); // answers until the new one is adopted
        return;
    }
    // With a build under way the noted rows are kept until it is adopted, because that index may
    // have been read before they were written.
    if (!changes_->any || build_)
        return;
    // The contents are moved out and the object stays where it is: the hook's registry points at
    // this address.
    SearchChanges changes = std::move(*changes_);
    *changes_ = SearchChanges();

    // An actor removed or back takes its payments and documents with it.
    if (!changes.rows[T_ACTORS].isEmpty()) {
        const QVector<qint64> actors(changes.rows[T_ACTORS].begin(), changes.rows[T_ACTORS].end());
        // The rows of the payments and documents did not change, so the hook has not named them.
        // Their ids join the sets here and go through the same loop as the rest, where the
        // loaders' conditions decide whether they come back.
        const QVector<QVariant> binds{ids_json(actors)};
        for (const auto& [table, sql] :
             {std::pair{T_ACTOR_PAYMENTS, "SELECT id FROM voice_actor_payments WHERE voice_actor_id IN "
                                          "(SELECT value FROM json_each(?))"},
              std::pair{T_DOCUMENTS, "SELECT id FROM documents WHERE voice_actor_id IN (SELECT value FROM json_each(?))"}}) {
            ListingStatement st(*conn_, QString::fromLatin1(sql), binds);
            while (st.step())
                changes.rows[table].insert(st.integer(0));
        }
    }
    for (int t = 0; t < TABLE_COUNT; ++t) {
        if (changes.rows[t].isEmpty())
            continue;
        const QVector<qint64> ids(changes.rows[t].begin(), changes.rows[t].end());
        // Forgetting comes before loading, or a changed row would be in the index twice. A deleted
        // row is forgotten and not found again.
        index_->forget(Table(t), ids);
        index_->load(*conn_, Table(t), &ids);
    }
    // Compaction copies the whole text, so it waits for more than 1024 dead records that also
    // exceed a quarter: with 1025 dead, 4000 records are compacted (4100 > 4000) and 5000 are not.
    for (KindIndex& k : index_->kinds)
        if (k.dead > 1024 && k.dead * 4 > int(k.entries.size()))
            k.compact();
}

// Brings the index up to date, matches and ranks each kind by itself, then reads the lines of the
// best few. Runs on the connection's thread, as it reads through conn_ and the rows noted by the
// hook.
SearchResults StudioSearch::search(const QString& query, const SearchOptions& options)
{
    SearchResults results;
    results.query = search_fold(query);
    // Without an index the folded query goes back with ready = false, so an empty result can be
    // told from one that is still being prepared.
    if (!ready()) {
        results.ready = false;
        return results;
    }
    // Stands before the test for an empty query, so clearing the search field also works off the
    // pending writes.
    _catch_up();
    if (results.query.isEmpty())
        return results;

    const std::vector<Needle> needles = needles_of(results.query, &results.layout_query);
    // Set when the whole query reads as an amount; used for payments alone.
    const std::optional<qint64> cents = query_amount_cents(results.query);

    for (int kind_index = 0; kind_index < SEARCH_KIND_COUNT; ++kind_index) {
        const auto kind = SearchKind(kind_index);
        const KindIndex& k = index_->of(kind);
        std::vector<Match> matches;
        // A record found by several needles stays one match with its best score, so the count
        // below is one of records.
        for (const Needle& n : needles)
            matches = merged(matches, scan(k, n.text, n.via_layout));
        if (kind == SearchKind::Payments && cents) {
            // The amount itself, however it was written.
            std::vector<Match> same;
            // Compares hundredths because the indexed text has one spelling: "1 500" does not
            // occur in "1500.00", yet both are 150000. Score 0 ranks these payments with the
            // whole-field matches.
            for (size_t r = 0; r < k.entries.size(); ++r)
                if (k.entries[r].alive && k.entries[r].cents == *cents)
                    same.push_back({qint32(r), 0, 0});
            matches = merged(matches, same);
        }
        if (matches.empty())
            continue;

        // A negative limit counts as 0. With nothing to show, the group gets no hits and is left
        // out of the results.
        const size_t shown = std::min(matches.size(), size_t(std::max(0, options.per_kind)));
        // Ranks by score, then by earlier field, then by the kind's own order. The id comes last,
        // so that equal matches do not change places between searches.
        auto better = [&](const Match& a, const Match& b) {
            const Entry& ea = k.entries[size_t(a.r)];
            const Entry& eb = k.entries[size_t(b.r)];
            return std::tie(a.score, a.field, ea.order, ea.id) < std::tie(b.score, b.field, eb.order, eb.id);
        };
        // Just the shown matches need sorting; the others stay in no particular order and are
        // merely counted.
        std::partial_sort(matches.begin(), matches.begin() + qsizetype(shown), matches.end(), better);

        SearchGroup group;
        group.kind = kind;
        group.heading = search_kind_heading(kind);
        group.total = int(matches.size());

        // The lines of the shown ones, per table (source) in one read each.
        QHash<quint8, QVector<qint64>> ids_by_source;
        // Kept per source because ids of different tables may be equal.
        QHash<quint8, QHash<qint64, quint8>> fields_by_source;
        for (size_t i = 0; i < shown; ++i) {
            const Entry& e = k.entries[size_t(matches[i].r)];
            ids_by_source[e.source].append(e.id);
            fields_by_source[e.source].insert(e.id, matches[i].field);
        }
        QHash<quint8, Described> lines;
        // One query per source rather than one per hit.
        for (auto it = ids_by_source.cbegin(); it != ids_by_source.cend(); ++it)
            lines.insert(it.key(), describe(*conn_, kind, it.key(), it.value(), fields_by_source.value(it.key()),
                                            results.query));
        for (size_t i = 0; i < shown; ++i) {
            const Match& m = matches[i];
            const Entry& e = k.entries[size_t(m.r)];
            const auto line = lines[e.source].constFind(e.id);
            if (line == lines[e.source].constEnd()) {
                --group.total; // gone since it was read; the next write names it
                continue;
            }
            SearchHit hit;
            hit.kind = kind;
            hit.table = hit_table(kind, e.source);
            hit.record_id = e.id;
            hit.text = line->first;
            // Undoes the packing of scan: score 3 gives tier 1, a word's start, found through the
            // other layout.
            hit.tier = SearchTier(m.score / 2);
            hit.via_layout = (m.score & 1) != 0;
            hit.target = line->second;
            group.hits.push_back(std::move(hit));
        }
        // Also guards the sort below, which looks at the first hit of each group.
        if (!group.hits.empty())
            results.groups.push_back(std::move(group));
    }
    // The group with the best match first; equals keep the kinds' order.
    std::stable_sort(results.groups.begin(), results.groups.end(), [](const SearchGroup& a, const SearchGroup& b) {
        // The hits are already ranked, so the first one carries the group's best score.
        const auto score = [](const SearchGroup& g) { return int(g.hits.front().tier) * 2 + (g.hits.front().via_layout ? 1 : 0); };
        return score(a) < score(b);
    });
    return results;
}
