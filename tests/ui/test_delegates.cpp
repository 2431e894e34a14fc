// Row tint delegate: key colours, hover and selection darkening, hover tracking.
#include "ui/delegates.h"
#include "ui/styles.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableWidget>
#include <QtTest>

namespace {

// A table of `rows` x 3 cells whose rows carry the given keys; the cells hold
// no text so that every pixel inside a cell is background.
QTableWidget* make_table(const QStringList& keys, RowTintDelegate** delegate_out)
{
    // The table has no parent, so the caller owns it; the tests here wrap it in a unique_ptr.
    auto* table = new QTableWidget(int(keys.size()), 3);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    for (int r = 0; r < keys.size(); ++r) {
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem();
            // Only a null QString leaves the role unset. An empty but non-null string would still
            // be stored, so QString() is the way to ask for a row without a key.
            if (!keys[r].isNull())
                item->setData(RowTintDelegate::ROLE_BG_KEY, keys[r]);
            table->setItem(r, c, item);
        }
        table->setRowHeight(r, 24);
    }
    // Parented to the table, so it dies with it. The pointer handed out is valid only as long as
    // the table lives and must not be deleted by the caller.
    auto* delegate = new RowTintDelegate(table);
    table->setItemDelegate(delegate);
    // Everything sampled has to lie inside the viewport: six rows of 24 take 144 pixels, which
    // leaves room for the header in a height of 200.
    table->resize(400, 200);
    *delegate_out = delegate;
    return table;
}

// Paints the viewport into an image and reads the pixel at the middle of the cell. visualRect
// gives viewport coordinates, which index the image directly at a device pixel ratio of 1. The
// cell must be scrolled into view and, unless its text is what is tested, hold nothing at its
// centre.
QString cell_colour(QTableWidget* table, int row, int column)
{
    const QRect rect = table->visualRect(table->model()->index(row, column));
    const QImage image = table->viewport()->grab().toImage();
    return image.pixelColor(rect.center()).name().toUpper();
}

// QColor::name() gives lower case digits, while cell_colour and the expected literals use upper
// case.
QString hex(const QColor& colour)
{
    return colour.name().toUpper();
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot once for each row of
// its _data partner. There is no shared fixture: each test that paints builds its own table.
class TestDelegates : public QObject {
    Q_OBJECT

private slots:
    // Set once before the first test, so that the delegate's colours are checked on top of the
    // application's own item rules and not on a bare style.
    void initTestCase() { qApp->setStyleSheet(QSS); }

    void key_colours_data();
    void key_colours();
    void role_is_user_role_plus_11();
    void darkening_rules_data();
    void darkening_rules();
    void painted_rows_follow_keys();
    void hover_and_selection_painted();
    void text_painted_in_key_colour();
    void hover_tracking_follows_mouse_and_leave();
    void entered_signal_alone_keeps_last_row();
};

// The last rows pin the lookup rules: case is ignored, so "GREEN" gives the green pair, while a
// key that is not recognised falls back to the white pair, #FFFFFF with #374151, instead of
// failing.
void TestDelegates::key_colours_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("text");
    QTest::newRow("green") << "green" << "#D2F2DC" << "#0F5132";
    QTest::newRow("yellow") << "yellow" << "#FFF5CD" << "#7C2D12";
    QTest::newRow("red") << "red" << "#FCE8E8" << "#7F1D1D";
    QTest::newRow("gray") << "gray" << "#EBEBEB" << "#374151";
    QTest::newRow("blue") << "blue" << "#DBEAFE" << "#1E3A8A";
    QTest::newRow("white") << "white" << "#FFFFFF" << "#374151";
    QTest::newRow("upper case") << "GREEN" << "#D2F2DC" << "#0F5132";
    QTest::newRow("mixed case") << "Red" << "#FCE8E8" << "#7F1D1D";
    QTest::newRow("empty") << "" << "#FFFFFF" << "#374151";
    QTest::newRow("unknown") << "purple" << "#FFFFFF" << "#374151";
    QTest::newRow("grey spelling is unknown") << "grey" << "#FFFFFF" << "#374151";
}

