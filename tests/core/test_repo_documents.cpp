// The document registry: numbers, registration, listings, act links and deletion.
#include "core/store/repository.h"
#include "support/temp_root.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// The connection is opened by studio, and repo binds to *studio.conn while the fixture is being
// built. Members are initialised in the order they are declared, so studio has to stay above repo.
// Helpers that need rows outside the registry write them with plain SQL on the same connection,
// which makes them visible to repo at once.
struct Fixture {
    TempStudio studio;
    Repo repo{*studio.conn};

    // Returns the new row's id. The id is read back from the connection, so nothing else may
    // insert between the two statements.
    qint64 client(const QString& name)
    {
        exec_sql(*studio.conn,
                 "INSERT INTO clients (display_name, created_at, updated_at) VALUES (?, '2024-01-01T00:00:00', "
                 "'2024-01-01T00:00:00')",
                 {name});
        return last_insert_id(*studio.conn);
    }

    // The name is bound twice, as first_name and as display_name, while last_name is stored as an
    // empty text.
    qint64 actor(const QString& name)
    {
        exec_sql(*studio.conn,
                 "INSERT INTO voice_actors (first_name, last_name, display_name, created_at, updated_at) "
                 "VALUES (?, '', ?, datetime('now'), datetime('now'))",
                 {name, name});
        return last_insert_id(*studio.conn);
    }

    // Project dates are written year first ("2024-02-01"), unlike the day-first dates of
    // documents. The binds follow the column list of the SQL and not the parameter order: number
    // goes before client_id, and currency before amount.
    qint64 project(qint64 client_id, qint64 number, const QString& date, double amount = 100,
                   const QString& currency = "UAH")
    {
        exec_sql(*studio.conn,
                 "INSERT INTO projects (project_number, client_id, title, created_date, work_status, currency, "
                 "total_amount, created_at, updated_at) VALUES (?, ?, ?, ?, 'IN_PROGRESS', ?, ?, "
                 "'2024-01-01T00:00:00', '2024-01-01T00:00:00')",
                 {number, client_id, QStringLiteral("Project %1").arg(number), date, currency, amount});
        return last_insert_id(*studio.conn);
    }

    // Reads a project back as the row that create_document takes its snapshot values from. The id
    // must exist, because first() is taken without looking whether the query found anything.
    Row project_map(qint64 project_id)
    {
        return query_rows(*studio.conn,
                          "SELECT id, project_number, title, created_date, total_amount, currency FROM projects "
                          "WHERE id = ?",
                          {project_id})
            .first();
    }

    // Registers a document through the repository itself. An act can be tied to invoices in two
    // ways: by the link text in notes and by the related id, and tests pass either or both. The
    // date goes through unchecked, which lets tests store texts that are no date. Fields not set
    // here keep the defaults of NewDocument.
    qint64 doc(const QString& type, std::optional<qint64> client_id, const QString& number, const QString& date,
               std::optional<QString> notes = std::nullopt, std::optional<qint64> related = std::nullopt,
               Rows projects = {})
    {
        NewDocument d;
        d.doc_type = type;
        d.client_id = client_id;
        d.doc_number = number;
        d.created_date = date;
        d.notes = notes;
        d.related_invoice_id = related;
        // The path is derived from the number, so tests can foretell it: number "А1" gives
        // "/docs/А1.pdf".
        d.file_path = QStringLiteral("/docs/%1.pdf").arg(number);
        d.projects = projects;
        return repo.create_document(d);
    }

    // Asks the database directly, so a test can look for leftover rows without relying on the
    // repository's own listings.
    qint64 count(const QString& sql, const QVector<QVariant>& binds = {})
    {
        return query_value(*studio.conn, sql, binds).toLongLong();
    }
};

// Keeps the order of the rows, so comparing the result checks the sorting as well as which rows
// are present.
QVector<qint64> ids_of(const Rows& rows)
{
    QVector<qint64> ids;
    for (const Row& r : rows)
        ids.append(r.integer("id"));
    return ids;
}

// Converts leniently: a variant that is no list gives an empty result, and toLongLong() also
// accepts other number types or digits in a text. Tests that care about the stored types check
// typeId() separately.
QVector<qint64> to_ids(const QVariant& list)
{
    QVector<qint64> ids;
    for (const QVariant& v : list.toList())
        ids.append(v.toLongLong());
    return ids;
}

// Time first, then date, 14 digits in all: 09:05:07 on 3 February 2024 becomes "09050703022024".
// Such texts do not sort by time, so they have to be parsed back before they are compared as
// moments.
QString stamp(const QDateTime& t) { return t.toString("HHmmssddMMyyyy"); }

// Given by code point because the letter looks just like the Latin P, which is a different
// character and would make the prefix comparison fail.
const QChar ER(0x0420);  // Cyrillic capital Er
// Looks like the Latin A, so it is spelled by code point too.
const QChar CYR_A(0x0410); // Cyrillic capital A

} // namespace

// Qt Test runs the private slots by name and feeds a test from the slot of the same name ending in
// _data, if there is one. A new test must therefore be declared under private slots to run at all.
// Tests that need a database build their own Fixture, so they share no rows and do not depend on
// the order in which they run.
class TestRepoDocuments : public QObject {
    Q_OBJECT

private slots:
    void timeStampNumbers_data();
    void timeStampNumbers();
    void timeStampNumberStepsPastEveryTakenSecond();
    void sequenceNumbers_data();
    void sequenceNumbers();

    void createDocumentStoresSnapshots();
    void createDocumentIsAllOrNothing();
    void documentProjectsOrder();

    void listingsFollowTheCalendar();
    void malformedDatesDoNotBreakListings();
    void clientDocumentsLabelsAndCounts();
    void reportsCarryTheirPeriods();

    void groupedListing();
    void groupedListingSearch_data();
    void groupedListingSearch();
    void actWithoutLiveInvoicesLeavesTheList();
    void deleteActKeepsInvoicesAvailable();
    void deleteActWithInvoices();
    void deleteActRefusesOtherDocuments();
    void deleteActIsAllOrNothing();

    void linkedInvoicesAndActChecks();
    void invoiceProjectsState();

    void parseInvoiceIds_data();
    void parseInvoiceIds();
    void parsePeriodNote_data();
    void parsePeriodNote();
    void periodNoteRoundTrip();
};

// ---------------------------------------------------------------- numbers

