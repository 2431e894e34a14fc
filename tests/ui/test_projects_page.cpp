// Projects page: groups, tints, toggles, search, debt summary, status
// buttons, clicks and the warning for a vanished project.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"
#include "ui/action_buttons.h"
#include "ui/compact.h"
#include "ui/delegates.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/styles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>

namespace {

// Fills the studio's asset folder with the SVG icons of the source tree, found through the
// KELVO_SOURCE_DIR environment variable. The result of each copy is ignored here; init() checks
// that undo.svg arrived, so an unset variable or a wrong path shows up there and not as an odd
// pixel failure later.
void copy_icons(const QString& root)
{
    const QDir source(qEnvironmentVariable("KELVO_SOURCE_DIR") + QStringLiteral("/assets/icons"));
    // QFile::copy does not create folders, so the target must exist before the loop starts.
    QDir(root).mkpath(QStringLiteral("assets/icons"));
    const QDir target(QDir(root).filePath(QStringLiteral("assets/icons")));
    for (const QString& name : source.entryList({QStringLiteral("*.svg")}, QDir::Files))
        QFile::copy(source.filePath(name), target.filePath(name));
}

// A page that records what it would show in the detail panel.
class RecordingProjectsPage : public ProjectsPage {
public:
    using ProjectsPage::ProjectsPage;
    // Stands in for the real project panel: notes which project was asked for and returns an empty
    // spec. The panel callback in make_page() then sees no widget and records nothing, so a click
    // on a row fills `opened` but not `panel_calls_`.
    PanelSpec _project_panel(const Row& project, QWidget*) override
    {
        opened.append(project.integer("id"));
        return {};
    }
    // Only counts the request, so a click on the add button can be checked without anything
    // opening.
    void _create_project() override { ++created; }
    QList<qint64> opened;
    int created = 0;
};

// A panel widget built without a parent, together with its title. Nothing in Qt's object tree owns
// the widget, so cleanup() has to delete it.
struct PanelCall {
    QWidget* widget;
    QString title;
};

// Texts of the group lines, from top to bottom. A line counts as a group when its first cell spans
// more than one column, so the helper reads the view's spans as well as the model.
QStringList group_titles(ProjectsPage& page)
{
    QStringList titles;
    for (int r = 0; r < page.model->rowCount(); ++r)
        if (page.table->columnSpan(r, 0) > 1)
            titles << page.model->index(r, 0).data().toString();
    return titles;
}

// Titles of the project rows, in table order.
QStringList project_titles(ProjectsPage& page)
{
    QStringList titles;
    for (int r = 0; r < page.model->rowCount(); ++r)
        if (page.table->columnSpan(r, 0) == 1)
            titles << page.model->index(r, ProjectsPage::COL_TITLE).data().toString();
    return titles;
}

// Table row of a project, or -1 if it is not listed. The row is good only until the list is read
// again: a status change or a deletion can move every row below it, so the tests look it up anew
// after each change.
int row_of(ProjectsPage& page, qint64 project_id)
{
    for (int r = 0; r < page.model->rowCount(); ++r)
        if (page.model->index(r, 0).data(Qt::UserRole).toLongLong() == project_id && page.table->columnSpan(r, 0) == 1)
            return r;
    return -1;
}

// The group line above a row.
QString group_of(ProjectsPage& page, int row)
{
    // The search starts at the row itself, so a group line returns its own text. A row of -1 from
    // row_of() skips the loop and gives an empty string, which then fails the comparison.
    for (int r = row; r >= 0; --r)
        if (page.table->columnSpan(r, 0) > 1)
            return page.model->index(r, 0).data().toString();
    return {};
}

// Centre of a cell in viewport coordinates, which is what the mouse helpers need when they are
// aimed at the viewport. The row must be scrolled into view, or the point falls outside the
// widget.
QPoint cell_centre(ProjectsPage& page, int row, int column)
{
    return page.table->visualRect(page.model->index(row, column)).center();
}

} // namespace

// Tests of the projects page against a real repository in a temporary studio. QtTest runs init()
// and cleanup() around each test function and around each data row of the `_data` tests, so no
// test sees another's projects. The bodies build projects first, then a page through make_page()
// or make_staged_page(), act on its public widgets and compare both the table and the stored
// project.
class TestProjectsPage : public QObject {
    Q_OBJECT

private slots:
    // Set once for the whole run. The tests that compare pixel colours depend on this style sheet
    // being in force before their page is made.
    void initTestCase() { qApp->setStyleSheet(QSS); }
    void init();
    void cleanup();

    void empty_list_summary();
    void two_debtors_in_two_currencies();
    void groups_rows_and_colour_keys();
    void toggles_narrow_groups_data();
    void toggles_narrow_groups();
    void toggle_buttons_switch_look();
    void search_data();
    void search();
    void summary_counts_only_shown_projects();
    void status_button_completes_and_reopens_data();
    void status_button_completes_and_reopens();
    void status_button_refreshes_other_pages();
    void status_button_looks_and_hovers();
    void clicks_open_only_project_rows();
    void vanished_project_warns_and_disappears();
    void panel_callbacks();
    void columns_and_rows_sized();
    void changed_rows_start_at_top_data();
    void changed_rows_start_at_top();
    void panel_changes_keep_place();
    void checked_toggles_look_checked_data();
    void checked_toggles_look_checked();
    void first_screenful_then_the_whole_list_data();
    void first_screenful_then_the_whole_list();
    void first_screenful_swap_keeps_place_and_selection();

private:
    // Projects in all four groups, two currencies and three clients, more
    // than a screenful.
    void mixed_projects(int count);
    // A page that shows its first screenful and reads the rest in the
    // background; not shown yet, so nothing has been taken up.
    std::unique_ptr<RecordingProjectsPage> make_staged_page();
    // Many one-client projects, so that the list scrolls; their ids, newest first.
    QList<qint64> many_projects(int count);
    std::unique_ptr<RecordingProjectsPage> make_page();
    // Everything the page shows: each line (group text, or the project's id,
    // texts and colour) and the summary.
    static QStringList shown(ProjectsPage& page);

    // Declared before `repo_` because the repository works on the studio's connection; members are
    // destroyed in reverse order, so the repository goes first even without cleanup().
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    // Panels the pages asked for during the current test. The list owns the widgets until
    // cleanup().
    QList<PanelCall> panel_calls_;
};

// Builds a fresh studio, its icons and a repository on its connection. The icons must be in place
// before any page is made, since the button tests look for the drawn undo icon.
void TestProjectsPage::init()
{
    studio_ = std::make_unique<TempStudio>();
    copy_icons(studio_->root());
    // A failure here makes QtTest skip the test function, which is clearer than a page with blank
    // buttons.
    QVERIFY(QFile::exists(QDir(studio_->root()).filePath(QStringLiteral("assets/icons/undo.svg"))));
    repo_ = std::make_unique<Repo>(*studio_->conn);
    panel_calls_.clear();
}