void TestDelegates::key_colours()
{
    QFETCH(QString, key);
    QFETCH(QString, background);
    QFETCH(QString, text);
    QCOMPARE(RowTintDelegate::background_for_key(key).name().toUpper(), background);
    QCOMPARE(RowTintDelegate::text_color_for_key(key).name().toUpper(), text);
}

void TestDelegates::role_is_user_role_plus_11()
{
    // Qt::UserRole is 256, so 256 + 11 = 267.
    QCOMPARE(RowTintDelegate::ROLE_BG_KEY, 267);
    RowTintDelegate delegate;
    // -1 stands for no hovered row and is the state of a new delegate.
    QCOMPARE(delegate.hover_row(), -1);
    delegate.set_hover_row(4);
    QCOMPARE(delegate.hover_row(), 4);
}

// The factors are those of QColor::darker: 100 changes nothing, and 108 divides the HSV value by
// 1.08, so blue's 254 falls to about 235. Selection replaces the hover factor; the two are not
// multiplied.
void TestDelegates::darkening_rules_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<int>("factor");
    QTest::newRow("plain") << false << false << 100;
    QTest::newRow("hovered") << false << true << 108;
    QTest::newRow("selected") << true << false << 115;
    QTest::newRow("selection wins over hover") << true << true << 115;
}

void TestDelegates::darkening_rules()
{
    QFETCH(bool, selected);
    QFETCH(bool, hovered);
    QFETCH(int, factor);
    for (const QString key : {"green", "yellow", "red", "gray", "blue", "white"}) {
        // Derived from background_for_key, so this test covers only the choice of factor; the base
        // colours themselves are pinned in key_colours.
        const QColor expected = RowTintDelegate::background_for_key(key).darker(factor);
        QCOMPARE(RowTintDelegate::cell_background(key, selected, hovered), expected);
    }
}

void TestDelegates::painted_rows_follow_keys()
{
    RowTintDelegate* delegate = nullptr;
    // The last row has no key at all: white. Alternating row colours must not show.
    std::unique_ptr<QTableWidget> table(make_table({"green", "yellow", "red", "gray", "blue", QString()}, &delegate));
    table->show();
    // Geometry and painting are settled only once the window is exposed, so no pixel is read
    // before this.
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    table->setCurrentCell(-1, -1); // the current cell gets the style's focus marking
    const char* expected[] = {"#D2F2DC", "#FFF5CD", "#FCE8E8", "#EBEBEB", "#DBEAFE", "#FFFFFF"};
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 3; ++c)
            QVERIFY2(cell_colour(table.get(), r, c) == QString::fromLatin1(expected[r]),
                     qPrintable(QStringLiteral("row %1 column %2: %3").arg(r).arg(c).arg(cell_colour(table.get(), r, c))));
    }
}

void TestDelegates::hover_and_selection_painted()
{
    RowTintDelegate* delegate = nullptr;
    std::unique_ptr<QTableWidget> table(make_table({"green", "green", "green"}, &delegate));
    // Selecting single items, in more than one row at once, is what lets a selected cell sit
    // beside unselected ones of the same row.
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));

    const QColor base("#D2F2DC");
    delegate->set_hover_row(1);
    // Dropping the current cell and the selection comes before the two setSelected calls, which it
    // would otherwise undo.
    table->setCurrentCell(-1, -1);
    table->clearSelection();
    table->item(1, 2)->setSelected(true);
    table->item(2, 0)->setSelected(true);
    table->viewport()->repaint();

    QCOMPARE(cell_colour(table.get(), 0, 0), hex(base));
    QCOMPARE(cell_colour(table.get(), 1, 0), hex(base.darker(108))); // whole row hovered
    QCOMPARE(cell_colour(table.get(), 1, 1), hex(base.darker(108)));
    QCOMPARE(cell_colour(table.get(), 1, 2), hex(base.darker(115))); // selected and hovered
    QCOMPARE(cell_colour(table.get(), 2, 0), hex(base.darker(115))); // selected: no #DDF5E3 of the style sheet
    QCOMPARE(cell_colour(table.get(), 2, 1), hex(base));
}

