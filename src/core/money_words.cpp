// Money figures and amounts in Ukrainian words for the printed documents.
#include "core/pdf_documents.h"

#include "core/money_cents.h"

#include <QHash>

#include <cmath>

namespace pdf_documents {

namespace {

// Spellings must be in upper case because normalize_currency_code raises its input before the
// lookup; an entry in lower case would never be found.
struct CurrencyEntry {
    const char* code;
    const char* symbol;
    QStringList spellings; // upper-case spellings besides the code itself
};

// The one source for both lookup maps below, so a currency added here is known to both. It is
// built on the first call and kept, which lets the references handed out stay valid.
const QVector<CurrencyEntry>& currency_table()
{
    static const QVector<CurrencyEntry> table = {
        {"UAH", "грн", {QStringLiteral("₴"), QStringLiteral("ГРН"), QStringLiteral("ГРИВНЯ"), QStringLiteral("ГРИВЕНЬ")}},
        {"USD", "$", {QStringLiteral("$"), QStringLiteral("ДОЛАР"), QStringLiteral("ДОЛАРИ"), QStringLiteral("ДОЛАРІВ")}},
        {"EUR", "€", {QStringLiteral("€"), QStringLiteral("ЄВРО")}},
        {"CAD", "C$", {QStringLiteral("C$")}},
        {"PLN", "zł", {QStringLiteral("ZŁ")}},
        {"CZK", "Kč", {QStringLiteral("KČ")}},
        {"RON", "lei", {QStringLiteral("LEI")}},
        {"BGN", "лв", {QStringLiteral("ЛВ")}},
        {"MDL", "L", {QStringLiteral("L")}},
        {"HUF", "Ft", {QStringLiteral("FT")}},
        {"RSD", "дин", {QStringLiteral("ДИН")}},
        {"GBP", "£", {QStringLiteral("£")}},
        {"CHF", "CHF", {}},
    };
    return table;
}

// Built once from the table and keyed by code only; spellings are not keys here.
const QHash<QString, QString>& symbol_by_code()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const CurrencyEntry& e : currency_table())
            m.insert(QString::fromLatin1(e.code), QString::fromUtf8(e.symbol));
        return m;
    }();
    return map;
}

// Leads each spelling, and each code itself, to its code, so a text that is already a code passes
// through the same lookup. A spelling entered under two currencies would go to the later row,
// since insert replaces the earlier value.
const QHash<QString, QString>& code_by_spelling()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const CurrencyEntry& e : currency_table()) {
            const QString code = QString::fromLatin1(e.code);
            m.insert(code, code);
            for (const QString& s : e.spellings)
                m.insert(s, code);
        }
        return m;
    }();
    return map;
}

// Unlike normalize_currency_code, this only trims, raises the case and fills in UAH for a blank
// text; it looks up no spellings.
QString code_or_uah(const QString& code)
{
    const QString c = code.trimmed().toUpper();
    return c.isEmpty() ? QStringLiteral("UAH") : c;
}

// Indexed by the digit. The two genders differ only at 1 and 2, and the empty slot 0 is never
// read, as append_triple skips a zero digit.
const char* const UNITS_M[] = {"", "один", "два", "три", "чотири", "п'ять", "шість", "сім", "вісім", "дев'ять"};
const char* const UNITS_F[] = {"", "одна", "дві", "три", "чотири", "п'ять", "шість", "сім", "вісім", "дев'ять"};
const char* const TEENS[] = {"десять", "одинадцять", "дванадцять", "тринадцять", "чотирнадцять",
                             "п'ятнадцять", "шістнадцять", "сімнадцять", "вісімнадцять", "дев'ятнадцять"};
// The first two slots are fillers: a tens digit of 0 has no word, and 1 is taken from TEENS.
const char* const TENS[] = {"", "", "двадцять", "тридцять", "сорок",
                            "п'ятдесят", "шістдесят", "сімдесят", "вісімдесят", "дев'яносто"};
