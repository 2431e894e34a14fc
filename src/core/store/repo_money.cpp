// Payments, balances and debts of clients and voice actors.
//
// Per currency: P = payments, A = prices of the items marked paid, B = P - A,
// U = prices of the items not marked paid, D = max(0, U - B). Every amount is
// rounded to whole hundredths and the sums are integers, so money that
// matches leaves exactly 0. Every map is read afresh; listings read the sums
// of all owners at once.
#include "core/store/repo_money_maps.h"

#include "core/timeutil.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <deque>

namespace money {

namespace {

// Sums over every owner read whole tables in one plain scan, in storage
// order, and add up in memory: no index walk with a row lookup per row, and
// no sorter whose cost grows faster than the data. One owner's rows come
// through the owner index. Either way every amount is rounded to hundredths
// on its own and the hundredths are added as integers.
bool all_owners(const char* scope) { return scope[0] == '\0'; }

// An empty scope turns off index use for the table, so SQLite scans it in storage order; any other
// scope leaves the choice of index to SQLite. The result goes straight after FROM.
QString table_for(const char* table, const char* scope)
{
    return QLatin1String(table) + QLatin1String(all_owners(scope) ? " NOT INDEXED" : "");
}

// The sums of the owner of each scanned row. A table's rows of one owner tend
// to lie together, so the last owner's sums are kept at hand: a run of its
// rows costs a comparison each instead of a hash lookup.
class OwnerCursor {
public:
    explicit OwnerCursor(QHash<qint64, OwnerSums>& sums) : sums_(sums) {}
    // The returned reference holds until the next call with another id, since that call may insert
    // into the hash and move its entries. For the same reason nothing else may insert into the
    // hash while a cursor is in use: the cached pointer would go stale.
    OwnerSums& of(qint64 id)
    {
        // The null test is needed for the first row: id_ starts at 0, so a first owner with id 0
        // would otherwise match it and dereference a null pointer.
        if (current_ == nullptr || id != id_) {
            current_ = &sums_[id]; // may move other entries, never the one just taken
            id_ = id;
        }
        return *current_;
    }

private:
    QHash<qint64, OwnerSums>& sums_;
    OwnerSums* current_ = nullptr;
    qint64 id_ = 0;
};

// The payments of one side (its table and owner column) into P of each
// owner. `scope` is appended to the WHERE clause; `binds` fill its parameters.
void read_payments(Connection& conn, const char* table, const char* owner_column, const char* scope,
                   const QVector<QVariant>& binds, CurrencyTexts& currencies, QHash<qint64, OwnerSums>& sums)
{
    // WHERE 1 = 1 gives the scope something to follow, so a scope is either empty or begins with "
    // AND ", leading space included. Table, column and scope are joined into the SQL as text and
    // come from literals in this file; values travel through the binds.
    ListingStatement st(conn,
                        "SELECT " + QLatin1String(owner_column) + ", currency, amount FROM " + table_for(table, scope)
                            + " WHERE 1 = 1" + QLatin1String(scope),
                        binds);
    OwnerCursor owner(sums);
    while (st.step()) {
        // The currency map creates a missing key with 0, so the first payment in a currency needs
        // no special case.
        qint64& sum = owner.of(st.integer(0)).payments[currencies.of(st, 1)];
        sum = add_cents(sum, to_cents(st.real(2)));
    }
}

void read_client_payments(Connection& conn, const char* scope, const QVector<QVariant>& binds,
                          CurrencyTexts& currencies, QHash<qint64, OwnerSums>& sums)
{
    read_payments(conn, "client_payments", "client_id", scope, binds, currencies, sums);
}

// The same scope and binds go into both queries, so a scope may name only columns that both
// client_payments and projects have, such as client_id. Payments and projects fill one hash: a
// client with payments but no projects, or the reverse, still gets an entry.
QHash<qint64, OwnerSums> read_client_sums(Connection& conn, const char* scope, const QVector<QVariant>& binds)
{
    QHash<qint64, OwnerSums> sums;
    CurrencyTexts currencies;
    read_client_payments(conn, scope, binds, currencies, sums);
    {
        ListingStatement st(conn,
                            "SELECT client_id, COALESCE(currency, 'UAH'), client_paid = 1, total_amount FROM "
                                + table_for("projects", scope) + " WHERE 1 = 1" + QLatin1String(scope),
                            binds);
        OwnerCursor owner(sums);
        while (st.step()) {
            OwnerSums& s = owner.of(st.integer(0));
            // The text is owned by the currencies object, whose deque keeps references valid as it
            // grows. It must therefore outlive the use of this reference.
            const QString& currency = currencies.of(st, 1);
            // A project adds its currency to one map alone, so a key of A may be missing in P or
            // U. balance_of and debt_of allow for that by reading a missing key as 0.
            qint64& sum = st.integer(2) != 0 ? s.allocated[currency] : s.unpaid[currency];
            sum = add_cents(sum, to_cents(st.real(3)));
        }
    }
    return sums;
}

void read_actor_payments(Connection& conn, const char* scope, const QVector<QVariant>& binds,
                         CurrencyTexts& currencies, QHash<qint64, OwnerSums>& sums)
{
    read_payments(conn, "voice_actor_payments", "voice_actor_id", scope, binds, currencies, sums);
}

// Works like read_client_sums, with the engagements as the priced items. The scope must suit both
// voice_actor_payments and project_voice_actors, because both queries receive it.
QHash<qint64, OwnerSums> read_actor_sums(Connection& conn, const char* scope, const QVector<QVariant>& binds)
{
    QHash<qint64, OwnerSums> sums;
    CurrencyTexts currencies;
    read_actor_payments(conn, scope, binds, currencies, sums);
    // Engagements without an actor belong to no owner and are left out here; otherwise they would
    // need an owner id of their own in the hash.
    ListingStatement st(conn,
                        "SELECT voice_actor_id, COALESCE(fee_currency, 'UAH'), COALESCE(paid_to_actor, 0) > 0, "
                        "COALESCE(fee, 0) FROM " + table_for("project_voice_actors", scope)
                            + " WHERE voice_actor_id IS NOT NULL" + QLatin1String(scope),
                        binds);
    OwnerCursor owner(sums);
    while (st.step()) {
        OwnerSums& s = owner.of(st.integer(0));
        // Goes through add_engagement so that callers who read engagements themselves build the
        // same sums by the same rule.
        add_engagement(s, currencies.of(st, 1), st.integer(2) != 0, st.real(3));
    }
    return sums;
}

} // namespace

// The result has the keys of both maps. With P = {UAH: 10000} and A = {UAH: 6000, USD: 500}, the
// first loop gives UAH 4000 and the second adds USD -500. A negative value means that more was
// marked paid than was received.
CentsMap balance_of(const OwnerSums& s)
{
    CentsMap balance;
    for (auto it = s.payments.begin(); it != s.payments.end(); ++it)
        balance.insert(it.key(), sub_cents(it.value(), s.allocated.value(it.key(), 0)));
    // Picks up currencies with marked items but no payments; skipping them would hide a negative
    // balance from debt_of.
    for (auto it = s.allocated.begin(); it != s.allocated.end(); ++it) {
        if (!balance.contains(it.key()))
            balance.insert(it.key(), sub_cents(0, it.value()));
    }
    return balance;
}

// A surplus lowers the debt and a negative balance raises it: U = 3000 with B = 1000 gives 2000,
// and with B = -500 gives 3500. When B covers U the result is 0, and the key stays in the map with
// that 0, so an empty map is not the test for "no debt"; has_debt is.
CentsMap debt_of(const CentsMap& unpaid, const CentsMap& balance)
{
    CentsMap debt;
    for (auto it = unpaid.begin(); it != unpaid.end(); ++it)
        debt.insert(it.key(), std::max<qint64>(0, sub_cents(it.value(), balance.value(it.key(), 0))));
    // Currencies with nothing unpaid can still hold a debt when the balance is below zero: B =
    // -500 without a U gives 500. A positive balance gives 0 here.
    for (auto it = balance.begin(); it != balance.end(); ++it) {
        if (!debt.contains(it.key()))
            debt.insert(it.key(), std::max<qint64>(0, sub_cents(0, it.value())));
    }
    return debt;
}

CentsMap debt_of(const OwnerSums& s) { return debt_of(s.unpaid, balance_of(s)); }

// debt_of clamps its values at 0, so for its results "not 0" is the same as "above 0". Integers
// make the comparison exact.
bool has_debt(const CentsMap& debt)
{
    return std::any_of(debt.begin(), debt.end(), [](qint64 v) { return v != 0; });
}

QVariant to_variant(const CentsMap& map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), from_cents(it.value()));
    return out;
}