// Runs after the test body has returned, so its local page is already gone. The parentless panels
// are deleted by hand, then the repository is dropped before the studio whose connection it uses.
void TestProjectsPage::cleanup()
{
    for (const PanelCall& call : panel_calls_)
        delete call.widget;
    panel_calls_.clear();
    repo_.reset();
    studio_.reset();
}

// A page that has read its whole list, is on screen and is laid out at 1100 by 700. Its panel
// callback takes the place of a main window: it runs the builder at once and keeps the widget. The
// callback captures `this`, so the page must not outlive the test object.
std::unique_ptr<RecordingProjectsPage> TestProjectsPage::make_page()
{
    auto page = std::make_unique<RecordingProjectsPage>(
        *repo_, [this](const PanelBuilder& build) {
            // The null parent leaves the built widget without an owner, which is why it goes into
            // `panel_calls_`.
            const PanelSpec built = build(nullptr);
            if (built.widget)
                panel_calls_.append({built.widget, built.title});
        });
    page->resize(1100, 700);
    page->show();
    // Only a warning, because QVERIFY returns without a value and cannot be used in a function
    // that returns the page.
    if (!QTest::qWaitForWindowExposed(page.get()))
        qWarning("page not exposed");
    page->refresh();
    return page;
}

// With no projects there are no group lines either, so the model has zero rows. The summary still
// prints a sum and falls back to zero hryvnias.
void TestProjectsPage::empty_list_summary()
{
    auto page = make_page();
    QCOMPARE(page->model->rowCount(), 0);
    QCOMPARE(page->summary->text(), QStringLiteral("Боржників: 0\nСума боргу:\n0.00 грн"));
    // The mask drops the vertical alignment flags, so only the right edge is compared.
    QCOMPARE(page->summary->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(page->search->placeholderText(), QStringLiteral("Пошук: дата / проєкт / замовник"));
    QCOMPARE(page->model->columnCount(), 6);
    const QStringList headers = {"№", "Дата", "Проєкт", "Замовник", "Статус", "Сума"};
    for (int c = 0; c < 6; ++c)
        QCOMPARE(page->model->headerData(c, Qt::Horizontal).toString(), headers[c]);
    QVERIFY(!page->table->verticalHeader()->isVisible());
    QCOMPARE(page->table->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Debtors are counted by client, sums by currency. Альфа owes twice but is one debtor, 1000 +
// 500.5 = 1500.50 грн, and its completed project counts as much as the running one. Бета owes
// 20.00 $. Гамма has paid, so neither the client nor any euro sum appears: two debtors, two sums.
void TestProjectsPage::two_debtors_in_two_currencies()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    const qint64 b = client(*repo_, {.company = QStringLiteral("Бета")});
    const qint64 c = client(*repo_, {.company = QStringLiteral("Гамма")});
    project(*repo_, a, {.title = QStringLiteral("A1"), .date = QStringLiteral("2024-01-10"), .amount = 1000});
    project(*repo_, a, {.title = QStringLiteral("A2"), .date = QStringLiteral("2024-02-10"),
                        .status = QStringLiteral("COMPLETED"), .amount = 500.5});
    project(*repo_, b, {.title = QStringLiteral("B1"), .date = QStringLiteral("2024-03-10"), .amount = 20,
                        .currency = QStringLiteral("USD")});
    project(*repo_, c, {.title = QStringLiteral("C1"), .date = QStringLiteral("2024-03-11"), .paid = 1, .amount = 70,
                        .currency = QStringLiteral("EUR")});
    auto page = make_page();
    QCOMPARE(page->summary->text(), QStringLiteral("Боржників: 2\nСума боргу:\n1500.50 грн · 20.00 $"));
}

// One project for each pair of work status and paid flag, plus a second running unpaid one to show
// the order inside a group. The group order is fixed: running before completed, and unpaid before
// paid within each.
void TestProjectsPage::groups_rows_and_colour_keys()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    const qint64 p_work = project(*repo_, a, {.title = "W", .date = "2024-01-01", .amount = 10});
    const qint64 p_work_paid = project(*repo_, a, {.title = "WP", .date = "2024-01-02", .paid = 1, .amount = 10});
    const qint64 p_done = project(*repo_, a, {.title = "D", .date = "2024-01-03", .status = "COMPLETED", .amount = 10});
    const qint64 p_done_paid = project(*repo_, a, {.title = "DP", .date = "2024-01-04", .status = "COMPLETED",
                                                   .paid = 1, .amount = 12.5, .currency = "USD"});
    // Two in one group: newer date first.
    const qint64 p_work_newer = project(*repo_, a, {.title = "W2", .date = "2024-05-01", .amount = 10});
    auto page = make_page();

    QCOMPARE(group_titles(*page), QStringList({"В роботі (неоплачені)", "В роботі (оплачені)",
                                               "Завершені (не оплачені)", "Завершені (оплачені)"}));
    // Groups win over dates: W from January 1 stands above DP from January 4, while inside the
    // first group W2 from May comes before W.
    QCOMPARE(project_titles(*page), QStringList({"W2", "W", "WP", "D", "DP"}));

    // Group lines: one spanning cell, bold 14 pt, centred, not selectable, 28 px, no id.
    for (int r = 0; r < page->model->rowCount(); ++r) {
        // Project rows are checked further down; this loop looks at the spanning lines only.
        if (page->table->columnSpan(r, 0) == 1)
            continue;
        const QModelIndex index = page->model->index(r, 0);
        QCOMPARE(page->table->columnSpan(r, 0), 6);
        QVERIFY(index.flags().testFlag(Qt::ItemIsEnabled));
        QVERIFY(!index.flags().testFlag(Qt::ItemIsSelectable));
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        QVERIFY(font.bold());
        QCOMPARE(font.pointSize(), 14);
        QCOMPARE(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()), Qt::Alignment(Qt::AlignCenter));
        QVERIFY(!index.data(Qt::UserRole).isValid());
        QCOMPARE(page->table->rowHeight(r), 28);
    }

    // What one project row must show. The texts are UTF-8 literals, converted with fromUtf8 when
    // they are compared.
    struct Expect {
        qint64 id;
        const char* key;
        const char* group;
    };
    const Expect expects[] = {{p_work, "green", "В роботі (неоплачені)"},
                              {p_work_newer, "green", "В роботі (неоплачені)"},
                              {p_work_paid, "yellow", "В роботі (оплачені)"},
                              {p_done, "red", "Завершені (не оплачені)"},
                              {p_done_paid, "gray", "Завершені (оплачені)"}};
    // The tint follows the group: green for running and unpaid, yellow for running and paid, red
    // for completed and unpaid, gray for completed and paid.
    for (const Expect& e : expects) {
        const int row = row_of(*page, e.id);
        QVERIFY(row >= 0);
        QCOMPARE(group_of(*page, row), QString::fromUtf8(e.group));
        // Id and tint key are checked in all six columns, not just in column 0 that the helpers
        // read, because a delegate paints each cell from that cell's own data.
        for (int c = 0; c < 6; ++c) {
            const QModelIndex index = page->model->index(row, c);
            QCOMPARE(index.data(Qt::UserRole).toLongLong(), e.id);
            QCOMPARE(index.data(RowTintDelegate::ROLE_BG_KEY).toString(), QString::fromUtf8(e.key));
            QVERIFY(index.flags().testFlag(Qt::ItemIsSelectable));
        }
        // The status cell has no text of its own; its button comes from the role that the delegate
        // reads.
        QCOMPARE(page->model->index(row, ProjectsPage::COL_WORK).data().toString(), QString());
    }
    const int dp = row_of(*page, p_done_paid);
    // Amounts get two decimals and the currency sign after them, so 12.5 in USD reads "12.50 $".
    QCOMPARE(page->model->index(dp, ProjectsPage::COL_AMOUNT).data().toString(), QStringLiteral("12.50 $"));
    QVERIFY(Qt::Alignment(page->model->index(dp, ProjectsPage::COL_AMOUNT).data(Qt::TextAlignmentRole).toInt())
                .testFlag(Qt::AlignRight));
    QCOMPARE(page->model->index(dp, ProjectsPage::COL_DATE).data().toString(), QStringLiteral("2024-01-04"));
    QCOMPARE(page->model->index(dp, ProjectsPage::COL_CLIENT).data().toString(), QStringLiteral("Альфа"));
    // Compared with the stored number instead of a literal, so the test does not depend on how
    // numbers are given out.
    QCOMPARE(page->model->index(dp, ProjectsPage::COL_NUM).data().toString(),
             repo_->get_project(p_done_paid)->text("project_number"));
}

