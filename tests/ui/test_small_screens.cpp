// The window at its smallest: the client's projects tab keeps every row
// button in view and every header readable, the splitter between list and
// panel moves and is remembered, the list pages keep their minimum column
// widths beside a panel, the documents tab and the report history keep their
// buttons in view, dialogs grow to their content, sums stay compact, and
// disabled buttons look disabled.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "ui/desktop_seam.h"
#include "ui/compact.h"
#include "ui/dialogs/document_create_dialog.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/client_projects_model.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/panels/actor_row.h"
#include "ui/panels/project_detail.h"
#include "ui/panels/voice_actor_projects_tab.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/money_labels.h"
#include "ui/widgets/searchable_combo_box.h"
#include "ui/styles.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/column_fit.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace {

const QString kBigCompany = QStringLiteral("Громадська організація «Сокіл» — Київський міський осередок");
// The work status changes with every project and the paid flag with every second one, so four
// combinations repeat and each gets 12 of the 48 projects.
constexpr int kBigProjects = 48;

// The client whose projects tab is the widest to show: a long company name,
// long titles, three actors with long names on every project, seven-figure
// sums in three currencies, projects in all four groups.
qint64 big_client(Repo& repo)
{
    const qint64 client = repo.create_client({.display_name = kBigCompany, .company_name = kBigCompany});
    QVector<qint64> actors;
    for (const QString& name : {QStringLiteral("Олександра Переверзєва-Михайленко"),
                                QStringLiteral("Костянтин Великодушний-Загорулько"),
                                QStringLiteral("Анастасія Вишневецька-Кропивницька")})
        actors.append(repo.create_voice_actor({.display_name = name}));
    const QStringList currencies = {QStringLiteral("UAH"), QStringLiteral("USD"), QStringLiteral("EUR")};
    for (int i = 0; i < kBigProjects; ++i) {
        QVector<ActorRow> rows;
        for (qint64 actor : actors)
            rows.append({.voice_actor_id = actor, .fee = 1500, .fee_currency = currencies[i % 3]});
        // The month is i % 12 + 1 with two digits: i = 0 gives 2024-01-15, i = 11 gives 2024-12-15
        // and i = 12 starts again in January. Status and payment follow i as well: 0 is in
        // progress and unpaid, 1 completed and unpaid, 2 in progress and paid, 3 completed and
        // paid.
        repo.create_project({.client_id = client,
                             .title = QStringLiteral("Дубляж повнометражного анімаційного фільму «Пригоди в "
                                                     "зачарованому лісі», частина %1")
                                          .arg(i + 1),
                             .created_date = QStringLiteral("2024-%1-15").arg(i % 12 + 1, 2, 10, QLatin1Char('0')),
                             .work_status = i % 2 ? QStringLiteral("COMPLETED") : QStringLiteral("IN_PROGRESS"),
                             .client_paid = (i / 2) % 2,
                             .currency = currencies[i % 3],
                             .total_amount = 1234567.89,
                             .actor_rows = rows});
    }
    return client;
}

// The window at its smallest size, shown, with the client's panel open on
// the projects tab.
ClientDetail* open_client_at_smallest(MainWindow& window, qint64 client)
{
    // The size is set before the window is shown, so the first layout is already made for the
    // smallest window.
    window.resize(window.minimumSize());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    window._switch_page(1);
    window.clients_page->_open_client(client);
    // The cast gives null when no panel or one of another type is open. The function then returns
    // null, and its callers check for that before they go on.
    auto* panel = qobject_cast<ClientDetail*>(window.current_panel());
    if (!panel)
        return nullptr;
    panel->tabs->setCurrentWidget(panel->projects_tab);
    // Widths and positions settle in events. The second round takes up what the handlers of the
    // first one posted, so the callers measure a finished layout.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return panel;
}