// Call this before opening the journal action, as both methods that add payments do, so that a
// refusal leaves nothing begun. The 17 significant digits in the detail are enough to tell any two
// doubles apart.
void check_amount(const char* field, double amount)
{
    if (!amount_fits(amount))
        throw KelvoError(with_detail(QStringLiteral("Сума поза допустимими межами: її не можна зберегти."),
                                     QStringLiteral("%1 = %2").arg(QLatin1String(field)).arg(amount, 0, 'g', 17)),
                         ErrorKind::Refused);
}

// Without an id the empty scope makes this a full scan of both tables; with one, the rows are
// narrowed by a bound parameter. An owner with no rows is absent from the hash, so read the result
// with value() and not by assuming an entry.
QHash<qint64, OwnerSums> client_sums(Connection& conn, std::optional<qint64> client_id)
{
    if (!client_id)
        return read_client_sums(conn, "", {});
    return read_client_sums(conn, " AND client_id = ?", {*client_id});
}

// The ids travel as one JSON text in a single parameter that json_each unfolds, so the SQL stays
// the same for any number of ids and does not meet the limit on bound parameters.
QHash<qint64, OwnerSums> client_sums_in(Connection& conn, const QVector<qint64>& client_ids)
{
    return read_client_sums(conn, " AND client_id IN (SELECT value FROM json_each(?))", {ids_json(client_ids)});
}

