// Currency labels of the currency drop-downs and the currency font.
#include "core/store/repository.h"
#include "ui/currency_widgets.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QtTest>

using namespace currency_look;

// Checks label and font functions by their return values, without showing a widget. The labels are
// tested against fixed texts first, then one kind of record against another, so a fault in a
// record type shows apart from a fault in the rule.
class TestCurrencyWidgets : public QObject {
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void record_kinds_agree();
    void bare_codes_data();
    void bare_codes();
    void font_size_data();
    void font_size();
    void font_family_is_first_installed();
};

void TestCurrencyWidgets::labels_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("joined");
    QTest::addColumn<QString>("spaced");
    // The usual case: symbol and code, with one space between them in the spaced form and none in
    // the joined one.
    QTest::newRow("USD") << "USD" << "$" << "$USD" << "$ USD";
    QTest::newRow("EUR") << "EUR" << "€" << "€EUR" << "€ EUR";
    QTest::newRow("CAD") << "CAD" << "C$" << "C$CAD" << "C$ CAD";
    QTest::newRow("PLN") << "PLN" << "zł" << "złPLN" << "zł PLN";
    // A symbol equal to the code is not written twice, so both forms shrink to the code.
    QTest::newRow("CHF symbol is the code") << "CHF" << "CHF" << "CHF" << "CHF";
    // UAH stands alone even with a symbol given. The code is compared without regard to case, and
    // an empty code counts as UAH, so the "$" two rows below is dropped.
    QTest::newRow("UAH whatever its symbol") << "UAH" << "₴" << "UAH" << "UAH";
    QTest::newRow("hryvnia in lower case") << "uah" << "грн" << "UAH" << "UAH";
    QTest::newRow("empty code is UAH") << "" << "$" << "UAH" << "UAH";
    QTest::newRow("empty symbol") << "GBP" << "" << "GBP" << "GBP";
    QTest::newRow("blank symbol trimmed") << "GBP" << "   " << "GBP" << "GBP";
    // The code is raised to upper case and the symbol trimmed before they are joined: "usd" and "
    // $ " give "$USD".
    QTest::newRow("lower-case code, padded symbol") << "usd" << " $ " << "$USD" << "$ USD";
}

void TestCurrencyWidgets::labels()
{
    QFETCH(QString, code);
    QFETCH(QString, symbol);
    QFETCH(QString, joined);
    QFETCH(QString, spaced);
    const QVariantMap record{{QStringLiteral("code"), code}, {QStringLiteral("symbol"), symbol}};
    // Called without a form, the function must give the joined label; the two short-named
    // functions must agree with the matching form.
    QCOMPARE(_currency_label_for_combo(record), joined);
    QCOMPARE(_currency_label_for_combo(record, CurrencyLabelForm::Joined), joined);
    QCOMPARE(_currency_label_joined(record), joined);
    QCOMPARE(_currency_label_for_combo(record, CurrencyLabelForm::Spaced), spaced);
    QCOMPARE(_currency_label_spaced(record), spaced);
}

void TestCurrencyWidgets::record_kinds_agree()
{
    // Rows from the store, catalog entries and maps give the same labels.
    for (const CurrencyInfo& info : CURRENCY_CATALOG) {
        const QVariantMap map{{QStringLiteral("code"), info.code}, {QStringLiteral("symbol"), info.symbol}};
        // The map is the yardstick, since labels() has tested it against fixed texts. The row is
        // built from the same map, so a difference comes from the way a record is read.
        const Row row = Row::from_map(map);
        for (auto form : {CurrencyLabelForm::Joined, CurrencyLabelForm::Spaced}) {
            QCOMPARE(_currency_label_for_combo(info, form), _currency_label_for_combo(map, form));
            QCOMPARE(_currency_label_for_combo(row, form), _currency_label_for_combo(map, form));
        }
    }
    // Pins the order of the catalog as well: its first entry has to be UAH.
    QCOMPARE(_currency_label_for_combo(CURRENCY_CATALOG.first()), QStringLiteral("UAH"));
}

void TestCurrencyWidgets::bare_codes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("label");
    QTest::newRow("usd") << "usd" << "USD";
    QTest::newRow("CHF") << "CHF" << "CHF";
    QTest::newRow("empty") << "" << "UAH";
    // A bare code carries no symbol, so both forms give the code alone, trimmed and in upper case.
    QTest::newRow("padded") << " eur " << "EUR";
}

void TestCurrencyWidgets::bare_codes()
{
    QFETCH(QString, code);
    QFETCH(QString, label);
    QCOMPARE(_currency_label_for_combo(code), label);
    QCOMPARE(_currency_label_for_combo(code, CurrencyLabelForm::Spaced), label);
}

void TestCurrencyWidgets::font_size_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<bool>("given");
    QTest::addColumn<int>("size");
    // Nine points is the fallback for zero, for a negative size and for no size.
    QTest::newRow("zero") << 0.0 << true << 9;
    QTest::newRow("none") << 0.0 << false << 9;
    QTest::newRow("eleven") << 11.0 << true << 11;
    QTest::newRow("negative") << -4.0 << true << 9;
    // A fraction is not rounded: 10.5 gives 9, not 10 or 11.
    QTest::newRow("fraction") << 10.5 << true << 9;
}

void TestCurrencyWidgets::font_size()
{
    QFETCH(double, requested);
    QFETCH(bool, given);
    QFETCH(int, size);
    // With `given` false the function is called without arguments, which tests its defaults: 9
    // points and not bold.
    const QFont font = given ? _best_currency_font(requested) : _best_currency_font();
    QCOMPARE(font.pointSize(), size);
    QVERIFY(!font.bold());
    QVERIFY(_best_currency_font(requested, true).bold());
}

void TestCurrencyWidgets::font_family_is_first_installed()
{
    // In order of preference; the first family found on this machine wins, so the expected name is
    // worked out here and not fixed.
    const QStringList wanted = {"Cambria Math", "Segoe UI Symbol", "Segoe UI Emoji", "DejaVu Sans", "Arial Unicode MS",
                                "Segoe UI"};
    const QStringList installed = QFontDatabase::families();
    // Stands when none of the wanted families is installed.
    QString expected = QGuiApplication::font().family();
    for (const QString& family : wanted) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            expected = family;
            break;
        }
    }
    // Lower case on both sides, because the search above ignores case and the two spellings may
    // differ.
    QCOMPARE(_best_currency_font(11, true).family().toLower(), expected.toLower());
}

QTEST_MAIN(TestCurrencyWidgets)
#include "test_currency_widgets.moc"