// The two filters cut the list independently: "active" drops the completed groups 3 and 4,
// "debtors" drops the paid groups 2 and 4. Together they leave group 1 alone. A group left without
// projects loses its line as well.
void TestProjectsPage::toggles_narrow_groups_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("debtors");
    QTest::addColumn<QStringList>("groups");
    const QString g1 = "В роботі (неоплачені)", g2 = "В роботі (оплачені)", g3 = "Завершені (не оплачені)",
                  g4 = "Завершені (оплачені)";
    QTest::newRow("none") << false << false << QStringList{g1, g2, g3, g4};
    QTest::newRow("debtors") << false << true << QStringList{g1, g3};
    QTest::newRow("active") << true << false << QStringList{g1, g2};
    QTest::newRow("both") << true << true << QStringList{g1};
}

void TestProjectsPage::toggles_narrow_groups()
{
    QFETCH(bool, active);
    QFETCH(bool, debtors);
    QFETCH(QStringList, groups);
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    project(*repo_, a, {.title = "W", .date = "2024-01-01", .amount = 10});
    project(*repo_, a, {.title = "WP", .date = "2024-01-02", .paid = 1, .amount = 10});
    project(*repo_, a, {.title = "D", .date = "2024-01-03", .status = "COMPLETED", .amount = 10});
    project(*repo_, a, {.title = "DP", .date = "2024-01-04", .status = "COMPLETED", .paid = 1, .amount = 10});
    auto page = make_page();
    // Both toggles start off, so a click is made only where the data row wants the filter on.
    if (active)
        page->btn_toggle_active->click();
    if (debtors)
        page->btn_toggle_unpaid->click();
    QCOMPARE(page->_active_only, active);
    QCOMPARE(group_titles(*page), groups);
}

// The tooltip names what the next click will do, so it changes together with the state: the filter
// icon while everything is shown, the eye while the list is narrowed. Each button is clicked twice
// to show that it returns to its first look.
void TestProjectsPage::toggle_buttons_switch_look()
{
    auto page = make_page();
    struct Check {
        QPushButton* button;
        const char* off;
        const char* on;
    };
    const Check checks[] = {{page->btn_toggle_active, "Показати актуальні", "Показати всі"},
                            {page->btn_toggle_unpaid, "Показати боржників", "Показати всіх"}};
    for (const Check& c : checks) {
        QVERIFY(c.button->isCheckable());
        QCOMPARE(c.button->toolTip(), QString::fromUtf8(c.off));
        // The icon's name is kept in a dynamic property, which lets the test compare names instead
        // of drawn pixels.
        QCOMPARE(c.button->property("kelvo_action_icon").toString(), QStringLiteral("filter"));
        c.button->click();
        QCOMPARE(c.button->toolTip(), QString::fromUtf8(c.on));
        QCOMPARE(c.button->property("kelvo_action_icon").toString(), QStringLiteral("eye"));
        c.button->click();
        QCOMPARE(c.button->toolTip(), QString::fromUtf8(c.off));
        QCOMPARE(c.button->property("kelvo_action_icon").toString(), QStringLiteral("filter"));
    }
    QCOMPARE(page->btn_add->toolTip(), QStringLiteral("Створити проєкт"));
    QCOMPARE(page->btn_add->property("kelvo_action_icon").toString(), QStringLiteral("add"));
    // Reaches the overridden _create_project(), which only raises the counter.
    page->btn_add->click();
    QCOMPARE(page->created, 1);
}

// Needles for the date, the title and the client's company. They show that letter case does not
// matter, in Cyrillic as well as in Latin, and that outer blanks are cut: "  РЕКЛАМА " finds
// "Реклама кави", and a needle of blanks alone filters nothing. Expected titles are listed newest
// first, as in the table.
void TestProjectsPage::search_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("year") << "2023" << QStringList{"Старий ролик"};
    QTest::newRow("month of a year") << "2024-03" << QStringList{"Реклама кави"};
    QTest::newRow("part of company") << "студі" << QStringList{"Реклама кави", "Старий ролик"};
    QTest::newRow("company upper case") << "ЗВУКУ" << QStringList{"Реклама кави", "Старий ролик"};
    QTest::newRow("latin any case") << "acme" << QStringList{"Dubbing Pilot"};
    QTest::newRow("title part") << "  РЕКЛАМА " << QStringList{"Реклама кави"};
    QTest::newRow("no match") << "немає такого" << QStringList{};
    QTest::newRow("blank shows all") << "   " << QStringList{"Dubbing Pilot", "Реклама кави", "Старий ролик"};
}

