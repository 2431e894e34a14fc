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

qint64 total_of(const CentsMap& map)
{
    qint64 total = 0;
    for (qint64 v : map)
        total = add_cents(total, v);
    return total;
}

CentsMap sum_by_currency(const Rows& rows, const QString& amount_key,
                         const std::function<QString(const Row&)>& currency_of,
                         const std::function<bool(const Row&)>& counts)
{
    CentsMap sums;
    for (const Row& row : rows) {
        if (counts && !counts(row))
            continue;
        qint64& sum = sums[currency_of(row)];
        sum = add_cents(sum, cents_of(row.value(amount_key)));
    }
    return sums;
}

} // namespace money
