// Debts by age on both sides, money per month and the reminder letter.
//
// The sums are checked against a reference worked out here from the raw rows:
// the debt of an owner in a currency is max(0, every price - every payment),
// and it is laid on the owner's items from the newest back (unpaid items
// first, then those marked paid), each in the bucket of its age.
#include "core/mail/email_service.h"
#include "core/money/cents.h"
#include "core/money/words.h"
#include "core/store/debts.h"
#include "support/builders.h"
#include "support/smtp_fixture.h"
#include "support/temp_root.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>

namespace {

// Every age in these tests is counted back from this fixed day, so the results don't depend on the
// clock. For instance day(30) is 2025-05-31, the last day that still falls in the first bucket.
const QDate AS_OF(2025, 6, 30);

// A negative argument gives a date after AS_OF: day(-3) is 2025-07-03. The ISO form is what the
// store's date columns are parsed from below.
QString day(int days_before) { return AS_OF.addDays(-days_before).toString(Qt::ISODate); }

// Each amount is turned into whole cents before it is added up, so the reference sums are integer
// sums and can be compared for exact equality.
qint64 cents(double amount) { return money::to_cents(amount); }

// Text form of the buckets for the failure message of COMPARE_AGED. A currency without debt has no
// entry and so doesn't show up.
QString show(const AgedByCurrency& m)
{
    QStringList parts;
    for (const auto& [code, b] : m)
        parts << QStringLiteral("%1 [%2 %3 %4 %5]").arg(code).arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
    return parts.join(QStringLiteral("; "));
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: here a
// mismatch must end the test itself and report its line. Both arguments are evaluated once. An
// expected value written with braces needs its own parentheses at the call, or the preprocessor
// would split it at its commas.
#define COMPARE_AGED(actual, expected)                                                                          \
    do {                                                                                                        \
        const AgedByCurrency a_ = (actual), e_ = (expected);                                                    \
        QVERIFY2(a_ == e_, qPrintable(QStringLiteral("got %1, want %2").arg(show(a_), show(e_))));              \
    } while (0)

// One item of the reference, read from the raw rows.
struct RefItem {
    qint64 id = 0;
    // The day the debt starts to age. For a client's project that is the earliest invoice, else
    // the project's date, else its creation; for an actor's fee the invoice step doesn't exist.
    QDate aged_from;
    qint64 price = 0;
    // The paid mark on the row itself. It takes nothing off the debt, which comes from prices and
    // payments alone; it only moves the item to the back of the queue.
    bool marked = false;
};

// The reference buckets of one owner: debt = max(0, prices - payments) per
// currency, laid newest first on the unpaid items, then on those marked paid.
AgedByCurrency reference_buckets(const QMap<QString, QVector<RefItem>>& items, const QMap<QString, qint64>& paid)
{
    // Currencies are gathered from both maps, so one that has payments but no items is visited
    // too. Its debt comes out as max(0, 0 - paid) = 0 and it is left out of the result.
    QSet<QString> currencies;
    for (auto it = items.begin(); it != items.end(); ++it)
        currencies.insert(it.key());
    for (auto it = paid.begin(); it != paid.end(); ++it)
        currencies.insert(it.key());
    AgedByCurrency out;
    for (const QString& code : currencies) {
        // A copy, since it is sorted below while the caller's map is const. It is empty for a
        // currency that has only payments.
        QVector<RefItem> list = items.value(code);
        qint64 total = 0;
        for (const RefItem& i : list)
            total += i.price;
        // Clamped per currency, so money overpaid in UAH never lowers a debt in USD.
        qint64 debt = std::max<qint64>(0, total - paid.value(code));
        if (debt == 0)
            continue;
        // Unmarked before marked, then the newer date, then the higher id. The id settles equal
        // dates, so the order is fully determined although std::sort is not stable.
        std::sort(list.begin(), list.end(), [](const RefItem& a, const RefItem& b) {
            if (a.marked != b.marked)
                return !a.marked;
            if (a.aged_from != b.aged_from)
                return a.aged_from > b.aged_from;
            return a.id > b.id;
        });
        // Worked case: prices 100, 200 and 300 at 100, 45 and 10 days with 250 paid leave a debt
        // of 35000 cents. The newest takes 30000 into bucket 0, the next takes the remaining 5000
        // into bucket 1, and the oldest takes nothing because the payment has covered it.
        AgedCents buckets{};
        for (const RefItem& i : list) {
            if (debt == 0)
                break;
            // A negative price would make `take` negative and let the debt grow as it is being
            // laid out; a zero price has nothing to take.
            if (i.price <= 0)
                continue;
            const qint64 take = std::min(debt, i.price);
            // Negative for a date after AS_OF, and 0 from Qt when the date is invalid; both end up
            // in the first bucket.
            const qint64 days = i.aged_from.daysTo(AS_OF);
            // The upper edges are inclusive: 30 days is bucket 0, 31 is 1, 60 is 1, 61 is 2, 90 is
            // 2, 91 is 3. The rule is written out here instead of calling ::age_bucket, so that
            // the store's rule is not checked against itself.
            buckets[days <= 30 ? 0 : days <= 60 ? 1 : days <= 90 ? 2 : 3] += take;
            debt -= take;
        }
        // Something can be left here only when the payments add up to less than zero; otherwise
        // the debt is no larger than the positive prices just walked through.
        buckets[0] += debt; // what no item takes
        out[code] = buckets;
    }
    return out;
}

// Adds bucket by bucket and currency by currency, changing `total` in place. The tests use it to
// rebuild an owner's sum from its items and the grand total from its owners.
void add_into(AgedByCurrency& total, const AgedByCurrency& part)
{
    for (const auto& [code, b] : part) {
        // try_emplace starts a new currency at four zeroes and leaves one already present
        // untouched, so the loop below can add in both cases.
        AgedCents& t = total.try_emplace(code, AgedCents{}).first->second;
        for (int i = 0; i < AGE_BUCKETS; ++i)
            t[i] += b[i];
    }
}

// Brings the store's debt maps to the form summed() gives. Amounts of zero cents are dropped,
// since a settled currency has no entry among the buckets and would otherwise make equal debts
// compare as different.
QMap<QString, qint64> to_cents_map(const CurrencyMap& m)
{
    QMap<QString, qint64> out;
    for (auto it = m.begin(); it != m.end(); ++it)
        if (cents(it.value()) != 0)
            out.insert(it.key(), cents(it.value()));
    return out;
}

// Folds the four buckets of a currency into one sum, which lets the ageing be compared with a debt
// figure that knows nothing of age.
QMap<QString, qint64> summed(const AgedByCurrency& m)
{
    QMap<QString, qint64> out;
    for (const auto& [code, b] : m)
        out.insert(code, b[0] + b[1] + b[2] + b[3]);
    return out;
}

} // namespace

// Each test gets a studio and a repo of its own from init(), so it may count everything in the
// store, such as exactly one client owing. The helpers above the slots either create rows through
// the repo or read them back with plain SQL for the reference.
class TestDebts : public QObject {
    Q_OBJECT

private:
    // Declared before `repo`, which is built on this object's connection; members are destroyed in
    // reverse order, so the repo goes first.
    std::unique_ptr<TempStudio> studio;
    std::unique_ptr<Repo> repo;

