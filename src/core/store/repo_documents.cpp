// The document registry: numbers, registration, listings, act links, deletion.
#include "core/store/repository.h"

#include "core/timeutil.h"

#include <SQLiteCpp/Transaction.h>

#include <QDateTime>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Several SQL texts below spell these stored values out as literals, so changing one here means
// changing it there too. The comparisons are exact and case-sensitive; next_document_number is the
// one place that trims and upper-cases its argument first.
const QString TYPE_INVOICE = QStringLiteral("INVOICE");
const QString TYPE_ACT = QStringLiteral("ACT");
const QString TYPE_CLIENT_REPORT = QStringLiteral("CLIENT_REPORT");
const QString TYPE_ACTOR_REPORT = QStringLiteral("ACTOR_REPORT");

// Document dates are stored day first (DD.MM.YYYY); listings order them by
// the calendar: year, month, day. A text of another form gets the empty key,
// so it sorts as the oldest.
#define DOC_DATE_KEY(alias) \
    "(CASE WHEN " alias ".created_date GLOB '[0-9][0-9].[0-9][0-9].[0-9][0-9][0-9][0-9]' THEN " \
    "substr(" alias ".created_date, 7, 4) || substr(" alias ".created_date, 4, 2) || " \
    "substr(" alias ".created_date, 1, 2) ELSE '' END)"

// "05.11.2024" becomes "20241105". Every key that is not empty has eight digits with the year in
// front, so plain text comparison gives calendar order. Only the form is tested, not whether the
// day exists. This must give the same keys as DOC_DATE_KEY, because some listings are ordered in
// SQL and others here.
QString date_key(const QString& day_first)
{
    // The same test as the SQL GLOB: two digits, a point, two digits, a point, four digits.
    if (day_first.size() != 10)
        return QString();
    // The length test above keeps every at(i) in range. Digits are compared with '0' to '9' and
    // not with isDigit(), which also accepts digits of other scripts that the GLOB pattern
    // refuses.
    for (int i = 0; i < 10; ++i) {
        const QChar c = day_first.at(i);
        const bool ok = (i == 2 || i == 5) ? c == QLatin1Char('.') : (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!ok)
            return QString();
    }
    return day_first.mid(6, 4) + day_first.mid(3, 2) + day_first.mid(0, 2);
}

// (calendar date, id) of a document row, for ordering.
struct DocKey {
    QString date;
    qint64 id;
    // The id settles equal dates, including rows whose dates both gave the empty key. Two
    // different documents therefore never compare equal, and the order comes out the same on each
    // run.
    bool operator<(const DocKey& o) const { return date != o.date ? date < o.date : id < o.id; }
};

DocKey doc_key(const Row& row)
{
    return {date_key(row.text(QStringLiteral("created_date"))), row.integer(QStringLiteral("id"))};
}

// How many projects a document `d` covers: counted along the covering index
// per document (a grouped count of every document of the client costs a
// temporary table and an index built on the fly).
#define PROJECT_COUNT_SQL "(SELECT COUNT(*) FROM document_projects dp WHERE dp.document_id = d.id) AS project_count "

// These are the names list_client_documents_grouped sets on its rows, requested with the query so
// that the columns are there before the first set(). A field added there belongs in this list too.
const QStringList GROUP_FIELDS = {"_group_sort", "_group_marker", "_linked_invoice_ids"};

