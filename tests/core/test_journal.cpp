// The journal: every write of the store is recorded and can be undone; an
// undo checks the money rules and later changes first, and refuses with its
// reason, writing nothing.
#include "core/backup/backup_service.h"
#include "core/paths.h"
#include "core/store/income_register.h"
#include "core/store/journal.h"
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Every table of the studio but the journal's, row by row with each value's
// SQLite type: equal dumps are equal databases.
QMap<QString, QStringList> dump(Connection& conn)
{
    // The result keeps one entry per table, even for an empty one, so compare_dumps can tell a
    // missing table from a table without rows.
    QMap<QString, QStringList> tables;
    // The journal's own tables stay out because a write followed by its undo leaves the studio's
    // data as it was but makes the journal longer. Any later table whose name starts with journal_
    // is left out of the comparison in the same way, so studio data must not be kept under such a
    // name.
    const Rows names = query_rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                        "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'journal_%' ORDER BY name");
    for (const Row& n : names) {
        const QString table = n.text("name");
        QStringList lines;
        // The rowid is asked for by name because "*" does not include it in a table without an
        // integer primary key; a row restored under another rowid then counts as a difference.
        // Sorting by it gives each dump the same order. A table declared WITHOUT ROWID would make
        // this statement fail.
        ListingStatement st(conn, QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid").arg(table));
        while (st.step()) {
            QStringList cells;
            // Column 0 is the rowid put in front of "*", so each line starts with it and no line
            // is ever empty. compare_dumps relies on that to notice a missing row.
            for (int c = 0; c < st.column_count(); ++c) {
                const int type = st.type(c);
                // Seventeen significant digits are enough to tell any two doubles apart: 0.1 + 0.2
                // gives 0.30000000000000004, while 0.3 gives 0.29999999999999999. Fewer digits
                // would hide a sum that came back slightly changed.
                QString text = type == SQLITE_NULL ? QStringLiteral("NULL")
                             : type == SQLITE_FLOAT ? QString::number(st.real(c), 'g', 17)
                                                    : st.text(c);
                // A fee of 300 stored as a float reads "fee:2=300", since SQLITE_FLOAT is 2;
                // stored as an integer it would read "fee:1=300" and count as different. The value
                // goes in last, so a "%1" inside a stored text is not taken for a placeholder.
                cells.append(QStringLiteral("%1:%2=%3").arg(st.column_name(c)).arg(type).arg(text));
            }
            lines.append(cells.join(QLatin1Char('|')));
        }
        tables.insert(table, lines);
    }
    return tables;
}

// Undos are counted too, because an undo is recorded as an action of its own. A refused undo must
// therefore leave this number unchanged.
qint64 action_count(Connection& conn) { return query_value(conn, "SELECT count(*) FROM journal_actions").toLongLong(); }

// Ids grow with each action, so the highest one is the latest, be it a write or an undo. A test
// that needs the id of a certain action must ask before it does anything else that is recorded.
std::optional<JournalEntry> newest_action(Connection& conn)
{
    const QVariant id = query_value(conn, "SELECT MAX(id) FROM journal_actions");
    // MAX over an empty table still returns one row, holding NULL. Without this check it would
    // turn into id 0 and a lookup of an action that does not exist.
    if (id.isNull())
        return std::nullopt;
    return read_journal_entry(conn, id.toLongLong());
}

// Compares two dumps table by table, naming the first row that differs.
void compare_dumps(const QMap<QString, QStringList>& got, const QMap<QString, QStringList>& want)
{
    // The table names are compared first, because value() below would give an empty list for a
    // table that is missing. A failed check here returns from this helper only: the calling test
    // runs on, although it is already marked as failed.
    QCOMPARE(got.keys(), want.keys());
    for (auto it = want.begin(); it != want.end(); ++it) {
        // value() returns a temporary list, and binding it to a const reference keeps it alive
        // until the end of the loop body.
        const QStringList& rows = got.value(it.key());
        // The loop runs to the longer of the two lists, and value(i) past the end gives an empty
        // string. With two rows where three are wanted, i = 2 compares "" with the third row and
        // fails, so lost rows and extra rows are both found.
        for (int i = 0; i < std::max(rows.size(), it.value().size()); ++i)
            QVERIFY2(rows.value(i) == it.value().value(i),
                     qPrintable(QStringLiteral("%1 row %2:\n got  %3\n want %4")
                                    .arg(it.key())
                                    .arg(i)
                                    .arg(rows.value(i), it.value().value(i))));
    }
}

// A small studio with something of everything the store writes.
struct Studio {
    // The order of these two members matters: members are initialised as declared, and repo is
    // built from the connection that temp opens.
    TempStudio temp;
    Repo repo{*temp.conn};
    // The constructor fills in these ids; the entries of writes() use them to reach records of
    // known content.
    qint64 client = 0, other_client = 0, actor = 0, project = 0, paid_project = 0;
    qint64 payment = 0, usd_payment = 0, actor_payment = 0, invoice = 0, act = 0, letter = 0;

    // The amounts are chosen so that the writes tried later are allowed. The client pays 1500 and
    // 400 of it goes to the paid project, which leaves 1100, enough to mark the project of 1000 as
    // paid. The contractor gets 500 against an unpaid fee of 300. Changing one of these numbers
    // can turn a write that should pass into a refusal.
    Studio()
    {
        // UAH, USD and EUR are made active and the other currencies keep their status. The
        // "currency" refusal needs EUR in use before it is disabled, and the save_currencies write
        // needs a status that it can still change by activating PLN.
        QVector<QVariantMap> currencies;
        for (const Row& c : repo.get_currencies())
            currencies.append({{"code", c.text("code")},
                               {"status", c.text("code") == "UAH" || c.text("code") == "USD" || c.text("code") == "EUR"
                                              ? QStringLiteral("active")
                                              : c.text("status")}});
        repo.save_currencies(currencies);
        client = ::client(repo, ClientOptions{.company = "Студія Лев", .email = QStringLiteral("lev@example.com")});
        // This client gets no projects, payments or documents, so a refusal case can start from a
        // zero balance and put just the records it needs on it.
        other_client = ::client(repo, QStringLiteral("Інший"));
        actor = ::actor(repo, QStringLiteral("Олена Мирна"));
        // Left unpaid on the client's side and on the contractor's, so that both paid marks are
        // still there for the writes to set.
        project = ::project(repo, client,
                            ProjectOptions{.title = "Дубляж",
                                           .amount = 1000,
                                           .actors = QVector<ActorRow>{{.voice_actor_id = actor,
                                                                        .voice_actor_name_snapshot = "Олена Мирна",
                                                                        .fee = 300}}});
        paid_project = ::project(repo, client, ProjectOptions{.title = "Озвучення", .amount = 400});
        payment = repo.add_client_payment(client, "2024-02-01", 1500);
        usd_payment = repo.add_client_payment(client, "2024-02-03", 100, "USD");
        // This mark has to come after the payment of 1500 above, because the client's balance must
        // cover the project's 400.
        repo.set_project_client_paid(paid_project, 1);
        actor_payment = repo.add_voice_actor_payment(actor, "2024-02-05", 500);
        // Both documents are linked to the same project, which gives the deletes rows in
        // document_projects to take along and to bring back.
        Rows linked = repo.list_projects_for_ids({project});
        invoice = repo.create_document({.doc_type = "INVOICE",
                                        .client_id = client,
                                        .doc_number = "2024-001",
                                        .total_amount = 1000,
                                        .created_date = "10.02.2024",
                                        .file_path = temp.root() + "/invoice.pdf",
                                        .projects = linked});
        // The act may carry the invoice's number 2024-001, because numbers are unique only within
        // one document type.
        act = repo.create_document({.doc_type = "ACT",
                                    .client_id = client,
                                    .doc_number = "2024-001",
                                    .related_invoice_id = invoice,
                                    .total_amount = 1000,
                                    .created_date = "12.02.2024",
                                    .file_path = temp.root() + "/act.pdf",
                                    .projects = linked});
        // The letter hangs on the invoice, so deleting that document has to touch
        // email_send_history as well.
        letter = repo.add_email_history({.client_id = client,
                                         .document_id = invoice,
                                         .sent_to_email = "lev@example.com",
                                         .subject_snapshot = "Рахунок",
                                         .body_snapshot = "Текст"});
        // A setting that belongs to one client: the delete of the client and the client's history
        // are both expected to include a change in app_settings.
        repo.set_client_document_template(client, "INVOICE", "Рахунок {number}");
        // A rate must already exist for clear_payment_rate to have something to remove. It differs
        // from the 41.5 that is set and the 39.9 that is imported later, so those writes change a
        // value too.
        set_payment_rate(repo, usd_payment, 40.25);
    }
    // The reference is valid only while temp holds its connection; the backup test lets that
    // connection go and puts another in its place.
    Connection& conn() { return *temp.conn; }
};