// The window at `size` on the projects page, with a panel open beside the list.
bool show_projects_beside_a_panel(MainWindow& window, QSize size)
{
    window.resize(size);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.projects_page->refresh();
    // A plain label is enough as a panel, since the tests that use this look at the list and the
    // room left for it, not at the panel's content.
    window.open_right_panel(new QLabel(QStringLiteral("панель")), QStringLiteral("Панель"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return true;
}

QRect rect_in_window(QWidget* widget, QWidget* window)
{
    // mapTo() needs the window to be an ancestor of the widget. The result is in the window's own
    // coordinates, so it can be compared with window.rect() wherever the window stands on the
    // screen.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

QString text_of(const QRect& r)
{
    // Used in failure messages, for example "10,20 300x40" for left, top, width and height.
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Most tests build a temporary studio, fill it through the repository, show the real window or one
// part of it, and then measure geometry or pixels. The measuring has to come after the widget is
// exposed and its layout events are handled, hence the waits before the checks.
class TestSmallScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The style sheet is set on the whole application before any widget is made, because
        // paddings, column widths and the colours checked below depend on it.
        qApp->setStyleSheet(QSS);
        MessageBox::set_test_mode(true);
        Desktop::set_test_mode(true);
    }

    void column_widths_fill_the_room_data();
    void column_widths_fill_the_room();
    void row_buttons_stay_in_view_at_the_smallest_window();
    void splitter_moves_and_is_remembered();
    void list_pages_keep_their_minimum_widths_beside_a_panel();
    void wide_window_shows_the_whole_list_beside_a_panel();
    void report_dialog_shows_its_whole_hint();
    void debt_summaries_stay_compact();
    void project_form_boxes_show_their_arrows();
    void project_form_rows_line_up();
    void actor_balance_and_debt_stand_apart();
    void disabled_buttons_look_disabled_data();
    void disabled_buttons_look_disabled();
};

void TestSmallScreens::column_widths_fill_the_room_data()
{
    // Each column is four numbers in a row, so a list of twelve describes three columns. The test
    // puts them together again.
    QTest::addColumn<QList<int>>("layout"); // wanted, minimum, stretch, give_way per column
    QTest::addColumn<int>("room");
    QTest::addColumn<QList<int>>("widths");
    // The wishes add up to 300, so 200 of the 500 is left over. Shares of 0, 1 and 3 turn that
    // into 0, 50 and 150, which gives 100, 150 and 250.
    QTest::newRow("room to spare goes by shares") << QList<int>{100, 50, 0, 0, 100, 50, 1, 1, 100, 50, 3, 1} << 500
                                                  << QList<int>{100, 150, 250};
    // The wishes take 180 of the 400. With no share set on either column, the other 220 stays
    // unused.
    QTest::newRow("no stretching column: wanted widths") << QList<int>{100, 50, 0, 0, 80, 40, 0, 0} << 400
                                                         << QList<int>{100, 80};
    // The wishes are 400 and the room 350, so 50 has to go. The column of level 2 can spare 200 -
    // 60 = 140 and gives all 50, and the level 1 column keeps its 100.
    QTest::newRow("the highest level gives way first")
        << QList<int>{100, 40, 0, 1, 200, 60, 0, 2, 100, 100, 0, 0} << 350 << QList<int>{100, 150, 100};
    // Now 180 is missing. Level 2 gives the 140 it has and stops at its minimum of 60, then level
    // 1 gives the other 40 and also ends at 60. The column with level 0 stays at 100.
    QTest::newRow("then the next level") << QList<int>{100, 40, 0, 1, 200, 60, 0, 2, 100, 100, 0, 0} << 220
                                         << QList<int>{60, 60, 100};
    // Here 50 is missing, and the columns can spare 50 and 150. They share the loss one to three,
    // 12.5 and 37.5, which comes out as 13 and 37 in whole pixels, so the widths still add up to
    // exactly 250.
    QTest::newRow("within a level by what each can spare")
        << QList<int>{100, 50, 0, 1, 200, 50, 0, 1} << 250 << QList<int>{87, 163};
    // The minimums add up to 100 and win over the room of 50, so the result may be wider than the
    // space given.
    QTest::newRow("below the minimums: minimums") << QList<int>{100, 40, 0, 1, 200, 60, 0, 2} << 50
                                                  << QList<int>{40, 60};
    QTest::newRow("a wish below its minimum gets the minimum") << QList<int>{10, 56, 0, 0} << 300
                                                               << QList<int>{56};
}

void TestSmallScreens::column_widths_fill_the_room()
{
    QFETCH(QList<int>, layout);
    QFETCH(int, room);
    QFETCH(QList<int>, widths);
    std::vector<ColumnFit> columns;
    // The step is four numbers, and the condition makes sure that a whole group is there before it
    // is read.
    for (int i = 0; i + 3 < layout.size(); i += 4)
        columns.push_back({.wanted = layout[i], .minimum = layout[i + 1], .stretch = layout[i + 2], .give_way = layout[i + 3]});
    // The widths are worked out from plain numbers without a table, so these cases need no window.
    const std::vector<int> got = fit_column_widths(columns, room);
    QCOMPARE(QList<int>(got.begin(), got.end()), widths);
}

void TestSmallScreens::row_buttons_stay_in_view_at_the_smallest_window()
{
    // The studio is declared first so that it is destroyed last: the repository and the window
    // both use its connection.
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = big_client(repo);
    MainWindow window(studio.conn, studio.paths);
    ClientDetail* panel = open_client_at_smallest(window, client);
    QVERIFY(panel);
    // The content must not have pushed the window beyond its minimum, or the checks below would
    // measure a larger window than the one meant.
    QCOMPARE(window.size(), window.minimumSize());

    ClientProjectsTab* tab = panel->projects_tab;
    QTableView* table = tab->table;
    // The viewport is the part of the table that shows cells, without headers and scroll bars, so
    // it is the true limit for columns and buttons.
    QWidget* viewport = table->viewport();
    // The table itself is inside the window, not cut off at its right edge.
    const QRect in_window = rect_in_window(viewport, &window);
    QVERIFY2(window.rect().contains(in_window), qPrintable(text_of(in_window)));

    // Every column's header reads whole, and the columns fit the viewport.
    int total = 0;
    for (int c = 0; c < ClientProjectsTab::COLUMN_COUNT; ++c) {
        const QString header = tab->model->headerData(c, Qt::Horizontal).toString();
        // The headers are measured through the same table, so its font counts. The message names
        // the column that is too narrow.
        QVERIFY2(table->columnWidth(c) >= header_text_width(table, header),
                 qPrintable(header + QStringLiteral(": ") + QString::number(table->columnWidth(c))));
        total += table->columnWidth(c);
    }
    // Columns no wider than the viewport together mean that the table need not scroll sideways to
    // show the buttons.
    QVERIFY2(total <= viewport->width(), qPrintable(QStringLiteral("%1 > %2").arg(total).arg(viewport->width())));

    // Every painted button of every project row lies inside the viewport.
    int rows = 0;
    for (int r = 0; r < tab->model->rowCount(); ++r) {
        // A group line is a heading between the projects and has no row buttons to check.
        if (tab->model->is_group(r))
            continue;
        const QModelIndex actions = tab->model->index(r, ClientProjectsTab::COL_ACTIONS);
        // A row outside the view has its rectangle outside the viewport too, so each row is
        // scrolled into view before its cell is measured.
        table->scrollTo(actions);
        const QRect cell = table->visualRect(actions);
        for (int b = 0; b < 5; ++b) {
            // The buttons are painted by the delegate and are not widgets, so their places are
            // asked from it, out of the cell, the number of buttons and the position among them.
            const QRect button = tab->delegate->button_rect(cell, 5, b);
            QVERIFY2(viewport->rect().contains(button),
                     qPrintable(QStringLiteral("row %1 button %2 at %3 in %4")
                                    .arg(r)
                                    .arg(b)
                                    .arg(text_of(button), text_of(viewport->rect()))));
        }
        ++rows;
    }
    // Counting the rows keeps the loop honest: with an empty model, or one made of group lines
    // alone, no button would have been checked and the test would still pass.
    QCOMPARE(rows, kBigProjects);

    // The text columns that gave way tell their whole text in the tooltip.
    const int first = 1; // the first project row, under its group line
    const QString title = tab->model->index(first, ClientProjectsTab::COL_TITLE).data().toString();
    QVERIFY(title.startsWith(QStringLiteral("Дубляж повнометражного")));
    QCOMPARE(tab->model->index(first, ClientProjectsTab::COL_TITLE).data(Qt::ToolTipRole).toString(), title);
    QCOMPARE(tab->model->index(first, ClientProjectsTab::COL_CLIENT).data(Qt::ToolTipRole).toString(), kBigCompany);
    // The actions column holds buttons and no shortened text, so it offers no tooltip.
    QVERIFY(!tab->model->index(first, ClientProjectsTab::COL_ACTIONS).data(Qt::ToolTipRole).isValid());
    window.close();
}

void TestSmallScreens::splitter_moves_and_is_remembered()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = big_client(repo);
    // Kept outside the block below, because the window has to be closed and destroyed before the
    // saved value is read and a new window is opened.
    int moved_left = 0;
    {
        MainWindow window(studio.conn, studio.paths);
        QVERIFY(open_client_at_smallest(window, client));
        const QList<int> sizes = window.main_split->sizes();
        // Both sides at least at their minimum, and nothing cut off.
        QVERIFY2(sizes[0] >= window.pages->minimumWidth(), qPrintable(QString::number(sizes[0])));
        QVERIFY2(sizes[1] >= window._right_panel_min_width, qPrintable(QString::number(sizes[1])));
        // The two sides and the handle between them must fit into the splitter, or the panel would
        // be cut off at the right.
        QVERIFY(sizes[0] + sizes[1] + window.main_split->handleWidth() <= window.main_split->width());
        const QRect panel = rect_in_window(window.right_panel, &window);
        QVERIFY2(window.rect().contains(panel), qPrintable(text_of(panel)));

        // The user drags the handle towards the list as far as it goes.
        const int drag = std::min(60, sizes[0] - window.pages->minimumWidth());
        // A shorter drag would prove little, so the test insists on at least 20 px of free
        // movement.
        QVERIFY2(drag >= 20, qPrintable(QString::number(drag)));
        // Handle 1 is the one between the two sides. A splitter also has a handle 0 in front of
        // its first widget, which is hidden.
        QSplitterHandle* handle = window.main_split->handle(1);
        const QPoint middle = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        QTest::mouseMove(handle, middle - QPoint(drag / 2, 0));
        QTest::mouseMove(handle, middle - QPoint(drag, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(drag, 0));
        moved_left = window.main_split->sizes()[0];
        // The list must lose exactly the distance dragged, and the panel gains room by it.
        QCOMPARE(moved_left, sizes[0] - drag);
        QVERIFY(window.main_split->sizes()[1] > sizes[1]);

        // The next panel opens where the user left the splitter.
        window.clients_page->_open_client(client);
        // Opening a panel again must not put the splitter back to its default place.
        QCOMPARE(window.main_split->sizes()[0], moved_left);
        window.close();
    }
    // The position has to be in the settings once the window is closed, under the key that the
    // next start reads.
    QCOMPARE(repo.get_app_setting(QStringLiteral("ui_panel_split_left")).toInt(), moved_left);

    // And so does the first panel after the next start.
    MainWindow again(studio.conn, studio.paths);
    QVERIFY(open_client_at_smallest(again, client));
    QCOMPARE(again.main_split->sizes()[0], moved_left);
    again.close();
}

void TestSmallScreens::list_pages_keep_their_minimum_widths_beside_a_panel()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = big_client(repo);
    MainWindow window(studio.conn, studio.paths);
    QVERIFY(show_projects_beside_a_panel(window, window.minimumSize()));
    QTableView* projects = window.projects_page->table;
    // The columns are fitted in events after the panel has opened, so the first check is repeated
    // until the width is right.
    QTRY_VERIFY(projects->columnWidth(ProjectsPage::COL_TITLE) >= 180);
    QVERIFY(projects->columnWidth(ProjectsPage::COL_CLIENT) >= 180);
    // Narrower than its columns, the list scrolls sideways rather than cut them.
    QVERIFY(projects->horizontalScrollBar()->maximum() > 0);

    window._switch_page(1);
    window.clients_page->_open_client(client);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QTableWidget* clients = window.clients_page->table;
    // One minimum in pixels for each of the first four columns of the client list, in their order.
    const QList<int> minimums = {180, 170, 150, 150};
    for (int c = 0; c < minimums.size(); ++c)
        QVERIFY2(clients->columnWidth(c) >= minimums[c], qPrintable(QString::number(c)));
    // The company reads whole at that width.
    QVERIFY(clients->columnWidth(0) >= clients->fontMetrics().horizontalAdvance(QStringLiteral("ГО «Сокіл» Київ")));
    window.close();
}

// At 1920 wide there is room for the list's columns and the panel's
// minimum: nothing scrolls sideways.
void TestSmallScreens::wide_window_shows_the_whole_list_beside_a_panel()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    big_client(repo);
    MainWindow window(studio.conn, studio.paths);
    // The same steps as for the smallest window, so the difference in the result comes from the
    // size alone.
    QVERIFY(show_projects_beside_a_panel(window, QSize(1920, 1050)));
    QTableView* projects = window.projects_page->table;
    // A scroll bar with a maximum of 0 has nowhere to go, which means that the columns fit.
    QTRY_COMPARE(projects->horizontalScrollBar()->maximum(), 0);
    QVERIFY(projects->columnWidth(ProjectsPage::COL_TITLE) >= 180);
    QVERIFY(projects->columnWidth(ProjectsPage::COL_CLIENT) >= 180);
    // The list must not get its room by squeezing the panel, which keeps at least 640 px.
    QVERIFY2(window.right_panel->width() >= 640, qPrintable(QString::number(window.right_panel->width())));
    window.close();
}

