// The store's failures carry a kind that callers compare instead of the text.
#include "core/errors.h"
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"

#include <QtTest>

#include <functional>

using RepoCall = std::function<void(Repo&)>;
// QTest data columns hold their values by metatype, so the callable and the enum are both declared
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(RepoCall)
Q_DECLARE_METATYPE(ErrorKind)

class TestErrorKinds : public QObject {
    Q_OBJECT

private slots:
    // Each row stores a callable that has not run yet. The test body runs it on a new repository,
    // so a row must create its own client, actor or project and can't rely on another row's data.
    void store_failures_have_their_kind_data()
    {
        QTest::addColumn<RepoCall>("call");
        QTest::addColumn<ErrorKind>("kind");
        QTest::addColumn<QString>("text");

        QTest::newRow("client not found") << RepoCall([](Repo& r) { r.get_client(404); }) << ErrorKind::NotFound
                                          << "Client not found: 404";
        QTest::newRow("project not found")
            << RepoCall([](Repo& r) { r.set_project_client_paid(404, 1); }) << ErrorKind::NotFound
            << "Project not found: 404";
        // The payment of 99.99 is one hundredth below the price of 100, so this row sits right at
        // the edge of the balance check.
        QTest::newRow("client balance short") << RepoCall([](Repo& r) {
            const qint64 c = client(r);
            r.add_client_payment(c, "2024-01-05", 99.99);
            r.set_project_client_paid(project(r, c, 100), 1);
        }) << ErrorKind::InsufficientBalance << "INSUFFICIENT_CLIENT_BALANCE";
        // 500 is more than 100 as a bare number, yet the call is refused: money in USD doesn't
        // cover a project priced in another currency.
        QTest::newRow("client balance in another currency") << RepoCall([](Repo& r) {
            const qint64 c = client(r);
            r.add_client_payment(c, "2024-01-05", 500, "USD");
            r.set_project_client_paid(project(r, c, 100), 1);
        }) << ErrorKind::InsufficientBalance << "INSUFFICIENT_CLIENT_BALANCE";
        // The actor has received no payment, so the fee of 50 has nothing to cover it.
        QTest::newRow("actor balance short") << RepoCall([](Repo& r) {
            const qint64 a = actor(r);
            const qint64 p = r.create_project({.client_id = client(r),
                                               .title = "Роль",
                                               .created_date = "2024-01-10",
                                               .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = 50}}});
            r.set_voice_actor_project_paid(a, p, true);
        }) << ErrorKind::InsufficientBalance << "INSUFFICIENT_VOICE_ACTOR_BALANCE";
        // The unknown key comes back unchanged in the error text, which is why the whole string is
        // repeated here.
        QTest::newRow("unknown client field")
            << RepoCall([](Repo& r) { r.update_client(client(r), {{"id; DROP TABLE clients", 1}}); })
            << ErrorKind::Refused << "Unknown client field: id; DROP TABLE clients";
        QTest::newRow("unknown project field") << RepoCall([](Repo& r) {
            r.update_project(project(r, client(r), 1), {.fields = {{"no_such_column", 1}}});
        }) << ErrorKind::Refused << "Unknown project field: no_such_column";
        // A name made only of blanks counts as missing.
        QTest::newRow("actor without a name")
            << RepoCall([](Repo& r) { r.create_voice_actor({.display_name = "  "}); }) << ErrorKind::Refused
            << "display_name is required";
        // The empty text tells the test body to compare the kind alone.
        QTest::newRow("amount out of range")
            << RepoCall([](Repo& r) { r.add_client_payment(client(r), "2024-01-05", 1e14); }) << ErrorKind::Refused
            << QString();
    }

    void store_failures_have_their_kind()
    {
        QFETCH(RepoCall, call);
        QFETCH(ErrorKind, kind);
        QFETCH(QString, text);
        // A new studio for each row keeps rows independent. It is declared before the repository,
        // which uses its connection, and so is destroyed after it.
        TempStudio studio;
        Repo repo(*studio.conn);
        try {
            call(repo);
            // QFAIL records the failure and returns from the slot; without it a call that throws
            // nothing would pass unnoticed.
            QFAIL("the call did not fail");
        } catch (const KelvoError& e) {
            QCOMPARE(e.kind(), kind);
            QVERIFY(is_error_kind(e, kind));
            if (!text.isEmpty())
                QCOMPARE(e.text(), text); // the text the screens show stays as it was
        }
    }

    void kind_of_other_exceptions()
    {
        // The text equals a real refusal, but the exception is of another type, so it has no
        // matching kind.
        QVERIFY(!is_error_kind(std::runtime_error("INSUFFICIENT_CLIENT_BALANCE"), ErrorKind::InsufficientBalance));
        // An error built from text alone gets the general kind, even when its words look like a
        // not-found message, as in the next check.
        QVERIFY(is_error_kind(KelvoError("x"), ErrorKind::Failure));
        QVERIFY(!is_error_kind(KelvoError("Client not found: 1"), ErrorKind::NotFound));
    }

    void pay_all_stops_at_a_refusal_by_kind()
    {
        // The batch tells a refusal apart from a failure by its kind: the
        // refused project is skipped and the rest are paid.
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 c = client(repo);
        repo.add_client_payment(c, "2024-01-05", 150);
        // The project that can't be paid goes first: 200 exceeds the 150 on hand. Only in this
        // order does paying the second one show that the batch went on after the refusal.
        const qint64 big = project(repo, c, 200);
        const qint64 small = project(repo, c, 100);
        const Repo::PayProjectsResult result = repo.set_projects_client_paid({big, small}, true);
        QCOMPARE(result.paid, 1);
        QVERIFY(result.refused);
        // Only the small project was charged: 150 - 100 = 50.
        QCOMPARE(repo.get_client_money(c).balance, (CurrencyMap{{"UAH", 50.0}}));
    }
};

// Nothing here draws or needs fonts, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestErrorKinds)
#include "test_error_kinds.moc"
