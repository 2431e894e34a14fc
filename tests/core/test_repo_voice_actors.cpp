// Voice actors in the store: names, soft deletion, the list with its money
// fields, and one actor's project items.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"

#include <QtTest>

namespace {
// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the content.
QStringList texts(const Rows& rows, const QString& key)
{
    QStringList out;
    for (const Row& r : rows)
        out << r.text(key);
    return out;
}
} // namespace

class TestRepoVoiceActors : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the repository, which is built
    // over the studio's connection, goes before the studio that owns it.
    std::unique_ptr<TempStudio> studio;
    std::unique_ptr<Repo> repo;

    // Dereferences studio, so it works only between init() and cleanup().
    Connection& c() { return *studio->conn; }
    int count(const QString& sql) { return static_cast<int>(query_value(c(), sql).toLongLong()); }

    // Each call makes its own client and one project with a single role, so several calls give one
    // actor separate engagements. Returns the project id, not the client's.
    qint64 engage(qint64 actor_id, double fee, const QString& date, const QString& currency = "UAH",
                  const QString& title = "Проєкт")
    {
        const qint64 cl = repo->create_client({.display_name = "Клієнт"});
        return repo->create_project({.client_id = cl, .title = title, .created_date = date,
                                     .actor_rows = QVector<ActorRow>{{.voice_actor_id = actor_id, .fee = fee,
                                                                      .fee_currency = currency}}});
    }

    // Reads the table directly, because get_voice_actor() returns nothing for a soft-deleted row.
    // The column name is pasted into the SQL, since only values can be bound; pass literals only.
    // A NULL comes back as an empty string.
    QString raw(qint64 id, const QString& column)
    {
        return query_value(c(), QString("SELECT %1 FROM voice_actors WHERE id = ?").arg(column), {id}).toString();
    }