void TestSmallScreens::report_dialog_shows_its_whole_hint()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = repo.create_client({.display_name = QStringLiteral("Альфа")});
    ReportDialog dialog(repo, QStringLiteral("client"), client);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* hint = nullptr;
    // The hint is recognised by its word wrap. If more than one label wrapped, the last one found
    // would be checked.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->wordWrap())
            hint = label;
    QVERIFY(hint);
    QVERIFY(dialog.width() >= 380);
    // A wrapped label needs more height the narrower it is. Less height than heightForWidth() asks
    // for at the present width would cut off lines of text.
    QVERIFY2(hint->height() >= hint->heightForWidth(hint->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(hint->height()).arg(hint->heightForWidth(hint->width()))));
    // The buttons under it are inside the dialog too.
    const QRect generate = rect_in_window(dialog.btn_generate, &dialog);
    QVERIFY2(dialog.rect().contains(generate), qPrintable(text_of(generate)));
}

void TestSmallScreens::debt_summaries_stay_compact()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = repo.create_client({.display_name = QStringLiteral("Альфа")});
    // One project of 10 in each of five currencies makes the sums as long as they can get here,
    // since different currencies are not added together.
    for (const QString& code : {"UAH", "USD", "EUR", "PLN", "GBP"})
        repo.create_project({.client_id = client, .title = code, .created_date = "2025-01-01", .currency = code,
                             .total_amount = 10});
    MainWindow window(studio.conn, studio.paths);
    window.projects_page->refresh();
    const QString summary = window.projects_page->summary->text();
    // Two line breaks make three lines in all, however many currencies there are.
    QCOMPARE(summary.count(QLatin1Char('\n')), 2);
    // section() with 2 takes the third line. Five currencies on one line have four separators
    // between them, so none is dropped or moved to another line.
    QVERIFY2(summary.section(QLatin1Char('\n'), 2).count(QStringLiteral(" · ")) == 4, qPrintable(summary));
    window.clients_page->refresh();
    const QString footer = window.clients_page->footer->text();
    QCOMPARE(footer.count(QLatin1Char('\n')), 1);
    // The złoty is the fourth currency added. Finding it shows that the footer goes on past the
    // first few.
    QVERIFY2(footer.contains(format_money(10, "PLN")), qPrintable(footer));
}

