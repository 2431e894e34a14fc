// Painted cell buttons under fast hands: a button acts once per press and
// release on the same button of the same record; a double-click is never a
// second press, and a table rebuilt between press and release acts on nothing.
// First on a small table of its own, then on every table of the program that
// paints buttons.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "ui/message_box.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/client_documents_tab.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/panels/voice_actor_projects_model.h"
#include "ui/panels/voice_actor_projects_tab.h"
#include "ui/styles.h"
#include "ui/widgets/action_cell_delegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// One mouse event of the left button on a viewport, as the window system
// sends it, and the events it leaves queued (queued click handlers run, as
// they would between two clicks of a user).
void send(QWidget* viewport, QEvent::Type type, const QPoint& pos)
{
    // The held buttons are those after the event: a release no longer holds the left button,
    // although it is still the button the event is about.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(viewport->mapToGlobal(pos)), Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent() delivers before it returns, so an event on the stack is enough; only the work it
    // queued needs the processEvents() that follows.
    QApplication::sendEvent(viewport, &event);
    QCoreApplication::processEvents();
}

// What the window system sends for a double-click at `pos`.
void double_click(QWidget* viewport, const QPoint& pos)
{
    // The second press arrives as MouseButtonDblClick, with no MouseButtonPress before it. A
    // delegate that took it for a press would act again on the last release. The position stays
    // the same throughout, even if the first click has moved other rows there.
    send(viewport, QEvent::MouseButtonPress, pos);
    send(viewport, QEvent::MouseButtonRelease, pos);
    send(viewport, QEvent::MouseButtonDblClick, pos);
    send(viewport, QEvent::MouseButtonRelease, pos);
}

// The centre of button `i` of the cell, as the delegate lays it out.
QPoint button_centre(QAbstractItemView* view, ActionCellDelegate* delegate, const QModelIndex& cell, int i)
{
    // The rectangle of a button depends on how many share the cell, so the count comes from the
    // delegate and not from the test.
    const int count = int(delegate->buttons_of(cell).size());
    // Scroll first: visualRect() is in viewport coordinates, and a rectangle taken before the
    // scroll would point at the wrong place.
    view->scrollTo(cell);
    return delegate->button_rect(view->visualRect(cell), count, i).center();
}

// A table of records, one row each, with two painted buttons per row. A
// click on a button is recorded with the record's id, and (when asked)
// removes the record, as paying moves a project to another group: the row
// below moves up under the mouse.
class RecordTable {
public:
    // The delegate is a child of the table, and the table is also the context of the connection,
    // so both end with it. The handler captures this, so the object must stay where it was built.
    explicit RecordTable(QList<qint64> records) : records_(std::move(records))
    {
        table.setColumnCount(2);
        table.verticalHeader()->setVisible(false);
        delegate = new ActionCellDelegate(&table);
        table.setItemDelegate(delegate);
        delegate->attach(&table);
        QObject::connect(delegate, &ActionCellDelegate::button_clicked, &table, [this](int row, int, int button) {
            // The id is read before fill(), which deletes the items of the table. The row number
            // alone would not tell later which record was hit.
            const qint64 id = table.item(row, 1)->data(ActionCellDelegate::ROLE_RECORD_ID).toLongLong();
            // Record 20 with button 1 is noted as "20/1", the form the data rows expect.
            clicks << QStringLiteral("%1/%2").arg(id).arg(button);
            if (remove_clicked)
                records_.removeAll(id);
            // The table is rebuilt after every click, even when no record goes away, so the second
            // half of a double-click always meets new items.
            fill();
        });
        fill();
        table.resize(400, 300);
        table.show();
    }

    void fill()
    {
        // Forgets a press still waiting for its release. Without this, "p0:0 rebuild r0:0" would
        // find the same record at the same place again and could count as a click.
        delegate->reset_button_state();
        // Going through zero rows deletes the old items, so no cell survives a rebuild.
        table.setRowCount(0);
        table.setRowCount(int(records_.size()));
        for (int r = 0; r < records_.size(); ++r) {
            table.setItem(r, 0, new QTableWidgetItem(QString::number(records_[r])));
            auto* actions = new QTableWidgetItem();
            actions->setData(ActionCellDelegate::ROLE_BUTTONS,
                             QVariantList{ActionCellDelegate::button(QStringLiteral("✓"), QStringLiteral("Завершити")),
                                          ActionCellDelegate::button(QStringLiteral("✕"), QStringLiteral("Видалити"))});
            actions->setData(ActionCellDelegate::ROLE_RECORD_ID, records_[r]);
            table.setItem(r, 1, actions);
            table.setRowHeight(r, 28);
        }
    }

