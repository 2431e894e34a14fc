// The studio-wide search: what each query finds first, how matches rank,
// and the index following every write of the store.
#include "core/search/search_text.h"
#include "core/search/studio_search.h"
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"

#include <QtTest>

namespace {

// The hit whose line starts with `text`, or null.
const SearchHit* find_hit(const SearchResults& results, const QString& text)
{
    // The pointer points into `results`, so the caller keeps the results in a variable for as long
    // as it uses the hit. Only listed hits are looked at: one cut off by the per-kind limit counts
    // as not found.
    for (const SearchGroup& g : results.groups)
        for (const SearchHit& h : g.hits)
            if (h.text.startsWith(text))
                return &h;
    return nullptr;
}

} // namespace

// Qt calls init() and cleanup() around each test function and each data row, so every case starts
// from the same freshly filled studio and may rename or delete in it without disturbing the next
// one.
class TestStudioSearch : public QObject {
    Q_OBJECT

private:
    // The repository and the search are both built on the studio's connection. Members are
    // destroyed in reverse order of declaration, so the studio stays first here and goes last.
    std::unique_ptr<TempStudio> studio;
    std::unique_ptr<Repo> repo;
    std::unique_ptr<StudioSearch> search;
    // Ids of the rows that init() writes, set anew for each case. They mean nothing before init()
    // has run.
    qint64 svarog = 0, pavlenko = 0, pavlo = 0, project_1042 = 0, invoice = 0;

    // Searches the current studio. The limit of 8 hits per kind is what
    // at_most_the_limit_with_the_count_of_the_rest() counts on, so a new default changes its
    // numbers.
    SearchResults find(const QString& query, int per_kind = 8)
    {
        return search->search(query, {.per_kind = per_kind});
    }

private slots:
    // Fills the studio with rows that compete for the same queries, then builds the search over
    // them. Adding a row here can change which hit comes first, or how many there are, in tests
    // further down.
    void init()
    {
        studio = std::make_unique<TempStudio>();
        repo = std::make_unique<Repo>(*studio->conn);
        Repo& r = *repo;
        // The phone's digits end in 1042, which is also a project's number and part of another
        // project's title. The company and display names differ, so the tests can tell that a
        // result line begins with the company.
        svarog = client(r, ClientOptions{.company = QStringLiteral("ТОВ «Сварог Маркетинг»"),
                                         .display = QStringLiteral("Сварог Маркетинг"),
                                         .person = QStringLiteral("Козак Віталій"),
                                         .email = QStringLiteral("info@svarog.ua"),
                                         .phone = QStringLiteral("+380 67 555 10 42")});
        pavlenko = client(r, ClientOptions{.company = QStringLiteral("ФОП Павленко Ірина"),
                                           .person = QStringLiteral("Павленко Ірина Олегівна"),
                                           .email = QStringLiteral("iryna@gmail.com"),
                                           .phone = QStringLiteral("+380 50 111 22 33")});
        r.update_client(pavlenko, {{QStringLiteral("notes"), QStringLiteral("Дзвонити після обіду")}});
        // From here on, pairs of names that differ in one letter (Єва and Ева, Їжак and Іжак) and
        // a name with a typographic apostrophe. Folding the letters together or keeping the
        // apostrophes apart would each break a row of first_result_data().
        client(r, ClientOptions{.company = QStringLiteral("Єва Продакшн")});
        client(r, ClientOptions{.company = QStringLiteral("Ева Медіа")});
        client(r, ClientOptions{.company = QStringLiteral("Мар’яна Студія")});
        client(r, ClientOptions{.company = QStringLiteral("Їжак Фільм")});
        client(r, ClientOptions{.company = QStringLiteral("Іжак Груп")});
        pavlo = actor(r, QStringLiteral("Павло Коваль"),
                      {.phone = QStringLiteral("+380 63 123 45 67"), .email = QStringLiteral("pavlo.koval@ukr.net")});
        actor(r, QStringLiteral("Олена Мирна"));

        project_1042 = project(r, svarog, {.title = QStringLiteral("Дубляж серіалу «Вовки»"), .amount = 9000});
        // The number is set by an update, so the tests know it. The note's apostrophe is the
        // typographic one, while the query for it uses the straight one.
        r.update_project(project_1042, {.fields = {{QStringLiteral("project_number"), 1042},
                                                   {QStringLiteral("notes"), QStringLiteral("Записати до п’ятниці")}}});
        // A rival for the query "1042": the number stands in the title as a whole word, yet the
        // project numbered 1042 has to come first.
        project(r, pavlenko, {.title = QStringLiteral("Реклама кави 1042 мл"), .amount = 500});
        project(r, pavlenko, {.title = QStringLiteral("Аудіокнига"), .amount = 700});

        r.add_client_payment(pavlenko, QStringLiteral("2024-03-12"), 1500.0, QStringLiteral("UAH"),
                             QStringLiteral("аванс за ролик"));
        // "1500" is also the beginning of 15000, so this payment shows whether the exact amount
        // outranks a longer one.
        r.add_client_payment(pavlenko, QStringLiteral("2024-03-13"), 15000.0);
        r.add_voice_actor_payment(pavlo, QStringLiteral("2024-04-01"), 2750.5, QStringLiteral("USD"));

        // The words of the file name are joined by underscores only in the path, which makes the
        // "рахунок_сварог" query a test of the path.
        invoice = r.create_document({.doc_type = QStringLiteral("INVOICE"),
                                     .client_id = svarog,
                                     .doc_number = QStringLiteral("Р-0915-03012027"),
                                     .total_amount = 9000,
                                     .created_date = QStringLiteral("03.01.2027"),
                                     .file_path = QStringLiteral("/tmp/invoices/Рахунок_Сварог_0915.pdf")});
        // The address is not the client's own info@ one, so "buh@" can lead to the letter and not
        // to the client's contact data.
        r.add_email_history({.client_id = svarog,
                             .document_id = invoice,
                             .sent_to_email = QStringLiteral("buh@svarog.ua"),
                             .subject_snapshot = QStringLiteral("Рахунок за березень")});

        // Created after all the rows above, so these come in through the first build. Whatever a
        // test writes later has to reach the index by being followed. The wait is needed because
        // first_result() expects ready results at once.
        search = std::make_unique<StudioSearch>(studio->conn);
        search->wait_until_ready();
    }

