// Payments, balances and debts of clients and voice actors.
//
// Per currency: P = payments, A = prices of the items marked paid, B = P - A,
// U = prices of the items not marked paid, D = max(0, U - B). Every map is
// read afresh with grouped sums; listings read the sums of all owners at once.
#include "core/repo_money_maps.h"

#include "core/timeutil.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace money {

namespace {

// Sums over every owner read whole tables in one plain scan, in storage
// order, and add up in memory: no index walk with a row lookup per row, and
// no sorter whose cost grows faster than the data. One owner's sums use the
// owner index and SQLite's own grouping.
bool all_owners(const char* scope) { return scope[0] == '\0'; }

// The scope given here must also go to `sum_of` and `group_by` in the same statement. The three
// together choose between raw rows and grouped ones, and a `SUM` left without its `GROUP BY` would
// fold every owner into one row.
std::string table_for(const char* table, const char* scope)
{
    return std::string(table) + (all_owners(scope) ? " NOT INDEXED" : "");
}

// With an empty scope the bare expression is selected and each table row reaches the reader, whose
// `+=` does the adding. With a scope, `amount` becomes `SUM(amount)` and SQLite hands over one
// finished figure per group.
std::string sum_of(const char* expr, const char* scope)
{
    return all_owners(scope) ? std::string(expr) : std::string("SUM(") + expr + ")";
}

// `columns` may be result positions such as `1, 2, 3`, which group by the selected expressions
// without writing them out again. The leading blank matters, as the text is glued straight onto
// the WHERE clause.
std::string group_by(const char* columns, const char* scope)
{
    return all_owners(scope) ? std::string() : std::string(" GROUP BY ") + columns;
}

// The few currency codes of a scan, made into QString once each.
class CurrencyTexts {
public:
    // The reference stays good while further codes are added, because `push_back` on a deque does
    // not move the elements it already holds. A vector here could leave callers with a dangling
    // reference. The linear search suits a handful of codes; a hit costs a byte comparison and no
    // UTF-8 decoding.
    const QString& of(SQLite::Statement& st, int index)
    {
        const SQLite::Column col = st.getColumn(index);
        // The text is fetched before its size, so that the byte count belongs to the UTF-8 form
        // that was just asked for.
        const char* text = col.getText();
        const int bytes = col.getBytes();
        for (const auto& [raw, code] : seen_) {
            // Sizes are compared first, so `memcmp` reads only bytes that both sides have and a
            // code that is a mere prefix of another does not match.
            if (static_cast<int>(raw.size()) == bytes && std::memcmp(raw.data(), text, bytes) == 0)
                return code;
        }
        seen_.push_back({std::string(text, bytes), QString::fromUtf8(text, bytes)});
        return seen_.back().second;
    }

private:
    std::deque<std::pair<std::string, QString>> seen_;
};

// `scope` is appended to the WHERE clause; `bind` fills its one parameter.
template <typename Bind>
QHash<qint64, OwnerSums> read_client_sums(Connection& conn, const char* scope, Bind bind)
{
    // An entry appears when the first row of an owner is met, in either query. An owner with no
    // rows is absent from the result, so callers look it up with a default.
    QHash<qint64, OwnerSums> sums;
    CurrencyTexts currencies;
    {
        // `WHERE 1 = 1` gives the scope, which starts with AND, something to attach to; with an
        // empty scope it lets every row through.
        SQLite::Statement st(conn.db(), "SELECT client_id, currency, " + sum_of("amount", scope) + " FROM "
                                            + table_for("client_payments", scope) + " WHERE 1 = 1" + scope
                                            + group_by("client_id, currency", scope));
        // The same `bind` runs on both statements, so a scope must use its parameter in the same
        // position in each.
        bind(st);
        while (st.executeStep())
            sums[st.getColumn(0).getInt64()].payments[currencies.of(st, 1)] += st.getColumn(2).getDouble();
    }
    {
        // `client_paid = 1` gives NULL for a NULL mark, which reads as 0 below and counts as
        // unpaid. NULL and 0 form separate groups, so even one owner's currency can bring two
        // unpaid rows: the `+=` is needed in grouped mode too. A NULL currency is counted under
        // UAH.
        SQLite::Statement st(conn.db(), "SELECT client_id, COALESCE(currency, 'UAH'), client_paid = 1, "
                                            + sum_of("total_amount", scope) + " FROM " + table_for("projects", scope)
                                            + " WHERE 1 = 1" + scope + group_by("1, 2, 3", scope));
        bind(st);
        while (st.executeStep()) {
            // The reference is used only within this row. The next row may insert into the hash,
            // which can move its values.
            OwnerSums& s = sums[st.getColumn(0).getInt64()];
            const QString& currency = currencies.of(st, 1);
            const double amount = st.getColumn(3).getDouble();
            if (st.getColumn(2).getInt() != 0)
                s.allocated[currency] += amount;
            else
                s.unpaid[currency] += amount;
        }
    }
    return sums;
}

// Payments and engagements take their scopes separately, but one `bind` serves both statements.
// Either both scopes are empty or both carry the one parameter it fills.
template <typename Bind>
QHash<qint64, OwnerSums> read_actor_sums(Connection& conn, const char* payment_scope, const char* engagement_scope,
                                         Bind bind)
{
    QHash<qint64, OwnerSums> sums;
    CurrencyTexts currencies;
    {
        SQLite::Statement st(conn.db(), "SELECT voice_actor_id, currency, " + sum_of("amount", payment_scope) + " FROM "
                                            + table_for("voice_actor_payments", payment_scope) + " WHERE 1 = 1"
                                            + payment_scope + group_by("voice_actor_id, currency", payment_scope));
        bind(st);
        while (st.executeStep())
            sums[st.getColumn(0).getInt64()].payments[currencies.of(st, 1)] += st.getColumn(2).getDouble();
    }
    {
        // Engagements without an actor are left out; their NULL id would otherwise read as 0 and
        // gather under an owner that does not exist. A NULL fee counts as 0, and a NULL mark as
        // not paid.
        SQLite::Statement st(conn.db(),
                             "SELECT voice_actor_id, COALESCE(fee_currency, 'UAH'), "
                                         "COALESCE(paid_to_actor, 0) > 0, " + sum_of("COALESCE(fee, 0)", engagement_scope) + " FROM "
                                         + table_for("project_voice_actors", engagement_scope)
                                         + " WHERE voice_actor_id IS NOT NULL"
                                 + engagement_scope + group_by("1, 2, 3", engagement_scope));
        bind(st);
        while (st.executeStep()) {
            OwnerSums& s = sums[st.getColumn(0).getInt64()];
            const QString& currency = currencies.of(st, 1);
            const double amount = st.getColumn(3).getDouble();
            // Both maps carry every fee currency of the actor, 0 where nothing falls.
            double& allocated = s.allocated[currency];
            // The two references point into separate maps, so creating a key in this one leaves
            // `allocated` usable.
            double& unpaid = s.unpaid[currency];
            if (st.getColumn(2).getInt() != 0)
                allocated += amount;
            else
                unpaid += amount;
        }
    }
    return sums;
}

// Writes the ids as a JSON array, so that a list of any length fits the single parameter a scope
// may have. The ids 3 and 7 give `[3,7]`; an empty list gives `[]`, which matches no owner rather
// than all of them.
QByteArray ids_json(const QVector<qint64>& ids)
{
    QByteArray json = "[";
    for (int i = 0; i < ids.size(); ++i) {
        if (i)
            json += ',';
        json += QByteArray::number(ids[i]);
    }
    json += ']';
    return json;
}

} // namespace