    // Usable only between init() and cleanup(), as `studio` is null outside them.
    Connection& c() { return *studio->conn; }

    // Creates a project dated relative to AS_OF; a negative `days_before` puts it after that day.
    // The amount is in whole units, not cents. `paid` is only the mark on the project: tests that
    // need money received call add_client_payment as well.
    qint64 dated(qint64 client_id, int days_before, double amount, const QString& currency = "UAH", int paid = 0,
                 const QString& title = "Проєкт")
    {
        return project(*repo, client_id,
                       {.title = title, .date = day(days_before), .paid = paid, .amount = amount, .currency = currency});
    }

    // Creates an invoice that covers the given projects and returns its document id. Its date
    // matters as much as its file, because a covered project ages from its earliest invoice.
    qint64 invoice(qint64 client_id, const QString& number, int days_before, const QVector<qint64>& projects,
                   const QString& file_path = QString())
    {
        NewDocument d;
        d.doc_type = "INVOICE";
        d.client_id = client_id;
        d.doc_number = number;
        d.created_date = day(days_before);
        // Tests that don't look at attachments can leave out the path and get a made-up one; the
        // letter tests pass a path under the studio's root.
        d.file_path = file_path.isEmpty() ? QStringLiteral("/nowhere/%1.pdf").arg(number) : file_path;
        // The ids travel as one JSON array in a single bound parameter, so the statement is the
        // same for a list of any length. There is no ORDER BY: the rows need not come in the order
        // of `projects`.
        d.projects = query_rows(c(),
                                "SELECT id, project_number, title, created_date, total_amount, currency FROM projects "
                                "WHERE id IN (SELECT value FROM json_each(?))",
                                {ids_json(projects)});
        return repo->create_document(d);
    }

    const ClientAgeing* find_client(const DebtsAgeing& a, qint64 id)
    {
        for (const ClientAgeing& x : a.clients)
            if (x.client_id == id)
                return &x;
        return nullptr;
    }

    // Returns null when the actor is not listed. The pointer leads into `a`, so the ageing has to
    // be kept in a variable for as long as the result is used.
    const ActorAgeing* find_actor(const DebtsAgeing& a, qint64 id)
    {
        for (const ActorAgeing& x : a.actors)
            if (x.actor_id == id)
                return &x;
        return nullptr;
    }

    // Every client's buckets from the raw rows.
    QMap<qint64, AgedByCurrency> reference_clients()
    {
        // Keyed by client, then by currency. Payments are collected apart from the items, since
        // they belong to a client's balance and not to one project.
        QMap<qint64, QMap<QString, QVector<RefItem>>> items;
        // The subquery finds the earliest invoice of the project; MIN works on the text because
        // ISO dates sort like dates. It is NULL for a project without an invoice, which leads to
        // the fallbacks below.
        for (const Row& r : query_rows(c(), "SELECT p.id, p.client_id, p.currency, p.total_amount, p.client_paid, "
                                            "p.created_date, p.created_at, (SELECT MIN(d.created_date) FROM documents d "
                                            "JOIN document_projects dp ON dp.document_id = d.id WHERE dp.project_id = "
                                            "p.id AND d.doc_type = 'INVOICE') AS invoiced FROM projects p")) {
            // Three sources are tried in turn, each only if the one before gives no valid date.
            // created_at holds a time as well, so its first ten characters are taken:
            // "2025-05-16T10:00:00" becomes 2025-05-16.
            QDate from = QDate::fromString(r.text("invoiced"), Qt::ISODate);
            if (!from.isValid())
                from = QDate::fromString(r.text("created_date"), Qt::ISODate);
            if (!from.isValid())
                from = QDate::fromString(r.text("created_at").left(10), Qt::ISODate);
            items[r.integer("client_id")][r.text("currency")].append(
                {r.integer("id"), from, cents(r.real("total_amount")), r.integer("client_paid") == 1});
        }
        QMap<qint64, QMap<QString, qint64>> paid;
        for (const Row& r : query_rows(c(), "SELECT client_id, currency, amount FROM client_payments"))
            paid[r.integer("client_id")][r.text("currency")] += cents(r.real("amount"));
        QMap<qint64, AgedByCurrency> out;
        // Goes over all clients and not just those with projects. Clients who owe nothing are not
        // inserted, so the size of the map can be compared directly with the store's list of
        // debtors.
        for (const Row& r : query_rows(c(), "SELECT id FROM clients")) {
            const qint64 id = r.integer("id");
            const AgedByCurrency b = reference_buckets(items.value(id), paid.value(id));
            if (!b.empty())
                out.insert(id, b);
        }
        return out;
    }

