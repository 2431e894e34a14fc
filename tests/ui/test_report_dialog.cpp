// Report dialog: row choice, registered currency and total, client and
// actor reports written, registered and opened, empty choices, missing
// owners, failures that leave neither a row nor a stray file, and file names.
#include "core/store/repository.h"
#include "support/pdf_tools.h"
#include "support/float_sums.h"
#include "support/temp_root.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/message_box.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <SQLiteCpp/Database.h>

namespace {

// Builds an actor's engagement row in memory. Here paid_to_actor is a 0 or 1 flag, whereas
// engage() stores the amount paid in the field of that name.
Row item(const QString& title, const QString& date, double fee, int paid, const QString& currency = "UAH")
{
    return Row::from_map({{"title", title}, {"created_date", date}, {"fee", fee}, {"paid_to_actor", paid},
                          {"currency", currency}});
}

// The client counterpart of item(): the amount is in total_amount and the paid mark in
// client_paid.
Row project_row(const QString& title, const QString& date, double amount, int paid, const QString& currency)
{
    return Row::from_map({{"title", title}, {"created_date", date}, {"total_amount", amount}, {"client_paid", paid},
                          {"currency", currency}});
}

// Row order is kept, so comparing the result with a list checks the order of the chosen rows as
// well as their presence.
QStringList titles(const Rows& rows)
{
    QStringList out;
    for (const Row& r : rows)
        out << r.text("title");
    return out;
}

} // namespace

// The row choice and total tests call static functions of ReportDialog on rows made in memory. The
// others fill a temporary store through engage(), run a real dialog on it, and then check the
// registry, the files on disk, and the recorded messages and opened files.
class TestReportDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test runs a function once for each row added by the function of the same name ending in
    // _data, with init() and cleanup() around every run.
    void actor_row_choice_data();
    void actor_row_choice();
    void client_row_choice_data();
    void client_row_choice();
    void registered_total_data();
    void registered_total();

    void dialog_layout();
    void client_report_registered_and_opened();
    void totals_add_whole_hundredths_data();
    void totals_add_whole_hundredths();
    void actor_report_with_both_boxes();
    void start_after_end_gives_information();
    void missing_owner_warns_data();
    void missing_owner_warns();
    void build_failure_registers_nothing();
    void registry_failure_removes_the_file();
    void long_name_with_slashes_gives_a_file();
    void two_reports_in_one_second_get_two_files();

private:
    qint64 engage(const QString& title, const QString& date, double fee, const QString& currency, bool paid,
                  double project_amount = 100, const QString& project_currency = "UAH", int client_paid = 0);
    void set_period(ReportDialog& dialog, const QString& from, const QString& to);
    QStringList files_in(const QString& kind);

    // The repository works on the studio's connection, so the studio is declared first and
    // therefore destroyed last.
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    qint64 client_id_ = 0;
    qint64 actor_id_ = 0;
};

// Every test starts with empty message and opened-file records and a new store holding one client
// and one actor. Document numbers therefore start again at 0001 in each test.
void TestReportDialog::init()
{
    MessageBox::set_test_mode(true);
    MessageBox::reset();
    Desktop::set_test_mode(true);
    Desktop::reset();
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
    // The company name differs from the display name so that a test can tell which one goes into
    // the report's file name: it is the company name.
    client_id_ = repo_->create_client({.display_name = "Студія Звук", .company_name = QString("ТОВ Звук")});
    actor_id_ = repo_->create_voice_actor({.display_name = "Олена Голос", .email = "  olena@example.com "});
}

// Runs after a failed test too. The repository goes before the studio whose connection it uses.
void TestReportDialog::cleanup()
{
    repo_.reset();
    studio_.reset();
}

// Stores one project with the test's client and a single engagement of the test's actor, so the
// same call can feed both kinds of report. A paid engagement gets paid_to_actor equal to its fee:
// a fee of 200 with paid true stores 200, with paid false 0.
qint64 TestReportDialog::engage(const QString& title, const QString& date, double fee, const QString& currency,
                                bool paid, double project_amount, const QString& project_currency, int client_paid)
{
    NewProject p;
    p.client_id = client_id_;
    p.title = title;
    p.created_date = date;
    p.total_amount = project_amount;
    p.currency = project_currency;
    p.client_paid = client_paid;
    p.actor_rows = QVector<ActorRow>{
        ActorRow{.voice_actor_id = actor_id_, .fee = fee, .fee_currency = currency, .paid_to_actor = paid ? fee : 0}};
    return repo_->create_project(p);
}

