// Payments, balances and debts of clients and voice actors.
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"

#include <QtTest>

#include <functional>

namespace {

// If a currency is given twice, the later amount goes in over the earlier one, so each expected
// map should name a currency once.
CurrencyMap cm(std::initializer_list<std::pair<QString, double>> entries)
{
    CurrencyMap m;
    for (const auto& e : entries)
        m.insert(e.first, e.second);
    return m;
}

// Amounts are printed with 17 significant digits, enough to tell any two doubles apart. A failure
// on 999.9999999995 therefore does not read as 1000 in the message.
QString show(const CurrencyMap& m)
{
    QStringList parts;
    for (auto it = m.begin(); it != m.end(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 'g', 17);
    return "{" + parts.join(", ") + "}";
}

// Compares keys exactly and values within 1e-9.
bool same(const CurrencyMap& a, const CurrencyMap& b)
{
    // Keys are compared first because a currency present with 0 and a currency that is absent are
    // different results here: {UAH: 0} does not equal {}. It also means value() below never falls
    // back to a default for a missing key.
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (std::abs(it.value() - b.value(it.key())) > 1e-9)
            return false;
    }
    return true;
}

// Both arguments are copied into locals, so each expression, often a repository call, runs once
// even though it is used in the test and in the message. A failure returns from the function the
// macro stands in, so use it directly in a test body.
#define COMPARE_MAP(actual, expected)                                                                   \
    do {                                                                                                \
        const CurrencyMap a_ = (actual), e_ = (expected);                                               \
        QVERIFY2(same(a_, e_), qPrintable(QStringLiteral("got %1, want %2").arg(show(a_), show(e_)))); \
    } while (0)

} // namespace

// Each private slot is a test working on its own fresh database. The rules checked hold per
// currency and per owner: balance is payments minus allotted, where allotted is the money taken by
// projects marked as paid, and debt is unpaid minus balance, not going below 0. With 1000 paid in,
// 600 allotted and 500 unpaid, the balance is 400 and the debt is 100. A client's mark is a 0 or 1
// flag on the project, while an actor's mark is the fee amount stored on the engagement row.
class TestRepoMoney : public QObject {
    Q_OBJECT

private:
    // Declared before repo, so that it is destroyed after it: repo is built on the connection that
    // studio provides.
    std::unique_ptr<TempStudio> studio;
    std::unique_ptr<Repo> repo;

    // Gives tests direct SQL access to the same database that repo works on, to read columns or
    // prepare rows without going through the repository.
    Connection& c() { return *studio->conn; }

    // An engagement of the actor on a new project of a new client.
    qint64 engaged_project(qint64 actor_id, double fee, const QString& currency = "UAH",
                           const QString& date = "2024-01-10")
    {
        // The date becomes part of the client name, so calls with different dates within one test
        // create clients with different names. The return value is the project id, which together
        // with actor_id finds the engagement again in paid_mark.
        return repo->create_project({.client_id = client(*repo, "Замовник " + date), .title = "Роль", .created_date = date,
                                     .actor_rows = QVector<ActorRow>{{.voice_actor_id = actor_id,
                                                                      .voice_actor_name_snapshot = "Актор",
                                                                      .fee = fee,
                                                                      .fee_currency = currency}}});
    }

    QVariant project_column(qint64 id, const QString& column)
    {
        // The column name is pasted into the text because SQL placeholders bind values, not
        // identifiers. Pass only literal column names here; the id goes through a placeholder.
        return query_value(c(), QString("SELECT %1 FROM projects WHERE id = ?").arg(column), {id});
    }

    // Reads the amount stored on the engagement, not a flag: 0 means unpaid, and a paid row holds
    // its fee. If the actor has several engagements on the project, only the one with the lowest
    // id is seen, so a test of several rows has to query the table itself.
    QVariant paid_mark(qint64 actor_id, qint64 project_id)
    {
        return query_value(c(), "SELECT paid_to_actor FROM project_voice_actors WHERE voice_actor_id = ? "
                                "AND project_id = ? ORDER BY id LIMIT 1",
                           {actor_id, project_id});
    }

