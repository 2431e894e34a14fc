// Debts by age on both sides, money per month and the reminder letter.
#include "core/store/debts.h"
#include "core/store/stored_date.h"

#include "core/money/cents.h"
#include "core/money/sums.h"
#include "core/money/words.h"
#include "core/store/repo_money_maps.h"

#include <QFileInfo>
#include <QHash>

#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

using namespace money;

namespace {

// Days are kept as Julian day numbers while tens of thousands of rows are
// sorted; an unreadable date is the smallest, so it counts as the oldest.
constexpr qint64 NO_DAY = std::numeric_limits<qint64>::min();

// Maps an invalid date to NO_DAY, so that plain integer comparison is enough from here on;
// lay_debt turns NO_DAY back into an invalid QDate.
qint64 day_of(const QDate& date) { return date.isValid() ? date.toJulianDay() : NO_DAY; }

// An item that may owe, before the debt is laid on it: a project (client
// side) or an engagement (actor side), flat so that a whole studio sorts fast.
struct Candidate {
    // The client id in one list and the actor id in the other. The two lists are never mixed, so
    // equal ids on both sides don't clash.
    qint64 owner = 0;
    qint64 project_id = 0;
    // Stays 0 on the client side, where a project is the whole item.
    qint64 engagement_id = 0;
    qint64 price = 0;    // whole hundredths
    // On the client side the first invoice's day if there is one, else the project's own day; on
    // the actor side always the project's own day.
    qint64 aged_from = NO_DAY;
    int currency = 0;    // index into the scan's currency codes
    bool marked = false; // marked paid
};

// The currency codes of a scan, each made into a QString once, by index.
class CurrencyCodes {
public:
    // Returns the index of a code, adding it when it is new. The raw bytes are compared, so rows
    // with a known code build no QString. The linear search fits the handful of currencies a scan
    // meets.
    int index_of(QByteArrayView raw)
    {
        for (size_t i = 0; i < raw_.size(); ++i)
            if (raw_[i] == raw)
                return int(i);
        // Both vectors grow together: entry i of one is the same currency as entry i of the other,
        // and an index once given out stays valid.
        raw_.push_back(raw.toByteArray());
        codes_.push_back(QString::fromUtf8(raw));
        return int(codes_.size() - 1);
    }
    // The reference points into the vector, so it holds only until index_of adds another code; the
    // callers here use it after the rows have been read.
    const QString& code(int index) const { return codes_[size_t(index)]; }

private:
    std::vector<QByteArray> raw_;
    std::vector<QString> codes_;
};

// A day per project id: a plain array when the ids are dense, as they are in
// any real studio, else a hash.
class DayByProject {
public:
    // Chooses the storage once, from the highest id and the number of rows. With 1000 projects the
    // limit is 4 * 1000 + 4096 = 8096: a highest id of 5000 gives an array of 5001 days, one of
    // 10000 leaves the array empty and the hash in use.
    explicit DayByProject(qint64 max_id, qint64 count)
    {
        if (max_id >= 0 && max_id <= 4 * count + 4096)
            dense_.assign(size_t(max_id) + 1, NO_DAY);
    }
    void set(qint64 id, qint64 day)
    {
        // A non-empty array is the mark of the dense form, which even a highest id of 0 satisfies
        // with its one element. An id outside the array is dropped, and get answers NO_DAY for it.
        if (!dense_.empty()) {
            if (id >= 0 && size_t(id) < dense_.size())
                dense_[size_t(id)] = day;
            return;
        }
        sparse_.insert(id, day);
    }
    // NO_DAY stands both for a project that was never set and for one whose date could not be
    // read; the caller can't tell them apart and needn't.
    qint64 get(qint64 id) const
    {
        if (!dense_.empty())
            return id >= 0 && size_t(id) < dense_.size() ? dense_[size_t(id)] : NO_DAY;
        return sparse_.value(id, NO_DAY);
    }

private:
    std::vector<qint64> dense_;
    QHash<qint64, qint64> sparse_;
};

// The candidates of one side, sorted so that each owner's items in a currency
// lie together: unpaid first, then those marked paid, each newest first. The
// debt is laid on them in that order.
struct SideCandidates {
    std::vector<Candidate> items;
    // owner -> the ranges [begin, end) of its currencies in `items`
    struct Range {
        // An index into the CurrencyCodes the items were read with, meaningless with another
        // scan's codes.
        int currency = 0;
        // Positions rather than pointers, so they stay right when the Scan holding the items is
        // moved.
        size_t begin = 0, end = 0;
    };
    QHash<qint64, QVarLengthArray<Range, 2>> ranges;
};

// Sorts the candidates, adds each owner's prices to its sums (A and U, added
// up the way the store adds them: each price to hundredths, then integers)
// and notes where each owner's currencies lie. On the actors' side both maps
// get a key for every fee currency, as the store has them.
void group_candidates(SideCandidates& side, const CurrencyCodes& codes, bool keys_in_both,
                      QHash<qint64, OwnerSums>& sums)
{
    auto& items = side.items;
    // Owner and currency come first so that each pair forms one run for the loop below. The ids at
    // the end break ties, which makes the order, and so the item that gets the debt, the same on
    // every run.
    std::sort(items.begin(), items.end(), [](const Candidate& a, const Candidate& b) {
        if (a.owner != b.owner)
            return a.owner < b.owner;
        if (a.currency != b.currency)
            return a.currency < b.currency;
        if (a.marked != b.marked)
            return !a.marked;
        // Descending, so NO_DAY, the smallest value, lands at the end of its group and is the last
        // of the group to take debt.
        if (a.aged_from != b.aged_from)
            return a.aged_from > b.aged_from;
        return a.project_id != b.project_id ? a.project_id > b.project_id : a.engagement_id > b.engagement_id;
    });
    // Each turn takes one run [i, j) of equal owner and currency. Since j starts at i and the
    // first item matches itself, j moves on by at least one and the loop ends.
    for (size_t i = 0; i < items.size();) {
        size_t j = i;
        qint64 unpaid = 0, allocated = 0;
        bool any_unpaid = false, any_marked = false;
        for (; j < items.size() && items[j].owner == items[i].owner && items[j].currency == items[i].currency; ++j) {
            if (items[j].marked) {
                allocated = add_cents(allocated, items[j].price);
                any_marked = true;
            } else {
                unpaid = add_cents(unpaid, items[j].price);
                any_unpaid = true;
            }
        }
        const QString& currency = codes.code(items[i].currency);
        // Creates the entry for an owner who has items but no payments yet; without it lay_all,
        // which walks the sums, would never reach that owner.
        OwnerSums& s = sums[items[i].owner];
        // Adds to what the map already holds instead of replacing it. With keys_in_both a currency
        // gets its key even when the amount is 0.
        if (any_marked || keys_in_both)
            s.allocated.insert(currency, add_cents(s.allocated.value(currency), allocated));
        if (any_unpaid || keys_in_both)
            s.unpaid.insert(currency, add_cents(s.unpaid.value(currency), unpaid));
        // Called once per run, so an owner has one range for each currency and the ranges of an
        // owner don't overlap.
        side.ranges[items[i].owner].append({items[i].currency, i, j});
        i = j;
    }
}

// Lays `debt` on one owner's items in one currency, in their order: the
// newest unpaid first, then those marked paid. What no item can take (a
// negative payment) goes on a line of its own with no project.
QVector<AgedItem> lay_debt(qint64 debt, const Candidate* begin, const Candidate* end, const QString& currency,
                           const QDate& as_of)
{
    // For example, a debt of 15000 over unpaid items of 10000 (newest) and 8000 gives lines of
    // 10000 and 5000. The older item thus counts as partly paid, as if payments had settled the
    // oldest work first.
    QVector<AgedItem> owed;
    for (const Candidate* c = begin; c != end && debt > 0; ++c) {
        // An item without a positive price can carry no debt; letting a negative one through would
        // make std::min return it and raise the remaining debt.
        if (c->price <= 0)
            continue;
        AgedItem item;
        item.project_id = c->project_id;
        item.engagement_id = c->engagement_id;
        item.currency = currency;
        item.cents = std::min(debt, c->price);
        item.aged_from = c->aged_from == NO_DAY ? QDate() : QDate::fromJulianDay(c->aged_from);
        // Worked out from the restored QDate, so an item without a readable date gets the bucket
        // age_bucket gives to invalid dates.
        item.bucket = age_bucket(item.aged_from, as_of);
        item.marked_paid = c->marked;
        debt -= item.cents;
        owed.append(std::move(item));
    }
    // Also reached when begin and end are both null, that is when the owner has no item in this
    // currency: the loop is skipped and the whole debt ends up here, dated as_of.
    if (debt > 0) {
        AgedItem rest;
        rest.currency = currency;
        rest.cents = debt;
        rest.aged_from = as_of;
        owed.append(rest);
    }
    return owed;
}

// Adds one item to the bucket of its age in its own currency. Amounts in different currencies are
// never summed together.
void add_to(AgedByCurrency& sums, const AgedItem& item)
{
    // Leaves an existing entry as it is and starts a new currency from a value-initialised set of
    // buckets, so no separate lookup is needed.
    AgedCents& buckets = sums.try_emplace(item.currency, AgedCents{}).first->second;
    buckets[item.bucket] = add_cents(buckets[item.bucket], item.cents);
}

// The owed items of every owner with a debt, by the store's debt rule.
template <typename Sink>
void lay_all(const QHash<qint64, OwnerSums>& sums, const SideCandidates& side, const CurrencyCodes& codes,
             const QDate& as_of, Sink&& sink)
{
    // Walks the sums and not the candidates, so an owner with payments but no items is looked at
    // too. The hash gives no fixed order; debts_ageing sorts the result by name at the end.
    for (auto it = sums.begin(); it != sums.end(); ++it) {
        const CentsMap debt = debt_of(it.value());
        if (!has_debt(debt))
            continue;
        QVector<AgedItem> items;
        const auto ranges = side.ranges.constFind(it.key());
        for (auto d = debt.begin(); d != debt.end(); ++d) {
            // A currency in which the owner is even or has paid ahead gives no line, and its
            // surplus isn't set against a debt in another currency.
            if (d.value() <= 0)
                continue;
            const Candidate* begin = nullptr;
            const Candidate* end = nullptr;
            if (ranges != side.ranges.constEnd()) {
                for (const SideCandidates::Range& r : *ranges) {
                    // The debt is keyed by the code's text and the ranges by index, so they are
                    // matched through the codes. If none matches, both pointers stay null and
                    // lay_debt puts the debt on a line without a project.
                    if (codes.code(r.currency) == d.key()) {
                        begin = side.items.data() + r.begin;
                        end = side.items.data() + r.end;
                    }
                }
            }
            items += lay_debt(d.value(), begin, end, d.key(), as_of);
        }
        // Called once for each owner with a debt; the items are handed over, so the sink may keep
        // them without copying.
        sink(it.key(), it.value(), std::move(items));
    }
}

// The earliest readable date of an invoice covering each project.
QHash<qint64, qint64> first_invoice_days(Connection& conn, const char* scope, const QVector<QVariant>& binds)
{
    QHash<qint64, qint64> out;
    // The scope is appended to an existing WHERE, so it has to be empty or start with " AND"; its
    // parameters are those in binds.
    ListingStatement st(conn,
                        QStringLiteral("SELECT dp.project_id, d.created_date FROM document_projects dp "
                                       "JOIN documents d ON d.id = dp.document_id WHERE d.doc_type = 'INVOICE'")
                            + QLatin1String(scope),
                        binds);
    while (st.step()) {
        // Dates are compared after parsing, in a loop and not with MIN in SQL, so that an
        // unreadable date can be passed over instead of winning as text.
        const QDate date = stored_date(st.utf8(1));
        if (!date.isValid())
            continue;
        const qint64 day = date.toJulianDay();
        // Keeps the smallest day: invoices of 10 March and 2 February for one project leave 2
        // February, whichever row comes first.
        const auto found = out.find(st.integer(0));
        if (found == out.end())
            out.insert(st.integer(0), day);
        else if (day < found.value())
            found.value() = day;
    }
    return out;
}

// The invoices covering each of `project_ids`, oldest first (one without a
// readable date last).
struct CoveringInvoice {
    QDate date;
    qint64 id = 0;
    QString number;
};

QHash<qint64, QVector<CoveringInvoice>> covering_invoices(Connection& conn, const QVector<qint64>& project_ids)
{
    QHash<qint64, QVector<CoveringInvoice>> out;
    if (project_ids.isEmpty())
        return out;
    // DISTINCT keeps an invoice from being listed twice if it is linked to the same project more
    // than once. The ids travel as one JSON parameter, so the length of the list doesn't change
    // the statement.
    ListingStatement st(conn,
                        "SELECT DISTINCT dp.project_id, d.id, d.doc_number, d.created_date FROM document_projects dp "
                        "JOIN documents d ON d.id = dp.document_id WHERE d.doc_type = 'INVOICE' "
                        "AND dp.project_id IN (SELECT value FROM json_each(?))",
                        {ids_json(project_ids)});
    while (st.step())
        out[st.integer(0)].append({stored_date(st.utf8(3)), st.integer(1), st.text(2)});
    for (auto& list : out) {
        std::sort(list.begin(), list.end(), [](const CoveringInvoice& a, const CoveringInvoice& b) {
            // Validity is compared before the dates themselves, which puts undated invoices at the
            // end; the id settles equal dates, so the numbers are listed in a steady order.
            if (a.date.isValid() != b.date.isValid())
                return a.date.isValid();
            return a.date != b.date ? a.date < b.date : a.id < b.id;
        });
    }
    return out;
}

// The day a project ages from on the actors' side: its own date, else the
// day it was created (columns `date_col` and `date_col + 1`).
QDate project_date(const ListingStatement& st, int date_col)
{
    const QDate own = stored_date(st.utf8(date_col));
    return own.isValid() ? own : stored_date(st.utf8(date_col + 1));
}

// Both sides' candidates from one scan of the projects and one of the
// engagements, with each owner's sums; `project_scope` narrows the projects
// (to one client: then no engagements are read, and `payments` holds that
// client's payments).
struct Scan {
    // Shared by both sides, so the same index means the same currency in clients and in actors.
    CurrencyCodes codes;
    SideCandidates clients, actors;
    QHash<qint64, OwnerSums> client_sums, actor_sums;
};

// Reads in a fixed order: invoices first, as each project looks up its first invoice day, then
// projects, which fill `dates`, then engagements, which take their day from it. client_payments is
// the start to which the project prices are added. The same binds serve both scopes, so both must
// use the same parameters.
Scan scan(Connection& conn, bool with_actors, const char* project_scope, const char* invoice_scope,
          const QVector<QVariant>& binds, QHash<qint64, OwnerSums> client_payments)
{
    Scan out;
    const QHash<qint64, qint64> invoiced = first_invoice_days(conn, invoice_scope, binds);
    out.client_sums = std::move(client_payments);
    std::optional<DayByProject> dates;
    if (with_actors) {
        out.actor_sums = all_payment_sums(conn, Side::Actors);
        // COALESCE gives 0 for an empty table. Both numbers go to DayByProject to choose its
        // storage, and the count also sizes the client items.
        const Row bounds = query_rows(conn, "SELECT COALESCE(MAX(id), 0) AS top, COUNT(*) AS n FROM projects").first();
        dates.emplace(bounds.integer("top"), bounds.integer("n"));
        out.clients.items.reserve(size_t(bounds.integer("n")));
    }
    {
        // The column order matters: project_date is given column 5 and reads column 6 as its
        // fallback, so created_at has to stay right after created_date.
        ListingStatement st(conn,
                            QStringLiteral("SELECT id, client_id, COALESCE(currency, 'UAH'), total_amount, client_paid = 1, "
                                           "created_date, created_at FROM projects")
                                + QLatin1String(project_scope),
                            binds);
        while (st.step()) {
            Candidate c;
            c.project_id = st.integer(0);
            c.owner = st.integer(1);
            const qint64 own = day_of(project_date(st, 5));
            // Stores the project's own day, not the invoice day: an invoice to the client has no
            // bearing on how long an actor has been waiting.
            if (dates)
                dates->set(c.project_id, own);
            // For example, a project of 1 March first invoiced on 20 March ages from 20 March for
            // the client, while its actors' items age from 1 March.
            c.aged_from = invoiced.value(c.project_id, own);
            c.price = to_cents(st.real(3));
            c.marked = st.integer(4) != 0;
            c.currency = out.codes.index_of(st.utf8(2));
            out.clients.items.push_back(c);
        }
    }
    // Has to follow the whole project scan, as it sorts the items and records positions in them;
    // an item added later would put the ranges out of step.
    group_candidates(out.clients, out.codes, false, out.client_sums);
    if (!with_actors)
        return out;
    {
        // NOT INDEXED makes SQLite read the table itself instead of going through an index, which
        // suits a query that wants nearly every row. Engagements with no actor belong to no owner
        // and are left out.
        ListingStatement st(conn,
                            "SELECT id, voice_actor_id, project_id, COALESCE(fee_currency, 'UAH'), COALESCE(fee, 0), "
                            "COALESCE(paid_to_actor, 0) > 0 FROM project_voice_actors NOT INDEXED "
                            "WHERE voice_actor_id IS NOT NULL");
        while (st.step()) {
            Candidate c;
            c.engagement_id = st.integer(0);
            c.owner = st.integer(1);
            c.project_id = st.integer(2);
            // `dates` is set whenever this point is reached, since the return above covers the
            // case without actors. An engagement whose project wasn't found gets NO_DAY.
            c.aged_from = dates->get(c.project_id);
            c.price = to_cents(st.real(4));
            c.marked = st.integer(5) != 0;
            c.currency = out.codes.index_of(st.utf8(3));
            out.actors.items.push_back(c);
        }
    }
    group_candidates(out.actors, out.codes, true, out.actor_sums);
    return out;
}

// Fills number, date and title of the owed items (one read for all of them)
// and, on the client side, their invoices.
void describe(Connection& conn, const QVector<QVector<AgedItem>*>& lists, bool with_invoices)
{
    // Lines without a project are skipped. An id may be in the list several times, for instance
    // for two actors of one project, which the IN test doesn't mind.
    QVector<qint64> ids;
    for (const QVector<AgedItem>* items : lists)
        for (const AgedItem& item : *items)
            if (item.project_id != 0)
                ids.append(item.project_id);
    if (ids.isEmpty())
        return;
    struct Facts {
        QString number, title;
        QDate date;
    };
    QHash<qint64, Facts> facts;
    ListingStatement st(conn,
                        "SELECT id, project_number, title, created_date FROM projects "
                        "WHERE id IN (SELECT value FROM json_each(?))",
                        {ids_json(ids)});
    while (st.step())
        facts.insert(st.integer(0), {st.text(1), st.text(2), stored_date(st.utf8(3))});
    // With with_invoices false the hash is empty, so the lookup below finds nothing and the
    // invoice lists stay untouched.
    const QHash<qint64, QVector<CoveringInvoice>> invoices =
        with_invoices ? covering_invoices(conn, ids) : QHash<qint64, QVector<CoveringInvoice>>();
    // Writes into the callers' items through the pointers, so the lists must neither move nor be
    // resized while this runs. An item whose project has no row keeps its empty number and title.
    for (QVector<AgedItem>* items : lists) {
        for (AgedItem& item : *items) {
            const auto f = facts.constFind(item.project_id);
            if (f == facts.constEnd())
                continue;
            item.project_number = f->number;
            item.title = f->title;
            item.date = f->date;
            const auto inv = invoices.constFind(item.project_id);
            if (inv == invoices.constEnd())
                continue;
            for (const CoveringInvoice& c : *inv) {
                item.invoice_ids.append(c.id);
                item.invoice_numbers.append(c.number);
            }
        }
    }
}

// The newest "client_reminder" of each client (or of one).
QHash<qint64, QDateTime> last_reminders(Connection& conn, const char* scope, const QVector<QVariant>& binds)
{
    QHash<qint64, QDateTime> out;
    // MAX compares sent_at as text, which gives the latest time because ISO timestamps of one form
    // sort in time order. The scope must start with " AND", as it goes between the WHERE and the
    // GROUP BY.
    ListingStatement st(conn,
                        QStringLiteral("SELECT client_id, MAX(sent_at) FROM email_send_history "
                                       "WHERE template_key = 'client_reminder' AND client_id IS NOT NULL")
                            + QLatin1String(scope) + QStringLiteral(" GROUP BY client_id"),
                        binds);
    while (st.step()) {
        QDateTime when = QDateTime::fromString(st.text(1), Qt::ISODate);
        if (!when.isValid())
            continue;
        // Relabels the time without converting it: text reading 09:00 becomes 09:00 UTC, whatever
        // the local zone.
        when.setTimeSpec(Qt::UTC); // now_iso writes UTC
        out.insert(st.integer(0), when);
    }
    return out;
}

// A company name of spaces only counts as missing. Trimming serves the test alone; the name is
// returned as it is stored.
QString client_name(const QString& company, const QString& display)
{
    return company.trimmed().isEmpty() ? display : company;
}

// Sorts owners by name in the store's Ukrainian order, as the lists of the
// other pages are sorted.
template <typename Owner>
void by_name(QVector<Owner>& owners, qint64 Owner::*id)
{
    // names and ids run parallel to owners, so an index returned by ukr_order can be used on
    // owners directly.
    QStringList names;
    QVector<qint64> ids;
    for (const Owner& o : owners) {
        names.append(o.name);
        ids.append(o.*id);
    }
    QVector<Owner> sorted;
    sorted.reserve(owners.size());
    // Each owner is moved out of its place, so this relies on ukr_order giving each index just
    // once.
    for (qsizetype i : ukr_order(names, ids))
        sorted.append(std::move(owners[i]));
    owners = std::move(sorted);
}

} // namespace

