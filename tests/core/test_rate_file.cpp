// Official rate files: each accepted form read from a small fixture, and
// malformed files refused whole with a message saying what was expected.
#include "core/errors.h"
#include "core/money/rate_file.h"

#include <QtTest>

// Feeds official rate files in XML, JSON and CSV to the parser and compares the rates, the
// detected format and the first and last date with expected values. Accepted forms are read from
// fixture files through read_rate_file, while malformed ones are given as bytes to
// parse_rate_file. A refusal must be a KelvoError whose text names the fault and the expected kind
// of file. This declaration lets a rate list be a column of a QtTest data table.
Q_DECLARE_METATYPE(QVector<OfficialRate>)

namespace {

QString fixture(const QString& name)
{
    // The test needs KELVO_SOURCE_DIR to hold the source directory; if it is unset, the path
    // starts at "/tests" and the fixtures are not found.
    return QString::fromLocal8Bit(qgetenv("KELVO_SOURCE_DIR")) + QStringLiteral("/tests/fixtures/rates/") + name;
}

OfficialRate rate(const QString& date, const QString& code, double value)
{
    // Text that does not fit the format gives an invalid date, not an error.
    return {QDate::fromString(date, QStringLiteral("dd.MM.yyyy")), code, value};
}

// Turns the list into text so that one string comparison covers all fields and a failure can print
// it. Seventeen significant digits are enough to tell any two different doubles apart.
QString show(const QVector<OfficialRate>& rates)
{
    QStringList parts;
    for (const OfficialRate& r : rates)
        parts << QStringLiteral("%1 %2 %3").arg(r.date.toString(Qt::ISODate), r.code).arg(r.rate, 0, 'g', 17);
    return parts.join(QStringLiteral("; "));
}

// The part every refusal shares, whatever the fault.
const QString EXPECTED_PART = QStringLiteral("Очікувався файл офіційних курсів");

} // namespace