// The two dates are set independently, and the test with a reversed period relies on the dialog
// keeping a start later than its end. The strings must be in the yyyy-MM-dd form, otherwise the
// parsed date is invalid.
void TestReportDialog::set_period(ReportDialog& dialog, const QString& from, const QString& to)
{
    dialog.date_from->setDate(QDate::fromString(from, "yyyy-MM-dd"));
    dialog.date_to->setDate(QDate::fromString(to, "yyyy-MM-dd"));
}

// The kind is the plural directory name, "actors" or "clients", not the dialog's "actor" or
// "client". A directory that does not exist also gives an empty list, so an emptiness check holds
// whether or not the dialog created it.
QStringList TestReportDialog::files_in(const QString& kind)
{
    return QDir(QDir(studio_->root()).filePath("documents/reports/" + kind)).entryList(QDir::Files);
}

// ------------------------------------------------------------ row choice

void TestReportDialog::actor_row_choice_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("unpaid");
    QTest::addColumn<bool>("free");
    QTest::addColumn<QStringList>("expected");

    // The rows dated 2025-01-01 and 2025-01-31 are in, while those one day outside, 2024-12-31 and
    // 2025-02-01, are out.
    QTest::newRow("period only, ends included") << "2025-01-01" << "2025-01-31" << false << false
                                                << QStringList{"unpaid", "paid", "free", "edge"};
    // The free row has not been paid either, yet this box alone leaves it out: unpaid here means a
    // fee that is still owed.
    QTest::newRow("unpaid only") << "2025-01-01" << "2025-01-31" << true << false << QStringList{"unpaid", "edge"};
    QTest::newRow("free only") << "2025-01-01" << "2025-01-31" << false << true << QStringList{"free"};
    // Two boxes widen the choice instead of narrowing it: a row is kept if it matches either one.
    // The result stays in input order, not grouped by box.
    QTest::newRow("both: never the paid one with a fee")
        << "2025-01-01" << "2025-01-31" << true << true << QStringList{"unpaid", "free", "edge"};
    QTest::newRow("start after end") << "2025-02-01" << "2025-01-01" << false << false << QStringList{};
    QTest::newRow("one day") << "2025-01-31" << "2025-01-31" << false << false << QStringList{"edge"};
}

void TestReportDialog::actor_row_choice()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, unpaid);
    QFETCH(bool, free);
    QFETCH(QStringList, expected);
    // The fee of 0.0000001 must count as free, so the choice cannot rest on an exact comparison
    // with zero.
    const Rows rows = {item("unpaid", "2025-01-01", 100, 0), item("paid", "2025-01-10", 200, 1),
                       item("free", "2025-01-15", 0.0000001, 0), item("edge", "2025-01-31", 50, 0),
                       item("outside", "2025-02-01", 70, 0), item("before", "2024-12-31", 70, 0)};
    QCOMPARE(titles(ReportDialog::_choose_actor_rows(rows, start, end, unpaid, free)), expected);
}

// Clients have no choice of free projects, so the only flag is the unpaid one. Row "b" lies on the
// last day and is paid, which makes it the row that the flag removes.
void TestReportDialog::client_row_choice_data()
{
    QTest::addColumn<bool>("unpaid");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all of the period") << false << QStringList{"a", "b"};
    QTest::newRow("unpaid only") << true << QStringList{"a"};
}

void TestReportDialog::client_row_choice()
{
    QFETCH(bool, unpaid);
    QFETCH(QStringList, expected);
    const Rows rows = {project_row("a", "2025-01-01", 10, 0, "UAH"), project_row("b", "2025-01-31", 10, 1, "UAH"),
                       project_row("c", "2025-02-01", 10, 0, "UAH")};
    QCOMPARE(titles(ReportDialog::_choose_client_rows(rows, "2025-01-01", "2025-01-31", unpaid)), expected);
}