void TestProjectsPage::search()
{
    QFETCH(QString, needle);
    QFETCH(QStringList, titles);
    // All three projects are running and unpaid, so they share one group and only their dates
    // decide the order. Two belong to this company, which is why a needle from its name must find
    // both.
    const qint64 studio = client(*repo_, {.company = QStringLiteral("Студія Звуку"),
                                          .display = QStringLiteral("Петро")});
    const qint64 acme = client(*repo_, {.company = QStringLiteral("ACME Media")});
    project(*repo_, studio, {.title = "Реклама кави", .date = "2024-03-05", .amount = 100});
    project(*repo_, studio, {.title = "Старий ролик", .date = "2023-11-20", .amount = 100});
    project(*repo_, acme, {.title = "Dubbing Pilot", .date = "2024-06-01", .amount = 100, .currency = "USD"});
    auto page = make_page();
    page->search->setText(needle); // every change refreshes at once
    QCOMPARE(project_titles(*page), titles);
}

// The summary follows the visible list, not the whole store: a debtor hidden by a toggle or by the
// search leaves both the count and the sum.
void TestProjectsPage::summary_counts_only_shown_projects()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    const qint64 b = client(*repo_, {.company = QStringLiteral("Бета")});
    project(*repo_, a, {.title = "A done", .date = "2024-01-01", .status = "COMPLETED", .amount = 300});
    project(*repo_, b, {.title = "B work", .date = "2024-01-02", .amount = 40, .currency = "EUR"});
    auto page = make_page();
    QCOMPARE(page->summary->text(), QStringLiteral("Боржників: 2\nСума боргу:\n300.00 грн · 40.00 €"));
    // Hides the completed project, so Альфа and its 300 грн drop out and only the 40 euros remain.
    page->btn_toggle_active->click();
    QCOMPARE(page->summary->text(), QStringLiteral("Боржників: 1\nСума боргу:\n40.00 €"));
    // Switched back before searching. Filters add up, and "done" matches only a completed project,
    // so with the toggle still on the list would be empty.
    page->btn_toggle_active->click();
    page->search->setText(QStringLiteral("done"));
    QCOMPARE(page->summary->text(), QStringLiteral("Боржників: 1\nСума боргу:\n300.00 грн"));
}

// Each data row gives the state before and after one click. The click changes the work status
// only, so a project stays on its side of the paid line: green and red swap, yellow turns gray.
void TestProjectsPage::status_button_completes_and_reopens_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("paid");
    QTest::addColumn<QString>("tooltip_before");
    QTest::addColumn<QString>("group_before");
    QTest::addColumn<QString>("key_before");
    QTest::addColumn<QString>("status_after");
    QTest::addColumn<QString>("group_after");
    QTest::addColumn<QString>("key_after");
    QTest::newRow("complete unpaid") << "IN_PROGRESS" << 0 << "Завершити проєкт" << "В роботі (неоплачені)" << "green"
                                     << "COMPLETED" << "Завершені (не оплачені)" << "red";
    QTest::newRow("complete paid") << "IN_PROGRESS" << 1 << "Завершити проєкт" << "В роботі (оплачені)" << "yellow"
                                   << "COMPLETED" << "Завершені (оплачені)" << "gray";
    QTest::newRow("reopen unpaid") << "COMPLETED" << 0 << "Повернути проєкт у роботу" << "Завершені (не оплачені)"
                                   << "red" << "IN_PROGRESS" << "В роботі (неоплачені)" << "green";
}

void TestProjectsPage::status_button_completes_and_reopens()
{
    QFETCH(QString, status);
    QFETCH(int, paid);
    QFETCH(QString, tooltip_before);
    QFETCH(QString, group_before);
    QFETCH(QString, key_before);
    QFETCH(QString, status_after);
    QFETCH(QString, group_after);
    QFETCH(QString, key_after);

    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    // A second project, running and unpaid, makes the target's row number change when it switches
    // groups, so a stale row would be noticed.
    project(*repo_, a, {.title = "Other", .date = "2024-01-01", .amount = 1});
    const qint64 id = project(*repo_, a, {.title = "Target", .date = "2024-02-01", .status = status, .paid = paid,
                                          .amount = 100});
    auto page = make_page();

    int row = row_of(*page, id);
    QCOMPARE(group_of(*page, row), group_before);
    QCOMPARE(page->model->index(row, 0).data(RowTintDelegate::ROLE_BG_KEY).toString(), key_before);
    // A plain model index, not a persistent one: it must not be used once the click below has
    // rebuilt the rows.
    const QModelIndex status_cell = page->model->index(row, ProjectsPage::COL_WORK);
    const QVariantList status_buttons = status_cell.data(ActionCellDelegate::ROLE_BUTTONS).toList();
    QCOMPARE(status_buttons.size(), 1);
    QCOMPARE(status_buttons[0].toMap().value(QStringLiteral("tooltip")).toString(), tooltip_before);

    // A click through the viewport on the painted button.
    const QRect button = page->delegate->button_rect(page->table->visualRect(status_cell), 1, 0);
    // The button keeps its full width while its height gives way to the row, but it must never get
    // lower than the icon. The message prints the real size on failure.
    QVERIFY2(button.width() == DEFAULT_W && button.height() >= ICON_SIZE,
             qPrintable(QStringLiteral("%1x%2").arg(button.width()).arg(button.height())));
    QTest::mouseClick(page->table->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());

    QCOMPARE(repo_->get_project(id)->text("work_status"), status_after);
    // The row has to be looked up again. In the first data row the table goes from group, Target,
    // Other to group, Other, group, Target, so Target moves from row 1 to row 3.
    row = row_of(*page, id);
    QCOMPARE(group_of(*page, row), group_after);
    QCOMPARE(page->model->index(row, 0).data(RowTintDelegate::ROLE_BG_KEY).toString(), key_after);
    // A click on the button must not also count as a click on the row and open the project.
    QVERIFY(page->opened.isEmpty());
}