// The cells hold U+2588, a full block. Three of them at 20 points, centred in a 150 x 40 cell, put
// solid glyph under the sampled centre, so the pixel shows the text colour and not a blend at a
// letter's edge.
void TestDelegates::text_painted_in_key_colour()
{
    RowTintDelegate* delegate = nullptr;
    std::unique_ptr<QTableWidget> table(make_table({"yellow", "blue"}, &delegate));
    QFont big = table->font();
    big.setPointSize(20);
    for (int r = 0; r < 2; ++r) {
        table->item(r, 0)->setText(QStringLiteral("\u2588\u2588\u2588"));
        table->item(r, 0)->setFont(big);
        table->item(r, 0)->setTextAlignment(Qt::AlignCenter);
        table->setRowHeight(r, 40);
    }
    table->setColumnWidth(0, 150);
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    table->setCurrentCell(-1, -1);
    table->item(1, 0)->setSelected(true); // a selected cell keeps the key's text colour
    table->viewport()->repaint();
    QCOMPARE(cell_colour(table.get(), 0, 0), QStringLiteral("#7C2D12"));
    QCOMPARE(cell_colour(table.get(), 1, 0), QStringLiteral("#1E3A8A"));
}

void TestDelegates::hover_tracking_follows_mouse_and_leave()
{
    RowTintDelegate* delegate = nullptr;
    std::unique_ptr<QTableWidget> table(make_table({"blue", "blue", "blue"}, &delegate));
    // Mouse tracking must be on afterwards: without it a widget gets move events only while a
    // button is held, and hovering would go unnoticed.
    install_row_hover_tracking(table.get(), delegate);
    QVERIFY(table->hasMouseTracking());
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    table->setCurrentCell(-1, -1);

    QWidget* viewport = table->viewport();
    const QPoint in_row_2 = table->visualRect(table->model()->index(2, 1)).center();
    // Sent to the viewport, since that is where an item view takes its mouse input. sendEvent
    // delivers before it returns, so the hover row can be read on the next line.
    QMouseEvent move(QEvent::MouseMove, in_row_2, viewport->mapToGlobal(in_row_2), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QCOMPARE(delegate->hover_row(), 2);
    // The mouse is over column 1 but column 0 is sampled: the tint covers the row, not just the
    // cell under the pointer.
    QCOMPARE(cell_colour(table.get(), 2, 0), hex(QColor("#DBEAFE").darker(108)));

    const QPoint in_row_0 = table->visualRect(table->model()->index(0, 0)).center();
    QMouseEvent move0(QEvent::MouseMove, in_row_0, viewport->mapToGlobal(in_row_0), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &move0);
    QCOMPARE(delegate->hover_row(), 0);

    // Leaving produces no new cell, so the reset to -1 has to come from the Leave event itself;
    // row 0 then shows its undarkened colour again.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    QCOMPARE(delegate->hover_row(), -1);
    QCOMPARE(cell_colour(table.get(), 0, 0), hex(QColor("#DBEAFE")));
}

void TestDelegates::entered_signal_alone_keeps_last_row()
{
    // Without the viewport filter the last hovered row stays dark: the
    // tracking helper is what resets it.
    RowTintDelegate* delegate = nullptr;
    std::unique_ptr<QTableWidget> table(make_table({"red", "red"}, &delegate));
    table->setMouseTracking(true);
    // With the delegate as context object, the connection ends when the delegate is destroyed and
    // the captured pointer is not used after that.
    QObject::connect(table.get(), &QTableWidget::cellEntered, delegate,
                     [delegate](int row, int) { delegate->set_hover_row(row); });
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    QWidget* viewport = table->viewport();
    const QPoint p = table->visualRect(table->model()->index(1, 0)).center();
    QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QCOMPARE(delegate->hover_row(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    QCOMPARE(delegate->hover_row(), 1);

    install_row_hover_tracking(table.get(), delegate);
    // The same stack event is sent a second time, which works because sendEvent does not take
    // ownership. Only the helper installed in between explains the different outcome: 1 before, -1
    // now.
    QApplication::sendEvent(viewport, &leave);
    QCOMPARE(delegate->hover_row(), -1);
}

// Generates a main with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDelegates)
#include "test_delegates.moc"