void TestReportDialog::registered_total_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<double>("total");

    // The paid USD row affects neither result: the total is 100 + 50.5, and the currency is taken
    // from the unpaid rows alone.
    QTest::newRow("unpaid UAH only") << Rows{project_row("a", "", 100, 0, "UAH"), project_row("b", "", 50.5, 0, "UAH"),
                                            project_row("c", "", 1000, 1, "USD")}
                                     << "UAH" << 150.5;
    // Amounts in different currencies are added as bare numbers, 100 + 30, with no conversion. The
    // code MULTI marks such a total.
    QTest::newRow("UAH and USD") << Rows{project_row("a", "", 100, 0, "UAH"), project_row("b", "", 30, 0, "USD")}
                                 << "MULTI" << 130.0;
    // With nothing unpaid the total is 0, and the currency comes from all the rows instead, here
    // UAH and USD, hence MULTI.
    QTest::newRow("all paid") << Rows{project_row("a", "", 100, 1, "UAH"), project_row("b", "", 30, 1, "USD")}
                              << "MULTI" << 0.0;
    QTest::newRow("empty currency counts as UAH")
        << Rows{project_row("a", "", 100, 0, ""), project_row("b", "", 20, 0, "UAH")} << "UAH" << 120.0;
    // Two spellings of one currency count as two currencies, so the stored codes decide between a
    // single code and MULTI.
    QTest::newRow("codes as stored, not normalised")
        << Rows{project_row("a", "", 100, 0, "UAH"), project_row("b", "", 20, 0, "грн")} << "MULTI" << 120.0;
}

void TestReportDialog::registered_total()
{
    QFETCH(Rows, rows);
    QFETCH(QString, currency);
    QFETCH(double, total);
    // The names of the amount and paid columns are arguments, so the function is not tied to one
    // kind of row.
    const ReportTotal result = ReportDialog::_report_total(rows, "total_amount", "client_paid");
    QCOMPARE(result.currency, currency);
    QCOMPARE(result.total, total);
}

// ------------------------------------------------------------ the dialog

void TestReportDialog::dialog_layout()
{
    ReportDialog client(*repo_, "client", client_id_);
    QCOMPARE(client.windowTitle(), QString("Формування звіту"));
    // The dialog is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the box itself was explicitly hidden.
    QVERIFY(client.chk_free->isHidden());
    QCOMPARE(client.chk_unpaid->text(), QString("Усі неоплачені"));
    QCOMPARE(client.date_to->date(), QDate::currentDate());
    // addMonths keeps to the end of a shorter month: from 31 March it gives the last day of
    // February.
    QCOMPARE(client.date_from->date(), QDate::currentDate().addMonths(-1));
    QCOMPARE(client.date_from->displayFormat(), QString("yyyy-MM-dd"));
    QVERIFY(client.date_from->calendarPopup());
    QCOMPARE(client.btn_generate->text(), QString("Згенерувати"));

    ReportDialog actor(*repo_, "actor", actor_id_);
    QVERIFY(!actor.chk_free->isHidden());
    QCOMPARE(actor.chk_free->text(), QString("Усі безкоштовні"));
}