// Runs in a real main window, since the link between the pages is what is tested. A status change
// on the projects page must make the clients and actors pages read their lists again.
void TestProjectsPage::status_button_refreshes_other_pages()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    const qint64 id = project(*repo_, a, {.title = "Target", .date = "2024-02-01", .amount = 100});
    // The window gets the same connection that `repo_` works on, so what the test writes through
    // `repo_` is there for the window's pages to read.
    MainWindow window(studio_->conn, studio_->paths);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ProjectsPage* page = window.projects_page;
    page->refresh();
    // The other pages read their lists when first shown (or refreshed).
    QCOMPARE(window.clients_page->table->rowCount(), 0);
    // Gives both pages a known starting list: one client, no actors.
    window.clients_page->refresh();
    window.actors_page->refresh();
    // Changes made behind the other pages' backs show once they are refreshed.
    client(*repo_, {.company = QStringLiteral("Новий замовник")});
    VoiceActorFields actor;
    actor.display_name = QStringLiteral("Новий підрядник");
    repo_->create_voice_actor(actor);
    // Still the old counts after the two inserts. Without this check the growth seen after the
    // click could have come from the inserts themselves.
    QCOMPARE(window.clients_page->table->rowCount(), 1);
    QCOMPARE(window.actors_page->table->rowCount(), 0);

    const int row = row_of(*page, id);
    const QRect cell = page->table->visualRect(page->model->index(row, ProjectsPage::COL_WORK));
    QTest::mouseClick(page->table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      page->delegate->button_rect(cell, 1, 0).center());
    QCOMPARE(repo_->get_project(id)->text("work_status"), QStringLiteral("COMPLETED"));
    // Both pages have now picked up the client and the actor, which only the click on the status
    // button can have caused.
    QCOMPARE(window.clients_page->table->rowCount(), 2);
    QCOMPARE(window.actors_page->table->rowCount(), 1);
}

// Checks the painted button by sampling pixels, then its hover look, cursor and tooltip. Widget
// coordinates are used directly as image coordinates, which holds for a device pixel ratio of 1.
void TestProjectsPage::status_button_looks_and_hovers()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    const qint64 id = project(*repo_, a, {.title = "Target", .date = "2024-02-01", .status = "COMPLETED",
                                          .amount = 100});
    auto page = make_page();
    // With no current cell, no highlight can mix into the colours sampled below.
    page->table->setCurrentIndex(QModelIndex());
    const int row = row_of(*page, id);
    const QRect cell = page->table->visualRect(page->model->index(row, ProjectsPage::COL_WORK));
    const QRect button = page->delegate->button_rect(cell, 1, 0);
    QWidget* viewport = page->table->viewport();

    // Painted with the green action look on the red row tint.
    QImage image = viewport->grab().toImage();
    // Three pixels in from the left is past the button's border but not yet at the icon, so this
    // is the plain background. QColor::name() gives lower case, hence toUpper().
    QCOMPARE(image.pixelColor(button.left() + 3, button.center().y()).name().toUpper(), QStringLiteral("#F3FAEF"));
    // One pixel into the cell lies outside the button, so the tint of the row shows there.
    QCOMPARE(image.pixelColor(cell.left() + 1, cell.center().y()).name().toUpper(), QStringLiteral("#FCE8E8"));
    // The undo icon is drawn inside the button: its pixels are darker than the background.
    int icon_pixels = 0;
    // The scan stays inside the border, so a dark edge cannot pass for an icon. The button's
    // background has a lightness of about 244, far above the limit of 180, so only strokes of the
    // icon are counted.
    for (int y = button.top() + 2; y < button.bottom() - 1; ++y)
        for (int x = button.left() + 4; x < button.right() - 3; ++x)
            if (image.pixelColor(x, y).lightness() < 180)
                ++icon_pixels;
    QVERIFY2(icon_pixels > 10, qPrintable(QString::number(icon_pixels)));

    // Sends the move event straight to the viewport. It is handled before sendEvent returns, so
    // cursor and hover state can be read at once, and the position of the real mouse plays no
    // part.
    auto move_to = [viewport](const QPoint& p) {
        QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    move_to(button.center());
    QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
    image = viewport->grab().toImage();
    QCOMPARE(image.pixelColor(button.left() + 3, button.center().y()).name().toUpper(), QStringLiteral("#EAF6E3"));

    // The tooltip is asked for through the same event Qt sends after a hover delay, so the test
    // need not wait for it.
    QHelpEvent help(QEvent::ToolTip, button.center(), viewport->mapToGlobal(button.center()));
    QApplication::sendEvent(viewport, &help);
    QCOMPARE(QToolTip::text(), QStringLiteral("Повернути проєкт у роботу"));
    // The tooltip is global to the application; hiding it keeps the text away from later tests.
    QToolTip::hideText();

    // Still in the status cell but off the button: the hand cursor must go back to the arrow here,
    // not only in another column.
    move_to(QPoint(cell.left() + 1, cell.center().y()));
    QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
    move_to(cell_centre(*page, row, ProjectsPage::COL_TITLE));
    QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
}

// Three kinds of place on the table: a group line and the gap beside the status button do nothing,
// while the ordinary cells of a project row open the project.
void TestProjectsPage::clicks_open_only_project_rows()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    const qint64 id = project(*repo_, a, {.title = "Target", .date = "2024-02-01", .amount = 100});
    auto page = make_page();
    const int row = row_of(*page, id);
    QWidget* viewport = page->table->viewport();

    // The group line above it.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, cell_centre(*page, row - 1, 3));
    QVERIFY(page->opened.isEmpty());

    // Beside the status button, inside its cell.
    const QRect cell = page->table->visualRect(page->model->index(row, ProjectsPage::COL_WORK));
    const QRect button = page->delegate->button_rect(cell, 1, 0);
    // Makes sure there is a gap beside the button; otherwise the next click would hit the button
    // and change the status.
    QVERIFY(cell.left() + 2 < button.left());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(cell.left() + 2, cell.center().y()));
    QVERIFY(page->opened.isEmpty());
    QCOMPARE(repo_->get_project(id)->text("work_status"), QStringLiteral("IN_PROGRESS"));

    // Any other cell of the row opens the project.
    for (int c : {ProjectsPage::COL_NUM, ProjectsPage::COL_TITLE, ProjectsPage::COL_AMOUNT}) {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, cell_centre(*page, row, c));
    }
    // One entry for each click, so a click neither gets lost nor opens the project twice.
    QCOMPARE(page->opened, QList<qint64>({id, id, id}));
    // The overridden panel returned no widget, so the callback had nothing to keep.
    QVERIFY(panel_calls_.isEmpty());
}

