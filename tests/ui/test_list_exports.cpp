// Every list out to XLSX and CSV through its page or panel: the file read
// back by openpyxl and Python's csv module and compared with what the store
// holds and what the list shows (its search, toggles and order).
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/table_reader.h"
#include "support/temp_root.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/debts_page.h"
#include "ui/widgets/date_field.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/client_documents_tab.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/panels/voice_actor_projects_tab.h"
#include "ui/widgets/payments_tab.h"
#include "ui/widgets/export_action.h"

#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <set>

namespace {

// A project as the fixture stores it.
struct Fixture {
    // The client's company name; store_projects() creates one client for each distinct name.
    QString client;
    QString title;
    // ISO text, year first; the exports are expected to turn it into a real date (XLSX) or into
    // dd.MM.yyyy (CSV).
    QString date;
    QString status;
    // 0 or 1, the paid mark of the project. It is separate from payments, which are stored on
    // their own.
    int paid;
    double amount;
    QString currency;
};

// Three clients, three currencies and both statuses, with texts that are hard on a CSV: a
// semicolon, quotes and a title that looks like a formula. Titles must stay unique, because
// projects_page() finds a project by its title alone.
const QList<Fixture> PROJECTS = {
    {"Студія Звуку", "Реклама кави", "2024-03-05", "IN_PROGRESS", 0, 1500.25, "UAH"},
    {"Студія Звуку", "Старий ролик", "2023-11-20", "COMPLETED", 1, 800, "UAH"},
    {"ACME Media", "Dubbing Pilot", "2024-06-01", "IN_PROGRESS", 0, 120.10, "USD"},
    {"ACME Media", "Trailer; cut \"B\"", "2024-06-02", "COMPLETED", 0, 99.99, "USD"},
    {"Ґанна Їжак", "Аудіокнига", "2022-01-31", "IN_PROGRESS", 1, 40, "EUR"},
    {"Ґанна Їжак", "=1+2", "2022-02-01", "COMPLETED", 0, 0.01, "UAH"},
};

// Sums of amounts per currency: {code: hundredths}.
using Sums = std::map<QString, qint64>;

// The data rows of a file (the header and the totals under the empty row
// left out) and the totals as {code: hundredths} of a money column.
struct Split {
    // In the order of the file, cells as read, so a test can check types as well as values.
    QVector<QVector<ReadCell>> rows;
    // Keyed by the code in the label of the row, so "Разом, UAH" gives the entry UAH.
    Sums totals;
    int total_rows = 0;
};

// Gives the amount in whole hundredths so that sums compare exactly: 1500.25 becomes 150025. XLSX
// cells come as numbers and CSV cells as text with a decimal point. A text that is no number, an
// empty one included, counts as 0, so check the cell's type where blank and zero must differ.
qint64 cents_in(const ReadCell& cell)
{
    if (cell.type == QStringLiteral("number"))
        return qRound64(cell.value.toDouble() * 100);
    return qRound64(cell.value.toString().toDouble() * 100);
}

// Cuts an exported file at its first empty row: data rows above, totals below. The money column is
// used only for reading the totals, so a list with two money columns is split twice, once for
// each. A file without an empty row gives all its rows and no totals.
Split split(const ReadTable& read, int money_column)
{
    Split s;
    int r = 1;
    for (; r < read.rows.size(); ++r) {
        const auto& row = read.rows.at(r);
        // XLSX marks such cells as empty, while CSV gives empty texts, so both are accepted. A row
        // with no cells at all also counts as empty, since all_of is true for an empty range.
        const bool empty = std::all_of(row.begin(), row.end(), [](const ReadCell& c) {
            return c.type == QStringLiteral("empty") || c.value.toString().isEmpty();
        });
        if (empty)
            break;
        s.rows.append(row);
    }
    // Steps over the empty row first; rows below it that are not labelled as totals are ignored.
    for (++r; r < read.rows.size(); ++r) {
        const QString label = read.text(r, 0);
        if (!label.startsWith(QStringLiteral("Разом, ")))
            continue;
        // The prefix "Разом, " is 7 characters long with its space, so what remains is the
        // currency code.
        s.totals[label.mid(7)] = cents_in(read.cell(r, money_column));
        ++s.total_rows;
    }
    return s;
}

// A data table of both formats, each with a flag off and on.
void formats_by_flag(const char* flag, const char* off, const char* on)
{
    // Makes four rows, such as "xlsx client" and "csv actor". The text passed as flag becomes the
    // column's name, so it must equal the variable name in the test's QFETCH.
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>(flag);
    for (const QString format : {QStringLiteral("xlsx"), QStringLiteral("csv")}) {
        QTest::addRow("%s %s", off, qPrintable(format)) << format << false;
        QTest::addRow("%s %s", on, qPrintable(format)) << format << true;
    }
}

// A data table of both formats, each without a search and with `needle`.
void formats_with_search(const QString& needle)
{
    // Four rows again; the empty needle stands for the list without a search. Tests using this
    // helper must fetch columns called format and needle.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("needle");
    for (const QString format : {QStringLiteral("xlsx"), QStringLiteral("csv")}) {
        QTest::addRow("whole list %s", qPrintable(format)) << format << QString();
        QTest::addRow("searched %s", qPrintable(format)) << format << needle;
    }
}

} // namespace

