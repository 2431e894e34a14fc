#pragma once

// Amounts in Ukrainian words and the figure of a document's totals. Pure:
// no database, no files, no settings.

#include <QString>
#include <QtGlobal>

namespace money {

// An amount split into whole units and hundredths (ties of the hundredths go
// to the even neighbour; 0.999 gives 1 and 0).
struct MoneyParts {
    qint64 whole = 0;
    int hundredths = 0;
};
MoneyParts _split_amount(double amount);

// The figure of totals: "1234,50 грн" for UAH, "100 USD" / "99.50 EUR" otherwise.
QString _money_value_display(double amount, const QString& code);
// The amount in words with its currency name, declined, and the hundredths
// ("... гривні 05 копійок", "... долари США 50 центів", "... чеських крон 50/100");
// throws KelvoError from a whole part of 1 000 000 000 000.
QString _currency_words(double amount, const QString& code);
// "1234,50 грн (одна тисяча двісті тридцять чотири гривні 50 копійок)".
QString _templated_total_text(double amount, const QString& code);
// The same three texts from an amount already in whole hundredths (totals
// added with core/money/sums.h).
QString _money_value_display_cents(qint64 cents, const QString& code);
QString _currency_words_cents(qint64 cents, const QString& code);
QString _templated_total_text_cents(qint64 cents, const QString& code);
// 0 .. 999 999 999 999 in words; `feminine` chooses the gender of the last group.
QString _num_to_words_uk(qint64 number, bool feminine = false);
QString _plural_uk(qint64 n, const QString& one, const QString& few, const QString& many);

} // namespace money
