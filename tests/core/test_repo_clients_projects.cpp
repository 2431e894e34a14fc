// Clients and projects in the store: names, updates by column, search, order,
// computed fields, project saves with their engagements, and deletions.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"

#include <sqlite3.h>

#include <QtTest>

#include <functional>

namespace {

// Counts the statements a connection runs while it is alive.
class StatementCounter {
public:
    // A connection holds one trace callback at a time, so a new counter replaces a trace set
    // earlier, and two counters must not overlap on one connection. SQLite keeps the raw pointer
    // to this object, which therefore has to stay at its address while tracing is on.
    explicit StatementCounter(Connection& conn) : db_(conn.handle())
    {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementCounter::on_statement, this);
    }
    // An empty event mask with a null callback switches tracing off. Without it the connection
    // would go on calling into a destroyed counter, so the connection must outlive this object.
    ~StatementCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    int count() const { return count_; }

private:
    // SQLite takes a plain C function pointer, hence a static method that gets its object back
    // through the context argument. The event fires when a prepared statement begins to run, not
    // once per row it returns.
    static int on_statement(unsigned, void* self, void*, void*)
    {
        ++static_cast<StatementCounter*>(self)->count_;
        return 0;
    }
    // Kept so that the destructor switches off tracing on the same handle; the counter does not
    // close it.
    sqlite3* db_;
    int count_ = 0;
};

// The result keeps the order and the duplicates of the rows, so one QCOMPARE against it checks the
// content and the sorting of a listing together.
QStringList texts(const Rows& rows, const QString& key)
{
    QStringList out;
    for (const Row& r : rows)
        out << r.text(key);
    return out;
}

// Like texts, this keeps the order of the rows. Comparing ids tells apart projects that share a
// title or a date.
QVector<qint64> ids(const Rows& rows, const QString& key = "id")
{
    QVector<qint64> out;
    for (const Row& r : rows)
        out << r.integer(key);
    return out;
}

} // namespace

// Runs Repo against a temporary store that init() creates anew for each test and data row, so ids,
// project numbers and table counts start from nothing. Test data comes from Repo itself and from
// the helpers client, actor and project; plain SQL is used where a test needs a state or a count
// directly from the tables. Tests of refused or failing calls read the store again afterwards, to
// show that nothing was half written.
class TestRepoClientsProjects : public QObject {
    Q_OBJECT

private:
    // Declared before repo, so that destruction in reverse order drops repo first; repo is built
    // on the connection of this studio.
    std::unique_ptr<TempStudio> studio;
    std::unique_ptr<Repo> repo;

    Connection& c() { return *studio->conn; }
    // Counts straight from the tables, which shows rows left behind that a listing of Repo might
    // not return. The values in binds fill the question marks in order.
    int count(const QString& sql, const QVector<QVariant>& binds = {})
    {
        return static_cast<int>(query_value(c(), sql, binds).toLongLong());
    }

    // Passes when the call throws a KelvoError whose whole text matches. A failed check inside
    // normally returns from this helper alone, so the calling test goes on with its next line. An
    // exception of another type is not caught here and ends the test.
    void expect_error(const std::function<void()>& call, const QString& text)
    {
        try {
            call();
            QFAIL("no error was raised");
        } catch (const KelvoError& e) {
            QCOMPARE(e.text(), text);
        }
    }

private slots:
    // Qt Test calls this before each test function and again for each of its data rows, so no row
    // sees what an earlier one stored.
    void init()
    {
        studio = std::make_unique<TempStudio>();
        repo = std::make_unique<Repo>(*studio->conn);
    }
    // The repo goes before the studio, because it works on the connection the studio holds. Qt
    // Test also calls this after a test that failed, so the next one still starts clean.
    void cleanup()
    {
        repo.reset();
        studio.reset();
    }

    // ---------------------------------------------------------------- clients

    void create_client_names_data()
    {
        QTest::addColumn<QString>("display");
        // A QVariant can be invalid, which here means that the company name was not given at all.
        // A QString column could not tell that from an empty name.
        QTest::addColumn<QVariant>("company");
        QTest::addColumn<QString>("stored_display");
        QTest::addColumn<QString>("stored_company");
        QTest::newRow("company only") << "" << QVariant("ТОВ «Звук»") << "ТОВ «Звук»" << "ТОВ «Звук»";
        QTest::newRow("display only") << "Звук" << QVariant() << "Звук" << "Звук";
        QTest::newRow("company empty") << "Звук" << QVariant("") << "Звук" << "Звук";
        QTest::newRow("both empty") << "" << QVariant() << "" << "";
        // Three blanks count as no display name, so the company name takes its place.
        QTest::newRow("blank display takes company") << "   " << QVariant("Студія") << "Студія" << "Студія";
        // Blanks matter for deciding whether a name is there, but a name with letters is stored
        // untrimmed: the two blanks on both sides of the display name survive.
        QTest::newRow("untrimmed both") << "  Звук  " << QVariant(" ТОВ ") << "  Звук  " << " ТОВ ";
    }

    void create_client_names()
    {
        QFETCH(QString, display);
        QFETCH(QVariant, company);
        QFETCH(QString, stored_display);
        QFETCH(QString, stored_company);
        NewClient args{.display_name = display};
        // An invalid value leaves company_name at the default of NewClient, which is the case of a
        // caller who does not mention it.
        if (company.isValid())
            args.company_name = company.toString();
        const qint64 id = repo->create_client(args);
        const Row row = repo->get_client(id);
        QCOMPARE(row.text("display_name"), stored_display);
        // A null QString equals an empty one in Qt, so for the row where both names are empty the
        // text comparison below could not rule out NULL.
        QVERIFY(!row.is_null("company_name"));
        QCOMPARE(row.text("company_name"), stored_company);
    }

    void create_client_defaults()
    {
        const qint64 id = repo->create_client({.display_name = "Клієнт", .phone = " 050 ", .notes = "нотатка"});
        const Row row = repo->get_client(id);
        QCOMPARE(row.keys().size(), 16); // every column of the table
        QCOMPARE(row.text("phone"), QString(" 050 "));
        QCOMPARE(row.text("notes"), QString("нотатка"));
        // Details that were not given fall into two groups: these five columns stay NULL, while
        // the four in the next loop are stored as empty text. Code that tests for NULL would go
        // wrong if a column moved from one group to the other.
        for (const char* nullable : {"responsible_person_name", "email", "contract_number", "contract_date_text",
                                     "project_folder_path"})
            QVERIFY2(row.is_null(nullable), nullable);
        for (const char* empty : {"requisites_text", "legal_block_text", "authorized_signer_name",
                                  "authorized_signer_position"}) {
            // The check for NULL has to stand apart from the comparison with empty text, which a
            // null QString would pass too.
            QVERIFY2(!row.is_null(empty), empty);
            QCOMPARE(row.text(empty), QString(""));
        }
        // The stamp has whole seconds and no time zone. Two writes within one second can therefore
        // look the same, and the update tests plant a marker text instead of comparing times.
        QVERIFY(QDateTime::fromString(row.text("created_at"), "yyyy-MM-ddTHH:mm:ss").isValid());
        QCOMPARE(row.text("updated_at"), row.text("created_at"));
    }

    void get_missing_client()
    {
        // A missing client is an error that names the id. get_project differs: for a missing id it
        // returns an empty optional.
        expect_error([&] { repo->get_client(987); }, "Client not found: 987");
    }

    void update_client_columns()
    {
        const qint64 id = client(*repo, "Стара назва");
        // No real stamp reads 'old', so any later write of updated_at shows, even one in the same
        // second as the creation.
        exec_sql(c(), "UPDATE clients SET updated_at = 'old' WHERE id = ?", {id});
        // An update without columns must leave the row alone, updated_at included.
        repo->update_client(id, {});
        QCOMPARE(repo->get_client(id).text("updated_at"), QString("old"));

        // The three values cover three cases: a plain change, an invalid QVariant that is stored
        // as NULL, and text whose outer blanks are kept. display_name is not mentioned and must
        // keep its value.
        repo->update_client(id, {{"company_name", "Нова назва"}, {"email", QVariant()}, {"notes", "  з пробілами "}});
        const Row row = repo->get_client(id);
        QCOMPARE(row.text("company_name"), QString("Нова назва"));
        QCOMPARE(row.text("display_name"), QString("Стара назва"));
        QVERIFY(row.is_null("email"));
        QCOMPARE(row.text("notes"), QString("  з пробілами "));
        QVERIFY(row.text("updated_at") != "old");
    }

