// Date field: calendar pop-up, the "yyyy-MM-dd" form and reading stored dates.
#include "ui/widgets/date_field.h"

#include <QtTest>

// Checks the field through its "yyyy-MM-dd" text: its starting state, then which stored texts it
// accepts and what date it shows after one it refuses.
class TestDateField : public QObject {
    Q_OBJECT
private slots:
    void starts_today_with_calendar();
    void set_iso_text_data();
    void set_iso_text();
};

void TestDateField::starts_today_with_calendar()
{
    DateField field;
    QVERIFY(field.calendarPopup());
    QCOMPARE(field.date(), QDate::currentDate());
    QCOMPARE(field.displayFormat(), QString("yyyy-MM-dd"));
    QCOMPARE(field.iso_text(), QDate::currentDate().toString("yyyy-MM-dd"));
}

void TestDateField::set_iso_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("iso"); // empty: today
    QTest::newRow("date") << "2024-03-05" << true << "2024-03-05";
    QTest::newRow("no leading zeros") << "2024-3-5" << true << "2024-03-05";
    // The time after the date is dropped, so a stored timestamp can be read.
    QTest::newRow("with a time") << "2023-12-31 10:20:30" << true << "2023-12-31";
    QTest::newRow("leap day") << "2024-02-29" << true << "2024-02-29";
    // 2023 is not a leap year; the text is refused, not moved to 1 March.
    QTest::newRow("no such day") << "2023-02-29" << false << "";
    QTest::newRow("day first") << "05.03.2024" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("words") << "yesterday" << false << "";
}

void TestDateField::set_iso_text()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, iso);
    DateField field;
    // Neither today nor a date in the table, so a refused text that left the old date in place
    // would fail: the field must go to today.
    field.setDate(QDate(2001, 1, 1));
    QCOMPARE(field.set_iso_text(text), ok);
    QCOMPARE(field.iso_text(), iso.isEmpty() ? QDate::currentDate().toString("yyyy-MM-dd") : iso);
}

QTEST_MAIN(TestDateField)
#include "test_date_field.moc"