private slots:
    // QtTest calls this before every test function and every data row, so ids, counts and lists
    // never carry over from one case to the next.
    void init()
    {
        studio = std::make_unique<TempStudio>();
        repo = std::make_unique<Repo>(*studio->conn);
    }
    void cleanup()
    {
        // The repository goes first because it was made over the studio's connection.
        repo.reset();
        studio.reset();
    }

    void create_splits_the_name_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // Only the outer blanks are cut from display_name; inner runs stay as typed. The split
        // treats a run of blanks or tabs as one break: the first word becomes first_name and the
        // remaining words are joined by single spaces, giving "Марія Коваль".
        QTest::newRow("three words with blanks") << "  Олена   Марія \t Коваль  " << "Олена   Марія \t Коваль"
                                                 << "Олена" << "Марія Коваль";
        QTest::newRow("one word") << " Петро " << "Петро" << "Петро" << "";
        QTest::newRow("two words") << "Ігор Лис" << "Ігор Лис" << "Ігор" << "Лис";
    }

    void create_splits_the_name()
    {
        QFETCH(QString, input);
        QFETCH(QString, display);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const qint64 id = actor(*repo, input);
        const std::optional<Row> row = repo->get_voice_actor(id);
        QVERIFY(row);
        QCOMPARE(row->text("display_name"), display);
        QCOMPARE(row->text("first_name"), first);
        // A one-word name such as "Петро" has to store an empty last_name, not NULL, so nullness
        // is checked apart from the text.
        QVERIFY(!row->is_null("last_name"));
        QCOMPARE(row->text("last_name"), last);
    }

    void create_stores_trimmed_fields()
    {
        // Every text field carries outer blanks, including line breaks around the payment details.
        // Inner blanks must survive: " 050 1 " becomes "050 1".
        const qint64 id = repo->create_voice_actor({.display_name = "Анна", .phone = " 050 1 ", .email = " a@b.ua ",
                                                    .payment_details = "\n IBAN UA00 \n", .notes = " нотатка ",
                                                    .is_active = false});
        const Row row = *repo->get_voice_actor(id);
        QCOMPARE(row.text("phone"), QString("050 1"));
        QCOMPARE(row.text("email"), QString("a@b.ua"));
        QCOMPARE(row.text("payment_details_text"), QString("IBAN UA00"));
        QCOMPARE(row.text("notes"), QString("нотатка"));
        // Inactive is not deleted: the row is still returned by get_voice_actor() and deleted_at
        // stays NULL.
        QCOMPARE(row.integer("is_active"), 0);
        QVERIFY(row.is_null("photo_path"));
        QVERIFY(row.is_null("deleted_at"));
        // Pins the number of columns a reader gets, so a column added to or dropped from this row
        // has to be reflected here.
        QCOMPARE(row.keys().size(), 13);
        // fromString() gives an invalid date when the text does not match the pattern, so this
        // checks the stored format without depending on the clock.
        QVERIFY(QDateTime::fromString(row.text("created_at"), "yyyy-MM-dd HH:mm:ss").isValid());
        QCOMPARE(repo->get_voice_actor(actor(*repo, "Б"))->integer("is_active"), 1);
    }

    void create_refuses_blank_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << " \t  ";
        // Qt tells a null QString from an empty one; both must be refused alike.
        QTest::newRow("null") << QString();
    }

    void create_refuses_blank_name()
    {
        QFETCH(QString, name);
        try {
            repo->create_voice_actor({.display_name = name, .phone = "050"});
            // QFAIL leaves the function at once, so the row count below is reached only after a
            // refusal.
            QFAIL("a blank name was accepted");
        } catch (const KelvoError& e) {
            QCOMPARE(e.text(), QString("display_name is required"));
        }
        // The refusal must leave nothing behind, not even a row holding the phone number that was
        // given.
        QCOMPARE(count("SELECT COUNT(*) FROM voice_actors"), 0);
    }

    void update_changes_live_actor_only()
    {
        const qint64 id = actor(*repo, "Олена Коваль");
        // The update trims its texts just as creation does: "  Олена Нова  " is stored as "Олена
        // Нова".
        repo->update_voice_actor(id, {.display_name = "  Олена Нова  ", .phone = " 1 ", .notes = " н ",
                                      .is_active = false});
        Row row = *repo->get_voice_actor(id);
        QCOMPARE(row.text("display_name"), QString("Олена Нова"));
        QCOMPARE(row.text("phone"), QString("1"));
        QCOMPARE(row.text("email"), QString(""));
        QCOMPARE(row.text("notes"), QString("н"));
        QCOMPARE(row.integer("is_active"), 0);
        QCOMPARE(row.text("first_name"), QString("Олена")); // derived once, on creation
        QCOMPARE(row.text("last_name"), QString("Коваль"));

        repo->update_voice_actor(4242, {.display_name = "Нікого"}); // missing: no error
        repo->delete_voice_actor(id);
        // An update of a soft-deleted actor raises no error but must change nothing. The name is
        // then read with raw(), as the repository no longer returns this actor.
        repo->update_voice_actor(id, {.display_name = "Після видалення"});
        QCOMPARE(raw(id, "display_name"), QString("Олена Нова"));
    }

    void soft_deletion()
    {
        const qint64 id = actor(*repo, "Зникла Актриса");
        // A second actor shows that the deletion hits only the given id.
        const qint64 keep = actor(*repo, "Лишається");
        const qint64 project = engage(id, 100, "2024-01-01");
        repo->add_voice_actor_payment(id, "2024-01-01", 50);

        repo->delete_voice_actor(id);
        QVERIFY(!repo->get_voice_actor(id));
        QCOMPARE(texts(repo->list_voice_actors(), "display_name"), QStringList{"Лишається"});
        QVERIFY(repo->get_voice_actor(keep));
        // The row, its engagements and payments stay; the project still names the actor.
        QCOMPARE(count("SELECT COUNT(*) FROM voice_actors"), 2);
        QCOMPARE(repo->list_voice_actor_payments(id).size(), 1);
        // Projects look up the actor's name without regard to deleted_at, so old projects do not
        // lose it when the actor is removed.
        QCOMPARE(repo->get_project(project)->text("voice_actor_name"), QString("Зникла Актриса"));
        QCOMPARE(repo->list_projects().first().text("voice_actor_name"), QString("Зникла Актриса"));
        QVERIFY(QDateTime::fromString(raw(id, "deleted_at"), "yyyy-MM-dd HH:mm:ss").isValid());

        // A second deletion moves the time.
        exec_sql(c(), "UPDATE voice_actors SET deleted_at = '2000-01-01 00:00:00' WHERE id = ?", {id});
        // Stored times have whole seconds, so two deletions in one run could carry the same value.
        // The old date written just above makes a rewrite visible.
        repo->delete_voice_actor(id);
        QVERIFY(raw(id, "deleted_at") != "2000-01-01 00:00:00");
    }

    void list_order_and_filter()
    {
        for (const QString& name : {"Яна", "ірина", "Єва", "Ганна", "ґедзь", "Ева", "андрій"})
            actor(*repo, name);
        const qint64 inactive = repo->create_voice_actor({.display_name = "Ігор", .is_active = false});
        // The order follows the Ukrainian alphabet and ignores case: ґ comes after г, Є after Е,
        // and І before Я. A sort by code point would instead give Єва, Ігор, Ганна, Ева, Яна,
        // андрій, ірина, ґедзь.
        QCOMPARE(texts(repo->list_voice_actors(), "display_name"),
                 QStringList({"андрій", "Ганна", "ґедзь", "Ева", "Єва", "Ігор", "ірина", "Яна"}));
        // Without an argument the list includes inactive actors; false drops them, leaving 7 of
        // the 8.
        const QStringList active = texts(repo->list_voice_actors(false), "display_name");
        QCOMPARE(active.size(), 7);
        QVERIFY(!active.contains("Ігор"));
        QVERIFY(repo->get_voice_actor(inactive));
    }

    void list_money_fields()
    {
        const qint64 id = actor(*repo, "Актор");
        const qint64 paid_project = engage(id, 1000, "2024-01-01");
        engage(id, 500.75, "2024-02-01");
        engage(id, 30, "2024-03-01", "USD");
        repo->add_voice_actor_payment(id, "2024-01-01", 1200);
        // The payment has to be recorded first, since marking a project paid is refused when the
        // balance does not cover the fee. Here 1200 covers 1000 and leaves 200.
        repo->set_voice_actor_project_paid(id, paid_project, true);
        // This name sorts after "Актор", which is why the rows can be addressed by index below.
        actor(*repo, "Без грошей");

        const Rows rows = repo->list_voice_actors();
        QCOMPARE(rows.size(), 2);
        const Row& r = rows[0];
        QCOMPARE(r.text("display_name"), QString("Актор"));
        // UAH: unpaid 500.75 against a balance of 200; USD: 30 against nothing.
        const QVariantMap debt = r.value("debt_map").toMap();
        QCOMPARE(debt.keys(), QStringList({"UAH", "USD"}));
        QCOMPARE(debt.value("UAH").toDouble(), 300.75);
        QCOMPARE(debt.value("USD").toDouble(), 30.0);
        // The single figure adds the currencies as bare numbers, with no conversion: 300.75 + 30 =
        // 330.75.
        QCOMPARE(r.real("debt_to_actor"), 330.75);
        const QVariantMap balance = r.value("balance_map").toMap();
        QCOMPARE(balance.value("UAH").toDouble(), 200.0);
        QCOMPARE(balance.value("USD").toDouble(), 0.0);
        // The expected text comes from the same formatter, so this pins the amounts passed to it
        // rather than their wording.
        QCOMPARE(r.text("debt_display"), format_currency_map({{"UAH", 300.75}, {"USD", 30.0}}));
        QCOMPARE(r.text("balance_display"), format_currency_map({{"UAH", 200.0}, {"USD", 0.0}}));
        // The single-actor query must agree with the list, as both report the same debt.
        QCOMPARE(repo->get_voice_actor_money(id).debt, (CurrencyMap{{"UAH", 300.75}, {"USD", 30.0}}));

        const Row& empty = rows[1];
        // An actor with no engagements and no payments gets an empty map, not a zero entry for
        // some currency.
        QVERIFY(empty.value("debt_map").toMap().isEmpty());
        QCOMPARE(empty.real("debt_to_actor"), 0.0);
        QCOMPARE(empty.text("debt_display"), format_currency_map({}));
    }

    void project_items()
    {
        const qint64 id = actor(*repo, "Актор");
        const qint64 old_paid = engage(id, 1500, "2023-05-01", "UAH", "Оплачений");
        const qint64 newer = engage(id, 400, "2024-06-01", "UAH", "Новий");
        // The actor holds two roles here with another actor's role between them. The foreign fee
        // of 999 must not show up in the items or in the sum to be paid.
        const qint64 twice = repo->create_project(
            {.client_id = repo->create_client({.display_name = "К"}), .title = "Дві ролі",
             .created_date = "2024-01-01",
             .actor_rows = QVector<ActorRow>{{.voice_actor_id = id, .fee = 100, .fee_currency = "EUR"},
                                             {.voice_actor_id = actor(*repo, "Інший"), .fee = 999},
                                             {.voice_actor_id = id, .fee = 200, .fee_currency = "EUR"}}});
        repo->set_project_folder_path(twice, "/p/Дві ролі");
        repo->add_voice_actor_payment(id, "2024-01-01", 1500);
        repo->add_voice_actor_payment(id, "2024-01-01", 150, "EUR");
        repo->set_voice_actor_project_paid(id, old_paid, true);
        // The table stores the amount paid, not a flag; the item list turns it into 0 or 1.
        QCOMPARE(query_value(c(), "SELECT paid_to_actor FROM project_voice_actors WHERE project_id = ?", {old_paid})
                     .toLongLong(),
                 1500);

        const Rows items = repo->list_voice_actor_project_items(id);
        QCOMPARE(items.size(), 4);
        // Pins both the set of fields and their order.
        QCOMPARE(items[0].keys(), QStringList({"project_id", "created_date", "title", "currency", "project_folder_path",
                                               "fee", "paid_to_actor", "payment_possible"}));
        // Unpaid first, newest project first; the doubly engaged project gives two items.
        QCOMPARE(items[0].integer("project_id"), newer);
        QCOMPARE(items[1].integer("project_id"), twice);
        QCOMPARE(items[2].integer("project_id"), twice);
        QCOMPARE(items[3].integer("project_id"), old_paid);
        QCOMPARE(items[3].integer("paid_to_actor"), 1); // stored 1500, listed as a flag
        // A paid item stays payable although the UAH balance is now 0.
        QCOMPARE(items[3].integer("payment_possible"), 1);
        // Within one project the roles keep the order in which they were given: 100, then 200.
        QCOMPARE(items[1].real("fee"), 100.0);
        QCOMPARE(items[2].real("fee"), 200.0);
        QCOMPARE(items[1].text("currency"), QString("EUR"));
        QCOMPARE(items[1].text("project_folder_path"), QString("/p/Дві ролі"));
        QCOMPARE(items[0].text("project_folder_path"), QString(""));
        QCOMPARE(items[0].text("title"), QString("Новий"));
        QCOMPARE(items[0].text("created_date"), QString("2024-06-01"));
        // UAH left: 1500 - 1500 = 0 < 400. EUR: marking the doubly engaged
        // project pays both roles, 300 EUR, and 150 does not cover it.
        QCOMPARE(items[0].integer("payment_possible"), 0);
        QCOMPARE(items[1].integer("payment_possible"), 0);
        QCOMPARE(items[2].integer("payment_possible"), 0);
        // The EUR payments now reach 150 + 150 = 300, exactly the sum of both roles, so both items
        // change together.
        repo->add_voice_actor_payment(id, "2024-01-02", 150, "EUR");
        const Rows after = repo->list_voice_actor_project_items(id);
        QCOMPARE(after[1].integer("payment_possible"), 1);
        QCOMPARE(after[2].integer("payment_possible"), 1);
        QVERIFY(repo->list_voice_actor_project_items(actor(*repo, "Ніде")).isEmpty());
    }

    void item_payment_possible_agrees_with_marking_data()
    {
        QTest::addColumn<double>("payment");
        QTest::addColumn<bool>("payable");
        // The gap is 1000 - 999.9999999995 = 0.0000000005, which must count as rounding noise; a
        // gap of 0.01 must not.
        QTest::newRow("short by half a billionth") << 999.9999999995 << true;
        QTest::newRow("short by a cent") << 999.99 << false;
    }

    // The flag in the list and the check made when marking have to share one tolerance. Otherwise
    // the list would offer a payment that is then refused, or hide one that would go through.
    void item_payment_possible_agrees_with_marking()
    {
        QFETCH(double, payment);
        QFETCH(bool, payable);
        const qint64 id = actor(*repo, "Актор");
        const qint64 p = engage(id, 1000, "2024-01-01");
        repo->add_voice_actor_payment(id, "2024-01-01", payment);
        QCOMPARE(repo->list_voice_actor_project_items(id).first().integer("payment_possible"), payable ? 1 : 0);
        // Recording the outcome lets one body check both cases after the try block; an exception
        // of another type would still fail the test.
        bool refused = false;
        try {
            repo->set_voice_actor_project_paid(id, p, true);
        } catch (const KelvoError& e) {
            QCOMPARE(e.text(), QString("INSUFFICIENT_VOICE_ACTOR_BALANCE"));
            refused = true;
        }
        QCOMPARE(refused, !payable);
        // A refused marking must leave the item unpaid.
        QCOMPARE(repo->list_voice_actor_project_items(id).first().integer("paid_to_actor"), payable ? 1 : 0);
    }
};

// The store needs no window system, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestRepoVoiceActors)
#include "test_repo_voice_actors.moc"