    // The records of rows 0 and 1 change places in the cells, rows staying.
    void swap_in_place()
    {
        // Both items are taken out before either is put back, because setItem() deletes an item
        // still in the cell. The button state is deliberately left alone here: the release finds
        // the same row and button, and only the record id tells that the record is another one.
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* a = table.takeItem(0, c);
            QTableWidgetItem* b = table.takeItem(1, c);
            table.setItem(0, c, b);
            table.setItem(1, c, a);
        }
    }

    // Worked out at the moment of the call, so a step after a rebuild aims at the current layout.
    QPoint at(int row, int button) { return button_centre(&table, delegate, table.model()->index(row, 1), button); }

    QTableWidget table;
    ActionCellDelegate* delegate = nullptr;
    bool remove_clicked = false;
    QStringList clicks;

private:
    QList<qint64> records_;
};

} // namespace

class TestPaintedButtons : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set before any widget is made, so the tables are laid out with these styles and the
        // button rectangles follow from them.
        qApp->setStyleSheet(QSS);
        MessageBox::set_test_mode(true);
    }
    void init() { MessageBox::reset(); }

    void sequences_data();
    void sequences();
    void client_projects_double_click_pays_one();
    void actor_projects_double_click_pays_one();
    void documents_double_click_asks_once();
    void projects_page_double_click_toggles_one();

private:
    // Holds the store of the running test. Repo and the panels are locals that use its connection,
    // so they are gone before the next test puts a new one here.
    std::unique_ptr<TempStudio> studio_;
};

void TestPaintedButtons::sequences_data()
{
    // Steps: p (press), r (release), d (double-click) at row:button; "rebuild"
    // fills the table again, "swap" exchanges the records of rows 0 and 1
    // in place. Records 10, 20, 30 stand in rows 0, 1, 2.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("remove_clicked");
    QTest::addColumn<QStringList>("clicks");
    QTest::newRow("click") << "p0:0 r0:0" << false << QStringList{"10/0"};
    QTest::newRow("double-click") << "p0:0 r0:0 d0:0 r0:0" << false << QStringList{"10/0"};
    // The first release acts on 10 and removes it, so 20 moves up to row 0. The d and r that
    // follow land on button 0 of 20 and must leave it alone.
    QTest::newRow("double-click, the row below moves up") << "p0:0 r0:0 d0:0 r0:0" << true << QStringList{"10/0"};
    // The second pair starts with a real press, so it counts: 10 goes first, then 20, which has
    // taken its place.
    QTest::newRow("two clicks, two actions") << "p0:1 r0:1 p0:1 r0:1" << true << QStringList{"10/1", "20/1"};
    // Row 1 holds 20. Its removal brings 30 there, the double-click passes over it, and only the
    // later press and release act on 30. This shows that an ignored double-click does not block
    // the next click.
    QTest::newRow("double-click then a click") << "p1:0 r1:0 d1:0 r1:0 p1:0 r1:0" << true
                                               << QStringList{"20/0", "30/0"};
    QTest::newRow("released on another record") << "p0:0 r1:0" << false << QStringList{};
    QTest::newRow("released on another button") << "p0:0 r0:1" << false << QStringList{};
    QTest::newRow("table rebuilt before the release") << "p0:0 rebuild r0:0" << false << QStringList{};
    // Pressed on 10, released on 20, with row and button unchanged.
    QTest::newRow("records swapped before the release") << "p0:0 swap r0:0" << false << QStringList{};
    // Button -1 stands for the middle of column 0, which has no buttons.
    QTest::newRow("released outside the buttons") << "p0:0 r2:-1" << false << QStringList{};
}

void TestPaintedButtons::sequences()
{
    QFETCH(QString, steps);
    QFETCH(bool, remove_clicked);
    QFETCH(QStringList, clicks);
    RecordTable t({10, 20, 30});
    t.remove_clicked = remove_clicked;
    // The window must be on screen before cell rectangles and mouse positions mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&t.table));
    QWidget* viewport = t.table.viewport();
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("rebuild")) {
            t.fill();
            continue;
        }
        if (step == QLatin1String("swap")) {
            t.swap_in_place();
            continue;
        }
        // "p0:1" loses its first letter and splits into row 0 and button 1.
        const QStringList place = step.mid(1).split(QLatin1Char(':'));
        const int row = place[0].toInt();
        const int button = place[1].toInt();
        // The position is taken anew for each step, after the earlier steps have changed the
        // table.
        const QPoint pos = button >= 0 ? t.at(row, button)
                                       : t.table.visualRect(t.table.model()->index(row, 0)).center();
        const QChar kind = step[0];
        send(viewport,
             kind == 'p'   ? QEvent::MouseButtonPress
             : kind == 'd' ? QEvent::MouseButtonDblClick
                           : QEvent::MouseButtonRelease,
             pos);
    }
    QCOMPARE(t.clicks, clicks);
}