// Of the three projects, one is paid and one lies outside the period, so with the unpaid box
// ticked a single project of 1000 UAH remains.
void TestReportDialog::client_report_registered_and_opened()
{
    engage("Реклама <кава> & чай", "2025-01-05", 10, "UAH", false, 1000, "UAH", 0);
    engage("Дубляж", "2025-01-20", 10, "UAH", false, 300, "UAH", 1);
    engage("Поза періодом", "2025-03-01", 10, "UAH", false, 999, "UAH", 0);

    ReportDialog dialog(*repo_, "client", client_id_);
    set_period(dialog, "2025-01-01", "2025-01-31");
    dialog.chk_unpaid->setChecked(true);
    QTest::mouseClick(dialog.btn_generate, Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(MessageBox::shown().isEmpty());
    const Rows reports = repo_->list_client_reports(client_id_);
    QCOMPARE(reports.size(), 1);
    const Row& report = reports.first();
    QCOMPARE(report.text("doc_number"), QString("CRPT-0001"));
    QCOMPARE(report.text("currency"), QString("UAH"));
    QCOMPARE(report.real("total_amount"), 1000.0);
    // The report's own date is stored as dd.MM.yyyy, unlike the project dates and the period in
    // the notes, which are yyyy-MM-dd.
    QCOMPARE(report.text("created_date"), QDate::currentDate().toString("dd.MM.yyyy"));
    // The notes keep the conditions of the report as key=value pairs separated by bars, with the
    // boxes as 0 or 1. A change of this form changes what is stored.
    QCOMPARE(report.text("notes"), QString("period_start=2025-01-01|period_end=2025-01-31|unpaid_only=1|free_only=0"));
    QVERIFY(report.is_null("voice_actor_id"));
    QCOMPARE(repo_->get_document_projects(report.integer("id")).size(), 1);

    const QString path = report.text("file_path");
    QVERIFY(QFileInfo(path).isFile());
    // With the unpaid box ticked, the name ends in all_unpaid and carries no dates.
    QCOMPARE(QFileInfo(path).fileName(), QString("client_report_ТОВ Звук_all_unpaid.pdf"));
    QCOMPARE(Desktop::opened_files(), QStringList{path});
    const QString text = pdf_text(path);
    // The title contains <, > and &, which must reach the page as plain characters and not be read
    // as markup.
    QVERIFY2(text.contains("Реклама <кава> & чай"), qPrintable(text));
    QVERIFY(!text.contains("Дубляж"));
    QVERIFY(!text.contains("Поза періодом"));
    QVERIFY(text.contains("Усі неоплачені"));
}

// The shared cases must supply the five columns fetched below: amounts, currency, cents, figure
// and words.
void TestReportDialog::totals_add_whole_hundredths_data()
{
    add_float_sum_cases();
}

// Client and actor reports made through the dialog register the total that
// the unpaid rows' hundredths add up to, exactly, and print it in figures and
// words.
void TestReportDialog::totals_add_whole_hundredths()
{
    QFETCH(QList<double>, amounts);
    QFETCH(QString, currency);
    QFETCH(qint64, cents);
    QFETCH(QString, figure);
    QFETCH(QString, words);

    // Thousands of rows, each made by the store in its own transaction: no
    // waiting for the disk at every commit.
    studio_->conn->db().exec("PRAGMA synchronous = OFF");
    // Each amount is stored both as the actor's fee and as the project's total, so the client and
    // actor reports must arrive at the same sum.
    for (double amount : amounts)
        engage("Рядок", "2025-01-10", amount, currency, false, amount, currency, 0);
    const QString total = figure + " (" + words + ")";

    for (const QString& kind : {QString("client"), QString("actor")}) {
        ReportDialog dialog(*repo_, kind, kind == "client" ? client_id_ : actor_id_);
        set_period(dialog, "2025-01-01", "2025-01-31");
        dialog.btn_generate->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(kind));
        // After success the dialog leaves the new document's id and file path in its public
        // fields, and the test finds the report through them.
        const std::optional<Row> report = repo_->get_document(dialog.created_document_id);
        QVERIFY(report);
        QCOMPARE(report->text("currency"), currency);
        // QCOMPARE on doubles allows a small relative difference, which could hide a rounding
        // error in a long sum, so the values are compared with ==. The message prints 17
        // significant digits, enough to tell any two doubles apart.
        QVERIFY2(report->real("total_amount") == exact_amount(cents),
                 qPrintable(kind + ": " + QString::number(report->real("total_amount"), 'g', 17)));
        const QString text = pdf_text(dialog.created_file_path);
        const QString line = (kind == "client" ? "Разом до оплати: " : "Разом до виплати: ") + total;
        // On failure only the end of the text is printed, since the report may have thousands of
        // rows.
        QVERIFY2(text.contains(line), qPrintable(kind + "\n" + text.right(1500)));
    }
}