void TestRepoDocuments::timeStampNumbers_data()
{
    // QFETCH looks columns up by name and type, so both must match the test below exactly.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QChar>("prefix");
    QTest::newRow("invoice") << "INVOICE" << ER;
    QTest::newRow("act") << "ACT" << CYR_A;
}

void TestRepoDocuments::timeStampNumbers()
{
    QFETCH(QString, type);
    QFETCH(QChar, prefix);
    Fixture f;
    // The moment of the call is not known exactly, so it is boxed in between two clock readings,
    // widened by one second on either side.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString number = f.repo.next_document_number(type);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    // One prefix letter plus 14 digits.
    QCOMPARE(number.size(), 15);
    QCOMPARE(number.at(0), prefix);
    QVERIFY2(QRegularExpression("^\\d{14}$").match(number.mid(1)).hasMatch(), qPrintable(number));
    const QDateTime encoded = QDateTime::fromString(number.mid(1), "HHmmssddMMyyyy");
    QVERIFY(encoded.isValid());
    // The number holds whole seconds only, so the lower bound is cut to a whole second as well: a
    // bound of 12:00:04.700 becomes 12:00:04.000.
    QVERIFY2(encoded >= before.addMSecs(-before.time().msec()) && encoded <= after, qPrintable(number));
}

void TestRepoDocuments::timeStampNumberStepsPastEveryTakenSecond()
{
    // Occupies the seconds t0 to t0+9 and expects t0+10. The result does not depend on how long
    // the setup takes: if the clock already shows t0+3 at the call, that second is taken as well
    // and the search still runs on to t0+10.
    Fixture f;
    const qint64 c = f.client("A");
    const QDateTime t0 = QDateTime::currentDateTime();
    // Ten seconds from now are taken, one of them by a report: a clash counts
    // against any document's number.
    for (int s = 0; s < 10; ++s) {
        const QString type = s == 4 ? "CLIENT_REPORT" : "INVOICE";
        f.doc(type, c, ER + stamp(t0.addSecs(s)), "01.01.2024");
    }
    const QString number = f.repo.next_document_number("INVOICE");
    // Read after the call on purpose. If the clock is still short of t0+10 here, it was so during
    // the call too, and the expected number is certain. Otherwise the current second may be free
    // and the result would differ.
    if (QDateTime::currentDateTime() >= t0.addSecs(10))
        QSKIP("the clock passed the prepared numbers; the machine is too busy for this check");
    QCOMPARE(number, ER + stamp(t0.addSecs(10)));

    // Acts take their own prefix, so the same seconds are free for them.
    const QString act = f.repo.next_document_number("ACT");
    QCOMPARE(act.at(0), CYR_A);
    QVERIFY(QDateTime::fromString(act.mid(1), "HHmmssddMMyyyy") < t0.addSecs(10));

    // Registering the new number pushes the next one a further second on.
    f.doc("INVOICE", c, number, "01.01.2024");
    // Now t0+10 is taken as well, so the search ends at t0+11, as long as the clock has not
    // reached that second itself. If it has, the comparison is left out.
    const QString next = f.repo.next_document_number("INVOICE");
    if (QDateTime::currentDateTime() < t0.addSecs(11))
        QCOMPARE(next, ER + stamp(t0.addSecs(11)));
}

void TestRepoDocuments::sequenceNumbers_data()
{
    QTest::addColumn<QStringList>("existing"); // "TYPE:number"
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");

    // With nothing registered the count starts at 1, padded to four digits.
    QTest::newRow("first client report") << QStringList{} << "CLIENT_REPORT" << "CRPT-0001";
    // The next number follows the largest one, here 7, and the gap from 2 to 6 is not filled.
    // "CRPT-x" has no number after its prefix and is passed over without an error.
    QTest::newRow("largest plus one, unreadable skipped")
        << QStringList{"CLIENT_REPORT:CRPT-0001", "CLIENT_REPORT:CRPT-0007", "CLIENT_REPORT:CRPT-x"}
        << "CLIENT_REPORT" << "CRPT-0008";
    QTest::newRow("actor reports counted apart")
        << QStringList{"CLIENT_REPORT:CRPT-0001", "CLIENT_REPORT:CRPT-0007"} << "ACTOR_REPORT" << "ARPT-0001";
    // Four digits are a minimum width and no limit: 9999 is followed by 10000, written in full.
    QTest::newRow("past four digits") << QStringList{"ACTOR_REPORT:ARPT-9999"} << "ACTOR_REPORT" << "ARPT-10000";
    // The document type decides, not the look of the number: CRPT-0040 belongs to an actor report,
    // so client reports continue from 2 to 3.
    QTest::newRow("only numbers of the same type count")
        << QStringList{"ACTOR_REPORT:CRPT-0040", "CLIENT_REPORT:CRPT-0002"} << "CLIENT_REPORT" << "CRPT-0003";
    // Both documents have the right type, but one carries another prefix and the other lacks the
    // hyphen. Neither counts, so the sequence starts at 0001.
    QTest::newRow("other prefix ignored")
        << QStringList{"CLIENT_REPORT:ARPT-0050", "CLIENT_REPORT:CRPT0009"} << "CLIENT_REPORT" << "CRPT-0001";
    QTest::newRow("contract files") << QStringList{"CONTRACT_FILE:DOC-0002"} << "CONTRACT_FILE" << "DOC-0003";
}

void TestRepoDocuments::sequenceNumbers()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, type);
    QFETCH(QString, expected);
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 a = f.actor("Actor");
    for (const QString& item : existing) {
        // Splits at the first colon: field 0 is the type, and everything from field 1 on is the
        // number.
        const QString t = item.section(':', 0, 0);
        NewDocument d;
        d.doc_type = t;
        d.doc_number = item.section(':', 1);
        d.created_date = "01.01.2024";
        // An actor report belongs to a voice actor, while the other types used here belong to a
        // client. Only one of the two owner ids is set.
        if (t == "ACTOR_REPORT")
            d.voice_actor_id = a;
        else
            d.client_id = c;
        f.repo.create_document(d);
    }
    QCOMPARE(f.repo.next_document_number(type), expected);
}

// ---------------------------------------------------------------- registration

