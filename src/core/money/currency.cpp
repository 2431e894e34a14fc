// The currency catalogue and the money texts made from it.
#include "core/money/currency.h"

#include "core/money/cents.h"

#include <QHash>

#include <cmath>

// Turns an amount and a currency code into text, with this one table as the source of symbols,
// spellings and listing order. Codes passed to the text functions are first trimmed and
// upper-cased, while catalog_currency compares exactly and expects that to be done. A code outside
// the table is not an error: it stands as its own symbol and is listed after the table's
// currencies. Amounts are judged and printed by their hundredths from cents.h, so the choice to
// leave a line out agrees with the figure it would show.
const QVector<CurrencyInfo> CURRENCY_CATALOG = {
    {"UAH", QStringLiteral("грн"), QStringLiteral("Українська гривня"), "active",
     {QStringLiteral("₴"), QStringLiteral("ГРН"), QStringLiteral("ГРИВНЯ"), QStringLiteral("ГРИВЕНЬ")},
     true, {"гривня", "гривні", "гривень"}, {"копійка", "копійки", "копійок"}},
    {"USD", QStringLiteral("$"), QStringLiteral("Долар США"), "active",
     {QStringLiteral("$"), QStringLiteral("ДОЛАР"), QStringLiteral("ДОЛАРИ"), QStringLiteral("ДОЛАРІВ")},
     false, {"долар США", "долари США", "доларів США"}, {"цент", "центи", "центів"}},
    {"EUR", QStringLiteral("€"), QStringLiteral("Євро"), "active", {QStringLiteral("€"), QStringLiteral("ЄВРО")},
     false, {"євро", "євро", "євро"}, {"цент", "центи", "центів"}},
    {"CAD", QStringLiteral("C$"), QStringLiteral("Канадський долар"), "disabled", {QStringLiteral("C$")},
     false, {"канадський долар", "канадські долари", "канадських доларів"}, {"цент", "центи", "центів"}},
    {"GBP", QStringLiteral("£"), QStringLiteral("Фунт стерлінгів"), "disabled", {QStringLiteral("£")},
     false, {"англійський фунт", "англійські фунти", "англійських фунтів"}, {"пенс", "пенси", "пенсів"}},
    {"PLN", QStringLiteral("zł"), QStringLiteral("Польський злотий"), "disabled", {QStringLiteral("ZŁ")},
     false, {"польський злотий", "польські злоті", "польських злотих"}, {"грош", "гроші", "грошів"}},
    {"CZK", QStringLiteral("Kč"), QStringLiteral("Чеська крона"), "disabled", {QStringLiteral("KČ")},
     true, {"чеська крона", "чеські крони", "чеських крон"}, {}},
    {"RON", QStringLiteral("lei"), QStringLiteral("Румунський лей"), "disabled", {QStringLiteral("LEI")},
     false, {"румунський лей", "румунські леї", "румунських леїв"}, {}},
    {"BGN", QStringLiteral("лв"), QStringLiteral("Болгарський лев"), "disabled", {QStringLiteral("ЛВ")},
     false, {"болгарський лев", "болгарські леви", "болгарських левів"}, {"стотинка", "стотинки", "стотинок"}},
    {"MDL", QStringLiteral("L"), QStringLiteral("Молдовський лей"), "disabled", {QStringLiteral("L")},
     false, {"молдовський лей", "молдовські леї", "молдовських леїв"}, {}},
    {"HUF", QStringLiteral("Ft"), QStringLiteral("Угорський форинт"), "disabled", {QStringLiteral("FT")},
     false, {"угорський форинт", "угорські форинти", "угорських форинтів"}, {}},
    {"RSD", QStringLiteral("дин"), QStringLiteral("Сербський динар"), "disabled", {QStringLiteral("ДИН")},
     false, {"сербський динар", "сербські динари", "сербських динарів"}, {}},
    {"CHF", QStringLiteral("CHF"), QStringLiteral("Швейцарський франк"), "disabled", {},
     false, {"швейцарський франк", "швейцарські франки", "швейцарських франків"}, {"сантим", "сантими", "сантимів"}},
};

namespace {

// Blanks alone count as empty: " usd " gives "USD" and "  " gives "UAH". Upper-casing covers
// Cyrillic too, so "грн" becomes "ГРН", the form the table's spellings are kept in.
QString code_or_uah(const QString& code)
{
    const QString c = code.trimmed().toUpper();
    return c.isEmpty() ? QStringLiteral("UAH") : c;
}

const QHash<QString, QString>& code_by_spelling()
{
    // Built on the first call and kept. A later insert replaces an earlier one, so a spelling must
    // belong to a single currency, and it must be upper-case or no lookup will meet it.
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const CurrencyInfo& info : CURRENCY_CATALOG) {
            m.insert(info.code, info.code);
            for (const QString& s : info.spellings)
                m.insert(s, info.code);
        }
        return m;
    }();
    return map;
}

} // namespace

const CurrencyInfo* catalog_currency(const QString& code)
{
    // The pointer leads into the constant table, so the caller must not delete it.
    for (const CurrencyInfo& info : CURRENCY_CATALOG) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

QString normalize_currency_code(const QString& text)
{
    const QString c = code_or_uah(text);
    // The second argument is the fallback: "zł" becomes "ZŁ" and gives "PLN", while "XYZ" is not
    // in the map and comes back as "XYZ".
    return code_by_spelling().value(c, c);
}

QString currency_symbol(const QString& code)
{
    // Spellings are not resolved here: "uah" gives "грн", but "грн" is no code and gives "ГРН".
    // Use normalize_currency_code first for text a user typed.
    const QString c = code_or_uah(code);
    const CurrencyInfo* info = catalog_currency(c);
    return info != nullptr && !info->symbol.isEmpty() ? info->symbol : c;
}

QString format_money(double amount, const QString& code)
{
    // The figure comes from the amount's hundredths, as every sum of the
    // store does: a balance that matches shows 0.00, never -0.00.
    const QString figure = std::isfinite(amount) ? money::cents_text(money::to_cents(amount))
                                                 : QString::number(amount, 'f', 2);
    return figure + QLatin1Char(' ') + currency_symbol(code);
}

QString format_money(const QVariant& amount, const QString& code)
{
    return format_money(amount.isNull() ? 0.0 : amount.toDouble(), code);
}

QString format_currency_map(const CurrencyMap& map, bool include_zero)
{
    QStringList lines;
    // The test is on hundredths, not on the real: 0.004 rounds to 0 and is left out, 0.006 rounds
    // to 1 and is shown as 0.01.
    auto add = [&](const QString& code, double value) {
        if (include_zero || money::to_cents(value) != 0)
            lines.append(format_money(value, code));
    };
    // A currency missing from the map reads as 0, so with include_zero the whole table is listed
    // even for an empty map.
    for (const CurrencyInfo& info : CURRENCY_CATALOG)
        add(info.code, map.value(info.code, 0.0));
    // QMap keeps its keys in ascending order.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Skips what the first pass has handled; without this test those currencies would be
        // listed twice.
        if (!catalog_currency(it.key()))
            add(it.key(), it.value());
    }
    return lines.isEmpty() ? format_money(0.0, QStringLiteral("UAH")) : lines.join(QLatin1Char('\n'));
}