QHash<qint64, OwnerSums> actor_sums(Connection& conn, std::optional<qint64> voice_actor_id)
{
    if (!voice_actor_id)
        return read_actor_sums(conn, "", {});
    return read_actor_sums(conn, " AND voice_actor_id = ?", {*voice_actor_id});
}

// value() returns an OwnerSums with three empty maps when the client has no rows, which then
// yields empty balance and debt maps.
OwnerSums client_sums_of(Connection& conn, qint64 client_id)
{
    return client_sums(conn, client_id).value(client_id);
}

OwnerSums actor_sums_of(Connection& conn, qint64 voice_actor_id)
{
    return actor_sums(conn, voice_actor_id).value(voice_actor_id);
}

// Uses the same payment readers as client_sums and actor_sums, so P is identical. Do not pass the
// result to balance_of before A is filled in: with A empty, the balance would equal all payments.
QHash<qint64, OwnerSums> all_payment_sums(Connection& conn, Side side)
{
    QHash<qint64, OwnerSums> sums;
    CurrencyTexts currencies;
    if (side == Side::Clients)
        read_client_payments(conn, "", {}, currencies, sums);
    else
        read_actor_payments(conn, "", {}, currencies, sums);
    return sums;
}

// Skips the scan of project_voice_actors; the caller adds its engagements through add_engagement
// to complete the sums.
CentsMap actor_payments_of(Connection& conn, qint64 voice_actor_id)
{
    QHash<qint64, OwnerSums> sums;
    CurrencyTexts currencies;
    read_actor_payments(conn, " AND voice_actor_id = ?", {voice_actor_id}, currencies, sums);
    return sums.value(voice_actor_id).payments;
}

void add_engagement(OwnerSums& s, const QString& currency, bool paid, double fee)
{
    // Both maps carry every fee currency of the actor, 0 where nothing falls.
    qint64& allocated = s.allocated[currency];
    // This lookup may insert a key, but into a different map, so the reference taken from
    // allocated stays valid.
    qint64& unpaid = s.unpaid[currency];
    // An unpaid fee of 150.50 adds 15050 to unpaid and leaves allocated as it was, at 0 if the
    // currency is new.
    qint64& sum = paid ? allocated : unpaid;
    sum = add_cents(sum, to_cents(fee));
}

} // namespace money

using namespace money;

namespace {

// Payments are stored under this code and later matched with the items' codes by exact text. Upper
// case keeps "uah" and "UAH" from becoming two separate balances.
QString upper_currency_or_uah(const QString& currency)
{
    return currency.isEmpty() ? QStringLiteral("UAH") : currency.toUpper();
}

} // namespace

