// Money that adds up to the cent: balances, debts, paid marks and the figures
// shown for them, on realistic bookkeeping figures and on random books
// checked against a plain integer computation.
#include "core/money/cents.h"
#include "core/documents/pdf_documents.h"
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"

#include <SQLiteCpp/Transaction.h>

#include <QtTest>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>

namespace {

// Exact text of a currency map: 17 significant digits round-trip, and -0 shows as "-0".
QString show(const CurrencyMap& m)
{
    // Comparing these texts is stricter than comparing doubles with QCOMPARE, which accepts a tiny
    // relative difference and takes -0 for 0. Here a balance of -0 gives "{UAH -0}" and fails
    // against "{UAH 0}", and a currency missing from the map shows too.
    QStringList parts;
    for (auto it = m.begin(); it != m.end(); ++it)
        parts << it.key() + " " + QString::number(it.value(), 'g', 17);
    return "{" + parts.join(", ") + "}";
}

// A map of whole hundredths as the store should give it.
using Cents = QMap<QString, qint64>;
// One division of a whole number by 100 gives the double nearest to the decimal amount, the same
// one the literal has: 10030 becomes exactly 100.30. That is why results of the store can be
// compared with these maps digit by digit.
CurrencyMap amounts(const Cents& cents)
{
    CurrencyMap m;
    for (auto it = cents.begin(); it != cents.end(); ++it)
        m.insert(it.key(), static_cast<double>(it.value()) / 100.0);
    return m;
}

// `total` hundredths split into `parts` positive hundredths at random.
QVector<qint64> split_cents(qint64 total, int parts, std::mt19937_64& rng)
{
    // Cuts the range from 0 to `total` at parts - 1 different places and returns the distances
    // between them: total 10 with cuts at 3 and 7 gives 3, 4 and 3. `total` must be at least 2 and
    // `parts` no more than `total`, or there are not enough places to cut and the loop does not
    // end.
    QVector<qint64> cuts;
    std::uniform_int_distribution<qint64> pick(1, total - 1);
    while (cuts.size() < parts - 1) {
        const qint64 c = pick(rng);
        // The same place taken twice would make a part of 0.
        if (!cuts.contains(c))
            cuts.append(c);
    }
    std::sort(cuts.begin(), cuts.end());
    QVector<qint64> out;
    qint64 last = 0;
    for (qint64 c : cuts) {
        out.append(c - last);
        last = c;
    }
    // The last part runs up to `total`, so the parts add up to it exactly whatever the cuts were.
    out.append(total - last);
    return out;
}

QList<double> as_amounts(const QVector<qint64>& cents)
{
    QList<double> out;
    for (qint64 c : cents)
        out.append(static_cast<double>(c) / 100.0);
    return out;
}

// 57 realistic payments that add up to exactly 1,496,224.87.
QList<double> fifty_seven_payments()
{
    // The fixed seed repeats the same split on every run. Another standard library may draw other
    // numbers from it, but the sum stays 149622487 hundredths, which is all that the test relies
    // on.
    std::mt19937_64 rng(20240311);
    return as_amounts(split_cents(149622487, 57, rng));
}

// Turns a stored engagement row into the form that ProjectUpdate takes. The paid mark is read as a
// real number because it holds the amount paid, not a flag: for a fee of 0.50 an integer read
// would lose it.
ActorRow actor_row_from(const Row& r)
{
    return {.voice_actor_id = r.integer("voice_actor_id"),
            .voice_actor_name_snapshot = r.text("voice_actor_name_snapshot"),
            .fee = r.real("fee"),
            .fee_currency = r.text("fee_currency"),
            .paid_to_actor = r.real("paid_to_actor")};
}

QString symbol_line(const QString& code) { return "0.00 " + Repo::get_currency_symbol(code); }

} // namespace

// The tests drive Repo on a temporary studio and check its answers three ways: through the calls
// for one client or actor, through the listings, and by SQL on the stored rows. Expected sums are
// kept in whole hundredths or written as literals, so rounding in the store has nothing to hide
// behind. The private helpers look up single rows and turn refusals into a bool.
class TestMoneyExact : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempStudio> studio;
    std::unique_ptr<Repo> repo;

    Connection& c() { return *studio->conn; }

    // Many payments go in under one transaction: the store's own inserts, committed once.
    void pay_client(qint64 client_id, const QList<double>& payments, const QString& currency)
    {
        // Should an insert throw, the transaction is destroyed without a commit and rolls back, so
        // either the whole list of payments is in the book or none of it.
        SQLite::Transaction tx(c().db());
        for (double amount : payments)
            repo->add_client_payment(client_id, "2024-01-05", amount, currency);
        tx.commit();
    }

    // Reads the stored mark past the Repo: the amount paid for this engagement, 0 while it is
    // unpaid.
    QVariant mark_of(qint64 engagement_id)
    {
        return query_value(c(), "SELECT paid_to_actor FROM project_voice_actors WHERE id = ?", {engagement_id});
    }

    // Ordered by id, which is the order of creation, so position i here belongs to fee i of the
    // test data.
    QVector<qint64> engagement_ids(qint64 actor_id)
    {
        QVector<qint64> ids;
        for (const Row& r : query_rows(c(), "SELECT id FROM project_voice_actors WHERE voice_actor_id = ? ORDER BY id",
                                       {actor_id}))
            ids.append(r.integer("id"));
        return ids;
    }

    // The item of an engagement in the actor's project items (items carry no engagement id:
    // they are matched by project and position among the actor's engagements on it).
    Row item_of(qint64 actor_id, qint64 project_id, int nth = 0)
    {
        int seen = 0;
        for (const Row& item : repo->list_voice_actor_project_items(actor_id)) {
            // The right side of && runs only for items of this project, so `seen` counts just
            // those. With nth = 1 the first match raises it to 1 and is passed over, and the
            // second is returned.
            if (item.integer("project_id") == project_id && seen++ == nth)
                return item;
        }
        return Row();
    }

    // True only when the call throws a KelvoError with exactly this text. A call that goes through
    // gives false, and so does another text, which is also logged; an exception of another type is
    // not caught here and fails the test.
    bool refused(const std::function<void()>& call, const QString& text)
    {
        try {
            call();
            return false;
        } catch (const KelvoError& e) {
            if (e.text() != text)
                qWarning("unexpected error: %s", qPrintable(e.text()));
            return e.text() == text;
        }
    }

    bool listed_as_debtor(qint64 client_id)
    {
        for (const Row& r : repo->list_clients(QString(), true)) {
            if (r.integer("id") == client_id)
                return true;
        }
        return false;
    }

    Row client_row(qint64 client_id)
    {
        for (const Row& r : repo->list_clients()) {
            if (r.integer("id") == client_id)
                return r;
        }
        return Row();
    }

    // A listing row carries its currency map as a QVariantMap; this makes a CurrencyMap of it, so
    // that `show` can compare it with the map the single call returns.
    CurrencyMap row_map(const Row& r, const QString& key)
    {
        CurrencyMap m;
        const QVariantMap v = r.value(key).toMap();
        for (auto it = v.begin(); it != v.end(); ++it)
            m.insert(it.key(), it.value().toDouble());
        return m;
    }