void TestRepoDocuments::createDocumentStoresSnapshots()
{
    // Registers one invoice with a fully described project and one known by its id alone, then
    // reads both the document and its snapshots back, field by field.
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 p1 = f.project(c, 1, "2024-02-01", 150.5, "USD");
    const qint64 p2 = f.project(c, 2, "2024-01-15");

    // The project is in USD and the document in EUR, so the checks below can tell which of the two
    // a snapshot took its currency from.
    Row full = f.project_map(p1);
    QVariantMap sparse;
    sparse.insert("id", p2); // nothing else: the defaults apply
    NewDocument d;
    d.doc_type = "INVOICE";
    d.client_id = c;
    d.doc_number = "Р1";
    d.currency = "EUR";
    d.total_amount = 250.25;
    d.created_date = "05.03.2024";
    d.with_contract = true;
    d.contract_number_snapshot = QString("K-1");
    d.file_path = "/docs/a.pdf";
    d.projects = {full, Row::from_map(sparse)};
    // Taken in UTC and in ISO form, year first, so that the plain text comparison with created_at
    // further down is also a comparison in time.
    const QString before = QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ss");
    const qint64 id = f.repo.create_document(d);

    const std::optional<Row> doc = f.repo.get_document(id);
    QVERIFY(doc.has_value());
    QCOMPARE(doc->text("doc_type"), QString("INVOICE"));
    QCOMPARE(doc->integer("client_id"), c);
    // An optional field that was not set is stored as NULL and not as 0 or an empty text.
    QVERIFY(doc->is_null("voice_actor_id"));
    QVERIFY(doc->is_null("related_invoice_id"));
    QCOMPARE(doc->text("currency"), QString("EUR"));
    QCOMPARE(doc->real("total_amount"), 250.25);
    QCOMPARE(doc->integer("with_contract"), 1);
    QCOMPARE(doc->text("contract_number_snapshot"), QString("K-1"));
    QVERIFY(doc->is_null("contract_date_snapshot"));
    QVERIFY(doc->is_null("notes"));
    // On registration both stamps get the same value.
    QCOMPARE(doc->text("created_at"), doc->text("updated_at"));
    QVERIFY(doc->text("created_at") >= before);

    const Rows snaps = f.repo.get_document_projects(id);
    QCOMPARE(snaps.size(), 2);
    // The sparse map has an empty date, so it sorts first.
    QCOMPARE(snaps[0].integer("project_id"), p2);
    QCOMPARE(snaps[0].integer("project_number_snapshot"), 0);
    QCOMPARE(snaps[0].text("project_title_snapshot"), QString(""));
    QCOMPARE(snaps[0].text("project_date_snapshot"), QString(""));
    QCOMPARE(snaps[0].real("amount_snapshot"), 0.0);
    QCOMPARE(snaps[0].text("currency_snapshot"), QString("EUR")); // the document's currency
    QCOMPARE(snaps[1].integer("project_id"), p1);
    QCOMPARE(snaps[1].integer("project_number_snapshot"), 1);
    QCOMPARE(snaps[1].text("project_title_snapshot"), QString("Project 1"));
    QCOMPARE(snaps[1].text("project_date_snapshot"), QString("2024-02-01"));
    QCOMPARE(snaps[1].real("amount_snapshot"), 150.5);
    QCOMPARE(snaps[1].text("currency_snapshot"), QString("USD"));
    // The snapshots carry the same time stamp as their document.
    QCOMPARE(snaps[1].text("created_at"), doc->text("created_at"));

    // Neither the project nor the document names a currency: UAH.
    NewDocument bare;
    // Last step of the currency fallback: the project's own currency is used if present, then the
    // document's, then UAH. The empty document currency here counts as not given.
    bare.doc_type = "INVOICE";
    bare.client_id = c;
    bare.doc_number = "Р2";
    bare.currency = "";
    bare.projects = {Row::from_map(sparse)};
    const qint64 bare_id = f.repo.create_document(bare);
    QCOMPARE(f.repo.get_document_projects(bare_id).first().text("currency_snapshot"), QString("UAH"));
    QCOMPARE(f.repo.get_document(bare_id)->integer("with_contract"), 0);
    // An unknown id is answered with an empty optional and not with an exception.
    QVERIFY(!f.repo.get_document(999999).has_value());
}

// Registration writes to two tables, documents and document_projects. Both are counted after a
// failure, because a leftover in either would mean a half-registered document.
void TestRepoDocuments::createDocumentIsAllOrNothing()
{
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 p = f.project(c, 1, "2024-01-01");
    QVariantMap missing;
    missing.insert("id", qint64(424242)); // no such project: the snapshot insert fails
    NewDocument d;
    d.doc_type = "INVOICE";
    d.client_id = c;
    d.doc_number = "Р1";
    // The valid project is listed ahead of the missing one, so a snapshot written for it before
    // the failure would show up in the counts.
    d.projects = {f.project_map(p), Row::from_map(missing)};
    QVERIFY_THROWS_EXCEPTION(std::exception, f.repo.create_document(d));
    QCOMPARE(f.count("SELECT COUNT(*) FROM documents"), 0);
    QCOMPARE(f.count("SELECT COUNT(*) FROM document_projects"), 0);

    // A refused type leaves nothing either, and the store stays usable.
    d.doc_type = "LETTER";
    d.projects = {f.project_map(p)};
    QVERIFY_THROWS_EXCEPTION(std::exception, f.repo.create_document(d));
    QCOMPARE(f.count("SELECT COUNT(*) FROM documents"), 0);
    // The same request with an accepted type now goes through, which shows that the two failures
    // left no open transaction behind. The single snapshot is the one for p.
    d.doc_type = "INVOICE";
    QVERIFY(f.repo.create_document(d) > 0);
    QCOMPARE(f.count("SELECT COUNT(*) FROM document_projects"), 1);
}

void TestRepoDocuments::documentProjectsOrder()
{
    // Snapshots come back by project date and then by project number. Projects 7 and 3 share a
    // date, so 3 goes first, and project 9 leads with its January date. The expected order differs
    // from both the creation order and the plain number order.
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 a = f.project(c, 7, "2024-03-01");
    const qint64 b = f.project(c, 3, "2024-03-01");
    const qint64 e = f.project(c, 9, "2024-01-10");
    const qint64 id = f.doc("INVOICE", c, "Р1", "01.04.2024", std::nullopt, std::nullopt,
                            {f.project_map(a), f.project_map(b), f.project_map(e)});
    // The "id" column of these rows is the snapshot's own id; the project is found in
    // "project_id", which is why it is collected separately below.
    QCOMPARE(ids_of(f.repo.get_document_projects(id)).size(), 3);
    QVector<qint64> projects;
    for (const Row& r : f.repo.get_document_projects(id))
        projects.append(r.integer("project_id"));
    QCOMPARE(projects, (QVector<qint64>{e, b, a}));
}