// The client's invoices, acts and client reports, newest first, with the
// type label, the number of covered projects and `extra` reserved fields.
Rows query_client_documents(Connection& conn, qint64 client_id, const QStringList& extra)
{
    Rows rows = query_rows(conn,
                           "SELECT d.*, "
                           "CASE d.doc_type WHEN 'INVOICE' THEN 'Рахунок' WHEN 'ACT' THEN 'Акт' "
                           "WHEN 'CLIENT_REPORT' THEN 'Звіт' ELSE '' END AS doc_type_label, "
                           PROJECT_COUNT_SQL
                           "FROM documents d "
                           "WHERE d.client_id = ?1 AND d.doc_type IN ('INVOICE', 'ACT', 'CLIENT_REPORT')",
                           {client_id}, extra);
    // Newest first (DOC_DATE_KEY, then id), sorted here from keys made once
    // per row: ordering by the key in SQL tests and cuts each date again.
    std::vector<std::pair<DocKey, int>> keys;
    keys.reserve(size_t(rows.size()));
    for (int i = 0; i < rows.size(); ++i)
        keys.emplace_back(doc_key(rows[i]), i);
    // The arguments are swapped (b before a) to turn the ascending DocKey order into newest first.
    // Only the small key and index pairs move about during the sort; the rows stay where the
    // indexes expect them.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    Rows sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in keys, so each row is moved out exactly once. After this loop the
    // entries left in `rows` must not be read.
    for (const auto& key : keys)
        sorted.append(std::move(rows[key.second]));
    return sorted;
}

Rows query_client_invoices(Connection& conn, qint64 client_id, const QStringList& extra)
{
    return query_rows(conn,
                      "SELECT d.*, " PROJECT_COUNT_SQL
                      "FROM documents d "
                      "WHERE d.client_id = ?1 AND d.doc_type = 'INVOICE' "
                      "ORDER BY " DOC_DATE_KEY("d") " DESC, d.id DESC",
                      {client_id}, extra);
}