private slots:
    // Qt Test calls this before each test function and again for each of its data rows, so every
    // row starts with a new studio and no payments or ids carry over.
    void init()
    {
        studio = std::make_unique<TempStudio>();
        repo = std::make_unique<Repo>(*studio->conn);
    }
    void cleanup()
    {
        // The Repo works on the studio's connection, so it has to go before the studio that holds
        // it.
        repo.reset();
        studio.reset();
    }

    // ---------------------------------------------------------------- client side

    void payments_matching_prices_pay_them_data()
    {
        // The sums are ones that plain doubles get wrong. 50.10 + 50.20 comes out a little above
        // 100.30, and so does 0.10 three times against 0.30; the other way round, 0.30 less two
        // dimes leaves slightly under 0.10, so a direct comparison would refuse the third project.
        QTest::addColumn<QList<double>>("payments");
        QTest::addColumn<QList<double>>("prices");
        QTest::addColumn<QString>("currency");
        QTest::newRow("57 payments totalling 1,496,224.87") << fifty_seven_payments() << QList<double>{1496224.87} << "UAH";
        QTest::newRow("10,000 payments of 0.70 against 7,000") << QList<double>(10000, 0.70) << QList<double>{7000}
                                                                << "UAH";
        QTest::newRow("100.30 against 50.10 and 50.20") << QList<double>{100.30} << QList<double>{50.10, 50.20} << "UAH";
        QTest::newRow("three dimes against 0.30 USD") << QList<double>{0.10, 0.10, 0.10} << QList<double>{0.30}
                                                      << "USD";
        QTest::newRow("0.30 EUR against three dimes") << QList<double>{0.30} << QList<double>{0.10, 0.10, 0.10}
                                                      << "EUR";
    }

    // The payments go in first, then one project for each price. As both sides have the same
    // total, each project must be payable, and paying them all must leave neither balance nor
    // debt.
    void payments_matching_prices_pay_them()
    {
        QFETCH(QList<double>, payments);
        QFETCH(QList<double>, prices);
        QFETCH(QString, currency);
        const qint64 cl = client(*repo);
        pay_client(cl, payments, currency);
        QVector<qint64> projects;
        for (double price : prices)
            projects.append(project(*repo, cl, price, currency));

        // Asked while nothing is marked yet, so each project is measured against the whole
        // balance; the listing must give the same answer as the single call.
        for (qint64 p : projects)
            QVERIFY(repo->can_pay_project(p));
        for (const Row& r : repo->list_client_projects(cl))
            QCOMPARE(r.integer("payment_possible"), 1);

        // Each mark takes its price from the free balance, so the last project needs all that is
        // left: 100.30, then 50.20, then 0.
        for (qint64 p : projects)
            QVERIFY(!refused([&] { repo->set_project_client_paid(p, 1); }, "INSUFFICIENT_CLIENT_BALANCE"));

        // Exactly zero, never -0 or a few units in the last place.
        const CurrencyMap zero{{currency, 0.0}};
        QCOMPARE(show(repo->get_client_balance_map(cl)), show(zero));
        QCOMPARE(show(repo->get_client_debt_map(cl)), show(zero));
        // With everything marked, the sum of the payments and the sum allotted to projects must be
        // the same double, though they were added up from different amounts.
        QCOMPARE(show(repo->get_client_money(cl).payments),
                 show(repo->get_client_money(cl).allotted));
        QCOMPARE(format_money(repo->get_client_balance_map(cl).value(currency), currency), symbol_line(currency));
        // With zero entries included each currency has its own line, so a minus sign anywhere
        // would mean that some zero is shown as negative.
        const QString lines = format_currency_map(repo->get_client_balance_map(cl), true);
        QVERIFY2(lines.split('\n').contains(symbol_line(currency)) && !lines.contains("-"), qPrintable(lines));

        // Listed and counted alike: no debt anywhere.
        QVERIFY(!listed_as_debtor(cl));
        QCOMPARE(repo->count_debtor_clients(), 0);
        // The settled currency stays in the map with 0 and does not drop out. This client is the
        // only one in the studio, so the total over all clients equals his own.
        QCOMPARE(show(repo->get_total_clients_debt_map()), show(zero));
        const Row row = client_row(cl);
        QCOMPARE(show(row_map(row, "balance_map")), show(zero));
        // Without a debt the text is in hryvnias whatever the project's currency, so the USD and
        // EUR rows expect it as well.
        QCOMPARE(row.text("debt_display"), QString("0.00 грн"));
        QCOMPARE(row.real("balance"), 0.0);
    }

    // ---------------------------------------------------------------- actor side

    void actor_marks_data()
    {
        // fees: the actor's engagements, in order; one_project: all on one project
        // (else one project each, the first newest). action: "mark N" marks the
        // project of engagement N, "all" pays everything payable. before: engagement
        // whose project is marked first (-1: none).
        QTest::addColumn<QList<double>>("fees");
        QTest::addColumn<bool>("one_project");
        QTest::addColumn<double>("payment");
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("refused");
        // What the database must hold afterwards, in the order of the fees: the fee itself for a
        // paid engagement, 0 for an unpaid one.
        QTest::addColumn<QList<double>>("marks");
        QTest::addColumn<double>("balance");

        // 100.30 less 50.10 falls just short of 50.20 when computed in doubles; counted in
        // hundredths, 10030 - 5010 = 5020 is exactly enough.
        QTest::newRow("50.20 after 50.10 from 100.30")
            << QList<double>{50.10, 50.20} << false << 100.30 << 0 << "mark 1" << false << QList<double>{50.10, 50.20} << 0.0;
        QTest::newRow("pay all 50.10 and 50.20 from 100.30")
            << QList<double>{50.10, 50.20} << false << 100.30 << -1 << "all" << false << QList<double>{50.10, 50.20} << 0.0;
        // A fee of 0 gets a mark of 0, the same as unpaid, so the mark alone cannot tell whether
        // it was settled. Marking through the first engagement must still pay the 100 of the
        // second.
        QTest::newRow("twice on a project, fees 0 and 100, mark")
            << QList<double>{0, 100} << true << 100.0 << -1 << "mark 0" << false << QList<double>{0, 100} << 0.0;
        QTest::newRow("twice on a project, fees 0 and 100, pay all")
            << QList<double>{0, 100} << true << 100.0 << -1 << "all" << false << QList<double>{0, 100} << 0.0;
        // A mark covers all engagements of the actor on the project, 400 in this case. The balance
        // of 100 would do for the first fee alone, but nothing may be paid in part, so both marks
        // stay 0.
        QTest::newRow("twice on a project, fees 100 and 300, balance 100")
            << QList<double>{100, 300} << true << 100.0 << -1 << "mark 1" << true << QList<double>{0, 0} << 100.0;
        QTest::newRow("twice on a project, fees 100 and 300, balance 400")
            << QList<double>{100, 300} << true << 400.0 << -1 << "mark 0" << false << QList<double>{100, 300} << 0.0;
        // One hundredth below the 400 needed. Paying everything is all or nothing as well: the fee
        // of 300 would fit, yet the balance has to stay untouched.
        QTest::newRow("twice on a project, pay all refused")
            << QList<double>{300, 100} << true << 399.99 << -1 << "all" << true << QList<double>{0, 0} << 399.99;
    }

    // Books one payment, sets up the engagements on a single project or on one each, performs the
    // action, and then checks the stored marks, the remaining balance and the listing. A refused
    // action must leave all of them as they were.
    void actor_marks()
    {
        QFETCH(QList<double>, fees);
        QFETCH(bool, one_project);
        QFETCH(double, payment);
        QFETCH(int, before);
        QFETCH(QString, action);
        QFETCH(bool, refused);
        QFETCH(QList<double>, marks);
        QFETCH(double, balance);

        const qint64 a = actor(*repo);
        repo->add_voice_actor_payment(a, "2024-01-01", payment);
        const qint64 cl = client(*repo);
        QVector<qint64> project_of;
        if (one_project) {
            QVector<ActorRow> rows;
            for (double fee : fees)
                rows.append({.voice_actor_id = a, .voice_actor_name_snapshot = "Актор", .fee = fee});
            const qint64 p = repo->create_project(
                {.client_id = cl, .title = "Ролі", .created_date = "2024-01-01", .actor_rows = rows});
            // The shared project's id is repeated once per fee, so project_of[i] can be used alike
            // in both layouts.
            project_of = QVector<qint64>(fees.size(), p);
        } else {
            for (int i = 0; i < fees.size(); ++i) {
                // Counts the months down, 2024-12-01 for the first fee and 2024-11-01 for the
                // second, which makes the first project the newest. The month stays valid for up
                // to 12 fees.
                const QString date = QString("2024-%1-01").arg(12 - i, 2, 10, QChar('0'));
                project_of.append(repo->create_project(
                    {.client_id = cl, .title = "Роль", .created_date = date,
                     .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = fees[i]}}}));
            }
        }
        if (before >= 0)
            repo->set_voice_actor_project_paid(a, project_of[before], true);

        bool was_refused = false;
        if (action == "all") {
            // The local `refused` from the test data hides the helper of the same name, so the
            // helper needs this-> here.
            was_refused = this->refused([&] { repo->set_all_voice_actor_projects_paid(a); },
                                        "INSUFFICIENT_VOICE_ACTOR_BALANCE");
        } else {
            const int target = action.section(' ', 1).toInt();
            // What the listing promises is what the call does.
            const qint64 p = project_of[target];
            // On a shared project the item is found by its position among the fees; with a project
            // of its own it is the only one there, at position 0.
            const int nth = one_project ? target : 0;
            QCOMPARE(item_of(a, p, nth).integer("payment_possible"), refused ? 0 : 1);
            was_refused = this->refused([&] { repo->set_voice_actor_project_paid(a, p, true); },
                                        "INSUFFICIENT_VOICE_ACTOR_BALANCE");
        }
        QCOMPARE(was_refused, refused);

        const QVector<qint64> ids = engagement_ids(a);
        // Checked before the loop, which indexes both lists by the same i.
        QCOMPARE(ids.size(), marks.size());
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(mark_of(ids[i]).toDouble(), marks[i]);
        QCOMPARE(show(repo->get_voice_actor_balance_map(a)), show(CurrencyMap{{"UAH", balance}}));
        // In the listing paid_to_actor is a flag of 0 or 1, unlike the amount in the table. An
        // item already paid still counts as payable, even when the balance that is left is 0.
        for (const Row& item : repo->list_voice_actor_project_items(a)) {
            if (item.integer("paid_to_actor") == 1)
                QCOMPARE(item.integer("payment_possible"), 1);
        }
    }

    // The fees below 1 are the telling ones: a mark cut to a whole number would become 0 on the
    // way through the editor, and the engagement would look unpaid again.
    void paid_mark_survives_project_save_data()
    {
        QTest::addColumn<double>("fee");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("by_name"); // rows passed as the "actor_rows" field rather than the member
        QTest::newRow("0.50 USD") << 0.50 << "USD" << false;
        QTest::newRow("0.50 USD by name") << 0.50 << "USD" << true;
        QTest::newRow("1500.75 UAH") << 1500.75 << "UAH" << false;
        QTest::newRow("0.01 EUR by name") << 0.01 << "EUR" << true;
    }

    // Pays an engagement, saves its project with the rows just read from the store, and checks
    // that the mark is still there. A lost mark would free the balance and let the same money be
    // paid out a second time.
    void paid_mark_survives_project_save()
    {
        QFETCH(double, fee);
        QFETCH(QString, currency);
        QFETCH(bool, by_name);
        const qint64 a = actor(*repo);
        // The payment equals the fee, so after the mark the free balance is exactly 0 and the last
        // step has nothing to draw on.
        repo->add_voice_actor_payment(a, "2024-01-01", fee, currency);
        const qint64 p = repo->create_project(
            {.client_id = client(*repo), .title = "Роль", .created_date = "2024-01-01",
             .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = fee, .fee_currency = currency}}});
        repo->set_voice_actor_project_paid(a, p, true);

        // Saved again exactly as the editor got the rows.
        ProjectUpdate update;
        update.fields.insert("title", "Роль, друга редакція");
        // The rows can reach update_project in two ways, as a list of maps among the fields or as
        // typed rows in the member, and the mark has to come through both.
        if (by_name) {
            QVariantList rows;
            for (const Row& r : repo->get_project_actor_rows(p))
                rows.append(r.to_map());
            update.fields.insert("actor_rows", rows);
        } else {
            QVector<ActorRow> rows;
            for (const Row& r : repo->get_project_actor_rows(p))
                rows.append(actor_row_from(r));
            update.actor_rows = rows;
        }
        repo->update_project(p, update);

        const Rows stored = repo->get_project_actor_rows(p);
        QCOMPARE(stored.size(), 1);
        // The stored mark is the amount, equal to the fee, while the item checked next reports the
        // same payment as the flag 1.
        QCOMPARE(stored[0].real("paid_to_actor"), fee);
        QCOMPARE(item_of(a, p).integer("paid_to_actor"), 1);
        QCOMPARE(show(repo->get_voice_actor_balance_map(a)), show(CurrencyMap{{currency, 0.0}}));
        // No free balance left, so the actor cannot be paid twice.
        const qint64 second = repo->create_project(
            {.client_id = client(*repo, "Другий"), .title = "Ще роль", .created_date = "2024-02-01",
             .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = fee, .fee_currency = currency}}});
        // Same actor, fee and currency as the engagement already paid, so it could only go through
        // if saving had released the first payment.
        QVERIFY(refused([&] { repo->set_voice_actor_project_paid(a, second, true); }, "INSUFFICIENT_VOICE_ACTOR_BALANCE"));
    }

    // ---------------------------------------------------------------- numbers that do not fit

    void amounts_out_of_range_refused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<double>("amount");
        const double huge = 1e19;
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Each kind of amount meets each bad number, which makes 12 rows. The rows named
        // "infinity" carry negative infinity, so a check of the upper bound alone would not stop
        // them. NaN needs care of its own, since every ordered comparison with it is false.
        for (const char* what : {"fee", "project total", "client payment", "actor payment"}) {
            QTest::addRow("%s of 1e19", what) << QString(what) << huge;
            QTest::addRow("%s of infinity", what) << QString(what) << -inf;
            QTest::addRow("%s not a number", what) << QString(what) << nan;
        }
    }

    // Sends one bad amount through the call that `what` names and expects the range error, with
    // nothing stored in any of the four tables.
    void amounts_out_of_range_refused()
    {
        QFETCH(QString, what);
        QFETCH(double, amount);
        const qint64 cl = client(*repo);
        const qint64 a = actor(*repo);
        // A table name cannot be bound as a parameter, so it is put into the text; the names come
        // only from the lines below.
        const auto count = [&](const char* table) {
            return query_value(c(), QString("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
        };
        std::function<void()> call;
        if (what == "fee") {
            call = [&] {
                repo->create_project({.client_id = cl, .title = "Роль", .created_date = "2024-01-01",
                                      .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = amount}}});
            };
        } else if (what == "project total") {
            call = [&] { project(*repo, cl, amount, "UAH"); };
        } else if (what == "client payment") {
            call = [&] { repo->add_client_payment(cl, "2024-01-01", amount); };
        } else {
            call = [&] { repo->add_voice_actor_payment(a, "2024-01-01", amount); };
        }
        try {
            call();
            // QFAIL records the failure and returns from the test, so the catch block does not see
            // it.
            QFAIL("the amount was accepted");
        } catch (const std::exception& e) {
            QVERIFY2(error_text(e).startsWith("Сума поза допустимими межами"), e.what());
        }
        // All tables are counted in each case: in the "fee" row the project itself must not remain
        // either, although only its engagement had a bad amount.
        QCOMPARE(count("projects"), 0);
        QCOMPARE(count("project_voice_actors"), 0);
        QCOMPARE(count("client_payments"), 0);
        QCOMPARE(count("voice_actor_payments"), 0);
    }

    void amounts_out_of_range_refused_on_update()
    {
        const qint64 cl = client(*repo);
        const qint64 a = actor(*repo);
        const qint64 p = project(*repo, cl, 100, "UAH");
        // Besides numbers out of range this covers text that is no number and a list; neither may
        // be stored as 0 or change the 100 set above.
        for (const QVariant& bad : {QVariant(1e19), QVariant(std::numeric_limits<double>::quiet_NaN()), QVariant("сто"),
                                    QVariant(QVariantList{1, 2})}) {
            ProjectUpdate update;
            update.fields.insert("total_amount", bad);
            QVERIFY_THROWS_EXCEPTION(KelvoError, repo->update_project(p, update));
        }
        QCOMPARE(repo->get_project(p)->real("total_amount"), 100.0);

        // A fee can come with the whole list of rows or through the single actor fields, so both
        // ways are tried. Afterwards the project must still have no engagement at all.
        for (const QVariant& bad : {QVariant(1e19), QVariant(std::numeric_limits<double>::infinity())}) {
            ProjectUpdate update;
            update.actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = bad.toDouble(), .paid_to_actor = 1}};
            QVERIFY_THROWS_EXCEPTION(KelvoError, repo->update_project(p, update));
            ProjectUpdate single;
            single.voice_actor_id = std::optional<qint64>(a);
            single.actor_fee = bad.toDouble();
            QVERIFY_THROWS_EXCEPTION(KelvoError, repo->update_project(p, single));
        }
        QCOMPARE(repo->get_project_actor_rows(p).size(), 0);
    }

    void debt_of_huge_stored_fee_does_not_wrap()
    {
        // A row written outside the store: the sums saturate, never wrap.
        const qint64 a = actor(*repo);
        // The store refuses such a fee, so the two rows go in by SQL. 1e19 is beyond a signed
        // 64-bit integer even before it is turned into hundredths, so both the conversion of one
        // fee and the addition of the second have to stop at the limit.
        const qint64 p = project(*repo, client(*repo), 1, "UAH");
        exec_sql(c(), "INSERT INTO project_voice_actors (project_id, voice_actor_id, voice_actor_name_snapshot, fee, "
                      "fee_currency, paid_to_actor, created_at, updated_at) VALUES (?, ?, 'x', 1e19, 'UAH', 0, '', '')",
                 {p, a});
        exec_sql(c(), "INSERT INTO project_voice_actors (project_id, voice_actor_id, voice_actor_name_snapshot, fee, "
                      "fee_currency, paid_to_actor, created_at, updated_at) VALUES (?, ?, 'x', 1e19, 'UAH', 0, '', '')",
                 {p, a});
        const double debt = repo->get_voice_actor_debt_map(a).value("UAH");
        QVERIFY(debt > 9e16);
        // The debt must sit exactly at the upper limit; a sum that wrapped would come out negative
        // or far too small.
        QCOMPARE(money::to_cents(debt), money::MAX_CENTS);
    }

    void project_numbers_do_not_wrap()
    {
        const qint64 cl = client(*repo);
        const qint64 p = project(*repo, cl, 1, "UAH");
        // A number beyond what numbering can continue from is refused.
        for (const QVariant& bad : {QVariant(qint64(INT_MAX) + 1), QVariant(qint64(-5)), QVariant(2.5), QVariant("x")}) {
            ProjectUpdate update;
            update.fields.insert("project_number", bad);
            QVERIFY_THROWS_EXCEPTION(KelvoError, repo->update_project(p, update));
        }
        QCOMPARE(repo->get_project(p)->integer("project_number"), 1);

        // A file that already holds the largest number: the next one is refused, not wrapped.
        exec_sql(c(), "UPDATE projects SET project_number = ? WHERE id = ?", {qint64(INT_MAX), p});
        // The next number would be 2147483648. Asking for it and creating a project that needs it
        // must both fail, and the failed creation must leave no row behind.
        QVERIFY_THROWS_EXCEPTION(KelvoError, repo->get_next_project_number());
        QVERIFY_THROWS_EXCEPTION(KelvoError, project(*repo, cl, 2, "UAH"));
        QCOMPARE(query_value(c(), "SELECT COUNT(*) FROM projects").toLongLong(), 1);
    }

    // ---------------------------------------------------------------- values of the wrong type

    void wrong_value_types_refused_data()
    {
        // Values that have no plain form in a text column. The last one is a number, but SQLite
        // integers are signed 64-bit and cannot hold it.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("list") << "notes" << QVariant(QVariantList{"a", "b"});
        QTest::newRow("map") << "email" << QVariant(QVariantMap{{"a", 1}});
        QTest::newRow("string list") << "phone" << QVariant(QStringList{"1", "2"});
        QTest::newRow("date") << "contract_date_text" << QVariant(QDate(2024, 1, 2));
        QTest::newRow("unsigned beyond 64-bit") << "notes" << QVariant(std::numeric_limits<quint64>::max());
    }

    // Sends one valid and one bad value in the same call and expects neither to be stored. The
    // client starts with a value in each of the fields used, so a field that was cleared would
    // show as well.
    void wrong_value_types_refused()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        const qint64 cl = repo->create_client({.display_name = "Клієнт", .phone = "+380", .email = "a@b.ua",
                                               .contract_date_text = "01.01.2024", .notes = "нотатки"});
        // A recognisable time stamp: if the refused update touched the row at all, updated_at
        // would no longer read 'old' and the comparison of the whole row would fail.
        exec_sql(c(), "UPDATE clients SET updated_at = 'old' WHERE id = ?", {cl});
        const Row before = repo->get_client(cl);
        try {
            repo->update_client(cl, {{"display_name", "Нова назва"}, {field, value}});
            QFAIL("the value was stored");
        } catch (const std::exception& e) {
            // The message has to name the field, so that the one bad value among several can be
            // found.
            QVERIFY2(error_text(e).contains(field), e.what());
        }
        QCOMPARE(repo->get_client(cl).to_map(), before.to_map());

        // Plain values still go in.
        repo->update_client(cl, {{"notes", 42}, {"phone", QVariant()}, {"email", "x@y.ua"}});
        const Row after = repo->get_client(cl);
        QCOMPARE(after.text("notes"), QString("42"));
        QVERIFY(after.is_null("phone"));
        QCOMPARE(after.text("email"), QString("x@y.ua"));
    }

    void wrong_value_types_refused_for_projects()
    {
        const qint64 p = project(*repo, client(*repo), 100, "UAH");
        exec_sql(c(), "UPDATE projects SET updated_at = 'old' WHERE id = ?", {p});
        // Each bad value travels with a valid change of currency to USD. That the project still
        // has UAH and its 'old' time stamp afterwards shows that the update is refused as a whole.
        for (const auto& [field, value] : QVector<QPair<QString, QVariant>>{
                 {"title", QVariantList{"a"}}, {"client_paid", QVariantMap{}}, {"notes", QDate(2024, 1, 1)}}) {
            ProjectUpdate update;
            update.fields.insert(field, value);
            update.fields.insert("currency", "USD");
            QVERIFY_THROWS_EXCEPTION(KelvoError, repo->update_project(p, update));
        }
        const Row row = *repo->get_project(p);
        QCOMPARE(row.text("currency"), QString("UAH"));
        QCOMPARE(row.text("updated_at"), QString("old"));
    }

    // ---------------------------------------------------------------- settings keyed by a client

    void deleted_client_takes_its_templates()
    {
        client(*repo, "Перший");
        // The client with the highest id is the one to delete, because that is the id SQLite hands
        // out again to the next client.
        const qint64 newest = client(*repo, "Другий");
        repo->set_client_document_template(newest, "INVOICE", "Рахунок, IBAN UA21 3223 1300 0002 6007 2335 6600 1");
        repo->set_client_document_template(newest, "ACT", "Акт другого клієнта");
        // A setting that is no template: deletion must go by the client's key prefix, not by a
        // list of known templates.
        repo->set_app_setting(QString("client_%1_other").arg(newest), "ще щось");
        // Settings of other clients whose ids share its digits stay.
        repo->set_client_document_template(newest * 10, "INVOICE", "десятий");
        repo->set_client_document_template(newest + 10, "INVOICE", "інший");

        repo->delete_client(newest);
        const qint64 reused = client(*repo, "Третій");
        QCOMPARE(reused, newest); // ids are reused: the case that matters
        // The new client has the old id, so anything but the default text would be the deleted
        // client's invoice, with his IBAN in it.
        QCOMPARE(repo->get_client_document_template(reused, "INVOICE"), DEFAULT_INVOICE_TEMPLATE);
        QCOMPARE(repo->get_client_document_template(reused, "ACT"), DEFAULT_ACT_TEMPLATE);
        QCOMPARE(repo->get_app_setting(QString("client_%1_other").arg(newest), "none"), QString("none"));
        QCOMPARE(repo->get_client_document_template(newest * 10, "INVOICE"), QString("десятий"));
        QCOMPARE(repo->get_client_document_template(newest + 10, "INVOICE"), QString("інший"));
    }

    void new_client_does_not_inherit_stale_templates()
    {
        // A file from an older version: templates left behind by a deleted client.
        const qint64 gone = client(*repo, "Видалений");
        // Deleting by SQL goes round delete_client and its clearing of settings, so here it is the
        // creation of a client that must remove what is left under the id.
        exec_sql(c(), "DELETE FROM clients WHERE id = ?", {gone});
        repo->set_client_document_template(gone, "INVOICE", "Рахунок видаленого, IBAN UA00");
        const qint64 fresh = client(*repo, "Новий");
        QCOMPARE(fresh, gone);
        QCOMPARE(repo->get_client_document_template(fresh, "INVOICE"), DEFAULT_INVOICE_TEMPLATE);
    }

    // ---------------------------------------------------------------- figures and words

    void figures_agree_with_words_data()
    {
        // An amount that rounds to a whole number loses its decimals in the figure and its cents
        // in the words: 99.999 PLN reads 100 and "сто", while 99.5 EUR keeps "99.50" and 50 cents.
        // Hryvnias are written with a decimal comma and "грн", and the others with a point and the
        // code.
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("total_line");
        QTest::newRow("0.995 EUR") << 0.995 << "EUR" << "1 EUR (один євро)";
        QTest::newRow("0.995 USD") << 0.995 << "USD" << "1 USD (один долар США)";
        QTest::newRow("1.005 EUR") << 1.005 << "EUR" << "1 EUR (один євро)";
        QTest::newRow("99.999 PLN") << 99.999 << "PLN" << "100 PLN (сто польських злотих)";
        // As a double 2.675 lies just below the tie and goes down to 2.67; 0.125 is exact and goes
        // to the even 0.12; 10.005 lies just above and goes up to 10,01.
        QTest::newRow("2.675 EUR") << 2.675 << "EUR" << "2.67 EUR (два євро 67 центів)";
        QTest::newRow("0.125 EUR") << 0.125 << "EUR" << "0.12 EUR (нуль євро 12 центів)";
        QTest::newRow("99.5 EUR") << 99.5 << "EUR" << "99.50 EUR (дев'яносто дев'ять євро 50 центів)";
        QTest::newRow("10.005 UAH") << 10.005 << "UAH" << "10,01 грн (десять гривень 01 копійка)";
    }

    void figures_agree_with_words()
    {
        QFETCH(double, amount);
        QFETCH(QString, code);
        QFETCH(QString, total_line);
        QCOMPARE(money::_templated_total_text(amount, code), total_line);
    }

    void no_negative_zero_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("figure");
        // A remainder of this size is typical of subtracting doubles. It rounds to zero and must
        // not bring a minus sign along, whereas -0.006 below rounds to -0.01 and has to keep its
        // own.
        QTest::newRow("-1.42e-14 UAH") << -1.42e-14 << "UAH" << "0.00 грн";
        QTest::newRow("-0.004 USD") << -0.004 << "USD" << "0.00 $";
        QTest::newRow("-0.0 EUR") << -0.0 << "EUR" << "0.00 €";
        QTest::newRow("-0.006 UAH") << -0.006 << "UAH" << "-0.01 грн";
        QTest::newRow("-1500.5 UAH") << -1500.5 << "UAH" << "-1500.50 грн";
        QTest::newRow("0.125 UAH, tie to even") << 0.125 << "UAH" << "0.12 грн";
        QTest::newRow("1496224.87 UAH") << 1496224.87 << "UAH" << "1496224.87 грн";
    }

    // Checks the sign in the single figure and in both forms of the currency list, with and
    // without the zero entries.
    void no_negative_zero()
    {
        QFETCH(double, amount);
        QFETCH(QString, code);
        QFETCH(QString, figure);
        QCOMPARE(format_money(amount, code), figure);
        QCOMPARE(format_money(amount, code), figure);
        // With zero entries: a line for every catalog currency, this one among them.
        const QString map_text = format_currency_map({{code, amount}}, true);
        QCOMPARE(map_text.split('\n').size(), CURRENCY_CATALOG.size());
        QVERIFY2(map_text.split('\n').contains(figure), qPrintable(map_text));
        QVERIFY(!map_text.contains("-0.00"));
        // Without zero entries an amount that shows as 0.00 is left out (an empty map reads "0.00 грн").
        const bool shows_zero = figure.startsWith("0.00");
        // The choice goes by the rounded figure and not by the raw amount: -0.004 USD shows as
        // zero, so its line is dropped and the empty list reads "0.00 грн" and not "0.00 $".
        QCOMPARE(format_currency_map({{code, amount}}, false), shows_zero ? QString("0.00 грн") : figure);
    }

    // ---------------------------------------------------------------- random books

    // Random books in several currencies, checked step by step against the same
    // books kept in whole hundredths. Where the payments equal the prices in a
    // currency, every item can be paid and the balance ends at exactly 0.
    void random_books_add_up()
    {
        // A fixed seed, so that a failing book comes up again on the next run with the same
        // library.
        std::mt19937_64 rng(9);
        const QStringList codes = {"UAH", "USD", "EUR", "PLN"};
        std::uniform_int_distribution<qint64> price_cents(1, 50'000'000); // 0.01 .. 500,000.00
        std::uniform_int_distribution<int> items_per_currency(1, 8);
        std::uniform_int_distribution<int> payments_per_currency(1, 12);
        std::uniform_int_distribution<int> coin(0, 3);

        // All the books go into the same studio, with a new client and a new actor for each. The
        // queries thus work among the rows of earlier trials, and the last check of the test
        // counts debtors over all of them.
        for (int trial = 0; trial < 15; ++trial) {
            const QString tag = QString("trial %1: ").arg(trial);
            const qint64 cl = client(*repo, QString("Клієнт %1").arg(trial));
            const qint64 a = actor(*repo, QString("Актор %1").arg(trial));
            // The actor's fee equals the client's price, and both sides get the same payments, so
            // one set of whole numbers describes both.
            Cents prices_total, paid_in;
            struct Item {
                qint64 project;
                QString code;
                qint64 cents;
            };
            QVector<Item> items;
            QMap<QString, QVector<qint64>> payments;
            for (const QString& code : codes) {
                if (coin(rng) == 0)
                    continue; // not every currency in every book
                const int n = items_per_currency(rng);
                for (int i = 0; i < n; ++i) {
                    const qint64 cents = price_cents(rng);
                    const double amount = static_cast<double>(cents) / 100.0;
                    const qint64 p = repo->create_project(
                        {.client_id = cl, .title = "П", .created_date = "2024-01-01", .currency = code,
                         .total_amount = amount,
                         .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = amount, .fee_currency = code}}});
                    items.append({p, code, cents});
                    prices_total[code] += cents;
                }
                // Mostly exactly the prices; sometimes a cent short or some over.
                const int shape = coin(rng);
                // Shapes 0 and 3 pay exactly the prices, shape 1 is one hundredth short, and shape
                // 2 adds a random surplus.
                const qint64 delta = shape == 1 ? -1 : shape == 2 ? price_cents(rng) : 0;
                const qint64 total = prices_total[code] + delta;
                paid_in[code] = total;
                // No more parts than there are hundredths, since each part has to be positive. A
                // single part does not go through split_cents, which needs a range to cut in.
                const int parts = std::min<qint64>(payments_per_currency(rng), total);
                payments[code] = parts > 1 ? split_cents(total, parts, rng) : QVector<qint64>{total};
            }
            {
                SQLite::Transaction tx(c().db());
                for (auto it = payments.begin(); it != payments.end(); ++it) {
                    for (qint64 part : it.value()) {
                        repo->add_client_payment(cl, "2024-01-02", static_cast<double>(part) / 100.0, it.key());
                        repo->add_voice_actor_payment(a, "2024-01-02", static_cast<double>(part) / 100.0, it.key());
                    }
                }
                tx.commit();
            }

            // Before any marking: P, U and D straight from the integers.
            Cents zero_alloc, debt0;
            for (auto it = prices_total.begin(); it != prices_total.end(); ++it) {
                // A currency with prices but nothing marked yet is expected in the allotted map
                // with 0, not missing from it.
                zero_alloc[it.key()] = 0;
                // Debt is what the payments do not cover, never below 0: prices of 500 paid with
                // 499 leave 1, and paid with 700 they leave 0.
                debt0[it.key()] = std::max<qint64>(0, it.value() - paid_in[it.key()]);
            }
            QCOMPARE(show(repo->get_client_money(cl).payments), show(amounts(paid_in)));
            QCOMPARE(show(repo->get_client_money(cl).unpaid), show(amounts(prices_total)));
            QCOMPARE(show(repo->get_client_debt_map(cl)), show(amounts(debt0)));
            QCOMPARE(show(repo->get_voice_actor_debt_map(a)), show(amounts(debt0)));
            QCOMPARE(show(repo->get_voice_actor_money(a).allotted), show(amounts(zero_alloc)));

            // Mark in random order on both sides; each answer follows the integer books.
            std::shuffle(items.begin(), items.end(), rng);
            Cents client_balance = paid_in, actor_balance = paid_in;
            for (const Item& item : items) {
                const bool client_ok = client_balance[item.code] >= item.cents;
                // The question before the mark and the mark itself must give the same answer. A
                // refused mark takes nothing from the balance, so the integer book is reduced only
                // on success.
                QVERIFY2(repo->can_pay_project(item.project) == client_ok, qPrintable(tag + item.code));
                QCOMPARE(refused([&] { repo->set_project_client_paid(item.project, 1); }, "INSUFFICIENT_CLIENT_BALANCE"),
                         !client_ok);
                if (client_ok)
                    client_balance[item.code] -= item.cents;

                const bool actor_ok = actor_balance[item.code] >= item.cents;
                // Each project here has a single engagement, so the first item of the project is
                // the right one. The client's mark made just before must not influence the actor's
                // side.
                QCOMPARE(item_of(a, item.project).integer("payment_possible"), actor_ok ? 1 : 0);
                QCOMPARE(refused([&] { repo->set_voice_actor_project_paid(a, item.project, true); },
                                 "INSUFFICIENT_VOICE_ACTOR_BALANCE"),
                         !actor_ok);
                if (actor_ok)
                    actor_balance[item.code] -= item.cents;
            }

            QCOMPARE(show(repo->get_client_balance_map(cl)), show(amounts(client_balance)));
            QCOMPARE(show(repo->get_voice_actor_balance_map(a)), show(amounts(actor_balance)));
            Cents client_debt;
            bool debtor = false;
            for (auto it = prices_total.begin(); it != prices_total.end(); ++it) {
                const QString& code = it.key();
                // Computed from all the payments, not from the marks. In the example of 499 paid
                // for 300 and 200 the debt is 1, although a whole item of 200 is still unpaid,
                // because the 199 left over counts against it.
                client_debt[code] = std::max<qint64>(0, it.value() - paid_in[code]);
                debtor = debtor || client_debt[code] > 0;
                // Equal totals are the strict case: whatever the order was, each item must have
                // been accepted and the balance must end at exactly 0.
                if (paid_in[code] == it.value()) {
                    QVERIFY2(client_balance[code] == 0, qPrintable(tag + code)); // everything was paid...
                    QCOMPARE(repo->get_client_balance_map(cl).value(code), 0.0); // ...to exactly nothing left
                    QCOMPARE(format_money(repo->get_client_balance_map(cl).value(code), code), symbol_line(code));
                }
            }
            QCOMPARE(show(repo->get_client_debt_map(cl)), show(amounts(client_debt)));
            QCOMPARE(show(repo->get_voice_actor_debt_map(a)), show(amounts(client_debt)));
            QCOMPARE(listed_as_debtor(cl), debtor);

            // The listing of all clients reads the same figures as the single client.
            const Row row = client_row(cl);
            // The listing may get its figures by another route than the single calls, so they are
            // compared with each other digit by digit.
            QCOMPARE(show(row_map(row, "balance_map")), show(repo->get_client_balance_map(cl)));
            QCOMPARE(show(row_map(row, "debt_map")), show(repo->get_client_debt_map(cl)));
            for (const Row& r : repo->list_voice_actors()) {
                if (r.integer("id") == a)
                    QCOMPARE(show(row_map(r, "debt_map")), show(repo->get_voice_actor_debt_map(a)));
            }
        }

        // Counted as listed.
        QCOMPARE(repo->count_debtor_clients(), repo->list_clients(QString(), true).size());
    }
};

// Makes a main function with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestMoneyExact)
#include "test_money_exact.moc"