void TestPaintedButtons::client_projects_double_click_pays_one()
{
    studio_ = std::make_unique<TempStudio>();
    Repo repo(*studio_->conn);
    const qint64 client = repo.create_client({.display_name = "Acme", .company_name = "Acme"});
    const qint64 older = repo.create_project(
        {.client_id = client, .title = "Старший", .created_date = "2024-01-01", .total_amount = 100});
    const qint64 newer = repo.create_project(
        {.client_id = client, .title = "Новіший", .created_date = "2024-02-01", .total_amount = 100});
    // 1000 covers both projects of 100. With less, a wrong second payment could be refused for
    // lack of money and the test would pass for the wrong reason.
    repo.add_client_payment(client, "2024-01-01", 1000, "UAH", "");
    ClientDetail panel(repo, client);
    panel.resize(1100, 700);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.tabs->setCurrentWidget(panel.projects_tab);
    QTableView* table = panel.projects_tab->table;
    // The row is looked up by id, since the table decides the order; project_at() may give null,
    // so the pointer is checked before use.
    int row = -1;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        if (const Row* p = panel.projects_tab->project_at(r); p && p->integer("id") == newer)
            row = r;
    QVERIFY(row >= 0);
    const QModelIndex cell = table->model()->index(row, ClientProjectsTab::COL_ACTIONS);
    const QVariantList buttons = cell.data(ActionCellDelegate::ROLE_BUTTONS).toList();
    // Makes sure button 1 is the paying one; otherwise the double-click below would prove nothing
    // about payments.
    QCOMPARE(buttons[1].toMap().value("tooltip").toString(), QStringLiteral("Оплатити"));

    double_click(table->viewport(), button_centre(table, panel.projects_tab->delegate, cell, 1));

    QVERIFY(repo.get_project(newer)->real("client_paid") > 0);
    QCOMPARE(repo.get_project(older)->real("client_paid"), 0.0);
    // One payment leaves 1000 - 100 = 900; a second one would leave 800.
    QCOMPARE(repo.get_client_balance_map(client).value("UAH"), 900.0);
}

void TestPaintedButtons::actor_projects_double_click_pays_one()
{
    studio_ = std::make_unique<TempStudio>();
    Repo repo(*studio_->conn);
    const qint64 client = repo.create_client({.display_name = "Acme", .company_name = "Acme"});
    const qint64 actor = repo.create_voice_actor({.display_name = "Олена"});
    QList<qint64> projects;
    for (const char* date : {"2024-01-01", "2024-02-01"}) {
        projects << repo.create_project({.client_id = client,
                                         .title = QStringLiteral("Серія ") + QLatin1String(date),
                                         .created_date = date,
                                         .actor_rows = QVector<ActorRow>{{actor, "Олена", 100, "UAH", 0}}});
    }
    // Each project owes the actor 100 UAH, so 200 is enough for both and money cannot stop a
    // second payment.
    repo.add_voice_actor_payment(actor, "2024-03-01", 200);
    VoiceActorDetail panel(repo, actor);
    panel.resize(1100, 700);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.tabs->setCurrentWidget(panel.projects_tab);
    QTableView* table = panel.projects_tab->table;
    // Two projects and at least one group row. Row 1 must be a project, as a group row has no
    // single project to pay.
    QVERIFY(table->model()->rowCount() >= 3);
    QVERIFY(!panel.projects_tab->model->is_group(1));
    // Which project stands in row 1 is for the model to decide, so its id is kept before the click
    // can rearrange the rows.
    const qint64 clicked = table->model()->index(1, 0).data(VoiceActorProjectsModel::ROLE_PROJECT_ID).toLongLong();
    const QModelIndex cell = table->model()->index(1, VoiceActorProjectsModel::COL_PAYMENT);
    QCOMPARE(cell.data(ActionCellDelegate::ROLE_BUTTONS).toList()[0].toMap().value("tooltip").toString(),
             QStringLiteral("Оплатити"));

    double_click(table->viewport(), button_centre(table, panel.projects_tab->delegate, cell, 0));

    // 200 - 100 = 100 after one payment; 0 would mean that both projects were paid.
    QCOMPARE(repo.get_voice_actor_balance_map(actor).value("UAH"), 100.0);
    for (const qint64 id : projects) {
        const double paid = repo.get_project(id)->value("actor_rows").toList()[0].toMap().value("paid_to_actor").toDouble();
        // Holds both ways: the clicked project is paid and the other one is not.
        QCOMPARE(paid > 0, id == clicked);
    }
}