// The project is deleted in the store while its row is still on screen, then the row is clicked.
// The page must find out at the click, warn, open nothing and read the list again so that the dead
// row goes away.
void TestProjectsPage::vanished_project_warns_and_disappears()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    const qint64 keep = project(*repo_, a, {.title = "Keep", .date = "2024-01-01", .amount = 1});
    const qint64 gone = project(*repo_, a, {.title = "Gone", .date = "2024-02-01", .amount = 1});
    auto page = make_page();
    const int row = row_of(*page, gone);
    QVERIFY(row >= 0);
    repo_->delete_project(gone);

    // The warning goes through MessageBox like every other box of the program.
    MessageBox::set_test_mode(true);
    // Drops boxes recorded earlier, so the count below belongs to this click alone.
    MessageBox::reset();
    QTest::mouseClick(page->table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      cell_centre(*page, row, ProjectsPage::COL_TITLE));
    // The record is copied and test mode switched off before the first check. A failed QCOMPARE
    // leaves the function at once, and test mode would otherwise stay on for the following tests.
    const QList<MessageBox::Shown> shown = MessageBox::shown();
    MessageBox::reset();
    MessageBox::set_test_mode(false);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, QStringLiteral("warning"));
    QCOMPARE(shown.first().title, QStringLiteral("Помилка"));
    QCOMPARE(shown.first().text, QStringLiteral("Проєкт не знайдено."));
    QVERIFY(page->opened.isEmpty());
    QCOMPARE(row_of(*page, gone), -1);
    QVERIFY(row_of(*page, keep) >= 0);
}

// Calls the page's two panel callbacks directly, as if a project had been saved or deleted in its
// panel. The store is changed first each time; the callback's part is to bring the list and the
// panel up to date.
void TestProjectsPage::panel_callbacks()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    const qint64 id = project(*repo_, a, {.title = "Target", .date = "2024-02-01", .amount = 1});
    auto page = make_page();
    const qint64 added = project(*repo_, a, {.title = "Added", .date = "2024-03-01", .amount = 1});
    // The project was created after the page had read its list, so its row can only come from the
    // callback. Saving must not ask for another panel.
    page->_on_project_saved(*repo_->get_project(added));
    QVERIFY(row_of(*page, added) >= 0);
    QVERIFY(panel_calls_.isEmpty());

    repo_->delete_project(id);
    page->_on_project_deleted(id);
    QCOMPARE(row_of(*page, id), -1);
    // After a deletion the page asks for exactly one new panel, with a widget and an empty title,
    // in place of the deleted project's.
    QCOMPARE(panel_calls_.size(), 1);
    QVERIFY(panel_calls_[0].widget != nullptr);
    QCOMPARE(panel_calls_[0].title, QString());
}

// Checks the width rules in a wide and in a narrow window, then the row heights. The long amount
// and the title with a line break are there to push against those rules.
void TestProjectsPage::columns_and_rows_sized()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    project(*repo_, a, {.title = "Short", .date = "2024-02-01", .amount = 1});
    project(*repo_, a, {.title = QStringLiteral("Два\nрядки"), .date = "2024-02-02", .amount = 123456789.25});
    auto page = make_page();
    // Least widths by column index. The loop leaves out columns 2 and 3, which share the free
    // width and are checked separately below.
    const int mins[] = {60, 110, 180, 180, 44, 160};
    for (int c : {0, 1, 4, 5})
        QVERIFY2(page->table->columnWidth(c) >= mins[c], qPrintable(QString::number(c)));
    // "Проєкт" and "Замовник" share the free width, each at least 180 wide:
    // a narrow page scrolls sideways instead of squeezing them.
    page->resize(1100, 500);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // Lets the pending resize and layout events run, so the widths read next belong to the new
    // size.
    QCoreApplication::processEvents();
    int sum = 0;
    for (int c = 0; c < ProjectsPage::COLUMN_COUNT; ++c)
        sum += page->table->columnWidth(c);
    // The columns fill the viewport exactly: no empty strip at the right and nothing to scroll.
    QCOMPARE(sum, page->table->viewport()->width());
    QVERIFY(page->table->columnWidth(ProjectsPage::COL_TITLE) > 180);
    // The least widths alone add up to 60 + 110 + 180 + 180 + 44 + 160 = 734 pixels, far more than
    // 420. The two shared columns therefore stop at 180 and a horizontal scroll range appears.
    page->resize(420, 500);
    QCoreApplication::processEvents();
    QCOMPARE(page->table->columnWidth(ProjectsPage::COL_TITLE), 180);
    QCOMPARE(page->table->columnWidth(ProjectsPage::COL_CLIENT), 180);
    QVERIFY(page->table->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(page->table->horizontalHeader()->minimumSectionSize(), 56);
    // The amount column fits the widest amount; group lines do not widen the number column.
    const QFontMetrics fm(page->table->font());
    // Measured in the table's own font, so the check holds whatever font the machine provides.
    QVERIFY(page->table->columnWidth(ProjectsPage::COL_AMOUNT) >= fm.horizontalAdvance("123456789.25 грн"));
    // The group titles sit in column 0 and are much longer than a number. The column staying at
    // its least width of 60 shows that they are left out of the measuring.
    QCOMPARE(page->table->columnWidth(ProjectsPage::COL_NUM), 60);
    // The status button asks for 24 px, so project rows reach the upper bound of 22.
    for (int r = 0; r < page->model->rowCount(); ++r) {
        if (page->table->columnSpan(r, 0) > 1)
            continue;
        // Holds for the title with two lines as well: it does not make its row taller.
        QCOMPARE(page->table->rowHeight(r), 22);
    }
}

// Projects for one client, each a day newer than the one before. Prepending puts the ids in table
// order: first() is the newest at the top, last() the oldest at the bottom. All are running and
// unpaid, so they stand under a single group line, and 120 projects give 121 rows.
QList<qint64> TestProjectsPage::many_projects(int count)
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
    QList<qint64> ids;
    for (int i = 0; i < count; ++i) {
        const QString date = QDate(2020, 1, 1).addDays(i).toString(Qt::ISODate);
        ids.prepend(project(*repo_, a, {.title = QStringLiteral("Проєкт %1").arg(i, 3, 10, QLatin1Char('0')),
                                        .date = date, .amount = 10}));
    }
    return ids;
}

// Ways of changing the list from the page itself or from outside; after each the view must be back
// at the top.
void TestProjectsPage::changed_rows_start_at_top_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("search") << "search";
    QTest::newRow("active toggle") << "active";
    QTest::newRow("debtors toggle") << "debtors";
    QTest::newRow("status button") << "status";
    QTest::newRow("refresh from elsewhere") << "refresh";
}