    // The same calculation for fees. An item is one engagement, not one project, so the id that
    // settles equal dates is the engagement's, and the currency is that of the fee.
    QMap<qint64, AgedByCurrency> reference_actors()
    {
        QMap<qint64, QMap<QString, QVector<RefItem>>> items;
        // Engagements without an actor are left out, as there is nobody to owe the money to. No
        // invoice is looked up: a fee ages from the project's date whether or not the client was
        // invoiced.
        for (const Row& r : query_rows(c(), "SELECT e.id, e.voice_actor_id, e.fee_currency, e.fee, e.paid_to_actor, "
                                            "p.created_date, p.created_at FROM project_voice_actors e JOIN projects p "
                                            "ON p.id = e.project_id WHERE e.voice_actor_id IS NOT NULL")) {
            QDate from = QDate::fromString(r.text("created_date"), Qt::ISODate);
            if (!from.isValid())
                from = QDate::fromString(r.text("created_at").left(10), Qt::ISODate);
            // Here the mark is an amount, and anything above zero counts as marked.
            items[r.integer("voice_actor_id")][r.text("fee_currency")].append(
                {r.integer("id"), from, cents(r.real("fee")), r.real("paid_to_actor") > 0});
        }
        QMap<qint64, QMap<QString, qint64>> paid;
        for (const Row& r : query_rows(c(), "SELECT voice_actor_id, currency, amount FROM voice_actor_payments"))
            paid[r.integer("voice_actor_id")][r.text("currency")] += cents(r.real("amount"));
        QMap<qint64, AgedByCurrency> out;
        for (const Row& r : query_rows(c(), "SELECT id FROM voice_actors")) {
            const qint64 id = r.integer("id");
            const AgedByCurrency b = reference_buckets(items.value(id), paid.value(id));
            if (!b.empty())
                out.insert(id, b);
        }
        return out;
    }

private slots:
    // Runs before each test, and the repo needs the studio's open connection, so the studio comes
    // first.
    void init()
    {
        studio = std::make_unique<TempStudio>();
        repo = std::make_unique<Repo>(*studio->conn);
    }
    void cleanup()
    {
        // The reverse of init(): the repo is released while the connection it was built on still
        // exists.
        repo.reset();
        studio.reset();
    }

    // Pairs of rows stand on both sides of the 30, 60 and 90 day edges, so a shift by one day or a
    // wrong comparison sign fails a named row.
    void age_bucket_data()
    {
        QTest::addColumn<int>("days_before");
        QTest::addColumn<int>("bucket");
        QTest::newRow("same day") << 0 << 0;
        QTest::newRow("30 days") << 30 << 0;
        QTest::newRow("31 days") << 31 << 1;
        QTest::newRow("60 days") << 60 << 1;
        QTest::newRow("61 days") << 61 << 2;
        QTest::newRow("90 days") << 90 << 2;
        QTest::newRow("91 days") << 91 << 3;
        QTest::newRow("ten years") << 3650 << 3;
        QTest::newRow("after the as-of date") << -10 << 0;
    }
    void age_bucket()
    {
        QFETCH(int, days_before);
        QFETCH(int, bucket);
        // The leading :: is needed because this slot has the same name as the store's function and
        // hides it inside the class.
        QCOMPARE(::age_bucket(AS_OF.addDays(-days_before), AS_OF), bucket);
    }

    // This agrees with reference_buckets, where daysTo on an invalid date gives 0 days.
    void age_bucket_without_a_date_is_the_newest() { QCOMPARE(::age_bucket(QDate(), AS_OF), 0); }

    // A studio with dates on both sides of every boundary, three currencies,
    // partial payments, marks, invoices and an undated project: every bucket
    // and total against the reference, every client's sum against the store's
    // own debt map.
    void client_buckets_match_the_raw_rows()
    {
        // Both sides of the three edges, a date after the as-of day and one far beyond the last
        // edge.
        const int offsets[] = {-3, 0, 30, 31, 60, 61, 90, 91, 400};
        const QString currencies[] = {"UAH", "USD", "EUR"};
        QVector<qint64> clients;
        for (int k = 0; k < 6; ++k) {
            const qint64 id = client(*repo, {.company = QStringLiteral("Клієнт %1").arg(k)});
            clients << id;
            int n = 0;
            for (int off : offsets) {
                // `n + k` shifts the pattern from client to client, so the same age meets
                // different currencies and marks. For client 1 at 30 days (n = 2) the price is
                // 100.10 * 3 + 1 = 301.30, the currency is UAH since 3 % 3 = 0, and there is no
                // mark since 3 % 4 is not 0.
                const QString& cur = currencies[(n + k) % 3];
                dated(id, off, 100.10 * (n + 1) + k, cur, (n + k) % 4 == 0 ? 1 : 0);
                ++n;
            }
            // Client 0 gets no payment and owes every price in full. The payments of the others
            // are smaller than what they owe in that currency, so part of the debt always stays to
            // be laid out.
            if (k > 0)
                repo->add_client_payment(id, day(5), 150.55 * k, "UAH");
            if (k % 2 == 1)
                repo->add_client_payment(id, day(5), 333.33, "USD");
        }
        // Overpaid: owes nothing and is absent.
        const qint64 settled = client(*repo, {.company = "Сплачено"});
        // 500 - 900 is below zero, so the debt is clamped to 0 and the client must be missing from
        // the list, which is checked at the end.
        dated(settled, 200, 500);
        repo->add_client_payment(settled, day(1), 900, "UAH");
        // Marked paid, its payment deleted: owes the whole price.
        const qint64 negative = client(*repo, {.company = "Мінус"});
        // These steps leave a project that still carries its paid mark but has no payment behind
        // it, so 300 EUR is owed at 70 days, in the third bucket.
        const qint64 pay = repo->add_client_payment(negative, day(70), 300, "EUR");
        const qint64 marked = dated(negative, 70, 300, "EUR");
        repo->set_project_client_paid(marked, 1);
        repo->delete_client_payment(pay);
        // Undated: ages from its creation.
        const qint64 undated = dated(clients[2], 0, 777, "UAH");
        // Written by SQL to empty the date directly. With created_date blank only created_at is
        // left to age from, here 45 days and thus the second bucket.
        exec_sql(c(), "UPDATE projects SET created_date = '', created_at = ? WHERE id = ?",
                 {day(45) + "T10:00:00", undated});
        // Invoices move the ageing date; the earliest counts.
        const qint64 late = dated(clients[3], 200, 640, "UAH");
        const qint64 later = dated(clients[3], 150, 320, "UAH");
        invoice(clients[3], "Р-1", 20, {late, later});
        invoice(clients[3], "Р-2", 10, {late});

        const DebtsAgeing got = debts_ageing(*repo, AS_OF);
        const QMap<qint64, AgedByCurrency> want = reference_clients();
        QCOMPARE(got.as_of, AS_OF);
        QCOMPARE(got.clients.size(), want.size());
        AgedByCurrency total;
        // Equal sizes, no repeated id and each id present in the reference together mean that the
        // two sets of clients are the same.
        QSet<qint64> seen;
        for (const ClientAgeing& ca : got.clients) {
            QVERIFY2(!seen.contains(ca.client_id), "a client appears once");
            seen.insert(ca.client_id);
            QVERIFY(want.contains(ca.client_id));
            COMPARE_AGED(ca.owed, want.value(ca.client_id));
            // A second, independent check: the buckets added up must equal the debt the store
            // reports without ages.
            QCOMPARE(summed(ca.owed), to_cents_map(repo->get_client_debt_map(ca.client_id)));
            AgedByCurrency from_items;
            for (const AgedItem& item : ca.items) {
                QCOMPARE(item.bucket, ::age_bucket(item.aged_from, AS_OF));
                // A client's item is a project, so it has no engagement; the items of actors carry
                // an id above zero.
                QCOMPARE(item.engagement_id, qint64(0));
                // Each item is placed alone in an otherwise empty set of buckets, so adding them
                // up shows that the listed items account for the whole of `owed`, bucket by
                // bucket.
                AgedCents b{};
                b[item.bucket] = item.cents;
                add_into(from_items, {{item.currency, b}});
            }
            COMPARE_AGED(from_items, ca.owed);
            add_into(total, ca.owed);
        }
        COMPARE_AGED(got.client_totals, total);
        QVERIFY(!seen.contains(settled));
        QVERIFY(seen.contains(negative));
        QCOMPARE(got.client_totals.size(), std::size_t(3));
        QCOMPARE(summed(got.client_totals), to_cents_map(repo->get_total_clients_debt_map()));
    }

