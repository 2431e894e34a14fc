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
    // Plain conversions only (this runs once per stored amount of a listing):
    // cutting a real to an integer and subtracting it back are exact here.
    const auto whole = static_cast<qint64>(amount);
    const double fraction = (amount - static_cast<double>(whole)) * 100.0;
    auto hundredths = static_cast<qint64>(fraction);
    const double rest = fraction - static_cast<double>(hundredths); // exact, in (-1, 1)
    if (rest > 0.5 || (rest == 0.5 && (hundredths & 1) != 0))
        ++hundredths;
    else if (rest < -0.5 || (rest == -0.5 && (hundredths & 1) != 0))
        --hundredths;
    return whole * 100 + hundredths;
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
    const int hundredths = static_cast<int>(magnitude % 100);
    QString text = QString::number(magnitude / 100);
    if (cents < 0)
        text.prepend(QLatin1Char('-'));
    text += QLatin1Char('.');
    text += QLatin1Char(static_cast<char>('0' + hundredths / 10));
    text += QLatin1Char(static_cast<char>('0' + hundredths % 10));
    return text;
}

} // namespace money