// Payments of UAH 100 against allocated UAH 30 and EUR 20 give UAH 70 and EUR -20. Currencies are
// never offset against each other, and one that occurs only in `unpaid` gets no key here.
CurrencyMap balance_of(const OwnerSums& s)
{
    CurrencyMap balance;
    for (auto it = s.payments.begin(); it != s.payments.end(); ++it)
        balance.insert(it.key(), it.value() - s.allocated.value(it.key(), 0.0));
    // Picks up currencies with paid items but no payment at all; their balance is minus the
    // allocated sum.
    for (auto it = s.allocated.begin(); it != s.allocated.end(); ++it) {
        if (!balance.contains(it.key()))
            balance.insert(it.key(), s.payments.value(it.key(), 0.0) - it.value());
    }
    return balance;
}

// Credit lowers the debt of its own currency and a negative balance raises it: unpaid 50 with
// balance 70 gives 0, unpaid 10 with balance -20 gives 30.
CurrencyMap debt_of(const CurrencyMap& unpaid, const CurrencyMap& balance)
{
    CurrencyMap debt;
    for (auto it = unpaid.begin(); it != unpaid.end(); ++it)
        debt.insert(it.key(), std::max(0.0, it.value() - balance.value(it.key(), 0.0)));
    // A currency with no unpaid items can still carry debt: a balance of -20 gives 20, a positive
    // one gives 0.
    for (auto it = balance.begin(); it != balance.end(); ++it) {
        if (!debt.contains(it.key()))
            debt.insert(it.key(), std::max(0.0, unpaid.value(it.key(), 0.0) - it.value()));
    }
    return debt;
}