// Three engagements cover the cases: 150 USD unpaid, 200 UAH paid and a zero fee. With both boxes
// ticked, the first and the last go into the report.
void TestReportDialog::actor_report_with_both_boxes()
{
    const qint64 unpaid = engage("Неоплачений", "2025-01-03", 150, "USD", false);
    engage("Оплачений", "2025-01-04", 200, "UAH", true);
    engage("Безкоштовний", "2025-01-05", 0, "UAH", false);

    ReportDialog dialog(*repo_, "actor", actor_id_);
    set_period(dialog, "2025-01-01", "2025-01-31");
    dialog.chk_unpaid->setChecked(true);
    dialog.chk_free->setChecked(true);
    dialog._generate();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const Rows reports = repo_->list_actor_reports(actor_id_);
    QCOMPARE(reports.size(), 1);
    const Row& report = reports.first();
    QCOMPARE(report.text("doc_number"), QString("ARPT-0001"));
    QVERIFY(report.is_null("client_id"));
    // Free engagements count among the unpaid rows: UAH 0 and USD 150.
    QCOMPARE(report.text("currency"), QString("MULTI"));
    QCOMPARE(report.real("total_amount"), 150.0);
    QCOMPARE(report.text("notes"), QString("period_start=2025-01-01|period_end=2025-01-31|unpaid_only=1|free_only=1"));

    const Rows snapshots = repo_->get_document_projects(report.integer("id"));
    QCOMPARE(snapshots.size(), 2);
    // Without this flag the loop would pass silently if no snapshot belonged to the unpaid
    // project.
    bool found = false;
    for (const Row& s : snapshots) {
        if (s.integer("project_id") == unpaid) {
            found = true;
            // The snapshot holds the number shown to users, project_number, which is a different
            // field from the id that engage() returns.
            QCOMPARE(s.integer("project_number_snapshot"), repo_->get_project(unpaid)->integer("project_number"));
            QCOMPARE(s.real("amount_snapshot"), 150.0);
            QCOMPARE(s.text("currency_snapshot"), QString("USD"));
        }
    }
    QVERIFY(found);

    const QString path = report.text("file_path");
    // The name has room for one condition, and with both boxes ticked it is all_free. The text of
    // the report names both.
    QCOMPARE(QFileInfo(path).fileName(), QString("actor_report_Олена Голос_all_free.pdf"));
    const QString text = pdf_text(path);
    QVERIFY2(text.contains("Неоплачений") && text.contains("Безкоштовний"), qPrintable(text));
    // The search is case-sensitive, so the title "Неоплачений", which is in the report, does not
    // match: its "оплачений" starts with a small letter.
    QVERIFY(!text.contains("Оплачений"));
    QVERIFY(text.contains("Усі неоплачені, Усі безкоштовні"));
}

// Covers an empty choice: the only project is dated inside the interval, but the ends are swapped.
// The user gets an information message, and nothing is written, registered or opened.
void TestReportDialog::start_after_end_gives_information()
{
    engage("Проєкт", "2025-01-15", 100, "UAH", false);
    for (const QString type : {"actor", "client"}) {
        // The record outlives each dialog, so without clearing it the second pass would count two
        // messages.
        MessageBox::clear_shown();
        ReportDialog dialog(*repo_, type, type == "actor" ? actor_id_ : client_id_);
        set_period(dialog, "2025-01-31", "2025-01-01");
        dialog._generate();
        // Rejected is also the initial result of a QDialog, so this shows that the dialog was not
        // accepted, not that it was closed.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().kind, QString("information"));
        QCOMPARE(MessageBox::shown().first().title, QString("Звіт"));
        QCOMPARE(MessageBox::shown().first().text, QString("Немає проєктів для звіту за обраними умовами."));
    }
    QVERIFY(files_in("actors").isEmpty());
    QVERIFY(files_in("clients").isEmpty());
    QVERIFY(repo_->list_actor_reports(actor_id_).isEmpty());
    QVERIFY(repo_->list_client_reports(client_id_).isEmpty());
    QVERIFY(Desktop::opened_files().isEmpty());
}

void TestReportDialog::missing_owner_warns_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("client") << "client" << "Замовника не знайдено.";
    QTest::newRow("actor") << "actor" << "Підрядника не знайдено.";
}

void TestReportDialog::missing_owner_warns()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    // init() creates just one client and one actor in a new store, so this id belongs to neither.
    // The owner's absence is reported with its own warning, not as an empty choice of projects.
    ReportDialog dialog(*repo_, type, 987654);
    dialog._generate();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Увага"));
    QCOMPARE(MessageBox::shown().first().text, text);
}