// ------------------------------------------------------------ client side

namespace {

// The balance is computed once and handed to debt_of, so both figures of one answer come from the
// same sums. Amounts leave hundredths only here, after all the arithmetic is done.
OwnerMoney owner_money(const OwnerSums& s)
{
    const CentsMap balance = balance_of(s);
    return {.payments = to_amounts(s.payments),
            .allotted = to_amounts(s.allocated),
            .unpaid = to_amounts(s.unpaid),
            .balance = to_amounts(balance),
            .debt = to_amounts(debt_of(s.unpaid, balance))};
}

} // namespace

OwnerMoney Repo::get_client_money(qint64 client_id) { return owner_money(client_sums_of(conn, client_id)); }

// Can hold negative amounts, for currencies in which the marked projects exceed the payments.
CurrencyMap Repo::get_client_balance_map(qint64 client_id)
{
    return to_amounts(balance_of(client_sums_of(conn, client_id)));
}

CurrencyMap Repo::get_client_debt_map(qint64 client_id)
{
    return to_amounts(debt_of(client_sums_of(conn, client_id)));
}

// Debts are worked out per client and then added, so the surplus of one client does not hide the
// debt of another: a debt of 500 beside a surplus of 700 gives 500, not 0. Adding up the sums
// first and taking the debt afterwards would lose that.
CurrencyMap Repo::get_total_clients_debt_map()
{
    CentsMap total;
    const QHash<qint64, OwnerSums> all = client_sums(conn);
    for (const OwnerSums& s : all) {
        const CentsMap debt = debt_of(s);
        for (auto it = debt.begin(); it != debt.end(); ++it) {
            qint64& sum = total[it.key()];
            sum = add_cents(sum, it.value());
        }
    }
    return to_amounts(total);
}

// The id breaks ties between payments of the same date, so the later entry comes first and the
// order is stable.
Rows Repo::list_client_payments(qint64 client_id)
{
    return query_rows(conn,
                      "SELECT id, client_id, payment_date, amount, currency, comment FROM client_payments "
                      "WHERE client_id = ? ORDER BY payment_date DESC, id DESC",
                      {client_id});
}

// A null date is stored as an empty string and the comment is trimmed. No balance is stored
// anywhere: the new row counts from the next time the sums are read.
qint64 Repo::add_client_payment(qint64 client_id, const QString& payment_date, double amount,
                                const QString& currency, const QString& comment)
{
    check_amount("amount", amount);
    const QString now = now_iso();
    JournalAction action(conn, "add_client_payment");
    exec_sql(conn,
             "INSERT INTO client_payments (client_id, payment_date, amount, currency, comment, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?)",
             {client_id, payment_date.isNull() ? QString("") : payment_date, amount,
              upper_currency_or_uah(currency), comment.trimmed(), now, now});
    // Must be read before anything else inserts on this connection, as SQLite remembers just the
    // last inserted row id.
    const qint64 id = last_insert_id(conn);
    action.commit();
    return id;
}

// Paid marks are left as they are. If the deleted payment had covered marked projects, the balance
// turns negative and debt_of reports the shortfall as debt.
void Repo::delete_client_payment(qint64 payment_id)
{
    JournalAction action(conn, "delete_client_payment");
    exec_sql(conn, "DELETE FROM client_payments WHERE id = ?", {payment_id});
    action.commit();
}

// Asks the same question as set_project_client_paid without changing anything; keep the two
// conditions alike, or this answer will not match what marking does. An unknown project gives
// false, one already paid gives true whatever the balance.
bool Repo::can_pay_project(qint64 project_id)
{
    const Rows rows = query_rows(conn, "SELECT client_id, client_paid, currency, total_amount FROM projects WHERE id = ?",
                                 {project_id});
    if (rows.isEmpty())
        return false;
    const Row& p = rows.first();
    if (p.real("client_paid") == 1.0)
        return true;
    // Must use the same default as the COALESCE in read_client_sums; with another one, the lookup
    // below would miss the balance of projects without a currency.
    const QString currency = p.is_null("currency") ? QStringLiteral("UAH") : p.text("currency");
    const qint64 balance = balance_of(client_sums_of(conn, p.integer("client_id"))).value(currency, 0);
    // Compared in hundredths, so a balance of 50000 exactly covers a price of 500.00. The project
    // is still unpaid, so its price is not yet part of A and is not subtracted twice.
    return balance >= to_cents(p.real("total_amount"));
}