// ---------------------------------------------------------------- listings

void TestRepoDocuments::listingsFollowTheCalendar()
{
    // The invoices are created out of date order, so a listing sorted by id or by the raw date
    // text would not match.
    Fixture f;
    const qint64 c = f.client("A");
    // Day-first texts: as text "05.03.2024" < "28.02.2024", as dates the other way round.
    const qint64 feb = f.doc("INVOICE", c, "Р-feb", "28.02.2024");
    const qint64 mar = f.doc("INVOICE", c, "Р-mar", "05.03.2024");
    const qint64 dec = f.doc("INVOICE", c, "Р-dec", "31.12.2023");
    const qint64 jan = f.doc("INVOICE", c, "Р-jan", "01.01.2025");
    const qint64 mar2 = f.doc("INVOICE", c, "Р-mar2", "05.03.2024"); // same day: id decides
    // Of the two invoices of 5 March the later id comes first here. The oldest-first list below
    // reverses the whole order, ties included, so there the lower id leads.
    const QVector<qint64> newest_first{jan, mar2, mar, feb, dec};

    QCOMPARE(ids_of(f.repo.list_client_documents(c)), newest_first);
    QCOMPARE(ids_of(f.repo.list_client_invoices(c)), newest_first);
    // With no act in the store there are no groups yet, and the grouped listing equals the plain
    // one.
    QCOMPARE(ids_of(f.repo.list_client_documents_grouped(c)), newest_first);
    const QVector<qint64> oldest_first{dec, feb, mar, mar2, jan};
    QCOMPARE(ids_of(f.repo.list_client_invoices_available_for_act(c)), oldest_first);

    const qint64 r1 = f.doc("CLIENT_REPORT", c, "CRPT-0001", "28.02.2024");
    const qint64 r2 = f.doc("CLIENT_REPORT", c, "CRPT-0002", "05.03.2024");
    QCOMPARE(ids_of(f.repo.list_client_reports(c)), (QVector<qint64>{r2, r1}));

    const qint64 actor = f.actor("V");
    // The request is reused for both reports; only the number and the date change between the
    // calls.
    NewDocument ar;
    ar.doc_type = "ACTOR_REPORT";
    ar.voice_actor_id = actor;
    ar.doc_number = "ARPT-0001";
    ar.created_date = "28.02.2024";
    const qint64 a1 = f.repo.create_document(ar);
    ar.doc_number = "ARPT-0002";
    ar.created_date = "05.03.2024";
    const qint64 a2 = f.repo.create_document(ar);
    QCOMPARE(ids_of(f.repo.list_actor_reports(actor)), (QVector<qint64>{a2, a1}));

    // An act of the March and February invoices: the group lists its invoices
    // oldest first, and groups follow the acts' calendar order.
    const qint64 act = f.doc("ACT", c, "А1", "01.03.2024", QString("[invoice_ids:%1,%2]").arg(mar).arg(feb));
    const Rows grouped = f.repo.list_client_documents_grouped(c);
    // Reports lead, newest first, then the invoices without an act (January 2025, the second one
    // of 5 March, December), and the act's group comes last. The act's text names March before
    // February, yet February is listed first: inside a group the date decides and not the written
    // order.
    QCOMPARE(ids_of(grouped), (QVector<qint64>{r2, r1, jan, mar2, dec, feb, mar, act}));
}

void TestRepoDocuments::malformedDatesDoNotBreakListings()
{
    // Dates are stored as free text, so a listing has to cope with an empty or meaningless one.
    // Such rows must neither vanish nor cause an error; they only need a stable place.
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 good = f.doc("INVOICE", c, "Р1", "05.03.2024");
    const qint64 empty = f.doc("INVOICE", c, "Р2", "");
    const qint64 junk = f.doc("INVOICE", c, "Р3", "yesterday");
    const qint64 act = f.doc("ACT", c, "А1", "x", QString("[invoice_ids:%1,%2]").arg(empty).arg(junk));
    // Texts that are no date sort as the oldest, newest id first among them.
    QCOMPARE(ids_of(f.repo.list_client_documents(c)), (QVector<qint64>{good, act, junk, empty}));
    // The group's two invoices have no usable date, so they are ordered by id, lowest first, with
    // their act closing the group.
    QCOMPARE(ids_of(f.repo.list_client_documents_grouped(c)), (QVector<qint64>{good, empty, junk, act}));
    QCOMPARE(ids_of(f.repo.list_client_invoices_available_for_act(c)), (QVector<qint64>{good, empty, junk}));
    // Not zero-padded: no date of the stored form either.
    const qint64 loose = f.doc("INVOICE", c, "Р4", "5.3.2024");
    // "5.3.2024" is treated like any other text that is no date. It lands right after the good row
    // because it has the highest id among the undated ones, not because of the day it names.
    QCOMPARE(ids_of(f.repo.list_client_invoices(c)), (QVector<qint64>{good, loose, junk, empty}));
}

void TestRepoDocuments::clientDocumentsLabelsAndCounts()
{
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 other = f.client("B");
    const qint64 p1 = f.project(c, 1, "2024-01-01");
    const qint64 p2 = f.project(c, 2, "2024-01-02");
    const qint64 inv = f.doc("INVOICE", c, "Р1", "01.02.2024", std::nullopt, std::nullopt,
                             {f.project_map(p1), f.project_map(p2)});
    const qint64 act = f.doc("ACT", c, "А1", "02.02.2024", QString("[invoice_ids:%1]").arg(inv), inv);
    const qint64 rep = f.doc("CLIENT_REPORT", c, "CRPT-0001", "03.02.2024");
    // Two documents that must stay out of the listing: an invoice of another client, and a
    // contract file of this client, a type the client's document list does not show.
    f.doc("INVOICE", other, "Р2", "04.02.2024");
    NewDocument contract;
    contract.doc_type = "CONTRACT_FILE";
    contract.client_id = c;
    contract.doc_number = "DOC-0001";
    f.repo.create_document(contract);

    const Rows rows = f.repo.list_client_documents(c);
    QCOMPARE(ids_of(rows), (QVector<qint64>{rep, act, inv}));
    QCOMPARE(rows[0].text("doc_type_label"), QString("Звіт"));
    QCOMPARE(rows[1].text("doc_type_label"), QString("Акт"));
    QCOMPARE(rows[2].text("doc_type_label"), QString("Рахунок"));
    // A document without projects is listed with a count of 0; it is not dropped for having no
    // snapshot rows.
    QCOMPARE(rows[0].integer("project_count"), 0);
    QCOMPARE(rows[2].integer("project_count"), 2);
    QCOMPARE(rows[2].text("file_path"), QString("/docs/Р1.pdf")); // every column is there

    const Rows invoices = f.repo.list_client_invoices(c);
    QCOMPARE(ids_of(invoices), (QVector<qint64>{inv}));
    QCOMPARE(invoices[0].integer("project_count"), 2);
}

