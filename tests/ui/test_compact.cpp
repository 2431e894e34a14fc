// The compact pass: margins and spacing of layouts, control heights, table
// rows, and scroll bars that keep their full width and a visible handle.
#include "ui/compact.h"
#include "ui/styles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

// Applies the compact pass to small widget trees built in each test and then measures the result.
// One test reads back the properties the pass sets; the other shows a window and inspects real
// scroll bars, since their size and drawing exist only after layout and painting.
class TestCompact : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setStyleSheet(QSS); }
    void layouts_and_controls();
    void scroll_bars_keep_width_and_handle_data();
    void scroll_bars_keep_width_and_handle();
};

void TestCompact::layouts_and_controls()
{
    QWidget root;
    auto* outer = new QVBoxLayout(&root);
    // Starting margins of 11, and a spacing of 9 below, differ from the expected 4 and 3, so the
    // checks cannot pass on untouched values.
    outer->setContentsMargins(11, 11, 11, 11);
    auto* inner = new QHBoxLayout();
    inner->setSpacing(9);
    outer->addLayout(inner);
    auto* button = new QPushButton(QStringLiteral("OK"), &root);
    auto* edit = new QLineEdit(&root);
    auto* table = new QTableWidget(3, 2, &root);
    inner->addWidget(button);
    inner->addWidget(edit);
    outer->addWidget(table);
    // Called on the root alone once the tree is complete; the inner layout and the controls must
    // be reached from there.
    apply_compact_ui(&root);

    for (QLayout* layout : {static_cast<QLayout*>(outer), static_cast<QLayout*>(inner)}) {
        QCOMPARE(layout->contentsMargins(), QMargins(4, 4, 4, 4));
        QCOMPARE(layout->spacing(), 3);
    }
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(edit)}) {
        QCOMPARE(w->minimumHeight(), 18);
        QCOMPARE(w->maximumHeight(), 22);
    }
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), COMPACT_ROW_HEIGHT);
    QCOMPARE(table->verticalHeader()->minimumSectionSize(), COMPACT_MIN_ROW_HEIGHT);
    QVERIFY(table->alternatingRowColors());
}

void TestCompact::scroll_bars_keep_width_and_handle_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::newRow("vertical") << Qt::Vertical;
    QTest::newRow("horizontal") << Qt::Horizontal;
}

void TestCompact::scroll_bars_keep_width_and_handle()
{
    QFETCH(Qt::Orientation, orientation);
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    // Far more rows and columns than fit into 400 by 300, so both bars appear. The long range also
    // makes a proportional handle tiny, the case where it could vanish.
    auto* table = new QTableWidget(2000, 40, &root);
    layout->addWidget(table);
    apply_compact_ui(&root);
    root.resize(400, 300);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    QScrollBar* bar = orientation == Qt::Vertical ? table->verticalScrollBar() : table->horizontalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    const int thickness = orientation == Qt::Vertical ? bar->width() : bar->height();
    QCOMPARE(thickness, 12);
    // The container Qt keeps the bar in has no margins of its own.
    QWidget* container = bar->parentWidget();
    QVERIFY(container->layout());
    QCOMPARE(container->layout()->contentsMargins(), QMargins());

    // The handle is drawn: a run of the handle's colour across most of the bar.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = orientation;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    QVERIFY(handle.isValid());
    const QImage image = bar->grab().toImage();
    const QPoint middle = handle.center();
    int across = 0;
    // Walks the 12 pixels of the bar's thickness through the handle's centre: along x for a
    // vertical bar, along y for a horizontal one.
    for (int i = 0; i < 12; ++i) {
        const QPoint at = orientation == Qt::Vertical ? QPoint(i, middle.y()) : QPoint(middle.x(), i);
        if (image.pixelColor(at) == QColor("#C8C8C8"))
            ++across;
    }
    // Half of the thickness is enough, which leaves room for a border or gap beside the handle.
    QVERIFY2(across >= 6, qPrintable(QString::number(across)));
}

QTEST_MAIN(TestCompact)
#include "test_compact.moc"
