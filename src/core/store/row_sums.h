#pragma once

// Sums of a column of rows per currency, in whole hundredths.

#include "core/money/sums.h"
#include "core/store/row.h"

#include <QString>

#include <functional>

namespace money {

// The amounts under `amount_key` summed per currency: `currency_of` gives the
// code a row counts under; only the rows `counts` accepts are added (every
// row when it is empty). A currency is a key once one of its rows is added.
CentsMap sum_by_currency(const Rows& rows, const QString& amount_key,
                         const std::function<QString(const Row&)>& currency_of,
                         const std::function<bool(const Row&)>& counts = {});

} // namespace money