void Repo::set_project_client_paid(qint64 project_id, int client_paid)
{
    // Any value other than 1 means unpaid, the same reading of the mark as in the sums.
    const int wanted = client_paid == 1 ? 1 : 0;
    JournalAction action(conn, "set_project_client_paid");
    const Rows rows = query_rows(conn, "SELECT client_id, total_amount, client_paid, currency FROM projects WHERE id = ?",
                                 {project_id});
    if (rows.isEmpty())
        throw KelvoError(QStringLiteral("Project not found: %1").arg(project_id), ErrorKind::NotFound);
    const Row& p = rows.first();
    const int stored = p.real("client_paid") == 1.0 ? 1 : 0;
    // Repeating the current state is no error: updated_at stays as it was and the balance is not
    // checked, so a paid project can be marked again even when the balance is now too low.
    if (stored == wanted)
        return;
    // Marking moves the price from U to A and lowers the balance, hence the check. Unmarking moves
    // it back and raises the balance, so it needs none.
    if (wanted == 1) {
        const QString currency = p.is_null("currency") ? QStringLiteral("UAH") : p.text("currency");
        const qint64 balance = balance_of(client_sums_of(conn, p.integer("client_id"))).value(currency, 0);
        if (balance < to_cents(p.real("total_amount")))
            throw KelvoError(QStringLiteral("INSUFFICIENT_CLIENT_BALANCE"), ErrorKind::InsufficientBalance);
    }
    exec_sql(conn, "UPDATE projects SET client_paid = ?, updated_at = ? WHERE id = ?",
             {wanted, now_iso(), project_id});
    action.commit();
}

// ------------------------------------------------------------ actor side

OwnerMoney Repo::get_voice_actor_money(qint64 voice_actor_id)
{
    return owner_money(actor_sums_of(conn, voice_actor_id));
}

// As on the client side, a negative amount means that the fees marked paid exceed the payments in
// that currency.
CurrencyMap Repo::get_voice_actor_balance_map(qint64 voice_actor_id)
{
    return to_amounts(balance_of(actor_sums_of(conn, voice_actor_id)));
}

CurrencyMap Repo::get_voice_actor_debt_map(qint64 voice_actor_id)
{
    return to_amounts(debt_of(actor_sums_of(conn, voice_actor_id)));
}

Rows Repo::list_voice_actor_payments(qint64 voice_actor_id)
{
    return query_rows(conn,
                      "SELECT id, voice_actor_id, payment_date, amount, currency, comment FROM voice_actor_payments "
                      "WHERE voice_actor_id = ? ORDER BY payment_date DESC, id DESC",
                      {voice_actor_id});
}

// Differs from add_client_payment in the comment, which is stored here with its surrounding
// spaces. The amount check and the currency rule are the same.
qint64 Repo::add_voice_actor_payment(qint64 voice_actor_id, const QString& payment_date, double amount,
                                     const QString& currency, const QString& comment)
{
    check_amount("amount", amount);
    const QString now = now_iso();
    JournalAction action(conn, "add_voice_actor_payment");
    exec_sql(conn,
             "INSERT INTO voice_actor_payments (voice_actor_id, payment_date, amount, currency, comment, created_at, "
             "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {voice_actor_id, payment_date.isNull() ? QString("") : payment_date, amount,
              upper_currency_or_uah(currency), comment.isNull() ? QString("") : comment, now, now});
    const qint64 id = last_insert_id(conn);
    action.commit();
    return id;
}

void Repo::delete_voice_actor_payment(qint64 payment_id)
{
    JournalAction action(conn, "delete_voice_actor_payment");
    exec_sql(conn, "DELETE FROM voice_actor_payments WHERE id = ?", {payment_id});
    action.commit();
}