    // The balance pays the oldest first: what stays owed is the newest, the
    // last one reached owing only a part.
    void balance_pays_the_oldest_first()
    {
        const qint64 id = client(*repo, {.company = "А"});
        const qint64 oldest = dated(id, 100, 100, "UAH", 0, "Старий");
        const qint64 middle = dated(id, 45, 200, "UAH", 0, "Середній");
        const qint64 newest = dated(id, 10, 300, "UAH", 0, "Новий");
        repo->add_client_payment(id, day(1), 250, "UAH");

        const ClientAgeing a = client_ageing(*repo, id, AS_OF);
        // 600 in prices less 250 paid leaves 350: all 300 of the newest at 10 days, then 50 of the
        // middle one's 200 at 45 days.
        COMPARE_AGED(a.owed, (AgedByCurrency{{"UAH", {30000, 5000, 0, 0}}}));
        QCOMPARE(a.items.size(), 2);
        QCOMPARE(a.items[0].project_id, newest);
        QCOMPARE(a.items[0].cents, qint64(30000));
        QCOMPARE(a.items[1].project_id, middle);
        QCOMPARE(a.items[1].cents, qint64(5000));
        QCOMPARE(a.items[1].title, QString("Середній"));
        for (const AgedItem& i : a.items)
            QVERIFY(i.project_id != oldest);
    }

    // A project marked paid against a payment later deleted is owed in full;
    // the unpaid ones come first.
    void negative_balance_owes_the_marked_projects_too()
    {
        const qint64 id = client(*repo, {.company = "Б"});
        const qint64 pay = repo->add_client_payment(id, day(100), 400, "UAH");
        const qint64 marked = dated(id, 95, 400, "UAH");
        repo->set_project_client_paid(marked, 1);
        repo->delete_client_payment(pay);
        // With the payment gone nothing offsets the prices, so the debt is 400 + 50. The unmarked
        // 50 at 5 days is laid first, the marked 400 at 95 days after it.
        const qint64 unpaid = dated(id, 5, 50, "UAH");

        const ClientAgeing a = client_ageing(*repo, id, AS_OF);
        COMPARE_AGED(a.owed, (AgedByCurrency{{"UAH", {5000, 0, 0, 40000}}}));
        QCOMPARE(a.items.size(), 2);
        QCOMPARE(a.items[0].project_id, unpaid);
        QVERIFY(!a.items[0].marked_paid);
        QCOMPARE(a.items[1].project_id, marked);
        QVERIFY(a.items[1].marked_paid);
    }

    void client_in_two_currencies_appears_once()
    {
        const qint64 id = client(*repo, {.company = "Двовалютний"});
        // The two debts fall in different buckets as well as currencies, 40 days in the second and
        // 95 in the last, yet they must share one entry.
        dated(id, 40, 100, "UAH");
        dated(id, 95, 20, "USD");
        const DebtsAgeing got = debts_ageing(*repo, AS_OF);
        QCOMPARE(got.clients.size(), 1);
        COMPARE_AGED(got.clients[0].owed, (AgedByCurrency{{"UAH", {0, 10000, 0, 0}}, {"USD", {0, 0, 0, 2000}}}));
        QCOMPARE(got.clients[0].name, QString("Двовалютний"));
    }

