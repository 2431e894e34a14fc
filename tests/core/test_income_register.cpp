// The income register and the rates beside the payments.
//
// Hryvnia totals are checked against sums worked out from the raw rows
// (support/income_reference.h).
#include "core/errors.h"
#include "core/money/cents.h"
#include "core/store/income_register.h"
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/income_reference.h"
#include "support/temp_root.h"

#include <SQLiteCpp/Transaction.h>

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <limits>

// Exercises the income register, the stored payment rates and the rate import against temporary
// databases, so rows written by one test case are not seen by another. Tests write clients,
// invoices and payments through the repository, attach rates separately, then build the register
// for a period and compare its entries, months and totals. Expected sums come either from figures
// worked out by hand or, for a large generated data set, from a second calculation over the raw
// rows. The data-driven tests pair a function that fills a table with one that fetches its columns
// by name, and periods travel through those tables as a metatype.
Q_DECLARE_METATYPE(IncomePeriod)

namespace {

// Gives yyyy-MM-dd, the date form that the payments in these tests are stored with.
QString iso(const QDate& d) { return d.toString(Qt::ISODate); }

// Adds an invoice row and returns its id. The date is passed on exactly as given, which lets the
// basis cases use both dd.MM.yyyy and ISO text. The file path is only a string built from the
// number; the helper creates no file there.
qint64 invoice(Repo& repo, qint64 client_id, const QString& number, double total, const QString& currency,
               const QString& date)
{
    return repo.create_document({.doc_type = QStringLiteral("INVOICE"),
                                 .client_id = client_id,
                                 .doc_number = number,
                                 .currency = currency,
                                 .total_amount = total,
                                 .created_date = date,
                                 .file_path = QStringLiteral("/nowhere/") + number + QStringLiteral(".pdf")});
}

} // namespace

class TestIncomeRegister : public QObject {
    Q_OBJECT

private slots:
    void periods_data()
    {
        // Values in each row below must follow the order of these columns, and the types must
        // match the ones that QFETCH names in periods().
        QTest::addColumn<IncomePeriod>("period");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("months");
        // The end of the month has to come from the calendar: February 2028 runs to the 29th,
        // where a fixed 28 would lose a day of payments.
        QTest::newRow("february of a leap year") << IncomePeriod::month(2028, 2) << QDate(2028, 2, 1)
                                                 << QDate(2028, 2, 29) << "лютий 2028" << 1;
        QTest::newRow("fourth quarter") << IncomePeriod::quarter(2026, 4) << QDate(2026, 10, 1) << QDate(2026, 12, 31)
                                        << "IV квартал 2026" << 3;
        QTest::newRow("first quarter") << IncomePeriod::quarter(2026, 1) << QDate(2026, 1, 1) << QDate(2026, 3, 31)
                                       << "I квартал 2026" << 3;
        QTest::newRow("year") << IncomePeriod::year(2026) << QDate(2026, 1, 1) << QDate(2026, 12, 31) << "2026 рік"
                              << 12;
    }

