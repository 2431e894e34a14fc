// Schema, migrations, numbering and the generic settings store.
#include "core/store/db.h"
#include "core/errors.h"
#include "core/store/income_register.h"
#include "core/store/repository.h"
#include "support/temp_root.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

namespace {
// Narrows SQLite's 64-bit result to int so it compares directly with the int literals in QCOMPARE.
// A NULL result would read as 0, so pass queries that return a number, such as COUNT(*).
int count(Connection& c, const QString& sql) { return static_cast<int>(query_value(c, sql).toLongLong()); }

QStringList column_names(Connection& c, const QString& table)
{
    QStringList names;
    for (const Row& r : query_rows(c, QString("PRAGMA table_info(%1)").arg(table)))
        names << r.text("name");
    return names;
}

// The name goes into both display_name and company_name. The 'x' time stamps only fill the columns
// and are not valid dates, so a test that checks time stamps must not rely on rows made here.
qint64 insert_client(Connection& c, const QString& name)
{
    exec_sql(c, "INSERT INTO clients (display_name, company_name, created_at, updated_at) VALUES (?, ?, 'x', 'x')",
             {name, name});
    // The id has to be read before the next INSERT on this connection, which would replace it.
    return last_insert_id(c);
}

// The client must already exist, since foreign keys are enforced on these connections. The bound
// list runs number first, then client, the reverse of the parameter order.
qint64 insert_project(Connection& c, qint64 client_id, int number)
{
    exec_sql(c,
             "INSERT INTO projects (project_number, client_id, title, created_date, work_status, created_at, updated_at) "
             "VALUES (?, ?, 't', '2024-01-01', 'IN_PROGRESS', 'x', 'x')",
             {number, client_id});
    return last_insert_id(c);
}

// Leaving out `related` makes a document that points at no invoice. Passing an invoice id links
// the two, even when they belong to different clients, which the cascade test relies on.
qint64 insert_document(Connection& c, qint64 client_id, const QString& type, QVariant related = {})
{
    exec_sql(c,
             "INSERT INTO documents (doc_type, client_id, doc_number, related_invoice_id, created_date, file_path, created_at, updated_at) "
             "VALUES (?, ?, 'N', ?, '01.01.2024', '/f.pdf', 'x', 'x')",
             {type, client_id, related});
    return last_insert_id(c);
}

// The send history as older files have it: a document on every send, no
// template column, and `client_constraint` ("NOT NULL " or "") on the client.
void put_back_old_send_history(Connection& c, const char* client_constraint)
{
    // Drop and rebuild share one transaction, so an exception on the way rolls back to the table
    // that was there. Dropping the table also drops its indexes, which frees their names for the
    // CREATE INDEX lines below. Rows in the table are lost, so callers insert their old-style row
    // afterwards.
    SQLite::Transaction tx(c.db());
    c.db().exec("DROP TABLE email_send_history");
    // The constraint lands between "INTEGER " and "REFERENCES", so a non-empty one must end in a
    // blank. "NOT NULL " gives "client_id INTEGER NOT NULL REFERENCES ...", and "" gives a
    // nullable client.
    c.db().exec(std::string("CREATE TABLE email_send_history (id INTEGER PRIMARY KEY, client_id INTEGER ")
                + client_constraint
                + "REFERENCES clients(id) ON DELETE CASCADE, "
                  "document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE, "
                  "sent_to_email TEXT NOT NULL, sent_at TEXT NOT NULL, subject_snapshot TEXT NOT NULL, "
                  "body_snapshot TEXT NOT NULL, created_at TEXT NOT NULL)");
    // These three are the indexes an older file carries, so the migration meets their names
    // already in use and still has to end with exactly three on the new table.
    c.db().exec("CREATE INDEX idx_email_history_client_id ON email_send_history(client_id)");
    c.db().exec("CREATE INDEX idx_email_history_document_id ON email_send_history(document_id)");
    c.db().exec("CREATE INDEX idx_email_history_sent_at ON email_send_history(sent_at)");
    tx.commit();
}

// An older database: payment tables without comment, currency and updated_at,
// engagements without fee_currency, actors without deleted_at, and rows in them.
void build_old_format_file(const QString& path)
{
    // The handle lives until the end of this function, so the file is closed before the caller
    // opens it through connect(). The studio_profile, documents and payment_rates tables are left
    // out, and init_db has to create them.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // WAL mode is recorded in the file itself, so the next connection finds it already set.
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("CREATE TABLE clients (id INTEGER PRIMARY KEY, display_name TEXT NOT NULL, company_name TEXT, "
            "responsible_person_name TEXT, phone TEXT, email TEXT, requisites_text TEXT NOT NULL DEFAULT '', "
            "legal_block_text TEXT NOT NULL DEFAULT '', authorized_signer_name TEXT NOT NULL DEFAULT '', "
            "authorized_signer_position TEXT NOT NULL DEFAULT '', contract_number TEXT, contract_date_text TEXT, "
            "notes TEXT, project_folder_path TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE voice_actors (id INTEGER PRIMARY KEY, first_name TEXT NOT NULL, last_name TEXT NOT NULL, "
            "display_name TEXT NOT NULL, phone TEXT, email TEXT, payment_details_text TEXT, photo_path TEXT, notes TEXT, "
            "is_active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE projects (id INTEGER PRIMARY KEY, project_number INTEGER NOT NULL UNIQUE, "
            "client_id INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE, title TEXT NOT NULL, "
            "created_date TEXT NOT NULL, work_status TEXT NOT NULL, client_paid INTEGER NOT NULL DEFAULT 0, "
            "currency TEXT NOT NULL DEFAULT 'UAH', total_amount REAL NOT NULL DEFAULT 0, notes TEXT, "
            "created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE client_payments (id INTEGER PRIMARY KEY, client_id INTEGER NOT NULL, "
            "payment_date TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0, created_at TEXT NOT NULL)");
    db.exec("CREATE TABLE voice_actor_payments (id INTEGER PRIMARY KEY, voice_actor_id INTEGER NOT NULL, "
            "payment_date TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0, created_at TEXT NOT NULL)");
    db.exec("CREATE TABLE project_voice_actors (id INTEGER PRIMARY KEY, project_id INTEGER NOT NULL, "
            "voice_actor_id INTEGER, voice_actor_name_snapshot TEXT NOT NULL, fee REAL NOT NULL DEFAULT 0, "
            "paid_to_actor INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
    // This index allows one engagement per project. The migration has to remove it, and the test
    // looks for its absence by name.
    db.exec("CREATE UNIQUE INDEX uidx_pva_project_id ON project_voice_actors(project_id)");
    db.exec("CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)");
    db.exec("INSERT INTO clients (id, display_name, company_name, created_at, updated_at) VALUES (1, 'Студія', 'ТОВ Студія', 'c', 'u')");
    db.exec("INSERT INTO voice_actors (id, first_name, last_name, display_name, created_at, updated_at) VALUES (1, 'Іван', 'Петренко', 'Іван Петренко', 'c', 'u')");
    db.exec("INSERT INTO projects (id, project_number, client_id, title, created_date, work_status, total_amount, created_at, updated_at) "
            "VALUES (1, 7, 1, 'Ролик', '2020-05-01', 'COMPLETED', 1500, 'c', 'u')");
    // Short marks such as 'p1' and 'p2' stand in for creation times so that a row can be
    // recognised after the migration. The second amount has a fraction, 250.5, which would show up
    // a conversion to whole numbers.
    db.exec("INSERT INTO client_payments (id, client_id, payment_date, amount, created_at) VALUES (1, 1, '2020-05-02', 1500, 'p1')");
    db.exec("INSERT INTO client_payments (id, client_id, payment_date, amount, created_at) VALUES (2, 1, '2020-06-02', 250.5, 'p2')");
    db.exec("INSERT INTO voice_actor_payments (id, voice_actor_id, payment_date, amount, created_at) VALUES (1, 1, '2020-05-03', 400, 'a1')");
    // paid_to_actor holds 400 here, an amount equal to the fee and not a 0/1 flag. The test
    // expects the same 400 back, so a migration must not reduce it to true or false.
    db.exec("INSERT INTO project_voice_actors (id, project_id, voice_actor_id, voice_actor_name_snapshot, fee, paid_to_actor, created_at, updated_at) "
            "VALUES (1, 1, 1, 'Іван Петренко', 400, 400, 'c', 'u')");
    // The two settings have opposite fates: init_db deletes email_signature, while studio_title
    // must come through unchanged.
    db.exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('email_signature', 'old', 'x')");
    db.exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('studio_title', 'Кельво', 'x')");
}
} // namespace

// Qt Test runs the private slots one by one. Each test builds its own database through TempStudio
// or QTemporaryDir, so no rows pass between tests and they can be run singly. Helpers insert with
// plain SQL, which keeps the schema's own rules under test rather than those of Repo.
class TestDb : public QObject {
    Q_OBJECT

private slots:
    void fresh_file_has_full_schema()
    {
        TempStudio studio;
        Connection& c = *studio.conn;
        // The totals are exact on purpose: adding or dropping a table or an idx_ index in the
        // schema means changing the numbers here too. SQLite's internal sqlite_ tables are left
        // out of the count.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 16);
        // An underscore in LIKE matches any one character, so it is escaped to mean itself. The
        // doubled backslashes are C++ spelling; SQLite sees 'idx\_%' ESCAPE '\'.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx\\_%' ESCAPE '\\'"), 32);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_projects_list_order'"), 1);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM studio_profile"), 1);
        QCOMPARE(query_value(c, "SELECT supplier_requisites_text FROM studio_profile WHERE id = 1").toString(), QString(""));
        // foreign_keys is a setting of the connection and not of the file, so this checks what
        // opening the database did. Without it the ON DELETE rules in the cascade tests would do
        // nothing.
        QCOMPARE(query_value(c, "PRAGMA foreign_keys").toInt(), 1);
        QCOMPARE(query_value(c, "PRAGMA journal_mode").toString(), QString("wal"));
    }