    // Passes only if the call throws KelvoError with exactly this text; an exception of another
    // type goes through to the caller. QFAIL and QCOMPARE return from this helper alone, so the
    // calling test continues after a mismatch, already recorded as failed.
    void expect_refusal(const std::function<void()>& call, const QString& text)
    {
        try {
            call();
            QFAIL("the call was not refused");
        } catch (const KelvoError& e) {
            QCOMPARE(e.text(), text);
        }
    }

private slots:
    // QtTest runs this before each test function and again before each data row, so rows of a
    // data-driven test do not see each other's payments or projects.
    void init()
    {
        studio = std::make_unique<TempStudio>();
        repo = std::make_unique<Repo>(*studio->conn);
    }
    void cleanup()
    {
        // repo goes first, while the connection it was built on still exists.
        repo.reset();
        studio.reset();
    }

    // Follows one payment of 1000 against projects of 600 and 500. Marking moves a price from
    // unpaid to allotted and lowers the balance by the same amount, so the debt stays at 100
    // throughout: 1100 - 1000 before, 500 - 400 after.
    void client_walk_1000_600_500()
    {
        const qint64 cl = client(*repo);
        repo->add_client_payment(cl, "2024-01-05", 1000);
        const qint64 p600 = project(*repo, cl, 600);
        const qint64 p500 = project(*repo, cl, 500);

        COMPARE_MAP(repo->get_client_money(cl).payments, cm({{"UAH", 1000}}));
        // With no project marked, a client's allotted map has no UAH key at all. The actor maps
        // differ: they carry a 0 for each fee currency.
        COMPARE_MAP(repo->get_client_money(cl).allotted, cm({}));
        COMPARE_MAP(repo->get_client_balance_map(cl), cm({{"UAH", 1000}}));
        COMPARE_MAP(repo->get_client_money(cl).unpaid, cm({{"UAH", 1100}}));
        COMPARE_MAP(repo->get_client_debt_map(cl), cm({{"UAH", 100}}));

        repo->set_project_client_paid(p600, 1);
        QCOMPARE(project_column(p600, "client_paid").toLongLong(), 1);
        COMPARE_MAP(repo->get_client_money(cl).allotted, cm({{"UAH", 600}}));
        COMPARE_MAP(repo->get_client_balance_map(cl), cm({{"UAH", 400}}));
        COMPARE_MAP(repo->get_client_money(cl).unpaid, cm({{"UAH", 500}}));
        COMPARE_MAP(repo->get_client_debt_map(cl), cm({{"UAH", 100}}));

        // The remaining balance of 400 does not cover 500, and there is no partial payment of a
        // project.
        QVERIFY(!repo->can_pay_project(p500));
        // Kept to compare after the refused call: a refusal must leave the flag, the timestamp and
        // the balance as they were.
        const QVariant stamp = project_column(p500, "updated_at");
        expect_refusal([&] { repo->set_project_client_paid(p500, 1); }, "INSUFFICIENT_CLIENT_BALANCE");
        QCOMPARE(project_column(p500, "client_paid").toLongLong(), 0);
        QCOMPARE(project_column(p500, "updated_at"), stamp);
        COMPARE_MAP(repo->get_client_balance_map(cl), cm({{"UAH", 400}}));

        // One call gives the five maps together.
        const OwnerMoney money = repo->get_client_money(cl);
        COMPARE_MAP(money.payments, cm({{"UAH", 1000}}));
        COMPARE_MAP(money.allotted, cm({{"UAH", 600}}));
        COMPARE_MAP(money.unpaid, cm({{"UAH", 500}}));
        COMPARE_MAP(money.balance, cm({{"UAH", 400}}));
        COMPARE_MAP(money.debt, cm({{"UAH", 100}}));
    }

    void payment_in_another_currency_does_not_pay()
    {
        const qint64 cl = client(*repo);
        repo->add_client_payment(cl, "2024-01-05", 100, "USD");
        const qint64 p = project(*repo, cl, 100, "UAH");
        COMPARE_MAP(repo->get_client_balance_map(cl), cm({{"USD", 100}}));
        // USD appears with 0 because the client has paid in it: the debt map covers currencies of
        // payments as well as of unpaid projects. The surplus of 100 USD shows as 0, not as -100.
        COMPARE_MAP(repo->get_client_debt_map(cl), cm({{"UAH", 100}, {"USD", 0}}));
        QVERIFY(!repo->can_pay_project(p));
        expect_refusal([&] { repo->set_project_client_paid(p, 1); }, "INSUFFICIENT_CLIENT_BALANCE");
        // Each currency keeps its own money: nothing adds USD to UAH.
        const OwnerMoney money = repo->get_client_money(cl);
        COMPARE_MAP(money.balance, cm({{"USD", 100}}));
        COMPARE_MAP(money.debt, cm({{"UAH", 100}, {"USD", 0}}));
    }