    // Both sides are in the Ukrainian alphabetical order the other lists
    // use (not by code points, which put Є and І before А).
    void owners_are_in_ukrainian_order()
    {
        // Given out of order on purpose. By code points the lower-case ґ would come after all the
        // others, whereas in the alphabet it follows Г regardless of case.
        const QStringList names = {"Іван", "Євген", "ґанок", "Андрій", "Юлія", "Гліб", "Їжак", "Ейвері"};
        QVector<ActorRow> engagements;
        for (const QString& name : names) {
            const qint64 owner = client(*repo, {.company = name});
            // Each name becomes both a client and an actor, and each is owed something, because
            // owners without a debt are not listed at all.
            engagements.append({.voice_actor_id = actor(*repo, name), .voice_actor_name_snapshot = name, .fee = 5});
            dated(owner, 10, 50);
        }
        // One project carries all the engagements. Its own client owes 1 and therefore appears
        // among the clients, but not among the actors.
        project(*repo, client(*repo, {.company = "Зоряна"}), {.date = day(3), .amount = 1, .actors = engagements});
        const DebtsAgeing got = debts_ageing(*repo, AS_OF);
        QStringList clients, actors;
        for (const ClientAgeing& c : got.clients)
            clients << c.name;
        for (const ActorAgeing& a : got.actors)
            actors << a.name;
        const QStringList expected = {"Андрій", "Гліб", "ґанок", "Ейвері", "Євген", "Іван", "Їжак", "Юлія"};
        QCOMPARE(actors, expected);
        QStringList expected_clients = expected;
        // З comes after Є and before І, so the extra client goes between Євген at index 4 and Іван
        // at index 5.
        expected_clients.insert(5, "Зоряна");
        QCOMPARE(clients, expected_clients);
    }

    void as_of_before_a_projects_date_puts_it_in_the_first_bucket()
    {
        const qint64 id = client(*repo);
        // The project is dated 20 days after the as-of day. It still counts as owed in full and is
        // not left out for lying in the future.
        dated(id, -20, 70);
        COMPARE_AGED(debts_ageing(*repo, AS_OF).client_totals, (AgedByCurrency{{"UAH", {7000, 0, 0, 0}}}));
    }

    void undated_project_ages_from_its_creation()
    {
        const qint64 id = client(*repo);
        const qint64 p = dated(id, 0, 70);
        // 61 days is the first day of the third bucket, and the hour is late in the evening: if
        // the time shifted the date by one day, the item would land in the second bucket.
        exec_sql(c(), "UPDATE projects SET created_date = '', created_at = ? WHERE id = ?", {day(61) + "T23:00:00", p});
        const ClientAgeing a = client_ageing(*repo, id, AS_OF);
        QCOMPARE(a.items.size(), 1);
        QCOMPARE(a.items[0].aged_from, AS_OF.addDays(-61));
        // The project's own date stays empty in the item; only `aged_from` takes the fallback.
        QVERIFY(!a.items[0].date.isValid());
        QCOMPARE(a.items[0].bucket, 2);
    }

    void invoice_moves_the_ageing_date()
    {
        const qint64 id = client(*repo);
        const qint64 p = dated(id, 120, 70);
        const qint64 other = dated(id, 120, 30);
        // The first invoice, at 31 days, sets the age and the one at 3 days doesn't renew it. The
        // uninvoiced project with the same date stays at 120 days, in the last bucket.
        const qint64 first = invoice(id, "Р-7", 31, {p});
        const qint64 second = invoice(id, "Р-9", 3, {p});
        const ClientAgeing a = client_ageing(*repo, id, AS_OF);
        QCOMPARE(a.items.size(), 2);
        // Picked by project id, so that this test doesn't depend on the order of the two items.
        const AgedItem& covered = a.items[0].project_id == p ? a.items[0] : a.items[1];
        const AgedItem& plain = a.items[0].project_id == p ? a.items[1] : a.items[0];
        QCOMPARE(covered.aged_from, AS_OF.addDays(-31));
        QCOMPARE(covered.bucket, 1);
        // Although only the earliest invoice sets the age, both are listed, ids and numbers in the
        // same order.
        QCOMPARE(covered.invoice_ids, (QVector<qint64>{first, second}));
        QCOMPARE(covered.invoice_numbers, (QStringList{"Р-7", "Р-9"}));
        QCOMPARE(plain.project_id, other);
        QCOMPARE(plain.bucket, 3);
        QVERIFY(plain.invoice_ids.isEmpty());
    }

