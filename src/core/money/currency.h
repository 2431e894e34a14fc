#pragma once

// The currencies the studio may use, written once: code, symbol, name in the
// settings, the spellings that documents accept for the code, and the words
// a document writes an amount with. The settings, the store, the documents
// and the screens all read this one table, and money is written as text here.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// Currency map: upper-case code -> amount. Never converted between currencies.
// The store works out every money map in whole hundredths (see
// core/money/cents.h); each value it gives is the real nearest to a whole
// number of hundredths, and exactly 0 when the money matches.
using CurrencyMap = QMap<QString, double>;

// One, few and many forms of a name after a count ("гривня", "гривні", "гривень").
struct CurrencyWordForms {
    const char* one = nullptr;
    const char* few = nullptr;
    const char* many = nullptr;
};

struct CurrencyInfo {
    QString code;
    QString symbol; // the same in the settings and on documents
    QString name;   // the settings' name ("Українська гривня")
    QString default_status;
    QStringList spellings; // upper-case spellings besides the code that mean it
    bool feminine = false; // the gender a count of the name takes ("одна гривня")
    CurrencyWordForms major;
    // The hundredths' name in common use; without one (`minor.one` null)
    // documents write them as a fraction of a hundred.
    CurrencyWordForms minor;
};

// The thirteen currencies, UAH first, in the order every money text lists them.
extern const QVector<CurrencyInfo> CURRENCY_CATALOG;

// The catalogue entry of an upper-case code; null for a code outside it.
const CurrencyInfo* catalog_currency(const QString& code);

// Trimmed and upper-cased; known spellings (грн, ₴, євро, zł, ...)
// give their code; empty gives "UAH".
QString normalize_currency_code(const QString& text);

// The symbol documents print: the catalogue's symbol of the trimmed,
// upper-cased code ("UAH" when empty); any other code gives itself.
QString currency_symbol(const QString& code);

// "1500.00 грн", "-12.50 $": two decimals from the amount's hundredths, a full
// stop, no grouping, one blank, the symbol. Never "-0.00".
QString format_money(double amount, const QString& code);
QString format_money(const QVariant& amount, const QString& code); // null counts as 0

// One line of format_money per currency: the catalogue's currencies in its
// order, then the others in code order; a currency is left out when its
// amount is 0.00 unless `include_zero`. "0.00 грн" when no line is left.
QString format_currency_map(const CurrencyMap& map, bool include_zero = false);