    // Deleting a payment does not unmark the projects it covered. The project keeps its 800
    // allotted, the balance goes from 200 to 0 - 800 = -800, and although nothing is unpaid the
    // debt becomes 0 - (-800) = 800.
    void deleted_payment_makes_balance_negative()
    {
        const qint64 cl = client(*repo);
        const qint64 pay = repo->add_client_payment(cl, "2024-01-05", 1000);
        const qint64 p = project(*repo, cl, 800);
        repo->set_project_client_paid(p, 1);
        COMPARE_MAP(repo->get_client_balance_map(cl), cm({{"UAH", 200}}));
        COMPARE_MAP(repo->get_client_debt_map(cl), cm({{"UAH", 0}}));
        // A debt map of {UAH: 0} does not make a client a debtor; the count depends on the amount,
        // not on the presence of a key.
        QCOMPARE(repo->count_debtor_clients(), 0);

        repo->delete_client_payment(pay);
        QCOMPARE(project_column(p, "client_paid").toLongLong(), 1);
        COMPARE_MAP(repo->get_client_balance_map(cl), cm({{"UAH", -800}}));
        COMPARE_MAP(repo->get_client_debt_map(cl), cm({{"UAH", 800}}));
        QCOMPARE(repo->count_debtor_clients(), 1);
        QVERIFY(repo->list_client_payments(cl).isEmpty());
    }

    void balance_in_hundredths_data()
    {
        // Amounts count to the nearest hundredth.
        QTest::addColumn<double>("payment");
        QTest::addColumn<bool>("payable");
        QTest::newRow("short by half a billionth") << 999.9999999995 << true;
        QTest::newRow("exact") << 1000.0 << true;
        QTest::newRow("short by a cent") << 999.99 << false;
        QTest::newRow("short by two billionths") << 999.999999998 << true;
        // 999.996 rounds to 1000.00 and covers the price.
        QTest::newRow("short by 0.004") << 999.996 << true;
        // 999.994 rounds to 999.99, a hundredth short, so it is refused. Together with the row
        // above it places the limit at the half hundredth.
        QTest::newRow("short by 0.006") << 999.994 << false;
    }

    // Runs one payment against a price of 1000 twice, first as a client payment and then as an
    // actor payment. can_pay_project and set_project_client_paid must agree on every row, since a
    // caller may ask the first before calling the second.
    void balance_in_hundredths()
    {
        QFETCH(double, payment);
        QFETCH(bool, payable);
        const qint64 cl = client(*repo);
        repo->add_client_payment(cl, "2024-01-05", payment);
        const qint64 p = project(*repo, cl, 1000);
        QCOMPARE(repo->can_pay_project(p), payable);
        if (payable) {
            repo->set_project_client_paid(p, 1);
            QCOMPARE(project_column(p, "client_paid").toLongLong(), 1);
        } else {
            expect_refusal([&] { repo->set_project_client_paid(p, 1); }, "INSUFFICIENT_CLIENT_BALANCE");
            QCOMPARE(project_column(p, "client_paid").toLongLong(), 0);
        }

        // The actor side counts the same way when marking.
        const qint64 a = actor(*repo);
        repo->add_voice_actor_payment(a, "2024-01-05", payment);
        const qint64 ap = engaged_project(a, 1000);
        if (payable) {
            repo->set_voice_actor_project_paid(a, ap, true);
            // The mark holds the fee of 1000, not the slightly smaller payment that was accepted
            // as covering it.
            QCOMPARE(paid_mark(a, ap).toDouble(), 1000.0);
        } else {
            expect_refusal([&] { repo->set_voice_actor_project_paid(a, ap, true); }, "INSUFFICIENT_VOICE_ACTOR_BALANCE");
            QCOMPARE(paid_mark(a, ap).toDouble(), 0.0);
        }
    }