CurrencyMap debt_of(const OwnerSums& s) { return debt_of(s.unpaid, balance_of(s)); }

// No conversion takes place: UAH 100 and EUR 10 add up to 110. An empty map gives 0.
double total_of(const CurrencyMap& map)
{
    double total = 0.0;
    for (double v : map)
        total += v;
    return total;
}

// Each currency is tested by itself, so remainders of floating-point subtraction such as 1e-12 do
// not count as debt.
bool has_debt(const CurrencyMap& debt)
{
    return std::any_of(debt.begin(), debt.end(), [](double v) { return std::abs(v) >= BALANCE_TOLERANCE; });
}

QVariant to_variant(const CurrencyMap& map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QHash<qint64, OwnerSums> client_sums(Connection& conn, std::optional<qint64> client_id)
{
    // The empty scope is what switches the readers to whole-table scans. That statement has no
    // parameter, hence the binder that does nothing.
    if (!client_id)
        return read_client_sums(conn, "", [](SQLite::Statement&) {});
    // `qint64` and `int64_t` can be different C++ types of the same width; the cast picks the
    // 64-bit `bind` overload without ambiguity.
    const auto id = static_cast<int64_t>(*client_id);
    return read_client_sums(conn, " AND client_id = ?", [id](SQLite::Statement& st) { st.bind(1, id); });
}

QHash<qint64, OwnerSums> client_sums_in(Connection& conn, const QVector<qint64>& client_ids)
{
    const QByteArray json = ids_json(client_ids);
    return read_client_sums(conn, " AND client_id IN (SELECT value FROM json_each(?))",
                            [&json](SQLite::Statement& st) { st.bind(1, json.constData(), static_cast<int>(json.size())); });
}

QHash<qint64, OwnerSums> actor_sums(Connection& conn, std::optional<qint64> voice_actor_id)
{
    if (!voice_actor_id)
        return read_actor_sums(conn, "", "", [](SQLite::Statement&) {});
    const auto id = static_cast<int64_t>(*voice_actor_id);
    return read_actor_sums(conn, " AND voice_actor_id = ?", " AND voice_actor_id = ?",
                           [id](SQLite::Statement& st) { st.bind(1, id); });
}

OwnerSums client_sums_of(Connection& conn, qint64 client_id)
{
    // `value` falls back to a default `OwnerSums`, so a client without money rows, or an unknown
    // id, yields three empty maps instead of an error.
    return client_sums(conn, client_id).value(client_id);
}

OwnerSums actor_sums_of(Connection& conn, qint64 voice_actor_id)
{
    return actor_sums(conn, voice_actor_id).value(voice_actor_id);
}

} // namespace money

using namespace money;