void TestRepoDocuments::reportsCarryTheirPeriods()
{
    // The period of a report is stored as text in its notes, and the listing unpacks it into
    // columns of its own. The note is written here with the repository's own encoder, so both
    // directions have to agree.
    Fixture f;
    const qint64 c = f.client("A");
    f.doc("CLIENT_REPORT", c, "CRPT-0001", "01.02.2024",
          Repo::_report_period_note("2024-01-01", "2024-01-31", true, false));
    f.doc("CLIENT_REPORT", c, "CRPT-0002", "02.02.2024"); // no notes
    const Rows rows = f.repo.list_client_reports(c);
    QCOMPARE(rows.size(), 2);
    // Newest first, so row 0 is the report without notes. It still gets the period columns, filled
    // with empty texts and false.
    QCOMPARE(rows[0].text("period_start"), QString(""));
    QCOMPARE(rows[0].value("unpaid_only").toBool(), false);
    QCOMPARE(rows[1].text("period_start"), QString("2024-01-01"));
    QCOMPARE(rows[1].text("period_end"), QString("2024-01-31"));
    QCOMPARE(rows[1].value("unpaid_only").toBool(), true);
    QCOMPARE(rows[1].value("free_only").toBool(), false);
    QCOMPARE(rows[1].text("doc_number"), QString("CRPT-0001"));
}

// ---------------------------------------------------------------- grouping

void TestRepoDocuments::groupedListing()
{
    // Covers each kind of row the grouped listing can meet. i2 is dated before i1 although its id
    // is higher, which makes the order inside their group tell date and id apart.
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 i1 = f.doc("INVOICE", c, "Р1", "10.01.2024");
    const qint64 i2 = f.doc("INVOICE", c, "Р2", "05.01.2024");
    const qint64 i3 = f.doc("INVOICE", c, "Р3", "20.01.2024");
    const qint64 i4 = f.doc("INVOICE", c, "Р4", "25.01.2024");
    const qint64 i5 = f.doc("INVOICE", c, "Р5", "26.01.2024");
    // An act of two invoices (link text only), an act of one invoice (both
    // fields), an act whose invoices are gone, and a report.
    const qint64 a12 = f.doc("ACT", c, "А12", "01.02.2024", QString("[invoice_ids:%1,%2]").arg(i1).arg(i2));
    const qint64 a3 = f.doc("ACT", c, "А3", "03.02.2024", QString("[invoice_ids:%1]").arg(i3), i3);
    const qint64 ghost = f.doc("ACT", c, "А9", "04.02.2024", QString("[invoice_ids:999]"));
    const qint64 rep = f.doc("CLIENT_REPORT", c, "CRPT-0001", "02.01.2024");

    const Rows rows = f.repo.list_client_documents_grouped(c);
    // One expected row. The sort value is -1 for a report, 0 for an invoice without an act and 1
    // for a member of an act's group. The marker draws the bracket: ┏ on the first invoice, ┃ on
    // those between, ┗ on the act, and nothing outside a group.
    struct Expect {
        qint64 id;
        qint64 sort;
        QString marker;
        QVector<qint64> linked;
    };
    // The report leads although its date, 2 January, is older than most others: the sort value
    // goes before the date. The group of А3 (3 February) precedes that of А12 (1 February). A
    // group with one invoice goes straight from ┏ to ┗. Invoices and act carry the same list of
    // linked ids.
    const QVector<Expect> expected{
        {rep, -1, "", {}},
        {i5, 0, "", {}},
        {i4, 0, "", {}},
        {i3, 1, "┏", {i3}},
        {a3, 1, "┗", {i3}},
        {i2, 1, "┏", {i2, i1}}, // the group's invoices oldest first
        {i1, 1, "┃", {i2, i1}},
        {a12, 1, "┗", {i2, i1}},
    };
    // A failed QCOMPARE leaves the test, so the loop below cannot index past the end of expected.
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QString at = QStringLiteral("row %1").arg(i);
        // QVERIFY2 with the row number is used throughout the loop, since a bare comparison would
        // not tell which row failed.
        QVERIFY2(rows[i].integer("id") == expected[i].id, qPrintable(at));
        QVERIFY2(rows[i].integer("_group_sort") == expected[i].sort, qPrintable(at));
        QVERIFY2(rows[i].text("_group_marker") == expected[i].marker, qPrintable(at));
        // The value must be a list even for rows without links, where it is empty. to_ids would
        // hide a missing list, as it turns that into an empty result too.
        QVERIFY2(rows[i].value("_linked_invoice_ids").typeId() == QMetaType::QVariantList, qPrintable(at));
        QVERIFY2(to_ids(rows[i].value("_linked_invoice_ids")) == expected[i].linked, qPrintable(at));
        QVERIFY2(rows[i].contains("doc_type_label") && rows[i].contains("project_count"), qPrintable(at));
    }
    // Its only link names an invoice that does not exist, so it has no group to close and is left
    // out.
    QVERIFY(!ids_of(rows).contains(ghost));
    // Row 4 is the act А3. The element type is checked here because to_ids would also accept ids
    // stored as texts.
    QCOMPARE(rows[4].value("_linked_invoice_ids").toList().first().typeId(), QMetaType::LongLong);
}

void TestRepoDocuments::groupedListingSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("numbers");
    // Blanks alone count as no search, so the full grouped order comes back: the report, the loose
    // invoice Р3, then the group with Р1, Р2 and its act.
    QTest::newRow("blank search keeps all") << "   " << QStringList{"CRPT-0001", "Р3", "Р1", "Р2", "Акт7"};
    // The search text is trimmed, and case is ignored for Cyrillic letters as well.
    QTest::newRow("number, any case") << " акт " << QStringList{"Акт7"};
    // Rows are matched one by one and not as groups: Р2 (11.02.2024) and its act (12.02.2024)
    // stay, while Р1 of the same group, dated January, is dropped.
    QTest::newRow("date part") << "02.2024" << QStringList{"Р2", "Акт7"};
    // A row is searched as its number, a blank and its date, here "Р3 15.03.2024", so a search
    // text may run across the two.
    QTest::newRow("number and date joined by a blank") << "р3 15" << QStringList{"Р3"};
    QTest::newRow("no match") << "zzz" << QStringList{};
}

