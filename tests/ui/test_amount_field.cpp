// Amount field: typed input, the range, the empty text for 0.
#include "ui/widgets/amount_field.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

// Checks a money input built on QDoubleSpinBox from both directions: keys typed by a user and
// amounts set by code. The data functions supply rows that QtTest feeds to the test of the same
// name, one run per row, each with a fresh field. The number shown, value(), and the number handed
// back, amount(), are compared apart, because an amount set by code can differ from what the field
// is able to show until the user edits it.
class TestAmountField : public QObject {
    Q_OBJECT
private slots:
    void starts_empty_with_placeholder();
    void typing_data();
    void typing();
    void set_amount_data();
    void set_amount();
};

void TestAmountField::starts_empty_with_placeholder()
{
    AmountField field;
    QCOMPARE(field.amount(), 0.0);
    QCOMPARE(field.edit()->text(), QString());
    QCOMPARE(field.edit()->placeholderText(), QString("0,00"));
    QCOMPARE(field.buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(field.decimals(), 2);
    QCOMPARE(field.minimum(), 0.0);
    QCOMPARE(field.maximum(), 1000000000.0);
}

void TestAmountField::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown"); // after leaving the field
    QTest::newRow("whole") << "1500" << 1500.0 << "1500,00";
    QTest::newRow("comma") << "1234,5" << 1234.5 << "1234,50";
    QTest::newRow("point read as comma") << "12.34" << 12.34 << "12,34";
    // The 9 never enters the field, so the result is 1.23 and not a rounded 1.24.
    QTest::newRow("third decimal refused") << "1,239" << 1.23 << "1,23";
    QTest::newRow("minus refused") << "-5" << 5.0 << "5,00";
    QTest::newRow("letters refused") << "7a" << 7.0 << "7,00";
    QTest::newRow("the top") << "1000000000" << 1000000000.0 << "1000000000,00";
    // Ten digits reach 1000000000; the eleventh would pass the maximum and is dropped, leaving the
    // amount as it was.
    QTest::newRow("over the top refused") << "10000000001" << 1000000000.0 << "1000000000,00";
    QTest::newRow("zero is empty") << "0" << 0.0 << "";
    QTest::newRow("comma only") << "," << 0.0 << "";
    QTest::newRow("blanks ignored") << "1 000" << 1000.0 << "1000,00";
}

void TestAmountField::typing()
{
    QFETCH(QString, keys);
    QFETCH(double, value);
    QFETCH(QString, shown);
    AmountField field;
    QSignalSpy changed(&field, &QDoubleSpinBox::valueChanged);
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, keys);
    field.interpretText();
    field.clearFocus();
    QCOMPARE(field.amount(), value);
    QVERIFY(field.amount() >= 0.0 && field.amount() <= AmountField::MAX_AMOUNT);
    QCOMPARE(field.textFromValue(field.amount()), shown);
    // valueChanged must fire exactly for the rows that end on a nonzero amount: "0" and "," leave
    // the starting 0 unchanged, so the spy stays empty.
    QCOMPARE(changed.isEmpty(), value == 0.0);
}

void TestAmountField::set_amount_data()
{
    // value: what the field shows; kept: what amount() gives while the shown
    // value is untouched (a stored amount the field cannot hold comes back
    // unchanged, one the store could not take back does not).
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("kept");
    QTest::newRow("plain") << 99.5 << 99.5 << "99,50" << 99.5;
    // value() gives 10.13 while amount() still gives 10.126, so an amount that is only loaded and
    // read back loses no digits.
    QTest::newRow("rounded to cents") << 10.126 << 10.13 << "10,13" << 10.126;
    QTest::newRow("negative") << -3.0 << 0.0 << "" << 0.0;
    QTest::newRow("too large") << 2e9 << 1e9 << "1000000000,00" << 2e9;
    QTest::newRow("beyond the store") << 1e14 << 1e9 << "1000000000,00" << 1e9;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0.0 << "" << 0.0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 0.0 << "" << 0.0;
    QTest::newRow("zero") << 0.0 << 0.0 << "" << 0.0;
}

void TestAmountField::set_amount()
{
    QFETCH(double, amount);
    QFETCH(double, value);
    QFETCH(QString, text);
    QFETCH(double, kept);
    AmountField field;
    field.set_amount(amount);
    QCOMPARE(field.value(), value);
    QCOMPARE(field.edit()->text(), text);
    QCOMPARE(field.amount(), kept);
    // Once the user changes the shown value, the field gives what it shows.
    field.show();
    field.setFocus();
    // Selecting all makes the 5 replace the text. Otherwise it would join the digits already
    // there, and the result would depend on the row.
    field.edit()->selectAll();
    QTest::keyClicks(&field, "5");
    field.interpretText();
    QCOMPARE(field.amount(), 5.0);
}

QTEST_MAIN(TestAmountField)
#include "test_amount_field.moc"