namespace {

// Payments are stored under an upper-case code, so `eur` and `EUR` land on one key; the maps
// compare codes exactly.
QString upper_currency_or_uah(const QString& currency)
{
    return currency.isEmpty() ? QStringLiteral("UAH") : currency.toUpper();
}

} // namespace

// ------------------------------------------------------------ client side

CurrencyMap Repo::get_client_total_payments_by_currency(qint64 client_id)
{
    // Each of these getters runs both sum queries again and keeps one map of the result. Code that
    // needs several maps of one client gets them from a single `client_sums_of` call, at less cost
    // and from the same read.
    return client_sums_of(conn, client_id).payments;
}

CurrencyMap Repo::get_client_allocated_payments_by_currency(qint64 client_id)
{
    return client_sums_of(conn, client_id).allocated;
}

CurrencyMap Repo::get_client_balance_map(qint64 client_id)
{
    return balance_of(client_sums_of(conn, client_id));
}

CurrencyMap Repo::get_client_unpaid_totals_by_currency(qint64 client_id)
{
    return client_sums_of(conn, client_id).unpaid;
}

CurrencyMap Repo::get_client_debt_map(qint64 client_id)
{
    return debt_of(client_sums_of(conn, client_id));
}

double Repo::get_client_total_payments(qint64 client_id) { return total_of(get_client_total_payments_by_currency(client_id)); }
double Repo::get_client_allocated_payments(qint64 client_id) { return total_of(get_client_allocated_payments_by_currency(client_id)); }
// Surplus and shortfall of different currencies cancel out in this one figure: UAH 70 and EUR -20
// give 50.
double Repo::get_client_balance(qint64 client_id) { return total_of(get_client_balance_map(client_id)); }
double Repo::get_client_unpaid_total(qint64 client_id) { return total_of(get_client_unpaid_totals_by_currency(client_id)); }
// The debt is cut off at 0 per currency before the adding, so credit in one currency does not hide
// debt in another.
double Repo::get_client_debt(qint64 client_id) { return total_of(get_client_debt_map(client_id)); }

CurrencyMap Repo::get_total_clients_debt_map()
{
    CurrencyMap total;
    const QHash<qint64, OwnerSums> all = client_sums(conn);
    // Debt is worked out per client before it is added up. One client's credit of 100 therefore
    // leaves another's debt of 50 at 50; subtracting the grand totals would lose it.
    for (const OwnerSums& s : all) {
        const CurrencyMap debt = debt_of(s);
        for (auto it = debt.begin(); it != debt.end(); ++it)
            total[it.key()] += it.value();
    }
    return total;
}

double Repo::get_total_clients_debt() { return total_of(get_total_clients_debt_map()); }

Rows Repo::list_client_payments(qint64 client_id)
{
    // Payments of the same date come with the highest id first, which keeps their order stable.
    return query_rows(conn,
                      "SELECT id, client_id, payment_date, amount, currency, comment FROM client_payments "
                      "WHERE client_id = ? ORDER BY payment_date DESC, id DESC",
                      {client_id});
}

qint64 Repo::add_client_payment(qint64 client_id, const QString& payment_date, double amount,
                                const QString& currency, const QString& comment)
{
    // Taken once, so that both time stamps of the new row are identical.
    const QString now = now_iso();
    exec_sql(conn,
             "INSERT INTO client_payments (client_id, payment_date, amount, currency, comment, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?)",
             {client_id, payment_date.isNull() ? QString("") : payment_date, amount,
              upper_currency_or_uah(currency), comment.trimmed(), now, now});
    // Must follow the insert directly on this connection, as another insert would replace the id.
    return last_insert_id(conn);
}

void Repo::delete_client_payment(qint64 payment_id)
{
    // Paid marks are not touched. With a single payment of 100 covering a paid project of 100,
    // deleting it leaves a balance of -100, which `debt_of` then reports as a debt of 100.
    exec_sql(conn, "DELETE FROM client_payments WHERE id = ?", {payment_id});
}