const char* const HUNDREDS[] = {"", "сто", "двісті", "триста", "чотириста",
                                "п'ятсот", "шістсот", "сімсот", "вісімсот", "дев'ятсот"};

// Expects 0..999, since n / 100 indexes HUNDREDS. 342 gives "триста сорок два", or "триста сорок
// дві" when feminine.
void append_triple(QStringList& words, int n, bool feminine)
{
    const int h = n / 100;
    const int t = (n / 10) % 10;
    const int u = n % 10;
    if (h != 0)
        words << QString::fromUtf8(HUNDREDS[h]);
    if (t == 1) {
        words << QString::fromUtf8(TEENS[u]);
        // The units digit is already part of the word just added, as in "п'ятнадцять" for 15.
        return;
    }
    if (t >= 2)
        words << QString::fromUtf8(TENS[t]);
    if (u != 0)
        words << QString::fromUtf8(feminine ? UNITS_F[u] : UNITS_M[u]);
}

// Staying below this keeps the millions of _num_to_words_uk within 999, the most append_triple can
// take. Raising it needs a further group for billions there.
constexpr qint64 WORDS_LIMIT = 1000000000;

QString too_large(double amount)
{
    return QStringLiteral("Amount too large to write in words (1 000 000 000 or more): %1")
        .arg(QString::number(amount, 'f', 2));
}

} // namespace

// A code missing from the table comes back as its own symbol, trimmed and in upper case.
QString currency_symbol(const QString& code)
{
    const QString c = code_or_uah(code);
    return symbol_by_code().value(c, c);
}

// " доларів " becomes "ДОЛАРІВ" and gives USD. An unknown text is not refused but returned trimmed
// and in upper case, so callers cannot take the result for a code from the table.
QString normalize_currency_code(const QString& text)
{
    const QString c = text.trimmed().toUpper();
    if (c.isEmpty())
        return QStringLiteral("UAH");
    return code_by_spelling().value(c, c);
}

QString format_money(double amount, const QString& code)
{
    // From the hundredths, as the totals in words: never "-0.00".
    const QString figure = std::isfinite(amount) ? money::cents_text(money::to_cents(amount))
                                                 : QString::number(amount, 'f', 2);
    return figure + QLatin1Char(' ') + currency_symbol(code);
}

QString format_money(const QVariant& amount, const QString& code)
{
    return format_money(amount.isNull() ? 0.0 : amount.toDouble(), code);
}

// Whole units and hundredths have the same sign, or one of them is 0: -1205 hundredths give -12
// and -5.
MoneyParts _split_amount(double amount)
{
    if (!std::isfinite(amount))
        throw KelvoError(QStringLiteral("Amount is not a finite number"));
    // Must come before to_cents, which would quietly hold such an amount at its limit instead of
    // refusing it.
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
    // Figure and words come from the same whole units and hundredths.
    const QString c = normalize_currency_code(code);
    // Sorts out exactly the amounts _split_amount throws for, so the figure can be shown even
    // where the words cannot be made.
    if (!std::isfinite(amount) || std::fabs(amount) >= 9.0e16) // no hundredths to take: the plain figure
        return QString::number(amount, 'f', 2) + QLatin1Char(' ') + (c == QLatin1String("UAH") ? QStringLiteral("грн") : c);
    const MoneyParts p = _split_amount(amount);
    // Either part may be the only one with a sign: -0.5 splits into 0 and -50 and must still read
    // "-0,50 грн". The parts are printed as absolute values after this sign.
    const bool negative = p.whole < 0 || p.hundredths < 0;
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (c == QLatin1String("UAH")) {
        return QStringLiteral("%1%2,%3 грн")
            .arg(sign)
            .arg(std::llabs(p.whole))
            .arg(std::abs(p.hundredths), 2, 10, QLatin1Char('0'));
    }
    // A round amount outside UAH is shown without decimals, "100 USD"; UAH above keeps its two
    // digits even for 00.
    if (p.hundredths == 0)
        return QStringLiteral("%1%2 %3").arg(sign).arg(std::llabs(p.whole)).arg(c);
    return QStringLiteral("%1%2.%3 %4")
        .arg(sign)
        .arg(std::llabs(p.whole))
        .arg(std::abs(p.hundredths), 2, 10, QLatin1Char('0'))
        .arg(c);
}