using Write = std::function<void(Studio&)>;

// Every writing operation of the store, by name.
const QMap<QString, Write>& writes()
{
    // The key does three jobs: it must equal the kind that the journal records, it marks the Repo
    // method of that name as a write, and it names the test rows. The map is built once, and its
    // functions take every id from the Studio they are given, so they work on a fresh one each
    // time.
    static const QMap<QString, Write> table = {
        {"set_app_setting", [](Studio& s) { s.repo.set_app_setting("default_city", "Київ"); }},
        {"save_studio_branding", [](Studio& s) { s.repo.save_studio_branding("Нова студія", ""); }},
        {"create_client", [](Studio& s) { s.repo.create_client({.display_name = "Новий"}); }},
        {"update_client", [](Studio& s) { s.repo.update_client(s.client, {{"phone", "+380 44 000 00 00"}}); }},
        {"delete_client", [](Studio& s) { s.repo.delete_client(s.client); }},
        {"create_project",
         [](Studio& s) { s.repo.create_project({.client_id = s.other_client, .title = "Новий", .total_amount = 50}); }},
        {"update_project",
         [](Studio& s) {
             // Only the price is given. With actor_rows left unset the engagements are not
             // touched, so the update is recorded as a single change to the project row.
             ProjectUpdate u;
             u.fields.insert("total_amount", 1800.0);
             s.repo.update_project(s.project, u);
         }},
        {"delete_project", [](Studio& s) { s.repo.delete_project(s.project); }},
        {"set_project_folder_path", [](Studio& s) { s.repo.set_project_folder_path(s.project, "/tmp/folder"); }},
        {"set_project_work_status", [](Studio& s) { s.repo.set_project_work_status(s.project, "COMPLETED"); }},
        {"create_voice_actor", [](Studio& s) { s.repo.create_voice_actor({.display_name = "Іван Сірко"}); }},
        {"update_voice_actor",
         [](Studio& s) { s.repo.update_voice_actor(s.actor, {.display_name = "Олена Мирна-Коваль", .phone = "1"}); }},
        {"delete_voice_actor", [](Studio& s) { s.repo.delete_voice_actor(s.actor); }},
        {"add_client_payment", [](Studio& s) { s.repo.add_client_payment(s.client, "2024-03-01", 250); }},
        {"delete_client_payment", [](Studio& s) { s.repo.delete_client_payment(s.usd_payment); }},
        {"set_project_client_paid", [](Studio& s) { s.repo.set_project_client_paid(s.project, 1); }},
        {"set_projects_client_paid", [](Studio& s) { s.repo.set_projects_client_paid({s.project}, false); }},
        {"add_voice_actor_payment", [](Studio& s) { s.repo.add_voice_actor_payment(s.actor, "2024-03-02", 80); }},
        {"delete_voice_actor_payment", [](Studio& s) { s.repo.delete_voice_actor_payment(s.actor_payment); }},
        {"set_voice_actor_project_paid",
         [](Studio& s) { s.repo.set_voice_actor_project_paid(s.actor, s.project, true); }},
        {"set_all_voice_actor_projects_paid", [](Studio& s) { s.repo.set_all_voice_actor_projects_paid(s.actor); }},
        {"create_document",
         [](Studio& s) {
             // The number 2024-002 is free, as the studio's invoice already has 2024-001.
             s.repo.create_document({.doc_type = "INVOICE",
                                     .client_id = s.client,
                                     .doc_number = "2024-002",
                                     .created_date = "01.03.2024",
                                     .file_path = "/tmp/x.pdf"});
         }},
        {"delete_document", [](Studio& s) { s.repo.delete_document(s.invoice); }},
        {"delete_act_and_optionally_invoices",
         [](Studio& s) { s.repo.delete_act_and_optionally_invoices(s.act, true); }},
        {"update_studio_profile", [](Studio& s) { s.repo.update_studio_profile("ФОП Коваль"); }},
        {"save_email_settings", [](Studio& s) { s.repo.save_email_settings({{"smtp_host", "smtp.example.com"}}); }},
        {"set_client_document_template",
         [](Studio& s) { s.repo.set_client_document_template(s.client, "ACT", "Акт {number}"); }},
        {"save_currencies",
         [](Studio& s) {
             // The full list goes back with one status altered. If PLN were active already, the
             // save would change nothing and the test of this write would fail.
             QVector<QVariantMap> rows;
             for (const Row& c : s.repo.get_currencies())
                 rows.append({{"code", c.text("code")},
                              {"status", c.text("code") == "PLN" ? QStringLiteral("active") : c.text("status")}});
             s.repo.save_currencies(rows);
         }},
        {"set_email_template", [](Studio& s) { s.repo.set_email_template("invoice", "Добрий день!"); }},
        {"add_email_history",
         [](Studio& s) {
             s.repo.add_email_history({.client_id = s.client, .sent_to_email = "a@b.c", .subject_snapshot = "Тема"});
         }},
        {"delete_email_history", [](Studio& s) { s.repo.delete_email_history(s.letter); }},
        // The income register's rates are the store's too.
        {"set_payment_rate", [](Studio& s) { set_payment_rate(s.repo, s.usd_payment, 41.5); }},
        {"clear_payment_rate", [](Studio& s) { clear_payment_rate(s.repo, s.usd_payment); }},
        {"import_payment_rates",
         [](Studio& s) {
             // The quoted day, 3 February 2024, is the day of the studio's USD payment and lies
             // inside the period given, so the rate has a payment to land on.
             import_payment_rates(s.repo, {{QDate(2024, 2, 3), QStringLiteral("USD"), 39.9}},
                                  {QDate(2024, 1, 1), QDate(2024, 12, 31)}, true);
         }},
    };
    return table;
}

// The store's operations that only read.
const QStringList READS = {
    "Repo", "get_app_setting", "get_studio_branding", "get_client", "list_client_paid_engagements", "list_clients",
    "list_client_choices", "list_client_projects", "get_next_project_number", "get_project", "get_project_actor_rows",
    "list_projects", "list_project_lines", "list_projects_for_ids", "get_project_folder_path", "count_debtor_clients",
    "list_unpaid_project_sums", "get_voice_actor", "list_voice_actors", "list_voice_actor_choices",
    "list_voice_actor_project_items", "get_client_money", "get_client_balance_map", "get_client_debt_map",
    "get_total_clients_debt_map", "list_client_payments", "can_pay_project", "get_voice_actor_money",
    "get_voice_actor_balance_map", "get_voice_actor_debt_map", "list_voice_actor_payments", "next_document_number",
    "get_document", "get_document_projects", "list_client_documents", "list_client_invoices", "list_client_reports",
    "list_actor_reports", "list_client_documents_grouped", "get_invoice_projects_state",
    "list_client_invoices_available_for_act", "get_document_linked_invoice_ids", "invoice_has_any_act",
    "act_linked_invoice_ids", "has_act_for_invoice", "_report_period_note", "_parse_report_period_note",
    "_parse_invoice_ids_from_notes", "get_studio_profile", "get_email_settings", "get_client_document_template",
    "get_currencies", "get_used_currency_codes", "get_active_currencies", "get_selectable_currencies",
    "is_currency_active", "get_currency_name", "get_currency_symbol", "get_email_template", "get_email_signature",
    "build_email_body", "build_email_text", "list_client_email_history", "list_actor_email_history",
};

// This really performs the undo: an empty result means that the action has been undone, not merely
// that it could be. The random test uses it in that way to unwind its writes. Errors of other
// types than KelvoError pass through to the test.
QString refusal_of(Connection& conn, qint64 action_id)
{
    try {
        undo_action(conn, action_id);
    } catch (const KelvoError& e) {
        if (e.kind() == ErrorKind::Refused)
            return e.text();
        // The prefix makes an error of another kind fail the checks for an empty result and for
        // the start of the refusal text, so it cannot pass as a proper refusal.
        return QStringLiteral("unexpected error: ") + e.text();
    }
    return QString();
}

} // namespace