// Answers in advance whether `set_project_client_paid` would accept the mark, using the same
// currency default and the same comparison; the two must change together. An unknown project gives
// false here, where the setter throws.
bool Repo::can_pay_project(qint64 project_id)
{
    const Rows rows = query_rows(conn, "SELECT client_id, client_paid, currency, total_amount FROM projects WHERE id = ?",
                                 {project_id});
    if (rows.isEmpty())
        return false;
    const Row& p = rows.first();
    if (p.real("client_paid") == 1.0)
        return true;
    // The same default as in the sums query, so a project without a currency is held against the
    // UAH balance.
    const QString currency = p.is_null("currency") ? QStringLiteral("UAH") : p.text("currency");
    // The price of this unpaid project is not in the allocated sum yet, so the balance is what the
    // client has left for it. A currency with no key counts as 0.
    const double balance = get_client_balance_map(p.integer("client_id")).value(currency, 0.0);
    // The tolerance absorbs rounding: 100 - 99.9 comes out slightly below 0.1 in doubles, yet must
    // still cover a price of 0.1.
    return balance + BALANCE_TOLERANCE >= p.real("total_amount");
}

void Repo::set_project_client_paid(qint64 project_id, int client_paid)
{
    // Any value other than 1 means not paid, so only 0 and 1 are ever written here.
    const int wanted = client_paid == 1 ? 1 : 0;
    const Rows rows = query_rows(conn, "SELECT client_id, total_amount, client_paid, currency FROM projects WHERE id = ?",
                                 {project_id});
    if (rows.isEmpty())
        throw KelvoError(QStringLiteral("Project not found: %1").arg(project_id));
    const Row& p = rows.first();
    const int stored = p.real("client_paid") == 1.0 ? 1 : 0;
    // Repeating the present state ends here, before the balance test and without a new
    // `updated_at`. The test must not run for a project already paid, since its price is already
    // taken off the balance.
    if (stored == wanted)
        return;
    // Only marking as paid needs cover; taking the mark back gives money back to the balance.
    if (wanted == 1) {
        const QString currency = p.is_null("currency") ? QStringLiteral("UAH") : p.text("currency");
        const double balance = get_client_balance_map(p.integer("client_id")).value(currency, 0.0);
        if (balance + BALANCE_TOLERANCE < p.real("total_amount"))
            throw KelvoError(QStringLiteral("INSUFFICIENT_CLIENT_BALANCE"));
    }
    exec_sql(conn, "UPDATE projects SET client_paid = ?, updated_at = ? WHERE id = ?",
             {wanted, now_iso(), project_id});
}

// ------------------------------------------------------------ actor side

CurrencyMap Repo::get_voice_actor_total_payments_by_currency(qint64 voice_actor_id)
{
    return actor_sums_of(conn, voice_actor_id).payments;
}

CurrencyMap Repo::get_voice_actor_allocated_payments_by_currency(qint64 voice_actor_id)
{
    return actor_sums_of(conn, voice_actor_id).allocated;
}

CurrencyMap Repo::get_voice_actor_balance_map(qint64 voice_actor_id)
{
    // Unlike the client's map, this one has a key for each fee currency, even with nothing paid:
    // an unpaid fee of EUR 50 and no payments give a balance of EUR 0 and a debt of EUR 50.
    return balance_of(actor_sums_of(conn, voice_actor_id));
}

CurrencyMap Repo::get_voice_actor_unpaid_totals_by_currency(qint64 voice_actor_id)
{
    return actor_sums_of(conn, voice_actor_id).unpaid;
}

CurrencyMap Repo::get_voice_actor_debt_map(qint64 voice_actor_id)
{
    return debt_of(actor_sums_of(conn, voice_actor_id));
}

double Repo::get_voice_actor_total_payments(qint64 id) { return total_of(get_voice_actor_total_payments_by_currency(id)); }
double Repo::get_voice_actor_allocated_payments(qint64 id) { return total_of(get_voice_actor_allocated_payments_by_currency(id)); }
double Repo::get_voice_actor_balance(qint64 id) { return total_of(get_voice_actor_balance_map(id)); }
double Repo::get_voice_actor_unpaid_total(qint64 id) { return total_of(get_voice_actor_unpaid_totals_by_currency(id)); }
double Repo::get_voice_actor_debt(qint64 id) { return total_of(get_voice_actor_debt_map(id)); }