void TestRepoDocuments::groupedListingSearch()
{
    QFETCH(QString, search);
    QFETCH(QStringList, numbers);
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 i1 = f.doc("INVOICE", c, "Р1", "10.01.2024");
    const qint64 i2 = f.doc("INVOICE", c, "Р2", "11.02.2024");
    f.doc("INVOICE", c, "Р3", "15.03.2024");
    f.doc("ACT", c, "Акт7", "12.02.2024", QString("[invoice_ids:%1,%2]").arg(i1).arg(i2));
    f.doc("CLIENT_REPORT", c, "CRPT-0001", "01.04.2024");
    // Numbers are collected in listing order, so each search also checks that the remaining rows
    // keep their places.
    QStringList got;
    for (const Row& r : f.repo.list_client_documents_grouped(c, search))
        got.append(r.text("doc_number"));
    QCOMPARE(got, numbers);
}

// Deleting an invoice does not delete the acts made from it. The acts stay registered, but the
// grouped listing has no live invoice left to hang them on.
void TestRepoDocuments::actWithoutLiveInvoicesLeavesTheList()
{
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 i1 = f.doc("INVOICE", c, "Р1", "10.01.2024");
    const qint64 i2 = f.doc("INVOICE", c, "Р2", "11.01.2024");
    const qint64 act = f.doc("ACT", c, "А1", "12.01.2024", QString("[invoice_ids:%1,%2]").arg(i1).arg(i2));
    const qint64 single = f.doc("ACT", c, "А2", "13.01.2024", QString("[invoice_ids:%1]").arg(i1), i1);
    f.repo.delete_document(i1);
    f.repo.delete_document(i2);

    QVERIFY(f.repo.get_document(act).has_value());
    // The link text is not rewritten when an invoice goes, so code that reads ids from notes must
    // expect some that no longer exist.
    QCOMPARE(f.repo.get_document(act)->text("notes"), QString("[invoice_ids:%1,%2]").arg(i1).arg(i2));
    QVERIFY(f.repo.get_document(single)->is_null("related_invoice_id")); // set null by the database
    QVERIFY(f.repo.list_client_documents_grouped(c).isEmpty());
    // The plain listing does not depend on links and still shows both acts.
    QCOMPARE(f.repo.list_client_documents(c).size(), 2);
}

void TestRepoDocuments::deleteActKeepsInvoicesAvailable()
{
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 i1 = f.doc("INVOICE", c, "Р1", "10.01.2024");
    const qint64 i2 = f.doc("INVOICE", c, "Р2", "11.01.2024");
    const qint64 act = f.doc("ACT", c, "А1", "12.01.2024", QString("[invoice_ids:%1,%2]").arg(i1).arg(i2));

    // An invoice that already has an act stays in this list; it is only flagged through has_act
    // and not filtered out.
    Rows avail = f.repo.list_client_invoices_available_for_act(c);
    QCOMPARE(avail.size(), 2);
    QVERIFY(avail[0].value("has_act").toBool() && avail[1].value("has_act").toBool());

    // Without the second argument only the act is deleted, and only its path is returned.
    const QStringList paths = f.repo.delete_act_and_optionally_invoices(act);
    QCOMPARE(paths, QStringList{"/docs/А1.pdf"});
    QVERIFY(!f.repo.get_document(act).has_value());
    QVERIFY(f.repo.get_document(i1).has_value() && f.repo.get_document(i2).has_value());

    const Rows rows = f.repo.list_client_documents_grouped(c);
    QCOMPARE(ids_of(rows), (QVector<qint64>{i2, i1}));
    // With the act gone the invoices fall back to sort value 0. No link has to be cleared on their
    // side, since the act was the one that held it.
    for (const Row& r : rows)
        QCOMPARE(r.integer("_group_sort"), 0);
    avail = f.repo.list_client_invoices_available_for_act(c);
    QCOMPARE(ids_of(avail), (QVector<qint64>{i1, i2}));
    QVERIFY(!avail[0].value("has_act").toBool() && !avail[1].value("has_act").toBool());
}

void TestRepoDocuments::deleteActWithInvoices()
{
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 p = f.project(c, 1, "2024-01-01");
    const qint64 i1 = f.doc("INVOICE", c, "Р1", "10.01.2024", std::nullopt, std::nullopt, {f.project_map(p)});
    const qint64 i2 = f.doc("INVOICE", c, "Р2", "11.01.2024");
    // Not named by the act, so it must survive the deletion of the act's invoices.
    const qint64 keep = f.doc("INVOICE", c, "Р3", "12.01.2024");
    // The act names i2 twice (field and text) and an invoice that no longer exists.
    const qint64 act = f.doc("ACT", c, "А1", "13.01.2024", QString("[invoice_ids:%1, %2, 777]").arg(i2).arg(i1), i2);
    // Set by SQL because the fixture always derives a path from the number.
    exec_sql(*f.studio.conn, "UPDATE documents SET file_path = '' WHERE id = ?", {i1});

    // The act's path comes first, then those of its invoices. i2 is named twice but reported once,
    // and the missing invoice 777 adds nothing and causes no error.
    const QStringList paths = f.repo.delete_act_and_optionally_invoices(act, true);
    QCOMPARE(paths, (QStringList{"/docs/А1.pdf", "/docs/Р2.pdf"})); // i1's empty path left out
    QCOMPARE(ids_of(f.repo.list_client_documents(c)), (QVector<qint64>{keep}));
    // The project snapshot belonged to i1 and has to go together with it.
    QCOMPARE(f.count("SELECT COUNT(*) FROM document_projects"), 0);
}

void TestRepoDocuments::deleteActRefusesOtherDocuments()
{
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 inv = f.doc("INVOICE", c, "Р1", "10.01.2024");
    // An id that is no act is answered with an empty list, even with the flag for invoices set,
    // and the invoice itself is left alone. An unknown id gets the same answer.
    QVERIFY(f.repo.delete_act_and_optionally_invoices(inv, true).isEmpty());
    QVERIFY(f.repo.delete_act_and_optionally_invoices(123456, true).isEmpty());
    QVERIFY(f.repo.get_document(inv).has_value());
}