// The upper limits are inclusive: 30 days gives 0, 31 and 60 give 1, 61 and 90 give 2, and 91
// gives 3. An aged_from after as_of gives a negative count and so bucket 0, the same as an invalid
// date on either side.
int age_bucket(const QDate& aged_from, const QDate& as_of)
{
    if (!aged_from.isValid() || !as_of.isValid())
        return 0;
    const qint64 days = aged_from.daysTo(as_of);
    if (days <= 30)
        return 0;
    if (days <= 60)
        return 1;
    if (days <= 90)
        return 2;
    return 3;
}

// Builds the report in steps: one scan for both sides, the debts laid on the items, then names,
// then project facts, and sorting last. Each lookup is one read for all owners or items, so the
// number of statements doesn't grow with the number of clients or actors.
DebtsAgeing debts_ageing(Repo& repo, const QDate& as_of)
{
    Connection& conn = repo.conn;
    DebtsAgeing out;
    out.as_of = as_of;
    Scan found = scan(conn, true, "", "", {}, all_payment_sums(conn, Side::Clients));

    // ---- clients
    {
        const QHash<qint64, QDateTime> reminded = last_reminders(conn, "", {});
        lay_all(found.client_sums, found.clients, found.codes, as_of, [&](qint64 id, const OwnerSums&, QVector<AgedItem> items) {
            ClientAgeing c;
            c.client_id = id;
            for (const AgedItem& item : items) {
                // Counted for the client and for the whole side from the same item, so the
                // clients' sums and the totals agree. This has to come before the items are moved
                // into c.
                add_to(c.owed, item);
                add_to(out.client_totals, item);
            }
            c.items = std::move(items);
            if (reminded.contains(id))
                c.last_reminder = reminded.value(id);
            out.clients.append(std::move(c));
        });
        // Filled only after lay_all is done: the pointers go into out.clients, and a further
        // append could reallocate it and leave them dangling.
        QHash<qint64, ClientAgeing*> by_id;
        QVector<qint64> ids;
        for (ClientAgeing& c : out.clients) {
            by_id.insert(c.client_id, &c);
            ids.append(c.client_id);
        }
        ListingStatement st(conn,
                            "SELECT id, company_name, display_name, email FROM clients "
                            "WHERE id IN (SELECT value FROM json_each(?))",
                            {ids_json(ids)});
        while (st.step()) {
            ClientAgeing* c = by_id.value(st.integer(0));
            if (!c)
                continue;
            c->name = client_name(st.text(1), st.text(2));
            c->email = st.text(3).trimmed();
        }
    }

    // ---- actors
    {
        lay_all(found.actor_sums, found.actors, found.codes, as_of, [&](qint64 id, const OwnerSums& sums, QVector<AgedItem> items) {
            ActorAgeing a;
            a.actor_id = id;
            // Taken from the sums and not from the items, because it covers the actor's currencies
            // without a debt as well.
            a.balance = to_amounts(balance_of(sums));
            for (const AgedItem& item : items) {
                add_to(a.owed, item);
                add_to(out.actor_totals, item);
            }
            a.items = std::move(items);
            out.actors.append(std::move(a));
        });
        QHash<qint64, ActorAgeing*> by_id;
        QVector<qint64> ids;
        for (ActorAgeing& a : out.actors) {
            by_id.insert(a.actor_id, &a);
            ids.append(a.actor_id);
        }
        ListingStatement st(conn, "SELECT id, display_name FROM voice_actors WHERE id IN (SELECT value FROM json_each(?))",
                            {ids_json(ids)});
        while (st.step()) {
            if (ActorAgeing* a = by_id.value(st.integer(0)))
                a->name = st.text(1);
        }
    }

    QVector<QVector<AgedItem>*> client_items, actor_items;
    for (ClientAgeing& c : out.clients)
        client_items.append(&c.items);
    for (ActorAgeing& a : out.actors)
        actor_items.append(&a.items);
    // Only the client side asks for invoices, as those are issued to clients.
    describe(conn, client_items, true);
    describe(conn, actor_items, false);

    // Sorting moves the owners to new storage, so it has to come after describe, whose lists hold
    // pointers into the old one.
    by_name(out.clients, &ClientAgeing::client_id);
    by_name(out.actors, &ActorAgeing::actor_id);
    return out;
}