// Each test stores its data, builds the page, tab or dialog, applies its search or toggle, and
// exports through the real button or Ctrl+E with the chooser's answer queued. The file is read
// back and cut by split(), then compared with figures worked out from the fixture or asked of the
// store.
class TestListExports : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void projects_page_data();
    void projects_page();
    void ctrl_e_exports_the_page();
    void cancelled_or_failed_export_reports_no_file();
    void proposed_file_names_data();
    void proposed_file_names();
    void clients_page_data();
    void clients_page();
    void actors_page_data();
    void actors_page();
    void payments_tab_data();
    void payments_tab();
    void client_projects_tab();
    void actor_engagements_tab();
    void client_documents_tab_data();
    void client_documents_tab();
    void debts_tables_data();
    void debts_tables();
    void report_rows_data();
    void report_rows();

private:
    // Writes the list of `action` to `path` the way a user does: the button,
    // the chooser answering `path`. Gives the file read back.
    ReadTable export_through(ExportAction* action, const QString& path);
    void store_projects();
    std::unique_ptr<ProjectsPage> make_projects_page();

    // The store has to outlive the repository that works on its connection; cleanup() releases
    // them in that order.
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    // The folder for exported files. QTemporaryDir deletes it with its contents, so each test
    // begins with an empty one, which the test of a cancelled export relies on.
    std::unique_ptr<QTemporaryDir> out_;
};

void TestListExports::init()
{
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
    out_ = std::make_unique<QTemporaryDir>();
    // Chooser and message box answer from queued values instead of opening windows. The resets
    // matter because several tests count the boxes shown or look at the first request made.
    FileChooser::set_test_mode(true);
    FileChooser::reset();
    MessageBox::set_test_mode(true);
    MessageBox::reset();
}

void TestListExports::cleanup()
{
    // The repository goes before the studio whose connection it uses.
    repo_.reset();
    studio_.reset();
    out_.reset();
}

ReadTable TestListExports::export_through(ExportAction* action, const QString& path)
{
    // The answer has to be queued before the click, because the export asks for its path while the
    // click is handled.
    FileChooser::set_next_path(path);
    action->button()->click();
    // Reads exactly the path it was given, so callers must pass one with a suffix; for a bare name
    // the exporter adds ".xlsx" and this would look for the wrong file.
    return read_table(path);
}

void TestListExports::store_projects()
{
    std::map<QString, qint64> clients;
    for (const Fixture& p : PROJECTS) {
        // A client is created at its first project and reused for the next, so the six projects
        // belong to three clients.
        if (!clients.count(p.client))
            clients[p.client] = client(*repo_, {.company = p.client});
        project(*repo_, clients[p.client], {.title = p.title, .date = p.date, .status = p.status, .paid = p.paid,
                                            .amount = p.amount, .currency = p.currency});
    }
}

std::unique_ptr<ProjectsPage> TestListExports::make_projects_page()
{
    // The callback that would open a panel does nothing, since these tests never open one.
    auto page = std::make_unique<ProjectsPage>(*repo_, [](const PanelBuilder&) {});
    page->resize(1100, 700);
    // Loads the list from the store, so the projects have to be stored before this is called.
    page->refresh();
    return page;
}

void TestListExports::projects_page_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("active_only");
    for (const QString format : {QStringLiteral("xlsx"), QStringLiteral("csv")}) {
        // Five cases for each format. Of the six projects "acme" keeps two, whatever the letter
        // case, "2022" keeps two by date, and the toggle keeps the three in progress. The last
        // case keeps none, and its export must still succeed with a header and no totals.
        QTest::addRow("whole list %s", qPrintable(format)) << format << QString() << false;
        QTest::addRow("searched %s", qPrintable(format)) << format << QStringLiteral("acme") << false;
        QTest::addRow("searched by date %s", qPrintable(format)) << format << QStringLiteral("2022") << false;
        QTest::addRow("only in progress %s", qPrintable(format)) << format << QString() << true;
        QTest::addRow("nothing found %s", qPrintable(format)) << format << QStringLiteral("немає такого") << false;
    }
}