void TestRepoDocuments::deleteActIsAllOrNothing()
{
    // Deletes three documents in one call, with a trigger that makes one of the deletions fail
    // halfway.
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 i1 = f.doc("INVOICE", c, "Р1", "10.01.2024");
    const qint64 i2 = f.doc("INVOICE", c, "Р2", "11.01.2024");
    const qint64 act = f.doc("ACT", c, "А1", "12.01.2024", QString("[invoice_ids:%1,%2]").arg(i1).arg(i2));
    // The second invoice cannot be deleted: the act and the first invoice must stay too.
    exec_sql(*f.studio.conn, QStringLiteral("CREATE TRIGGER keep_invoice BEFORE DELETE ON documents WHEN old.id = %1 "
                                            "BEGIN SELECT RAISE(ABORT, 'kept'); END")
                                 .arg(i2));
    QVERIFY_THROWS_EXCEPTION(std::exception, f.repo.delete_act_and_optionally_invoices(act, true));
    QVERIFY(f.repo.get_document(act).has_value());
    QVERIFY(f.repo.get_document(i1).has_value());
    QVERIFY(f.repo.get_document(i2).has_value());
    // Two invoices and their act, still grouped as before the failed call.
    QCOMPARE(f.repo.list_client_documents_grouped(c).size(), 3);
    // Nothing is left open: the next write goes through.
    exec_sql(*f.studio.conn, "DROP TRIGGER keep_invoice");
    // The same call now succeeds and returns three paths, one for the act and one for each
    // invoice.
    QCOMPARE(f.repo.delete_act_and_optionally_invoices(act, true).size(), 3);
    QVERIFY(f.repo.list_client_documents(c).isEmpty());
}

// ---------------------------------------------------------------- links

void TestRepoDocuments::linkedInvoicesAndActChecks()
{
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 other = f.client("B");
    QVector<qint64> inv;
    for (int i = 0; i < 4; ++i)
        inv.append(f.doc("INVOICE", c, QStringLiteral("Р%1").arg(i), "01.01.2024"));
    // Made from two invoices: no related_invoice_id, only the link text.
    const qint64 two = f.doc("ACT", c, "А1", "02.01.2024", QString("[invoice_ids:%1,%2]").arg(inv[1]).arg(inv[0]));
    // Related id first, then the text's ids not yet listed, in written order.
    const qint64 mixed =
        f.doc("ACT", other, "А2", "03.01.2024", QString("x [invoice_ids:%1,%2] y").arg(inv[2]).arg(inv[3]), inv[3]);

    // The ids come in the order they are written in the text, here the higher one first.
    QCOMPARE(f.repo.get_document_linked_invoice_ids(two), (QVector<qint64>{inv[1], inv[0]}));
    // inv[3] comes from the related field and leads; the text then adds inv[2], and its repeated
    // inv[3] is dropped.
    QCOMPARE(f.repo.get_document_linked_invoice_ids(mixed), (QVector<qint64>{inv[3], inv[2]}));
    // A document without links and an id that does not exist both give an empty list.
    QCOMPARE(f.repo.get_document_linked_invoice_ids(inv[0]), QVector<qint64>{});
    QCOMPARE(f.repo.get_document_linked_invoice_ids(987654), QVector<qint64>{});

    // The two checks differ in what they read. invoice_has_any_act also looks at the link text of
    // acts, while has_act_for_invoice considers only related_invoice_id. inv[0] is named in a text
    // only, so the first says yes and the second no.
    QVERIFY(f.repo.invoice_has_any_act(inv[0]));
    QVERIFY(f.repo.invoice_has_any_act(inv[1]));
    QVERIFY(f.repo.invoice_has_any_act(inv[2])); // linked by an act of another client
    QVERIFY(!f.repo.has_act_for_invoice(inv[0])); // only the related field counts here
    QVERIFY(f.repo.has_act_for_invoice(inv[3]));
    QVERIFY(!f.repo.has_act_for_invoice(inv[2]));

    const qint64 fresh = f.doc("INVOICE", c, "Р9", "05.01.2024");
    QVERIFY(!f.repo.invoice_has_any_act(fresh));
    // fresh has the latest date of the five invoices, so by date alone it would come last. It
    // leads because invoices without an act are placed before the others.
    const Rows avail = f.repo.list_client_invoices_available_for_act(c);
    QCOMPARE(avail.first().integer("id"), fresh); // the one without an act comes first
    QVERIFY(!avail.first().value("has_act").toBool());
    // This includes inv[2] and inv[3], whose act belongs to another client.
    for (int i = 1; i < avail.size(); ++i)
        QVERIFY(avail[i].value("has_act").toBool());
}

void TestRepoDocuments::invoiceProjectsState()
{
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 other = f.client("B");
    // p1 has the earliest date but will get an invoice, and p3 and p4 share a date, so each step
    // of the sort order decides at least one place.
    const qint64 p1 = f.project(c, 1, "2024-01-01");
    const qint64 p2 = f.project(c, 2, "2024-01-05");
    const qint64 p3 = f.project(c, 3, "2024-01-03");
    const qint64 p4 = f.project(c, 4, "2024-01-03");
    const qint64 p5 = f.project(c, 5, "2024-01-02");
    const qint64 foreign = f.project(other, 6, "2024-01-01");

    // Both invoices contain p1. The first has the later date and the second the higher id, which
    // shows which of the two settles the project's invoice.
    const qint64 first = f.doc("INVOICE", c, "Р1", "01.02.2024", std::nullopt, std::nullopt, {f.project_map(p1)});
    const qint64 later = f.doc("INVOICE", c, "Р2", "01.01.2024", std::nullopt, std::nullopt,
                               {f.project_map(p1), f.project_map(p2)});
    // Neither an act nor another client's invoice counts.
    f.doc("ACT", c, "А1", "02.02.2024", std::nullopt, std::nullopt, {f.project_map(p3)});
    f.doc("INVOICE", other, "Р3", "02.02.2024", std::nullopt, std::nullopt, {f.project_map(foreign)});
    // Its id is never compared; the invoice exists only to compete with the later one for p1.
    Q_UNUSED(first);

    const Rows rows = f.repo.get_invoice_projects_state(c);
    // Without an invoice first, then by date, then by number.
    QCOMPARE(ids_of(rows), (QVector<qint64>{p5, p3, p4, p1, p2}));
    for (int i = 0; i < 3; ++i) {
        // Without an invoice the id is NULL, but the number is an empty text and the flag is
        // false, so only the id needs a null check.
        QVERIFY(rows[i].is_null("invoice_id"));
        QCOMPARE(rows[i].text("invoice_number"), QString(""));
        QCOMPARE(rows[i].value("has_invoice").toBool(), false);
    }
    QCOMPARE(rows[3].integer("invoice_id"), later); // the highest id wins, not the date
    QCOMPARE(rows[3].text("invoice_number"), QString("Р2"));
    QCOMPARE(rows[3].value("has_invoice").toBool(), true);
    QCOMPARE(rows[4].integer("invoice_id"), later);
    QCOMPARE(rows[4].text("title"), QString("Project 2")); // the project's own fields stay
    // A client without projects gives an empty list.
    QVERIFY(f.repo.get_invoice_projects_state(f.client("Empty")).isEmpty());
}