void TestSmallScreens::project_form_boxes_show_their_arrows()
{
    QFrame form;
    // Rules of the style sheet pick the form by this object name, so a bare frame with the name is
    // enough to get the look of the real form.
    form.setObjectName(QStringLiteral("ProjectForm"));
    auto* box = new QComboBox(&form);
    box->addItems({QStringLiteral("UAH"), QStringLiteral("USD")});
    box->setGeometry(0, 0, 180, 22);
    form.resize(200, 30);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage image = box->grab().toImage();
    // The arrow is drawn in the 16 px drop-down area at the right.
    int dark = 0;
    // Only the last 16 columns are searched, x = 164 to 179 in a picture 180 wide. A pixel counts
    // as dark below 140 on the lightness scale of 0 to 255.
    for (int x = image.width() - 16; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y).lightness() < 140)
                ++dark;
    // A few dark pixels are enough, since the exact shape of the arrow is left open. The message
    // gives the number found.
    QVERIFY2(dark >= 6, qPrintable(QString::number(dark)));
}

// Every field of the project form starts at one left edge, the amount and
// the first actor row included.
void TestSmallScreens::project_form_rows_line_up()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = repo.create_client({.display_name = QStringLiteral("Клієнт")});
    const qint64 actor = repo.create_voice_actor({.display_name = QStringLiteral("Олена")});
    // One stored actor is enough: the form shows a row for it and an empty one for the next, which
    // makes two rows to compare.
    const qint64 project = repo.create_project({.client_id = client,
                                                .title = QStringLiteral("Ролик"),
                                                .created_date = QStringLiteral("2024-05-01"),
                                                .total_amount = 1000,
                                                .actor_rows = QVector<ActorRow>{{.voice_actor_id = actor, .fee = 300}}});
    // The panel is built without the main window, so the callbacks for a saved project and for an
    // id do nothing.
    ProjectDetail panel(repo, repo.get_project(project), [](const Row&) {}, [](qint64) {}, nullptr, false, true);
    apply_compact_ui(&panel); // as the window does with every panel it shows
    panel.resize(700, 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(!panel._actor_rows.isEmpty());
    // The date field sets the edge that the others are measured against. All positions are taken
    // in the panel's coordinates, because the fields sit in different inner widgets.
    const int left = panel.date_edit->mapTo(&panel, QPoint(0, 0)).x();
    // Each field is paired with its name, so that a failure tells which row is out of line.
    QList<QPair<QString, QWidget*>> fields = {
        {QStringLiteral("Назва"), static_cast<QWidget*>(panel.title_edit)},
        {QStringLiteral("Замовник"), static_cast<QWidget*>(panel.client_combo)},
        {QStringLiteral("Вартість"), static_cast<QWidget*>(panel.amount_edit)},
        {QStringLiteral("Підрядники"), static_cast<QWidget*>(panel._actor_rows.first()->actor_combo)},
    };
    // The empty row for the next actor, and a row added after the window's
    // pass, line up the same.
    QCOMPARE(panel._actor_rows.size(), 2);
    // Choosing an actor in the empty row makes the form add another empty one, so two rows become
    // three. The new row missed the compact pass above and has to line up without it.
    panel._actor_rows.last()->actor_combo->setCurrentIndex(0);
    QTRY_COMPARE(panel._actor_rows.size(), 3);
    // These are the row widgets from the ui namespace, not the plain ActorRow data given to the
    // repository. as_const keeps the loop from detaching the shared list.
    for (ui::ActorRow* row : std::as_const(panel._actor_rows))
        fields.append({QStringLiteral("Підрядник"), static_cast<QWidget*>(row->actor_combo)});
    for (const auto& [name, field] : fields)
        QVERIFY2(field->mapTo(&panel, QPoint(0, 0)).x() == left,
                 qPrintable(QStringLiteral("%1: %2 against %3").arg(name).arg(field->mapTo(&panel, QPoint(0, 0)).x()).arg(left)));
}