// The same calculation as debts_ageing for one client, with the scopes narrowing each read, so the
// page of a client and the full list follow one debt rule.
ClientAgeing client_ageing(Repo& repo, qint64 client_id, const QDate& as_of)
{
    Connection& conn = repo.conn;
    ClientAgeing c;
    c.client_id = client_id;
    const Row client = repo.get_client(client_id);
    c.name = client_name(client.text("company_name"), client.text("display_name"));
    c.email = client.text("email").trimmed();
    // The client's payments alone; the scan adds the prices of its projects.
    OwnerSums paid = client_sums_of(conn, client_id);
    // The scan adds each project price to these maps again; an unpaid price of 10000 left in here
    // would come out as 20000.
    paid.allocated.clear();
    paid.unpaid.clear();
    // Both scopes use ?1, so the single bound id serves the invoice query and the project query
    // alike.
    Scan found = scan(conn, false, " WHERE client_id = ?1", " AND d.client_id = ?1", {client_id},
                      {{client_id, paid}});
    // The sums hold this one client, so the sink runs at most once. Without a debt it isn't
    // called, and both the items and the owed sums stay empty.
    lay_all(found.client_sums, found.clients, found.codes, as_of,
            [&](qint64, const OwnerSums&, QVector<AgedItem> items) {
                for (const AgedItem& item : items)
                    add_to(c.owed, item);
                c.items = std::move(items);
            });
    describe(conn, {&c.items}, true);
    const QHash<qint64, QDateTime> reminded = last_reminders(conn, " AND client_id = ?", {client_id});
    if (reminded.contains(client_id))
        c.last_reminder = reminded.value(client_id);
    return c;
}