    void init_db_twice_changes_nothing_but_the_signature()
    {
        TempStudio studio;
        Connection& c = *studio.conn;
        set_setting(c, "email_signature", "З повагою");
        set_setting(c, "smtp_host", "mail.example");
        // Joining every CREATE statement into one string lets a single comparison catch an added,
        // dropped, altered or reordered schema object.
        const QString schema_before = query_rows(c, "SELECT group_concat(sql, ';') AS s FROM sqlite_master").value(0).text("s");
        const QString profile_before = query_value(c, "SELECT updated_at FROM studio_profile").toString();
        init_db(c);
        QCOMPARE(query_rows(c, "SELECT group_concat(sql, ';') AS s FROM sqlite_master").value(0).text("s"), schema_before);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM studio_profile"), 1);
        QCOMPARE(query_value(c, "SELECT updated_at FROM studio_profile").toString(), profile_before);
        // The fallback "absent" comes back only when there is no row, so this tells a deleted
        // signature from one merely emptied.
        QCOMPARE(get_setting(c, "email_signature", "absent"), QString("absent"));
        QCOMPARE(get_setting(c, "smtp_host"), QString("mail.example"));
    }

    // Runs the migration on the file from build_old_format_file and checks three things in turn:
    // the new columns with their defaults, the old values, and that the new payment_rates table
    // works with a payment that predates it.
    void old_file_is_brought_up_to_date_without_losing_rows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.sqlite");
        build_old_format_file(path);
        auto conn = ::connect(path);
        init_db(*conn);
        Connection& c = *conn;