// The actor's balance and debt stand 16 px apart in the window, whose
// compact pass sets every layout's spacing to 3.
void TestSmallScreens::actor_balance_and_debt_stand_apart()
{
    VoiceActorProjectsTab tab;
    // Two currencies make the first label longer, so the gap is measured beside a wide text and
    // not beside an empty label.
    tab.balance_label->set_map({{QStringLiteral("UAH"), 12500.0}, {QStringLiteral("USD"), 40.0}});
    tab.debt_label->set_map({{QStringLiteral("UAH"), 300.0}});
    // The pass has to run before measuring, because it is what could shrink the gap: with the
    // spacing of 3 px alone the two sums would run into each other.
    apply_compact_ui(&tab);
    tab.resize(700, 400);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    const QRect balance = rect_in_window(tab.balance_label, &tab);
    const QRect debt = rect_in_window(tab.debt_label, &tab);
    // QRect::right() is the last pixel inside, not the one after it, hence the extra 1. A label
    // from 10 with a width of 100 ends at 109, and the next one at 126 gives 126 - 109 - 1 = 16.
    QCOMPARE(debt.left() - balance.right() - 1, 16);
    // Equal tops show that the two labels stand side by side and were not put under each other.
    QCOMPARE(debt.top(), balance.top());
    // Each shows its whole text.
    for (const QLabel* label : {static_cast<QLabel*>(tab.balance_label), static_cast<QLabel*>(tab.debt_label)})
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
}