// ------------------------------------------------------------ money per month

QVector<MonthFlow> money_by_month(Repo& repo, const QDate& last_month, int months)
{
    // Returns one entry for each month, oldest first, with empty sums where no money moved. For
    // last_month 15 March 2024 and months 3 the entries are January, February and March 2024.
    QVector<MonthFlow> out;
    if (months <= 0 || !last_month.isValid())
        return out;
    const QDate last(last_month.year(), last_month.month(), 1);
    const QDate first = last.addMonths(-(months - 1));
    for (int i = 0; i < months; ++i)
        out.append({first.addMonths(i), {}, {}});
    const QString from = first.toString(Qt::ISODate);
    // The first day after the range, used with "<", so a date text with a time on the last day
    // still falls inside, which "<=" on the last day would miss.
    const QString until = last.addMonths(1).toString(Qt::ISODate);
    // Reads one payments table into the map that `member` picks, so both directions of money share
    // the same month and rounding rules.
    const auto read = [&](const char* table, auto member) {
        ListingStatement st(repo.conn,
                            QStringLiteral("SELECT payment_date, currency, amount FROM %1 "
                                           "WHERE payment_date >= ? AND payment_date < ?")
                                .arg(QLatin1String(table)),
                            {from, until});
        while (st.step()) {
            const QDate day = stored_date(st.utf8(0));
            if (!day.isValid())
                continue;
            // Counts months across a year's end: with first in November 2023, a payment in January
            // 2024 gives 1 * 12 + 1 - 11 = 2, the third entry.
            const int index = (day.year() - first.year()) * 12 + day.month() - first.month();
            // The SQL compares text and this compares the parsed date; the check keeps an index
            // out of range from reaching `out` if the two differ.
            if (index < 0 || index >= months)
                continue;
            // The first payment in a currency creates its entry at 0, and the reference lets the
            // sum be updated in place. Each amount is turned into hundredths before adding, so
            // fractions don't pile up.
            qint64& sum = (out[index].*member)[st.text(1)];
            sum = add_cents(sum, to_cents(st.real(2)));
        }
    };
    read("client_payments", &MonthFlow::received_cents);
    read("voice_actor_payments", &MonthFlow::paid_cents);
    return out;
}

