// Money figures, currency codes and amounts in Ukrainian words.
#include "core/documents/pdf_documents.h"

#include <QtTest>

using namespace pdf_documents;
using namespace money;

// Checks how money is printed: figures, currency codes and symbols, plural forms, rounding to
// hundredths and amounts spelled out in Ukrainian. Apart from two slots, the checks come in pairs:
// a slot ending in _data fills a table, and the slot of the same base name runs once per row and
// fetches the columns by name, with the types they were added with. The slots share no state.
// Strings are compared in full, so a changed space, comma or apostrophe is a failure.
class TestMoneyWords : public QObject {
    Q_OBJECT

private slots:
    void num_to_words_data();
    void num_to_words();
    void total_lines_data();
    void total_lines();
    void plural_data();
    void plural();
    void normalize_codes_data();
    void normalize_codes();
    void every_symbol_normalises_to_its_code();
    void symbols_data();
    void symbols();
    void money_figures_data();
    void money_figures();
    void value_display_data();
    void value_display();
    void split_rounding_data();
    void split_rounding();
    void trillion_and_more_fails_data();
    void trillion_and_more_fails();
    void largest_amount_with_words();
};

void TestMoneyWords::num_to_words_data()
{
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("masculine");
    QTest::addColumn<QString>("feminine");
    // Nine has one form for both genders, so this text serves as both expectations.
    const QString big = QStringLiteral("дев'ятсот дев'яносто дев'ять мільйонів дев'ятсот дев'яносто дев'ять тисяч "
                                       "дев'ятсот дев'яносто дев'ять");
    // The requested gender shows only in a final one or two: 21 gives один or одна, while 111
    // reads the same in both columns. Inside the number each group keeps its own gender: 21000 has
    // одна тисяча and 21000000 один мільйон in both columns, and 1001001 differs in its last word
    // alone.
    const struct {
        qint64 n;
        const char* m;
        const char* f;
    } rows[] = {
        {0, "нуль", "нуль"},
        {1, "один", "одна"},
        {2, "два", "дві"},
        {21, "двадцять один", "двадцять одна"},
        {110, "сто десять", "сто десять"},
        {111, "сто одинадцять", "сто одинадцять"},
        {119, "сто дев'ятнадцять", "сто дев'ятнадцять"},
        {1002, "одна тисяча два", "одна тисяча дві"},
        {2000, "дві тисячі", "дві тисячі"},
        {5000, "п'ять тисяч", "п'ять тисяч"},
        {12000, "дванадцять тисяч", "дванадцять тисяч"},
        {21000, "двадцять одна тисяча", "двадцять одна тисяча"},
        {101000, "сто одна тисяча", "сто одна тисяча"},
        {1000000, "один мільйон", "один мільйон"},
        {2000000, "два мільйони", "два мільйони"},
        {5000000, "п'ять мільйонів", "п'ять мільйонів"},
        {21000000, "двадцять один мільйон", "двадцять один мільйон"},
        {1001001, "один мільйон одна тисяча один", "один мільйон одна тисяча одна"},
        {40, "сорок", "сорок"},
        {90, "дев'яносто", "дев'яносто"},
        {200, "двісті", "двісті"},
        {312, "триста дванадцять", "триста дванадцять"},
        {1000, "одна тисяча", "одна тисяча"},
        {14000, "чотирнадцять тисяч", "чотирнадцять тисяч"},
        {44000, "сорок чотири тисячі", "сорок чотири тисячі"},
    };
    for (const auto& r : rows)
        QTest::addRow("%lld", r.n) << r.n << QString::fromUtf8(r.m) << QString::fromUtf8(r.f);
    QTest::addRow("999999999") << qint64(999999999) << big << big;
}

void TestMoneyWords::num_to_words()
{
    QFETCH(qint64, number);
    QFETCH(QString, masculine);
    QFETCH(QString, feminine);
    // The gender flag defaults to masculine, so leaving it out must equal an explicit false.
    QCOMPARE(_num_to_words_uk(number), masculine);
    QCOMPARE(_num_to_words_uk(number, false), masculine);
    QCOMPARE(_num_to_words_uk(number, true), feminine);
}