QString _plural_uk(qint64 n, const QString& one, const QString& few, const QString& many)
{
    // Only the last two digits decide the form. The range 11 to 14 goes first because its last
    // digits, 1 to 4, would otherwise pick `one` or `few`: 12 gives `many`, but 22 gives `few`.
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
    // Both ends are refused before the sign is turned, so -number below cannot overflow.
    if (number >= WORDS_LIMIT || number <= -WORDS_LIMIT)
        throw KelvoError(too_large(static_cast<double>(number)));
    if (number < 0)
        return QStringLiteral("мінус ") + _num_to_words_uk(-number, feminine);
    if (number == 0)
        return QStringLiteral("нуль");
    // Cuts the number into groups of three digits: 5 021 300 gives 5, 21 and 300, "п'ять мільйонів
    // двадцять одна тисяча триста". A group of 0 is left out together with its name.
    const int millions = static_cast<int>(number / 1000000);
    const int thousands = static_cast<int>((number % 1000000) / 1000);
    const int rest = static_cast<int>(number % 1000);
    QStringList words;
    if (millions != 0) {
        append_triple(words, millions, false);
        words << _plural_uk(millions, QStringLiteral("мільйон"), QStringLiteral("мільйони"),
                            QStringLiteral("мільйонів"));
    }
    if (thousands != 0) {
        // "Тисяча" is feminine whatever the currency, hence "одна тисяча" and "дві тисячі"; the
        // `feminine` argument governs only the last group.
        append_triple(words, thousands, true);
        words << _plural_uk(thousands, QStringLiteral("тисяча"), QStringLiteral("тисячі"),
                            QStringLiteral("тисяч"));
    }
    if (rest != 0)
        append_triple(words, rest, feminine);
    return words.join(QLatin1Char(' '));
}

QString _currency_words(double amount, const QString& code)
{
    const QString c = normalize_currency_code(code);
    const MoneyParts p = _split_amount(amount);
    // Refused here, before _num_to_words_uk would do it, so that the message carries the amount
    // with its hundredths and not just the whole part.
    if (std::llabs(p.whole) >= WORDS_LIMIT)
        throw KelvoError(too_large(amount));
    if (c == QLatin1String("UAH")) {
        // The two texts fill %1 and %2 in one pass, and the next call fills %3, padded to two
        // digits. 1234.5 gives "одна тисяча двісті тридцять чотири гривні 50 копійок".
        return QStringLiteral("%1 %2 %3 копійок")
            .arg(_num_to_words_uk(p.whole, true),
                 _plural_uk(p.whole, QStringLiteral("гривня"), QStringLiteral("гривні"),
                            QStringLiteral("гривень")))
            .arg(std::abs(p.hundredths), 2, 10, QLatin1Char('0'));
    }
    const QString words = _num_to_words_uk(p.whole, false);
    // This name does not decline, so it needs no choice of form.
    if (c == QLatin1String("EUR"))
        return words + QStringLiteral(" євро");
    if (c == QLatin1String("USD"))
        return words + QStringLiteral(" доларів США");
    return words + QLatin1Char(' ') + c;
}

// Throws whenever _currency_words does, even though the figure alone could be shown for such an
// amount.
QString _templated_total_text(double amount, const QString& code)
{
    return _money_value_display(amount, code) + QStringLiteral(" (") + _currency_words(amount, code) +
           QLatin1Char(')');
}

} // namespace pdf_documents