    void actor_buckets_match_the_raw_rows()
    {
        const int offsets[] = {-3, 0, 30, 31, 60, 61, 90, 91, 400};
        const QString currencies[] = {"UAH", "USD"};
        const qint64 owner = client(*repo);
        QVector<qint64> actors;
        for (int k = 0; k < 4; ++k)
            actors << actor(*repo, QStringLiteral("Актор %1").arg(k));
        int n = 0;
        for (int off : offsets) {
            QVector<ActorRow> rows;
            for (int k = 0; k < actors.size(); ++k) {
                // Leaves out a third of the combinations, so the actors don't all take part in the
                // same projects.
                if ((n + k) % 3 == 2)
                    continue;
                // Currency and mark follow `n + k` again, with different divisors, so they don't
                // move together. For n = 0 and k = 1 the fee is 51.25 USD, unmarked.
                rows.append({.voice_actor_id = actors[k],
                             .voice_actor_name_snapshot = "А",
                             .fee = 50.25 * (n + 1) + k,
                             .fee_currency = currencies[(n + k) % 2],
                             .paid_to_actor = (n + k) % 5 == 0 ? 1.0 : 0.0});
            }
            project(*repo, owner, {.date = day(off), .amount = 1000, .actors = rows});
            ++n;
        }
        // Three cases: a part payment, an overpayment that clears UAH but leaves the same actor's
        // USD debt, and money in a currency the actor has no fee in.
        repo->add_voice_actor_payment(actors[1], day(2), 120.5, "UAH");
        repo->add_voice_actor_payment(actors[2], day(2), 5000, "UAH"); // overpaid in UAH
        repo->add_voice_actor_payment(actors[3], day(2), 80, "EUR");   // a balance with no fee
        // Ages from its creation 75 days back, in the third bucket, as checked at the end of the
        // test.
        const qint64 undated = project(*repo, owner,
                                       {.amount = 1, .actors = QVector<ActorRow>{{.voice_actor_id = actors[0],
                                                                                  .voice_actor_name_snapshot = "А",
                                                                                  .fee = 99}}});
        exec_sql(c(), "UPDATE projects SET created_date = '', created_at = ? WHERE id = ?",
                 {day(75) + "T08:00:00", undated});

        const DebtsAgeing got = debts_ageing(*repo, AS_OF);
        const QMap<qint64, AgedByCurrency> want = reference_actors();
        QCOMPARE(got.actors.size(), want.size());
        AgedByCurrency total;
        for (const ActorAgeing& aa : got.actors) {
            QVERIFY(want.contains(aa.actor_id));
            COMPARE_AGED(aa.owed, want.value(aa.actor_id));
            QCOMPARE(summed(aa.owed), to_cents_map(repo->get_voice_actor_debt_map(aa.actor_id)));
            // The balance is reported as the store has it, credits included, while `owed` holds
            // only debts.
            QCOMPARE(aa.balance, repo->get_voice_actor_balance_map(aa.actor_id));
            for (const AgedItem& item : aa.items)
                QVERIFY(item.engagement_id > 0);
            add_into(total, aa.owed);
        }
        COMPARE_AGED(got.actor_totals, total);
        const ActorAgeing* third = find_actor(got, actors[3]);
        QVERIFY(third);
        // The 80 EUR has no fee to set against it, so it shows in the balance and adds no EUR
        // debt.
        QCOMPARE(third->balance.value("EUR"), 80.0);
        // Without this flag the checks inside the loop would pass unnoticed if the item were
        // missing.
        bool undated_seen = false;
        for (const AgedItem& item : find_actor(got, actors[0])->items) {
            if (item.project_id == undated) {
                undated_seen = true;
                QCOMPARE(item.aged_from, AS_OF.addDays(-75));
                QCOMPARE(item.bucket, 2);
            }
        }
        QVERIFY(undated_seen);
    }

    void actor_balance_pays_the_oldest_first()
    {
        const qint64 owner = client(*repo);
        const qint64 a = actor(*repo, "Петро");
        // Creates one project with a single USD fee for the same actor and returns the project's
        // id.
        const auto engage = [&](int days_before, double fee) {
            return project(*repo, owner,
                           {.date = day(days_before),
                            .actors = QVector<ActorRow>{{.voice_actor_id = a, .voice_actor_name_snapshot = "Петро",
                                                         .fee = fee, .fee_currency = "USD"}}});
        };
        engage(200, 10);
        const qint64 mid = engage(70, 20);
        const qint64 last = engage(0, 30);
        repo->add_voice_actor_payment(a, day(1), 15, "USD");
        const DebtsAgeing got = debts_ageing(*repo, AS_OF);
        QCOMPARE(got.actors.size(), 1);
        // Fees of 60 less 15 paid leave 45: the 30 of today, then 15 of the 20 at 70 days. The fee
        // of 10 at 200 days is covered in full, and 5 of the payment went to the middle one.
        COMPARE_AGED(got.actors[0].owed, (AgedByCurrency{{"USD", {3000, 0, 1500, 0}}}));
        QCOMPARE(got.actors[0].items.size(), 2);
        QCOMPARE(got.actors[0].items[0].project_id, last);
        QCOMPARE(got.actors[0].items[1].project_id, mid);
        QCOMPARE(got.actors[0].name, QString("Петро"));
        QVERIFY(got.clients.isEmpty()); // the projects carry no price for the client
    }

    void money_by_month_matches_the_raw_payments()
    {
        const qint64 cl = client(*repo);
        const qint64 ac = actor(*repo);
        // The first and last dates lie one day outside the twelve months, and the others include
        // first and last days of months inside them.
        const QStringList dates = {"2024-06-30", "2024-07-01", "2024-07-31", "2024-12-15", "2025-01-01",
                                   "2025-06-30", "2025-07-01"};
        int n = 0;
        for (const QString& d : dates) {
            repo->add_client_payment(cl, d, 10.01 * (n + 1), n % 2 ? "USD" : "UAH");
            repo->add_client_payment(cl, d, 0.1, "UAH");
            repo->add_voice_actor_payment(ac, d, 3.33 * (n + 1), n % 3 ? "EUR" : "UAH");
            ++n;
        }
        // The 17th stands for its whole month: the range ends with June 2025, and the payment of
        // 30 June is counted although it comes later than the given day.
        const QVector<MonthFlow> flow = money_by_month(*repo, QDate(2025, 6, 17), 12);
        QCOMPARE(flow.size(), 12);
        QCOMPARE(flow.first().month, QDate(2024, 7, 1));
        QCOMPARE(flow.last().month, QDate(2025, 6, 1));
        for (const MonthFlow& m : flow) {
            // The range runs from the first of the month up to, but not including, the first of
            // the next, so no month length is needed. ISO dates compare correctly as text.
            const QString from = m.month.toString(Qt::ISODate), to = m.month.addMonths(1).toString(Qt::ISODate);
            std::map<QString, qint64> received, paid;
            for (const Row& r : query_rows(c(), "SELECT currency, amount FROM client_payments WHERE payment_date >= ? "
                                                "AND payment_date < ?", {from, to}))
                received[r.text("currency")] += cents(r.real("amount"));
            for (const Row& r : query_rows(c(), "SELECT currency, amount FROM voice_actor_payments WHERE "
                                                "payment_date >= ? AND payment_date < ?", {from, to}))
                paid[r.text("currency")] += cents(r.real("amount"));
            QCOMPARE(m.received_cents, received);
            QCOMPARE(m.paid_cents, paid);
        }
        // July 2024 has the payments of the 1st (n = 1: 20.02 USD) and the 31st (n = 2: 30.03
        // UAH), plus 0.10 UAH on both days. August had none, yet its month is present with empty
        // maps.
        QCOMPARE(flow[0].received_cents, (std::map<QString, qint64>{{"UAH", 3003 + 20}, {"USD", 2002}}));
        QVERIFY(flow[1].received_cents.empty());
        // Only 30 June 2025 falls in the last month: n = 5 gives 3.33 * 6 = 19.98, in EUR since 5
        // % 3 is not 0.
        QCOMPARE(flow[11].paid_cents, (std::map<QString, qint64>{{"EUR", 1998}}));
    }