        for (const QString& table : {QString("client_payments"), QString("voice_actor_payments")}) {
            const QStringList cols = column_names(c, table);
            QVERIFY2(cols.contains("comment") && cols.contains("currency") && cols.contains("updated_at"), qPrintable(table));
            // Every old row got a real time stamp, in SQLite's own form.
            const Rows rows = query_rows(c, QString("SELECT updated_at, currency, comment FROM %1").arg(table));
            QVERIFY(!rows.isEmpty());
            for (const Row& r : rows) {
                // Parsing with an exact format rejects an empty string, and also the bare word
                // CURRENT_TIMESTAMP stored as text. SQLite does not add a column with that default
                // to a table that has rows, so filled tables are checked here and empty ones in a
                // test of their own.
                QVERIFY2(QDateTime::fromString(r.text("updated_at"), "yyyy-MM-dd HH:mm:ss").isValid(), qPrintable(r.text("updated_at")));
                QCOMPARE(r.text("currency"), QString("UAH"));
                QCOMPARE(r.text("comment"), QString(""));
            }
        }
        // The rows themselves are unchanged.
        const Rows payments = query_rows(c, "SELECT id, client_id, payment_date, amount, created_at FROM client_payments ORDER BY id");
        QCOMPARE(payments.size(), 2);
        QCOMPARE(payments[0].real("amount"), 1500.0);
        QCOMPARE(payments[1].real("amount"), 250.5);
        QCOMPARE(payments[1].text("created_at"), QString("p2"));
        QCOMPARE(query_value(c, "SELECT amount FROM voice_actor_payments WHERE id = 1").toDouble(), 400.0);
        QCOMPARE(query_value(c, "SELECT title FROM projects WHERE id = 1").toString(), QString("Ролик"));
        QCOMPARE(query_value(c, "SELECT paid_to_actor FROM project_voice_actors WHERE id = 1").toLongLong(), 400);
        QCOMPARE(query_value(c, "SELECT fee_currency FROM project_voice_actors WHERE id = 1").toString(), QString("UAH"));
        QVERIFY(column_names(c, "voice_actors").contains("deleted_at"));
        // The actor from the old file must not come out of the migration marked as deleted, so the
        // new column has to be NULL and not an empty string.
        QVERIFY(query_value(c, "SELECT deleted_at FROM voice_actors WHERE id = 1").isNull());
        QVERIFY(column_names(c, "projects").contains("project_folder_path"));
        QCOMPARE(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'uidx_pva_project_id'"), 0);
        QCOMPARE(get_setting(c, "email_signature", "gone"), QString("gone"));
        QCOMPARE(get_setting(c, "studio_title"), QString("Кельво"));
        QCOMPARE(count(c, "SELECT COUNT(*) FROM studio_profile"), 1);
        // Rates beside the payments: the table is there, empty, and takes a
        // rate for an old payment (and goes with it).
        QVERIFY(column_names(c, "payment_rates").contains("source"));
        QCOMPARE(count(c, "SELECT COUNT(*) FROM payment_rates"), 0);
        // Payment 2 came out of the migration as UAH, the column's default, so it is turned into a
        // foreign currency payment before it gets a rate.
        exec_sql(c, "UPDATE client_payments SET currency = 'USD' WHERE id = 2");
        Repo repo(c);
        set_payment_rate(repo, 2, 27.5);
        QCOMPARE(query_value(c, "SELECT rate FROM payment_rates WHERE payment_id = 2").toDouble(), 27.5);
        // Deleting the payment must take its rate along. A row left behind would keep the count
        // below at 1.
        repo.delete_client_payment(2);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM payment_rates"), 0);
        QVERIFY(schema_is_current(c));
        QCOMPARE(query_value(c, "PRAGMA integrity_check").toString(), QString("ok"));
    }