    void cleanup()
    {
        // The reverse of init(): what uses the connection goes before the studio that provides it.
        search.reset();
        repo.reset();
        studio.reset();
    }

    // Each row gives a query, the heading of the first group and the beginning of its first line.
    // `first` is compared as a prefix, so a row may stop before the amount's date or the client's
    // name.
    void first_result_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("via_layout");
        QTest::addColumn<QString>("absent"); // a line that must not be found at all

        QTest::newRow("client by name, any case") << "СВАРОГ" << "Замовники" << "ТОВ «Сварог Маркетинг»" << false << "";
        QTest::newRow("client by contact person") << "козак" << "Замовники" << "ТОВ «Сварог Маркетинг»" << false << "";
        QTest::newRow("client by e-mail") << "iryna@gmail" << "Замовники" << "ФОП Павленко Ірина" << false << "";
        // The blanks fall in different places: "067 555" is not in "+380 67 555 10 42" as written,
        // but 067555 is in its digits, 380675551042.
        QTest::newRow("client by phone with blanks") << "067 555" << "Замовники" << "ТОВ «Сварог Маркетинг»" << false << "";
        QTest::newRow("project by number, also in a phone and a title")
            << "1042" << "Проєкти" << "1042 · Дубляж серіалу «Вовки» — ТОВ «Сварог Маркетинг»" << false << "";
        QTest::newRow("project by title") << "вовки" << "Проєкти" << "1042 · Дубляж" << false << "";
        QTest::newRow("actor by first name") << "павло" << "Підрядники" << "Павло Коваль" << false << "";
        QTest::newRow("actor by phone") << "1234567" << "Підрядники" << "Павло Коваль" << false << "";
        QTest::newRow("document by number") << "р-0915" << "Документи" << "Рахунок Р-0915-03012027" << false << "";
        QTest::newRow("document by file name")
            << "рахунок_сварог" << "Документи" << "Рахунок Р-0915-03012027" << false << "";
        // The payment's date is stored as 2024-03-12 and shown as 12.03.2024. The four spellings
        // of this amount must all lead to the same payment.
        QTest::newRow("amount plain") << "1500" << "Оплати" << "1500.00 грн · 12.03.2024 — ФОП Павленко Ірина" << false
                                      << "";
        QTest::newRow("amount with a blank") << "1 500" << "Оплати" << "1500.00 грн" << false << "";
        QTest::newRow("amount with a comma") << "1500,00" << "Оплати" << "1500.00 грн" << false << "";
        QTest::newRow("amount with a full stop") << "1500.00" << "Оплати" << "1500.00 грн" << false << "";
        // One decimal is enough: 2750,5 is the same amount as the 2750.50 in the line, and USD is
        // shown as $.
        QTest::newRow("amount of an actor, one decimal") << "2750,5" << "Оплати" << "2750.50 $ · 01.04.2024 — Павло Коваль"
                                                         << false << "";
        QTest::newRow("payment by its comment") << "аванс" << "Оплати" << "1500.00 грн" << false << "";
        QTest::newRow("e-mail by subject") << "березень" << "Листи" << "Рахунок за березень — buh@svarog.ua" << false
                                           << "";
        QTest::newRow("e-mail by address") << "buh@" << "Листи" << "Рахунок за березень" << false << "";
        QTest::newRow("client note") << "після обіду" << "Нотатки" << "Замовник ФОП Павленко Ірина: Дзвонити після обіду"
                                     << false << "";
        QTest::newRow("project note with another apostrophe")
            << "п'ятниці" << "Нотатки" << "Проєкт 1042 · Дубляж серіалу «Вовки»: Записати до п’ятниці" << false << "";
        QTest::newRow("straight apostrophe") << "мар'яна" << "Замовники" << "Мар’яна Студія" << false << "";
        QTest::newRow("modifier apostrophe, capitals") << "МАРʼЯНА" << "Замовники" << "Мар’яна Студія" << false << "";
        // In this row and the next three, the near-identical name must be missing altogether, not
        // merely ranked lower.
        QTest::newRow("є is not е") << "єва" << "Замовники" << "Єва Продакшн" << false << "Ева Медіа";
        QTest::newRow("е is not є") << "ева" << "Замовники" << "Ева Медіа" << false << "Єва Продакшн";
        QTest::newRow("ї is not і") << "їжак" << "Замовники" << "Їжак Фільм" << false << "Іжак Груп";
        QTest::newRow("і is not ї") << "іжак" << "Замовники" << "Іжак Груп" << false << "Їжак Фільм";
        // The keys G f d k j carry п а в л о on a Ukrainian keyboard. `via_layout` is true here
        // because the query matched only after being converted.
        QTest::newRow("latin keys for cyrillic") << "Gfdkj" << "Підрядники" << "Павло Коваль" << true << "";
        // The other way round: ш к н т ф are the keys i r y n a, found in the client's e-mail
        // address.
        QTest::newRow("cyrillic keys for latin") << "шкнтф" << "Замовники" << "ФОП Павленко Ірина" << true << "";
    }

    void first_result()
    {
        QFETCH(QString, query);
        QFETCH(QString, heading);
        QFETCH(QString, first);
        QFETCH(bool, via_layout);
        QFETCH(QString, absent);
        const SearchResults results = find(query);
        QVERIFY(results.ready);
        const SearchHit* hit = results.first();
        // A failed check returns from the function, so the group and the hit below are read only
        // when there is one.
        QVERIFY2(hit, qPrintable(query));
        QCOMPARE(results.groups.front().heading, heading);
        QVERIFY2(hit->text.startsWith(first), qPrintable(hit->text));
        // Checked for the ordinary rows too: a match on the query as typed must not be reported as
        // a converted one.
        QCOMPARE(hit->via_layout, via_layout);
        if (!absent.isEmpty())
            QVERIFY2(!find_hit(results, absent), qPrintable(absent));
    }

    void exact_then_word_start_then_inside()
    {
        // Only the company name changes; the display name stays "Сварог Маркетинг". The company
        // name alone therefore has to make the exact match.
        repo->update_client(svarog, {{QStringLiteral("company_name"), QStringLiteral("Кава")}});
        client(*repo, ClientOptions{.company = QStringLiteral("Кавалер Студія")});
        client(*repo, ClientOptions{.company = QStringLiteral("Студія Кава-Бар")});
        client(*repo, ClientOptions{.company = QStringLiteral("Сонцекава")});
        const SearchResults results = find(QStringLiteral("кава"));
        const SearchGroup& clients = results.groups.front();
        QCOMPARE(clients.heading, QStringLiteral("Замовники"));
        // Also guards the indexes below, since a shorter list ends the test here.
        QCOMPARE(clients.hits.size(), size_t(4));
        QVERIFY(clients.hits[0].text.startsWith(QStringLiteral("Кава")));
        QCOMPARE(clients.hits[0].tier, SearchTier::Exact);
        // "Кавалер" begins with the query, and in "Студія Кава-Бар" the second word does. Both are
        // the same tier: the place of the word in the name does not matter.
        QCOMPARE(clients.hits[1].tier, SearchTier::WordStart);
        QCOMPARE(clients.hits[2].tier, SearchTier::WordStart);
        QCOMPARE(clients.hits[3].text, QStringLiteral("Сонцекава"));
        QCOMPARE(clients.hits[3].tier, SearchTier::Inside);
        // The word beginnings in the names' order.
        QVERIFY(clients.hits[1].text.startsWith(QStringLiteral("Кавалер")));
        QVERIFY(clients.hits[2].text.startsWith(QStringLiteral("Студія Кава-Бар")));
    }

    void at_most_the_limit_with_the_count_of_the_rest()
    {
        // Eleven titles, numbered 0 to 10. With 8 listed, the total stays 11 and more() gives 11 -
        // 8 = 3. The last one written ends in 10, a text no other title contains.
        for (int i = 0; i < 11; ++i)
            project(*repo, pavlenko, {.title = QStringLiteral("Озвучення ролика %1").arg(i)});
        const SearchResults results = find(QStringLiteral("озвучення"));
        QCOMPARE(results.groups.size(), size_t(1));
        QCOMPARE(results.groups[0].hits.size(), size_t(8));
        QCOMPARE(results.groups[0].total, 11);
        QCOMPARE(results.groups[0].more(), 3);
        // The newest project first among equals.
        QVERIFY(results.groups[0].hits[0].text.contains(QStringLiteral("ролика 10")));
    }

    // A document, a payment, a letter or a client's note opens the panel of the client or actor it
    // belongs to, on the tab that shows it.
    void targets_name_the_panel_and_tab()
    {
        using Panel = SearchTarget::Panel;
        using Tab = SearchTarget::Tab;
        struct Case {
            const char* query;
            Panel panel;
            qint64 id;
            Tab tab;
        };
        // A table inside the test and not a _data function, because Qt runs _data before init(),
        // when the ids are not yet filled in for the case.
        const Case cases[] = {
            {"сварог маркетинг", Panel::Client, svarog, Tab::Main},
            {"вовки", Panel::Project, project_1042, Tab::Main},
            {"коваль", Panel::VoiceActor, pavlo, Tab::Main},
            {"р-0915", Panel::Client, svarog, Tab::Documents},
            {"1500", Panel::Client, pavlenko, Tab::Payments},
            {"2750.50", Panel::VoiceActor, pavlo, Tab::Payments},
            {"березень", Panel::Client, svarog, Tab::Documents},
            {"після обіду", Panel::Client, pavlenko, Tab::Data},
        };
        // The first failing case ends the whole test, so the ones after it are not tried.
        for (const Case& c : cases) {
            const SearchResults results = find(QString::fromUtf8(c.query));
            const SearchHit* hit = results.first();
            QVERIFY2(hit, c.query);
            QCOMPARE(hit->target.panel, c.panel);
            QCOMPARE(hit->target.id, c.id);
            QCOMPARE(hit->target.tab, c.tab);
        }
    }

    void follows_create_rename_and_delete()
    {
        // Nothing matches beforehand, so later hits can only come from the writes below.
        QVERIFY(!find(QStringLiteral("Борщ")).first());
        const qint64 id = client(*repo, ClientOptions{.company = QStringLiteral("Борщ Медіа")});
        const qint64 p = project(*repo, id, {.title = QStringLiteral("Борщ у кадрі")});
        repo->add_client_payment(id, QStringLiteral("2024-05-01"), 777.0);
        // Two: the client, and the project by its title. The payment's line names the client as
        // well, but the client's name does not make the payment a match.
        QCOMPARE(find(QStringLiteral("борщ")).total(), 2);
        QVERIFY(find(QStringLiteral("777")).first());

        repo->update_client(id, {{QStringLiteral("company_name"), QStringLiteral("Вареник Медіа")}});
        const SearchResults renamed = find(QStringLiteral("вареник"));
        QVERIFY(renamed.first());
        QCOMPARE(renamed.first()->target.id, id);
        // The project's line names the client as it is called now.
        const SearchResults by_title = find(QStringLiteral("борщ у кадрі"));
        // The project's own row was not written by the rename, yet its line must change: a
        // client's update also has to refresh the records that mention the client.
        const SearchHit* project_hit = by_title.first();
        QVERIFY(project_hit);
        QVERIFY2(project_hit->text.endsWith(QStringLiteral("— Вареник Медіа")), qPrintable(project_hit->text));

        // Deleting the client takes its projects and payments with it.
        repo->delete_client(id);
        // The three queries cover the client, the project and the payment in turn. After the
        // rename "борщ" was left only in the project's title, so finding nothing shows that the
        // project is gone too.
        QVERIFY(!find(QStringLiteral("вареник")).first());
        QVERIFY(!find(QStringLiteral("борщ")).first());
        QVERIFY(!find(QStringLiteral("777")).first());
        Q_UNUSED(p);
    }

    void follows_a_removed_actor_and_an_undo()
    {
        // Shows that the payment can be found before the removal; without this, the check after it
        // would prove nothing.
        QVERIFY(find(QStringLiteral("2750,50")).first());
        repo->delete_voice_actor(pavlo);
        QVERIFY(!find(QStringLiteral("коваль")).first());
        QVERIFY2(!find(QStringLiteral("2750,50")).first(), "the removed actor's payment");
        // The removal is the latest write, so it is the action undone here. Another journaled
        // write in between would be undone in its place.
        const std::optional<qint64> last = last_undoable_action(*studio->conn);
        QVERIFY(last);
        undo_action(*studio->conn, *last);
        QVERIFY(find(QStringLiteral("коваль")).first());
        QVERIFY(find(QStringLiteral("2750,50")).first());
    }

    void follows_an_email_sent()
    {
        QVERIFY(!find(QStringLiteral("квітень")).first());
        // The letter goes to one client but carries another client's invoice. The hit must lead to
        // the client of the letter, not to the owner of the document.
        repo->add_email_history({.client_id = pavlenko,
                                 .document_id = invoice,
                                 .sent_to_email = QStringLiteral("iryna@gmail.com"),
                                 .subject_snapshot = QStringLiteral("Акт за квітень")});
        const SearchResults results = find(QStringLiteral("квітень"));
        const SearchHit* hit = results.first();
        QVERIFY(hit);
        QCOMPARE(hit->kind, SearchKind::Emails);
        QCOMPARE(hit->target.id, pavlenko);
    }

    void follows_a_write_outside_the_journal()
    {
        // A row written by no action of the store shows up all the same.
        exec_sql(*studio->conn,
                 "INSERT INTO clients (display_name, company_name, created_at, updated_at) "
                 "VALUES ('Тихий Запис', 'Тихий Запис', '', '')");
        QVERIFY(find(QStringLiteral("тихий")).first());
    }

    void a_write_during_the_build_is_not_lost()
    {
        // Replaces the ready search of init() with one that has not read anything yet.
        search = std::make_unique<StudioSearch>(studio->conn);
        search->start_build();
        // Written between the start of the build and the wait. Whether the build has already
        // passed the clients or not, the new one must be in the index when the wait ends.
        client(*repo, ClientOptions{.company = QStringLiteral("Поспішний Клієнт")});
        search->wait_until_ready();
        QVERIFY(find(QStringLiteral("поспішний")).first());
    }

    void a_commit_of_another_connection_reads_everything_anew()
    {
        {
            // A second connection to the same database file, gone at the end of the block. The
            // search was given only the studio's own connection, so it has to learn of this commit
            // in another way.
            ConnectionPtr other = ::connect(studio->db_path());
            Repo elsewhere(*other);
            client(elsewhere, ClientOptions{.company = QStringLiteral("Чужий Запис")});
        }
        // The search that notices answers from what it has and reads anew.
        find(QStringLiteral("чужий"));
        // Has to come after the search above, which is what starts the new reading. That search's
        // result is not checked, as it may still lack the new client.
        search->wait_until_ready();
        const SearchResults results = find(QStringLiteral("чужий"));
        QVERIFY(results.first());
        QCOMPARE(results.first()->kind, SearchKind::Clients);
        // Writes of its own connection are followed again afterwards.
        client(*repo, ClientOptions{.company = QStringLiteral("Свій Запис")});
        QVERIFY(find(QStringLiteral("свій запис")).first());
    }

    void a_second_search_leaves_the_first_listening()
    {
        {
            // Two searches on one connection. While both live, each must hear the write; when this
            // one is destroyed, it must not take the first one's listening with it.
            StudioSearch other(studio->conn);
            other.wait_until_ready();
            client(*repo, ClientOptions{.company = QStringLiteral("Обидва Чують")});
            QVERIFY(other.search(QStringLiteral("обидва")).first());
        }
        client(*repo, ClientOptions{.company = QStringLiteral("Після Другого")});
        // The first name was written while both searches lived, the second after one had gone. The
        // first search must have both.
        QVERIFY(find(QStringLiteral("обидва")).first());
        QVERIFY(find(QStringLiteral("після другого")).first());
    }

    void many_renames_keep_one_live_record()
    {
        // Each rename read between searches leaves an old copy behind until
        // the index drops them in one go.
        const int before = search->indexed(SearchKind::Clients);
        // The search after each rename makes the index read it by itself; without it, many renames
        // could be taken in together and few old copies would pile up.
        for (int i = 0; i < 1100; ++i) {
            repo->update_client(pavlenko, {{QStringLiteral("company_name"), QStringLiteral("Ім'я %1").arg(i)}});
            // Exactly one hit, although this client also has projects and payments whose lines
            // name it.
            QCOMPARE(find(QStringLiteral("ім'я %1").arg(i)).total(), 1);
        }
        QCOMPARE(search->indexed(SearchKind::Clients), before);
        // The last name is number 1099, so 1098 is the copy replaced most recently. The line after
        // it checks that dropping old copies left the other clients in place.
        QVERIFY(!find(QStringLiteral("ім'я 1098")).first());
        QVERIFY(find(QStringLiteral("сварог")).first());
    }

    void empty_query_finds_nothing()
    {
        // Blanks alone count as an empty query, and neither may match everything.
        QVERIFY(find(QStringLiteral("   ")).groups.empty());
        QVERIFY(find(QString()).groups.empty());
    }

    void amounts_however_written_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cents"); // -1: no amount
        // Amounts are compared in whole cents: 1500 becomes 150000, and in a row below 1500.5
        // becomes 150050, its single decimal being tens of cents.
        QTest::newRow("plain") << "1500" << qint64(150000);
        QTest::newRow("blank") << "1 500" << qint64(150000);
        QTest::newRow("no-break space") << QStringLiteral("1\u00A0500,00") << qint64(150000);
        QTest::newRow("comma") << "1500,00" << qint64(150000);
        QTest::newRow("full stop one decimal") << "1500.5" << qint64(150050);
        QTest::newRow("groups") << "1 234 567.89" << qint64(123456789);
        QTest::newRow("apostrophe groups") << "12'000" << qint64(1200000);
        // A group after a blank needs three digits, so "1 50" is no amount at all and is not read
        // as 150.
        QTest::newRow("bad group") << "1 50" << qint64(-1);
        QTest::newRow("three decimals") << "1500.000" << qint64(-1);
        QTest::newRow("words") << "1500 грн" << qint64(-1);
        // The plus sign and the two-digit group keep a phone number from being taken for money.
        QTest::newRow("a phone") << "+380 67" << qint64(-1);
    }

    void amounts_however_written()
    {
        QFETCH(QString, text);
        QFETCH(qint64, cents);
        const std::optional<qint64> got = query_amount_cents(text);
        // A missing amount becomes -1, which no row uses as a real one.
        QCOMPARE(got.value_or(-1), cents);
    }

    void layouts_both_ways()
    {
        // The capital G is folded first; the other inputs are already in lower case.
        QCOMPARE(layout_to_cyrillic(search_fold(QStringLiteral("Gfdkj"))), QStringLiteral("павло"));
        QCOMPARE(layout_to_cyrillic(QStringLiteral("ttdf")), QStringLiteral("еева"));
        // The apostrophe is a letter key here: ' gives є, so it must be converted and not dropped
        // as punctuation.
        QCOMPARE(layout_to_cyrillic(QStringLiteral("'dfhbyf")), QStringLiteral("єварина"));
        QCOMPARE(layout_to_latin(QStringLiteral("шмфт")), QStringLiteral("ivan"));
        // The full stop in the middle is already a Latin character and stays as it is, so the two
        // dots come from different inputs.
        QCOMPARE(layout_to_latin(QStringLiteral("ш.ю")), QStringLiteral("i..")); // "ю" is the "." key
    }
};

QTEST_GUILESS_MAIN(TestStudioSearch)
#include "test_studio_search.moc"
