/*
 * Holds the template codes with their Ukrainian descriptions and sorts codes into menu kinds. Two
 * tables drive the per-currency codes: crossing the four families with the eight currencies gives
 * 32 entries, appended to the 16 written out by hand. The list and the grouping both spell such a
 * code through family_code, so they cannot drift apart. Both lists are built on first use and then
 * shared by reference.
 */
#include "core/template_text/shortcodes.h"

#include <array>

namespace {

struct CurrencyTexts {
    const char* code;
    const char* table;
    const char* section;
    const char* figure;
    const char* words;
};

// The size is fixed at 8: a ninth row does not compile, while a missing one would leave null texts
// and yield codes with no currency in them.
const std::array<CurrencyTexts, 8> CURRENCY_TEXTS{{
    {"UAH", "Лише гривнева таблиця", "Повна гривнева секція", "Підсумок у гривнях числом", "Підсумок у гривнях прописом"},
    {"USD", "Лише доларова таблиця", "Повна доларова секція", "Підсумок у доларах числом", "Підсумок у доларах прописом"},
    {"EUR", "Лише таблиця в євро", "Повна секція в євро", "Підсумок у євро числом", "Підсумок у євро прописом"},
    {"PLN", "Лише таблиця в злотих", "Повна секція у злотих", "Підсумок у злотих числом", "Підсумок у злотих прописом"},
    {"CZK", "Лише таблиця в чеських кронах", "Повна секція у чеських кронах", "Підсумок у чеських кронах числом",
     "Підсумок у чеських кронах прописом"},
    {"RON", "Лише таблиця в леях", "Повна секція у леях", "Підсумок у леях числом", "Підсумок у леях прописом"},
    {"GBP", "Лише таблиця у фунтах", "Повна секція у фунтах", "Підсумок у фунтах числом", "Підсумок у фунтах прописом"},
    {"CHF", "Лише таблиця у франках", "Повна секція у франках", "Підсумок у франках числом", "Підсумок у франках прописом"},
}};

struct Family {
    const char* stem;
    // Selects the CurrencyTexts column that describes this family, so one loop can serve all four.
    const char* CurrencyTexts::*text;
    const char* kind;
};
// The order here is also the order of the kinds in the menu and of the codes in the list.
const Family kFamilies[] = {
    {"[[PROJECTS_TABLE_", &CurrencyTexts::table, "Таблиця однієї валюти"},
    {"[[CURRENCY_SECTION_", &CurrencyTexts::section, "Секція однієї валюти"},
    {"[[TOTAL_AMOUNT_", &CurrencyTexts::figure, "Підсумок однієї валюти числом"},
    {"[[TOTAL_AMOUNT_WORDS_", &CurrencyTexts::words, "Підсумок однієї валюти прописом"},
};
const char* const kMailKind = "Для листів";
const char* const kDocumentKind = "Увесь документ";

QString family_code(const Family& family, const CurrencyTexts& currency)
{
    // "[[TOTAL_AMOUNT_WORDS_" and "EUR" give "[[TOTAL_AMOUNT_WORDS_EUR]]"; the stem must therefore
    // end with its underscore.
    return QString::fromUtf8(family.stem) + QString::fromUtf8(currency.code) + QStringLiteral("]]");
}

QVector<Shortcode> make_shortcodes()
{
    QVector<Shortcode> list = {
        {"{doc_number}", "Номер документа для шаблонів листів"},
        {"{recipient_name}", "Ім’я або назва одержувача для шаблонів листів"},
        {"[[DOC_NUMBER]]", "Номер рахунку або акту"},
        {"[[CREATED_DATE]]", "Дата створення документа"},
        {"[[PROJECTS_LIST]]", "Список обраних проєктів"},
        {"[[PROJECTS_TABLE]]", "Усі валютні таблиці документа"},
        {"[[PROJECTS_TABLE_ALL]]", "Усі валютні таблиці документа"},
        {"[[CURRENCY_SECTIONS]]", "Усі валютні секції з таблицями та підсумками"},
        {"[[CURRENCIES_LIST]]", "Список валют документа"},
        {"[[PROJECT_PRICE]]", "Вартість першого або єдиного обраного проєкту"},
        {"[[PAYER_REQUISITES]]", "Реквізити замовника з вкладки «Дані замовника»"},
        {"[[SUPPLIER_REQUISITES]]", "Реквізити студії"},
        {"[[TOTAL_AMOUNT]]", "Підсумки по всіх валютах із прописом словами"},
        {"[[TOTAL_AMOUNT_NUMBER]]", "Підсумки по всіх валютах лише числом"},
        {"[[TOTALS_BY_CURRENCY]]", "Підсумки по всіх валютах лише числом"},
        {"[[TOTALS_WORDS_BY_CURRENCY]]", "Підсумки по всіх валютах із прописом словами"},
    };
    for (const Family& family : kFamilies) {
        // Currencies run in the inner loop, which keeps the eight codes of a family next to each
        // other.
        for (const CurrencyTexts& currency : CURRENCY_TEXTS)
            list.append({family_code(family, currency), QString::fromUtf8(currency.*(family.text))});
    }
    return list;
}

} // namespace

const QVector<Shortcode>& SHORTCODES()
{
    static const QVector<Shortcode> list = make_shortcodes();
    return list;
}

const QVector<QString>& SHORTCODE_KINDS()
{
    static const QVector<QString> kinds = [] {
        // shortcode_kind answers with the same constants, so its result always equals one of these
        // six entries.
        QVector<QString> list = {QString::fromUtf8(kMailKind), QString::fromUtf8(kDocumentKind)};
        for (const Family& family : kFamilies)
            list.append(QString::fromUtf8(family.kind));
        return list;
    }();
    return kinds;
}

QString shortcode_kind(const QString& code)
{
    // Only the first character counts: any text opening with a brace is of the mail kind, listed
    // or not.
    if (code.startsWith(QLatin1Char('{')))
        return QString::fromUtf8(kMailKind);
    // A family code is its stem and a currency exactly: "[[TOTAL_AMOUNT_NUMBER]]"
    // shares the stem of "[[TOTAL_AMOUNT_UAH]]" but is a whole-document code.
    for (const Family& family : kFamilies) {
        // A stem alone could not decide between families either, since "[[TOTAL_AMOUNT_" also
        // begins "[[TOTAL_AMOUNT_WORDS_UAH]]".
        for (const CurrencyTexts& currency : CURRENCY_TEXTS) {
            if (code == family_code(family, currency))
                return QString::fromUtf8(family.kind);
        }
    }
    return QString::fromUtf8(kDocumentKind);
}
