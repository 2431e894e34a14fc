// Copy support: selectable labels, copy menus, Ctrl+C over item views.
#include "ui/copy_support.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

using Cell = QPair<int, int>;
// Lets addColumn and QFETCH carry a list of cells through QVariant. The Cell alias keeps the comma
// of QPair<int, int> out of the macro argument.
Q_DECLARE_METATYPE(QList<Cell>)

namespace {

// A 4 x 4 table with "r<row>c<col>" texts; cell (1, 1) holds only a widget.
std::unique_ptr<QTableWidget> make_table()
{
    auto table = std::make_unique<QTableWidget>(4, 4);
    // Whole rows and single selection are the opposite of what the filter sets on polish, so
    // ctrl_c_copies_selection can see that the filter has changed the table.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(r == 1 && c == 1))
                table->setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    // The cell gets no item, so the model has no text for it, and the button's caption must not
    // turn up in a copy. setCellWidget hands the button over to the table.
    auto* button = new QPushButton(QStringLiteral("btn"));
    button->setFocusPolicy(Qt::NoFocus); // focus on a cell widget would move the current cell
    table->setCellWidget(1, 1, button);
    // The right-click tests aim at cell centres, which have to lie inside the visible viewport.
    table->resize(500, 300);
    return table;
}

// Goes straight to the selection model, which does not apply the view's selection mode or
// behaviour, so scattered cells are taken as given. The current cell stays where it was, which
// lets right_click_selection_rules see whether the menu handling moved it.
void select_cells(QTableWidget* table, const QList<Cell>& cells)
{
    table->clearSelection();
    for (const Cell& cell : cells)
        table->selectionModel()->select(table->model()->index(cell.first, cell.second), QItemSelectionModel::Select);
}

// Runs `on_menu` on the popup menu that `open` opens, then closes it.
bool with_popup(const std::function<void()>& open, const std::function<void(QMenu*)>& on_menu)
{
    bool seen = false;
    // Armed before open(), because a menu run with exec() blocks there and its nested event loop
    // fires the timer. A menu that does not block is met during the wait below. The lambda refers
    // to locals, so it has to run before this function returns: 50 ms against a wait of 80 ms.
    QTimer::singleShot(50, [&] {
        // With no popup, or one that is not a QMenu, the cast gives null, `on_menu` is skipped and
        // the result is false.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen = true;
            on_menu(menu);
            menu->close();
        }
    });
    open();
    QTest::qWait(80);
    return seen;
}

void right_click(QAbstractItemView* view, const QPoint& pos)
{
    // The position is in viewport coordinates, as visualRect gives them. No mouse press is sent,
    // so the view's own click handling leaves the selection alone and a change in it comes from
    // the context menu handling.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);
}

QPoint cell_centre(QTableWidget* table, int row, int column)
{
    return table->visualRect(table->model()->index(row, column)).center();
}

} // namespace

// Runs one _CopySupportFilter on the whole application and checks what it does to widgets made
// afterwards. Each test builds its own widgets, because the filter prepares a widget when it is
// polished; the shared state is the filter and the clipboard, which init() resets.
class TestCopySupport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void polish_prepares_labels_buttons_and_views();
    void ctrl_c_copies_selection_data();
    void ctrl_c_copies_selection();
    void current_cell_when_nothing_selected();
    void empty_selection_leaves_clipboard();
    void other_keys_pass_through();
    void right_click_selection_rules_data();
    void right_click_selection_rules();
    void view_menu_copies();
    void button_menu_copies_trimmed_text();
    void blank_button_has_no_menu();

private:
    _CopySupportFilter* filter_ = nullptr;
};

void TestCopySupport::initTestCase()
{
    // Parented to the application object, which deletes it, so there is no cleanup slot.
    filter_ = new _CopySupportFilter(qApp);
    // A filter on qApp sees the events of widgets before the widgets do. It must be in place
    // before the first widget is polished, since Qt polishes a widget once.
    qApp->installEventFilter(filter_);
}

void TestCopySupport::init()
{
    // A known text shows that nothing was copied. Qt Test calls init() before each data row too,
    // so one row's copy cannot satisfy the next.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
}

