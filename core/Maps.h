// The formulas of the thirteen maps and curves, written once over the checking policy K: the
// run's fast path uses them unchecked, its replay after a fault and the tests use them checked.
// Products and quotients bind before sums and equal levels go left to right, so a*x*x is
// (a*x)*x; every stored value is rounded to double.
#pragma once

#include "ExtMath.h"

#include <cstdint>

namespace maps {

struct Point {
    double x, y;
};

struct Params {
    double a, b, c, d;
};

// pi, 0.3 and 0.02 at extended precision, not the nearest doubles.
constexpr long double Pi = 3.14159265358979323846264338327950288L;
constexpr long double Three10ths = 0.3L;
constexpr long double Two100ths = 0.02L;

template <class K>
using E = xmath::Ext<K>;

template <class K>
inline double MiraF(double a, double t) {
    const E<K> A(a), T(t), one(1), two(2);
    return xmath::toDouble(A * T - (one - A) * two * T * T / (T * T + one));
}

// One step of the orbit entry Kind from (x, y); k is the step number (entry 10 only).
template <class K, int Kind>
inline Point step(const Params& p, Point pt, std::int32_t k) {
    using xmath::toDouble;
    const E<K> x(pt.x), y(pt.y), a(p.a), b(p.b), c(p.c), d(p.d);
    const E<K> one(1);
    if constexpr (Kind == 0) {
        const double xn = toDouble(y);
        const E<K> half(0.5L), three(3);
        return {xn, toDouble(y + half * a * (three * y * (one - y) - (one - x) * x))};
    } else if constexpr (Kind == 1) {
        const double xn = toDouble(one + y - a * x * x);
        return {xn, toDouble(E<K>(Three10ths) * x)};
    } else if constexpr (Kind == 2) {
        const double xn = toDouble(xmath::abs(x) + (one - y));
        return {xn, toDouble(x)};
    } else if constexpr (Kind == 3) {
        const double xn = toDouble(a * x * (one - x) + (a - one) * y);
        return {xn, toDouble(b * y * (one - y) + (b - one) * x)};
    } else if constexpr (Kind == 4) {
        const E<K> sign(static_cast<long double>(xmath::signOf(pt.x)));
        const double xn = toDouble(y - sign * xmath::sqrt(xmath::abs(b * x - c)));
        return {xn, toDouble(a - x)};
    } else if constexpr (Kind == 6) {
        const E<K> sixteen(16);
        const double xn = toDouble(x - y / sixteen);
        return {xn, toDouble(y + x / sixteen)};
    } else if constexpr (Kind == 7) {
        const E<K> f(Two100ths);
        const double xn = toDouble((one + f * a) * x + f * b * y);
        return {xn, toDouble(f * c * x + (one + f * d) * y)};
    } else if constexpr (Kind == 9) {
        const double xn = toDouble(y - a * xmath::sin(x));
        return {xn, toDouble(b - x)};
    } else if constexpr (Kind == 10) {
        const double xn = toDouble(x + a * y);
        // The phase (c*a)*k is stored before the cosine; exp sees x + a*y afresh, unrounded.
        const double phase = toDouble(c * a * E<K>(static_cast<long double>(k)));
        return {xn, toDouble((one - a * b) * y + one - xmath::exp(x + a * y) +
                             xmath::cos(E<K>(phase)))};
    } else if constexpr (Kind == 11) {
        const double xn = toDouble(E<K>(MiraF<K>(p.a, pt.x)) + b * y);
        return {xn, toDouble(E<K>(MiraF<K>(p.a, xn)) - x)};
    } else {
        static_assert(Kind == 0, "not an orbit map with parameters");
        return pt;
    }
}

// Entry 12 rotates by the angle a (degrees); sine and cosine are taken once per run.
struct Rotation {
    double s, c;
};

template <class K>
inline Rotation rotationOf(double angle) {
    const E<K> phi = E<K>(angle) / E<K>(180) * E<K>(Pi);
    return {xmath::toDouble(xmath::sin(phi)), xmath::toDouble(xmath::cos(phi))};
}

template <class K>
inline Point henon2Step(const Rotation& r, Point pt) {
    const E<K> x(pt.x), y(pt.y), S(r.s), C(r.c);
    const E<K> t = xmath::toDouble(x * x - y);
    const double xn = xmath::toDouble(x * C + t * S);
    return {xn, xmath::toDouble(x * S - t * C)};
}

// Entry 5: the grid point (i, j) and whether it is plotted (integer part of X^2 + Y^2 even).
template <class K>
inline double tapeteX(const Params& p, std::int32_t i) {
    return xmath::toDouble(E<K>(p.a) + E<K>(p.c) / E<K>(p.d) * E<K>(static_cast<long double>(i)));
}

template <class K>
inline double tapeteY(const Params& p, std::int32_t j) {
    return xmath::toDouble(E<K>(p.b) + E<K>(p.c) / E<K>(p.d) * E<K>(static_cast<long double>(j)));
}

// The integer part of X^2 + Y^2; the point is plotted when it is even.
template <class K>
inline long long tapeteSum(double X, double Y) {
    const E<K> x(X), y(Y);
    return xmath::trunc64(x * x + y * y);
}

// Entry 8: the i-th point of the curve.
template <class K>
inline Point lissajous(long long i) {
    const E<K> t(static_cast<long double>(i));
    const double X = xmath::toDouble(xmath::sin(t / E<K>(10)));
    return {X, xmath::toDouble(xmath::cos(t / E<K>(20)))};
}

} // namespace maps
