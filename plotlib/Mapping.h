// World <-> pixel mapping at extended precision, shared by the library functions (checked after
// every operation) and the run's inner loop (unchecked, with one flag test per point).
#pragma once

#include "ExtMath.h"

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

} // namespace mapping