class TestRateFile : public QObject {
    Q_OBJECT

private slots:
    void accepted_forms_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVector<OfficialRate>>("rates");
        // The order counts too: the comparison expects the rates in the sequence listed here.
        QTest::newRow("xml, a day") << "day.xml" << "XML"
                                    << QVector<OfficialRate>{rate("16.12.2026", "USD", 41.1234),
                                                             rate("16.12.2026", "EUR", 45.0071),
                                                             rate("16.12.2026", "JPY", 0.270415)};
        QTest::newRow("json, a period") << "period.json" << "JSON"
                                        << QVector<OfficialRate>{rate("14.12.2026", "USD", 41.0512),
                                                                 rate("15.12.2026", "USD", 41.1234),
                                                                 rate("15.12.2026", "EUR", 44.9)};
        // With ";" between fields the comma is free to be the decimal sign, so "41,0512" needs no
        // quotes.
        QTest::newRow("csv ';', decimal comma, BOM, CRLF")
            << "period_semicolon.csv" << "CSV"
            << QVector<OfficialRate>{rate("14.12.2026", "USD", 41.0512), rate("14.12.2026", "EUR", 44.9),
                                     rate("15.12.2026", "USD", 41.1234)};
        // Columns are found by their header names, not by position; a comma inside quotes does not
        // split the field.
        QTest::newRow("csv ',', fields in another order, a quoted comma")
            << "day_comma.csv" << "CSV"
            << QVector<OfficialRate>{rate("16.12.2026", "USD", 41.1234), rate("16.12.2026", "PLN", 10.55)};
    }

    void accepted_forms()
    {
        QFETCH(QString, file);
        QFETCH(QString, format);
        QFETCH(QVector<OfficialRate>, rates);
        const RateFile parsed = read_rate_file(fixture(file));
        QCOMPARE(parsed.format, format);
        QVERIFY2(show(parsed.rates) == show(rates), qPrintable(show(parsed.rates)));
        // The expected range is worked out from the listed rates whatever their order. Every row
        // must list at least one rate, since first() needs a non-empty list.
        QDate first = rates.first().date, last = rates.first().date;
        for (const OfficialRate& r : rates) {
            first = std::min(first, r.date);
            last = std::max(last, r.date);
        }
        QCOMPARE(parsed.first, first);
        QCOMPARE(parsed.last, last);
    }

    void malformed_files_are_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // a part of the message naming the fault
        // Only the rate and the date vary, so each fault built from this record has a single
        // cause.
        const QByteArray one_xml = "<exchange><currency><r030>840</r030><txt>Долар США</txt><rate>%1</rate>"
                                   "<cc>USD</cc><exchangedate>%2</exchangedate></currency></exchange>";
        const auto xml = [&](const char* rate, const char* date) {
            // Both values go into one arg() call, which fills the two places at once and never
            // rescans inserted text.
            return QString::fromUtf8(one_xml).arg(QString::fromUtf8(rate), QString::fromUtf8(date)).toUtf8();
        };
        QTest::newRow("empty") << QByteArray("  \n") << "файл порожній";
        // The parser gets no file name, so the form is judged by content; plain text fails for
        // want of a known field.
        QTest::newRow("plain text") << QByteArray("курс долара 41,12") << "немає поля «cc»";
        QTest::newRow("other xml root") << QByteArray("<rates><currency/></rates>") << "<exchange>";
        QTest::newRow("other xml element") << QByteArray("<exchange><item><cc>USD</cc></item></exchange>")
                                           << "<item>";
        QTest::newRow("broken xml") << QByteArray("<exchange><currency><cc>USD</cc></exchange>") << "XML пошкоджений";
        // Records are counted from 1 in messages.
        QTest::newRow("xml without rate")
            << QByteArray("<exchange><currency><cc>USD</cc><exchangedate>16.12.2026</exchangedate></currency></exchange>")
            << "у записі 1 немає поля «rate»";
        QTest::newRow("xml, no records") << QByteArray("<exchange></exchange>") << "немає жодного курсу";
        QTest::newRow("zero rate") << xml("0", "16.12.2026") << "«0» не є додатним числом";
        QTest::newRow("negative rate") << xml("-41.1", "16.12.2026") << "«-41.1» не є додатним числом";
        QTest::newRow("rate in words") << xml("сорок", "16.12.2026") << "«сорок» не є додатним числом";
        // 4e1 would be 40 as a floating-point number, but only plain decimal notation is accepted.
        QTest::newRow("rate with exponent") << xml("4e1", "16.12.2026") << "«4e1» не є додатним числом";
        // The pattern fits, but February has no 31st day, so the calendar is checked as well.
        QTest::newRow("impossible date") << xml("41.1", "31.02.2026") << "«31.02.2026» не є датою";
        QTest::newRow("iso date") << xml("41.1", "2026-12-16") << "«2026-12-16» не є датою";
        // A single valid record is still refused when it is not inside an array.
        QTest::newRow("json object") << QByteArray(R"({"cc":"USD","rate":41.1,"exchangedate":"16.12.2026"})")
                                     << "JSON не є масивом";
        QTest::newRow("json, not objects") << QByteArray("[1, 2]") << "запис 1 JSON не є об'єктом";
        QTest::newRow("json, rate as object")
            << QByteArray(R"([{"cc":"USD","rate":{"v":1},"exchangedate":"16.12.2026"}])") << "не є додатним числом";
        // The first record is complete, yet the fault in the second refuses the whole file.
        QTest::newRow("json, second record without a date")
            << QByteArray(R"([{"cc":"USD","rate":41.1,"exchangedate":"16.12.2026"},{"cc":"EUR","rate":45}])")
            << "у записі 2 немає поля «exchangedate»";
        QTest::newRow("json, broken") << QByteArray(R"([{"cc":"USD",)") << "JSON пошкоджений";
        QTest::newRow("json, bad code")
            << QByteArray(R"([{"cc":"US DOLLAR","rate":41.1,"exchangedate":"16.12.2026"}])") << "«US DOLLAR»";
        QTest::newRow("csv without the rate column") << QByteArray("cc;exchangedate\nUSD;16.12.2026\n")
                                                     << "немає поля «rate»";
        // The header is row 1, so the first data row is reported as 2. The comma in "41,1" does
        // not split, which leaves two fields.
        QTest::newRow("csv, short row") << QByteArray("cc;rate;exchangedate\nUSD;41,1\n") << "у рядку 2 CSV 2 полів";
        QTest::newRow("csv, header only") << QByteArray("cc;rate;exchangedate\n") << "немає жодного курсу";
        QTest::newRow("csv, open quote") << QByteArray("cc;rate;exchangedate\nUSD;\"41,1;16.12.2026\n")
                                         << "лапки не закрито";
        // 41.1 and 41.2 for the same currency and day contradict each other, and neither is
        // preferred.
        QTest::newRow("two rates for one day")
            << QByteArray("cc;rate;exchangedate\nUSD;41,1;16.12.2026\nUSD;41,2;16.12.2026\n") << "два різні курси";
        // The bytes 0xFF and 0xFE cannot occur in UTF-8 text.
        QTest::newRow("not utf-8") << QByteArray("cc;rate;exchangedate\n\xff\xfe;1;16.12.2026\n") << "UTF-8";
    }

    void malformed_files_are_refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        try {
            const RateFile parsed = parse_rate_file(bytes);
            // Reached only if the parser did not throw; the message then lists what it accepted.
            QFAIL(qPrintable(QStringLiteral("accepted: %1").arg(show(parsed.rates))));
        } catch (const KelvoError& e) {
            // Three checks cover the fixed opening, the particular fault and the description of
            // the expected file.
            QVERIFY2(e.text().startsWith(QStringLiteral("Файл курсів не прийнято: ")), qPrintable(e.text()));
            QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
            QVERIFY2(e.text().contains(EXPECTED_PART), qPrintable(e.text()));
        }
    }

    // The same rate twice (a period file may repeat a day) is one rate.
    void a_repeated_rate_counts_once()
    {
        // Code case and decimal sign differ between the rows, so both must be normalised before
        // they are compared: "usd" becomes USD, and "41,1" equals "41.1".
        const RateFile parsed = parse_rate_file("cc;rate;exchangedate\nUSD;41,1;16.12.2026\nusd;41.1;16.12.2026\n");
        QCOMPARE(parsed.rates.size(), 1);
        QCOMPARE(parsed.rates.first().code, QString("USD"));
    }

    void unreadable_file_is_an_error()
    {
        // A file that cannot be opened raises the same error type as one that is malformed.
        QVERIFY_THROWS_EXCEPTION(KelvoError, read_rate_file(fixture("no-such-file.xml")));
    }
};

QTEST_GUILESS_MAIN(TestRateFile)
#include "test_rate_file.moc"