void TestMoneyWords::total_lines_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("line");
    // A hryvnia figure has a comma and two decimals, and its kopiykas are spelled out even at
    // zero. Other currencies use a dot and their code, and drop the hundredths when there are
    // none. So 21.05 UAH splits into 21 and 5: 21 takes the feminine одна гривня, and 5 is padded
    // to 05 and takes копійок, whereas 21.02 USD ends in an unpadded 2 центи.
    const struct {
        double amount;
        const char* code;
        const char* line;
    } rows[] = {
        {0, "UAH", "0,00 грн (нуль гривень 00 копійок)"},
        {1, "UAH", "1,00 грн (одна гривня 00 копійок)"},
        {2, "UAH", "2,00 грн (дві гривні 00 копійок)"},
        {11, "UAH", "11,00 грн (одинадцять гривень 00 копійок)"},
        {21.05, "UAH", "21,05 грн (двадцять одна гривня 05 копійок)"},
        {1234.5, "UAH", "1234,50 грн (одна тисяча двісті тридцять чотири гривні 50 копійок)"},
        {0.999, "UAH", "1,00 грн (одна гривня 00 копійок)"},
        // Kopiykas take the form their count asks for.
        {10.005, "UAH", "10,01 грн (десять гривень 01 копійка)"},
        {5.02, "UAH", "5,02 грн (п'ять гривень 02 копійки)"},
        {3.11, "UAH", "3,11 грн (три гривні 11 копійок)"},
        {4.21, "UAH", "4,21 грн (чотири гривні 21 копійка)"},
        {22.22, "UAH", "22,22 грн (двадцять дві гривні 22 копійки)"},
        {1, "EUR", "1 EUR (один євро)"},
        // Words state the hundredths the figure shows.
        {99.5, "EUR", "99.50 EUR (дев'яносто дев'ять євро 50 центів)"},
        {0.01, "EUR", "0.01 EUR (нуль євро 1 цент)"},
        {1, "USD", "1 USD (один долар США)"},
        {2, "USD", "2 USD (два долари США)"},
        {5, "USD", "5 USD (п'ять доларів США)"},
        {100, "USD", "100 USD (сто доларів США)"},
        {0.99, "USD", "0.99 USD (нуль доларів США 99 центів)"},
        {21.02, "USD", "21.02 USD (двадцять один долар США 2 центи)"},
        {1500, "PLN", "1500 PLN (одна тисяча п'ятсот польських злотих)"},
        {2.5, "PLN", "2.50 PLN (два польські злоті 50 грошів)"},
        {21, "gbp", "21 GBP (двадцять один англійський фунт)"},
        {3.03, "GBP", "3.03 GBP (три англійські фунти 3 пенси)"},
        {1.01, "BGN", "1.01 BGN (один болгарський лев 1 стотинка)"},
        // A feminine currency takes the feminine numeral, as the hryvnia does.
        {1, "CZK", "1 CZK (одна чеська крона)"},
        {22, "CZK", "22 CZK (двадцять дві чеські крони)"},
        {99.5, "CZK", "99.50 CZK (дев'яносто дев'ять чеських крон 50/100)"},
        {7.05, "HUF", "7.05 HUF (сім угорських форинтів 05/100)"},
        // Spellings and empty codes are normalised first.
        {5, "грн", "5,00 грн (п'ять гривень 00 копійок)"},
        {3, "", "3,00 грн (три гривні 00 копійок)"},
        {7, "$", "7 USD (сім доларів США)"},
        {12, "jpy", "12 JPY (дванадцять JPY)"},
        {12.3, "jpy", "12.30 JPY (дванадцять JPY 30/100)"},
        // Billions are masculine.
        {1e9, "UAH", "1000000000,00 грн (один мільярд гривень 00 копійок)"},
        {2000000001.5, "USD", "2000000001.50 USD (два мільярди один долар США 50 центів)"},
    };
    // %g keeps six significant digits, so 2000000001.5 is named 2e+09 USD; the amount itself is
    // passed on in full.
    for (const auto& r : rows)
        QTest::addRow("%g %s", r.amount, r.code) << r.amount << QString::fromUtf8(r.code) << QString::fromUtf8(r.line);
}

void TestMoneyWords::total_lines()
{
    QFETCH(double, amount);
    QFETCH(QString, code);
    QFETCH(QString, line);
    // Figure and words must come from the same rounding: 0.999 has to read 1,00 and одна гривня,
    // not 1,00 beside нуль.
    QCOMPARE(_templated_total_text(amount, code), line);
}

void TestMoneyWords::plural_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("form");
    // The sign does not count, so -1 takes the form of 1.
    for (qint64 n : {1, 21, 101, -1})
        QTest::addRow("%lld", n) << n << QStringLiteral("one");
    // A last digit of two to four selects this form, unless the number ends in 12 to 14.
    for (qint64 n : {2, 3, 4, 22, 104})
        QTest::addRow("%lld", n) << n << QStringLiteral("few");
    // The teens stay here in higher hundreds too, which is why 111 and 112 stand beside 11 and 12.
    for (qint64 n : {0, 5, 11, 12, 14, 15, 20, 111, 112, 1000})
        QTest::addRow("%lld", n) << n << QStringLiteral("many");
}

