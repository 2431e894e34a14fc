#pragma once

// Sums of money per currency in whole hundredths: every amount is rounded
// once to the nearest hundredth (to_cents) and the hundredths are added as
// integers, the way the store adds payments and prices. Totals of documents,
// reports and screens come from here (a column of rows is summed with
// core/store/row_sums.h), so that they agree to the cent with the lines they
// sum and with the store's balances.

#include "core/money/cents.h"
#include "core/money/currency.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace money {

// A currency map in whole hundredths: upper-case code -> cents.
using CentsMap = QMap<QString, qint64>;

// The hundredths of a stored amount; null, blank and text that is no number count as 0.
qint64 cents_of(const QVariant& amount);

// The plain sum of a map's values, whatever the currencies.
qint64 total_of(const CentsMap& map);

// The map in amounts (each value the real nearest to its hundredths).
CurrencyMap to_amounts(const CentsMap& map);

} // namespace money
