// Client and voice actor choices: the records and order of the full lists,
// without their money fields.
#include "core/store/repository.h"
#include "support/temp_root.h"

#include <QtTest>

namespace {

// Keeps the order of the rows, so comparing two results checks both which records are there and
// how they are sorted.
QList<qint64> ids(const Rows& rows)
{
    QList<qint64> out;
    for (const Row& r : rows)
        out << r.integer("id");
    return out;
}

} // namespace

// Checks the short choice lists against the full lists of the same repository, which serve as the
// reference for content and order. Each test fills its own temporary studio, so the expected
// counts depend only on the records created there.
class TestRepoChoices : public QObject {
    Q_OBJECT
private slots:
    void clients_in_list_order();
    void actors_in_list_order_without_deleted();
};

void TestRepoChoices::clients_in_list_order()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    // Company names in mixed case and alphabets, one client with only a
    // display name, two with the same company.
    repo.create_client({.display_name = "Яна", .company_name = QString("яблуко")});
    repo.create_client({.display_name = "Борис", .company_name = QString("Альфа"), .responsible_person_name = QString("Іван")});
    repo.create_client({.display_name = "Zed"});
    // Differs from the company of "Борис" only in case, so the two names tie when case is ignored.
    repo.create_client({.display_name = "Ігор", .company_name = QString("альфа")});
    repo.create_client({.display_name = "Ґрунт", .company_name = QString("Ґрунт")});
    repo.create_client({.display_name = "Єва", .company_name = QString("Єва")});
    const Rows full = repo.list_clients();
    const Rows choices = repo.list_client_choices();
    // Equal ids in equal order let the loop below compare row i of one list with row i of the
    // other.
    QCOMPARE(ids(choices), ids(full));
    QCOMPARE(choices.size(), 6);
    for (int i = 0; i < choices.size(); ++i) {
        for (const char* key : {"display_name", "company_name", "responsible_person_name"})
            QCOMPARE(choices[i].value(key), full[i].value(key));
        // The balance is one of the money fields the short list must leave out.
        QVERIFY(!choices[i].contains("balance_map"));
    }
}

void TestRepoChoices::actors_in_list_order_without_deleted()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    repo.create_voice_actor({.display_name = "Юрій"});
    // The id is kept so the record can be deleted later and looked for in both lists.
    const qint64 gone = repo.create_voice_actor({.display_name = "Андрій"});
    repo.create_voice_actor({.display_name = "ірина"});
    repo.create_voice_actor({.display_name = "Іван", .is_active = false});
    repo.create_voice_actor({.display_name = "Богдан"});
    repo.delete_voice_actor(gone);
    // With true the list includes inactive actors, with false it does not.
    for (const bool inactive : {true, false}) {
        const Rows full = repo.list_voice_actors(inactive);
        const Rows choices = repo.list_voice_actor_choices(inactive);
        QCOMPARE(ids(choices), ids(full));
        QVERIFY(!ids(choices).contains(gone));
        // Five actors are created and one is deleted, which leaves 4; without the inactive "Іван"
        // there are 3.
        QCOMPARE(choices.size(), inactive ? 4 : 3);
        for (int i = 0; i < choices.size(); ++i)
            QCOMPARE(choices[i].text("display_name"), full[i].text("display_name"));
    }
}

QTEST_MAIN(TestRepoChoices)
#include "test_repo_choices.moc"
