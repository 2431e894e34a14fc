/*
 * Adds up one amount column in a single pass, keeping a separate running sum in whole hundredths
 * for each currency code, so 10.50 and 4.25 in one currency become 1050 + 425 = 1475.
 */
#include "core/store/row_sums.h"

namespace money {

CentsMap sum_by_currency(const Rows& rows, const QString& amount_key,
                         const std::function<QString(const Row&)>& currency_of,
                         const std::function<bool(const Row&)>& counts)
{
    CentsMap sums;
    for (const Row& row : rows) {
        // An empty filter accepts every row. The test comes before the map is touched, so a
        // rejected row creates no key for its currency. currency_of has no such check: calling an
        // empty std::function throws.
        if (counts && !counts(row))
            continue;
        // Indexing creates the entry on a currency's first accepted row, so a currency whose
        // amounts come to 0 still appears in the result.
        qint64& sum = sums[currency_of(row)];
        sum = add_cents(sum, cents_of(row.value(amount_key)));
    }
    return sums;
}

} // namespace money