    void payments_in_month_lists_both_sides()
    {
        const qint64 cl = client(*repo, {.company = "Компанія", .display = "Показ"});
        const qint64 ac = actor(*repo, "Ірина");
        // Two payments lie on the first and last day of March and two just outside it. The actor's
        // is added after a client's but has the earlier date, so the order of the result must come
        // from the dates across both sides.
        repo->add_client_payment(cl, "2025-03-31", 10, "UAH", "остання");
        repo->add_client_payment(cl, "2025-04-01", 11, "UAH");
        repo->add_voice_actor_payment(ac, "2025-03-01", 5, "USD", "аванс");
        repo->add_client_payment(cl, "2025-02-28", 12, "UAH");
        const Rows rows = payments_in_month(*repo, QDate(2025, 3, 15));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].text("date"), QString("2025-03-01"));
        QCOMPARE(rows[0].text("side"), QString("actor"));
        QCOMPARE(rows[0].text("who"), QString("Ірина"));
        QCOMPARE(rows[0].integer("owner_id"), ac);
        QCOMPARE(rows[0].real("amount"), 5.0);
        QCOMPARE(rows[0].text("currency"), QString("USD"));
        QCOMPARE(rows[0].text("comment"), QString("аванс"));
        QCOMPARE(rows[1].text("side"), QString("client"));
        // The company name is used here, not the display name given above.
        QCOMPARE(rows[1].text("who"), QString("Компанія"));
        QCOMPARE(rows[1].integer("owner_id"), cl);
    }

    void reminder_letter_lists_the_debt_and_attaches_the_invoices()
    {
        repo->save_studio_branding("Студія Звук", "");
        const qint64 id = client(*repo, {.company = "ТОВ Ромашка", .email = "buh@romashka.ua"});
        const qint64 p1 = dated(id, 50, 1500.5, "UAH", 0, "Реклама");
        const qint64 p2 = dated(id, 10, 200, "USD", 0, "Серіал");
        dated(id, 300, 100, "UAH", 0, "Оплачений"); // paid by the payment, oldest first
        repo->add_client_payment(id, day(1), 100, "UAH");
        const QString on_disk = studio->root() + "/Р-1.pdf";
        {
            // The inner block closes the file, and so writes it out, before the letter looks for
            // it.
            QFile f(on_disk);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4");
        }
        const qint64 inv1 = invoice(id, "Р-1", 40, {p1}, on_disk);
        // This path has no file behind it. The invoice still counts and is named in the letter's
        // text, but it goes to `missing` instead of the attachments.
        const qint64 inv2 = invoice(id, "Р-2", 8, {p2}, studio->root() + "/gone/Р-2.pdf");

        const ReminderLetter letter = reminder_letter(*repo, id, AS_OF);
        QCOMPARE(letter.to, QString("buh@romashka.ua"));
        QCOMPARE(letter.project_ids, (QVector<qint64>{p1, p2}));
        QCOMPARE(letter.invoice_ids, (QVector<qint64>{inv1, inv2}));
        QCOMPARE(letter.attachments, QStringList{on_disk});
        QCOMPARE(letter.missing, QStringList{"Рахунок Р-2: " + studio->root() + "/gone/Р-2.pdf"});
        QVERIFY(letter.subject.contains("Студія Звук"));
        const QString uah = money::_templated_total_text_cents(150050, "UAH");
        const QString usd = money::_templated_total_text_cents(20000, "USD");
        // The expected body below is built with the same money helper, so a mistake in it would
        // appear on both sides and cancel out. This line checks the wording of 1500.50 on its own.
        QVERIFY2(uah.contains("тисяча") && uah.contains("гривень 50 копійок"), qPrintable(uah));
        // The date in a line is the project's own, 50 and 10 days back, not the date of its
        // invoice at 40 and 8 days. Totals are given once per currency, without converting between
        // them.
        const QString expected =
            "Добрий день, ТОВ Ромашка!\n\n"
            "Нагадуємо, що за проєкти студії Студія Звук залишаються неоплаченими:\n"
            "— №" + repo->get_project(p1)->text("project_number") + " від " + AS_OF.addDays(-50).toString("dd.MM.yyyy")
            + " «Реклама»: " + money::_money_value_display_cents(150050, "UAH") + " (рахунок Р-1)\n"
            "— №" + repo->get_project(p2)->text("project_number") + " від " + AS_OF.addDays(-10).toString("dd.MM.yyyy")
            + " «Серіал»: " + money::_money_value_display_cents(20000, "USD") + " (рахунок Р-2)\n\n"
            "Разом до сплати:\n" + uah + "\n" + usd + "\n\n"
            "Рахунки додано у вкладенні. Якщо ви вже оплатили, просимо не зважати на цей лист.\n\n"
            + repo->get_email_signature().trimmed();
        QCOMPARE(letter.body, expected);
        QVERIFY(!letter.body.contains("Оплачений"));
    }

    void reminder_template_is_editable()
    {
        repo->save_studio_branding("Студія", "");
        const qint64 id = client(*repo, {.company = "К", .email = "k@x.ua"});
        dated(id, 5, 12.3, "EUR");
        // Covers three rules of the template: known names are replaced, doubled braces become
        // single ones, and an unknown name such as {other} stays as written.
        repo->set_email_template("client_reminder", "{recipient_name}|{studio_name}|{total_due}|{{x}}|{other}");
        const ReminderLetter letter = reminder_letter(*repo, id, AS_OF);
        // Only the beginning is compared, so whatever follows the template's own text is not fixed
        // by this test.
        QVERIFY2(letter.body.startsWith("К|Студія|" + money::_templated_total_text_cents(1230, "EUR") + "|{x}|{other}"),
                 qPrintable(letter.body));
    }

    void recorded_reminder_is_the_clients_last()
    {
        const qint64 id = client(*repo, {.company = "В", .email = "v@x.ua"});
        dated(id, 5, 10);
        QVERIFY(!debts_ageing(*repo, AS_OF).clients[0].last_reminder);
        const ReminderLetter letter = reminder_letter(*repo, id, AS_OF);
        const qint64 h = record_reminder(*repo, id, letter);
        // The times are overwritten so that the reminder recorded first has the later one. The
        // last reminder must therefore be chosen by sent_at and not by the order of the rows.
        exec_sql(c(), "UPDATE email_send_history SET sent_at = '2025-06-20T09:30:00' WHERE id = ?", {h});
        const qint64 older = record_reminder(*repo, id, letter);
        exec_sql(c(), "UPDATE email_send_history SET sent_at = '2025-05-01T09:30:00' WHERE id = ?", {older});
        const DebtsAgeing got = debts_ageing(*repo, AS_OF);
        QVERIFY(got.clients[0].last_reminder);
        // The stored text has no time zone and is read as UTC.
        QCOMPARE(*got.clients[0].last_reminder, QDateTime(QDate(2025, 6, 20), QTime(9, 30), Qt::UTC));
        QCOMPARE(client_ageing(*repo, id, AS_OF).last_reminder, got.clients[0].last_reminder);
        const Rows history = repo->list_client_email_history(id);
        QCOMPARE(history.size(), 2);
        QCOMPARE(history[0].text("template_key"), QString("client_reminder"));
        // A reminder may concern several invoices, so its history row is tied to the client and to
        // no single document.
        QVERIFY(history[0].is_null("document_id"));
        QCOMPARE(history[0].text("sent_to_email"), QString("v@x.ua"));
        QCOMPARE(history[0].text("body_snapshot"), letter.body);
    }

    // The whole way: the letter goes to a test SMTP server with every invoice
    // on disk attached (the missing one left out) and is then recorded.
    void reminder_is_delivered_with_its_invoices_and_recorded()
    {
        SmtpTestServer server;
        QString error;
        QVERIFY2(server.start({}, &error), qPrintable(error));
        const qint64 id = client(*repo, {.company = "ТОВ Лист", .email = "client@example.org"});
        const qint64 p1 = dated(id, 95, 100);
        const qint64 p2 = dated(id, 40, 20, "USD");
        const qint64 p3 = dated(id, 3, 30, "EUR");
        QMap<QString, QByteArray> files;
        // The names have Cyrillic letters and a space, so the test also covers how file names
        // survive the mail encoding.
        for (const QString& name : {QStringLiteral("Рахунок Р-1.pdf"), QStringLiteral("Рахунок Р-2.pdf")}) {
            const QString path = studio->root() + "/" + name;
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The name is repeated inside the content, which makes the two files differ;
            // attachments with swapped contents would be noticed.
            files[name] = "%PDF-1.4\n" + name.toUtf8().repeated(100);
            f.write(files[name]);
        }
        invoice(id, "Р-1", 90, {p1}, studio->root() + "/Рахунок Р-1.pdf");
        invoice(id, "Р-2", 30, {p2}, studio->root() + "/Рахунок Р-2.pdf");
        // No file is written for this one, so it must be reported as missing and stay out of the
        // message.
        invoice(id, "Р-3", 2, {p3}, studio->root() + "/Рахунок Р-3.pdf");
        const ReminderLetter letter = reminder_letter(*repo, id, AS_OF);
        QCOMPARE(letter.attachments.size(), 2);
        QCOMPARE(letter.missing.size(), 1);

        SmtpSettings smtp;
        smtp.smtp_host = "127.0.0.1";
        // Taken from the running server, so start() has to succeed before the settings are filled
        // in.
        smtp.smtp_port = server.port();
        smtp.sender_email = "office@kelvo.example";
        smtp.timeout_seconds = 10;
        // The first attachment and the rest go in separate fields. With an empty list value(0)
        // gives an empty path and mid(1) an empty list; here each field gets one file.
        send_email_with_attachment(smtp, {.recipient_email = letter.to,
                                          .subject = letter.subject,
                                          .body = letter.body,
                                          .attachment_path = letter.attachments.value(0),
                                          .more_attachment_paths = letter.attachments.mid(1)});
        // Sending and recording are two separate calls, and the record is what sets the client's
        // last reminder.
        record_reminder(*repo, id, letter);

        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].value("to").toString(), QString("client@example.org"));
        QCOMPARE(got[0].value("subject").toString(), letter.subject);
        // Mail lines end in CRLF, while the letter is composed with plain line feeds.
        QCOMPARE(got[0].value("body").toString().replace("\r\n", "\n"), letter.body);
        const QJsonArray attachments = got[0].value("attachments").toArray();
        QCOMPARE(attachments.size(), 2);
        for (const QJsonValue& v : attachments) {
            const QJsonObject a = v.toObject();
            const QString name = a.value("filename").toString();
            QVERIFY2(files.contains(name), qPrintable(name));
            QCOMPARE(a.value("content_type").toString(), QString("application/pdf"));
            QCOMPARE(QByteArray::fromBase64(a.value("data_base64").toString().toLatin1()), files.value(name));
        }
        const DebtsAgeing after = debts_ageing(*repo, AS_OF);
        QCOMPARE(after.clients.size(), 1);
        QVERIFY(after.clients[0].last_reminder);
        // Here the recorded time is left as it is, so it comes from the real clock and not from
        // AS_OF; five minutes of slack allow for a slow run. Both times are compared in UTC.
        QVERIFY(qAbs(after.clients[0].last_reminder->secsTo(QDateTime::currentDateTimeUtc())) < 300);
    }
};

// The tests need no GUI, so they run without a display. The moc output is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestDebts)
#include "test_debts.moc"