void TestListExports::projects_page()
{
    QFETCH(QString, format);
    QFETCH(QString, needle);
    QFETCH(bool, active_only);
    store_projects();
    auto page = make_projects_page();
    // The list is read right after this without waiting, so the search has to take effect as soon
    // as the text changes.
    page->search->setText(needle);
    if (active_only)
        page->btn_toggle_active->setChecked(true);

    // What the list shows, in its order.
    QStringList shown;
    // The model mixes group headings with projects; headings are skipped, leaving the titles in
    // the order the export must follow.
    for (int r = 0; r < page->model->rowCount(); ++r)
        if (!page->model->line(r)->group)
            shown << page->model->index(r, ProjectsPage::COL_TITLE).data().toString();
    // What the store holds that the search and the toggle keep.
    QList<Fixture> kept;
    // Works out the expected projects from the fixture alone, searching date, title and client
    // without regard to case, so a fault in the page's own filter shows as a difference in size.
    for (const Fixture& p : PROJECTS) {
        const QString haystack = (p.date + ' ' + p.title + ' ' + p.client).toLower();
        if ((needle.isEmpty() || haystack.contains(needle.toLower())) &&
            (!active_only || p.status == QStringLiteral("IN_PROGRESS")))
            kept.append(p);
    }
    QCOMPARE(shown.size(), kept.size());

    const QString path = QDir(out_->path()).filePath(QStringLiteral("Проєкти.") + format);
    const ReadTable read = export_through(page->export_action, path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    // A successful export says so once and names the file it wrote.
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().kind, QStringLiteral("information"));
    QVERIFY(MessageBox::shown().first().text.contains(path));

    // The data checks below use these positions: 2 is the date, 3 the title, 5 the amount and 6
    // the currency.
    const QStringList header = {"Група", "№", "Дата", "Проєкт", "Замовник", "Сума", "Валюта"};
    for (int c = 0; c < header.size(); ++c)
        QCOMPARE(read.text(0, c), header.at(c));
    const Split s = split(read, 5);
    QCOMPARE(s.rows.size(), kept.size());
    Sums want_sums;
    for (int r = 0; r < s.rows.size(); ++r) {
        // The title "=1+2" is written to a CSV as "'=1+2", so the apostrophe is dropped before
        // comparing. In a workbook the title must come back unchanged.
        const QString title = s.rows.at(r).at(3).value.toString();
        // The order of the list; a CSV guards a text that looks like a formula.
        QCOMPARE(format == QStringLiteral("csv") && title.startsWith(QStringLiteral("'=")) ? title.mid(1) : title,
                 shown.at(r));
        // Looks the project up by title, which gives the right one only while the fixture's titles
        // are unique.
        const auto it = std::find_if(kept.begin(), kept.end(), [&](const Fixture& p) { return p.title == shown.at(r); });
        QVERIFY(it != kept.end());
        QCOMPARE(s.rows.at(r).at(4).value.toString(), it->client);
        QCOMPARE(cents_in(s.rows.at(r).at(5)), qRound64(it->amount * 100));
        QCOMPARE(s.rows.at(r).at(6).value.toString(), it->currency);
        const QDate date = QDate::fromString(it->date, Qt::ISODate);
        // A workbook must hold real dates and numbers, not texts that look like them. A CSV has
        // only text, so 2024-03-05 is expected there as 05.03.2024.
        if (format == QStringLiteral("xlsx")) {
            QCOMPARE(s.rows.at(r).at(2).type, QStringLiteral("date"));
            QCOMPARE(s.rows.at(r).at(2).value.toDate(), date);
            QCOMPARE(s.rows.at(r).at(5).type, QStringLiteral("number"));
            QCOMPARE(s.rows.at(r).at(1).type, QStringLiteral("number"));
        } else {
            QCOMPARE(s.rows.at(r).at(2).value.toString(), date.toString(QStringLiteral("dd.MM.yyyy")));
        }
        want_sums[it->currency] += qRound64(it->amount * 100);
    }
    // For the whole list this means UAH 230026, USD 22009 and EUR 4000. Whole maps are compared,
    // so a total for a currency not in the list fails too.
    QCOMPARE(s.totals, want_sums);
}

void TestListExports::ctrl_e_exports_the_page()
{
    store_projects();
    auto page = make_projects_page();
    // A shortcut needs a window on screen and focus inside it, so the page is shown and waited for
    // before the key is sent.
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->table->setFocus();
    const QString path = QDir(out_->path()).filePath(QStringLiteral("ключ.xlsx"));
    FileChooser::set_next_path(path);
    // The export runs while the key press is handled, so the file can be read on the next line.
    QTest::keyClick(page->table, Qt::Key_E, Qt::ControlModifier);
    const ReadTable read = read_table(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(split(read, 5).rows.size(), PROJECTS.size());
    // The chooser proposed the list's own name and offered both formats.
    QCOMPARE(FileChooser::asked().size(), 1);
    // Holds what the chooser was asked; dir is the proposed full path, whose last part is the file
    // name checked below.
    const FileChooser::Asked& asked = FileChooser::asked().first();
    QCOMPARE(asked.kind, QStringLiteral("save"));
    QCOMPARE(QFileInfo(asked.dir).fileName(), QStringLiteral("Проєкти.xlsx"));
    QVERIFY(asked.filter.contains(QStringLiteral("*.xlsx")) && asked.filter.contains(QStringLiteral("*.csv")));
    // The workbook carries the studio's title.
    QCOMPARE(read.meta.value(QStringLiteral("title")).toString(),
             repo_->get_studio_branding().value(QStringLiteral("studio_title")));
}

void TestListExports::cancelled_or_failed_export_reports_no_file()
{
    store_projects();
    auto page = make_projects_page();
    // Cancelled: nothing written, nothing said.
    FileChooser::set_next_path(QString());
    QCOMPARE(page->export_action->run(), QString());
    QVERIFY(MessageBox::shown().isEmpty());
    QVERIFY(QDir(out_->path()).isEmpty());

    // A folder where the file should go: an error with the writer's words,
    // and no word of a saved file.
    const QString folder = QDir(out_->path()).filePath(QStringLiteral("Проєкти.xlsx"));
    // A directory takes the very name the export is to write, so the write must fail and the
    // directory must stay.
    QVERIFY(QDir().mkpath(folder));
    FileChooser::set_next_path(folder);
    QCOMPARE(page->export_action->run(), QString());
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().kind, QStringLiteral("critical"));
    QVERIFY2(MessageBox::shown().first().text.contains(QStringLiteral("це тека")),
             qPrintable(MessageBox::shown().first().text));
    // Hidden entries are listed too, so a temporary file left behind by the failed write would
    // show up here.
    QCOMPARE(QDir(out_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Проєкти.xlsx")});

    // A name without a suffix becomes a workbook.
    MessageBox::reset();
    const QString bare = QDir(out_->path()).filePath(QStringLiteral("звіт"));
    FileChooser::set_next_path(bare);
    // run() returns the name with the added suffix, not the one that was chosen, so a caller
    // learns where the file really is.
    QCOMPARE(page->export_action->run(), bare + QStringLiteral(".xlsx"));
    QCOMPARE(read_table(bare + QStringLiteral(".xlsx")).meta.value(QStringLiteral("kind")).toString(),
             QStringLiteral("xlsx"));
}

void TestListExports::proposed_file_names_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Проєкти" << "Проєкти.xlsx";
    // A slash would split the name into a folder and a file, so it is turned into a space.
    QTest::newRow("a client's name with a slash") << "Оплати — ТОВ A/B" << "Оплати — ТОВ A B.xlsx";
    // A name beginning with a dot gets "Список" in front: "Список" with ".." and ".xlsx" gives
    // three dots in a row.
    QTest::newRow("hidden or empty") << ".." << "Список...xlsx";
    QTest::newRow("empty") << "" << "Список.xlsx";
}

void TestListExports::proposed_file_names()
{
    QFETCH(QString, list);
    QFETCH(QString, file);
    // A static function of the list's name, so no page or store is needed here.
    QCOMPARE(ExportAction::proposed_file_name(list), file);
}

// Sums of a store's money maps, {code: hundredths}, leaving out 0.00.
Sums sums_of_maps(const Rows& rows, const QString& key)
{
    // Adds up the map stored under the given key over all rows. Each amount is rounded to
    // hundredths before adding, and one that rounds to zero creates no entry, so a settled
    // currency does not appear in the result.
    Sums sums;
    for (const Row& row : rows) {
        const QVariantMap map = row.value(key).toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (qRound64(it.value().toDouble() * 100) != 0)
                sums[it.key()] += qRound64(it.value().toDouble() * 100);
    }
    return sums;
}

void TestListExports::clients_page_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("debtors_only");
    for (const QString format : {QStringLiteral("xlsx"), QStringLiteral("csv")}) {
        // "debtors" switches the page's own filter and the store's query together; the other two
        // cases differ only in the needle.
        QTest::addRow("every client %s", qPrintable(format)) << format << QString() << false;
        QTest::addRow("searched %s", qPrintable(format)) << format << QStringLiteral("acme") << false;
        QTest::addRow("debtors %s", qPrintable(format)) << format << QString() << true;
    }
}

