// Amounts in words checked against ICU: its rule-based Ukrainian spell-out
// gives the numbers in both genders, its currency data the declined currency
// names, and its plural rules the form of every count.
#include "core/documents/pdf_documents.h"

#include <QRandomGenerator>
#include <QtTest>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/rbnf.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <memory>

using namespace pdf_documents;
using namespace money;

namespace {

// Returns a copy, so the result stays valid after the ICU string is gone.
QString from_icu(const icu::UnicodeString& text)
{
    // The length is passed because getBuffer() does not promise a terminating null.
    QString out = QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
    // ICU writes the modifier letter apostrophe; the documents use the plain one.
    out.replace(QChar(0x02BC), QLatin1Char('\''));
    return out;
}

// The hundredths' names as Ukrainian writes them; currencies left out write
// their hundredths as a fraction of a hundred.
struct MinorName {
    const char* code;
    const char* one;
    const char* few;
    const char* many;
};

// CZK, RON, MDL, HUF, RSD and KLV have no entry, so expected_minor gives them the fraction, as in
// 05/100.
const MinorName MINOR_NAMES[] = {
    {"UAH", "копійка", "копійки", "копійок"}, {"USD", "цент", "центи", "центів"},
    {"EUR", "цент", "центи", "центів"},       {"CAD", "цент", "центи", "центів"},
    {"PLN", "грош", "гроші", "грошів"},       {"BGN", "стотинка", "стотинки", "стотинок"},
    {"GBP", "пенс", "пенси", "пенсів"},       {"CHF", "сантим", "сантими", "сантимів"},
};

// KLV is not an ISO 4217 code and covers the case where the code itself is printed as the currency
// name.
const char* const CODES[] = {"UAH", "USD", "EUR", "CAD", "PLN", "CZK", "RON",
                             "BGN", "MDL", "HUF", "RSD", "GBP", "CHF", "KLV"};

} // namespace

// Builds each expected text from ICU and compares it with the words under test. expected_words
// splits an integer count of hundredths, takes the number from icu_words in the gender that
// feminine_currency finds, and adds the currency name and the hundredths in the forms chosen by
// category. The two ICU objects are made once in initTestCase, and the helpers dereference them
// unchecked, so nothing may call a helper earlier. The expectation starts from integers while the
// tested code receives a double, so rounding errors show up as differences.
class TestMoneyWordsReference : public QObject {
    Q_OBJECT

    std::unique_ptr<icu::RuleBasedNumberFormat> spellout_;
    std::unique_ptr<icu::PluralRules> plurals_;

    // The flag picks one of two ICU rule sets; it affects the final one or two, not the gender of
    // the thousands or millions.
    QString icu_words(qint64 n, bool feminine) const
    {
        icu::UnicodeString out;
        icu::FieldPosition pos;
        UErrorCode status = U_ZERO_ERROR;
        spellout_->format(static_cast<int64_t>(n),
                          icu::UnicodeString(feminine ? "%spellout-cardinal-feminine" : "%spellout-cardinal-masculine"),
                          out, pos, status);
        // QVERIFY returns without a value and cannot be used in a function that returns a string,
        // so a failure aborts the run.
        if (U_FAILURE(status))
            qFatal("ICU spell-out failed for %lld: %s", n, u_errorName(status));
        return from_icu(out);
    }

    QString category(qint64 n) const
    {
        std::string name;
        // The remainder fits int32_t, which amounts up to 999999999999 do not. It keeps the last
        // two digits, and the Ukrainian rules for whole numbers look no further: 21021021021
        // becomes 21021, still "one".
        plurals_->select(static_cast<int32_t>(n % 1000000)).toUTF8String(name);
        return QString::fromStdString(name);
    }