    void periods()
    {
        QFETCH(IncomePeriod, period);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, title);
        QFETCH(int, months);
        QCOMPARE(period.from, from);
        QCOMPARE(period.to, to);
        QCOMPARE(period.title(), title);
        TempStudio studio;
        Repo repo(*studio.conn);
        const IncomeRegister income = income_register(repo, period);
        // A period without payments still lists its calendar months, so the fourth quarter gives 3
        // months running from 10 to 12. Checking the size first also keeps first() and last() off
        // an empty list.
        QCOMPARE(income.months.size(), months);
        QCOMPARE(income.months.first().month, from.month());
        QCOMPARE(income.months.last().month, to.month());
        QVERIFY(income.entries.isEmpty());
        QCOMPARE(income.total_uah_cents, qint64(0));
    }

    void a_rate_is_kept_and_cleared()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 c = client(repo, {.company = QStringLiteral("ТОВ Звук"), .display = QStringLiteral("Звук")});
        const qint64 usd = repo.add_client_payment(c, "2026-03-05", 1000, "USD");
        const qint64 uah = repo.add_client_payment(c, "2026-03-06", 500, "UAH");

        // No source is passed here, and the check below expects the rate to be recorded as typed.
        set_payment_rate(repo, usd, 41.1234);
        IncomeRegister income = income_register(repo, IncomePeriod::month(2026, 3));
        QCOMPARE(income.entries.size(), 2);
        QCOMPARE(income.entries[0].payment_id, usd);
        QCOMPARE(income.entries[0].payer, QString("ТОВ Звук"));
        QCOMPARE(*income.entries[0].rate, 41.1234);
        QCOMPARE(income.entries[0].rate_source, RATE_TYPED);
        // Worked in cents: 1000 USD is 100000 cents, times 41.1234 gives 4112340 kopecks, or
        // 41123.40 UAH.
        QCOMPARE(*income.entries[0].uah_cents, qint64(4112340));
        // A hryvnia payment reports a rate of 1 without having a stored one, so its 500 UAH enters
        // the total as 50000 kopecks and does not count as missing.
        QCOMPARE(*income.entries[1].rate, 1.0);
        QCOMPARE(income.total_uah_cents, qint64(4112340 + 50000));
        QCOMPARE(income.missing_rates, 0);

        // Typed again over an imported one: the new value and source.
        set_payment_rate(repo, usd, 40.5, RATE_IMPORTED);
        income = income_register(repo, IncomePeriod::month(2026, 3));
        QCOMPARE(income.entries[0].rate_source, RATE_IMPORTED);
        QCOMPARE(*income.entries[0].uah_cents, qint64(4050000));

        // Once cleared, the dollar payment stays in the register but has no hryvnia amount. The
        // total falls to the 50000 kopecks of the other payment, and the missing counter is what
        // shows that the sum is incomplete.
        clear_payment_rate(repo, usd);
        income = income_register(repo, IncomePeriod::month(2026, 3));
        QVERIFY(income.entries[0].missing_rate());
        QVERIFY(!income.entries[0].uah_cents);
        QCOMPARE(income.missing_rates, 1);
        QCOMPARE(income.total_uah_cents, qint64(50000));

        // A hryvnia payment takes no rate; a rate is a positive number.
        QVERIFY_THROWS_EXCEPTION(KelvoError, set_payment_rate(repo, uah, 2.0));
        // NaN and infinity need their own cases: NaN compares false with everything, so a test for
        // "zero or less" would let it through, and infinity passes a test for "greater than zero".
        for (double bad : {0.0, -41.0, std::nan(""), std::numeric_limits<double>::infinity()})
            QVERIFY_THROWS_EXCEPTION(KelvoError, set_payment_rate(repo, usd, bad));
        // An id that belongs to no payment is refused, so a rate cannot be stored without its
        // payment.
        QVERIFY_THROWS_EXCEPTION(KelvoError, set_payment_rate(repo, usd + 100, 41.0));
        // The source is checked as well as the number: text outside the known sources is refused
        // even with a valid rate.
        QVERIFY_THROWS_EXCEPTION(KelvoError, set_payment_rate(repo, usd, 41.0, "guessed"));
        // The table is empty because the only rate was cleared and the refused calls wrote
        // nothing. It also shows that the hryvnia rate of 1 is supplied on reading and not stored.
        QCOMPARE(query_value(*studio.conn, "SELECT count(*) FROM payment_rates").toLongLong(), 0);
    }

    // A rate lives beside the payment: the client's money reads the same.
    void a_rate_changes_no_money()
    {
        // Projects worth 2200 USD against a payment of 1500 USD give the client's figures
        // something to show, so the comparison does not rest on empty maps alone.
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 c = client(repo);
        project(repo, c, 1500, "USD", "2026-02-01");
        project(repo, c, 700, "USD", "2026-02-03");
        const qint64 paid = repo.add_client_payment(c, "2026-03-05", 1500, "USD");
        // Queries the repository afresh on each call and joins the client's four money maps with
        // the debt map over all clients. The separators keep the fields apart, so an amount that
        // moves from one map to another changes the text too.
        const auto money_text = [&] {
            const OwnerMoney m = repo.get_client_money(c);
            return format_currency_map(m.payments, true) + "|" + format_currency_map(m.balance, true) + "|" +
                   format_currency_map(m.debt, true) + "|" + format_currency_map(m.unpaid, true) + "|" +
                   format_currency_map(repo.get_total_clients_debt_map(), true);
        };
        const QString before = money_text();
        set_payment_rate(repo, paid, 41.5);
        QCOMPARE(money_text(), before);
        clear_payment_rate(repo, paid);
        QCOMPARE(money_text(), before);
        // Deleting the payment takes its rate with it.
        set_payment_rate(repo, paid, 41.5);
        repo.delete_client_payment(paid);
        // Counting the rows directly would reveal a rate left behind, which the register could not
        // show once its payment is gone.
        QCOMPARE(query_value(*studio.conn, "SELECT count(*) FROM payment_rates").toLongLong(), 0);
    }

    void totals_match_the_raw_rows_data()
    {
        // Each row runs against the same generated payments, so the periods overlap: May lies
        // inside the second quarter, which lies inside 2026.
        QTest::addColumn<IncomePeriod>("period");
        QTest::newRow("month") << IncomePeriod::month(2026, 5);
        QTest::newRow("quarter") << IncomePeriod::quarter(2026, 2);
        QTest::newRow("year") << IncomePeriod::year(2026);
        QTest::newRow("year before") << IncomePeriod::year(2025);
    }

    void totals_match_the_raw_rows()
    {
        QFETCH(IncomePeriod, period);
        TempStudio studio;
        Repo repo(*studio.conn);
        // The fixed seed repeats the data on every run. Each draw depends on the ones before it,
        // so adding or moving a call to bounded() changes all the payments that follow.
        QRandomGenerator random(32);
        QVector<qint64> clients;
        for (int i = 0; i < 6; ++i)
            clients << client(repo, QStringLiteral("Клієнт %1").arg(i));
        const QStringList codes{"UAH", "USD", "EUR", "PLN"};
        SQLite::Transaction batch(studio.conn->db()); // one commit for the whole data set
        // Payments from the last days of 2024 to the first of 2027, on the
        // borders of months and years too.
        for (int i = 0; i < 400; ++i) {
            // The upper bound is exclusive: offsets run from 0 to 744, which gives days from
            // 2024-12-25 to 2027-01-08 and so leaves payments outside both years on either side.
            const QDate day = QDate(2024, 12, 25).addDays(random.bounded(0, 745));
            const QString code = codes.at(random.bounded(codes.size()));
            // Drawn as whole cents and then divided, giving 0.01 to 49999.99 with no fractions of
            // a cent.
            const double amount = random.bounded(1, 5000000) / 100.0;
            const qint64 id = repo.add_client_payment(clients.at(random.bounded(clients.size())), iso(day), amount, code);
            // About one foreign payment in four is left without a rate, which supplies the missing
            // entries checked below. The others get 10.0000 to 49.9999 with four decimals, from
            // either source.
            if (code != "UAH" && random.bounded(4) != 0)
                set_payment_rate(repo, id, random.bounded(100000, 500000) / 10000.0,
                                 random.bounded(2) ? RATE_TYPED : RATE_IMPORTED);
        }
        // Pairs of neighbouring days on both sides of a quarter or year border. For the second
        // quarter, 1 April and 30 June must be counted while 31 March and 1 July must not. Each is
        // worth 100.01 × 45 = 4500.45 UAH, so one day too many or too few shows in the total.
        for (const QDate& edge : {QDate(2025, 12, 31), QDate(2026, 1, 1), QDate(2026, 3, 31), QDate(2026, 4, 1),
                                  QDate(2026, 6, 30), QDate(2026, 7, 1), QDate(2026, 12, 31), QDate(2027, 1, 1)})
            set_payment_rate(repo, repo.add_client_payment(clients.first(), iso(edge), 100.01, "EUR"), 45.0);
        // A SQLiteCpp transaction rolls back when destroyed without a commit, so the commit has to
        // come after the last insert.
        batch.commit();

        const IncomeReference ref = income_reference(*studio.conn, period);
        const IncomeRegister income = income_register(repo, period);
        // These two guards keep the comparisons from passing on nothing: the period must hold
        // payments, and some of them must lack a rate.
        QVERIFY(ref.payments > 0);
        QVERIFY(ref.missing > 0);
        QCOMPARE(income.entries.size(), ref.payments);
        QCOMPARE(income.total_uah_cents, ref.total);
        QCOMPARE(income.missing_rates, ref.missing);
        qint64 months_total = 0;
        for (const IncomeMonth& m : income.months) {
            // The month is padded to two digits to match the keys of the reference, as in
            // "2026-05". A month absent from the reference reads as 0, which is also what the
            // register must report for it.
            const QString key = QStringLiteral("%1-%2").arg(m.year).arg(m.month, 2, 10, QLatin1Char('0'));
            QCOMPARE(m.uah_cents, ref.month_uah.value(key));
            QCOMPARE(m.missing_rates, ref.month_missing.value(key));
            months_total += m.uah_cents;
        }
        // Together with the checks per month, this shows that no payment is dropped between months
        // or counted in two of them.
        QCOMPARE(months_total, income.total_uah_cents);

        // Missing rates first, then by date; every row inside the period.
        for (int i = 0; i < income.entries.size(); ++i) {
            const IncomeEntry& e = income.entries[i];
            QVERIFY(e.date >= period.from && e.date <= period.to);
            // With missing rates in front, an entry lacks its rate exactly when its index is below
            // the number missing: with 5 missing, entries 0 to 4 lack one and entry 5 has one.
            QCOMPARE(e.missing_rate(), i < ref.missing);
            // Dates are compared only between neighbours of the same group, since the first entry
            // with a rate may well be older than the last one without.
            if (i > 0 && income.entries[i - 1].missing_rate() == e.missing_rate())
                QVERIFY(income.entries[i - 1].date <= e.date);
        }
    }

    // Basis: the oldest of the client's invoices in the payment's currency
    // with the same total, dated on or before it and not taken by an earlier
    // payment.
    void basis_data()
    {
        QTest::addColumn<QStringList>("invoices"); // number:client:total:currency:date
        QTest::addColumn<QStringList>("payments"); // client:amount:currency:date (the last in 2026-06 are listed)
        QTest::addColumn<QStringList>("bases");    // the register's bases for June 2026, by date

        QTest::newRow("same total and currency, before")
            << QStringList{"Р-1:A:1500:USD:01.06.2026"} << QStringList{"A:1500:USD:2026-06-02"} << QStringList{"Р-1"};
        // The date limit is inclusive. The invoice date is in ISO form here, while the other cases
        // use dd.MM.yyyy, so both forms have to be understood.
        QTest::newRow("on the same day") << QStringList{"Р-1:A:1500:USD:2026-06-02"}
                                         << QStringList{"A:1500:USD:2026-06-02"} << QStringList{"Р-1"};
        QTest::newRow("dated after the payment")
            << QStringList{"Р-1:A:1500:USD:03.06.2026"} << QStringList{"A:1500:USD:2026-06-02"} << QStringList{""};
        QTest::newRow("another currency") << QStringList{"Р-1:A:1500:EUR:01.06.2026"}
                                          << QStringList{"A:1500:USD:2026-06-02"} << QStringList{""};
        // Totals must agree to the cent: 1500.01 is no basis for a payment of 1500, however close.
        QTest::newRow("another total, by a cent") << QStringList{"Р-1:A:1500.01:USD:01.06.2026"}
                                                  << QStringList{"A:1500:USD:2026-06-02"} << QStringList{""};
        QTest::newRow("another client's invoice") << QStringList{"Р-1:B:1500:USD:01.06.2026"}
                                                  << QStringList{"A:1500:USD:2026-06-02"} << QStringList{""};
        QTest::newRow("one invoice, two payments")
            << QStringList{"Р-1:A:900:UAH:01.06.2026"} << QStringList{"A:900:UAH:2026-06-02", "A:900:UAH:2026-06-10"}
            << QStringList{"Р-1", ""};
        // The newer invoice is created first, so taking invoices in order of creation would give
        // Р-2 to the first payment. By date, the payment of 6 June takes Р-1 of 1 May and the one
        // of 10 June is left with Р-2.
        QTest::newRow("two invoices, oldest first")
            << QStringList{"Р-2:A:900:UAH:05.06.2026", "Р-1:A:900:UAH:01.05.2026"}
            << QStringList{"A:900:UAH:2026-06-06", "A:900:UAH:2026-06-10"} << QStringList{"Р-1", "Р-2"};
        // The May payment is not listed in June, yet it uses up the invoice. Matching therefore
        // has to consider payments from before the period, and the June payment ends up with no
        // basis.
        QTest::newRow("taken by a payment before the period")
            << QStringList{"Р-1:A:900:UAH:01.05.2026"} << QStringList{"A:900:UAH:2026-05-20", "A:900:UAH:2026-06-10"}
            << QStringList{""};
        // On 10 June the invoice of 15 June does not exist yet, so the first payment gets nothing
        // and does not use it up; the payment of 20 June can still take it.
        QTest::newRow("an earlier payment leaves a later invoice")
            << QStringList{"Р-1:A:900:UAH:15.06.2026"} << QStringList{"A:900:UAH:2026-06-10", "A:900:UAH:2026-06-20"}
            << QStringList{"", "Р-1"};
    }

    void basis()
    {
        QFETCH(QStringList, invoices);
        QFETCH(QStringList, payments);
        QFETCH(QStringList, bases);
        TempStudio studio;
        Repo repo(*studio.conn);
        const QMap<QString, qint64> clients{{"A", client(repo, "A")}, {"B", client(repo, "B")}};
        QMap<QString, qint64> invoice_ids;
        for (const QString& entry : invoices) {
            // Plain splitting works because no number, amount or date in the table contains a
            // colon. An invoice gives number, client, total, currency and date; a payment has no
            // number, so its fields sit one place earlier.
            const QStringList f = entry.split(':');
            invoice_ids[f[0]] = invoice(repo, clients[f[1]], f[0], f[2].toDouble(), f[3], f[4]);
        }
        for (const QString& entry : payments) {
            const QStringList f = entry.split(':');
            repo.add_client_payment(clients[f[0]], f[3], f[1].toDouble(), f[2]);
        }
        const IncomeRegister income = income_register(repo, IncomePeriod::month(2026, 6));
        QStringList got;
        // Entries come by date here because the cases with two payments use hryvnias, so no
        // missing rate moves an entry to the front.
        for (const IncomeEntry& e : income.entries) {
            got << e.basis;
            // An entry without a basis carries the id 0; otherwise the id must belong to the
            // invoice whose number is shown.
            QCOMPARE(e.basis_invoice_id, e.basis.isEmpty() ? qint64(0) : invoice_ids.value(e.basis));
        }
        QCOMPARE(got, bases);
    }

    void import_fills_the_period()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 c = client(repo);
        // Each payment stands for one outcome of the import: no rate yet, a typed rate, an
        // imported rate, a day without an official rate, a date outside the year, and hryvnias.
        const qint64 none = repo.add_client_payment(c, "2026-12-15", 100, "USD");
        const qint64 typed = repo.add_client_payment(c, "2026-12-15", 200, "USD");
        const qint64 imported = repo.add_client_payment(c, "2026-12-16", 300, "EUR");
        const qint64 other_day = repo.add_client_payment(c, "2026-12-17", 400, "USD");
        const qint64 outside = repo.add_client_payment(c, "2025-12-15", 500, "USD");
        const qint64 hryvnias = repo.add_client_payment(c, "2026-12-15", 600, "UAH");
        set_payment_rate(repo, typed, 40.0);
        set_payment_rate(repo, imported, 44.0, RATE_IMPORTED);
        // Rates are matched by both date and currency. The entries for 2025 and for UAH are there
        // to be ignored: each fits a payment above that the import must leave alone.
        const QVector<OfficialRate> rates{{QDate(2026, 12, 15), "USD", 41.1}, {QDate(2026, 12, 16), "EUR", 45.2},
                                          {QDate(2025, 12, 15), "USD", 37.0}, {QDate(2026, 12, 15), "UAH", 2.0}};
        // Reads the stored row directly, so a result counter that disagrees with the data is
        // noticed. A payment without a stored rate gives "-".
        const auto rate_of = [&](qint64 id) {
            const Rows r = query_rows(*studio.conn, "SELECT rate, source FROM payment_rates WHERE payment_id = ?", {id});
            return r.isEmpty() ? QString("-") : QString::number(r[0].real("rate")) + " " + r[0].text("source");
        };

        // With false as the last argument, typed rates are kept even where an official one exists:
        // 40 stays although 41.1 is offered for that day.
        RateImportResult result = import_payment_rates(repo, rates, IncomePeriod::year(2026), false);
        QCOMPARE(result.filled, 1);
        QCOMPARE(result.replaced, 1);
        QCOMPARE(result.kept_typed, 1);
        // Only the payment of 17 December counts as unmatched. The hryvnia payment and the one
        // outside the period are left out of the counters altogether.
        QCOMPARE(result.unmatched, 1);
        QCOMPARE(rate_of(none), QString("41.1 imported"));
        QCOMPARE(rate_of(typed), QString("40 typed"));
        QCOMPARE(rate_of(imported), QString("45.2 imported"));
        QCOMPARE(rate_of(other_day), QString("-"));
        QCOMPARE(rate_of(outside), QString("-"));
        QCOMPARE(rate_of(hryvnias), QString("-"));

        // With true, typed rates are overwritten as well. Replaced is 3 because it counts payments
        // that already had a rate, including the two whose values stay at 41.1 and 45.2 after the
        // first import.
        result = import_payment_rates(repo, rates, IncomePeriod::year(2026), true);
        QCOMPARE(result.filled, 0);
        QCOMPARE(result.replaced, 3);
        QCOMPARE(result.kept_typed, 0);
        QCOMPARE(rate_of(typed), QString("41.1 imported"));
    }

    void missing_rates_warning_counts_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("text");
        // Without missing rates the text is empty, so there is no warning to show.
        QTest::newRow("none") << 0 << "";
        QTest::newRow("one") << 1 << "Без курсу: 1 платіж в іноземній валюті; їхні суми в гривнях не враховано в підсумках.";
        QTest::newRow("few") << 3 << "Без курсу: 3 платежі в іноземній валюті; їхні суми в гривнях не враховано в підсумках.";
        // Ukrainian plurals follow the last digits, not the size: 12 ends in 2 but takes the form
        // for many, while 21 takes the same form as 1.
        QTest::newRow("many") << 12 << "Без курсу: 12 платежів в іноземній валюті; їхні суми в гривнях не враховано в підсумках.";
        QTest::newRow("twenty-one") << 21 << "Без курсу: 21 платіж в іноземній валюті; їхні суми в гривнях не враховано в підсумках.";
    }

    void missing_rates_warning_counts()
    {
        QFETCH(int, missing);
        QFETCH(QString, text);
        QCOMPARE(missing_rates_warning(missing), text);
    }

    void rate_texts_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        // At least four decimals are shown, so 41 is padded to 41.0000. Further digits appear only
        // when the rate has them: 0.27041 keeps five and is not padded to six.
        QTest::newRow("four decimals") << 41.1234 << "41.1234";
        QTest::newRow("whole") << 41.0 << "41.0000";
        QTest::newRow("six decimals") << 0.270415 << "0.270415";
        QTest::newRow("five") << 0.27041 << "0.27041";
    }

    void rate_texts()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(rate_text(rate), text);
    }
};

// Runs on a core application without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestIncomeRegister)
#include "test_income_register.moc"
