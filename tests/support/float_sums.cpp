#include "support/float_sums.h"

#include <QtTest>

namespace {

QList<double> repeated(double amount, int count) { return QList<double>(count, amount); }

} // namespace

void add_float_sum_cases()
{
    QTest::addColumn<QList<double>>("amounts");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("plain");

    // 0.30000000000000004 as reals.
    QTest::newRow("0.1 + 0.2") << QList<double>{0.1, 0.2} << "UAH" << qint64(30) << "0,30 грн"
                               << "нуль гривень 30 копійок" << "0.30";
    // 5.699999999999996 as reals.
    QTest::newRow("57 payments of 0.10 against 5.70")
        << repeated(0.1, 57) << "USD" << qint64(570) << "5.70 USD" << "п'ять доларів США 70 центів" << "5.70";
    // 6999.999999998808 as reals.
    QTest::newRow("10,000 x 0.70") << repeated(0.7, 10000) << "UAH" << qint64(700000) << "7000,00 грн"
                                   << "сім тисяч гривень 00 копійок" << "7000.00";
    // A price of 100.00 split in 57 parts of 1.7543859649...: each line shows
    // 1.75 and the lines add up to 99.75, where the reals give 100.00.
    QTest::newRow("100.00 split in 57 payments")
        << repeated(100.0 / 57.0, 57) << "UAH" << qint64(9975) << "99,75 грн"
        << "дев'яносто дев'ять гривень 75 копійок" << "99.75";
    // Each 0.145 is 0.14 (the real lies below the half); the reals add to 0.29.
    QTest::newRow("0.145 + 0.145") << QList<double>{0.145, 0.145} << "EUR" << qint64(28) << "0.28 EUR"
                                   << "нуль євро 28 центів" << "0.28";
}