// Scrolls to the bottom first, then makes one change. The data is chosen so that neither toggle
// hides anything, so the jump to the top cannot be a side effect of a shorter list.
void TestProjectsPage::changed_rows_start_at_top()
{
    QFETCH(QString, change);
    const QList<qint64> ids = many_projects(120);
    auto page = make_page();
    page->resize(900, 300);
    QScrollBar* bar = page->table->verticalScrollBar();
    // The scroll range is worked out when the table is laid out after the resize, so the test
    // waits for it instead of reading it at once.
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());

    if (change == "search") {
        // Every date lies in 2020, so "20" matches all 120 projects, which the next line confirms.
        // The list keeps its length and only the scroll position can change.
        QTest::keyClicks(page->search, QStringLiteral("20"));
        QCOMPARE(project_titles(*page).size(), 120);
    } else if (change == "active") {
        page->btn_toggle_active->click();
    } else if (change == "debtors") {
        page->btn_toggle_unpaid->click();
    } else if (change == "status") {
        // Calls the delegate's button_clicked directly, without a mouse or any cell geometry. The
        // last id is the oldest project, at the bottom where the view stands.
        page->delegate->button_clicked(row_of(*page, ids.last()), ProjectsPage::COL_WORK, 0);
        QCOMPARE(repo_->get_project(ids.last())->text("work_status"), QStringLiteral("COMPLETED"));
    } else {
        page->refresh();
    }
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    // The first group line is the first row in view.
    QCOMPARE(page->table->rowAt(1), 0);
    QVERIFY(page->table->columnSpan(0, 0) > 1);
}

// The opposite of the changes above: a save or a deletion that comes from the panel must leave the
// reader where they were, and move the view only when the saved project would be out of sight.
void TestProjectsPage::panel_changes_keep_place()
{
    const QList<qint64> ids = many_projects(120);
    auto page = make_page();
    page->resize(900, 300);
    QScrollBar* bar = page->table->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);

    // A project in view is saved from its panel: it stays selected and in view.
    const int viewport_mid = page->table->viewport()->height() / 2;
    // Picks whatever project stands in the middle of the view. A group line carries no project id,
    // so the check on `id` guards against having hit one.
    const int row = page->table->rowAt(viewport_mid);
    const qint64 id = page->model->line(row)->project_id;
    QVERIFY(id > 0);
    ProjectUpdate update;
    update.fields.insert(QStringLiteral("title"), QStringLiteral("Змінений"));
    // Only the title changes. Date, status and payment decide the position, so the row stays where
    // it is and the scroll value can be compared exactly.
    repo_->update_project(id, update);
    page->_on_project_saved(*repo_->get_project(id));
    QCoreApplication::processEvents();
    const int new_row = row_of(*page, id);
    QCOMPARE(page->model->index(new_row, ProjectsPage::COL_TITLE).data().toString(), QStringLiteral("Змінений"));
    QVERIFY(page->table->selectionModel()->isRowSelected(new_row, QModelIndex()));
    QVERIFY(page->table->viewport()->rect().intersects(
        page->table->visualRect(page->model->index(new_row, ProjectsPage::COL_TITLE))));
    QCOMPARE(bar->value(), middle);

    // A project far below the view is saved (a new one, say): the list moves to show it.
    const qint64 oldest = ids.last();
    // Nothing about this project has changed; what matters is that its row is out of view when the
    // save is reported.
    page->_on_project_saved(*repo_->get_project(oldest));
    QCoreApplication::processEvents();
    const QRect oldest_rect = page->table->visualRect(page->model->index(row_of(*page, oldest), 0));
    QVERIFY(page->table->viewport()->rect().contains(oldest_rect.center()));

    // A deletion from the panel keeps the place too.
    bar->setValue(middle);
    repo_->delete_project(ids.first());
    page->_on_project_deleted(ids.first());
    QCoreApplication::processEvents();
    QCOMPARE(row_of(*page, ids.first()), -1);
    // The list is one row shorter and so may be the scroll range; the place is kept as far as the
    // new maximum allows.
    QCOMPARE(bar->value(), std::min(middle, bar->maximum()));
}

void TestProjectsPage::checked_toggles_look_checked_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("active") << "active";
    QTest::newRow("debtors") << "debtors";
}

// A checked toggle must differ from an unchecked one in its background, return to the first colour
// when switched off, and keep its icon size throughout.
void TestProjectsPage::checked_toggles_look_checked()
{
    QFETCH(QString, which);
    auto page = make_page();
    apply_compact_ui(page.get());
    QPushButton* toggle = which == "active" ? page->btn_toggle_active : page->btn_toggle_unpaid;
    // The add button serves as the measure: both toggles must have icons of its size, before and
    // after each click.
    const QSize icon = page->btn_add->iconSize();
    QCOMPARE(toggle->iconSize(), icon);
    // A point of the button's background between its border and its icon.
    auto background = [toggle] {
        QCoreApplication::processEvents(); // the action style's second application
        const QImage image = toggle->grab().toImage();
        return image.pixelColor(3, image.height() / 2).name().toUpper();
    };
    QCOMPARE(background(), QStringLiteral("#F3FAEF"));
    toggle->click();
    QVERIFY(toggle->isChecked());
    QCOMPARE(background(), QStringLiteral("#DDF0D2"));
    QCOMPARE(toggle->iconSize(), icon);
    toggle->click();
    QVERIFY(!toggle->isChecked());
    QCOMPARE(background(), QStringLiteral("#F3FAEF"));
    QCOMPARE(toggle->iconSize(), icon);
}

// Spreads projects over clients, groups and currencies by the remainders of their index, so the
// list is varied but the same on every run.
void TestProjectsPage::mixed_projects(int count)
{
    const qint64 clients[] = {client(*repo_, {.company = QStringLiteral("Альфа")}),
                              client(*repo_, {.company = QStringLiteral("Бета")}),
                              client(*repo_, {.company = QStringLiteral("Гамма")})};
    // Steps of 37 days inside a span of 400 scatter the dates: i = 1 gives 2020-02-07, i = 11
    // gives 407 % 400 = 7 and so 2020-01-08. The order of creation is thus not the order of the
    // list.
    for (int i = 0; i < count; ++i) {
        // Several projects share a date, so the number decides their order.
        const QString date = QDate(2020, 1, 1).addDays((i * 37) % 400).toString(Qt::ISODate);
        // The first five already fill all four groups: i = 0 is completed and paid, 1 running and
        // unpaid, 3 completed and unpaid, 4 running and paid. Client and status use the same
        // remainder, so every project of Альфа is completed and the active filter removes that
        // client entirely.
        project(*repo_, clients[i % 3], {.title = QStringLiteral("Проєкт %1").arg(i), .date = date,
                                         .status = i % 3 == 0 ? QStringLiteral("COMPLETED") : QStringLiteral("IN_PROGRESS"),
                                         .paid = i % 4 == 0 ? 1 : 0, .amount = 10.25 + i,
                                         .currency = i % 5 == 0 ? QStringLiteral("USD") : QStringLiteral("UAH")});
    }
}

