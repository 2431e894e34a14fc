#pragma once
// Sums that adding the amounts as reals gets wrong, for the tests of every
// total that documents, reports and screens show. Each case gives the
// amounts of the rows (all unpaid, one currency), the right total in
// hundredths, its figure and its words.

#include <QList>
#include <QString>
#include <QtGlobal>

// Adds the columns "amounts" (QList<double>), "currency" (QString), "cents"
// (qint64), "figure" (QString, as totals print it), "words" (QString, the
// amount in words as totals print it) and "plain" (QString, two decimals and
// a full stop, as the screens show sums) and one row per case.
void add_float_sum_cases();

// The real nearest to the hundredths: what a registered total must be, exactly.
inline double exact_amount(qint64 cents) { return static_cast<double>(cents) / 100.0; }