void TestReportDialog::build_failure_registers_nothing()
{
    engage("Проєкт", "2025-01-15", 100, "UAH", false);
    // A file where the report directory belongs: the directory cannot be made.
    const QString documents = QDir(studio_->root()).filePath("documents");
    QDir().mkpath(documents);
    // With a plain file named "reports" in place, mkpath cannot create "reports/actors" beneath
    // it. The failure thus comes before there is any document to register.
    write_file_bytes(QDir(documents).filePath("reports"), "not a directory");

    ReportDialog dialog(*repo_, "actor", actor_id_);
    set_period(dialog, "2025-01-01", "2025-01-31");
    dialog._generate();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Помилка"));
    QVERIFY(MessageBox::shown().first().text.startsWith("Не вдалося сформувати звіт.\n\n"));
    // The fixed opening must be followed by something more, so a message that lost the reason for
    // the failure would not pass.
    QVERIFY(MessageBox::shown().first().text.size() > QString("Не вдалося сформувати звіт.\n\n").size());
    QVERIFY(repo_->list_actor_reports(actor_id_).isEmpty());
    QVERIFY(Desktop::opened_files().isEmpty());
}

// The trigger aborts every insert into documents, which makes registration fail while the report
// directory remains writable. The directory must be empty afterwards, and SQLite's own error text
// must reach the message.
void TestReportDialog::registry_failure_removes_the_file()
{
    engage("Проєкт", "2025-01-15", 100, "UAH", false);
    studio_->conn->db().exec("CREATE TRIGGER refuse_documents BEFORE INSERT ON documents "
                             "BEGIN SELECT RAISE(ABORT, 'registry refused'); END;");

    ReportDialog dialog(*repo_, "client", client_id_);
    set_period(dialog, "2025-01-01", "2025-01-31");
    dialog._generate();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Помилка"));
    QVERIFY2(MessageBox::shown().first().text.contains("registry refused"), qPrintable(MessageBox::shown().first().text));
    QVERIFY(files_in("clients").isEmpty());
    QVERIFY(Desktop::opened_files().isEmpty());

    // Once the registry works again the same dialog makes the report.
    studio_->conn->db().exec("DROP TRIGGER refuse_documents");
    // The failed attempt must leave the dialog usable, with its period and owner intact, and a
    // single file must exist after the retry.
    dialog._generate();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(files_in("clients").size(), 1);
}

void TestReportDialog::long_name_with_slashes_gives_a_file()
{
    // A slash in a file name would be taken as a directory separator, and 10000 letters exceed
    // what common file systems allow for one name. The expected start shows the mapping: "Ім/я:
    // яяя" becomes "Ім_я_ яяя", with the slash and the colon replaced and the space kept.
    const QString name = QString("Ім/я: ") + QString(10000, QChar(u'я'));
    repo_->update_voice_actor(actor_id_, {.display_name = name});
    engage("Проєкт", "2025-01-15", 100, "UAH", false);

    ReportDialog dialog(*repo_, "actor", actor_id_);
    set_period(dialog, "2025-01-01", "2025-01-31");
    dialog._generate();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QString path = repo_->list_actor_reports(actor_id_).first().text("file_path");
    QVERIFY(QFileInfo(path).isFile());
    const QString file = QFileInfo(path).fileName();
    QVERIFY2(file.startsWith("actor_report_Ім_я_ яяя"), qPrintable(file));
    QVERIFY(!file.contains(':'));
    QVERIFY(file.size() < 140);
    // The file must lie directly in the actors directory, which shows that the slash in the name
    // created no subdirectory.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(studio_->root()).filePath("documents/reports/actors"));
}

// Both reports have the same actor and period, so their names would clash. The second gets the
// suffix _1 and the first file is left in place.
void TestReportDialog::two_reports_in_one_second_get_two_files()
{
    engage("Проєкт", "2025-01-15", 100, "UAH", false);
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        ReportDialog dialog(*repo_, "actor", actor_id_);
        set_period(dialog, "2025-01-01", "2025-01-31");
        dialog._generate();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        paths << dialog.created_file_path;
    }
    QCOMPARE(files_in("actors").size(), 2);
    QVERIFY(paths[0] != paths[1]);
    QVERIFY(paths[1].endsWith("_1.pdf"));
    const Rows reports = repo_->list_actor_reports(actor_id_);
    QCOMPARE(reports.size(), 2);
    // The list gives the newest report first, so the second report, ARPT-0002, is at index 0 and
    // must point to the second path.
    QCOMPARE(reports[0].text("doc_number"), QString("ARPT-0002"));
    QCOMPARE(reports[0].text("file_path"), paths[1]);
}

// The macro supplies the QApplication that the dialogs need as widgets.
QTEST_MAIN(TestReportDialog)
#include "test_report_dialog.moc"