    // ICU's name of the currency for a count of `n`; the hryvnia is named
    // without its adjective, as on every Ukrainian invoice. Unknown codes
    // are written as the code.
    QString icu_currency_name(const QString& code, qint64 n) const
    {
        icu::UnicodeString iso(code.toLatin1().constData());
        UErrorCode status = U_ZERO_ERROR;
        UBool is_choice = false;
        int32_t length = 0;
        const std::string cat = category(n).toStdString();
        const UChar* name = ucurr_getPluralName(iso.getTerminatedBuffer(), "uk", &is_choice, cat.c_str(), &length,
                                                &status);
        // ICU reports this warning when it has no data for the currency and hands back the code.
        if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING)
            return code;
        QString text = from_icu(icu::UnicodeString(name, length));
        if (text == code)
            return code;
        // Cuts the first word, the adjective, so that only the form of гривня is left.
        if (code == QLatin1String("UAH"))
            text = text.section(QLatin1Char(' '), 1);
        return text;
    }

    // A currency whose noun ends in -а/-я (гривня, крона) counts in the feminine.
    bool feminine_currency(const QString& code) const
    {
        // The name for a count of one is the nominative singular, where the ending shows the
        // gender: чеська крона is feminine. The comparison is case-sensitive, so the capital А of
        // США does not make the dollar feminine.
        const QStringList words = icu_currency_name(code, 1).split(QLatin1Char(' '));
        for (const QString& w : words) {
            if (w.endsWith(QStringLiteral("а")) || w.endsWith(QStringLiteral("я")))
                return true;
        }
        return false;
    }

    QString expected_minor(const QString& code, int cents) const
    {
        for (const MinorName& m : MINOR_NAMES) {
            if (code != QLatin1String(m.code))
                continue;
            const QString cat = category(cents);
            // Categories other than "one" and "few" fall through to the last form.
            const char* form = cat == QLatin1String("one") ? m.one : cat == QLatin1String("few") ? m.few : m.many;
            // Kopiykas are padded to two digits, other hundredths are not: 1 gives "01 копійка"
            // but "1 цент".
            const QString figure = code == QLatin1String("UAH") ? QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'))
                                                                : QString::number(cents);
            return figure + QLatin1Char(' ') + QString::fromUtf8(form);
        }
        return QStringLiteral("%1/100").arg(cents, 2, 10, QLatin1Char('0'));
    }

    // For 2102 and USD this gives 21 and 2, hence двадцять один долар США 2 центи. The count must
    // not be negative.
    QString expected_words(const QString& code, qint64 cents) const
    {
        const qint64 whole = cents / 100;
        const int hundredths = static_cast<int>(cents % 100);
        QString text = icu_words(whole, feminine_currency(code)) + QLatin1Char(' ') + icu_currency_name(code, whole);
        // Kopiykas are named even at zero; other currencies leave out empty hundredths.
        if (hundredths != 0 || code == QLatin1String("UAH"))
            text += QLatin1Char(' ') + expected_minor(code, hundredths);
        return text;
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails.
    void initTestCase()
    {
        UErrorCode status = U_ZERO_ERROR;
        spellout_ = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("uk"), status);
        QVERIFY2(U_SUCCESS(status), u_errorName(status));
        // forLocale hands ownership to the caller, so the pointer goes straight into the
        // unique_ptr.
        plurals_.reset(icu::PluralRules::forLocale(icu::Locale("uk"), status));
        QVERIFY2(U_SUCCESS(status), u_errorName(status));
        // The reference itself must know what it is asked.
        QCOMPARE(icu_words(2, true), QStringLiteral("дві"));
        // This also proves that the adjective is cut.
        QCOMPARE(icu_currency_name(QStringLiteral("UAH"), 5), QStringLiteral("гривень"));
        QVERIFY(feminine_currency(QStringLiteral("CZK")));
        QVERIFY(!feminine_currency(QStringLiteral("USD")));
    }

    // 1, 2–4, 5–20, 11–14, 21, 101, 111 ... at every power of a thousand, in
    // both genders.
    void boundaries_data()
    {
        QTest::addColumn<qint64>("number");
        const qint64 counts[] = {1, 2, 3, 4, 5, 9, 10, 11, 12, 14, 15, 19, 20, 21, 22, 24, 25, 100, 101, 102, 111,
                                 112, 114, 121, 200, 999};
        // The largest product is 999 * 1000000000, still below the trillion at which the words
        // end.
        for (qint64 scale : {qint64(1), qint64(1000), qint64(1000000), qint64(1000000000)}) {
            for (qint64 c : counts)
                QTest::addRow("%lld", c * scale) << c * scale;
        }
        // These numbers have empty groups between filled ones, or the same ending in each group:
        // 21021021021 needs один for billions and millions but одна for thousands.
        for (qint64 n : {qint64(0), qint64(1001), qint64(1000001), qint64(1001001001), qint64(2002002002),
                         qint64(999999999999), qint64(111111111111), qint64(21021021021)})
            QTest::addRow("%lld", n) << n;
    }
    void boundaries()
    {
        QFETCH(qint64, number);
        QCOMPARE(_num_to_words_uk(number, false), icu_words(number, false));
        QCOMPARE(_num_to_words_uk(number, true), icu_words(number, true));
        // Two feminine and two masculine currencies.
        for (const char* code : {"UAH", "USD", "CZK", "PLN"}) {
            const QString c = QString::fromLatin1(code);
            QCOMPARE(_currency_words(static_cast<double>(number), c), expected_words(c, number * 100));
        }
    }

    // Seeded random amounts of every size up to the largest, in every currency.
    void random_amounts_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* code : CODES)
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void random_amounts()
    {
        QFETCH(QString, code);
        // The seed depends only on the currency, so a failing amount comes up again on the next
        // run.
        QRandomGenerator random(26 + qHash(code));
        for (int i = 0; i < 3000; ++i) {
            // Evenly many amounts of every length, from one hundredth to
            // 999 999 999 999.99.
            const int digits = 1 + static_cast<int>(random.bounded(14));
            qint64 top = 1;
            for (int d = 0; d < digits; ++d)
                top *= 10;
            // The bound is exclusive. With 3 digits the count runs from 0 to 999, so up to 9.99;
            // with 14 it reaches 999 999 999 999.99.
            const qint64 cents = static_cast<qint64>(random.bounded(static_cast<quint64>(top)));
            // Counts below 10^14 are exact in a double, and the quotient is far closer to its own
            // hundredth than to the next, so correct rounding gets the count back.
            const double amount = static_cast<double>(cents) / 100.0;
            const QString got = _currency_words(amount, code);
            const QString want = expected_words(code, cents);
            // Compared by hand so that the message can show the amount; the first mismatch ends
            // the row for this currency.
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("%1 %2:\n   got %3\n  want %4").arg(amount, 0, 'f', 2).arg(code, got,
                                                                                                          want)));
        }
    }
};

QTEST_GUILESS_MAIN(TestMoneyWordsReference)
#include "test_money_words_reference.moc"
