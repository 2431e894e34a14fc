// Sums of money per currency in whole hundredths.
#include "core/money/sums.h"

namespace money {

qint64 cents_of(const QVariant& amount)
{
    if (amount.isNull())
        return 0;
    bool ok = false;
    const double value = amount.toDouble(&ok);
    return ok ? to_cents(value) : 0;
}

CurrencyMap to_amounts(const CentsMap& map)
{
    CurrencyMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), from_cents(it.value()));
    return out;
}

qint64 total_of(const CentsMap& map)
{
    // An empty map gives 0. Hundredths of different currencies are added as they stand, with no
    // exchange rate, so the figure means money only when the map holds one currency.
    qint64 total = 0;
    for (qint64 v : map)
        total = add_cents(total, v);
    return total;
}

} // namespace money