    void unmarking()
    {
        const qint64 cl = client(*repo);
        repo->add_client_payment(cl, "2024-01-05", 500);
        const qint64 p = project(*repo, cl, 500);
        // A text that no clock would produce is planted in updated_at, so any write to the row
        // shows up even within the same second.
        exec_sql(c(), "UPDATE projects SET updated_at = 'untouched' WHERE id = ?", {p});
        repo->set_project_client_paid(p, 0); // not marked: nothing at all is written
        QCOMPARE(project_column(p, "updated_at").toString(), QString("untouched"));

        repo->set_project_client_paid(p, 1);
        QVERIFY(project_column(p, "updated_at").toString() != "untouched");
        // Planted again, because the marking just above replaced it with a real timestamp.
        exec_sql(c(), "UPDATE projects SET updated_at = 'untouched' WHERE id = ?", {p});
        repo->set_project_client_paid(p, 1); // already marked: nothing written either
        QCOMPARE(project_column(p, "updated_at").toString(), QString("untouched"));

        // Unmarking is never refused and gives the price back to the balance,
        // even when the balance is negative.
        exec_sql(c(), "DELETE FROM client_payments");
        // The payments were removed by plain SQL, so the project is still marked and the balance
        // is -500 at this point.
        repo->set_project_client_paid(p, 7); // anything but 1 unmarks
        QCOMPARE(project_column(p, "client_paid").toLongLong(), 0);
        QVERIFY(project_column(p, "updated_at").toString() != "untouched");
        // The map is empty, not {UAH: 0}: no payment and no marked project is left to bring in a
        // currency. The unpaid project adds to the debt, but gives the balance no key.
        COMPARE_MAP(repo->get_client_balance_map(cl), cm({}));
    }

    // For an unknown id the question is answered with false, while the change throws, for marking
    // and unmarking alike.
    void missing_project()
    {
        QVERIFY(!repo->can_pay_project(4242));
        expect_refusal([&] { repo->set_project_client_paid(4242, 1); }, "Project not found: 4242");
        expect_refusal([&] { repo->set_project_client_paid(4242, 0); }, "Project not found: 4242");
    }