namespace money {

// Fees already paid are part of A and have lowered the balance, so counting them again would
// demand them twice. Unpaid fees of 100 UAH and 20 USD beside a paid 50 UAH give {UAH: 10000, USD:
// 2000}.
CentsMap fees_to_mark(const QVector<EngagementFee>& engagements)
{
    CentsMap need;
    for (const EngagementFee& e : engagements) {
        if (e.fee > 0 && !e.paid) {
            qint64& sum = need[e.currency];
            sum = add_cents(sum, to_cents(e.fee));
        }
    }
    return need;
}

// Currencies are not converted: a surplus in USD does not help a need in UAH. A currency missing
// from the balance counts as 0, and an empty need is covered.
bool covers(const CentsMap& balance, const CentsMap& need)
{
    for (auto it = need.begin(); it != need.end(); ++it) {
        if (balance.value(it.key(), 0) < it.value())
            return false;
    }
    return true;
}

} // namespace money

void Repo::set_voice_actor_project_paid(qint64 voice_actor_id, qint64 project_id, bool paid)
{
    // Every engagement of the actor on the project is marked at once, each
    // with its own fee; the balance must cover the fees not yet paid, per currency.
    JournalAction action(conn, "set_voice_actor_project_paid");
    // The rows are read by position below, so the order of the columns matters. The unary plus
    // keeps SQLite from using an index on voice_actor_id, which leaves project_id to drive the
    // lookup.
    const Rows rows = query_rows(conn,
                                 "SELECT COALESCE(fee, 0), COALESCE(paid_to_actor, 0) > 0, COALESCE(fee_currency, 'UAH') "
                                 "FROM project_voice_actors WHERE project_id = ? AND +voice_actor_id = ? ORDER BY id",
                                 {project_id, voice_actor_id});
    if (rows.isEmpty())
        return; // no such engagement: nothing to mark
    if (paid) {
        QVector<EngagementFee> engagements;
        for (const Row& r : rows)
            engagements.append({r.values()[0].toDouble(), r.values()[1].toLongLong() != 0, r.values()[2].toString()});
        const CentsMap need = fees_to_mark(engagements);
        // When nothing is left to pay the sums are not read at all, so an actor whose balance is
        // negative can still be marked again. Otherwise the whole need must be covered:
        // engagements are not marked in part.
        if (!need.isEmpty() && !covers(balance_of(actor_sums_of(conn, voice_actor_id)), need))
            throw KelvoError(QStringLiteral("INSUFFICIENT_VOICE_ACTOR_BALANCE"), ErrorKind::InsufficientBalance);
    }
    // The paid mark holds the fee itself; a fee of 0 therefore stays unpaid.
    exec_sql(conn,
             "UPDATE project_voice_actors SET paid_to_actor = CASE WHEN ? THEN COALESCE(fee, 0) ELSE 0 END, "
             "updated_at = CURRENT_TIMESTAMP WHERE project_id = ? AND +voice_actor_id = ?",
             {paid ? 1 : 0, project_id, voice_actor_id});
    action.commit();
}

// With a balance of 300 and projects listed at 200, 150 and 50, the first is marked, the second is
// refused with 100 left, and the third is not tried although it would fit. The refusal reaches the
// caller as an exception after the first mark is committed.
void Repo::set_all_voice_actor_projects_paid(qint64 voice_actor_id)
{
    // One action; a refusal keeps the marks made before it.
    JournalAction action(conn, "set_all_voice_actor_projects_paid");
    // A snapshot taken before any marking: the paid values in it do not change as projects are
    // marked below, which is why the finished projects are tracked in a set.
    const Rows items = list_voice_actor_project_items(voice_actor_id);
    QSet<qint64> done;
    for (const Row& item : items) {
        const qint64 project_id = item.integer("project_id");
        if (item.real("fee") > 0 && item.integer("paid_to_actor") == 0 && !done.contains(project_id)) {
            try {
                // This reads the balance afresh on each call, so the marks made earlier in this
                // loop already lower what is left for the next project.
                set_voice_actor_project_paid(voice_actor_id, project_id, true);
            } catch (const KelvoError& e) {
                // Only a lack of balance commits the earlier marks. Any other error leaves the
                // action uncommitted.
                if (e.kind() == ErrorKind::InsufficientBalance)
                    action.commit();
                throw;
            }
            // One call marks all of the actor's engagements on the project, so further items of
            // the same project need no second call.
            done.insert(project_id);
        }
    }
    action.commit();
}
