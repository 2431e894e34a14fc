/*
 * Adds the payments up one by one in whole hundredths, by month and in total, so no error of
 * adding reals builds up.
 */
#include "support/income_reference.h"

#include "core/money/cents.h"

IncomeReference income_reference(Connection& conn, const IncomePeriod& period)
{
    IncomeReference ref;
    // The LEFT JOIN keeps payments without a rate, with a null in its place.
    const Rows rows = query_rows(conn, "SELECT cp.payment_date, cp.amount, cp.currency, r.rate "
                                       "FROM client_payments cp LEFT JOIN payment_rates r ON r.payment_id = cp.id");
    for (const Row& row : rows) {
        const QDate day = QDate::fromString(row.text("payment_date"), Qt::ISODate);
        // Both ends of the period belong to it.
        if (day < period.from || day > period.to)
            continue;
        // Counts payments without a rate too.
        ++ref.payments;
        const QString month = day.toString(QStringLiteral("yyyy-MM"));
        const qint64 cents = money::to_cents(row.real("amount"));
        if (row.text("currency") == QLatin1String("UAH")) {
            ref.month_uah[month] += cents;
            ref.total += cents;
        } else if (row.is_null("rate")) {
            ++ref.month_missing[month];
            ++ref.missing;
        } else {
            // 10.05 at a rate of 41.23 is 414.3615, which becomes 41436.
            const qint64 uah = money::to_cents(money::from_cents(cents) * row.real("rate"));
            ref.month_uah[month] += uah;
            ref.total += uah;
        }
    }
    return ref;
}