void TestPaintedButtons::documents_double_click_asks_once()
{
    studio_ = std::make_unique<TempStudio>();
    Repo repo(*studio_->conn);
    const qint64 client = repo.create_client({.display_name = "Acme", .company_name = "Acme"});
    QList<qint64> documents;
    for (const char* number : {"Р-1", "Р-2"}) {
        const qint64 project = repo.create_project(
            {.client_id = client, .title = number, .created_date = "2026-01-01", .total_amount = 100});
        documents << repo.create_document({.doc_type = "INVOICE", .client_id = client, .doc_number = number,
                                           .total_amount = 100, .created_date = "01.01.2026",
                                           .projects = repo.list_projects_for_ids({project})});
    }
    ClientDocumentsTab tab(repo, [client]() -> std::optional<qint64> { return client; });
    tab.resize(1000, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // Lets work queued by showing the tab finish before its rows are counted.
    QCoreApplication::processEvents();
    QCOMPARE(tab.table->rowCount(), 2);
    // Read before the click, because deleting the document takes this row away and the other
    // document moves up.
    const qint64 top = tab.table->item(0, ClientDocumentsTab::COL_ACTIONS)->data(ActionCellDelegate::ROLE_RECORD_ID).toLongLong();
    // The button is found by its tooltip, so the test does not depend on its place; indexOf()
    // gives -1 when it is missing, which the next check catches.
    const int button = int(tab.action_tooltips(0).indexOf(QStringLiteral("Видалити документ")));
    QVERIFY(button >= 0);
    // Only one Yes is queued. A second question would get the default No and delete nothing, so
    // the documents alone would not betray it; the count of boxes shown does.
    MessageBox::set_next_answer(QMessageBox::Yes);

    double_click(tab.table->viewport(),
                 button_centre(tab.table, tab.delegate, tab.table->model()->index(0, ClientDocumentsTab::COL_ACTIONS), button));

    QCOMPARE(MessageBox::shown().size(), 1); // one question, for the document clicked
    for (const qint64 id : documents)
        QCOMPARE(repo.get_document(id).has_value(), id != top);
}

void TestPaintedButtons::projects_page_double_click_toggles_one()
{
    studio_ = std::make_unique<TempStudio>();
    Repo repo(*studio_->conn);
    const qint64 client = repo.create_client({.display_name = "Acme", .company_name = "Acme"});
    QList<qint64> projects;
    for (const char* date : {"2024-01-01", "2024-02-01", "2024-03-01"})
        projects << repo.create_project({.client_id = client, .title = date, .created_date = date, .total_amount = 10});
    // A panel the page asks for is built and deleted at once, so none stays open during the test.
    ProjectsPage page(repo, [](const PanelBuilder& build) { delete build(nullptr).widget; });
    page.resize(1100, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    int row = -1;
    // Stops at the first row that is not a group heading, as the row condition ends the loop once
    // a row is found.
    for (int r = 0; r < page.model->rowCount() && row < 0; ++r)
        if (!page.model->is_group(r))
            row = r;
    QVERIFY(row >= 0);
    const qint64 clicked = page.model->index(row, 0).data(Qt::UserRole).toLongLong();
    const QModelIndex cell = page.model->index(row, ProjectsPage::COL_WORK);

    double_click(page.table->viewport(), button_centre(page.table, page.delegate, cell, 0));

    // Two mistakes would show here: a second toggle of the same project would take it back to
    // IN_PROGRESS, and one on a neighbour would complete that too.
    for (const qint64 id : projects)
        QCOMPARE(repo.get_project(id)->text("work_status"),
                 id == clicked ? QStringLiteral("COMPLETED") : QStringLiteral("IN_PROGRESS"));
}

QTEST_MAIN(TestPaintedButtons)
#include "test_painted_buttons.moc"