// Unlike make_page() it neither shows nor refreshes the page nor waits for events. That keeps the
// page in its first stage, so a test can act before the remaining rows arrive.
std::unique_ptr<RecordingProjectsPage> TestProjectsPage::make_staged_page()
{
    auto page = std::make_unique<RecordingProjectsPage>(
        *repo_, [this](const PanelBuilder& build) {
            const PanelSpec built = build(nullptr);
            if (built.widget)
                panel_calls_.append({built.widget, built.title});
        }, nullptr,
        FirstFill::FirstScreenful);
    page->resize(1100, 700);
    return page;
}

// Turns the page into plain strings, so that two pages can be compared in one QCOMPARE, which
// names the first line that differs. The "== " mark keeps a group line from matching a project
// line, and the order of the lines is compared too.
QStringList TestProjectsPage::shown(ProjectsPage& page)
{
    QStringList lines;
    for (int r = 0; r < page.model->rowCount(); ++r) {
        if (page.table->columnSpan(r, 0) > 1) {
            lines << QStringLiteral("== ") + page.model->index(r, 0).data().toString();
            continue;
        }
        QStringList cells{page.model->index(r, 0).data(Qt::UserRole).toString(),
                          page.model->index(r, 0).data(RowTintDelegate::ROLE_BG_KEY).toString()};
        for (int c = 0; c < ProjectsPage::COLUMN_COUNT; ++c)
            cells << page.model->index(r, c).data().toString();
        lines << cells.join(QLatin1Char('|'));
    }
    lines << page.summary->text();
    return lines;
}

namespace {
// Number of projects listed, leaving out the group lines that rowCount() would include.
int project_rows(ProjectsPage& page) { return project_titles(page).size(); }
} // namespace

// What the user does while the rest of the list is still being read.
void TestProjectsPage::first_screenful_then_the_whole_list_data()
{
    QTest::addColumn<QString>("during");
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("search typed") << "search";
    QTest::newRow("refresh") << "refresh";
    QTest::newRow("debtors toggle") << "debtors";
    QTest::newRow("active toggle") << "active";
    QTest::newRow("status button") << "status";
}

// Whatever happens during the background read, the page must end up the same as one that read
// everything at once with the same filters. The action comes before the page is shown and before
// the test waits, so it falls into the first stage.
void TestProjectsPage::first_screenful_then_the_whole_list()
{
    QFETCH(QString, during);
    // Three screenfuls, so that the first stage clearly differs from the finished list.
    const int total = ProjectsPage::FIRST_SCREENFUL * 3;
    mixed_projects(total);
    auto page = make_staged_page();

    // At first only a screenful is shown, but the summary is already that
    // of the whole list.
    QVERIFY(page->filling());
    QCOMPARE(project_rows(*page), ProjectsPage::FIRST_SCREENFUL);
    // Kept for the end: in the "nothing" case the summary must not change when the other rows come
    // in.
    const QString early_summary = page->summary->text();

    qint64 changed = 0;
    if (during == "search") {
        // Typed key by key, so the list is asked for anew six times while the first read may still
        // be running. The text keeps the projects dated January to September 2020.
        QTest::keyClicks(page->search, QStringLiteral("2020-0"));
    } else if (during == "refresh") {
        page->refresh();
    } else if (during == "debtors") {
        page->btn_toggle_unpaid->click();
    } else if (during == "active") {
        page->btn_toggle_active->click();
    } else if (during == "status") {
        const int row = 1; // the first project row, under the first group line
        // Taken before the click, which moves the project out of this row. The first group is the
        // running unpaid one, so the click completes the project.
        changed = page->model->line(row)->project_id;
        page->delegate->button_clicked(row, ProjectsPage::COL_WORK, 0);
    }
    page->show();
    QTRY_VERIFY(!page->filling());
    QTest::qWait(50); // a late answer of a cancelled read would land here
    QVERIFY(!page->filling());

    // Exactly what a page that reads everything at once shows.
    auto whole = make_page();
    whole->search->setText(page->search->text());
    if (page->btn_toggle_unpaid->isChecked())
        whole->btn_toggle_unpaid->click();
    if (page->btn_toggle_active->isChecked())
        whole->btn_toggle_active->click();
    QCOMPARE(shown(*page), shown(*whole));
    // Only the untouched list is sure to outgrow a screenful; a filter may leave fewer rows, so
    // the other cases pass here.
    QVERIFY(project_rows(*page) > ProjectsPage::FIRST_SCREENFUL || during != "nothing");
    if (during == "nothing") {
        QCOMPARE(project_rows(*page), total);
        QCOMPARE(early_summary, page->summary->text());
    }
    // Makes sure the search left a fair number of rows, so the comparison above was not between
    // two nearly empty lists.
    if (during == "search")
        QVERIFY(project_rows(*page) > ProjectsPage::FIRST_SCREENFUL / 2);
    if (changed)
        QCOMPARE(repo_->get_project(changed)->text("work_status"), QStringLiteral("COMPLETED"));
}

// The user has scrolled and selected a row before the rest arrives. Swapping in the whole list
// must not disturb either.
void TestProjectsPage::first_screenful_swap_keeps_place_and_selection()
{
    mixed_projects(ProjectsPage::FIRST_SCREENFUL * 3);
    auto page = make_staged_page();
    QVERIFY(page->filling());
    page->resize(900, 300);
    page->show();
    // Shown before the rest arrives: the view scrolled and a row selected.
    QVERIFY(page->filling());
    QScrollBar* bar = page->table->verticalScrollBar();
    // Lays the table out at once, which gives the scroll bar its range. Waiting for the event loop
    // instead could let the background read finish too early.
    page->table->doItemsLayout();
    QVERIFY(bar->maximum() > 0);
    const int place = bar->maximum() / 2;
    bar->setValue(place);
    // Any project row of the first screenful would do; the check on `id` makes sure that row 5 is
    // not a group line.
    const int row = 5;
    const qint64 id = page->model->line(row)->project_id;
    QVERIFY(id > 0);
    page->table->selectionModel()->select(page->model->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Nothing so far may have let the remaining rows in, otherwise the checks below would not be
    // about the swap.
    QVERIFY(page->filling());

    QTRY_VERIFY(!page->filling());
    QVERIFY(project_rows(*page) > ProjectsPage::FIRST_SCREENFUL);
    QCOMPARE(bar->value(), place);
    // The first screenful is the head of the whole list, so the same project must still stand in
    // row 5.
    QCOMPARE(page->model->line(row)->project_id, id);
    QVERIFY(page->table->selectionModel()->isRowSelected(row, QModelIndex()));
    // Together with the line above: the selection is carried over once, with no second row
    // selected beside it.
    QCOMPARE(page->table->selectionModel()->selectedRows().size(), 1);
}

// Creates the application object that initTestCase() styles, then runs the slots. The moc file has
// to be included after it because a class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_MAIN(TestProjectsPage)
#include "test_projects_page.moc"