// ---------------------------------------------------------------- notes encodings

void TestRepoDocuments::parseInvoiceIds_data()
{
    // A QVariant column, so that a null value, as an empty notes field gives, can be tested next
    // to real texts.
    QTest::addColumn<QVariant>("notes");
    QTest::addColumn<QVector<qint64>>("ids");
    QTest::newRow("plain") << QVariant("[invoice_ids:12,15]") << QVector<qint64>{12, 15};
    QTest::newRow("blanks") << QVariant("[invoice_ids: 3, 4 ]") << QVector<qint64>{3, 4};
    QTest::newRow("empty list") << QVariant("[invoice_ids:]") << QVector<qint64>{};
    // Only the first valid link is read; ids of further links are not added.
    QTest::newRow("surrounding text, first match")
        << QVariant("act of [invoice_ids:7] and [invoice_ids:8]") << QVector<qint64>{7};
    QTest::newRow("empty pieces skipped") << QVariant("[invoice_ids:,5,,6,]") << QVector<qint64>{5, 6};
    // Blanks are allowed inside a link, so the link itself holds, but the piece "1 2" is not a
    // number and is skipped alone. In the next row the semicolon is not allowed and the whole link
    // is lost, the 1 and the 2 included.
    QTest::newRow("blank inside a number") << QVariant("[invoice_ids:1 2,3]") << QVector<qint64>{3};
    QTest::newRow("other characters spoil the link") << QVariant("[invoice_ids:1;2]") << QVector<qint64>{};
    QTest::newRow("a spoiled link gives way to the next")
        << QVariant("[invoice_ids:1;2] [invoice_ids:9]") << QVector<qint64>{9};
    // Without the closing bracket nothing is read, even though the ids themselves are well formed.
    QTest::newRow("unclosed link") << QVariant("[invoice_ids:4,5") << QVector<qint64>{};
    QTest::newRow("blanks only") << QVariant("[invoice_ids:  ]") << QVector<qint64>{};
    QTest::newRow("null") << QVariant() << QVector<qint64>{};
    QTest::newRow("no link") << QVariant("period_start=|period_end=") << QVector<qint64>{};
}

// The parser is static and works on the text alone, so no Fixture is needed.
void TestRepoDocuments::parseInvoiceIds()
{
    QFETCH(QVariant, notes);
    QFETCH(QVector<qint64>, ids);
    QCOMPARE(Repo::_parse_invoice_ids_from_notes(notes), ids);
}

void TestRepoDocuments::parsePeriodNote_data()
{
    QTest::addColumn<QVariant>("notes");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("unpaid");
    QTest::addColumn<bool>("free");
    QTest::newRow("full") << QVariant("period_start=2024-01-01|period_end=2024-03-31|unpaid_only=1|free_only=0")
                          << "2024-01-01" << "2024-03-31" << true << false;
    // A missing flag reads as false and an empty value as an empty text; neither spoils the other
    // fields.
    QTest::newRow("free_only missing") << QVariant("period_start=2024-01-01|period_end=|unpaid_only=0")
                                       << "2024-01-01" << "" << false << false;
    // Blanks are removed around both keys and values, and a missing part does not shift the rest,
    // because fields are found by key and not by position.
    QTest::newRow("blanks trimmed") << QVariant(" period_start = 2024-02-01 | free_only = 1 ")
                                    << "2024-02-01" << "" << false << true;
    // Only the first "=" separates key and value, so the value is "a=b". A flag is true only when
    // written as 1, so "yes" reads as false.
    QTest::newRow("value with =") << QVariant("period_start=a=b|unpaid_only=yes") << "a=b" << "" << false << false;
    QTest::newRow("null") << QVariant() << "" << "" << false << false;
    // Notes may hold an act's link text instead; none of the known keys occur in it, so the
    // defaults remain.
    QTest::newRow("garbage") << QVariant("[invoice_ids:1]") << "" << "" << false << false;
}

void TestRepoDocuments::parsePeriodNote()
{
    QFETCH(QVariant, notes);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, unpaid);
    QFETCH(bool, free);
    const ReportPeriod p = Repo::_parse_report_period_note(notes);
    QCOMPARE(p.period_start, start);
    QCOMPARE(p.period_end, end);
    QCOMPARE(p.unpaid_only, unpaid);
    QCOMPARE(p.free_only, free);
}

void TestRepoDocuments::periodNoteRoundTrip()
{
    // Pins the exact stored text: the order of the keys, the separators, and the flags written as
    // 1 or 0.
    QCOMPARE(Repo::_report_period_note("2024-01-01", "2024-03-31", true, false),
             QString("period_start=2024-01-01|period_end=2024-03-31|unpaid_only=1|free_only=0"));
    // Null dates are written as empty values and their keys are kept. The fourth argument may be
    // left out and then stands for false.
    QCOMPARE(Repo::_report_period_note(QString(), QString(), false), QString("period_start=|period_end=|unpaid_only=0|free_only=0"));
    // The flags are the reverse of those in the first check, so a mix-up of the two would be
    // noticed.
    const ReportPeriod p = Repo::_parse_report_period_note(Repo::_report_period_note("2023-12-01", "", false, true));
    QCOMPARE(p.period_start, QString("2023-12-01"));
    QCOMPARE(p.period_end, QString(""));
    QVERIFY(!p.unpaid_only);
    QVERIFY(p.free_only);
}

// Runs the tests on a QCoreApplication, with no need for a display. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRepoDocuments)
#include "test_repo_documents.moc"