// Payments of both sides in the calendar month containing `month`, whichever day of it is given;
// an invalid date gives no rows.
Rows payments_in_month(Repo& repo, const QDate& month)
{
    if (!month.isValid())
        return {};
    const QDate first(month.year(), month.month(), 1);
    const QString from = first.toString(Qt::ISODate);
    const QString until = first.addMonths(1).toString(Qt::ISODate);
    // The halves of the UNION must list the same columns in the same order, as the names come from
    // the first one. The LEFT JOINs keep a payment whose client or actor row is gone, with an
    // empty `who`. The company name is chosen by the same rule as in client_name. On one date
    // 'actor' sorts before 'client'.
    return query_rows(repo.conn,
                      "SELECT * FROM ("
                      "SELECT cp.id AS payment_id, cp.payment_date AS date, 'client' AS side, cp.client_id AS owner_id, "
                      "CASE WHEN TRIM(COALESCE(c.company_name, '')) <> '' THEN c.company_name ELSE c.display_name END "
                      "AS who, cp.amount AS amount, cp.currency AS currency, cp.comment AS comment "
                      "FROM client_payments cp LEFT JOIN clients c ON c.id = cp.client_id "
                      "WHERE cp.payment_date >= ?1 AND cp.payment_date < ?2 "
                      "UNION ALL "
                      "SELECT ap.id, ap.payment_date, 'actor', ap.voice_actor_id, a.display_name, ap.amount, ap.currency, "
                      "ap.comment FROM voice_actor_payments ap LEFT JOIN voice_actors a ON a.id = ap.voice_actor_id "
                      "WHERE ap.payment_date >= ?1 AND ap.payment_date < ?2"
                      ") ORDER BY date, side, payment_id",
                      {from, until});
}

