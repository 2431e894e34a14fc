// Paying many projects of a client at once: order, stop or skip at a refusal,
// one transaction that an unexpected error undoes.
#include "core/store/repository.h"
#include "support/temp_root.h"

#include <QtTest>

// Each test builds its own TempStudio, gives one client a payment as balance, creates projects and
// passes their ids to set_projects_client_paid in one call. The outcome is read back from the
// store as well as from the returned result, so the marks and the counters are checked against
// each other.
class TestRepoClientPayAll : public QObject {
    Q_OBJECT

private slots:
    void marks_in_order_data();
    void marks_in_order();
    void unknown_project_undoes_the_run();
};

void TestRepoClientPayAll::marks_in_order_data()
{
    QTest::addColumn<double>("balance");
    QTest::addColumn<QList<double>>("amounts");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QList<bool>>("paid");
    QTest::addColumn<bool>("refused");
    QTest::newRow("all covered") << 100.0 << QList<double>{60, 40} << false << QList<bool>{true, true} << false;
    // 60 leaves 40 of the 100, so 50 is refused. With skip off the run ends there, and the 10
    // stays unpaid although 40 would cover it.
    QTest::newRow("stop at first refusal") << 100.0 << QList<double>{60, 50, 10} << false
                                           << QList<bool>{true, false, false} << true;
    // 120 is passed over, 30 leaves 70, 80 is passed over and 70 takes exactly the rest. refused
    // is true even though two projects were paid.
    QTest::newRow("skip refused") << 100.0 << QList<double>{120, 30, 80, 70} << true
                                  << QList<bool>{false, true, false, true} << true;
    // In doubles 0.1 + 0.2 is slightly more than 0.3, so a strict comparison would refuse the
    // second project.
    QTest::newRow("tolerance covers the exact amount") << 0.3 << QList<double>{0.1, 0.2} << false
                                                       << QList<bool>{true, true} << false;
    QTest::newRow("empty run") << 10.0 << QList<double>{} << false << QList<bool>{} << false;
}

void TestRepoClientPayAll::marks_in_order()
{
    QFETCH(double, balance);
    QFETCH(QList<double>, amounts);
    QFETCH(bool, skip);
    QFETCH(QList<bool>, paid);
    QFETCH(bool, refused);
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = repo.create_client({.display_name = "A", .company_name = "A"});
    repo.add_client_payment(client, "2024-01-01", balance, "UAH", "");
    QVector<qint64> ids;
    for (double amount : amounts)
        ids << repo.create_project({.client_id = client, .title = "P", .created_date = "2024-01-01", .total_amount = amount});
    const auto result = repo.set_projects_client_paid(ids, skip);
    QCOMPARE(result.refused, refused);
    int count = 0;
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(repo.get_project(ids[i])->real("client_paid") > 0, paid[i]);
        count += paid[i] ? 1 : 0;
    }
    QCOMPARE(result.paid, count);
}

void TestRepoClientPayAll::unknown_project_undoes_the_run()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = repo.create_client({.display_name = "A", .company_name = "A"});
    repo.add_client_payment(client, "2024-01-01", 100, "UAH", "");
    const qint64 first = repo.create_project({.client_id = client, .title = "P", .created_date = "2024-01-01", .total_amount = 10});
    // The payable project comes first and the missing id second. Skipping is on, which shows that
    // an unknown id raises an error and is not passed over like a refusal.
    QVERIFY_THROWS_EXCEPTION(KelvoError, repo.set_projects_client_paid({first, 987654}, true));
    QCOMPARE(repo.get_project(first)->real("client_paid"), 0.0);
    QCOMPARE(repo.get_client_balance_map(client).value("UAH"), 100.0);
}

QTEST_MAIN(TestRepoClientPayAll)
#include "test_repo_client_pay_all.moc"