void TestCopySupport::polish_prepares_labels_buttons_and_views()
{
    QWidget host;
    auto* label = new QLabel(QStringLiteral("text"), &host);
    // Set by hand so that the check below proves the selectable flags are added to the label's own
    // flags, not put in their place.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    auto* button = new QPushButton(QStringLiteral("go"), &host);
    auto* list = new QListWidget(&host);
    // Both settings differ from the expected result, so the comparisons below cannot pass on
    // defaults.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* combo = new QComboBox(&host);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    // Sends the polish event without showing a window. A widget already polished gets no second
    // event, so the loop over the children does no harm.
    host.ensurePolished();
    for (QWidget* w : host.findChildren<QWidget*>())
        w->ensurePolished();

    const Qt::TextInteractionFlags flags = label->textInteractionFlags();
    QVERIFY(flags.testFlag(Qt::TextSelectableByMouse));
    QVERIFY(flags.testFlag(Qt::TextSelectableByKeyboard));
    QVERIFY(flags.testFlag(Qt::LinksAccessibleByMouse)); // kept

    QCOMPARE(button->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(button->property("copy_menu_connected").toBool());

    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectItems);
    QCOMPARE(list->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(list->property("copy_menu_connected").toBool());

    // The drop-down list of a combo box is an item view too.
    QAbstractItemView* popup = combo->view();
    // The combo box may build its list only when view() is called, after the loop above has run,
    // so it is polished here.
    popup->ensurePolished();
    QCOMPARE(popup->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(popup->property("copy_menu_connected").toBool());

    // Marked once: a later owner setting stays.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // ensurePolished() would do nothing for a list already polished, so a second event is sent by
    // hand.
    QEvent polish(QEvent::Polish);
    QApplication::sendEvent(list, &polish);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
}

void TestCopySupport::ctrl_c_copies_selection_data()
{
    QTest::addColumn<QList<Cell>>("cells");
    QTest::addColumn<QString>("expected");
    // The cells are given bottom first; the text still starts with row 0. Rows are parted by a
    // newline, cells of a row by a tab.
    QTest::newRow("scattered rows ascend") << QList<Cell>{{2, 3}, {0, 1}} << "r0c1\nr2c3";
    // Column 1 lies between the two cells but is not selected, so it leaves no empty field: one
    // tab, not two.
    QTest::newRow("one row, columns 0 and 2") << QList<Cell>{{3, 2}, {3, 0}} << "r3c0\tr3c2";
    QTest::newRow("block") << QList<Cell>{{0, 0}, {0, 1}, {2, 0}, {2, 1}} << "r0c0\tr0c1\nr2c0\tr2c1";
    // Cell (1, 1) is selected but has no text. It keeps its place as an empty field, hence two
    // tabs in a row.
    QTest::newRow("widget cell gives empty text") << QList<Cell>{{1, 0}, {1, 1}, {1, 2}} << "r1c0\t\tr1c2";
    QTest::newRow("single cell") << QList<Cell>{{3, 3}} << "r3c3";
}

void TestCopySupport::ctrl_c_copies_selection()
{
    QFETCH(QList<Cell>, cells);
    QFETCH(QString, expected);
    auto table = make_table();
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    // Showing the table polished it, so the filter has replaced SingleSelection by now. The cells
    // are selected after that step.
    QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    select_cells(table.get(), cells);
    table->setFocus();
    QTest::keyClick(table.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

void TestCopySupport::current_cell_when_nothing_selected()
{
    auto table = make_table();
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    // NoUpdate moves the current cell without selecting it, so the copy has to fall back on the
    // current cell.
    table->setCurrentCell(2, 2, QItemSelectionModel::NoUpdate);
    table->clearSelection();
    QTest::keyClick(table.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("r2c2"));
}

void TestCopySupport::empty_selection_leaves_clipboard()
{
    auto table = make_table();
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    // Unlike clearSelection(), clear() also drops the current cell; otherwise its text would be
    // copied, as in the test above.
    table->selectionModel()->clear();
    QVERIFY(!table->currentIndex().isValid());
    QTest::keyClick(table.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));

    // A view without a model does nothing either.
    QTableView bare;
    // Called directly, without the filter or a key press, to reach the copying code with a view
    // that has no model.
    _CopySupportFilter::copy_view_selection(&bare);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
}

void TestCopySupport::other_keys_pass_through()
{
    auto table = make_table();
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    table->setCurrentCell(0, 0);
    // The row moves from 0 to 1 through the table's own key handling, so the filter must not
    // swallow keys other than its shortcut.
    QTest::keyClick(table.get(), Qt::Key_Down);
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
}

void TestCopySupport::right_click_selection_rules_data()
{
    QTest::addColumn<QList<Cell>>("selected");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<Cell>>("after");
    // A click outside the selection replaces it with the clicked cell; a click inside a multi-cell
    // selection keeps it, so that the menu can copy the whole of it.
    QTest::newRow("outside a multi-cell selection") << QList<Cell>{{0, 0}, {0, 1}} << 3 << 2
                                                    << QList<Cell>{{3, 2}};
    QTest::newRow("inside a multi-cell selection") << QList<Cell>{{0, 0}, {2, 3}} << 2 << 3
                                                   << QList<Cell>{{0, 0}, {2, 3}};
    QTest::newRow("single selected cell moves") << QList<Cell>{{0, 0}} << 2 << 0 << QList<Cell>{{2, 0}};
    QTest::newRow("same single cell stays") << QList<Cell>{{2, 2}} << 2 << 2 << QList<Cell>{{2, 2}};
    QTest::newRow("nothing selected") << QList<Cell>{} << 3 << 3 << QList<Cell>{{3, 3}};
}

void TestCopySupport::right_click_selection_rules()
{
    QFETCH(QList<Cell>, selected);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QList<Cell>, after);
    auto table = make_table();
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    table->setFocus();
    select_cells(table.get(), selected);

    QString entry;
    const bool opened = with_popup([&] { right_click(table.get(), cell_centre(table.get(), row, column)); },
                                   [&](QMenu* menu) {
                                       QCOMPARE(menu->actions().size(), 1);
                                       entry = menu->actions().first()->text();
                                   });
    QVERIFY(opened);
    QCOMPARE(entry, QStringLiteral("Копіювати"));

    QList<Cell> now;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        now.append({index.row(), index.column()});
    // selectedIndexes() promises no order, so both lists are sorted before they are compared.
    std::sort(now.begin(), now.end());
    std::sort(after.begin(), after.end());
    QCOMPARE(now, after);
    // When one cell is left, it must be the current one too. select_cells does not move the
    // current cell, so the right-click has to.
    if (after.size() == 1)
        QCOMPARE(table->currentIndex(), table->model()->index(row, column));
}

void TestCopySupport::view_menu_copies()
{
    auto table = make_table();
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    // The click lands on (3, 0), a selected cell, so both cells stay selected and are copied in
    // row order.
    select_cells(table.get(), {{0, 3}, {3, 0}});
    QVERIFY(with_popup([&] { right_click(table.get(), cell_centre(table.get(), 3, 0)); },
                       [](QMenu* menu) { menu->actions().first()->trigger(); }));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("r0c3\nr3c0"));
}

void TestCopySupport::button_menu_copies_trimmed_text()
{
    QPushButton button(QStringLiteral("  Зберегти зміни  "));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QString entry;
    QVERIFY(with_popup(
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), button.mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(&button, &event);
        },
        [&](QMenu* menu) {
            entry = menu->actions().first()->text();
            // Triggered while the menu is still open; with_popup closes it afterwards.
            menu->actions().first()->trigger();
        }));
    QCOMPARE(entry, QStringLiteral("Копіювати текст"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Зберегти зміни"));
}

void TestCopySupport::blank_button_has_no_menu()
{
    QPushButton button(QStringLiteral("   "));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // The menu is connected even for a blank text, so its absence below is decided when the menu
    // is asked for, not at polish.
    QVERIFY(button.property("copy_menu_connected").toBool());
    const bool opened = with_popup(
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), button.mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(&button, &event);
        },
        [](QMenu*) {});
    QVERIFY(!opened);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
}

// Widgets need a QApplication, which QTEST_MAIN makes in a widgets build. The moc file is included
// here because the Q_OBJECT class lives in this source file.
QTEST_MAIN(TestCopySupport)
#include "test_copy_support.moc"