    void update_client_refuses_unknown_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("id") << "id";
        QTest::newRow("not a column") << "balance";
        // A column name cannot be bound as a parameter and has to stand in the SQL text itself.
        // Taken as it is, this one would add a second assignment, which is why display_name is
        // checked at the end of the test.
        QTest::newRow("sql in the name") << "notes = 'x', display_name";
        QTest::newRow("quoted") << "\"notes\"";
        // SQLite matches column names without regard to case and would accept this one, so the
        // refusal has to come from the store's own comparison of names.
        QTest::newRow("case differs") << "Notes";
    }

    void update_client_refuses_unknown_names()
    {
        QFETCH(QString, name);
        const qint64 id = client(*repo, "Клієнт");
        exec_sql(c(), "UPDATE clients SET updated_at = 'old' WHERE id = ?", {id});
        // A valid column travels with the refused one. Since notes must still be NULL and
        // updated_at still 'old' afterwards, one bad name has to stop the whole update.
        expect_error([&] { repo->update_client(id, {{"notes", "змінено"}, {name, "x"}}); },
                     "Unknown client field: " + name);
        const Row row = repo->get_client(id);
        QVERIFY(row.is_null("notes"));
        QCOMPARE(row.text("updated_at"), QString("old"));
        QCOMPARE(row.text("display_name"), QString("Клієнт"));
    }

    void delete_client_cascades()
    {
        const qint64 gone = client(*repo, "Піде");
        // The second client has a project and a payment too. Without it, a deletion that emptied
        // whole tables would pass the test.
        const qint64 stays = client(*repo, "Лишиться");
        const qint64 a = actor(*repo, "Актор Один");
        const qint64 p = repo->create_project({.client_id = gone, .title = "П", .created_date = "2024-01-01",
                                               .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = 10}}});
        const qint64 kept_project = project(*repo, stays, {.title = "Інший", .amount = 100});
        repo->add_client_payment(gone, "2024-01-01", 10);
        repo->add_client_payment(stays, "2024-01-01", 20);
        // The document is put in by SQL and belongs to the client that goes. The test looks at the
        // row alone, so no file is needed at that path.
        exec_sql(c(), "INSERT INTO documents (doc_type, client_id, doc_number, created_date, file_path, created_at, "
                      "updated_at) VALUES ('INVOICE', ?, 'Р1', '01.01.2024', '/x.pdf', 'x', 'x')",
                 {gone});

        repo->delete_client(gone);
        expect_error([&] { repo->get_client(gone); }, QString("Client not found: %1").arg(gone));
        QVERIFY(!repo->get_project(p));
        // The project that stays has no actors, so after the deletion the whole engagement table
        // must be empty, not just the part of one client.
        QCOMPARE(count("SELECT COUNT(*) FROM project_voice_actors"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM client_payments WHERE client_id = ?", {gone}), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM documents"), 0);
        QVERIFY(repo->get_project(kept_project));
        QCOMPARE(repo->list_client_payments(stays).size(), 1);
        QVERIFY(repo->get_voice_actor(a)); // the actor is not the client's
    }

    // The actors whose paid engagements go with a client, as its deletion
    // question lists them: in the Ukrainian alphabet, capitals and small
    // letters alike.
    void paid_engagements_of_a_client_in_ukrainian_order()
    {
        const qint64 owner = client(*repo, "Замовник");
        // The names mix capitals with small letters and include Ґ, Є, І and Ї, the letters whose
        // character codes lie outside the run from А to я.
        const QStringList names = {"Яна", "ґанна", "Єва", "Іван", "алла", "Їжак", "Гліб"};
        QVector<ActorRow> rows;
        for (const QString& name : names) {
            const qint64 id = actor(*repo, name);
            // Each actor receives exactly the fee of 10 that the engagement below carries, before
            // that engagement is marked as paid.
            repo->add_voice_actor_payment(id, "2024-01-01", 10);
            rows.append({.voice_actor_id = id, .voice_actor_name_snapshot = name, .fee = 10});
        }
        const qint64 p = repo->create_project({.client_id = owner, .title = "П", .created_date = "2024-01-01",
                                               .actor_rows = rows});
        // The marks are set one by one after the project exists. Dereferencing voice_actor_id is
        // sound because the loop above filled it in for each row.
        for (const ActorRow& row : rows)
            repo->set_voice_actor_project_paid(*row.voice_actor_id, p, true);
        // Sorting by character code would give Єва, Іван, Їжак, Гліб, Яна, алла, ґанна: the
        // Ukrainian letters land before А or after я, and capitals before small letters. The
        // expected order therefore needs a real alphabet.
        QCOMPARE(texts(repo->list_client_paid_engagements(owner), "actor_name"),
                 (QStringList{"алла", "Гліб", "ґанна", "Єва", "Іван", "Їжак", "Яна"}));
    }

    void list_clients_search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // Ordered by company name: "ТОВ Альфа" comes last.
        const QStringList all = {"Бета Медіа", "Студія Звук", "Альфа"};
        QTest::newRow("empty") << "" << all;
        QTest::newRow("blanks only") << "   " << all;
        // The search text acts as a pattern with the wildcards of LIKE. A percent sign matches any
        // run of characters and an underscore exactly one, so either alone finds all three
        // clients.
        QTest::newRow("percent is a wildcard") << "%" << all;
        QTest::newRow("underscore is a wildcard") << "_" << all;
        // SQLite by itself folds case for ASCII letters only. This row and the next one need
        // folding that also knows Cyrillic, in both directions.
        QTest::newRow("cyrillic lower case") << "студія" << QStringList{"Студія Звук"};
        QTest::newRow("cyrillic upper case") << "МЕДІА" << QStringList{"Бета Медіа"};
        // Blanks at the ends are cut off before the search; the phone row below shows that a blank
        // inside the text stays part of it.
        QTest::newRow("trimmed") << "  звук " << QStringList{"Студія Звук"};
        QTest::newRow("responsible person") << "петренко" << QStringList{"Альфа"};
        QTest::newRow("email") << "@beta.ua" << QStringList{"Бета Медіа"};
        // Found inside "+380 67 111". The number is compared as it was typed, with its blanks.
        QTest::newRow("phone") << "67 1" << QStringList{"Студія Звук"};
        QTest::newRow("company name") << "тов" << QStringList{"Альфа"};
        // The underscore stands for the second letter of "Бета", which shows that wildcards work
        // inside a word as well.
        QTest::newRow("wildcard inside") << "б_та" << QStringList{"Бета Медіа"};
        QTest::newRow("nothing") << "гамма" << QStringList{};
    }

    void list_clients_search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        repo->create_client({.display_name = "Альфа", .company_name = "ТОВ Альфа",
                             .responsible_person_name = "Іван Петренко"});
        // No company name is given here, so the display name fills that column too. This is what
        // places the client under Б in the expected order.
        repo->create_client({.display_name = "Бета Медіа", .email = "info@beta.ua"});
        repo->create_client({.display_name = "Студія Звук", .phone = "+380 67 111"});
        QCOMPARE(texts(repo->list_clients(search), "display_name"), found);
    }

    void list_clients_order()
    {
        // Company name, or the display name where it is null; Ukrainian order, no case.
        const qint64 yakir = client(*repo, "якір");
        client(*repo, "Ґрунт");
        client(*repo, "гай");
        client(*repo, "Єдність");
        client(*repo, "Ера");
        const qint64 no_company = client(*repo, "Ігри");
        // With the company name NULL the client sorts by its display name, now "Їжа", and comes
        // last. Its former name "Ігри" must play no part.
        repo->update_client(no_company, {{"company_name", QVariant()}, {"display_name", "Їжа"}});
        // The company name decides the place: "якір" sorts as "Ангар" and comes first, although
        // its display name begins with the last letter of the alphabet.
        repo->update_client(yakir, {{"company_name", "Ангар"}});
        // The sort keys behind this list are Ангар, гай, Ґрунт, Ера, Єдність, Їжа. Г before Ґ and
        // Е before Є are the pairs that a sort by character code would get wrong.
        QCOMPARE(texts(repo->list_clients(), "display_name"),
                 QStringList({"якір", "гай", "Ґрунт", "Ера", "Єдність", "Їжа"}));
    }

    void list_clients_money_fields()
    {
        const qint64 debtor = client(*repo, "Боржник");
        const qint64 paid_up = client(*repo, "Сплатив");
        client(*repo, "Порожній");
        // The debtor has unpaid projects of 1500 UAH and 40 USD and has paid 500 UAH. Money counts
        // within its own currency: 1500 - 500 leaves a debt of 1000 UAH, and the 40 USD stay owed
        // in full.
        project(*repo, debtor, {.title = "Ролик", .date = "2024-01-01", .amount = 1500});
        project(*repo, debtor, {.title = "Ролик USD", .date = "2024-01-01", .amount = 40, .currency = "USD"});
        repo->add_client_payment(debtor, "2024-01-01", 500);
        repo->add_client_payment(paid_up, "2024-01-01", 300, "EUR");

        const Rows rows = repo->list_clients();
        QCOMPARE(rows.size(), 3);
        // By company name the rows are Боржник, Порожній, Сплатив, so the indexes 0, 1 and 2 below
        // are fixed by the sort order.
        const Row& d = rows[0];
        QCOMPARE(d.text("display_name"), QString("Боржник"));
        for (const char* key : {"id", "display_name", "notes", "balance_map", "debt_map", "balance", "debt",
                                "balance_display", "debt_display"})
            QVERIFY2(d.keys().contains(key), key);
        const QVariantMap debt = d.value("debt_map").toMap();
        // A QVariantMap returns its keys sorted, so this comparison does not depend on the order
        // in which currencies were added.
        QCOMPARE(debt.keys(), QStringList({"UAH", "USD"}));
        QCOMPARE(debt.value("UAH").toDouble(), 1000.0);
        QCOMPARE(debt.value("USD").toDouble(), 40.0);
        // The balance is still the whole payment of 500, because no project is marked as paid yet.
        // The unpaid project lowers the debt side and not the balance.
        QCOMPARE(d.value("balance_map").toMap().value("UAH").toDouble(), 500.0);
        // The plain number adds the currencies without conversion: 1000 + 40 = 1040. It is fit for
        // telling whether there is a debt, while the map holds the real amounts.
        QCOMPARE(d.real("debt"), 1040.0);
        QCOMPARE(d.real("balance"), 500.0);
        // The expected text comes from the same formatter, so the test pins which amounts are
        // shown and leaves their layout to format_currency_map.
        QCOMPARE(d.text("debt_display"), format_currency_map({{"UAH", 1000.0}, {"USD", 40.0}}));
        QCOMPARE(d.text("balance_display"), format_currency_map({{"UAH", 500.0}}));

        const Row& empty = rows[1];
        QCOMPARE(empty.text("display_name"), QString("Порожній"));
        QVERIFY(empty.value("debt_map").toMap().isEmpty());
        QCOMPARE(empty.real("debt"), 0.0);
        QCOMPARE(empty.text("debt_display"), format_currency_map({}));

        QCOMPARE(rows[2].value("balance_map").toMap().value("EUR").toDouble(), 300.0);
        // A key missing from the map also reads as 0.0 here, so the check holds whether EUR is
        // left out of the debt or listed with zero.
        QCOMPARE(rows[2].value("debt_map").toMap().value("EUR").toDouble(), 0.0);

        QCOMPARE(texts(repo->list_clients("", true), "display_name"), QStringList{"Боржник"});
        // The text matches "Сплатив", but that client has a credit and no debt. Search and debtor
        // filter must both hold.
        QCOMPARE(texts(repo->list_clients("сплат", true), "display_name"), QStringList{});
        QCOMPARE(texts(repo->list_clients("борж", true), "display_name"), QStringList{"Боржник"});
        QCOMPARE(repo->list_clients("борж").first().real("debt"), 1040.0); // searched rows carry their money
        // The count has to agree with the length of the debtor list above, although it is asked
        // for separately.
        QCOMPARE(repo->count_debtor_clients(), 1);
    }

    void tiny_debt_is_no_debt_in_the_list()
    {
        const qint64 id = client(*repo, "Майже");
        // The amount exceeds the payment below by 0.0000000005, the kind of remainder that sums of
        // doubles leave behind.
        project(*repo, id, {.title = "П", .date = "2024-01-01", .amount = 1000.0000000005});
        repo->add_client_payment(id, "2024-01-01", 1000);
        // Less than half a hundredth apart is the same money: the list and the
        // count agree that this client owes nothing.
        QVERIFY(repo->list_clients("", true).isEmpty());
        QCOMPARE(repo->count_debtor_clients(), 0);
        // A hundredth is a debt for both.
        project(*repo, id, {.title = "Копійка", .date = "2024-01-02", .amount = 0.01});
        // The open amount is now about 0.01, above the half hundredth that still counts as
        // nothing, and both the list and the count must notice.
        QCOMPARE(texts(repo->list_clients("", true), "display_name"), QStringList{"Майже"});
        QCOMPARE(repo->count_debtor_clients(), 1);
    }

    void list_client_projects_fields_and_order()
    {
        const qint64 cl = client(*repo, "Клієнт");
        const qint64 a = actor(*repo, "Марія Коваль");
        const qint64 b = actor(*repo, "Петро");
        // The projects are created in an order unlike the expected one, so a listing by id or by
        // date alone cannot pass by accident.
        const qint64 done_paid = project(*repo, cl, {.title = "Завершений оплачений", .date = "2024-06-01",
                                                     .status = "COMPLETED", .paid = 1, .amount = 100});
        const qint64 done = project(*repo, cl, {.title = "Завершений", .date = "2024-05-01", .status = "COMPLETED",
                                                .amount = 100});
        const qint64 first_same_day = project(*repo, cl, {.title = "Перший", .date = "2024-02-01", .amount = 100});
        const qint64 second_same_day = project(*repo, cl, {.title = "Другий", .date = "2024-02-01", .amount = 100});
        const qint64 older = project(*repo, cl, {.title = "Старий", .date = "2024-01-01", .amount = 100});
        const qint64 paid = project(*repo, cl, {.title = "Оплачений", .date = "2023-01-01", .paid = 1, .amount = 100});
        project(*repo, client(*repo, "Чужий"), {.title = "Не його", .amount = 100});
        // The snapshots "x" and "y" differ from the actors' own names. The names expected below
        // show that the listing prefers the current name while the actor exists.
        repo->update_project(older, {.actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .voice_actor_name_snapshot = "x"},
                                                                     {.voice_actor_id = b,
                                                                      .voice_actor_name_snapshot = "y"}}});
        repo->set_project_folder_path(second_same_day, "/Projects/2024/02/Другий");

        const Rows rows = repo->list_client_projects(cl);
        // Projects in progress come before completed ones, and within each group unpaid before
        // paid; then the newer date, then the larger id. That puts the paid project of 2023 ahead
        // of the completed ones of 2024, and the second project of the same day ahead of the
        // first.
        QCOMPARE(ids(rows), QVector<qint64>({second_same_day, first_same_day, older, paid, done, done_paid}));
        // The whole list is compared, so a column added, dropped or moved in this listing shows up
        // here.
        QCOMPARE(rows.first().keys(), QStringList({"id", "project_number", "created_date", "title", "work_status",
                                                   "client_paid", "currency", "total_amount", "project_folder_path",
                                                   "actor_names", "payment_possible"}));
        QCOMPARE(rows[0].text("project_folder_path"), QString("/Projects/2024/02/Другий"));
        // A path that was not set is NULL in the table, as the creation test shows, but this
        // listing has to hand it out as empty text.
        QVERIFY(!rows[1].is_null("project_folder_path"));
        QCOMPARE(rows[1].text("project_folder_path"), QString(""));
        QCOMPARE(rows[2].text("actor_names"), QString("Марія Коваль, Петро"));
        QVERIFY(!rows[1].is_null("actor_names"));
        QCOMPARE(rows[1].text("actor_names"), QString(""));
        QCOMPARE(rows[3].integer("payment_possible"), 1); // paid already
        QCOMPARE(rows[0].integer("payment_possible"), 0); // no balance
    }

    void payment_possible_data()
    {
        QTest::addColumn<double>("payment");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("possible");
        QTest::newRow("exact balance") << 1000.0 << "UAH" << 1;
        // One hundredth short is a real shortage and must not be forgiven by the tolerance.
        QTest::newRow("a cent short") << 999.99 << "UAH" << 0;
        // The payment is 0.0000000005 below the price, which is rounding noise and counts as
        // covered.
        QTest::newRow("within tolerance") << 999.9999999995 << "UAH" << 1;
        // A large balance in USD does not pay for a project in UAH; amounts are not converted.
        QTest::newRow("other currency") << 5000.0 << "USD" << 0;
    }

    void payment_possible()
    {
        QFETCH(double, payment);
        QFETCH(QString, currency);
        QFETCH(int, possible);
        const qint64 cl = client(*repo, "Клієнт");
        project(*repo, cl, {.title = "Проєкт", .date = "2024-01-01", .amount = 1000});
        repo->add_client_payment(cl, "2024-01-01", payment, currency);
        const Rows rows = repo->list_client_projects(cl);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].integer("payment_possible"), possible);
    }

    // ---------------------------------------------------------------- projects

    void project_numbers()
    {
        const qint64 cl = client(*repo, "Клієнт");
        // In an empty store numbering starts at 1, and asking for the next number does not use it
        // up.
        QCOMPARE(repo->get_next_project_number(), 1);
        const qint64 p1 = project(*repo, cl, {.title = "1", .amount = 100});
        project(*repo, cl, {.title = "2", .amount = 100});
        const qint64 p3 = project(*repo, cl, {.title = "3", .amount = 100});
        QCOMPARE(repo->get_project(p1)->integer("project_number"), 1);
        QCOMPARE(repo->get_project(p3)->integer("project_number"), 3);
        // Deleting the project with the highest number frees it: 1 and 2 remain, so the next
        // number is 3 again.
        repo->delete_project(p3);
        QCOMPARE(repo->get_next_project_number(), 3);
    }

    void create_project_stores_engagements()
    {
        const qint64 cl = client(*repo, "Клієнт");
        const qint64 a = actor(*repo, "Олена Мирна");
        const qint64 b = actor(*repo, "Ігор");
        // Three rows go in and two are expected back. The middle one has no actor id and is
        // dropped together with its fee of 99. The first shows the clean-up: the snapshot is
        // trimmed, "usd" becomes "USD" and the mark of 2.9 becomes the fee of 700. The last shows
        // the defaults.
        const qint64 p = repo->create_project(
            {.client_id = cl, .title = "Серіал", .created_date = "2024-03-05", .currency = "EUR",
             .total_amount = 2500.5, .notes = "нотатка",
             .actor_rows = QVector<ActorRow>{
                 {.voice_actor_id = a, .voice_actor_name_snapshot = "  Олена  ", .fee = 700, .fee_currency = "usd",
                  .paid_to_actor = 2.9},
                 {.voice_actor_id = std::nullopt, .voice_actor_name_snapshot = "порожній рядок", .fee = 99},
                 {.voice_actor_id = b, .fee_currency = ""}}});
        const Rows engagements = repo->get_project_actor_rows(p);
        QCOMPARE(engagements.size(), 2);
        const Row& e1 = engagements[0];
        QCOMPARE(e1.integer("voice_actor_id"), a);
        QCOMPARE(e1.text("voice_actor_name_snapshot"), QString("Олена"));
        QCOMPARE(e1.text("voice_actor_name"), QString("Олена Мирна"));
        QCOMPARE(e1.real("fee"), 700.0);
        QCOMPARE(e1.text("fee_currency"), QString("USD"));
        QCOMPARE(e1.value("paid_to_actor"), QVariant(qint64(700))); // a paid row's mark is its fee
        QVERIFY(QDateTime::fromString(e1.text("created_at"), "yyyy-MM-ddTHH:mm:ss").isValid());
        // An empty fee currency becomes UAH although the project is in EUR: the fee does not
        // inherit the currency of the project.
        QCOMPARE(engagements[1].text("fee_currency"), QString("UAH"));
        QCOMPARE(engagements[1].real("fee"), 0.0);
        QCOMPARE(engagements[1].text("voice_actor_name_snapshot"), QString(""));

        const std::optional<Row> row = repo->get_project(p);
        // The optional is checked before it is dereferenced below; a failed QVERIFY leaves the
        // test at this point.
        QVERIFY(row);
        QCOMPARE(row->text("title"), QString("Серіал"));
        QCOMPARE(row->text("currency"), QString("EUR"));
        QCOMPARE(row->real("total_amount"), 2500.5);
        QCOMPARE(row->text("work_status"), QString("IN_PROGRESS"));
        QCOMPARE(row->text("notes"), QString("нотатка"));
        QVERIFY(row->is_null("project_folder_path"));
        // Both stamps must be equal right after creation, which a single reading of the clock
        // guarantees even when a second ends in between.
        QCOMPARE(row->text("created_at"), row->text("updated_at"));
    }

    void create_project_single_actor()
    {
        const qint64 a = actor(*repo, "Соло");
        // The single-actor arguments are the short form of one actor row. They must give one
        // engagement with the same clean-up: a trimmed snapshot and UAH where no currency is
        // named.
        const qint64 p = repo->create_project({.client_id = client(*repo, "К"), .title = "Т", .created_date = "2024-01-01",
                                               .voice_actor_id = a, .voice_actor_name_snapshot = " Соло ",
                                               .actor_fee = 300});
        const Rows e = repo->get_project_actor_rows(p);
        QCOMPARE(e.size(), 1);
        QCOMPARE(e[0].text("voice_actor_name_snapshot"), QString("Соло"));
        QCOMPARE(e[0].real("fee"), 300.0);
        QCOMPARE(e[0].text("fee_currency"), QString("UAH"));
        QCOMPARE(e[0].real("paid_to_actor"), 0.0);
        // Given actor rows win over the single actor, even when empty.
        const qint64 q = repo->create_project({.client_id = client(*repo, "К2"), .title = "Т", .created_date = "2024-01-01",
                                               .voice_actor_id = a, .actor_rows = QVector<ActorRow>{}});
        QVERIFY(repo->get_project_actor_rows(q).isEmpty());
    }

    void create_project_is_all_or_nothing()
    {
        const qint64 cl = client(*repo, "Клієнт");
        const qint64 a = actor(*repo, "Є Такий");
        // The first actor exists and the second id does not, so the failure comes from a project
        // that is partly valid. Neither the project nor the good engagement may remain.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 repo->create_project({.client_id = cl, .title = "Збій", .created_date = "2024-01-01",
                                                       .actor_rows = QVector<ActorRow>{{.voice_actor_id = a},
                                                                                       {.voice_actor_id = 4242}}}));
        QCOMPARE(count("SELECT COUNT(*) FROM projects"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM project_voice_actors"), 0);
        // A failed creation must not use up a number.
        QCOMPARE(repo->get_next_project_number(), 1);
        // Here the project row itself is at fault: "DONE" is not a known status, and creation
        // throws instead of replacing it.
        QVERIFY_THROWS_EXCEPTION(std::exception, project(*repo, cl, {.title = "Поганий статус", .date = "2024-01-01",
                                                                     .status = "DONE", .amount = 100}));
        QCOMPARE(count("SELECT COUNT(*) FROM projects"), 0);
        // The store still works afterwards: no transaction was left open.
        project(*repo, cl, {.title = "Добрий", .amount = 100});
        QCOMPARE(count("SELECT COUNT(*) FROM projects"), 1);
    }

    void update_project_fields_keep_engagements()
    {
        const qint64 cl = client(*repo, "Клієнт");
        const qint64 a = actor(*repo, "Актор");
        const qint64 p = repo->create_project({.client_id = cl, .title = "Було", .created_date = "2024-01-01",
                                               .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = 100,
                                                                                .paid_to_actor = 100}}});
        exec_sql(c(), "UPDATE projects SET updated_at = 'old' WHERE id = ?", {p});
        // As with clients, an update that names nothing must not touch updated_at.
        repo->update_project(p, {});
        QCOMPARE(repo->get_project(p)->text("updated_at"), QString("old"));

        // No actor data is given, so the engagements have to stay as they are. An invalid QVariant
        // among the fields is the way to clear notes.
        repo->update_project(p, {.fields = {{"title", "Стало"}, {"total_amount", 900.0}, {"notes", QVariant()}}});
        const Row row = *repo->get_project(p);
        QCOMPARE(row.text("title"), QString("Стало"));
        QCOMPARE(row.real("total_amount"), 900.0);
        QVERIFY(row.text("updated_at") != "old");
        const Rows e = repo->get_project_actor_rows(p);
        QCOMPARE(e.size(), 1);
        // The mark is the proof that the engagement was kept: a row written anew without a mark
        // would read 0, as the next test shows.
        QCOMPARE(e[0].real("paid_to_actor"), 100.0);
    }

    void update_project_actor_rows()
    {
        const qint64 a = actor(*repo, "Анна");
        const qint64 b = actor(*repo, "Богдан");
        const qint64 p = repo->create_project({.client_id = client(*repo, "К"), .title = "Т", .created_date = "2024-01-01",
                                               .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = 100,
                                                                                .paid_to_actor = 100}}});
        exec_sql(c(), "UPDATE projects SET updated_at = 'old' WHERE id = ?", {p});
        // Rows replace every engagement, paid marks included; the project row is not touched.
        repo->update_project(p, {.actor_rows = QVector<ActorRow>{{.voice_actor_id = b, .fee = 50, .fee_currency = "eur"},
                                                                 {.voice_actor_id = a, .fee = 100}}});
        Rows e = repo->get_project_actor_rows(p);
        // The engagements come back in the order in which the new rows were given, not by name or
        // by actor id.
        QCOMPARE(texts(e, "voice_actor_name"), QStringList({"Богдан", "Анна"}));
        QCOMPARE(e[0].text("fee_currency"), QString("EUR"));
        // This actor was paid 100 before. The new row carries no mark, and the old one must not be
        // taken over, so a caller who wants to keep it has to pass it along.
        QCOMPARE(e[1].real("paid_to_actor"), 0.0);
        QCOMPARE(repo->get_project(p)->text("updated_at"), QString("old"));

        // An empty list is not the same as no list: it removes all engagements, while leaving
        // actor_rows unset keeps them.
        repo->update_project(p, {.actor_rows = QVector<ActorRow>{}});
        QVERIFY(repo->get_project_actor_rows(p).isEmpty());
    }

    void update_project_single_engagement()
    {
        const qint64 a = actor(*repo, "Анна");
        const qint64 b = actor(*repo, "Богдан");
        // The same actor may take part twice in one project. Both engagements have to give way to
        // the single one that follows.
        const qint64 p = repo->create_project({.client_id = client(*repo, "К"), .title = "Т", .created_date = "2024-01-01",
                                               .actor_rows = QVector<ActorRow>{{.voice_actor_id = a}, {.voice_actor_id = a}}});
        ProjectUpdate single;
        single.voice_actor_id = std::optional<qint64>(b);
        single.voice_actor_name_snapshot = " Богдан ";
        single.actor_fee = 250;
        single.fee_currency = "pln";
        single.paid_to_actor = 250.7;
        repo->update_project(p, single);
        Rows e = repo->get_project_actor_rows(p);
        QCOMPARE(e.size(), 1);
        QCOMPARE(e[0].integer("voice_actor_id"), b);
        QCOMPARE(e[0].text("voice_actor_name_snapshot"), QString("Богдан"));
        QCOMPARE(e[0].text("fee_currency"), QString("PLN"));
        // The mark given as 250.7 reads back as 250, the fee of the engagement, just as a mark of
        // 2.9 became 700 in the creation test.
        QCOMPARE(e[0].value("paid_to_actor"), QVariant(qint64(250)));

        // The same arguments by name among the fields; a null actor clears the engagements.
        repo->update_project(p, {.fields = {{"voice_actor_id", QVariant()}, {"title", "Без актора"}}});
        QVERIFY(repo->get_project_actor_rows(p).isEmpty());
        QCOMPARE(repo->get_project(p)->text("title"), QString("Без актора"));
        // The engagements were cleared just before, so the new one starts from defaults: UAH
        // again, not the PLN of the earlier engagement.
        repo->update_project(p, {.fields = {{"voice_actor_id", a}, {"actor_fee", 10.0}}});
        e = repo->get_project_actor_rows(p);
        QCOMPARE(e.size(), 1);
        QCOMPARE(e[0].real("fee"), 10.0);
        QCOMPARE(e[0].text("fee_currency"), QString("UAH"));
    }

    void update_project_refuses_unknown_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("id") << "id";
        // client_name appears in the rows that get_project returns but is computed there, so it
        // cannot be written back.
        QTest::newRow("computed field") << "client_name";
        QTest::newRow("sql in the name") << "title = 'x' WHERE 1 = 1; --";
        QTest::newRow("empty") << "";
    }

    void update_project_refuses_unknown_names()
    {
        QFETCH(QString, name);
        const qint64 a = actor(*repo, "Анна");
        const qint64 p = repo->create_project({.client_id = client(*repo, "К"), .title = "Т", .created_date = "2024-01-01",
                                               .actor_rows = QVector<ActorRow>{{.voice_actor_id = a}}});
        // The refused name comes with a valid title and with an empty actor list that would remove
        // the engagement. Neither may take effect, so the title and the engagement are both read
        // again below.
        expect_error([&] {
            repo->update_project(p, {.fields = {{"title", "Змінено"}, {name, 1}},
                                     .actor_rows = QVector<ActorRow>{}});
        }, "Unknown project field: " + name);
        QCOMPARE(repo->get_project(p)->text("title"), QString("Т"));
        QCOMPARE(repo->get_project_actor_rows(p).size(), 1);
    }

    void update_project_is_all_or_nothing()
    {
        const qint64 a = actor(*repo, "Анна");
        const qint64 p = repo->create_project({.client_id = client(*repo, "К"), .title = "Було", .created_date = "2024-01-01",
                                               .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = 5}}});
        // The new title is valid and the actor is not. For the old title and the old fee of 5 to
        // be there afterwards, the fields and the replacement of engagements have to share one
        // transaction.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 repo->update_project(p, {.fields = {{"title", "Стало"}},
                                                          .actor_rows = QVector<ActorRow>{{.voice_actor_id = 999}}}));
        QCOMPARE(repo->get_project(p)->text("title"), QString("Було"));
        const Rows e = repo->get_project_actor_rows(p);
        QCOMPARE(e.size(), 1);
        QCOMPARE(e[0].real("fee"), 5.0);
        // A status passed as a field is checked strictly and throws. set_project_work_status is
        // lenient instead and turns an unknown word into IN_PROGRESS.
        QVERIFY_THROWS_EXCEPTION(std::exception, repo->update_project(p, {.fields = {{"work_status", "DONE"}}}));
        QCOMPARE(repo->get_project(p)->text("work_status"), QString("IN_PROGRESS"));
    }

    void get_project_fields()
    {
        // The two names differ so that the checks on client_name can tell which one was used.
        const qint64 cl = repo->create_client({.display_name = "Відображення", .company_name = "ТОВ Компанія"});
        const qint64 a = actor(*repo, "Анна");
        const qint64 b = actor(*repo, "Богдан");
        const qint64 p = repo->create_project(
            {.client_id = cl, .title = "Т", .created_date = "2024-01-01",
             .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = 100, .fee_currency = "UAH",
                                              .paid_to_actor = 100},
                                             {.voice_actor_id = b, .voice_actor_name_snapshot = "Богдан (знімок)",
                                              .fee = 20, .fee_currency = "USD"}}});
        // The rename before the deletion matters: the name that survives must be the latest one,
        // "Анна Нова", not the one from the time the project was created.
        repo->update_voice_actor(a, {.display_name = "Анна Нова"});
        repo->delete_voice_actor(a);                                   // deleted actors keep their name
        // With the link to the actor removed, the snapshot is the last source of a name, so
        // "Богдан (знімок)" has to appear in place of "Богдан".
        exec_sql(c(), "UPDATE project_voice_actors SET voice_actor_id = NULL WHERE voice_actor_id = ?", {b});
        const Row row = *repo->get_project(p);
        QCOMPARE(row.text("client_name"), QString("ТОВ Компанія"));
        QCOMPARE(row.text("voice_actor_name"), QString("Анна Нова, Богдан (знімок)"));
        QCOMPARE(row.integer("actor_count"), 2);
        QCOMPARE(row.real("actor_fee"), 120.0); // whatever the currencies
        QCOMPARE(row.real("paid_to_actor"), 100.0);
        const QVariantList actor_rows = row.value("actor_rows").toList();
        QCOMPARE(actor_rows.size(), 2);
        QCOMPARE(actor_rows[0].toMap().value("voice_actor_name").toString(), QString("Анна Нова"));
        QCOMPARE(actor_rows[1].toMap().value("fee_currency").toString(), QString("USD"));

        // An empty company name counts as missing, and the client is then shown under its display
        // name.
        repo->update_client(cl, {{"company_name", ""}});
        QCOMPARE(repo->get_project(p)->text("client_name"), QString("Відображення"));

        // A project without actors must give empty text and zeros. Sums over no rows are NULL in
        // SQL, so these fields need a default of their own.
        const qint64 bare = project(*repo, cl, {.title = "Без акторів", .amount = 100});
        const Row b_row = *repo->get_project(bare);
        QCOMPARE(b_row.text("voice_actor_name"), QString(""));
        QCOMPARE(b_row.integer("actor_count"), 0);
        QCOMPARE(b_row.real("actor_fee"), 0.0);
        QCOMPARE(b_row.integer("paid_to_actor"), 0);
        QVERIFY(b_row.value("actor_rows").toList().isEmpty());
        // An unknown id gives an empty optional and no exception, so callers have to test the
        // result before using it.
        QVERIFY(!repo->get_project(123456));
    }

    void list_projects_filters_and_order()
    {
        const qint64 cl = client(*repo, "Студія Звук");
        const qint64 done_paid = project(*repo, cl, {.title = "Завершений оплачений", .date = "2024-06-01",
                                                     .status = "COMPLETED", .paid = 1, .amount = 100});
        const qint64 done = project(*repo, cl, {.title = "Завершений", .date = "2024-05-01", .status = "COMPLETED",
                                                .amount = 100});
        const qint64 a = project(*repo, cl, {.title = "А", .date = "2024-02-01", .amount = 100});
        const qint64 b = project(*repo, cl, {.title = "Б", .date = "2024-02-01", .amount = 100});
        // This project has the latest date of all and still belongs after the unpaid ones in
        // progress, because the payment mark weighs more than the date.
        const qint64 paid = project(*repo, cl, {.title = "Оплачений", .date = "2025-01-01", .paid = 1, .amount = 100});
        const qint64 old = project(*repo, cl, {.title = "Старий", .date = "2023-01-01", .amount = 100});

        // The default list leaves out just the project that is both completed and paid. Work in
        // progress stays even when paid, and completed work stays while money is owed.
        QCOMPARE(ids(repo->list_projects()), QVector<qint64>({b, a, old, paid, done}));
        QCOMPARE(ids(repo->list_projects({.show_all = true})), QVector<qint64>({b, a, old, paid, done, done_paid}));
        // The debtor filter keeps all unpaid projects whatever their status. Since it already
        // drops the paid ones, show_all in the next check changes nothing.
        QCOMPARE(ids(repo->list_projects({.show_debtors_only = true})), QVector<qint64>({b, a, old, done}));
        QCOMPARE(ids(repo->list_projects({.show_all = true, .show_debtors_only = true})),
                 QVector<qint64>({b, a, old, done}));

        // A completed project leaves the default list once it is paid.
        repo->update_project(done, {.fields = {{"client_paid", 1}}});
        QVERIFY(!ids(repo->list_projects()).contains(done));
        QVERIFY(ids(repo->list_projects({.show_all = true})).contains(done));

        const Row first = repo->list_projects().first();
        for (const char* key : {"id", "project_number", "client_id", "title", "created_date", "work_status",
                                "client_paid", "currency", "total_amount", "notes", "project_folder_path",
                                "created_at", "updated_at", "client_name", "voice_actor_name", "actor_count",
                                "actor_fee", "paid_to_actor"})
            QVERIFY2(first.keys().contains(key), key);
        // The list of single engagements belongs to get_project; the listing carries the combined
        // names, the count and the sums instead.
        QVERIFY(!first.keys().contains("actor_rows"));
        QCOMPARE(first.text("client_name"), QString("Студія Звук"));
    }

    // The projects page's listing gives the same projects in the same order
    // as the full listing, with the same values, for every filter: whole
    // list (clients' names read apart), search and first screenful (joined).
    void list_project_lines_match_the_full_listing_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("debtors");
        QTest::addColumn<bool>("show_all");
        QTest::addColumn<int>("limit");
        // A limit of 0 means no limit, as the check for all four projects at the end of the test
        // confirms.
        QTest::addRow("whole list") << QString() << false << true << 0;
        QTest::addRow("debtors") << QString() << true << true << 0;
        QTest::addRow("active") << QString() << false << false << 0;
        QTest::addRow("search by client") << QString("Звук") << false << true << 0;
        QTest::addRow("first screenful") << QString() << false << true << 2;
    }
    void list_project_lines_match_the_full_listing()
    {
        QFETCH(QString, search);
        QFETCH(bool, debtors);
        QFETCH(bool, show_all);
        QFETCH(int, limit);
        // Company and display name differ for this client, so a line showing the wrong one of them
        // is caught.
        const qint64 cl = client(*repo, {.company = "Студія Звук", .display = "Олена"});
        const qint64 other = client(*repo, "Іван Петренко");
        project(*repo, cl, {.title = "Завершений", .date = "2024-05-01", .status = "COMPLETED", .amount = 100});
        project(*repo, cl, {.title = "Оплачений", .date = "2025-01-01", .paid = 1, .amount = 120.5, .currency = "USD"});
        project(*repo, other, {.title = "А", .date = "2024-02-01", .amount = 100});
        project(*repo, other, {.title = "Б", .date = "2024-02-01", .status = "COMPLETED", .paid = 1, .amount = 100});
        const ListProjectsOptions options{
            .search = search, .show_all = show_all, .show_debtors_only = debtors, .limit = limit};
        const Rows full = repo->list_projects(options);
        const std::vector<ListedProject> lines = repo->list_project_lines(options);
        // Two empty listings would agree without comparing anything, so each data row must find at
        // least one project.
        QVERIFY(!full.isEmpty());
        // The sizes must match before the loop, which uses the index of the full listing to read
        // from lines.
        QCOMPARE(qsizetype(lines.size()), full.size());
        for (int i = 0; i < full.size(); ++i) {
            const ListedProject& line = lines[size_t(i)];
            const Row& row = full[i];
            QCOMPARE(line.id, row.integer("id"));
            QCOMPARE(line.project_number, row.value("project_number"));
            QCOMPARE(line.created_date, row.text("created_date"));
            QCOMPARE(line.title, row.text("title"));
            QCOMPARE(line.client_id, std::optional<qint64>(row.integer("client_id")));
            QCOMPARE(line.client_name, row.text("client_name"));
            QCOMPARE(line.work_status, row.text("work_status"));
            QCOMPARE(line.client_paid, row.value("client_paid"));
            QCOMPARE(line.currency, row.text("currency"));
            QCOMPARE(line.total_amount, row.value("total_amount"));
            // The company's name, else the display name.
            QCOMPARE(line.client_name, QString(line.client_id == cl ? "Студія Звук" : "Іван Петренко"));
        }
        // Just one data row has no search, filter or limit; there the listing must hold all the
        // projects created above.
        if (search.isEmpty() && show_all && !debtors && !limit)
            QCOMPARE(full.size(), 4);
    }

    void list_projects_limit_gives_the_first_in_order_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("debtors");
        // Twelve projects exist and six of them are unpaid. 1 and 3 cut both lists, 7 cuts the
        // full list but exceeds the debtors, and 50 exceeds both.
        for (const int limit : {1, 3, 7, 50})
            for (const bool debtors : {false, true})
                QTest::addRow("%d%s", limit, debtors ? " debtors" : "") << limit << debtors;
    }
    void list_projects_limit_gives_the_first_in_order()
    {
        QFETCH(int, limit);
        QFETCH(bool, debtors);
        const qint64 cl = client(*repo, "Студія Звук");
        // The remainders by 4, 3 and 2 mix dates, statuses and marks, and leave ties. Numbers 4
        // and 8, for instance, are both unpaid, in progress and dated 2024-01-01, so the id alone
        // decides between them.
        for (int i = 0; i < 12; ++i)
            project(*repo, cl, {.title = QString("П%1").arg(i), .date = QString("2024-0%1-01").arg(1 + i % 4),
                                .status = i % 3 == 0 ? "COMPLETED" : "IN_PROGRESS", .paid = i % 2, .amount = 100});
        const Rows full = repo->list_projects({.show_all = true, .show_debtors_only = debtors});
        const Rows first = repo->list_projects({.show_all = true, .show_debtors_only = debtors, .limit = limit});
        // A limited listing has to be the beginning of the full one. When the limit is larger than
        // the list, mid returns the whole list, so the same check serves both cases.
        QCOMPARE(ids(first), ids(full).mid(0, limit));
        const std::vector<ListedProject> lines =
            repo->list_project_lines({.show_all = true, .show_debtors_only = debtors, .limit = limit});
        QVector<qint64> line_ids;
        for (const ListedProject& line : lines)
            line_ids.append(line.id);
        QCOMPARE(line_ids, ids(full).mid(0, limit));
    }

    // The first screenful of the list is read along an index in the list's
    // order: SQLite neither sorts the table nor looks at every row.
    void list_projects_limit_reads_along_the_order_index()
    {
        const qint64 cl = client(*repo, "Студія Звук");
        // One project is enough, because the test reads the query plan and does not measure time
        // or rows.
        project(*repo, cl, {.title = "А", .amount = 100});
        struct Capture {
            static int on_statement(unsigned, void* self, void* stmt, void*)
            {
                // sqlite3_sql returns the text the statement was prepared from, with its
                // placeholders left in, so it can be prepared again below. The copy into a QString
                // is needed because the original text goes away with the statement.
                static_cast<QStringList*>(self)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))));
                return 0;
            }
        };
        QStringList statements;
        sqlite3_trace_v2(c().handle(), SQLITE_TRACE_STMT, &Capture::on_statement, &statements);
        repo->list_project_lines({.show_all = true, .limit = 60});
        // Tracing ends before the plan is asked for. Otherwise the EXPLAIN query would be recorded
        // too, and the callback would still point to a local list after the test.
        sqlite3_trace_v2(c().handle(), 0, nullptr, nullptr);
        QCOMPARE(statements.size(), 1);
        // EXPLAIN QUERY PLAN describes the query without running it, so parameters in the captured
        // text can stay unbound.
        const Rows plan = query_rows(c(), "EXPLAIN QUERY PLAN " + statements.first());
        QStringList details;
        for (const Row& step : plan)
            details << step.text("detail");
        const QString text = details.join(" / ");
        QVERIFY2(text.contains("idx_projects_list_order"), qPrintable(text));
        // SQLite reports a temporary B-tree when it has to sort for itself. Its absence shows that
        // the index already delivers the rows in the order of the list.
        QVERIFY2(!text.contains("TEMP B-TREE"), qPrintable(text));
    }

    void list_unpaid_project_sums_per_client_and_currency()
    {
        const qint64 a = client(*repo, "Альфа");
        const qint64 b = client(*repo, "Бета");
        project(*repo, a, {.title = "1", .date = "2024-01-01", .amount = 100});
        project(*repo, a, {.title = "2", .date = "2024-01-02", .status = "COMPLETED", .amount = 50.5});
        project(*repo, a, {.title = "3", .date = "2024-01-03", .paid = 1, .amount = 1000}); // paid
        project(*repo, a, {.title = "4", .date = "2024-01-04", .status = "COMPLETED", .amount = 7, .currency = "USD"});
        project(*repo, b, {.title = "5", .date = "2024-01-05", .amount = 3, .currency = "USD"});
        project(*repo, b, {.title = "6", .date = "2024-01-06", .status = "COMPLETED", .paid = 1, .amount = 9,
                           .currency = "USD"}); // paid
        // Rows for the same client and currency are added up here, so the test does not depend on
        // how many rows the store splits a sum into.
        QMap<QString, double> sums;
        for (const Row& row : repo->list_unpaid_project_sums())
            sums[row.text("client_id") + " " + row.text("currency")] += row.real("total_amount");
        // For the first client 100 + 50.5 gives 150.5 UAH: completed and running projects count
        // alike, and the paid 1000 is left out. These amounts are exact in binary, so the maps can
        // be compared without a tolerance.
        const QMap<QString, double> expected{{QString::number(a) + " UAH", 150.5},
                                             {QString::number(a) + " USD", 7},
                                             {QString::number(b) + " USD", 3}};
        QCOMPARE(sums, expected);
    }

    void list_projects_search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("titles");
        // The date is stored as text that begins with year and month, so a month is found as part
        // of it. The project of the 20th comes before that of the 2nd, the newest first.
        QTest::newRow("month of created_date") << "2024-03" << QStringList({"Березневий", "Реклама"});
        QTest::newRow("title cyrillic case") << "РЕКЛАМА" << QStringList({"Реклама"});
        QTest::newRow("project number") << "777" << QStringList({"Реклама"});
        QTest::newRow("client display name") << "звук" << QStringList({"Квітневий", "Реклама"});
        QTest::newRow("client company name") << "тов" << QStringList({"Березневий"});
        QTest::newRow("percent") << "%" << QStringList({"Квітневий", "Березневий", "Реклама"});
        QTest::newRow("nothing") << "жодного" << QStringList();
    }

    void list_projects_search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, titles);
        const qint64 sound = client(*repo, "Студія Звук");
        const qint64 other = repo->create_client({.display_name = "Інший", .company_name = "ТОВ Інший"});
        project(*repo, other, {.title = "Березневий", .date = "2024-03-20", .amount = 100});
        const qint64 ad = project(*repo, sound, {.title = "Реклама", .date = "2024-03-02", .amount = 100});
        project(*repo, sound, {.title = "Квітневий", .date = "2024-04-01", .amount = 100});
        // The number is set by hand to a value that occurs in no title or date, so the search for
        // 777 can match through the project number alone.
        repo->update_project(ad, {.fields = {{"project_number", 777}}});
        QCOMPARE(texts(repo->list_projects({.search = search}), "title"), titles);
    }

    void listings_read_a_fixed_number_of_statements()
    {
        // The listings assemble per-client, per-actor and per-project data from
        // a few grouped queries: the statement count does not grow with the rows.
        auto fill = [&](int clients) {
            for (int i = 0; i < clients; ++i) {
                const qint64 cl = client(*repo, QString("Клієнт %1").arg(i));
                const qint64 a = actor(*repo, QString("Актор %1").arg(i));
                repo->add_client_payment(cl, "2024-01-01", 100);
                repo->add_voice_actor_payment(a, "2024-01-01", 100);
                // Three projects for each client make the rows per client grow as well, which
                // would expose a query repeated for each project.
                for (int k = 0; k < 3; ++k)
                    repo->create_project({.client_id = cl, .title = "Т", .created_date = "2024-01-01",
                                          .total_amount = 50,
                                          .actor_rows = QVector<ActorRow>{{.voice_actor_id = a, .fee = 10}}});
            }
        };
        // The counter is created just before the call and read before it goes out of scope, so it
        // sees the statements of that call and nothing from the set-up.
        auto statements = [&](const std::function<void()>& call) {
            StatementCounter counter(c());
            call();
            return counter.count();
        };
        auto measure = [&] {
            // The client id is fetched outside the counted calls, so this query does not add to
            // their numbers.
            const qint64 some_client = query_value(c(), "SELECT MIN(id) FROM clients").toLongLong();
            return QVector<int>{
                statements([&] { repo->list_clients(); }),
                statements([&] { repo->list_clients("клієнт", true); }),
                statements([&] { repo->list_voice_actors(); }),
                statements([&] { repo->list_projects({.show_all = true}); }),
                statements([&] { repo->list_projects({.search = "т"}); }),
                statements([&] { repo->list_client_projects(some_client); }),
                statements([&] { repo->get_total_clients_debt_map(); }),
                statements([&] { repo->count_debtor_clients(); }),
            };
        };
        fill(2);
        const QVector<int> small = measure();
        fill(20);
        const QVector<int> large = measure();
        // Both vectors list the same calls in the same order, with 6 projects in the first round
        // and 66 in the second. A count that grew with the data would differ at its own position.
        QCOMPARE(large, small);
        // Equal counts alone would also accept a large constant, so each call gets an upper bound
        // too.
        for (int n : large)
            QVERIFY2(n <= 4, qPrintable(QString::number(n)));
        // (2 + 20) clients with 3 projects each make 66, which confirms that the second round
        // really measured the larger store.
        QCOMPARE(repo->list_projects({.show_all = true}).size(), 66);
        QCOMPARE(repo->list_projects({.show_all = true}).first().text("voice_actor_name").left(6), QString("Актор "));
    }

    void list_projects_for_ids()
    {
        const qint64 cl = client(*repo, "К");
        const qint64 other = client(*repo, "Інший");
        const qint64 late = project(*repo, cl, {.title = "Пізній", .date = "2024-05-01", .amount = 100});
        const qint64 early = project(*repo, cl, {.title = "Ранній", .date = "2024-01-01", .amount = 100});
        const qint64 same_day = project(*repo, cl, {.title = "Той самий день", .date = "2024-01-01", .amount = 100});
        const qint64 foreign = project(*repo, other, {.title = "Чужий", .date = "2023-01-01", .amount = 100});
        {
            // The block limits the counter to these two calls. A list that is empty, or holds
            // nothing but null ids, has to give an empty result without running any statement.
            StatementCounter counter(c());
            QVERIFY(repo->list_projects_for_ids({}).isEmpty());
            QVERIFY(repo->list_projects_for_ids({std::nullopt, std::nullopt}).isEmpty());
            QCOMPARE(counter.count(), 0);
        }
        const Rows all = repo->list_projects_for_ids({late, std::nullopt, early, foreign, same_day, 999});
        // The order here is oldest first, the opposite of the project lists, and then by id within
        // a day. The null id and the unknown 999 are passed over without an error.
        QCOMPARE(ids(all), QVector<qint64>({foreign, early, same_day, late}));
        QCOMPARE(all.first().keys(), QStringList({"id", "project_number", "created_date", "title", "work_status",
                                                  "client_paid", "currency", "total_amount"}));
        // The second argument keeps the projects of one client, so the foreign id drops out even
        // though it was asked for.
        QCOMPARE(ids(repo->list_projects_for_ids({late, early, foreign}, cl)), QVector<qint64>({early, late}));
        QVERIFY(repo->list_projects_for_ids({foreign}, cl).isEmpty());
    }

    void folder_path_and_work_status()
    {
        const qint64 a = actor(*repo, "Анна");
        const qint64 p = repo->create_project({.client_id = client(*repo, "К"), .title = "Т", .created_date = "2024-01-01",
                                               .actor_rows = QVector<ActorRow>{{.voice_actor_id = a}}});
        QCOMPARE(repo->get_project_folder_path(p), QString(""));
        // A project that does not exist gives the same empty path as one without a folder, so the
        // result cannot be used to test whether a project exists.
        QCOMPARE(repo->get_project_folder_path(999), QString(""));
        repo->set_project_folder_path(p, "/root/Projects/2024/01/К/Т");
        QCOMPARE(repo->get_project_folder_path(p), QString("/root/Projects/2024/01/К/Т"));
        // A null QString is stored as empty text and not as NULL. The column starts out as NULL,
        // so both forms of "no folder" can occur in the table.
        repo->set_project_folder_path(p, QString());
        QVERIFY(!repo->get_project(p)->is_null("project_folder_path"));
        QCOMPARE(repo->get_project_folder_path(p), QString(""));

        exec_sql(c(), "UPDATE projects SET updated_at = 'old' WHERE id = ?", {p});
        // The status is trimmed and turned to capitals before it is stored, so the blanks and
        // small letters do no harm.
        repo->set_project_work_status(p, "  completed ");
        QCOMPARE(repo->get_project(p)->text("work_status"), QString("COMPLETED"));
        QVERIFY(repo->get_project(p)->text("updated_at") != "old");
        // An unknown word does not raise an error and does not keep the old value either:
        // COMPLETED falls back to IN_PROGRESS.
        repo->set_project_work_status(p, "finished");
        QCOMPARE(repo->get_project(p)->text("work_status"), QString("IN_PROGRESS"));
        QCOMPARE(repo->get_project_actor_rows(p).size(), 1);
    }

    void delete_project_keeps_documents()
    {
        const qint64 cl = client(*repo, "К");
        const qint64 a = actor(*repo, "Анна");
        const qint64 p = repo->create_project({.client_id = cl, .title = "Т", .created_date = "2024-01-01",
                                               .actor_rows = QVector<ActorRow>{{.voice_actor_id = a}}});
        const qint64 q = project(*repo, cl, {.title = "Другий", .amount = 100});
        exec_sql(c(), "INSERT INTO documents (doc_type, client_id, doc_number, created_date, file_path, created_at, "
                      "updated_at) VALUES ('INVOICE', ?, 'Р1', '01.01.2024', '/x.pdf', 'x', 'x')",
                 {cl});
        // The id has to be read right after the document is inserted, because the inserts into
        // document_projects below would replace it as the last one.
        const qint64 doc = last_insert_id(c());
        // The document covers both projects, so deleting one must remove one link and leave the
        // other.
        for (qint64 id : {p, q})
            exec_sql(c(), "INSERT INTO document_projects (document_id, project_id, project_number_snapshot, "
                          "project_title_snapshot, project_date_snapshot, amount_snapshot, currency_snapshot, created_at) "
                          "VALUES (?, ?, 1, 'Т', '2024-01-01', 1, 'UAH', 'x')",
                     {doc, id});
        repo->delete_project(p);
        QVERIFY(!repo->get_project(p));
        QCOMPARE(count("SELECT COUNT(*) FROM project_voice_actors"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM documents"), 1);
        // Of the two links just the one to the remaining project is left, while the document
        // itself stays in place.
        QCOMPARE(count("SELECT COUNT(*) FROM document_projects WHERE document_id = ?", {doc}), 1);
        QVERIFY(repo->get_voice_actor(a));
    }
};

// This main function creates a QCoreApplication, so the tests run without a display, and nothing
// added here may need widgets or other GUI classes.
QTEST_GUILESS_MAIN(TestRepoClientsProjects)
#include "test_repo_clients_projects.moc"