    // Files from before sends to voice actors were recorded demand a client
    // on every send; the migration lifts that and keeps every row.
    void older_send_history_takes_sends_without_a_client()
    {
        TempStudio studio;
        Connection& c = *studio.conn;
        const qint64 client = insert_client(c, "Клієнт");
        const qint64 document = insert_document(c, client, "INVOICE");
        put_back_old_send_history(c, "NOT NULL ");
        exec_sql(c, "INSERT INTO email_send_history VALUES (7, ?, ?, 'a@x.ua', 's1', 'Тема', 'Тіло', 'c1')",
                 {client, document});
        // Proves that the rebuilt table really counts as old. Without this check the test could
        // pass even if init_db had nothing to migrate.
        QVERIFY(!schema_is_current(c));

        init_db(c);

        QVERIFY(schema_is_current(c));
        // "notnull" is quoted because NOTNULL is an operator in SQLite. The value is 1 for a NOT
        // NULL column and 0 for one that accepts NULL.
        QCOMPARE(query_value(c, "SELECT \"notnull\" FROM pragma_table_info('email_send_history') "
                                "WHERE name = 'client_id'").toInt(), 0);
        const Rows kept = query_rows(c, "SELECT * FROM email_send_history");
        QCOMPARE(kept.size(), 1);
        // Id 7 rather than 1 shows that the migration copies ids: a copy that numbered its rows
        // afresh would give 1 to the sole row.
        QCOMPARE(kept[0].integer("id"), qint64(7));
        QCOMPARE(kept[0].integer("client_id"), client);
        QCOMPARE(kept[0].integer("document_id"), document);
        QCOMPARE(kept[0].text("sent_to_email") + kept[0].text("sent_at") + kept[0].text("subject_snapshot")
                     + kept[0].text("body_snapshot") + kept[0].text("created_at"),
                 QString("a@x.uas1ТемаТілоc1"));
        QCOMPARE(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'email_send_history_old%'"), 0);
        // Counted by table and not by name, so indexes left on a renamed or dropped copy do not
        // pass for indexes of the new table.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'email_send_history'"),
                 3);
        // A send without a client is taken now; a client's sends still go with the client.
        exec_sql(c, "INSERT INTO email_send_history (client_id, document_id, sent_to_email, sent_at, subject_snapshot, "
                    "body_snapshot, created_at) VALUES (NULL, ?, 'b@x.ua', 's', 's', 'b', 'c')",
                 {document});
        // The kept row is tied to the client directly. The new one has a NULL client and goes in
        // two steps: the client takes the document, and the document takes the send.
        exec_sql(c, "DELETE FROM clients WHERE id = ?", {client});
        QCOMPARE(count(c, "SELECT COUNT(*) FROM email_send_history"), 0); // the document went with its client
        // foreign_key_check returns one row for each broken reference, so no rows is the good
        // result. integrity_check does not look at foreign keys, which is why both are run.
        QCOMPARE(query_rows(c, "PRAGMA foreign_key_check").size(), 0);
        QCOMPARE(query_value(c, "PRAGMA integrity_check").toString(), QString("ok"));
    }