    void client_payment_values_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("stored_currency");
        QTest::addColumn<QString>("stored_comment");
        // QString() is a null string and the next row's "" is an empty one; both must end up as
        // UAH with an empty comment.
        QTest::newRow("defaults") << QString() << QString() << "UAH" << "";
        QTest::newRow("empty currency") << "" << "  " << "UAH" << "";
        QTest::newRow("lower case") << "usd" << "  аванс  " << "USD" << "аванс";
        // The currency code is put in upper case but not trimmed, so " eur" becomes " EUR", which
        // is a different key from "EUR". The comment, in contrast, is trimmed for client payments.
        QTest::newRow("blanks kept in code") << " eur" << "x" << " EUR" << "x";
    }

    void client_payment_values()
    {
        QFETCH(QString, currency);
        QFETCH(QString, comment);
        QFETCH(QString, stored_currency);
        QFETCH(QString, stored_comment);
        const qint64 cl = client(*repo);
        const qint64 id = repo->add_client_payment(cl, "2024-02-01", 250.5, currency, comment);
        const Rows rows = repo->list_client_payments(cl);
        QCOMPARE(rows.size(), 1);
        const Row& r = rows.first();
        // Both the set of columns and their order are fixed here. created_at is not among them, so
        // it is read with a separate query below.
        QCOMPARE(r.keys(), QStringList({"id", "client_id", "payment_date", "amount", "currency", "comment"}));
        QCOMPARE(r.integer("id"), id);
        QCOMPARE(r.integer("client_id"), cl);
        QCOMPARE(r.text("payment_date"), QString("2024-02-01"));
        QCOMPARE(r.real("amount"), 250.5);
        QCOMPARE(r.text("currency"), stored_currency);
        QCOMPARE(r.text("comment"), stored_comment);
        const QString created = query_value(c(), "SELECT created_at FROM client_payments WHERE id = ?", {id}).toString();
        // The format has a T between date and time and no fraction of a second; a value of any
        // other shape gives an invalid QDateTime.
        QVERIFY(QDateTime::fromString(created, "yyyy-MM-ddTHH:mm:ss").isValid());
    }

    // Unlike a client payment, an actor payment keeps the blanks around its comment. The currency
    // is treated the same way: upper case, with UAH for an empty code.
    void actor_payment_keeps_comment_blanks()
    {
        const qint64 a = actor(*repo);
        repo->add_voice_actor_payment(a, "2024-02-01", 100, "eur", "  за березень  ");
        repo->add_voice_actor_payment(a, "2024-02-02", 50, "", QString());
        const Rows rows = repo->list_voice_actor_payments(a);
        QCOMPARE(rows.size(), 2);
        // The list is newest first, so the payment added first, dated 2024-02-01, is at index 1.
        QCOMPARE(rows[1].text("comment"), QString("  за березень  "));
        QCOMPARE(rows[1].text("currency"), QString("EUR"));
        QCOMPARE(rows[0].text("currency"), QString("UAH"));
        // A null QString must reach the table as an empty text, not as NULL; text() alone might
        // not tell the two apart.
        QVERIFY(!rows[0].is_null("comment"));
        QCOMPARE(rows[0].text("comment"), QString(""));
        QCOMPARE(rows[0].keys(), QStringList({"id", "voice_actor_id", "payment_date", "amount", "currency", "comment"}));
    }

    void payments_listed_newest_first()
    {
        const qint64 cl = client(*repo);
        const qint64 a = repo->add_client_payment(cl, "2024-03-01", 1);
        const qint64 b = repo->add_client_payment(cl, "2024-05-01", 2);
        const qint64 d = repo->add_client_payment(cl, "2024-03-01", 3);
        // A payment of another client with the latest date of all; it would come first if the list
        // were not limited to one client.
        repo->add_client_payment(client(*repo, "Інший"), "2024-06-01", 4);
        QVector<qint64> ids;
        for (const Row& r : repo->list_client_payments(cl))
            ids << r.integer("id");
        // b has the latest date. d and a share a date, and the one with the higher id, added
        // later, comes first.
        QCOMPARE(ids, QVector<qint64>({b, d, a}));

        const qint64 act = actor(*repo);
        const qint64 x = repo->add_voice_actor_payment(act, "2024-01-01", 1);
        const qint64 y = repo->add_voice_actor_payment(act, "2024-01-01", 1);
        ids.clear();
        for (const Row& r : repo->list_voice_actor_payments(act))
            ids << r.integer("id");
        QCOMPARE(ids, QVector<qint64>({y, x}));
        repo->delete_voice_actor_payment(y);
        QCOMPARE(repo->list_voice_actor_payments(act).size(), 1);
    }

    // Client А owes 300 UAH, and its 50 USD project is covered by a 50 USD payment. Client Б owes
    // 200 UAH, which its 20 EUR do not reduce. The sum is 500 UAH, with USD and EUR present at 0,
    // and the client without money adds no key.
    void total_clients_debt()
    {
        const qint64 a = client(*repo, "А");
        const qint64 b = client(*repo, "Б");
        client(*repo, "Без грошей");
        project(*repo, a, 300);
        project(*repo, a, 50, "USD");
        repo->add_client_payment(a, "2024-01-01", 50, "USD");
        project(*repo, b, 200);
        repo->add_client_payment(b, "2024-01-01", 20, "EUR");
        COMPARE_MAP(repo->get_total_clients_debt_map(), cm({{"UAH", 500}, {"USD", 0}, {"EUR", 0}}));
        QCOMPARE(repo->count_debtor_clients(), 2);
        // Asked again after the count, which must not change the totals.
        COMPARE_MAP(repo->get_total_clients_debt_map(), cm({{"UAH", 500}, {"USD", 0}, {"EUR", 0}}));
    }

    void fresh_database_has_no_money()
    {
        COMPARE_MAP(repo->get_total_clients_debt_map(), cm({}));
        QCOMPARE(repo->count_debtor_clients(), 0);
        // An owner id that does not exist gives empty maps, not an error.
        COMPARE_MAP(repo->get_client_debt_map(77), cm({}));
        COMPARE_MAP(repo->get_voice_actor_debt_map(77), cm({}));
    }

    // Allotted and unpaid have a key for each currency the actor has fees in, even at 0. PLN
    // occurs only in payments, so it is missing from those two, while balance and debt cover the
    // currencies of payments and fees together.
    void actor_maps_have_key_for_every_fee_currency()
    {
        const qint64 a = actor(*repo);
        const qint64 p1 = engaged_project(a, 1500, "UAH", "2024-01-01");
        engaged_project(a, 200, "eur", "2024-01-02"); // stored upper case
        repo->add_voice_actor_payment(a, "2024-01-01", 2000, "UAH");
        repo->add_voice_actor_payment(a, "2024-01-01", 10, "PLN");
        repo->set_voice_actor_project_paid(a, p1, true);

        COMPARE_MAP(repo->get_voice_actor_money(a).payments, cm({{"UAH", 2000}, {"PLN", 10}}));
        // EUR is 0 because the 200 EUR engagement is not marked; UAH holds the 1500 of p1, leaving
        // 2000 - 1500 = 500 in the balance.
        COMPARE_MAP(repo->get_voice_actor_money(a).allotted, cm({{"UAH", 1500}, {"EUR", 0}}));
        COMPARE_MAP(repo->get_voice_actor_money(a).unpaid, cm({{"UAH", 0}, {"EUR", 200}}));
        COMPARE_MAP(repo->get_voice_actor_balance_map(a), cm({{"UAH", 500}, {"EUR", 0}, {"PLN", 10}}));
        COMPARE_MAP(repo->get_voice_actor_debt_map(a), cm({{"UAH", 0}, {"EUR", 200}, {"PLN", 0}}));
        const OwnerMoney money = repo->get_voice_actor_money(a);
        COMPARE_MAP(money.balance, cm({{"UAH", 500}, {"EUR", 0}, {"PLN", 10}}));
        COMPARE_MAP(money.debt, cm({{"UAH", 0}, {"EUR", 200}, {"PLN", 0}}));
    }

    void actor_marking_stores_fee()
    {
        const qint64 a = actor(*repo);
        repo->add_voice_actor_payment(a, "2024-01-01", 2000);
        const qint64 p = engaged_project(a, 1500);
        repo->set_voice_actor_project_paid(a, p, true);
        QCOMPARE(paid_mark(a, p).toDouble(), 1500.0);
        COMPARE_MAP(repo->get_voice_actor_balance_map(a), cm({{"UAH", 500}}));

        // Already paid: no balance test (the balance is now 500), the fee is stored again.
        repo->set_voice_actor_project_paid(a, p, true);
        QCOMPARE(paid_mark(a, p).toDouble(), 1500.0);

        // Unmarking writes 0 over the stored fee, which returns the 1500 to the balance: 500 +
        // 1500 = 2000.
        repo->set_voice_actor_project_paid(a, p, false);
        QCOMPARE(paid_mark(a, p).toDouble(), 0.0);
        COMPARE_MAP(repo->get_voice_actor_balance_map(a), cm({{"UAH", 2000}}));
    }

    // Since the mark is the fee itself, marking a fee of 0 stores 0, which reads the same as
    // unpaid. A free engagement therefore cannot appear as paid, in the table or in the item list.
    void actor_fee_zero_stays_unpaid()
    {
        const qint64 a = actor(*repo);
        const qint64 p = engaged_project(a, 0);
        repo->set_voice_actor_project_paid(a, p, true); // no balance at all, no error
        QCOMPARE(paid_mark(a, p).toDouble(), 0.0);
        const Rows items = repo->list_voice_actor_project_items(a);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].integer("paid_to_actor"), 0);
    }

    void actor_marking_refused_or_missing()
    {
        const qint64 a = actor(*repo);
        repo->add_voice_actor_payment(a, "2024-01-01", 100, "USD");
        const qint64 p = engaged_project(a, 100, "UAH");
        // 100 USD equals the fee in number but not in currency, so the UAH balance is still 0.
        expect_refusal([&] { repo->set_voice_actor_project_paid(a, p, true); }, "INSUFFICIENT_VOICE_ACTOR_BALANCE");
        QCOMPARE(paid_mark(a, p).toDouble(), 0.0);
        // No engagement of that actor on that project: nothing happens.
        const qint64 other = actor(*repo, "Інший Актор");
        // A missing engagement or project is passed over silently here, unlike
        // set_project_client_paid, which throws for an unknown project.
        repo->set_voice_actor_project_paid(other, p, true);
        repo->set_voice_actor_project_paid(a, 9999, true);
        QCOMPARE(paid_mark(a, p).toDouble(), 0.0);
    }

    void actor_marking_sets_every_engagement_on_the_project()
    {
        const qint64 a = actor(*repo);
        repo->add_voice_actor_payment(a, "2024-01-01", 1000);
        const qint64 p = repo->create_project(
            {.client_id = client(*repo), .title = "Дві ролі", .created_date = "2024-01-01",
             .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = 300}, {.voice_actor_id = a, .fee = 200}}});
        // Plants a text that is not a date, so that the check of updated_at at the end can pass
        // only if marking wrote a new stamp.
        exec_sql(c(), "UPDATE project_voice_actors SET updated_at = 'old'");
        repo->set_voice_actor_project_paid(a, p, true);
        // Both rows are read directly, because paid_mark would return only the first.
        const Rows marks = query_rows(c(), "SELECT paid_to_actor, updated_at FROM project_voice_actors ORDER BY id");
        QCOMPARE(marks.size(), 2);
        // Each row holds its own fee, stamped by SQLite.
        QCOMPARE(marks[0].real("paid_to_actor"), 300.0);
        QCOMPARE(marks[1].real("paid_to_actor"), 200.0);
        // 1000 - 300 - 200 = 500. The rows were created without a fee currency and count as UAH.
        COMPARE_MAP(repo->get_voice_actor_balance_map(a), cm({{"UAH", 500}}));
        // This stamp has a space between date and time, the form of SQLite's own datetime, not the
        // T used for client payments.
        QVERIFY(QDateTime::fromString(marks[1].text("updated_at"), "yyyy-MM-dd HH:mm:ss").isValid());
    }

    // The engagements are marked one after another, not as a unit: a refusal ends the run but does
    // not undo earlier marks. The order decides the result: 600 comes first and leaves 400,
    // whereas taking 300 and then 500 would have fitted both into the 1000.
    void pay_all_stops_at_first_refusal()
    {
        const qint64 a = actor(*repo);
        repo->add_voice_actor_payment(a, "2024-01-01", 1000);
        const qint64 newest = engaged_project(a, 600, "UAH", "2024-05-01");
        const qint64 middle = engaged_project(a, 500, "UAH", "2024-03-01");
        const qint64 oldest = engaged_project(a, 300, "UAH", "2024-01-01");
        expect_refusal([&] { repo->set_all_voice_actor_projects_paid(a); }, "INSUFFICIENT_VOICE_ACTOR_BALANCE");
        QCOMPARE(paid_mark(a, newest).toDouble(), 600.0); // marked before the refusal, kept
        QCOMPARE(paid_mark(a, middle).toDouble(), 0.0);   // refused: 500 > 400
        QCOMPARE(paid_mark(a, oldest).toDouble(), 0.0);   // never reached, though 300 would fit
        COMPARE_MAP(repo->get_voice_actor_balance_map(a), cm({{"UAH", 400}}));
    }

    // The two UAH fees use up the 1000 exactly, 400 + 600, and the USD fee is paid from its own
    // 50. The engagement with fee 0 stays at 0 and does not stop the run.
    void pay_all_marks_everything_payable()
    {
        const qint64 a = actor(*repo);
        repo->add_voice_actor_payment(a, "2024-01-01", 1000);
        repo->add_voice_actor_payment(a, "2024-01-01", 50, "USD");
        const qint64 p1 = engaged_project(a, 400, "UAH", "2024-02-01");
        const qint64 p2 = engaged_project(a, 600, "UAH", "2024-01-01");
        const qint64 p3 = engaged_project(a, 50, "USD", "2024-03-01");
        const qint64 free = engaged_project(a, 0, "UAH", "2024-04-01");
        repo->set_all_voice_actor_projects_paid(a);
        QCOMPARE(paid_mark(a, p1).toDouble(), 400.0);
        QCOMPARE(paid_mark(a, p2).toDouble(), 600.0);
        QCOMPARE(paid_mark(a, p3).toDouble(), 50.0);
        QCOMPARE(paid_mark(a, free).toDouble(), 0.0);
        COMPARE_MAP(repo->get_voice_actor_debt_map(a), cm({{"UAH", 0}, {"USD", 0}}));
    }
};

// Supplies a main without a GUI, so no display is needed. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRepoMoney)
#include "test_repo_money.moc"