// Linked invoices of a document: related_invoice_id first (when set), then
// the ids of its link text not already listed.
QVector<qint64> linked_invoice_ids(const QVariant& related_invoice_id, const QVariant& notes)
{
    // An example: related_invoice_id 7 with the notes "[invoice_ids:7,9,9]" gives 7, 9. A NULL or
    // 0 in related_invoice_id counts as no link. The list stays short, so a linear contains() is
    // enough and keeps the order, which a set would lose.
    QVector<qint64> ids;
    if (!related_invoice_id.isNull()) {
        const qint64 related = related_invoice_id.toLongLong();
        if (related != 0)
            ids.append(related);
    }
    for (qint64 id : Repo::_parse_invoice_ids_from_notes(notes)) {
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QVector<qint64> linked_invoice_ids(const Row& row)
{
    return linked_invoice_ids(row.value(QStringLiteral("related_invoice_id")), row.value(QStringLiteral("notes")));
}

// Every invoice id that any act links; with a client, that its acts link
// (an act is made from its own client's invoices).
QSet<qint64> all_act_linked_invoice_ids(Connection& conn, std::optional<qint64> client_id = std::nullopt)
{
    // The links sit partly in free text, so SQL alone can't answer this: every selected act is
    // read and its notes are parsed. Without a client that means all acts in the table.
    QSet<qint64> linked;
    const Rows acts = client_id
        ? query_rows(conn, "SELECT related_invoice_id, notes FROM documents WHERE doc_type = 'ACT' AND client_id = ?",
                     {*client_id})
        : query_rows(conn, "SELECT related_invoice_id, notes FROM documents WHERE doc_type = 'ACT'");
    for (const Row& act : acts) {
        for (qint64 id : linked_invoice_ids(act))
            linked.insert(id);
    }
    return linked;
}

Rows query_reports(Connection& conn, const char* owner_column, const QString& type, qint64 owner_id)
{
    // The column name goes into the SQL text itself, since a column can't be a bound parameter.
    // owner_column must therefore be a fixed name from the code, as in the two callers, and never
    // input. The ids and the type are bound. The text must contain no other %1 to %99 sequence, or
    // arg() could fill the wrong place.
    Rows rows = query_rows(conn,
                           QStringLiteral("SELECT d.* FROM documents d WHERE d.%1 = ? AND d.doc_type = ? "
                                          "ORDER BY " DOC_DATE_KEY("d") " DESC, d.id DESC")
                               .arg(QLatin1String(owner_column)),
                           {owner_id, type}, {"period_start", "period_end", "unpaid_only", "free_only"});
    // The period and the flags are not columns of their own; they are unpacked from the notes text
    // that _report_period_note writes. A report with NULL notes gets the defaults of ReportPeriod.
    for (Row& row : rows) {
        const ReportPeriod period = Repo::_parse_report_period_note(row.value("notes"));
        row.set("period_start", period.period_start);
        row.set("period_end", period.period_end);
        row.set("unpaid_only", period.unpaid_only);
        row.set("free_only", period.free_only);
    }
    return rows;
}

QVariant optional_id(const std::optional<qint64>& id)
{
    return id ? QVariant(*id) : QVariant();
}

QVariant optional_text(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

QVariant text_or_empty(const QString& text)
{
    // A null QString is swapped for an empty one that is not null, so a missing number, date or
    // path is passed on as "". optional_text differs on purpose of use: there an absent value
    // stays null.
    return text.isNull() ? QVariant(QString("")) : QVariant(text);
}

} // namespace

// ---------------------------------------------------------------- numbers

QString Repo::next_document_number(const QString& doc_type)
{
    const QString type = doc_type.trimmed().toUpper();
    if (type == TYPE_INVOICE || type == TYPE_ACT) {
        // The prefixes are the Cyrillic letters U+0420 and U+0410. They look like Latin P and A
        // but don't compare equal to them, so a search or test typed in Latin letters won't match.
        const QString prefix = type == TYPE_INVOICE ? QString(QChar(0x0420)) : QString(QChar(0x0410));
        QDateTime moment = QDateTime::currentDateTime();
        // The number is the clock time followed by the date: 09:05:07 on 3 April 2025 gives
        // 09050703042025 after the prefix. If any document of any type has that number, the time
        // moves on one second and is tried again, giving 09050803042025. Nothing is reserved here;
        // a number counts as taken once create_document has stored it.
        for (;;) {
            const QString candidate = prefix + moment.toString(QStringLiteral("HHmmssddMMyyyy"));
            const bool taken =
                query_value(conn, "SELECT EXISTS (SELECT 1 FROM documents WHERE doc_number = ?)", {candidate})
                    .toLongLong() != 0;
            if (!taken)
                return candidate;
            moment = moment.addSecs(1);
        }
    }

    // A type that is none of the four known ones gets the DOC prefix, and its count runs over the
    // rows stored under that same type.
    const QString prefix = type == TYPE_CLIENT_REPORT  ? QStringLiteral("CRPT")
                           : type == TYPE_ACTOR_REPORT ? QStringLiteral("ARPT")
                                                       : QStringLiteral("DOC");
    const QString head = prefix + QLatin1Char('-');
    qint64 largest = 0;
    // The largest number is found by value and not by text, because as text "CRPT-10000" sorts
    // before "CRPT-9999". Numbers with another prefix, or with a tail that isn't an integer, are
    // passed over. Gaps below the largest are not filled again.
    for (const Row& row : query_rows(conn, "SELECT doc_number FROM documents WHERE doc_type = ?", {type})) {
        const QString number = row.values().value(0).toString();
        if (!number.startsWith(head))
            continue;
        bool ok = false;
        const qint64 n = number.mid(head.size()).trimmed().toLongLong(&ok);
        if (ok && n > largest)
            largest = n;
    }
    // Four digits is the least width, not a limit: with no earlier report the result is CRPT-0001,
    // after 12 comes CRPT-0013, and after 9999 comes CRPT-10000.
    return head + QStringLiteral("%1").arg(largest + 1, 4, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------- registration

qint64 Repo::create_document(const NewDocument& args)
{
    // One timestamp is taken for the whole call, so the document and all its project rows carry
    // the same created_at.
    const QString now = now_iso();
    JournalAction action(conn, "create_document");
    exec_sql(conn,
             "INSERT INTO documents (doc_type, client_id, voice_actor_id, doc_number, related_invoice_id, currency, "
             "total_amount, created_date, with_contract, contract_number_snapshot, contract_date_snapshot, file_path, "
             "notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {args.doc_type, optional_id(args.client_id), optional_id(args.voice_actor_id),
              text_or_empty(args.doc_number), optional_id(args.related_invoice_id),
              args.currency.isNull() ? QVariant() : QVariant(args.currency), args.total_amount,
              text_or_empty(args.created_date), args.with_contract ? 1 : 0,
              optional_text(args.contract_number_snapshot), optional_text(args.contract_date_snapshot),
              text_or_empty(args.file_path), optional_text(args.notes), now, now});
    // The id has to be read before the loop below: each insert into document_projects makes a new
    // last insert id, and later rows would then point at the wrong document.
    const qint64 document_id = last_insert_id(conn);

    const QString doc_currency = args.currency.trimmed();
    // The project's number, title, date and amount are copied into the link row, so the document
    // keeps the values it was made with. A NULL is replaced by 0 or an empty text.
    for (const Row& project : args.projects) {
        const QVariant number = project.value("project_number");
        const QVariant title = project.value("title");
        const QVariant date = project.value("created_date");
        const QVariant amount = project.value("total_amount");
        QString currency = project.value("currency").toString();
        // The currency is taken from the project first, then from the document, then UAH. A
        // document currency of blanks only counts as missing, because the test uses the trimmed
        // text: a project without a currency on a document with " " gets UAH, on one with "EUR" it
        // gets EUR.
        if (currency.isEmpty())
            currency = doc_currency.isEmpty() ? QStringLiteral("UAH") : args.currency;
        exec_sql(conn,
                 "INSERT INTO document_projects (document_id, project_id, project_number_snapshot, "
                 "project_title_snapshot, project_date_snapshot, amount_snapshot, currency_snapshot, created_at) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {document_id, project.value("id").toLongLong(), number.isNull() ? 0 : number.toLongLong(),
                  title.isNull() ? QString("") : title.toString(), date.isNull() ? QString("") : date.toString(),
                  amount.isNull() ? 0.0 : amount.toDouble(), currency, now});
    }
    action.commit();
    return document_id;
}

std::optional<Row> Repo::get_document(qint64 document_id)
{
    const Rows rows = query_rows(conn, "SELECT * FROM documents WHERE id = ?", {document_id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

Rows Repo::get_document_projects(qint64 document_id)
{
    // The order uses the values copied in by create_document and not the live project rows; the id
    // settles rows with equal date and number.
    return query_rows(conn,
                      "SELECT * FROM document_projects WHERE document_id = ? "
                      "ORDER BY project_date_snapshot ASC, project_number_snapshot ASC, id ASC",
                      {document_id});
}

// ---------------------------------------------------------------- deletion

void Repo::delete_document(qint64 document_id)
{
    JournalAction action(conn, "delete_document");
    exec_sql(conn, "DELETE FROM documents WHERE id = ?", {document_id});
    action.commit();
}

QStringList Repo::delete_act_and_optionally_invoices(qint64 act_id, bool delete_invoices)
{
    JournalAction action(conn, "delete_act_and_optionally_invoices");
    const Rows acts = query_rows(conn, "SELECT doc_type, file_path, related_invoice_id, notes FROM documents WHERE id = ?",
                                 {act_id});
    // An unknown id and a document that is not an act both end here with an empty list, before
    // anything is deleted.
    if (acts.isEmpty() || acts.first().text("doc_type") != TYPE_ACT)
        return {};
    const Row& act = acts.first();
    const QVector<qint64> invoices = linked_invoice_ids(act);

    QStringList paths;
    paths.append(act.text("file_path"));
    exec_sql(conn, "DELETE FROM documents WHERE id = ?", {act_id});
    if (delete_invoices) {
        for (qint64 invoice_id : invoices) {
            // The path must be read before the row is deleted, as it is gone afterwards. A null
            // result covers both an invoice without a row and one with a NULL path; either way
            // there is no path to report.
            const QVariant path = query_value(conn, "SELECT file_path FROM documents WHERE id = ?", {invoice_id});
            if (!path.isNull())
                paths.append(path.toString());
            exec_sql(conn, "DELETE FROM documents WHERE id = ?", {invoice_id});
        }
    }
    action.commit();
    // Only rows are deleted here. The caller gets the paths of the deleted documents, the act's
    // first, and what happens to the files is up to it. Empty paths are taken out so that each
    // returned entry names something.
    paths.removeIf([](const QString& p) { return p.isEmpty(); });
    return paths;
}

// ---------------------------------------------------------------- listings

Rows Repo::list_client_documents(qint64 client_id)
{
    return query_client_documents(conn, client_id, {});
}

Rows Repo::list_client_invoices(qint64 client_id)
{
    return query_client_invoices(conn, client_id, {});
}

Rows Repo::list_client_reports(qint64 client_id)
{
    return query_reports(conn, "client_id", TYPE_CLIENT_REPORT, client_id);
}

Rows Repo::list_actor_reports(qint64 voice_actor_id)
{
    return query_reports(conn, "voice_actor_id", TYPE_ACTOR_REPORT, voice_actor_id);
}

Rows Repo::list_client_documents_grouped(qint64 client_id, const QString& search)
{
    // Rows are moved, never copied, unless one invoice sits in several groups:
    // a shared row would be copied whole by its first field update.
    Rows all = query_client_documents(conn, client_id, GROUP_FIELDS);
    Rows acts, invoices, reports;
    for (Row& row : all) {
        const QString type = row.text(QStringLiteral("doc_type"));
        if (type == TYPE_ACT)
            acts.append(std::move(row));
        else if (type == TYPE_INVOICE)
            invoices.append(std::move(row));
        else
            reports.append(std::move(row));
    }
    // Moving rows out leaves the list's length unchanged, so this is still the number of documents
    // found. It only sizes `result`, which can grow beyond it when an invoice appears in several
    // groups.
    const qsizetype total = all.size();
    all.clear();

    QHash<qint64, int> invoice_index;
    invoice_index.reserve(invoices.size());
    for (int i = 0; i < invoices.size(); ++i)
        invoice_index.insert(invoices[i].integer(QStringLiteral("id")), i);

    // Each act's group as indexes into `invoices`, in the acts' order (newest first).
    QVector<int> uses(invoices.size(), 0);
    QSet<qint64> linked;
    QVector<QVector<int>> group_members(acts.size());
    // A link to an id that is not among this client's invoices goes into `linked` but into no
    // group. uses[i] ends up as the number of groups that show invoice i, which later decides
    // between copying and moving its row.
    for (int a = 0; a < acts.size(); ++a) {
        for (qint64 id : linked_invoice_ids(acts[a])) {
            linked.insert(id);
            const auto it = invoice_index.constFind(id);
            if (it != invoice_index.constEnd() && !group_members[a].contains(*it)) {
                group_members[a].append(*it);
                ++uses[*it];
            }
        }
    }

    Rows result;
    result.reserve(total);
    // The output order is fixed by the order of these loops: reports (-1), invoices without an act
    // (0), then the groups (1). _group_sort records that same order on the rows; nothing here
    // sorts by it.
    for (Row& row : reports) {
        row.set(QStringLiteral("_group_sort"), qint64(-1));
        row.set(QStringLiteral("_group_marker"), QString(""));
        row.set(QStringLiteral("_linked_invoice_ids"), QVariantList());
        result.append(std::move(row));
    }
    for (int i = 0; i < invoices.size(); ++i) {
        if (linked.contains(invoices[i].integer(QStringLiteral("id"))))
            continue;
        Row& row = invoices[i];
        row.set(QStringLiteral("_group_sort"), qint64(0));
        row.set(QStringLiteral("_group_marker"), QString(""));
        row.set(QStringLiteral("_linked_invoice_ids"), QVariantList());
        result.append(std::move(row));
    }
    const QString first_marker = QStringLiteral("┏");
    const QString middle_marker = QStringLiteral("┃");
    const QString act_marker = QStringLiteral("┗");
    for (int a = 0; a < acts.size(); ++a) {
        QVector<int>& members = group_members[a];
        if (members.isEmpty())
            continue;
        // The group's invoices oldest first.
        QHash<int, DocKey> key_of;
        for (int idx : members)
            key_of.insert(idx, doc_key(invoices[idx]));
        std::stable_sort(members.begin(), members.end(),
                         [&key_of](int x, int y) { return key_of.value(x) < key_of.value(y); });
        // Keys and ids are collected before the loop below, since that loop may move the invoice
        // rows away. A row needed by a later group is still whole here, because its uses count has
        // not reached zero.
        QVariantList group_ids;
        for (int idx : members)
            group_ids.append(QVariant(invoices[idx].integer(QStringLiteral("id"))));
        for (int k = 0; k < members.size(); ++k) {
            const int idx = members[k];
            Row row;
            // An invoice linked by two acts starts with uses 2: the first group takes a copy
            // (count 1), the second takes the row itself (count 0). Moving it any earlier would
            // leave the later group with an emptied row.
            if (--uses[idx] == 0)
                row = std::move(invoices[idx]); // its last group
            else
                row = invoices[idx];
            row.set(QStringLiteral("_group_sort"), qint64(1));
            // A group with invoices 4 and 9 reads ┏ for 4, ┃ for 9 and ┗ for the act, and all
            // three rows carry the ids [4, 9]. A single invoice gets ┏ and is followed directly by
            // the act.
            row.set(QStringLiteral("_group_marker"), k == 0 ? first_marker : middle_marker);
            row.set(QStringLiteral("_linked_invoice_ids"), group_ids);
            result.append(std::move(row));
        }
        Row& act = acts[a];
        act.set(QStringLiteral("_group_sort"), qint64(1));
        act.set(QStringLiteral("_group_marker"), act_marker);
        act.set(QStringLiteral("_linked_invoice_ids"), group_ids);
        result.append(std::move(act));
    }

    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return result;
    Rows filtered;
    // Rows are tested one at a time after the groups are built, so a matching row keeps its marker
    // and the full _linked_invoice_ids even when other rows of its group don't match. Number and
    // date are joined with a blank, so a search may match either one or run across both.
    for (Row& row : result) {
        const QString hay = (row.text(QStringLiteral("doc_number")) + QLatin1Char(' ') + row.text(QStringLiteral("created_date"))).toLower();
        if (hay.contains(needle))
            filtered.append(std::move(row));
    }
    return filtered;
}

Rows Repo::get_invoice_projects_state(qint64 client_id)
{
    const Rows projects = list_client_projects(client_id);

    // The newest invoice of the client that covers each project, in one query.
    QHash<qint64, QPair<qint64, QString>> latest;
    // Newest means the highest document id here, not the latest created_date: a project covered by
    // invoices 12 and 20 is shown with 20. Grouping by project leaves at most one row for each.
    const Rows found = query_rows(conn,
                                  "SELECT l.project_id, l.invoice_id, d.doc_number FROM ("
                                  "  SELECT dp.project_id AS project_id, MAX(d.id) AS invoice_id "
                                  "  FROM document_projects dp JOIN documents d ON d.id = dp.document_id "
                                  "  WHERE d.client_id = ? AND d.doc_type = 'INVOICE' "
                                  "  GROUP BY dp.project_id) l "
                                  "JOIN documents d ON d.id = l.invoice_id",
                                  {client_id});
    for (const Row& row : found) {
        const QVector<QVariant>& v = row.values();
        latest.insert(v[0].toLongLong(), {v[1].toLongLong(), v[2].toString()});
    }

    // The new columns go behind those of the first project, which keeps the old positions valid
    // for the straight copy below. A name that already exists is reused and its value overwritten.
    // Without projects the list has only the three new names, and the loops that read by position
    // don't run.
    QStringList names = projects.isEmpty() ? QStringList() : projects.first().keys();
    for (const char* field : {"invoice_id", "invoice_number", "has_invoice"}) {
        if (!names.contains(QLatin1String(field)))
            names.append(QLatin1String(field));
    }
    const auto columns = std::make_shared<RowColumns>(names);
    const int i_invoice = columns->index_of("invoice_id");
    const int i_number = columns->index_of("invoice_number");
    const int i_has = columns->index_of("has_invoice");
    const int i_id = columns->index_of(QStringLiteral("id"));
    const int i_date = columns->index_of(QStringLiteral("created_date"));
    const int i_project_number = columns->index_of(QStringLiteral("project_number"));

    Rows result;
    result.reserve(projects.size());
    for (const Row& project : projects) {
        QVector<QVariant> values(columns->size());
        // Rows with the same columns as the first are copied by position, which saves a name
        // lookup for each value. Any other row is matched by name, and a field the first row lacks
        // is dropped.
        if (project.columns() == projects.first().columns()) {
            const QVector<QVariant>& src = project.values();
            std::copy(src.begin(), src.end(), values.begin());
        } else {
            for (const QString& key : project.keys()) {
                const int i = columns->index_of(key);
                if (i >= 0)
                    values[i] = project.value(key);
            }
        }
        // The id is read from the copied values, so this lookup has to follow the copy. Both
        // branches set all three invoice fields, so nothing carried over from the project row
        // remains in them.
        const auto it = latest.constFind(values[i_id].toLongLong());
        if (it != latest.constEnd()) {
            values[i_invoice] = QVariant(it->first);
            values[i_number] = QVariant(it->second);
            values[i_has] = QVariant(true);
        } else {
            values[i_invoice] = QVariant();
            values[i_number] = QVariant(QString(""));
            values[i_has] = QVariant(false);
        }
        result.append(Row(columns, std::move(values)));
    }
    // Every row has the columns made above: the keys are read by position.
    std::stable_sort(result.begin(), result.end(), [&](const Row& a, const Row& b) {
        const QVector<QVariant>& va = a.values();
        const QVector<QVariant>& vb = b.values();
        const bool ha = va[i_has].toBool();
        const bool hb = vb[i_has].toBool();
        if (ha != hb)
            return !ha;
        const QString da = va[i_date].toString();
        const QString db = vb[i_date].toString();
        if (da != db)
            return da < db;
        return va[i_project_number].toLongLong() < vb[i_project_number].toLongLong();
    });
    return result;
}

Rows Repo::list_client_invoices_available_for_act(qint64 client_id)
{
    Rows rows = query_client_invoices(conn, client_id, {"has_act"});
    // Links are gathered from the acts of all clients, so an invoice counts as covered whichever
    // client's act names it. The set is built once for the whole listing.
    const QSet<qint64> linked = all_act_linked_invoice_ids(conn);
    for (Row& row : rows)
        row.set("has_act", linked.contains(row.integer("id")));
    // Covered invoices are not left out; they go to the end with has_act set. Within each half the
    // order is oldest first, the reverse of what query_client_invoices returned.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const bool ha = a.value("has_act").toBool();
        const bool hb = b.value("has_act").toBool();
        if (ha != hb)
            return !ha;
        return doc_key(a) < doc_key(b);
    });
    return rows;
}

// ---------------------------------------------------------------- act links

QVector<qint64> Repo::get_document_linked_invoice_ids(qint64 document_id)
{
    const Rows rows = query_rows(conn, "SELECT related_invoice_id, notes FROM documents WHERE id = ?", {document_id});
    if (rows.isEmpty())
        return {};
    return linked_invoice_ids(rows.first());
}

bool Repo::invoice_has_any_act(qint64 invoice_id)
{
    // Each call reads and parses every act. To check many invoices, fetch the set once and test
    // against it, as list_client_invoices_available_for_act does.
    return all_act_linked_invoice_ids(conn).contains(invoice_id);
}

QSet<qint64> Repo::act_linked_invoice_ids(qint64 client_id)
{
    return all_act_linked_invoice_ids(conn, client_id);
}

bool Repo::has_act_for_invoice(qint64 invoice_id)
{
    // This looks at related_invoice_id alone, so an invoice named only in an act's notes gives
    // false here and true in invoice_has_any_act.
    return query_value(conn,
                       "SELECT EXISTS (SELECT 1 FROM documents WHERE doc_type = 'ACT' AND related_invoice_id = ?)",
                       {invoice_id})
               .toLongLong() != 0;
}

// ---------------------------------------------------------------- notes encodings

QString Repo::_report_period_note(const QString& start_date, const QString& end_date, bool unpaid_only,
                                  bool free_only)
{
    // The result looks like
    // "period_start=01.03.2025|period_end=31.03.2025|unpaid_only=1|free_only=0". The key names
    // must match those in _parse_report_period_note, and the dates must not contain '|', where the
    // parser splits. The four-argument arg() fills all places in one pass, so a '%' in a date is
    // not taken for a placeholder.
    return QStringLiteral("period_start=%1|period_end=%2|unpaid_only=%3|free_only=%4")
        .arg(start_date, end_date, unpaid_only ? QStringLiteral("1") : QStringLiteral("0"),
             free_only ? QStringLiteral("1") : QStringLiteral("0"));
}

ReportPeriod Repo::_parse_report_period_note(const QVariant& notes)
{
    ReportPeriod period;
    if (notes.isNull())
        return period;
    QHash<QString, QString> values;
    // Pieces may come in any order, and one without '=' is ignored, so other text in the notes
    // does no harm to the keys. The split is at the first '='; when a key occurs twice, the later
    // value wins.
    for (const QString& piece : notes.toString().split(QLatin1Char('|'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        values.insert(piece.left(eq).trimmed(), piece.mid(eq + 1).trimmed());
    }
    period.period_start = values.value("period_start", QString(""));
    period.period_end = values.value("period_end", QString(""));
    // Only the exact text "1" switches a flag on; a missing key, "0" or "true" all leave it off.
    period.unpaid_only = values.value("unpaid_only") == QLatin1String("1");
    period.free_only = values.value("free_only") == QLatin1String("1");
    return period;
}

QVector<qint64> Repo::_parse_invoice_ids_from_notes(const QVariant& notes)
{
    QVector<qint64> ids;
    if (notes.isNull())
        return ids;
    // The first "[invoice_ids:...]" whose inside is digits, commas and
    // blanks only. Read by hand: this runs for every act of a listing.
    const QString text = notes.toString();
    const QLatin1String open("[invoice_ids:");
    QStringView inside;
    // A tag that fails the test doesn't end the search: in "[invoice_ids:x] [invoice_ids:5]" the
    // second one is used. The size checks are needed because the text may end before a closing
    // bracket, and `end > start` refuses the empty "[invoice_ids:]".
    for (qsizetype at = text.indexOf(open); at >= 0; at = text.indexOf(open, at + 1)) {
        const qsizetype start = at + open.size();
        qsizetype end = start;
        while (end < text.size() && ((text[end] >= QLatin1Char('0') && text[end] <= QLatin1Char('9'))
                                     || text[end] == QLatin1Char(',') || text[end] == QLatin1Char(' ')))
            ++end;
        if (end > start && end < text.size() && text[end] == QLatin1Char(']')) {
            // `inside` is a view into `text` and not a copy, so `text` must stay alive and
            // unchanged until the ids are read.
            inside = QStringView(text).mid(start, end - start);
            break;
        }
    }
    if (inside.isEmpty())
        return ids;
    // "[invoice_ids:12, 7,,1 2]" gives 12 and 7: the empty piece is skipped and "1 2" is refused.
    // A number too large for qint64 fails the conversion and is dropped. Duplicates are kept here;
    // linked_invoice_ids removes them.
    for (const QStringView piece : inside.split(QLatin1Char(','))) {
        const QStringView part = piece.trimmed();
        if (part.isEmpty())
            continue;
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        // Only plain digit runs count ("1 2" is no id).
        if (ok && !part.contains(QLatin1Char(' ')))
            ids.append(id);
    }
    return ids;
}