    // Files from before reminders demand a document on every send and have no
    // template column; the migration adds both freedoms and keeps every row.
    void older_send_history_takes_letters_without_a_document()
    {
        TempStudio studio;
        Connection& c = *studio.conn;
        const qint64 client = insert_client(c, "Клієнт");
        const qint64 document = insert_document(c, client, "INVOICE");
        // With an empty constraint the client is already nullable, so the demand for a document
        // and the missing template_key are what is left to mark this file as old. That keeps this
        // case apart from the one above.
        put_back_old_send_history(c, "");
        exec_sql(c, "INSERT INTO email_send_history VALUES (3, ?, ?, 'a@x.ua', 's1', 'Тема', 'Тіло', 'c1')",
                 {client, document});
        QVERIFY(!schema_is_current(c));

        init_db(c);

        QVERIFY(schema_is_current(c));
        QCOMPARE(query_value(c, "SELECT \"notnull\" FROM pragma_table_info('email_send_history') "
                                "WHERE name = 'document_id'").toInt(), 0);
        const Rows kept = query_rows(c, "SELECT * FROM email_send_history");
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].integer("document_id"), document);
        // A send from before templates were recorded stays NULL, so it cannot be mistaken for a
        // letter made from a template.
        QVERIFY(kept[0].is_null("template_key"));
        exec_sql(c, "INSERT INTO email_send_history (client_id, document_id, sent_to_email, sent_at, subject_snapshot, "
                    "body_snapshot, created_at, template_key) VALUES (?, NULL, 'b@x.ua', 's', 's', 'b', 'c', "
                    "'client_reminder')",
                 {client});
        QCOMPARE(count(c, "SELECT COUNT(*) FROM email_send_history WHERE document_id IS NULL"), 1);
        QCOMPARE(query_rows(c, "PRAGMA foreign_key_check").size(), 0);
    }

    void empty_old_payment_tables_take_the_time_default()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("old_empty.sqlite");
        {
            // The inner block closes this handle before connect() opens the file. The table has no
            // rows, so its updated_at column can be given a time default directly.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("CREATE TABLE client_payments (id INTEGER PRIMARY KEY, client_id INTEGER NOT NULL, "
                    "payment_date TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0, created_at TEXT NOT NULL)");
        }
        auto conn = ::connect(path);
        init_db(*conn);
        const Rows info = query_rows(*conn, "PRAGMA table_info(client_payments)");
        bool found = false;
        for (const Row& r : info) {
            if (r.text("name") == "updated_at") {
                found = true;
                // dflt_value is the source text of the default. The unquoted word means SQLite
                // fills in the time at each insert; a string literal would show its quotes here.
                QCOMPARE(r.text("dflt_value"), QString("CURRENT_TIMESTAMP"));
            }
        }
        // Without this flag a missing updated_at column would let the loop end with nothing
        // compared and the test pass.
        QVERIFY(found);
    }

    void project_numbers_follow_the_largest()
    {
        TempStudio studio;
        Connection& c = *studio.conn;
        // The next number is the largest one in use plus one, or 1 with no projects. With 1, 2 and
        // 5 it is 6, so the gap at 3 is not filled. Once 5 is deleted the largest is 2 and the
        // answer drops to 3.
        QCOMPARE(get_next_project_number(c), 1);
        const qint64 client = insert_client(c, "A");
        insert_project(c, client, 1);
        insert_project(c, client, 2);
        const qint64 five = insert_project(c, client, 5);
        QCOMPARE(get_next_project_number(c), 6);
        exec_sql(c, "DELETE FROM projects WHERE id = ?", {five});
        QCOMPARE(get_next_project_number(c), 3);
    }

    void settings_defaults_and_empty_values()
    {
        TempStudio studio;
        Connection& c = *studio.conn;
        Repo repo(c);
        QCOMPARE(repo.get_app_setting("smtp_port", "587"), QString("587"));
        QCOMPARE(repo.get_app_setting("missing"), QString(""));
        repo.set_app_setting("smtp_port", "");
        // A stored empty string is a value in its own right. The fallback "587" applies only while
        // the key has no row, so a user can clear a setting.
        QCOMPARE(repo.get_app_setting("smtp_port", "587"), QString(""));
        repo.set_app_setting("smtp_port", "2525");
        QCOMPARE(repo.get_app_setting("smtp_port", "587"), QString("2525"));
        // Two writes to the same key must leave one row: the second replaces the first.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM app_settings WHERE key = 'smtp_port'"), 1);
        QVERIFY(QDateTime::fromString(query_value(c, "SELECT updated_at FROM app_settings WHERE key = 'smtp_port'").toString(),
                                      "yyyy-MM-dd HH:mm:ss").isValid());
        // Values are bound, never spliced into SQL.
        const QString hostile = "x'); DROP TABLE clients; --";
        // The same text serves as key and as value, so both ways into the statement are tried, and
        // the read below tries the key once more.
        repo.set_app_setting(hostile, hostile);
        QCOMPARE(repo.get_app_setting(hostile), hostile);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'clients'"), 1);
    }

    void branding_defaults_and_trimming()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        auto branding = repo.get_studio_branding();
        QCOMPARE(branding.value("studio_title"), QString("Kelvo Studio Manager"));
        QCOMPARE(branding.value("studio_logo_path"), QString(""));
        // A path is kept as given: a file name may end in a blank.
        repo.save_studio_branding("   ", "/tmp/logo.png ");
        branding = repo.get_studio_branding();
        QCOMPARE(branding.value("studio_title"), QString("Kelvo Studio Manager"));
        QCOMPARE(branding.value("studio_logo_path"), QString("/tmp/logo.png "));
        // A path made only of blanks counts as no logo, although a trailing blank after a real
        // name is kept.
        repo.save_studio_branding("", "   ");
        QCOMPARE(repo.get_studio_branding().value("studio_logo_path"), QString(""));
        repo.save_studio_branding("  Кельво  ", "");
        branding = repo.get_studio_branding();
        QCOMPARE(branding.value("studio_title"), QString("Кельво"));
        QCOMPARE(branding.value("studio_logo_path"), QString(""));
    }

    void deleting_a_client_cascades()
    {
        TempStudio studio;
        Connection& c = *studio.conn;
        const qint64 gone = insert_client(c, "Gone");
        const qint64 kept = insert_client(c, "Kept");
        const qint64 project = insert_project(c, gone, 1);
        const qint64 kept_project = insert_project(c, kept, 2);
        exec_sql(c, "INSERT INTO voice_actors (first_name, last_name, display_name, created_at, updated_at) VALUES ('a','b','a b','x','x')");
        const qint64 actor = last_insert_id(c);
        exec_sql(c, "INSERT INTO project_voice_actors (project_id, voice_actor_id, voice_actor_name_snapshot, created_at, updated_at) VALUES (?, ?, 'a b', 'x', 'x')",
                 {project, actor});
        exec_sql(c, "INSERT INTO client_payments (client_id, payment_date, amount, created_at, updated_at) VALUES (?, '2024-01-01', 10, 'x', 'x')", {gone});
        const qint64 invoice = insert_document(c, gone, "INVOICE");
        exec_sql(c, "INSERT INTO document_projects (document_id, project_id, project_number_snapshot, project_title_snapshot, project_date_snapshot, amount_snapshot, currency_snapshot, created_at) VALUES (?, ?, 1, 't', 'd', 1, 'UAH', 'x')",
                 {invoice, project});
        exec_sql(c, "INSERT INTO email_send_history (client_id, document_id, sent_to_email, sent_at, subject_snapshot, body_snapshot, created_at) VALUES (?, ?, 'a@b', 's', 's', 'b', 'x')",
                 {gone, invoice});
        // This act belongs to the kept client but points at the other client's invoice. It must
        // outlive that invoice with related_invoice_id set to NULL, where a cascade on that column
        // would delete another client's document.
        const qint64 other_act = insert_document(c, kept, "ACT", invoice);
        const qint64 kept_invoice = insert_document(c, kept, "INVOICE");

        // One plain DELETE does all the work. Everything checked below follows from the foreign
        // key rules, not from code in Repo.
        exec_sql(c, "DELETE FROM clients WHERE id = ?", {gone});

        QCOMPARE(count(c, QString("SELECT COUNT(*) FROM projects WHERE client_id = %1").arg(gone)), 0);
        // Tables where only the deleted client had rows are counted whole. Projects and documents,
        // which the kept client has too, are counted by client or id.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM project_voice_actors"), 0);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM client_payments"), 0);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM document_projects"), 0);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM email_send_history"), 0);
        QCOMPARE(count(c, QString("SELECT COUNT(*) FROM documents WHERE client_id = %1").arg(gone)), 0);
        // The actor took part in the deleted project. The engagement goes with the project, but
        // the actor is shared between clients and stays.
        QCOMPARE(count(c, "SELECT COUNT(*) FROM voice_actors"), 1);
        QCOMPARE(count(c, QString("SELECT COUNT(*) FROM projects WHERE id = %1").arg(kept_project)), 1);
        QCOMPARE(count(c, QString("SELECT COUNT(*) FROM documents WHERE id IN (%1, %2)").arg(other_act).arg(kept_invoice)), 2);
        QVERIFY(query_value(c, "SELECT related_invoice_id FROM documents WHERE id = ?", {other_act}).isNull());
    }

    void deleting_a_project_keeps_its_invoice()
    {
        TempStudio studio;
        Connection& c = *studio.conn;
        const qint64 client = insert_client(c, "A");
        const qint64 p1 = insert_project(c, client, 1);
        const qint64 p2 = insert_project(c, client, 2);
        const qint64 invoice = insert_document(c, client, "INVOICE");
        for (qint64 p : {p1, p2})
            exec_sql(c, "INSERT INTO document_projects (document_id, project_id, project_number_snapshot, project_title_snapshot, project_date_snapshot, amount_snapshot, currency_snapshot, created_at) VALUES (?, ?, 1, 't', 'd', 1, 'UAH', 'x')",
                     {invoice, p});
        // The invoice covers two projects. Its link to p1 goes with that project, while the
        // document and its link to p2 remain.
        exec_sql(c, "DELETE FROM projects WHERE id = ?", {p1});
        QCOMPARE(count(c, "SELECT COUNT(*) FROM documents"), 1);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM document_projects"), 1);
    }

    void deleting_an_actor_row_keeps_engagements_nameless()
    {
        TempStudio studio;
        Connection& c = *studio.conn;
        const qint64 client = insert_client(c, "A");
        const qint64 project = insert_project(c, client, 1);
        exec_sql(c, "INSERT INTO voice_actors (first_name, last_name, display_name, created_at, updated_at) VALUES ('a','b','a b','x','x')");
        const qint64 actor = last_insert_id(c);
        exec_sql(c, "INSERT INTO project_voice_actors (project_id, voice_actor_id, voice_actor_name_snapshot, created_at, updated_at) VALUES (?, ?, 'a b', 'x', 'x')",
                 {project, actor});
        exec_sql(c, "INSERT INTO voice_actor_payments (voice_actor_id, payment_date, amount, created_at, updated_at) VALUES (?, '2024-01-01', 1, 'x', 'x')", {actor});
        // The row is deleted outright here, not marked through deleted_at. Payments go with the
        // actor, but the engagement is part of the project's record and stays with a NULL actor
        // id.
        exec_sql(c, "DELETE FROM voice_actors WHERE id = ?", {actor});
        QCOMPARE(count(c, "SELECT COUNT(*) FROM voice_actor_payments"), 0);
        QCOMPARE(count(c, "SELECT COUNT(*) FROM project_voice_actors"), 1);
        QVERIFY(query_value(c, "SELECT voice_actor_id FROM project_voice_actors").isNull());
    }

    // A file another connection holds locked for a moment (a second copy of
    // the program bringing it up to date) is waited for, not refused.
    void a_briefly_locked_file_is_waited_for()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sqlite");
        // The file stays in SQLite's default rollback journal mode. There BEGIN EXCLUSIVE shuts
        // out readers as well as writers, so the other connection really has to wait; in WAL mode
        // it could read at once.
        SQLite::Database holder(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        holder.exec("CREATE TABLE t (x)");
        holder.exec("BEGIN EXCLUSIVE");
        holder.exec("INSERT INTO t VALUES (1)");
        // The thread uses `holder` by reference, so it must be joined before `holder` goes out of
        // scope, and this thread leaves `holder` alone until then.
        std::thread release([&holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            holder.exec("COMMIT");
        });
        QString error;
        // No count can be -1, so this value shows that the query never ran.
        int rows = -1;
        try {
            ConnectionPtr conn = ::connect(path);
            rows = count(*conn, "SELECT count(*) FROM t");
        } catch (const std::exception& e) {
            // The exception is kept as text and not allowed to leave the test, because destroying
            // a thread that has not been joined ends the whole program. The checks come after
            // join() for the same reason: a failed QVERIFY returns at once.
            error = error_text(e);
        }
        release.join();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Seeing the row shows that the read waited for the COMMIT, since the row was inserted
        // inside the locked transaction.
        QCOMPARE(rows, 1);
    }

    // Qt Test pairs this function with the test by its _data suffix and runs the test once per
    // row. The `kind` strings are compared in the test body, so both places must change together.
    void refused_files_stay_exactly_as_they_were_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not sqlite") << "garbage";
        QTest::newRow("damaged pages") << "damaged";
        QTest::newRow("schema step fails") << "schema";
        // The file keeps its own journal mode until it has been brought up to
        // date: switching to WAL rewrites the header.
        QTest::newRow("schema step fails, rollback journal") << "schema, rollback journal";
    }
    void refused_files_stay_exactly_as_they_were()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sqlite");
        if (kind == "garbage") {
            QByteArray junk;
            // A fixed formula gives the same bytes on every run. The first two are 0 and 138,
            // which is not how a SQLite header begins. The largest product, 69999 * 7919, is about
            // 554 million and fits in an int.
            for (int i = 0; i < 70000; ++i)
                junk.append(static_cast<char>((i * 7919) % 251));
            write_file_bytes(path, junk);
        } else if (kind == "damaged") {
            {
                // This block must end before the file is read below: closing the last connection
                // moves the WAL into the main file, where the pages to be damaged have to be.
                SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                db.exec("PRAGMA journal_mode = WAL");
                db.exec("CREATE TABLE clients (id INTEGER PRIMARY KEY, display_name TEXT NOT NULL)");
                db.exec("CREATE INDEX idx_c ON clients(display_name)");
                // One transaction for all 3000 rows spares a commit for each insert.
                SQLite::Transaction tx(db);
                for (int i = 0; i < 3000; ++i)
                    db.exec("INSERT INTO clients (display_name) VALUES ('client number " + std::to_string(i) + " with a long name')");
                tx.commit();
            }
            QByteArray bytes = read_file_bytes(path);
            // Guards the offsets used below. The damage runs from byte 5 * 4096 + 200 = 20680 to
            // 22179, inside one 4096-byte page and well below the 32768 bytes demanded here. The
            // header on the first page stays intact, so the file still looks like a database when
            // opened.
            QVERIFY(bytes.size() > 8 * 4096);
            // Scribble over the middle of a table page.
            for (int i = 0; i < 1500; ++i)
                bytes[5 * 4096 + 200 + i] = static_cast<char>(0xA5 ^ i);
            write_file_bytes(path, bytes);
        } else {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            if (kind == "schema")
                db.exec("PRAGMA journal_mode = WAL");
            // A table named like ours whose columns the indexes cannot use.
            db.exec("CREATE TABLE clients (id INTEGER PRIMARY KEY, name TEXT)");
            // With a row in the table, the refused file has data that could be lost.
            db.exec("INSERT INTO clients (name) VALUES ('kept')");
        }
        // Taken after the handles above are closed, so it is the finished file that is compared
        // later.
        const QByteArray before = read_file_bytes(path);
        bool failed = false;
        // Either call may be the one that throws, depending on the kind of file. The connection
        // belongs to this block and is closed before the bytes are read again.
        try {
            auto conn = ::connect(path);
            init_db(*conn);
        } catch (const std::exception&) {
            failed = true;
        }
        QVERIFY2(failed, "a file that cannot be brought up to date must be refused");
        // Compares every byte of the main file, header included, so a mere switch of journal mode
        // counts as a change.
        QCOMPARE(read_file_bytes(path), before);
        // Covers both schema kinds; the other two files are not readable databases. Opening the
        // file through SQLite also takes in a leftover WAL, where tables could have been committed
        // without changing the main file. One table means that no part of the schema step was
        // kept.
        if (kind.startsWith("schema")) {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement st(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'");
            QVERIFY(st.executeStep());
            QCOMPARE(st.getColumn(0).getInt(), 1);
        }
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included after it because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDb)
#include "test_db.moc"
