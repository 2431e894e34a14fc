// Amounts in Ukrainian words for the printed documents.
#include "core/money/words.h"

#include "core/errors.h"
#include "core/money/currency.h"
#include "core/money/cents.h"

#include <QStringList>

#include <cmath>

namespace money {

namespace {

// The index is the digit itself. The masculine and feminine tables differ only at 1 and 2, as in
// "один мільйон" but "одна тисяча". Slot 0 is a filler that append_triple skips, since a zero
// digit has no word.
const char* const UNITS_M[] = {"", "один", "два", "три", "чотири", "п'ять", "шість", "сім", "вісім", "дев'ять"};
const char* const UNITS_F[] = {"", "одна", "дві", "три", "чотири", "п'ять", "шість", "сім", "вісім", "дев'ять"};
const char* const TEENS[] = {"десять", "одинадцять", "дванадцять", "тринадцять", "чотирнадцять",
                             "п'ятнадцять", "шістнадцять", "сімнадцять", "вісімнадцять", "дев'ятнадцять"};
// Slots 0 and 1 only keep the index equal to the tens digit: append_triple reads this table from 2
// up, and a tens digit of 1 goes to TEENS.
const char* const TENS[] = {"", "", "двадцять", "тридцять", "сорок",
                            "п'ятдесят", "шістдесят", "сімдесят", "вісімдесят", "дев'яносто"};
const char* const HUNDREDS[] = {"", "сто", "двісті", "триста", "чотириста",
                                "п'ятсот", "шістсот", "сімсот", "вісімсот", "дев'ятсот"};

// Adds the words of one group of three digits. The group must lie in 0..999, because its hundreds
// digit indexes HUNDREDS directly. 215 splits into 2, 1 and 5 and gives "двісті п'ятнадцять"; 0
// adds nothing.
void append_triple(QStringList& words, int n, bool feminine)
{
    const int h = n / 100;
    const int t = (n / 10) % 10;
    const int u = n % 10;
    if (h != 0)
        words << QString::fromUtf8(HUNDREDS[h]);
    if (t == 1) {
        words << QString::fromUtf8(TEENS[u]);
        // The word from TEENS already includes the units digit, so going on would say it twice.
        return;
    }
    if (t >= 2)
        words << QString::fromUtf8(TENS[t]);
    if (u != 0)
        words << QString::fromUtf8(feminine ? UNITS_F[u] : UNITS_M[u]);
}

// The largest whole part with words: 999 999 999 999.
constexpr qint64 WORDS_LIMIT = 1000000000000;

QString too_large(const QString& figure)
{
    return QStringLiteral("Сума %1 завелика, щоб записати її словами: найбільша можлива сума — "
                          "999 999 999 999,99.")
        .arg(figure);
}

QString too_large(double amount) { return too_large(QString::number(amount, 'f', 2)); }

using Forms = CurrencyWordForms;

QString plural_form(qint64 n, const Forms& forms)
{
    return _plural_uk(n, QString::fromUtf8(forms.one), QString::fromUtf8(forms.few), QString::fromUtf8(forms.many));
}

} // namespace

// Both parts carry the sign, because integer division cuts toward zero: -1205 hundredths give -12
// and -5, and -50 give 0 and -50. A caller that needs the sign must therefore look at both.
MoneyParts _split_amount(double amount)
{
    if (!std::isfinite(amount))
        throw KelvoError(QStringLiteral("Сума не є скінченним числом: %1.").arg(amount));
    // An amount below this bound stays under 9.0e18 in hundredths, which a 64-bit integer still
    // holds.
    if (std::fabs(amount) >= 9.0e16)
        throw KelvoError(too_large(amount));
    // The same hundredths as every money figure of the program.
    const qint64 cents = money::to_cents(amount);
    MoneyParts parts;
    parts.whole = cents / 100;
    parts.hundredths = static_cast<int>(cents % 100);
    return parts;
}

QString _money_value_display(double amount, const QString& code)
{
    if (!std::isfinite(amount) || std::fabs(amount) >= 9.0e16) { // no hundredths to take: the plain figure
        const QString c = normalize_currency_code(code);
        return QString::number(amount, 'f', 2) + QLatin1Char(' ') + (c == QLatin1String("UAH") ? currency_symbol(c) : c);
    }
    return _money_value_display_cents(money::to_cents(amount), code);
}

QString _money_value_display_cents(qint64 cents, const QString& code)
{
    // Figure and words come from the same whole units and hundredths.
    const QString c = normalize_currency_code(code);
    // The sign is read from the whole count, not from the units: -50 hundredths have 0 whole
    // units, and the minus would be lost there. The two parts below are then taken without sign.
    const QString sign = cents < 0 ? QStringLiteral("-") : QString();
    const qint64 whole = std::llabs(cents / 100);
    const int hundredths = static_cast<int>(std::llabs(cents % 100));
    if (c == QLatin1String("UAH")) {
        return QStringLiteral("%1%2,%3 %4")
            .arg(sign)
            .arg(whole)
            .arg(hundredths, 2, 10, QLatin1Char('0'))
            .arg(currency_symbol(c));
    }
    // Outside hryvnias a round amount drops its decimals: 10000 hundredths give "100 USD", while
    // 9950 give "99.50 EUR".
    if (hundredths == 0)
        return QStringLiteral("%1%2 %3").arg(sign).arg(whole).arg(c);
    return QStringLiteral("%1%2.%3 %4").arg(sign).arg(whole).arg(hundredths, 2, 10, QLatin1Char('0')).arg(c);
}

QString _plural_uk(qint64 n, const QString& one, const QString& few, const QString& many)
{
    // 11 to 14 must be tested before the last digit, or 11 would take the form of 1 and 12 that of
    // 2. So 112 leaves 12 and gives `many`, while 21 passes that test, ends in 1 and gives `one`.
    // Zero gives `many`.
    const qint64 n100 = std::llabs(n) % 100;
    if (n100 >= 11 && n100 <= 14)
        return many;
    const qint64 n10 = n100 % 10;
    if (n10 == 1)
        return one;
    if (n10 >= 2 && n10 <= 4)
        return few;
    return many;
}

QString _num_to_words_uk(qint64 number, bool feminine)
{
    // The limit keeps the count of billions within 999, as append_triple needs. Testing it before
    // the sign is turned also keeps the smallest 64-bit value, which has no positive counterpart,
    // away from the negation below.
    if (number >= WORDS_LIMIT || number <= -WORDS_LIMIT)
        throw KelvoError(too_large(static_cast<double>(number)));
    if (number < 0)
        return QStringLiteral("мінус ") + _num_to_words_uk(-number, feminine);
    if (number == 0)
        return QStringLiteral("нуль");
    struct Scale {
        qint64 size;
        bool feminine;
        Forms forms;
    };
    // Largest first, since the words are appended in this order. The flag is the gender of the
    // scale's own noun; the caller's `feminine` touches only the last three digits.
    static const Scale scales[] = {
        {1000000000, false, {"мільярд", "мільярди", "мільярдів"}},
        {1000000, false, {"мільйон", "мільйони", "мільйонів"}},
        {1000, true, {"тисяча", "тисячі", "тисяч"}},
    };
    QStringList words;
    for (const Scale& scale : scales) {
        // Dividing drops the lower groups and the remainder drops the higher ones. 2 001 015 gives
        // 0 billions, 2 millions and 1 thousand, then a rest of 15: "два мільйони одна тисяча
        // п'ятнадцять". An empty group adds neither number nor scale name.
        const int count = static_cast<int>(number / scale.size % 1000);
        if (count != 0) {
            append_triple(words, count, scale.feminine);
            words << plural_form(count, scale.forms);
        }
    }
    const int rest = static_cast<int>(number % 1000);
    if (rest != 0)
        append_triple(words, rest, feminine);
    return words.join(QLatin1Char(' '));
}

QString _currency_words(double amount, const QString& code)
{
    _split_amount(amount); // refuses what has no hundredths to take
    return _currency_words_cents(money::to_cents(amount), code);
}

QString _currency_words_cents(qint64 cents, const QString& code)
{
    const QString c = normalize_currency_code(code);
    const qint64 whole_units = cents / 100;
    // Tested here although _num_to_words_uk has the same limit, so that the message shows the full
    // figure with its hundredths.
    if (std::llabs(whole_units) >= WORDS_LIMIT)
        throw KelvoError(too_large(money::cents_text(cents)));
    // A code outside the catalog gives null: the number is then masculine and the code itself
    // stands in place of the declined name.
    const CurrencyInfo* name = catalog_currency(c);
    const QString whole = _num_to_words_uk(whole_units, name != nullptr && name->feminine) + QLatin1Char(' ') +
                          (name != nullptr ? plural_form(whole_units, name->major) : c);
    const int hundredths = static_cast<int>(std::llabs(cents % 100));
    // Hryvnias always state their kopiykas, "00 копійок" included; other
    // currencies name their hundredths when there are any, as their figure
    // shows them.
    if (c == QLatin1String("UAH"))
        return whole + QStringLiteral(" %1 ").arg(hundredths, 2, 10, QLatin1Char('0')) +
               plural_form(hundredths, name->minor);
    if (hundredths == 0)
        return whole;
    // Needs both a catalog entry and a name for its hundredths; they are then written without a
    // leading zero, as in "5 центів". Otherwise the same 5 is written as "05/100".
    if (name != nullptr && name->minor.one != nullptr)
        return whole + QStringLiteral(" %1 ").arg(hundredths) + plural_form(hundredths, name->minor);
    return whole + QStringLiteral(" %1/100").arg(hundredths, 2, 10, QLatin1Char('0'));
}

// The figure alone accepts any amount, but the words throw for one that is not finite or is too
// large, so the whole text fails rather than come out without its words.
QString _templated_total_text(double amount, const QString& code)
{
    return _money_value_display(amount, code) + QStringLiteral(" (") + _currency_words(amount, code) +
           QLatin1Char(')');
}

QString _templated_total_text_cents(qint64 cents, const QString& code)
{
    return _money_value_display_cents(cents, code) + QStringLiteral(" (") + _currency_words_cents(cents, code) +
           QLatin1Char(')');
}

} // namespace money