void TestMoneyWords::plural()
{
    QFETCH(qint64, n);
    QFETCH(QString, form);
    QCOMPARE(_plural_uk(n, QStringLiteral("one"), QStringLiteral("few"), QStringLiteral("many")), form);
}

void TestMoneyWords::normalize_codes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    // Whitespace around the text is cut, tabs and newlines included, and letter case does not
    // matter. Blank text means hryvnia. A code with no symbol of its own, such as jpy, comes back
    // in capitals and is not an error.
    const struct {
        const char* text;
        const char* code;
    } rows[] = {
        {"гривень", "UAH"}, {"₴", "UAH"}, {"  uah ", "UAH"}, {"", "UAH"}, {"   ", "UAH"},
        {"Грн", "UAH"}, {"ГРИВНЯ", "UAH"}, {"долари", "USD"}, {"ДОЛАРІВ", "USD"}, {"долар", "USD"},
        {"євро", "EUR"}, {"Євро", "EUR"}, {"€", "EUR"}, {"c$", "CAD"}, {"zł", "PLN"}, {"Zł", "PLN"},
        {"kč", "CZK"}, {"Kč", "CZK"}, {"lei", "RON"}, {"Лв", "BGN"}, {"l", "MDL"}, {"ft", "HUF"},
        {"дин", "RSD"}, {"£", "GBP"}, {"chf", "CHF"}, {"jpy", "JPY"}, {"usd", "USD"}, {"\tEur\n", "EUR"},
    };
    for (const auto& r : rows)
        QTest::addRow("%s", r.text) << QString::fromUtf8(r.text) << QString::fromUtf8(r.code);
    // A null QString is distinct from an empty one in Qt, yet it must give the same default.
    QTest::addRow("null") << QString() << QStringLiteral("UAH");
}

void TestMoneyWords::normalize_codes()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    QCOMPARE(normalize_currency_code(text), code);
}

void TestMoneyWords::every_symbol_normalises_to_its_code()
{
    // A currency added here with a symbol already in use would fail, because one symbol can lead
    // back to a single code only.
    const QStringList codes = {"UAH", "USD", "EUR", "CAD", "PLN", "CZK", "RON", "BGN", "MDL", "HUF", "RSD", "GBP", "CHF"};
    for (const QString& code : codes) {
        const QString symbol = currency_symbol(code);
        // Blank text normalises to UAH, so for UAH an empty symbol would pass the comparisons
        // below; this check catches it.
        QVERIFY2(!symbol.isEmpty(), qPrintable(code));
        QCOMPARE(normalize_currency_code(symbol), code);
        // Lowering changes symbols such as C$, Kč and Ft, so both spellings have to be recognised.
        QCOMPARE(normalize_currency_code(symbol.toLower()), code);
    }
}

void TestMoneyWords::symbols_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("symbol");
    // The code is normalised before the lookup, as " eur " shows. Where there is no symbol, the
    // code in capitals takes its place.
    const struct {
        const char* code;
        const char* symbol;
    } rows[] = {
        {"UAH", "грн"}, {"usd", "$"}, {" eur ", "€"}, {"CAD", "C$"}, {"PLN", "zł"}, {"CZK", "Kč"},
        {"RON", "lei"}, {"BGN", "лв"}, {"MDL", "L"}, {"HUF", "Ft"}, {"RSD", "дин"}, {"GBP", "£"},
        {"CHF", "CHF"}, {"jpy", "JPY"}, {"", "грн"},
    };
    for (const auto& r : rows)
        QTest::addRow("%s", r.code) << QString::fromUtf8(r.code) << QString::fromUtf8(r.symbol);
}

void TestMoneyWords::symbols()
{
    QFETCH(QString, code);
    QFETCH(QString, symbol);
    QCOMPARE(currency_symbol(code), symbol);
}

void TestMoneyWords::money_figures_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    // This format keeps the dot for hryvnias as well, unlike the one checked in value_display.
    QTest::newRow("uah") << 1500.0 << "UAH" << QStringLiteral("1500.00 грн");
    QTest::newRow("usd") << 99.5 << "USD" << QStringLiteral("99.50 $");
    QTest::newRow("no grouping") << 1234567.891 << "EUR" << QStringLiteral("1234567.89 €");
    QTest::newRow("unknown") << 3.0 << "xyz" << QStringLiteral("3.00 XYZ");
    QTest::newRow("empty code") << 0.0 << "" << QStringLiteral("0.00 грн");
}

