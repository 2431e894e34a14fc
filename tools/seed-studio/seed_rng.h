#pragma once

// A deterministic random source for the demo studio. Only the raw output of
// std::mt19937 is used (its sequence is fixed by the C++ standard); the
// distributions are written here, so the same seed gives the same studio with
// any standard library.

#include <QVector>

#include <cmath>
#include <cstdint>
#include <random>

class SeedRng {
public:
    explicit SeedRng(std::uint32_t seed) : gen_(seed) {}

    std::uint32_t next() { return static_cast<std::uint32_t>(gen_()); }

    // Uniform in [0, 1).
    double real() { return next() / 4294967296.0; }

    // Uniform in [lo, hi), real numbers.
    double real(double lo, double hi) { return lo + (hi - lo) * real(); }

    // Uniform whole number in [lo, hi], both ends included.
    int range(int lo, int hi)
    {
        if (hi <= lo)
            return lo;
        const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<int>((static_cast<std::uint64_t>(next()) * span) >> 32);
    }

    bool chance(double p) { return real() < p; }

    // Standard normal (Box-Muller).
    double normal()
    {
        const double u1 = 1.0 - real(); // (0, 1]
        const double u2 = real();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

    template <typename T>
    const T& pick(const QVector<T>& items)
    {
        return items[range(0, static_cast<int>(items.size()) - 1)];
    }

    // Index drawn with the given non-negative weights (cumulative sums given).
    int pick_cumulative(const QVector<double>& cumulative)
    {
        const double total = cumulative.isEmpty() ? 0.0 : cumulative.last();
        if (total <= 0)
            return range(0, static_cast<int>(cumulative.size()) - 1);
        const double x = real() * total;
        int lo = 0;
        int hi = static_cast<int>(cumulative.size()) - 1;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (cumulative[mid] > x)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    template <typename T>
    void shuffle(QVector<T>& items)
    {
        for (int i = static_cast<int>(items.size()) - 1; i > 0; --i) {
            const int j = range(0, i);
            std::swap(items[i], items[j]);
        }
    }

private:
    std::mt19937 gen_;
};