// A test that needs data builds its own Studio, so none depends on rows left behind by another.
// The usual proof is a round trip: dump the tables, write, find the journal entry, undo it, then
// dump again and compare. Slots ending in _data supply the rows that the slot of the same name
// fetches by column name.
class TestJournal : public QObject {
    Q_OBJECT

private slots:
    // A write function of the store that leaves no journal row (or one that
    // is neither listed here as a write nor as a read) fails.
    void every_operation_is_a_read_or_a_journaled_write()
    {
        // The test reads the source of the class itself, so KELVO_SOURCE_DIR must point at the
        // source tree. When it is not set, the path starts at "/src" and the open below fails the
        // test.
        QFile header(qEnvironmentVariable("KELVO_SOURCE_DIR") + "/src/core/store/repository.h");
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(header.readAll());
        const qsizetype begin = text.indexOf("class Repo {");
        // The closing brace is looked for at the very start of a line, so the indented "};" of a
        // nested type does not end the search early.
        const qsizetype end = text.indexOf("\n};", begin);
        QVERIFY(begin >= 0 && end > begin);
        const QString body = text.mid(begin, end - begin);
        // From each indented line this takes the last word before the first bracket: "    void
        // set_app_setting(" gives "set_app_setting". The constructor matches as well, which is why
        // READS contains "Repo". A commented line does not match, because a slash is not among the
        // characters allowed before the name.
        static const QRegularExpression method(QStringLiteral("^\\s+(?:static\\s+|explicit\\s+)?[\\w:<>,\\s]*?[\\s&*]?(\\w+)\\("),
                                               QRegularExpression::MultilineOption);
        // The names are collected instead of failing at the first one, so a single run lists each
        // method that still has to be put into READS or writes().
        QStringList unknown;
        int found = 0;
        for (auto it = method.globalMatch(body); it.hasNext();) {
            const QString name = it.next().captured(1);
            ++found;
            if (!READS.contains(name) && !writes().contains(name))
                unknown.append(name);
        }
        // If the pattern or the class markers stopped fitting the header, the loop would find
        // nothing and the list of unknown names would be empty. This lower bound keeps such a run
        // from passing.
        QVERIFY(found > 60);
        QVERIFY2(unknown.isEmpty(), qPrintable("not classified as a read or a journaled write: " + unknown.join(", ")));
    }

    void write_is_journaled_and_undone_data()
    {
        QTest::addColumn<QString>("name");
        // The rows come from the map, so a write added to writes() is tested here without further
        // work.
        for (const QString& name : writes().keys())
            QTest::newRow(qPrintable(name)) << name;
    }
    // Each write leaves one action of its own name with rows, and its undo
    // gives back the database as it was before: the journal holds everything
    // the write changed.
    void write_is_journaled_and_undone()
    {
        QFETCH(QString, name);
        Studio s;
        // Taken after the studio is set up, so the comparison at the end covers this one write and
        // its undo.
        const auto before = dump(s.conn());
        const qint64 actions = action_count(s.conn());
        writes()[name](s);
        // Without this check a write that did nothing would pass the comparison at the end without
        // proving anything about the undo.
        QVERIFY2(dump(s.conn()) != before, "the write changed nothing");
        // Exactly one more, even when a write takes records from several tables with it: parts of
        // an operation must not show up as actions of their own.
        QCOMPARE(action_count(s.conn()), actions + 1);
        const auto entry = newest_action(s.conn());
        QVERIFY(entry);
        QCOMPARE(entry->kind, name);
        QVERIFY(!entry->changes.isEmpty());
        const UndoResult undone = undo_action(s.conn(), entry->id);
        // The undo is a new action after the one it reverses; the old entry is not removed.
        QVERIFY(undone.action_id > entry->id);
        compare_dumps(dump(s.conn()), before);
    }