void TestSmallScreens::disabled_buttons_look_disabled_data()
{
    // The name picks a rule of the application's sheet, and an empty one leaves the plain button.
    // The second column is a sheet set on the button itself, or empty for none.
    QTest::addColumn<QString>("object_name");
    QTest::addColumn<QString>("own_sheet");
    QTest::newRow("plain") << QString() << QString();
    QTest::newRow("Primary") << "Primary" << QString();
    QTest::newRow("Danger") << "Danger" << QString();
    QTest::newRow("a green sheet of its own")
        << QString() << "QPushButton { background: #4FAF7A; color: white; border: 1px solid #459E6E; }";
    QTest::newRow("Danger with a red sheet of its own")
        << "Danger" << "QPushButton { background: #FFA8A8; color: #7C2D12; border: 1px solid #E59494; }";
}

void TestSmallScreens::disabled_buttons_look_disabled()
{
    QFETCH(QString, object_name);
    QFETCH(QString, own_sheet);
    QWidget holder;
    auto* button = new QPushButton(QStringLiteral("Згенерувати PDF"), &holder);
    button->setObjectName(object_name);
    // A sheet on the widget itself wins over the application's, so its background would also hold
    // while the button is disabled. with_disabled_look() is applied to it so that the disabled
    // colour still shows.
    if (!own_sheet.isEmpty())
        button->setStyleSheet(with_disabled_look(own_sheet));
    button->resize(160, 26);
    // The button is disabled before it is shown and painted, so the picture below has just that
    // state.
    button->setEnabled(false);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    const QImage image = button->grab().toImage();
    // A point of the background, clear of the border and the text.
    QCOMPARE(image.pixelColor(4, image.height() / 2).name(), QStringLiteral("#ebebeb"));
}

// The tests show real widgets and grab their pictures, so they need the full QApplication that
// this macro sets up.
QTEST_MAIN(TestSmallScreens)
#include "test_small_screens.moc"
