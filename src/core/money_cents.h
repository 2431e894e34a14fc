#pragma once

// Money in whole hundredths. Amounts are stored as reals; every sum,
// difference and comparison of money works on the amounts rounded once to
// the nearest hundredth and held as 64-bit integers, so that sums of
// payments and prices agree to the cent and a balance that matches is
// exactly zero. The figures shown to users come from the same hundredths.

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace money {

// The largest absolute amount the store accepts on a write: far above any
// field of the editors (1 000 000 000) and small enough that every amount in
// hundredths is exact as a real and millions of them add up without overflow.
inline constexpr double MAX_AMOUNT = 1e13;

// Sums saturate here rather than wrap (reachable only with absurd rows written
// outside the store).
inline constexpr qint64 MAX_CENTS = std::numeric_limits<qint64>::max();

// An amount rounded to the nearest hundredth: the whole part is cut toward
// zero and the fraction times 100 is rounded, a tie going to the even
// neighbour (0.125 gives 12, 2.675 gives 267, 0.999 gives 100). A value that
// is not a number counts as 0; values beyond the range saturate.
inline qint64 to_cents(double amount)
{
    if (std::isnan(amount))
        return 0;
    if (amount >= 9.0e16)
        return MAX_CENTS;
    if (amount <= -9.0e16)
        return -MAX_CENTS;
    const double whole = std::trunc(amount);
    const double fraction = (amount - whole) * 100.0; // amount - whole is exact
    double hundredths = std::round(fraction);         // halves away from zero...
    if (std::fabs(fraction - std::trunc(fraction)) == 0.5)
        hundredths = 2.0 * std::round(fraction * 0.5); // ...but ties to the even neighbour
    return static_cast<qint64>(whole) * 100 + static_cast<qint64>(hundredths);
}

// The real nearest to a count of hundredths (12345 gives 123.45 exactly as written).
inline double from_cents(qint64 cents) { return static_cast<double>(cents) / 100.0; }

// a + b, held at ±MAX_CENTS instead of wrapping.
inline qint64 add_cents(qint64 a, qint64 b)
{
    if (b > 0 && a > MAX_CENTS - b)
        return MAX_CENTS;
    if (b < 0 && a < -MAX_CENTS - b)
        return -MAX_CENTS;
    return a + b;
}

inline qint64 sub_cents(qint64 a, qint64 b) { return add_cents(a, b == std::numeric_limits<qint64>::min() ? MAX_CENTS : -b); }

// True when the amount may be stored: a finite number no larger than MAX_AMOUNT.
inline bool amount_fits(double amount) { return std::isfinite(amount) && std::fabs(amount) <= MAX_AMOUNT; }

// Hundredths as a figure with two decimals and a full stop ("-12.05", "0.00";
// never "-0.00").
inline QString cents_text(qint64 cents)
{
    const quint64 magnitude = cents < 0 ? 0 - static_cast<quint64>(cents) : static_cast<quint64>(cents);
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(static_cast<int>(magnitude % 100), 2, 10, QLatin1Char('0'));
}

} // namespace money
