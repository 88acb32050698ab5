// World <-> pixel mapping at extended precision, shared by the library functions (checked after
// every operation) and the run's inner loop (unchecked, with one flag test per point).
#pragma once

#include "ExtMath.h"

#include <emmintrin.h>

#include <cmath>

namespace mapping {

// Column of x for a surface w pixels wide: (w - 1) * (x - xa) / (xe - xa), ties to even.
template <class K>
inline long long screenX(long double x, long double xa, long double xe, int w) {
    using E = xmath::Ext<K>;
    const E q = (E(x) - E(xa)) / (E(xe) - E(xa));
    const E p = E(static_cast<long double>(w - 1)) * q;
    return xmath::round64(p);
}

// Row of y for a surface h pixels high; ye is row 0.
template <class K>
inline long long screenY(long double y, long double ya, long double ye, int h) {
    using E = xmath::Ext<K>;
    const E q = (E(ye) - E(y)) / (E(ye) - E(ya));
    const E p = E(static_cast<long double>(h - 1)) * q;
    return xmath::round64(p);
}

template <class K>
inline long double worldX(int px, long double xa, long double xe, int w) {
    using E = xmath::Ext<K>;
    const E m = E(static_cast<long double>(px)) * (E(xe) - E(xa));
    return (E(xa) + m / E(static_cast<long double>(w - 1))).v;
}

template <class K>
inline long double worldY(int py, long double ya, long double ye, int h) {
    using E = xmath::Ext<K>;
    const E m = E(static_cast<long double>(py)) * (E(ye) - E(ya));
    return (E(ye) - m / E(static_cast<long double>(h - 1))).v;
}

// The same pixel value without a division per point, for the run's inner loop, in x87
// arithmetic. The factor (size - 1) / (edge difference) is taken once; p' = offset * factor then
// differs from the p of the division form by a few units in the last place at most (four roundings
// against four), so both round to the same integer unless p' lies within that distance of a half.
// Those near-ties, values beyond 2^62 and anything not finite go the division way; the division
// also runs in the checked replay, so faults arise exactly where the division form raises them.
struct FastAxisX87 {
    long double from;   // xa for columns, ye for rows
    long double factor; // (W - 1) / (xe - xa), or (H - 1) / (ye - ya)
    bool rows;          // rows count from ye downwards

    static FastAxisX87 columns(long double xa, long double xe, int w) {
        return {xa, static_cast<long double>(w - 1) / (xe - xa), false};
    }
    static FastAxisX87 rowsOf(long double ya, long double ye, int h) {
        return {ye, static_cast<long double>(h - 1) / (ye - ya), true};
    }

    // True when the pixel value could be had without the division: p' is farther than 2^-59
    // of its size (some sixteen units in the last place) from the nearest half. Beyond 2^20
    // the point is far off any surface, where only the side matters, up to 2^62, where the
    // integer range comes near.
    [[gnu::always_inline]] bool pixel(long double v, long long& out) const {
        const long double p = (rows ? from - v : v - from) * factor;
        const long double mag = xmath::absX(p);
        if (!(mag < 4611686018427387904.0L)) return false; // also NaN
        long long r;
        asm("fistpll %0" : "=m"(r) : "t"(p) : "st");
        if (mag < 1048576.0L &&
            !(xmath::absX(p - static_cast<long double>(r)) < 0.5L - mag * 0x1p-59L))
            return false;
        out = r;
        return true;
    }
};

// The same in SSE double arithmetic, which runs beside the x87 work of the maps: the better
// choice where a map's own arithmetic is long (sine, cosine, exp), the worse one for cheap maps.
// Both are measured in bench/. The factor (size - 1) / (edge
// difference) is taken once; p' = (v - edge) * factor then lies within 2^-50 of its size of
// the p of the division form, so both round to the same integer unless p' is within that
// distance of a half. Those near-ties, subnormal differences, values beyond 2^62 and anything
// not finite go the division way; the division also runs in the checked replay, so faults arise
// exactly where the division form raises them.
class FastAxisSse {
  public:
    static FastAxisSse columns(long double xa, long double xe, int w) {
        return FastAxisSse(xa, static_cast<long double>(w - 1) / (xe - xa), false);
    }
    static FastAxisSse rowsOf(long double ya, long double ye, int h) {
        return FastAxisSse(ye, static_cast<long double>(h - 1) / (ye - ya), true);
    }

    // True when the pixel value could be had without the division.
    [[gnu::always_inline]] bool pixel(double v, long long& out) const {
        if (!m_usable) return false;
        const double d = m_rows ? m_from - v : v - m_from;
        const double p = d * m_factor;
        const double mag = std::fabs(p);
        if (!(mag < 0x1p62) || (std::fabs(d) < 0x1p-1022 && d != 0)) return false;
        const long long r = _mm_cvtsd_si64(_mm_set_sd(p)); // nearest, ties to even
        if (mag < 0x1p20 && !(std::fabs(p - static_cast<double>(r)) < 0.5 - mag * 0x1p-48))
            return false;
        out = r;
        return true;
    }

  private:
    FastAxisSse(long double from, long double factor, bool rows)
        : m_from(static_cast<double>(from)), m_rows(rows) {
        // Only a factor well inside the normal double range is used; the test comes before the
        // conversion, which therefore raises nothing.
        const long double mag = xmath::absX(factor);
        m_usable = mag >= 0x1p-1000L && mag <= 0x1p1000L;
        m_factor = m_usable ? static_cast<double>(factor) : 0;
    }

    double m_from;
    double m_factor = 0;
    bool m_rows;
    bool m_usable = false;
};

} // namespace mapping