    void delete_then_undo_is_identical_data()
    {
        QTest::addColumn<QString>("name");
        // These are the tables that must at least appear among the recorded changes; others may
        // appear too. The list shows that rows lost along with the main record were journaled and
        // not just the record itself.
        QTest::addColumn<QStringList>("tables"); // what the delete must have taken with it
        QTest::newRow("client") << "delete_client"
                                << QStringList{"projects", "project_voice_actors", "client_payments", "documents",
                                               "document_projects", "email_send_history", "app_settings"};
        QTest::newRow("project") << "delete_project" << QStringList{"project_voice_actors", "document_projects"};
        QTest::newRow("invoice") << "delete_document" << QStringList{"document_projects", "email_send_history"};
        QTest::newRow("act with invoices") << "delete_act_and_optionally_invoices" << QStringList{"document_projects"};
    }
    void delete_then_undo_is_identical()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, tables);
        Studio s;
        const auto before = dump(s.conn());
        writes()[name](s);
        const auto entry = newest_action(s.conn());
        QVERIFY(entry);
        // One action can hold several changes to the same table, so only the set of table names
        // matters here.
        QSet<QString> touched;
        for (const JournalChange& c : entry->changes)
            touched.insert(c.table);
        for (const QString& t : tables)
            QVERIFY2(touched.contains(t), qPrintable(t + " was not recorded"));
        QStringList gone_files;
        // The paths come from the old values in the journal: for a deleted row, the old value is
        // what the column held before the delete. Once the rows are gone, the database tables can
        // no longer tell them.
        for (const JournalChange& c : entry->changes)
            if (c.table == "documents" && c.op == JournalOp::Delete)
                for (const JournalField& f : c.fields)
                    if (f.name == "file_path")
                        gone_files.append(f.old_value.toString());
        const UndoResult undone = undo_action(s.conn(), entry->id);
        compare_dumps(dump(s.conn()), before);
        // The documents' files were never written here: each is named as not restored.
        QStringList missing = undone.missing_files;
        // Both lists are sorted because the order in which missing files are reported is not part
        // of what is tested.
        missing.sort();
        gone_files.sort();
        QCOMPARE(missing, gone_files);
    }

    void undo_of_an_undo_brings_the_action_back()
    {
        Studio s;
        const auto before = dump(s.conn());
        s.repo.delete_project(s.project);
        const auto after_delete = dump(s.conn());
        // Read before the undo below, since after it the newest action is the undo and no longer
        // the delete.
        const qint64 deleted = newest_action(s.conn())->id;
        const qint64 undo = undo_action(s.conn(), deleted).action_id;
        compare_dumps(dump(s.conn()), before);
        // The undone action stays in the journal and carries the id of the action that reversed
        // it. That mark is what makes a second attempt fail on the next line.
        QCOMPARE(read_journal_entry(s.conn(), deleted)->undone_by_action_id, std::optional<qint64>(undo));
        QVERIFY(refusal_of(s.conn(), deleted).contains("вже скасовано"));
        // Reversing the undo does the delete once more. The mark on the first action is then
        // cleared, so it counts as in force again.
        undo_action(s.conn(), undo);
        compare_dumps(dump(s.conn()), after_delete);
        QVERIFY(!read_journal_entry(s.conn(), deleted)->undone_by_action_id);
        // Three actions now exist: the delete, its undo and the undo of that undo. The next one
        // offered for undoing is the delete itself, not the newest by id.
        QCOMPARE(last_undoable_action(s.conn()), std::optional<qint64>(deleted));
    }

    void refused_with_its_reason_data()
    {
        // The name picks the branch that builds the situation and must be spelled as it is there.
        // The reason is a fragment that the refusal has to contain.
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("balance would not cover a paid mark") << "balance" << "не покриє оплачених проєктів";
        QTest::newRow("actor balance would not cover a paid fee") << "actor balance" << "не покриє оплачених робіт";
        QTest::newRow("engagement without its project") << "engagement" << "видалено пізніше";
        QTest::newRow("document number twice") << "document number" << "документ з номером 2024-001 уже є";
        QTest::newRow("removed currency") << "currency" << "валюту EUR видалено або вимкнено";
        // The refusal names the record by number and title; this is the studio's first project,
        // hence "1 Дубляж".
        QTest::newRow("field changed later") << "later change" << "після цієї дії змінено проєкт «1 Дубляж»";
        QTest::newRow("later records hang on it") << "dependent" << "від цього залежить пізніший запис";
        // The studio has projects 1 and 2. The third is deleted and the new one takes the number 3
        // again, so the message names the newcomer and not the deleted project.
        QTest::newRow("its place taken by a new record") << "place taken" << "вже зайняв новий запис «3 Новий на тому ж місці»";
    }
    // The undo refuses, says why, and writes nothing: not the records, not
    // the journal.
    void refused_with_its_reason()
    {
        QFETCH(QString, case_name);
        QFETCH(QString, reason);
        Studio s;
        Repo& repo = s.repo;
        qint64 target = 0;
        // Each branch must call this directly after the action it wants to undo; any later
        // recorded write would become the newest one instead.
        auto last = [&] { return newest_action(s.conn())->id; };
        if (case_name == "balance") {
            // The balance goes from 0 to 700 with this payment and back to 0 with the paid mark.
            // Taking the payment away would leave -700, so its undo has to be refused.
            const qint64 pay = repo.add_client_payment(s.other_client, "2024-04-01", 700);
            Q_UNUSED(pay);
            target = last();
            const qint64 p = ::project(repo, s.other_client, ProjectOptions{.amount = 700});
            repo.set_project_client_paid(p, 1);
        } else if (case_name == "actor balance") {
            // The same rule on the contractor's side: 200 is paid in and a fee of 200 is marked as
            // paid, so without the payment the balance would be -200.
            const qint64 a = ::actor(repo, QStringLiteral("Петро Бас"));
            repo.add_voice_actor_payment(a, "2024-04-01", 200);
            target = last();
            const qint64 p = ::project(repo, s.other_client,
                                       ProjectOptions{.actors = QVector<ActorRow>{{.voice_actor_id = a,
                                                                                   .voice_actor_name_snapshot = "Петро",
                                                                                   .fee = 200}}});
            repo.set_voice_actor_project_paid(a, p, true);
        } else if (case_name == "engagement") {
            ProjectUpdate u;
            // An empty list is not the same as an unset one: it says that the project has no
            // contractors any more and removes the engagement.
            u.actor_rows = QVector<ActorRow>{};
            repo.update_project(s.project, u); // the engagement goes
            target = last();
            // With the project gone, the engagement that the undo would restore has no parent row
            // to belong to.
            repo.delete_project(s.project);
        } else if (case_name == "document number") {
            // A later document keeps the act's id from being given again.
            repo.create_document({.doc_type = "CLIENT_REPORT",
                                  .client_id = s.client,
                                  .doc_number = "З-1",
                                  .created_date = "01.05.2024",
                                  .file_path = "/tmp/report.pdf"});
            // Only the act goes, the invoice stays. The next act, made for another client, takes
            // the number 2024-001, so the undo would give two acts the same number. The rule holds
            // across clients.
            repo.delete_act_and_optionally_invoices(s.act, false);
            target = last();
            repo.create_document({.doc_type = "ACT",
                                  .client_id = s.other_client,
                                  .doc_number = "2024-001",
                                  .created_date = "01.05.2024",
                                  .file_path = "/tmp/other.pdf"});
        } else if (case_name == "currency") {
            // The project is made and deleted while EUR is active, and the currency is disabled
            // only afterwards. The undo would bring back a project in a currency that is no longer
            // in use.
            const qint64 p = ::project(repo, s.other_client, ProjectOptions{.amount = 10, .currency = "EUR"});
            repo.delete_project(p);
            target = last();
            QVector<QVariantMap> rows;
            for (const Row& c : repo.get_currencies())
                rows.append({{"code", c.text("code")},
                             {"status", c.text("code") == "EUR" ? QStringLiteral("disabled") : c.text("status")}});
            repo.save_currencies(rows);
            // Confirms the setup: if EUR had stayed active, the undo would be allowed and the
            // failure below would point at the wrong place.
            QVERIFY(!repo.is_currency_active("EUR"));
        } else if (case_name == "later change") {
            // The price goes from 1000 to 1100 and then to 1200. Undoing the first step would
            // write 1000 over the later 1200, so a later change to the same field blocks it.
            ProjectUpdate u;
            u.fields.insert("total_amount", 1100.0);
            repo.update_project(s.project, u);
            target = last();
            u.fields.insert("total_amount", 1200.0);
            repo.update_project(s.project, u);
        } else if (case_name == "dependent") {
            // The client was created inside the Studio constructor, so its action has to be looked
            // up: op 'I' marks the row's insert, and the parameter is the client's id.
            target = query_value(s.conn(), "SELECT MIN(action_id) FROM journal_changes WHERE table_name = 'clients' "
                                           "AND row_id = ? AND op = 'I'",
                                 {s.other_client})
                         .toLongLong();
            // The payment refers to the client, so undoing the client's creation would leave it
            // without an owner.
            repo.add_client_payment(s.other_client, "2024-04-01", 5);
        } else if (case_name == "place taken") {
            // The deleted project was the last one, so the next project created gets its id again.
            // The undo then finds that place occupied by a different record.
            const qint64 p = ::project(repo, s.other_client, ProjectOptions{.title = "Останній"});
            repo.delete_project(p);
            target = last();
            ::project(repo, s.other_client, ProjectOptions{.title = "Новий на тому ж місці"});
        }
        // Catches a case name that no branch handles, which would otherwise go on with action id
        // 0.
        QVERIFY(target > 0);
        // The dump is taken once the situation is complete, so it includes the later records that
        // stand in the way of the undo, and these must survive the refusal as well.
        const auto before = dump(s.conn());
        const qint64 actions = action_count(s.conn());
        const QString refusal = refusal_of(s.conn(), target);
        QVERIFY2(refusal.startsWith("Скасувати не можна: "), qPrintable(refusal));
        QVERIFY2(refusal.contains(reason), qPrintable(refusal));
        compare_dumps(dump(s.conn()), before);
        QCOMPARE(action_count(s.conn()), actions);
        // The action must not be marked as undone by a refused attempt, or it could not be undone
        // once the obstacle is gone.
        QVERIFY(!read_journal_entry(s.conn(), target)->undone_by_action_id);
    }

    // A batch is one action; a refusal inside it keeps the marks made before.
    void batches_are_one_action()
    {
        Studio s;
        const qint64 a = ::actor(s.repo, QStringLiteral("Петро Бас"));
        const qint64 p1 = ::project(s.repo, s.other_client,
                                    ProjectOptions{.date = "2024-01-01",
                                                   .actors = QVector<ActorRow>{{.voice_actor_id = a,
                                                                                .voice_actor_name_snapshot = "Петро",
                                                                                .fee = 100}}});
        const qint64 p2 = ::project(s.repo, s.other_client,
                                    ProjectOptions{.date = "2024-02-01",
                                                   .actors = QVector<ActorRow>{{.voice_actor_id = a,
                                                                                .voice_actor_name_snapshot = "Петро",
                                                                                .fee = 100}}});
        // 150 covers only one of the two fees of 100. After the first mark 50 is left, so the
        // batch fails at the second.
        s.repo.add_voice_actor_payment(a, "2024-03-01", 150);
        const auto before = dump(s.conn());
        const qint64 actions = action_count(s.conn());
        QVERIFY_THROWS_EXCEPTION(KelvoError, s.repo.set_all_voice_actor_projects_paid(a));
        // The call threw, yet one action was added: the mark made before the refusal is kept and
        // is recorded under the name of the batch.
        QCOMPARE(action_count(s.conn()), actions + 1);
        const auto entry = newest_action(s.conn());
        QCOMPARE(entry->kind, QStringLiteral("set_all_voice_actor_projects_paid"));
        QCOMPARE(entry->changes.size(), 1);
        // Either project may be the one marked; the order in which the batch goes through them is
        // left open.
        QVERIFY(entry->changes[0].project_id == p1 || entry->changes[0].project_id == p2);
        undo_action(s.conn(), entry->id);
        compare_dumps(dump(s.conn()), before);
    }

    // Saving a project with its engagements as they are changes nothing and
    // records nothing: the panel saves the whole project on every edit.
    void unchanged_save_records_nothing()
    {
        Studio s;
        const Row p = *s.repo.get_project(s.project);
        // The rows are rebuilt from what is stored, including the currency of the fee, so the save
        // hands back the same values it would find.
        QVector<ActorRow> rows;
        for (const Row& r : s.repo.get_project_actor_rows(s.project))
            rows.append({.voice_actor_id = r.integer("voice_actor_id"),
                         .voice_actor_name_snapshot = r.text("voice_actor_name_snapshot"),
                         .fee = r.real("fee"),
                         .fee_currency = r.text("fee_currency")});
        ProjectUpdate u;
        u.fields.insert("title", p.text("title"));
        u.actor_rows = rows;
        const QStringList engagements = dump(s.conn()).value("project_voice_actors");
        const qint64 actions = action_count(s.conn());
        s.repo.update_project(s.project, u);
        // At most the time of the save changed (none within the same second).
        QVERIFY(action_count(s.conn()) <= actions + 1);
        // The save may still move the project's time stamp if the clock has reached the next
        // second since the last write. Then one action with that single field is right; a second
        // field or a change in another table would be a false record.
        if (action_count(s.conn()) == actions + 1) {
            const auto entry = newest_action(s.conn());
            QCOMPARE(entry->kind, QStringLiteral("update_project"));
            QCOMPARE(entry->changes.size(), 1);
            QCOMPARE(entry->changes[0].table, QStringLiteral("projects"));
            QCOMPARE(entry->changes[0].fields.size(), 1);
            QCOMPARE(entry->changes[0].fields[0].name, QStringLiteral("updated_at"));
        }
        QCOMPARE(dump(s.conn()).value("project_voice_actors"), engagements);
        // A changed fee is a change of that engagement.
        rows[0].fee = 350;
        // The update holds its own copy of the list, so it must be assigned again after the fee
        // goes from 300 to 350.
        u.actor_rows = rows;
        s.repo.update_project(s.project, u);
        QSet<QString> tables;
        const auto fee_change = newest_action(s.conn());
        for (const JournalChange& c : fee_change->changes)
            tables.insert(c.table);
        QVERIFY(tables.contains("project_voice_actors"));
    }

    // The columns are written as codes, not as their names; a record written
    // with the names as text (as the journal first wrote them) reads back and
    // undoes the same.
    void records_with_names_as_text_read_the_same()
    {
        Studio s;
        // Two fields of one project changed together make one change row, so the test can work
        // with a single data value.
        ProjectUpdate u;
        u.fields.insert("total_amount", 1800.0);
        u.fields.insert("title", "Дубляж серіалу");
        s.repo.update_project(s.project, u);
        const JournalEntry written = *newest_action(s.conn());
        QCOMPARE(written.changes.size(), 1);
        const JournalChange& c = written.changes[0];
        const char* const blob_sql = "SELECT data FROM journal_changes WHERE id = ?";
        const QByteArray coded = query_value(s.conn(), blob_sql, {c.id}).toByteArray();
        QVERIFY(!coded.isEmpty());
        // Searching the raw bytes shows that the names are not stored as text. The data is binary,
        // so a failure prints it as hex.
        QVERIFY2(!coded.contains("total_amount") && !coded.contains("updated_at"), coded.toHex().constData());
        QVERIFY(coded.contains("Дубляж серіалу"));

        // An empty variant has to become CBOR null; fromVariant would turn an invalid one into
        // "undefined", which is a different CBOR value.
        auto cbor = [](const QVariant& v) {
            return v.isNull() ? QCborValue(nullptr) : QCborValue::fromVariant(v);
        };
        // The layout of the text form is one array per field with name, old value and new value,
        // such as ["total_amount", 1000, 1800], followed by one map with the context as the last
        // element.
        QCborArray fields;
        for (const JournalField& f : c.fields)
            fields.append(QCborArray{f.name, cbor(f.old_value), cbor(f.new_value)});
        QCborMap context;
        for (auto it = c.context.begin(); it != c.context.end(); ++it)
            context.insert(it.key(), cbor(it.value()));
        fields.append(context);
        // Written with plain SQL and not through the store, so the swap adds no action of its own.
        // Only the data column is replaced; the table, the row id and the kind of change stay as
        // they were recorded.
        exec_sql(s.conn(), "UPDATE journal_changes SET data = ? WHERE id = ?", {QCborValue(fields).toCbor(), c.id});
        // Makes sure that the text form is really in place; otherwise the checks below would read
        // the coded form a second time and prove nothing.
        QVERIFY(query_value(s.conn(), blob_sql, {c.id}).toByteArray().contains("total_amount"));

        const JournalChange read = read_journal_entry(s.conn(), written.id)->changes[0];
        QCOMPARE(read.fields.size(), c.fields.size());
        for (int i = 0; i < c.fields.size(); ++i) {
            QCOMPARE(read.fields[i].name, c.fields[i].name);
            QCOMPARE(read.fields[i].old_value, c.fields[i].old_value);
            QCOMPARE(read.fields[i].new_value, c.fields[i].new_value);
        }
        QCOMPARE(read.context, c.context);
        // The update did not touch the currency, so it is found in the context, which holds values
        // beside the changed fields.
        QVERIFY(read.context.contains("currency"));
        undo_action(s.conn(), written.id);
        const Row p = *s.repo.get_project(s.project);
        // The price and title set by the Studio constructor are back, so the undo works from the
        // text form as well as the read does.
        QCOMPARE(p.real("total_amount"), 1000.0);
        QCOMPARE(p.text("title"), QStringLiteral("Дубляж"));
    }

    // Time stamps are kept as numbers; every text reads back as it was
    // written, and only a real time stamp in one of the two forms is coded.
    void texts_read_back_as_written_data()
    {
        QTest::addColumn<QString>("text");
        // True means that the text must not be found in the stored bytes, false that it must be
        // kept letter for letter. The text that is read back has to be the same in both cases.
        QTest::addColumn<bool>("coded");
        QTest::newRow("store's form") << "2024-05-01T10:20:30" << true;
        // The same moment with a space instead of a "T": the form has to be remembered along with
        // the time, or one of the two would come back with the wrong separator.
        QTest::newRow("SQLite's form") << "2024-05-01 10:20:30" << true;
        QTest::newRow("leap day") << "2024-02-29T23:59:59" << true;
        // Counted in seconds from 1970 this would be -1, and the first second of 1970 would be 0,
        // so these two rows cover a negative number and zero.
        QTest::newRow("before 1970") << "1969-12-31 23:59:59" << true;
        QTest::newRow("first second") << "1970-01-01T00:00:00" << true;
        // As seconds since 1970 this is about 253 billion, far more than 32 bits can hold.
        QTest::newRow("far ahead") << "9999-12-31T23:59:59" << true;
        QTest::newRow("century, no leap day") << "2100-02-28T12:00:00" << true;
        // A text with the right shape but an impossible date must stay a text: a conversion that
        // rolls 29 February 2023 over to 1 March would change what the user wrote.
        QTest::newRow("no such day") << "2023-02-29T10:00:00" << false;
        // 1900 can be divided by 100 but not by 400, so it is not a leap year although 4 divides
        // it.
        QTest::newRow("1900 has no 29 February") << "1900-02-29T10:00:00" << false;
        QTest::newRow("hour 24") << "2024-01-01T24:00:00" << false;
        QTest::newRow("month 13") << "2024-13-01T00:00:00" << false;
        QTest::newRow("other separator") << "2024-05-01_10:20:30" << false;
        QTest::newRow("a letter") << "2024-05-0a 10:20:30" << false;
        // One character longer than the accepted forms; coding only the first 19 would lose the
        // "Z".
        QTest::newRow("with a zone") << "2024-05-01T10:20:30Z" << false;
        QTest::newRow("date alone") << "2024-05-01" << false;
    }
    void texts_read_back_as_written()
    {
        QFETCH(QString, text);
        QFETCH(bool, coded);
        Studio s;
        // The setting takes free text, so each sample reaches the journal as the value of an
        // ordinary write.
        s.repo.set_app_setting("default_city", text);
        const JournalEntry entry = *newest_action(s.conn());
        QCOMPARE(entry.changes.size(), 1);
        const JournalChange& c = entry.changes[0];
        // The value is looked up by its column name, because the recorded row has other columns as
        // well and their order is not promised.
        const auto value = std::find_if(c.fields.begin(), c.fields.end(),
                                        [](const JournalField& f) { return f.name == QLatin1String("value"); });
        QVERIFY(value != c.fields.end());
        // The type is checked apart from the text: a time stamp that came back as a number or a
        // date would no longer be the string that the setting held.
        QCOMPARE(value->new_value.typeId(), QMetaType::QString);
        QCOMPARE(value->new_value.toString(), text);
        const QByteArray blob =
            query_value(s.conn(), "SELECT data FROM journal_changes WHERE id = ?", {c.id}).toByteArray();
        // Both directions are tested: a coded time stamp must not appear as text, and a near miss
        // must not have been coded.
        QCOMPARE(!blob.contains(text.toUtf8()), coded);
    }

    // A record's history holds what belongs to it, newest first.
    void every_write_reads_in_ukrainian_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : writes().keys())
            QTest::newRow(qPrintable(name)) << name;
    }
    // Each write's action and its undo read as Ukrainian sentences: a title
    // and at least one line, no column name or code left in them.
    void every_write_reads_in_ukrainian()
    {
        QFETCH(QString, name);
        Studio s;
        writes()[name](s);
        // Read before the undo, so this copy describes the action as it stood when it was still in
        // force.
        auto entry = newest_action(s.conn());
        QVERIFY(entry);
        const UndoResult undone = undo_action(s.conn(), entry->id);
        const auto undo = read_journal_entry(s.conn(), undone.action_id);
        QVERIFY(undo);
        // The first half finds names such as total_amount, lower-case words joined by an
        // underscore; the second finds codes for document types and work states that should have
        // been put into words.
        static const QRegularExpression code(QStringLiteral("\\b[a-z]+_[a-z_]+\\b|\\b(INVOICE|ACT|IN_PROGRESS|COMPLETED)\\b"));
        static const QRegularExpression cyrillic(QStringLiteral("[А-ЯІЇЄҐа-яіїєґ]"));
        for (const JournalEntry& e : {*entry, *undo}) {
            const QString title = journal_action_title(e);
            const QStringList lines = journal_change_lines(e);
            QVERIFY2(title.contains(cyrillic), qPrintable(title));
            // Only an action on one record may say everything in its title.
            QVERIFY(!lines.isEmpty() || e.changes.size() == 1);
            // No limit is given in the call above, so this also fixes the default: six lines at
            // most.
            QVERIFY2(lines.size() <= 6, qPrintable(lines.join(" | ")));
            for (const QString& text : QStringList{title} + lines) {
                QVERIFY2(!code.match(text).hasMatch(), qPrintable(name + ": " + text));
                QVERIFY2(text.contains(cyrillic), qPrintable(name + ": " + text));
            }
        }
        QVERIFY2(journal_action_title(*undo).startsWith(QStringLiteral("Скасування")),
                 qPrintable(journal_action_title(*undo)));
    }

    void words_of_money_changes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("undone");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        // In the expected texts "%1" stands for the project's number, which the test fills in. An
        // empty title or line means that this part is not checked for the row.
        QTest::newRow("price") << "update_project" << false << "Проєкт %1 «Дубляж» змінено"
                               << "Ціну змінено: 1000.00 грн → 1800.00 грн";
        // An undo tells its own change, so the arrow runs the other way: from 1800.00 back to
        // 1000.00.
        QTest::newRow("price undone") << "update_project" << true << "Скасування: Проєкт %1 «Дубляж»"
                                      << "Ціну змінено: 1800.00 грн → 1000.00 грн";
        QTest::newRow("paid mark") << "set_project_client_paid" << false << "Проєкт %1 «Дубляж»: оплачено"
                                   << "Оплату 1000.00 грн розподілено на проєкт %1";
        QTest::newRow("paid mark undone") << "set_project_client_paid" << true << QString()
                                          << "Оплату 1000.00 грн знято з проєкту %1";
        QTest::newRow("payment") << "add_client_payment" << false << "Оплату 250.00 грн від 01.03.2024 додано"
                                 << QString();
        QTest::newRow("payment undone") << "add_client_payment" << true << QString()
                                        << "Оплату 250.00 грн від 01.03.2024 видалено";
        QTest::newRow("payment gone") << "delete_client_payment" << false << "Оплату 100.00 $ від 03.02.2024 видалено"
                                      << QString();
        QTest::newRow("fee paid") << "set_voice_actor_project_paid" << false
                                  << "Гонорар 300.00 грн підрядника «Олена Мирна» виплачено" << QString();
        QTest::newRow("fee paid undone") << "set_voice_actor_project_paid" << true << QString()
                                         << "Гонорар 300.00 грн підрядника «Олена Мирна» позначено невиплаченим";
        QTest::newRow("status") << "set_project_work_status" << false << QString()
                                << "Стан роботи змінено: в роботі → завершено";
        // An empty value is shown as a dash; the studio's client has no phone before this write.
        QTest::newRow("phone") << "update_client" << false << "Замовника «Студія Лев» змінено"
                               << "Телефон змінено: — → +380 44 000 00 00";
        QTest::newRow("name") << "update_voice_actor" << false << QString()
                              << "Ім'я для показу змінено: «Олена Мирна» → «Олена Мирна-Коваль»";
        QTest::newRow("new project") << "create_project" << false << QString() << "Ціна: 50.00 грн";
    }
    // The sentences a studio reads most, word for word, for the action and
    // for its undo.
    void words_of_money_changes()
    {
        QFETCH(QString, name);
        QFETCH(bool, undone);
        QFETCH(QString, title);
        QFETCH(QString, line);
        Studio s;
        const QString number = s.repo.get_project(s.project)->text("project_number");
        writes()[name](s);
        auto entry = newest_action(s.conn());
        QVERIFY(entry);
        // For these rows the sentences under test are those of the undo, so the entry is replaced
        // by the newest action, and its kind confirms that it is the right one.
        if (undone) {
            undo_action(s.conn(), entry->id);
            entry = newest_action(s.conn());
            QCOMPARE(entry->kind, QStringLiteral("undo"));
        }
        // arg() prints a warning when a text has no placeholder, so it is called only for those
        // that have one.
        if (!title.isEmpty())
            QCOMPARE(journal_action_title(*entry), title.contains("%1") ? title.arg(number) : title);
        const QStringList lines = journal_change_lines(*entry);
        // The title has to match in full, while the expected line only has to be among the lines;
        // an action may report other changes as well.
        if (!line.isEmpty())
            QVERIFY2(lines.contains(line.contains("%1") ? line.arg(number) : line), qPrintable(lines.join(" | ")));
    }

    // A delete with everything it took reads as the record's own title and a
    // few lines, the rest counted.
    void long_actions_are_counted()
    {
        Studio s;
        s.repo.delete_client(s.client);
        const auto entry = newest_action(s.conn());
        QVERIFY(entry);
        // The delete has to be long enough for lines to be left out, or the counting would not be
        // reached.
        QVERIFY(entry->changes.size() > 6);
        QCOMPARE(journal_action_title(*entry), QStringLiteral("Замовника «Студія Лев» видалено"));
        // A limit of 4 gives three real lines and a closing one that counts the rest. With 12
        // lines in all, the last would report 9.
        const QStringList lines = journal_change_lines(*entry, 4);
        QCOMPARE(lines.size(), 4);
        // A limit of 0 means no limit, which gives the full list to compare with.
        const QStringList all = journal_change_lines(*entry, 0);
        QVERIFY(all.size() > 4);
        QCOMPARE(lines.mid(0, 3), all.mid(0, 3));
        // The expected text stops after "зм" because the Ukrainian word has a different ending
        // depending on the number before it.
        QVERIFY2(lines.last().startsWith(QStringLiteral("… і ще %1 зм").arg(all.size() - 3)), qPrintable(lines.last()));
    }

    // A history is the journal filtered by owner. A client's covers its projects, payments,
    // documents and letters; a project's is narrower. The search for "лев" below has to find "Лев"
    // without regard to case, which SQLite's built-in LIKE does only for ASCII letters.
    void history_of_an_owner()
    {
        Studio s;
        ProjectUpdate u;
        u.fields.insert("title", "Дубляж серіалу");
        s.repo.update_project(s.project, u);
        const auto client = read_journal(s.conn(), {.client_id = s.client});
        QVERIFY(client.size() >= 6);
        // The ids must fall strictly, which also rules out the same action being listed twice
        // because several of its changes belong to the client.
        for (size_t i = 1; i < client.size(); ++i)
            QVERIFY(client[i - 1].id > client[i].id);
        QSet<QString> tables;
        for (const JournalEntry& e : client)
            for (const JournalChange& c : e.changes) {
                // The filter works on changes as well as on actions: an entry in this history may
                // carry only changes that belong to the client asked for.
                QCOMPARE(c.client_id, std::optional<qint64>(s.client));
                tables.insert(c.table);
            }
        for (const char* t : {"clients", "projects", "client_payments", "documents", "email_send_history", "app_settings"})
            QVERIFY2(tables.contains(t), t);
        QCOMPARE(client.front().kind, QStringLiteral("update_project"));

        const auto project = read_journal(s.conn(), {.project_id = s.project});
        QSet<QString> project_tables;
        for (const JournalEntry& e : project)
            for (const JournalChange& c : e.changes)
                project_tables.insert(c.table);
        QVERIFY(project_tables.contains("project_voice_actors"));
        QVERIFY(project_tables.contains("document_projects"));
        // A payment belongs to the client and its balance, not to one project, so it must not turn
        // up in the project's history.
        QVERIFY(!project_tables.contains("client_payments"));

        const auto actor = read_journal(s.conn(), {.voice_actor_id = s.actor});
        QVERIFY(!actor.empty());

        // The search finds the records by name or number; the dates narrow.
        QVERIFY(!read_journal(s.conn(), {.search = "лев"}).empty());
        QVERIFY(read_journal(s.conn(), {.search = "немає такого"}).empty());
        // The period is compared with the time of the action and not with dates inside the
        // records, so a limit in the year 2000 finds nothing.
        QVERIFY(read_journal(s.conn(), {.to_date = "2000-01-01"}).empty());
        // The limit counts actions, not the changes inside them.
        QCOMPARE(read_journal(s.conn(), {.limit = 3}).size(), size_t(3));
    }

    // A client made again under the id of a deleted one starts a history of its own.
    void a_reused_id_starts_afresh()
    {
        Studio s;
        // This client has the highest id, and that is what lets the next one get the same id after
        // the delete.
        const qint64 last = s.repo.create_client({.display_name = "Тимчасовий"});
        s.repo.update_client(last, {{"phone", "1"}});
        s.repo.delete_client(last);
        const qint64 again = s.repo.create_client({.display_name = "Наступний"});
        // The test depends on the id being used again; if it were not, the history below would be
        // short for a simple reason and prove nothing.
        QCOMPARE(again, last);
        const auto history = read_journal(s.conn(), {.client_id = again});
        // Three earlier actions, the creation, the change and the delete, carry the same client
        // id. They belong to the previous client and must not be shown for the new one.
        QCOMPARE(history.size(), size_t(1));
        QCOMPARE(history.front().kind, QStringLiteral("create_client"));
    }

    void secrets_and_screen_state_stay_out()
    {
        Studio s;
        const qint64 actions = action_count(s.conn());
        // The width of a panel is the state of the screen and not studio data, so saving it adds
        // no action.
        s.repo.set_app_setting("ui_panel_width", "400");
        QCOMPARE(action_count(s.conn()), actions);
        s.repo.save_email_settings({{"smtp_host", "mail.example.com"}, {"smtp_password", "Таємниця-42"}});
        // The data is binary, so it is turned into hex before the values are joined into one text.
        // fromHex skips the commas between them, which lets the next line search the original
        // bytes in one go.
        const QByteArray all = query_value(s.conn(), "SELECT group_concat(hex(data)) FROM journal_changes").toByteArray();
        QVERIFY(!QByteArray::fromHex(all).contains(QByteArray("Таємниця-42")));
    }

    void trims_by_age()
    {
        Studio s;
        const qint64 all = action_count(s.conn());
        QVERIFY(all > 5);
        // The first three actions get an old date by plain SQL; the others keep the time at which
        // the studio was built a moment ago.
        exec_sql(s.conn(), "UPDATE journal_actions SET at = '2020-01-01T00:00:00' WHERE id <= 3");
        // An age of 0 days means that the journal is kept for good, so even the old actions stay.
        QCOMPARE(trim_journal(s.conn(), 0), 0);
        QCOMPARE(action_count(s.conn()), all);
        // The result is the number of actions removed. Their changes have to go with them, as
        // checked below, while those of the newer actions stay.
        QCOMPARE(trim_journal(s.conn(), 365), 3);
        QCOMPARE(action_count(s.conn()), all - 3);
        QCOMPARE(query_value(s.conn(), "SELECT count(*) FROM journal_changes WHERE action_id <= 3").toLongLong(), 0);
        QVERIFY(query_value(s.conn(), "SELECT count(*) FROM journal_changes").toLongLong() > 0);
    }

    void survives_backup_and_restore()
    {
        Studio s;
        s.repo.delete_project(s.project);
        // Taken before the copy is made, with no limit, so it is exactly what the archive has to
        // give back.
        const auto journal = read_journal(s.conn(), {.limit = 0});
        QVERIFY(journal.size() > 5);
        auto shared = s.temp.conn;
        auto service = std::make_unique<BackupService>(shared, s.temp.paths);
        const QString archive = service->create_backup(s.temp.root() + "/j.zip");
        // A write after the copy. It has to vanish with the restore, from the journal too, so the
        // equal sizes below show that the journal came from the archive.
        s.repo.create_client({.display_name = "Після копії"});
        service->restore_from_backup(archive);
        // The service, the studio and the local pointer each hold the connection. All three let go
        // of it here, so the restored file is opened by a new connection alone. From this point
        // s.repo must not be used, because it was built on the old one.
        service.reset();
        s.temp.conn.reset();
        shared.reset();
        ConnectionPtr again = ::connect(s.temp.db_path());
        init_db(*again);
        const auto restored = read_journal(*again, {.limit = 0});
        QCOMPARE(restored.size(), journal.size());
        for (size_t i = 0; i < journal.size(); ++i) {
            QCOMPARE(restored[i].id, journal[i].id);
            QCOMPARE(restored[i].kind, journal[i].kind);
            QCOMPARE(restored[i].changes.size(), journal[i].changes.size());
        }
        // And it still undoes: the deleted project comes back.
        undo_action(*again, journal.front().id);
        // The newest action in the archive is the delete of the project, so its undo needs the
        // full recorded rows to have survived the restore.
        QCOMPARE(query_value(*again, "SELECT count(*) FROM projects WHERE id = ?", {s.project}).toLongLong(), 1);
        s.temp.conn = again;
    }

    void random_writes_and_undos_keep_the_rules_data()
    {
        QTest::addColumn<quint32>("seed");
        // The seeds are fixed, so a failing row can be run again with the same choices.
        for (quint32 seed : {1u, 7u, 42u, 2026u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
    // Seeded random writes that keep the money rules, with undos of random
    // actions among them: every undo either keeps the rules or refuses and
    // changes nothing, and undoing everything, newest first, gives back the
    // starting database.
    void random_writes_and_undos_keep_the_rules()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        Studio s;
        Repo& repo = s.repo;
        Connection& conn = s.conn();
        const auto start = dump(conn);
        // The actions of the Studio constructor have lower ids. Starting after them means that
        // only the random writes are undone and the studio's own records remain as the base.
        const qint64 first_action = query_value(conn, "SELECT COALESCE(MAX(id), 0) FROM journal_actions").toLongLong() + 1;
        const QStringList currencies{"UAH", "USD"};

        auto ids = [&](const QString& sql) {
            QVector<qint64> out;
            for (const Row& r : query_rows(conn, sql))
                out.append(r.values()[0].toLongLong());
            return out;
        };
        // Returns 0 when there is nothing to choose from, which no record has as its id, so
        // callers can test the result as a condition. No random number is drawn in that case.
        auto pick = [&](const QVector<qint64>& from) { return from.isEmpty() ? 0 : from[rng.bounded(from.size())]; };
        // Returns an empty text while the rules hold, otherwise the first breach in words.
        // Balances are sums of doubles, so a tiny negative remainder is let through: -0.0000001
        // passes, -0.01 does not.
        auto rules_hold = [&]() -> QString {
            for (qint64 c : ids("SELECT id FROM clients")) {
                const CurrencyMap b = repo.get_client_money(c).balance;
                for (auto it = b.begin(); it != b.end(); ++it)
                    if (it.value() < -1e-6)
                        return QStringLiteral("client %1 balance %2 %3").arg(c).arg(it.value()).arg(it.key());
            }
            // Contractors marked as deleted are checked too, although the steps below do not
            // choose them: their payments and fees still have to add up.
            for (qint64 a : ids("SELECT id FROM voice_actors")) {
                const CurrencyMap b = repo.get_voice_actor_money(a).balance;
                for (auto it = b.begin(); it != b.end(); ++it)
                    if (it.value() < -1e-6)
                        return QStringLiteral("actor %1 balance %2 %3").arg(a).arg(it.value()).arg(it.key());
            }
            if (!query_rows(conn, "PRAGMA foreign_key_check").isEmpty())
                return QStringLiteral("a row without its parent");
            if (query_value(conn, "SELECT count(*) FROM (SELECT 1 FROM documents GROUP BY doc_type, doc_number "
                                  "HAVING count(*) > 1)")
                    .toLongLong()
                > 0)
                return QStringLiteral("a document number twice");
            return QString();
        };

        int undone = 0, refused = 0;
        for (int step = 0; step < 80; ++step) {
            // Gives 0 to 11. The cases up to 10 are writes, and 11 falls to the default branch, so
            // about one step in twelve is an undo.
            const int op = rng.bounded(12);
            // The client, contractor and currency are drawn on every step, even when the operation
            // needs none of them. Moving these lines would change what each seed does.
            const qint64 client = pick(ids("SELECT id FROM clients"));
            const qint64 actor = pick(ids("SELECT id FROM voice_actors WHERE deleted_at IS NULL"));
            const QString currency = currencies[rng.bounded(currencies.size())];
            switch (op) {
            case 0:
                repo.create_client({.display_name = QStringLiteral("Замовник %1").arg(step)});
                break;
            case 1: {
                if (!client)
                    break;
                QVector<ActorRow> rows;
                if (actor && rng.bounded(2))
                    rows.append({.voice_actor_id = actor,
                                 .voice_actor_name_snapshot = "Підрядник",
                                 .fee = double(rng.bounded(1, 50) * 10),
                                 .fee_currency = currency});
                ::project(repo, client,
                          ProjectOptions{.title = QStringLiteral("Проєкт %1").arg(step),
                                         .amount = double(rng.bounded(1, 40)) * 25.5,
                                         .currency = currency,
                                         .actors = rows});
                break;
            }
            case 2: {
                // Only unpaid projects get a new price, because a higher price on a paid one could
                // take more than the client's balance holds.
                const qint64 p = pick(ids("SELECT id FROM projects WHERE client_paid = 0"));
                if (p) {
                    ProjectUpdate u;
                    u.fields.insert("total_amount", double(rng.bounded(1, 40)) * 12.25);
                    u.fields.insert("title", QStringLiteral("Змінено %1").arg(step));
                    repo.update_project(p, u);
                }
                break;
            }
            case 3:
                // The client needs no check here: the studio's two clients are never deleted in
                // this loop, so there is always one to choose.
                repo.add_client_payment(client, "2024-05-01", double(rng.bounded(1, 60)) * 20.1, currency);
                break;
            case 4: {
                const qint64 p = pick(ids("SELECT id FROM projects WHERE client_paid = 0"));
                // Asked first, because here a refusal by the store would end the test as an
                // unexpected error. Case 9 does it the other way and accepts the refusal.
                if (p && repo.can_pay_project(p))
                    repo.set_project_client_paid(p, 1);
                break;
            }
            case 5: {
                const qint64 p = pick(ids("SELECT id FROM projects WHERE client_paid = 1"));
                if (p)
                    repo.set_project_client_paid(p, 0);
                break;
            }
            case 6: {
                // Only a payment the balance can spare: the store itself would allow more.
                const qint64 pay = pick(ids("SELECT id FROM client_payments"));
                if (pay) {
                    const Row r = query_rows(conn, "SELECT client_id, amount, currency FROM client_payments WHERE id = ?",
                                             {pay})
                                      .first();
                    // The balance minus the payment is what would remain. With 1100 left and a
                    // payment of 1500 the result is -400, so the payment stays. Paid marks already
                    // count against the balance, so this keeps them covered.
                    const double left = repo.get_client_money(r.integer("client_id")).balance.value(r.text("currency"))
                        - r.real("amount");
                    if (left > 1e-6)
                        repo.delete_client_payment(pay);
                }
                break;
            }
            case 7: {
                const qint64 p = pick(ids("SELECT id FROM projects"));
                if (p)
                    repo.delete_project(p);
                break;
            }
            case 8:
                if (rng.bounded(3) == 0)
                    repo.create_voice_actor({.display_name = QStringLiteral("Актор %1").arg(step)});
                else if (actor)
                    repo.add_voice_actor_payment(actor, "2024-05-02", double(rng.bounded(1, 30)) * 15, currency);
                break;
            case 9: {
                // Engagements without a contractor are left out, because the paid mark is set
                // through the contractor's id.
                const QVector<qint64> rows = ids("SELECT id FROM project_voice_actors WHERE paid_to_actor = 0 "
                                                 "AND voice_actor_id IS NOT NULL");
                const qint64 e = pick(rows);
                if (e) {
                    const Row r = query_rows(conn, "SELECT voice_actor_id, project_id FROM project_voice_actors "
                                                   "WHERE id = ?",
                                             {e})
                                      .first();
                    // The balance is not checked beforehand: the store has to refuse a fee it
                    // cannot cover, and lack of balance is the only refusal accepted here.
                    try {
                        repo.set_voice_actor_project_paid(r.integer("voice_actor_id"), r.integer("project_id"), true);
                    } catch (const KelvoError& err) {
                        QCOMPARE(err.kind(), ErrorKind::InsufficientBalance);
                    }
                }
                break;
            }
            case 10:
                if (client)
                    repo.update_client(client, {{"notes", QStringLiteral("Примітка %1").arg(step)}});
                break;
            default: {
                // An undo of any action so far, the undos among them.
                const qint64 target =
                    pick(ids(QStringLiteral("SELECT id FROM journal_actions WHERE id >= %1").arg(first_action)));
                if (!target)
                    break;
                // Both are taken before the attempt, so a refusal can be shown to have changed
                // neither the studio's tables nor the journal.
                const auto before = dump(conn);
                const qint64 actions = action_count(conn);
                try {
                    undo_action(conn, target);
                    ++undone;
                } catch (const KelvoError& e) {
                    // A refusal is a normal outcome for a random target: it may be undone already,
                    // or later writes may depend on it. Any other kind of error fails the test.
                    QVERIFY2(e.kind() == ErrorKind::Refused, qPrintable(e.text()));
                    ++refused;
                    compare_dumps(dump(conn), before);
                    QCOMPARE(action_count(conn), actions);
                }
                break;
            }
            }
            // Checked after each step, so a breach is reported with the step and the operation
            // that caused it and not only at the end.
            const QString broken = rules_hold();
            QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("step %1 (op %2): %3").arg(step).arg(op).arg(broken)));
        }
        // Guards against a seed that never reaches the undo branch, which would leave the main
        // subject of the test untried.
        QVERIFY(undone + refused > 0);

        // Everything undone, newest first; an undone action comes back when
        // its undo is undone, and then goes in its turn.
        const qint64 last = query_value(conn, "SELECT MAX(id) FROM journal_actions").toLongLong();
        // The upper end is fixed before the loop. Each undo adds an action with a higher id, and
        // these must not be visited, or the loop would undo its own work.
        for (qint64 id = last; id >= first_action; --id) {
            // Read anew on each turn, because an undo may have changed the mark of an older
            // action. If 30 was undone by 35, undoing 35 clears the mark on 30, and 30 is then
            // undone when the loop gets there.
            const auto entry = read_journal_entry(conn, id);
            if (!entry || entry->undone_by_action_id)
                continue;
            // Going from the newest to the oldest, nothing later stands in the way of an action,
            // so here a refusal is a failure.
            const QString refusal = refusal_of(conn, id);
            QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("action %1 (%2): %3").arg(id).arg(entry->kind, refusal)));
        }
        compare_dumps(dump(conn), start);
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"