void TestListExports::clients_page()
{
    QFETCH(QString, format);
    QFETCH(QString, needle);
    QFETCH(bool, debtors_only);
    store_projects();
    // This client holds no money in any currency, yet must still get a row of its own.
    client(*repo_, {.company = QStringLiteral("Без проєктів")});
    // An advance in one currency beside a debt in another.
    const qint64 acme = repo_->list_clients(QStringLiteral("ACME")).first().integer("id");
    // ACME owes 220.09 USD for its two projects and now has 300 EUR ahead, so it takes two lines
    // in the file.
    repo_->add_client_payment(acme, QStringLiteral("2024-07-01"), 300, QStringLiteral("EUR"));
    ClientsPage page(*repo_, [](const PanelBuilder&) {});
    page.search->setText(needle);
    // Set directly on the page, so the refresh below is needed for the list to follow it.
    page._debtors_only = debtors_only;
    page.refresh();
    // The expected clients come from the store, asked with the same needle and the same filter as
    // the page.
    const Rows store = repo_->list_clients(needle, debtors_only);
    QCOMPARE(page.table->rowCount(), store.size());

    const QString path = QDir(out_->path()).filePath(QStringLiteral("Замовники.") + format);
    const ReadTable read = export_through(page.export_action, path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    // The file has two money columns, debt at 5 and balance at 6. The data rows are the same in
    // both splits; only the totals differ.
    const Split debts = split(read, 5);
    const Split balances = split(read, 6);
    // A row per client and currency it holds money in; one for a client without any.
    int want_rows = 0;
    for (const Row& c : store) {
        // Collects the currencies with a nonzero debt or balance. A currency present in both maps
        // counts once, and a client with none still counts as one row through std::max.
        QSet<QString> codes;
        for (const QString& key : {QStringLiteral("debt_map"), QStringLiteral("balance_map")}) {
            const QVariantMap map = c.value(key).toMap();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                if (qRound64(it.value().toDouble() * 100) != 0)
                    codes.insert(it.key());
        }
        want_rows += std::max<int>(1, int(codes.size()));
    }
    QCOMPARE(debts.rows.size(), want_rows);
    // The clients in the list's order.
    QStringList names;
    // A client with several currencies repeats its name on neighbouring lines, so runs of one name
    // are folded into a single entry before comparing with the list.
    for (const auto& row : debts.rows)
        if (names.isEmpty() || names.last() != row.at(0).value.toString())
            names << row.at(0).value.toString();
    QStringList shown;
    for (int r = 0; r < page.table->rowCount(); ++r)
        shown << page.table->item(r, 0)->text();
    QCOMPARE(names, shown);
    // Every debt and balance of the store, summed per currency in its row of totals.
    const Sums want_debt = sums_of_maps(store, QStringLiteral("debt_map"));
    const Sums want_balance = sums_of_maps(store, QStringLiteral("balance_map"));
    // Checked currency by currency rather than as whole maps, because a row of totals covers both
    // columns: a currency with only an advance also has a debt total of zero. at() throws when an
    // expected currency has no row.
    for (const auto& [code, cents] : want_debt)
        QCOMPARE(debts.totals.at(code), cents);
    for (const auto& [code, cents] : want_balance)
        QCOMPARE(balances.totals.at(code), cents);
    // Only the searched case is really tested here: it must have some balance, or the loop above
    // would pass without checking anything.
    QVERIFY(debtors_only || needle.isEmpty() || !want_balance.empty());
    if (format == QStringLiteral("xlsx")) {
        for (const auto& row : debts.rows) {
            // A line may hold a balance and no debt; its blank cell is left out of the checks on
            // type and number format.
            if (row.at(5).type != QStringLiteral("empty")) {
                QCOMPARE(row.at(5).type, QStringLiteral("number"));
                QCOMPARE(row.at(5).format, QStringLiteral("0.00"));
            }
        }
    }
}

void TestListExports::actors_page_data()
{
    // The needle is lower case while the actor is stored as "Олена Мирна", so the search has to
    // ignore case in Cyrillic as well.
    formats_with_search(QStringLiteral("олена"));
}

void TestListExports::actors_page()
{
    QFETCH(QString, format);
    QFETCH(QString, needle);
    const qint64 olena = actor(*repo_, QStringLiteral("Олена Мирна"));
    const qint64 taras = actor(*repo_, QStringLiteral("Тарас Ґудзь"));
    // An actor without any work or fee; the list and the file must still agree about this one.
    actor(*repo_, QStringLiteral("Без робіт"));
    const qint64 c = client(*repo_, QStringLiteral("Замовник"));
    // Олена has fees in two currencies, 250.5 UAH here and 12.25 USD in the next project, so she
    // takes two lines in the file.
    project(*repo_, c, {.title = QStringLiteral("Ролик"), .amount = 1000,
                        .actors = QVector<ActorRow>{{olena, QStringLiteral("Олена Мирна"), 250.5, QStringLiteral("UAH")},
                                                    {taras, QStringLiteral("Тарас Ґудзь"), 40, QStringLiteral("USD")}}});
    project(*repo_, c, {.title = QStringLiteral("Фільм"), .amount = 1000,
                        .actors = QVector<ActorRow>{{olena, QStringLiteral("Олена Мирна"), 12.25, QStringLiteral("USD")}}});
    VoiceActorsPage page(*repo_, [](const PanelBuilder&) {});
    page.search->setText(needle);
    page.refresh();

    const QString path = QDir(out_->path()).filePath(QStringLiteral("Актори.") + format);
    const ReadTable read = export_through(page.export_action, path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    const Split s = split(read, 4);
    QStringList names;
    // Neighbouring lines with the same name are one actor with several currencies, as on the
    // clients' page.
    for (const auto& row : s.rows)
        if (names.isEmpty() || names.last() != row.at(0).value.toString())
            names << row.at(0).value.toString();
    QStringList shown;
    for (int r = 0; r < page.table->rowCount(); ++r)
        shown << page.table->item(r, 0)->text();
    QCOMPARE(names, shown);
    // What the store says is owed, per currency, among the actors shown.
    Rows store;
    // The search is not passed to the store here; its rows are narrowed to the names the table
    // shows instead.
    for (const Row& a : repo_->list_voice_actors(true))
        if (shown.contains(a.text("display_name")))
            store.append(a);
    QCOMPARE(s.totals, sums_of_maps(store, QStringLiteral("debt_map")));
    // Figures worked out by hand, so a mistake shared by the store and the export would still be
    // seen. All actors: USD 40.00 + 12.25 = 52.25, or 5225; Олена alone: 1225.
    const Sums fees = needle.isEmpty() ? Sums{{"UAH", 25050}, {"USD", 5225}} : Sums{{"UAH", 25050}, {"USD", 1225}};
    QCOMPARE(s.totals, fees);
}

void TestListExports::payments_tab_data()
{
    // False exports a client's payments, true an actor's.
    formats_by_flag("of_actor", "client", "actor");
}

void TestListExports::payments_tab()
{
    QFETCH(QString, format);
    QFETCH(bool, of_actor);
    struct Paid {
        QString date;
        double amount;
        QString currency;
        QString comment;
    };
    // The dates must differ from one another, because each exported row is matched to its payment
    // by date. The comments include a semicolon, a text like a formula and an empty one.
    const QList<Paid> paid = {{"2024-01-15", 1000, "UAH", "аванс; перший"},
                              {"2024-02-29", 250.75, "USD", ""},
                              {"2023-12-31", 0.05, "UAH", "=cmd"},
                              {"2024-03-01", 99.95, "EUR", "залишок"}};
    const qint64 owner = of_actor ? actor(*repo_) : client(*repo_);
    for (const Paid& p : paid) {
        if (of_actor)
            repo_->add_voice_actor_payment(owner, p.date, p.amount, p.currency, p.comment);
        else
            repo_->add_client_payment(owner, p.date, p.amount, p.currency, p.comment);
    }
    PaymentsTab tab(*repo_, of_actor ? PaymentOwner::Actor : PaymentOwner::Client);
    // The owner has to be set before the refresh that loads its payments.
    tab.set_owner_id(owner);
    tab.refresh();
    const QString path = QDir(out_->path()).filePath(QStringLiteral("Оплати.") + format);
    const ReadTable read = export_through(tab.export_action, path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    const Split s = split(read, 1);
    QCOMPARE(s.rows.size(), paid.size());
    Sums want;
    for (int r = 0; r < s.rows.size(); ++r) {
        // The table's order, each payment as stored.
        const QString shown_date = tab.table->item(r, PaymentsTab::COL_DATE)->text();
        const auto it = std::find_if(paid.begin(), paid.end(), [&](const Paid& p) { return p.date == shown_date; });
        QVERIFY(it != paid.end());
        const QDate date = QDate::fromString(it->date, Qt::ISODate);
        if (format == QStringLiteral("xlsx")) {
            QCOMPARE(s.rows.at(r).at(0).type, QStringLiteral("date"));
            QCOMPARE(s.rows.at(r).at(0).value.toDate(), date);
        } else {
            QCOMPARE(s.rows.at(r).at(0).value.toString(), date.toString(QStringLiteral("dd.MM.yyyy")));
        }
        QCOMPARE(cents_in(s.rows.at(r).at(1)), qRound64(it->amount * 100));
        QCOMPARE(s.rows.at(r).at(2).value.toString(), it->currency);
        // In hundredths: UAH 100000 + 5 = 100005, USD 25075 and EUR 9995.
        want[it->currency] += qRound64(it->amount * 100);
    }
    QCOMPARE(s.totals, want);
}

void TestListExports::client_projects_tab()
{
    store_projects();
    // Despite the variable's name this is the id of "Ґанна Їжак", the only client matching the
    // search.
    const qint64 acme = repo_->list_clients(QStringLiteral("Ґанна")).first().integer("id");
    ClientProjectsTab tab;
    tab.fill(repo_->list_client_projects(acme), QStringLiteral("Ґанна Їжак"));
    // The tab is filled with ready rows and given no repository, so its export action gets one
    // here. The workbook title checked at the end is the studio's title from that repository's
    // branding.
    tab.export_action->set_repo(repo_.get());
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // Focus must be in the tab's table for Ctrl+E to reach the tab's own export.
    tab.table->setFocus();
    // Ctrl+E on the tab, the client's name in the proposed file.
    const QString path = QDir(out_->path()).filePath(QStringLiteral("c.xlsx"));
    FileChooser::set_next_path(path);
    QTest::keyClick(tab.table, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(QFileInfo(FileChooser::asked().first().dir).fileName(), QStringLiteral("Проєкти — Ґанна Їжак.xlsx"));
    const ReadTable read = read_table(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    const Split s = split(read, 6);
    Sums want;
    int count = 0;
    // Of the fixture only two projects belong to this client: 40 EUR and 0.01 UAH, giving totals
    // of 4000 and 1.
    for (const Fixture& p : PROJECTS) {
        if (p.client != QStringLiteral("Ґанна Їжак"))
            continue;
        ++count;
        want[p.currency] += qRound64(p.amount * 100);
    }
    QCOMPARE(s.rows.size(), count);
    QCOMPARE(s.totals, want);
    for (const auto& row : s.rows) {
        QCOMPARE(row.at(2).type, QStringLiteral("date"));
        QCOMPARE(row.at(3).value.toString(), QStringLiteral("Ґанна Їжак"));
    }
    QCOMPARE(read.meta.value(QStringLiteral("title")).toString(),
             repo_->get_studio_branding().value(QStringLiteral("studio_title")));
}

void TestListExports::actor_engagements_tab()
{
    const qint64 olena = actor(*repo_, QStringLiteral("Олена Мирна"));
    const qint64 c = client(*repo_, QStringLiteral("Замовник"));
    project(*repo_, c, {.title = QStringLiteral("Ролик"), .date = QStringLiteral("2024-05-06"), .amount = 1000,
                        .actors = QVector<ActorRow>{{olena, QStringLiteral("Олена Мирна"), 250.5, QStringLiteral("UAH")}}});
    // The last value of the actor's row equals the fee, so this engagement is fully paid; the
    // other two leave it out and stay unpaid.
    project(*repo_, c, {.title = QStringLiteral("Фільм"), .date = QStringLiteral("2024-05-07"), .amount = 1000,
                        .actors = QVector<ActorRow>{{olena, QStringLiteral("Олена Мирна"), 12.25, QStringLiteral("USD"), 12.25}}});
    project(*repo_, c, {.title = QStringLiteral("Серіал"), .date = QStringLiteral("2024-05-08"), .amount = 1000,
                        .actors = QVector<ActorRow>{{olena, QStringLiteral("Олена Мирна"), 100, QStringLiteral("UAH")}}});
    VoiceActorProjectsTab tab;
    tab.fill(repo_->list_voice_actor_project_items(olena));
    const QString path = QDir(out_->path()).filePath(QStringLiteral("e.csv"));
    const ReadTable read = export_through(tab.export_action, path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    const Split s = split(read, 3);
    QCOMPARE(s.rows.size(), 3);
    // The groups of the table, unpaid first.
    QCOMPARE(s.rows.at(0).at(0).value.toString(), QStringLiteral("Неоплачені"));
    // The paid "Фільм" is dated between the two unpaid projects but comes last, so the group
    // decides before the date does.
    QCOMPARE(s.rows.at(2).at(0).value.toString(), QStringLiteral("Оплачені"));
    QCOMPARE(s.rows.at(2).at(2).value.toString(), QStringLiteral("Фільм"));
    // UAH is 250.50 + 100.00 = 350.50. The totals take in the paid fee of 12.25 USD as well.
    QCOMPARE(s.totals, (Sums{{"UAH", 35050}, {"USD", 1225}}));
}

void TestListExports::client_documents_tab_data()
{
    // The needle is the full number of one document, so the searched case leaves a single row.
    formats_with_search(QStringLiteral("Р-2"));
}

void TestListExports::client_documents_tab()
{
    QFETCH(QString, format);
    QFETCH(QString, needle);
    struct Doc {
        QString type;
        QString number;
        QString date;
        double total;
        QString currency;
    };
    // Document dates are stored as dd.MM.yyyy, unlike the ISO dates of projects and payments. The
    // numbers must be unique, since rows are matched to documents by number.
    const QList<Doc> docs = {{"INVOICE", "Р-1", "01.02.2026", 1500.5, "UAH"},
                             {"INVOICE", "Р-2", "02.02.2026", 75.25, "USD"},
                             {"INVOICE", "Р-3", "03.02.2026", 300, "UAH"}};
    const qint64 owner = client(*repo_, QStringLiteral("Замовник"));
    for (const Doc& d : docs)
        repo_->create_document({.doc_type = d.type, .client_id = owner, .doc_number = d.number,
                                .currency = d.currency, .total_amount = d.total, .created_date = d.date});
    // The tab asks for its client through a callback rather than being given an id; this one
    // always answers with the same owner.
    ClientDocumentsTab tab(*repo_, [owner] { return std::optional<qint64>(owner); });
    tab.search->setText(needle);
    tab.refresh();
    const QString path = QDir(out_->path()).filePath(QStringLiteral("Документи.") + format);
    const ReadTable read = export_through(tab.export_action, path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    const Split s = split(read, 3);
    Sums want;
    int count = 0;
    for (const Doc& d : docs) {
        // Equality is enough here because only one number contains the needle.
        if (!needle.isEmpty() && d.number != needle)
            continue;
        ++count;
        want[d.currency] += qRound64(d.total * 100);
    }
    QCOMPARE(tab.table->rowCount(), count);
    QCOMPARE(s.rows.size(), count);
    QCOMPARE(s.totals, want);
    for (int r = 0; r < s.rows.size(); ++r) {
        // The order is taken from the table, so the file must follow what is shown.
        QCOMPARE(s.rows.at(r).at(1).value.toString(), tab.table->item(r, ClientDocumentsTab::COL_NUMBER)->text());
        const auto it = std::find_if(docs.begin(), docs.end(),
                                     [&](const Doc& d) { return d.number == s.rows.at(r).at(1).value.toString(); });
        QVERIFY(it != docs.end());
        const QDate date = QDate::fromString(it->date, QStringLiteral("dd.MM.yyyy"));
        if (format == QStringLiteral("xlsx"))
            QCOMPARE(s.rows.at(r).at(2).value.toDate(), date);
        else
            QCOMPARE(s.rows.at(r).at(2).value.toString(), it->date);
    }
}

void TestListExports::debts_tables_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("xlsx") << "xlsx";
    QTest::newRow("csv") << "csv";
}

void TestListExports::debts_tables()
{
    QFETCH(QString, format);
    // A fixed day, so the age of each debt does not depend on when the test runs.
    const QDate as_of(2025, 6, 30);
    // Unpaid work of two clients in three currencies and ages; paid work and
    // an actor's fees beside it.
    struct Owed {
        QString client;
        QString date;
        double amount;
        QString currency;
        int paid;
    };
    // On 30 June 2025 these are 10, 90, 46, 171 and 29 days old. The last one carries the paid
    // mark but is only partly covered by a payment.
    const QList<Owed> owed = {{"Альфа", "2025-06-20", 1000, "UAH", 0}, {"Альфа", "2025-04-01", 250.5, "UAH", 0},
                              {"Альфа", "2025-05-15", 40, "USD", 0},   {"Бета", "2025-01-10", 99.99, "EUR", 0},
                              {"Бета", "2025-06-01", 500, "UAH", 1}};
    const qint64 olena = actor(*repo_, QStringLiteral("Олена Мирна"));
    std::map<QString, qint64> clients;
    // The debt by the store's rule: per client and currency, what the prices
    // exceed the payments by (a paid mark alone pays nothing).
    std::map<std::pair<QString, QString>, qint64> debt;
    for (const Owed& o : owed) {
        if (!clients.count(o.client))
            clients[o.client] = client(*repo_, {.company = o.client});
        // The same actor works in every project for a tenth of its price, in the project's
        // currency; the expected fees at the end are built on this.
        project(*repo_, clients[o.client],
                {.title = o.date, .date = o.date, .paid = o.paid, .amount = o.amount, .currency = o.currency,
                 .actors = QVector<ActorRow>{{olena, QStringLiteral("Олена Мирна"), o.amount / 10, o.currency}}});
        debt[{o.client, o.currency}] += qRound64(o.amount * 100);
    }
    repo_->add_client_payment(clients["Бета"], QStringLiteral("2025-06-02"), 200, QStringLiteral("UAH"));
    // Бета's 500 UAH less the 200 paid leaves 300, or 30000 hundredths, even though the project is
    // marked paid.
    debt[{"Бета", "UAH"}] -= 20000;
    Sums want_clients;
    std::set<std::pair<QString, QString>> client_lines;
    for (const auto& [line, cents] : debt) {
        // A client who has paid in full or ahead has no debt line, and an advance must not lower
        // the total of the others.
        if (cents <= 0)
            continue;
        want_clients[line.second] += cents;
        client_lines.insert(line);
    }
    DebtsPage page(*repo_, OpenPanelFn{});
    // The day has to be set before the refresh so that the debts are sorted into ages as of it.
    page.as_of_edit->setDate(as_of);
    page.refresh();

    const QString path = QDir(out_->path()).filePath(QStringLiteral("clients.") + format);
    const ReadTable read = export_through(page.clients_export, path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.text(0, 0), QStringLiteral("Замовник"));
    const int total_column = DebtsPage::TOTAL_COLUMN;
    const Split s = split(read, total_column);
    // Four lines are expected: Альфа in UAH and USD, Бета in EUR and UAH. Альфа's two hryvnia
    // projects share one line, in different age columns.
    QCOMPARE(s.rows.size(), int(client_lines.size()));
    QCOMPARE(s.totals, want_clients);
    // Each line: its buckets add up to its total; the name on every line.
    for (const auto& row : s.rows) {
        qint64 buckets = 0;
        // Buckets without money add 0 through cents_in(), so blank cells do no harm to the sum.
        for (int b = 0; b < AGE_BUCKETS; ++b)
            buckets += cents_in(row.at(DebtsPage::bucket_column(b)));
        QCOMPARE(buckets, cents_in(row.at(total_column)));
        QVERIFY(client_lines.count({row.at(0).value.toString(), row.at(1).value.toString()}));
    }

    // The actors' table: the fees still owed, per currency.
    const QString actors_path = QDir(out_->path()).filePath(QStringLiteral("actors.") + format);
    const ReadTable actors = export_through(page.actors_export, actors_path);
    QVERIFY2(actors.ok(), qPrintable(actors.error));
    QCOMPARE(actors.text(0, 0), QStringLiteral("Підрядник"));
    Sums want_fees;
    for (const Owed& o : owed)
        want_fees[o.currency] += qRound64(o.amount / 10 * 100);
    QCOMPARE(split(actors, total_column).totals, want_fees);
    // There is one actor, so the rows are one for each currency.
    QCOMPARE(split(actors, total_column).rows.size(), int(want_fees.size()));
}

void TestListExports::report_rows_data()
{
    formats_by_flag("unpaid_only", "every row", "unpaid only");
}

void TestListExports::report_rows()
{
    QFETCH(QString, format);
    QFETCH(bool, unpaid_only);
    store_projects();
    const qint64 studio = repo_->list_clients(QStringLiteral("Студія")).first().integer("id");
    const qint64 acme = repo_->list_clients(QStringLiteral("ACME")).first().integer("id");
    // Same client but dated after the chosen period; if the period were ignored it would change
    // both the row count and the total.
    project(*repo_, studio, {.title = QStringLiteral("Поза періодом"), .date = QStringLiteral("2025-03-01"),
                             .amount = 999});
    ReportDialog dialog(*repo_, QStringLiteral("client"), studio);
    // The range covers both projects the fixture gives this client, of 20 November 2023 and 5
    // March 2024.
    dialog.date_from->setDate(QDate(2023, 1, 1));
    dialog.date_to->setDate(QDate(2024, 12, 31));
    dialog.chk_unpaid->setChecked(unpaid_only);
    const QString path = QDir(out_->path()).filePath(QStringLiteral("report.") + format);
    const ReadTable read = export_through(dialog.export_action, path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    // Nothing registered: the export comes before the PDF.
    QVERIFY(repo_->list_client_reports(studio).isEmpty());
    const Split s = split(read, 3);
    Sums want;
    int count = 0;
    for (const Fixture& p : PROJECTS) {
        // Without the flag two projects remain, 230025 hundredths of UAH; with it only the unpaid
        // one, 150025. Here the project's paid mark decides, with no payments stored.
        if (p.client != QStringLiteral("Студія Звуку") || (unpaid_only && p.paid))
            continue;
        ++count;
        want[p.currency] += qRound64(p.amount * 100);
    }
    QCOMPARE(s.rows.size(), count);
    QCOMPARE(s.totals, want);
    for (const auto& row : s.rows)
        QVERIFY(row.at(2).value.toString() != QStringLiteral("Поза періодом"));

    // An actor's report rows: the fees of the period.
    const qint64 olena = actor(*repo_, QStringLiteral("Олена Мирна"));
    // The fee, 33.3 USD, differs from the project's price of 10, so the total shows which of the
    // two the report uses.
    project(*repo_, acme, {.title = QStringLiteral("Ролик"), .date = QStringLiteral("2024-05-06"), .amount = 10,
                           .actors = QVector<ActorRow>{{olena, QStringLiteral("Олена Мирна"), 33.3, QStringLiteral("USD")}}});
    // The unpaid flag is not set on this dialog, so the result is the same in all the data rows.
    ReportDialog actor_dialog(*repo_, QStringLiteral("actor"), olena);
    actor_dialog.date_from->setDate(QDate(2024, 1, 1));
    actor_dialog.date_to->setDate(QDate(2024, 12, 31));
    const QString actor_path = QDir(out_->path()).filePath(QStringLiteral("actor.") + format);
    // The reading is not checked for errors separately; a failed export would show as a wrong row
    // count below.
    const Split a = split(export_through(actor_dialog.export_action, actor_path), 3);
    QCOMPARE(a.rows.size(), 1);
    QCOMPARE(a.totals, (Sums{{"USD", 3330}}));
}

// Supplies main() with the QApplication the widgets need. The .moc include below belongs with it,
// since the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestListExports)
#include "test_list_exports.moc"