// ------------------------------------------------------------ reminders

ReminderLetter reminder_letter(Repo& repo, qint64 client_id, const QDate& as_of)
{
    const ClientAgeing owed = client_ageing(repo, client_id, as_of);
    ReminderLetter letter;
    letter.to = owed.email;

    // The owed projects, oldest first, each once with what it still owes.
    QVector<AgedItem> items;
    for (const AgedItem& item : owed.items) {
        // A line without a project has nothing to name in the list, so it is left out here, but
        // its amount still counts in the totals below, which come from owed.owed.
        if (item.project_id != 0)
            items.append(item);
    }
    // Sorted anew because the items come grouped by currency with the newest first. An invalid
    // QDate compares less than a valid one, so undated projects head the list.
    std::sort(items.begin(), items.end(), [](const AgedItem& a, const AgedItem& b) {
        if (a.aged_from != b.aged_from)
            return a.aged_from < b.aged_from;
        return a.project_id < b.project_id;
    });
    QStringList lines;
    for (const AgedItem& item : items) {
        letter.project_ids.append(item.project_id);
        const QString date = item.date.isValid() ? item.date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
        QString line = QStringLiteral("— №%1").arg(item.project_number);
        if (!date.isEmpty())
            line += QStringLiteral(" від ") + date;
        line += QStringLiteral(" «%1»: %2").arg(item.title, _money_value_display_cents(item.cents, item.currency));
        if (!item.invoice_numbers.isEmpty())
            line += QStringLiteral(" (рахунок %1)").arg(item.invoice_numbers.join(QStringLiteral(", ")));
        lines << line;
        for (qint64 id : item.invoice_ids) {
            // One invoice can cover several projects; the check keeps it from being attached once
            // for each of them, and the order of first mention is kept.
            if (!letter.invoice_ids.contains(id))
                letter.invoice_ids.append(id);
        }
    }
    QStringList totals;
    // One line for each currency, adding up its age buckets, since the letter states the whole
    // debt and not its age.
    for (const auto& [currency, buckets] : owed.owed) {
        qint64 sum = 0;
        for (qint64 b : buckets)
            sum = add_cents(sum, b);
        if (sum > 0)
            totals << _templated_total_text_cents(sum, currency);
    }

    for (qint64 id : letter.invoice_ids) {
        const std::optional<Row> doc = repo.get_document(id);
        if (!doc)
            continue;
        const QString path = doc->text("file_path");
        // Looks at the disk when the letter is built: a path that is empty or leads to no regular
        // file is reported in `missing` with the invoice's number, so the caller can tell the user
        // what isn't attached.
        if (!path.isEmpty() && QFileInfo(path).isFile())
            letter.attachments << path;
        else
            letter.missing << QStringLiteral("Рахунок %1: %2").arg(doc->text("doc_number"), path);
    }

    // Read once and used for both the subject and the body, so the two name the studio alike.
    const QString studio = repo.get_studio_branding().value(QStringLiteral("studio_title"));
    letter.subject = QStringLiteral("Нагадування про оплату — %1").arg(studio);
    letter.body = repo.build_email_text(QString::fromLatin1(CLIENT_REMINDER_TEMPLATE),
                                        {{QStringLiteral("recipient_name"), owed.name},
                                         {QStringLiteral("studio_name"), studio},
                                         {QStringLiteral("unpaid_projects"), lines.join(QLatin1Char('\n'))},
                                         {QStringLiteral("total_due"), totals.join(QLatin1Char('\n'))}});
    return letter;
}

// Takes the finished letter instead of building it again, because a payment made in between would
// change the amounts and the history would no longer show the text that was sent. No single
// document is named, as a reminder may cover several invoices.
qint64 record_reminder(Repo& repo, qint64 client_id, const ReminderLetter& sent)
{
    return repo.add_email_history({.client_id = client_id,
                                   .document_id = 0,
                                   .sent_to_email = sent.to,
                                   .subject_snapshot = sent.subject,
                                   .body_snapshot = sent.body,
                                   .template_key = QString::fromLatin1(CLIENT_REMINDER_TEMPLATE)});
}
