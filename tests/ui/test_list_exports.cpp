// Every list out to XLSX and CSV through its page or panel: the file read
// back by openpyxl and Python's csv module and compared with what the store
// holds and what the list shows (its search, toggles and order).
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/table_reader.h"
#include "support/temp_root.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/pages/projects_page.h"
#include "ui/widgets/export_action.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

// A project as the fixture stores it.
struct Fixture {
    QString client;
    QString title;
    QString date;
    QString status;
    int paid;
    double amount;
    QString currency;
};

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
    QVector<QVector<ReadCell>> rows;
    Sums totals;
    int total_rows = 0;
};

qint64 cents_in(const ReadCell& cell)
{
    if (cell.type == QStringLiteral("number"))
        return qRound64(cell.value.toDouble() * 100);
    return qRound64(cell.value.toString().toDouble() * 100);
}

Split split(const ReadTable& read, int money_column)
{
    Split s;
    int r = 1;
    for (; r < read.rows.size(); ++r) {
        const auto& row = read.rows.at(r);
        const bool empty = std::all_of(row.begin(), row.end(), [](const ReadCell& c) {
            return c.type == QStringLiteral("empty") || c.value.toString().isEmpty();
        });
        if (empty)
            break;
        s.rows.append(row);
    }
    for (++r; r < read.rows.size(); ++r) {
        const QString label = read.text(r, 0);
        if (!label.startsWith(QStringLiteral("Разом, ")))
            continue;
        s.totals[label.mid(7)] = cents_in(read.cell(r, money_column));
        ++s.total_rows;
    }
    return s;
}

} // namespace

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

private:
    // Writes the list of `action` to `path` the way a user does: the button,
    // the chooser answering `path`. Gives the file read back.
    ReadTable export_through(ExportAction* action, const QString& path);
    void store_projects();
    std::unique_ptr<ProjectsPage> make_projects_page();

    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    std::unique_ptr<QTemporaryDir> out_;
};

void TestListExports::init()
{
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
    out_ = std::make_unique<QTemporaryDir>();
    FileChooser::set_test_mode(true);
    FileChooser::reset();
    MessageBox::set_test_mode(true);
    MessageBox::reset();
}

void TestListExports::cleanup()
{
    repo_.reset();
    studio_.reset();
    out_.reset();
}

ReadTable TestListExports::export_through(ExportAction* action, const QString& path)
{
    FileChooser::set_next_path(path);
    action->button()->click();
    return read_table(path);
}

void TestListExports::store_projects()
{
    std::map<QString, qint64> clients;
    for (const Fixture& p : PROJECTS) {
        if (!clients.count(p.client))
            clients[p.client] = client(*repo_, {.company = p.client});
        project(*repo_, clients[p.client], {.title = p.title, .date = p.date, .status = p.status, .paid = p.paid,
                                            .amount = p.amount, .currency = p.currency});
    }
}

std::unique_ptr<ProjectsPage> TestListExports::make_projects_page()
{
    auto page = std::make_unique<ProjectsPage>(*repo_, [](const PanelBuilder&) {});
    page->resize(1100, 700);
    page->refresh();
    return page;
}

void TestListExports::projects_page_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("active_only");
    for (const QString format : {QStringLiteral("xlsx"), QStringLiteral("csv")}) {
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
    page->search->setText(needle);
    if (active_only)
        page->btn_toggle_active->setChecked(true);

    // What the list shows, in its order.
    QStringList shown;
    for (int r = 0; r < page->model->rowCount(); ++r)
        if (!page->model->line(r)->group)
            shown << page->model->index(r, ProjectsPage::COL_TITLE).data().toString();
    // What the store holds that the search and the toggle keep.
    QList<Fixture> kept;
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
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().kind, QStringLiteral("information"));
    QVERIFY(MessageBox::shown().first().text.contains(path));

    const QStringList header = {"Група", "№", "Дата", "Проєкт", "Замовник", "Сума", "Валюта"};
    for (int c = 0; c < header.size(); ++c)
        QCOMPARE(read.text(0, c), header.at(c));
    const Split s = split(read, 5);
    QCOMPARE(s.rows.size(), kept.size());
    Sums want_sums;
    for (int r = 0; r < s.rows.size(); ++r) {
        const QString title = s.rows.at(r).at(3).value.toString();
        // The order of the list; a CSV guards a text that looks like a formula.
        QCOMPARE(format == QStringLiteral("csv") && title.startsWith(QStringLiteral("'=")) ? title.mid(1) : title,
                 shown.at(r));
        const auto it = std::find_if(kept.begin(), kept.end(), [&](const Fixture& p) { return p.title == shown.at(r); });
        QVERIFY(it != kept.end());
        QCOMPARE(s.rows.at(r).at(4).value.toString(), it->client);
        QCOMPARE(cents_in(s.rows.at(r).at(5)), qRound64(it->amount * 100));
        QCOMPARE(s.rows.at(r).at(6).value.toString(), it->currency);
        const QDate date = QDate::fromString(it->date, Qt::ISODate);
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
    QCOMPARE(s.totals, want_sums);
}

void TestListExports::ctrl_e_exports_the_page()
{
    store_projects();
    auto page = make_projects_page();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->table->setFocus();
    const QString path = QDir(out_->path()).filePath(QStringLiteral("ключ.xlsx"));
    FileChooser::set_next_path(path);
    QTest::keyClick(page->table, Qt::Key_E, Qt::ControlModifier);
    const ReadTable read = read_table(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(split(read, 5).rows.size(), PROJECTS.size());
    // The chooser proposed the list's own name and offered both formats.
    QCOMPARE(FileChooser::asked().size(), 1);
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
    QVERIFY(QDir().mkpath(folder));
    FileChooser::set_next_path(folder);
    QCOMPARE(page->export_action->run(), QString());
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().kind, QStringLiteral("critical"));
    QVERIFY2(MessageBox::shown().first().text.contains(QStringLiteral("це тека")),
             qPrintable(MessageBox::shown().first().text));
    QCOMPARE(QDir(out_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Проєкти.xlsx")});

    // A name without a suffix becomes a workbook.
    MessageBox::reset();
    const QString bare = QDir(out_->path()).filePath(QStringLiteral("звіт"));
    FileChooser::set_next_path(bare);
    QCOMPARE(page->export_action->run(), bare + QStringLiteral(".xlsx"));
    QCOMPARE(read_table(bare + QStringLiteral(".xlsx")).meta.value(QStringLiteral("kind")).toString(),
             QStringLiteral("xlsx"));
}

void TestListExports::proposed_file_names_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Проєкти" << "Проєкти.xlsx";
    QTest::newRow("a client's name with a slash") << "Оплати — ТОВ A/B" << "Оплати — ТОВ A B.xlsx";
    QTest::newRow("hidden or empty") << ".." << "Список...xlsx";
    QTest::newRow("empty") << "" << "Список.xlsx";
}

void TestListExports::proposed_file_names()
{
    QFETCH(QString, list);
    QFETCH(QString, file);
    QCOMPARE(ExportAction::proposed_file_name(list), file);
}

QTEST_MAIN(TestListExports)
#include "test_list_exports.moc"