void TestMoneyWords::money_figures()
{
    QFETCH(double, amount);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(format_money(amount, code), text);
    // The QVariant overload must agree with the plain one, and an invalid QVariant counts as zero.
    QCOMPARE(format_money(QVariant(amount), code), text);
    QCOMPARE(format_money(QVariant(), QStringLiteral("UAH")), QStringLiteral("0.00 грн"));
}

void TestMoneyWords::value_display_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    // Hryvnias keep two decimals even when whole, as in 7,00. Other currencies show them only when
    // needed, and the code in place of the symbol: 100 USD, but 99.50 EUR.
    QTest::newRow("uah") << 1234.5 << "UAH" << QStringLiteral("1234,50 грн");
    QTest::newRow("uah spelling") << 7.0 << "₴" << QStringLiteral("7,00 грн");
    QTest::newRow("usd whole") << 100.0 << "USD" << QStringLiteral("100 USD");
    QTest::newRow("eur fraction") << 99.5 << "EUR" << QStringLiteral("99.50 EUR");
    QTest::newRow("symbol normalised") << 5.0 << "$" << QStringLiteral("5 USD");
    QTest::newRow("no grouping") << 1500000.0 << "PLN" << QStringLiteral("1500000 PLN");
}

void TestMoneyWords::value_display()
{
    QFETCH(double, amount);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(_money_value_display(amount, code), text);
}

void TestMoneyWords::split_rounding_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<int>("hundredths");
    // The exact binary value decides. The double for 2.675 lies slightly below it and gives 67,
    // while 0.125 and 0.375 are held exactly and go to the even neighbour: 12.5 becomes 12 and
    // 37.5 becomes 38. Multiplying by 100 first would lose this, since 2.675 * 100 comes out as
    // exactly 267.5.
    QTest::newRow("2.675 below the tie") << 2.675 << qint64(2) << 67;
    QTest::newRow("0.125 tie to even") << 0.125 << qint64(0) << 12;
    QTest::newRow("0.375 tie to even") << 0.375 << qint64(0) << 38;
    // 99.9 hundredths round to 100, which must move into the whole part and leave 0 behind.
    QTest::newRow("0.999 carries") << 0.999 << qint64(1) << 0;
    QTest::newRow("10.005") << 10.005 << qint64(10) << 1;
    QTest::newRow("plain") << 21.05 << qint64(21) << 5;
}

void TestMoneyWords::split_rounding()
{
    QFETCH(double, amount);
    QFETCH(qint64, whole);
    QFETCH(int, hundredths);
    const MoneyParts p = _split_amount(amount);
    QCOMPARE(p.whole, whole);
    QCOMPARE(p.hundredths, hundredths);
}

void TestMoneyWords::trillion_and_more_fails_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("code");
    QTest::newRow("uah trillion") << 1e12 << "UAH";
    QTest::newRow("usd trillion") << 1e12 << "USD";
    // This amount is below the limit until rounding to hundredths carries it to a trillion, so the
    // limit must hold for the rounded value.
    QTest::newRow("carry to a trillion") << 999999999999.999 << "UAH";
    QTest::newRow("huge") << 1e15 << "EUR";
    // Infinity has no whole part to spell, and converting it to an integer is undefined in C++.
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "UAH";
}

void TestMoneyWords::trillion_and_more_fails()
{
    QFETCH(double, amount);
    QFETCH(QString, code);
    QVERIFY_THROWS_EXCEPTION(KelvoError, _currency_words(amount, code));
    QVERIFY_THROWS_EXCEPTION(KelvoError, _templated_total_text(amount, code));
    // The user reads why in Ukrainian.
    try {
        // This call is repeated only to read the message; the check above has already established
        // that it throws.
        _templated_total_text(amount, code);
    } catch (const KelvoError& e) {
        QVERIFY2(e.text().contains(QStringLiteral("Сума")), qPrintable(e.text()));
        QVERIFY2(!e.text().contains(QStringLiteral("Amount")), qPrintable(e.text()));
    }
}

void TestMoneyWords::largest_amount_with_words()
{
    // Near a trillion neighbouring doubles are about 0.0001 apart, so the 99 hundredths survive in
    // the argument.
    QCOMPARE(_currency_words(999999999999.99, QStringLiteral("UAH")),
             QStringLiteral("дев'ятсот дев'яносто дев'ять мільярдів дев'ятсот дев'яносто дев'ять мільйонів "
                            "дев'ятсот дев'яносто дев'ять тисяч дев'ятсот дев'яносто дев'ять гривень 99 копійок"));
    // The number speller keeps the same limit for plain integers.
    QVERIFY_THROWS_EXCEPTION(KelvoError, _num_to_words_uk(1000000000000));
}

// This entry point creates a QCoreApplication, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestMoneyWords)
#include "test_money_words.moc"