Rows Repo::list_voice_actor_payments(qint64 voice_actor_id)
{
    return query_rows(conn,
                      "SELECT id, voice_actor_id, payment_date, amount, currency, comment FROM voice_actor_payments "
                      "WHERE voice_actor_id = ? ORDER BY payment_date DESC, id DESC",
                      {voice_actor_id});
}

qint64 Repo::add_voice_actor_payment(qint64 voice_actor_id, const QString& payment_date, double amount,
                                     const QString& currency, const QString& comment)
{
    const QString now = now_iso();
    // The comment is stored as given, while the client side trims it; a null date or comment
    // becomes empty text.
    exec_sql(conn,
             "INSERT INTO voice_actor_payments (voice_actor_id, payment_date, amount, currency, comment, created_at, "
             "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {voice_actor_id, payment_date.isNull() ? QString("") : payment_date, amount,
              upper_currency_or_uah(currency), comment.isNull() ? QString("") : comment, now, now});
    return last_insert_id(conn);
}

void Repo::delete_voice_actor_payment(qint64 payment_id)
{
    exec_sql(conn, "DELETE FROM voice_actor_payments WHERE id = ?", {payment_id});
}

void Repo::set_voice_actor_project_paid(qint64 voice_actor_id, qint64 project_id, bool paid)
{
    // The unary plus keeps SQLite from using an index on `voice_actor_id`, which leaves
    // `project_id` to narrow the search. The value compared stays the same.
    const Rows rows = query_rows(conn,
                                 "SELECT fee, paid_to_actor, fee_currency FROM project_voice_actors "
                                 "WHERE project_id = ? AND +voice_actor_id = ? ORDER BY id LIMIT 1",
                                 {project_id, voice_actor_id});
    if (rows.isEmpty())
        return; // no such engagement: nothing to mark
    const Row& e = rows.first();
    const double fee = e.real("fee");                 // null reads as 0
    const double stored_mark = e.real("paid_to_actor"); // null reads as 0
    const QString currency = e.is_null("fee_currency") ? QStringLiteral("UAH") : e.text("fee_currency");
    // Cover is needed only when an unpaid engagement with a positive fee turns paid. Marking a
    // paid one again skips the test, as its fee is already in the allocated sum, and just
    // refreshes the mark: a stored 300 becomes 400 if the fee has risen to 400.
    if (paid && fee > 0 && stored_mark <= 0) {
        const double balance = get_voice_actor_balance_map(voice_actor_id).value(currency, 0.0);
        if (balance + BALANCE_TOLERANCE < fee)
            throw KelvoError(QStringLiteral("INSUFFICIENT_VOICE_ACTOR_BALANCE"));
    }
    // The paid mark holds the fee itself; a fee of 0 therefore stays unpaid.
    const QVariant mark = paid ? QVariant(fee) : QVariant(qint64(0));
    exec_sql(conn,
             "UPDATE project_voice_actors SET paid_to_actor = ?, updated_at = CURRENT_TIMESTAMP "
             "WHERE project_id = ? AND +voice_actor_id = ?",
             {mark, project_id, voice_actor_id});
}

void Repo::set_all_voice_actor_projects_paid(qint64 voice_actor_id)
{
    // Each mark commits on its own: a refusal keeps the marks made before it.
    const Rows items = list_voice_actor_project_items(voice_actor_id);
    // The balance is read again for each item, so every mark leaves less for the next. With 500 in
    // hand and two fees of 300 in one currency, the first is marked, 200 remain, and the second
    // throws, which also ends the loop for the items after it.
    for (const Row& item : items) {
        // Items with a fee of 0 are passed over, since marking them would store 0 and change
        // nothing in the sums.
        if (item.real("fee") > 0 && item.integer("paid_to_actor") == 0)
            set_voice_actor_project_paid(voice_actor_id, item.integer("project_id"), true);
    }
}
