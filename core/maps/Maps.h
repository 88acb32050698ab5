// The maps and curves of the chooser, one struct each: its row of the catalogue (list text, preset,
// inputs, parameters) and its formulas, written once over the checking policy K. The run's fast
// path uses them unchecked, its replay after a fault and the tests use them checked. Products and
// quotients bind before sums and equal levels go left to right, so a*x*x is (a*x)*x; every stored
// value is rounded to double. An orbit map also gives the Jacobian of its step, the derivative
// of (x', y') by (x, y), in the same 80-bit arithmetic, from the point and the point the step
// led to (which some derivatives share with the step).
#pragma once

#include "ExtMath.h"
#include "MapRow.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace maps {

struct Point {
    double x, y;
};

// A point at the x87's full 80 bits: a step from it stores no rounding (the polish of cycles,
// which needs the map itself rather than its rounding to doubles).
struct WidePoint {
    long double x, y;
};

template <class P>
using Coord = decltype(P::x);

// A coordinate as a step stores it: rounded to double (an overflow beyond the double range, for
// Checked), or kept at 80 bits.
template <class S, class K>
inline S stored(xmath::Ext<K> a) {
    if constexpr (std::is_same_v<S, double>)
        return xmath::toDouble(a);
    else
        return a.v;
}

struct Params {
    double a, b, c, d;
};

// The parameters and the start of the settings.
inline Params paramsOf(const Settings& s) {
    return {s.a, s.b, s.c, s.d};
}
inline Point startOf(const Settings& s) {
    return {s.xo, s.yo};
}

// d x'/dx, d x'/dy, d y'/dx, d y'/dy.
struct Jacobian {
    long double xx, xy, yx, yy;
};

// The range the analyses keep their tangent vectors and products in: a power of two
// 2^RangeExponent is taken out of one that leaves [RangeSmall, RangeBig] (which changes no digit).
constexpr long double RangeBig = 0x1p4000L;
constexpr long double RangeSmall = 0x1p-4000L;
constexpr int RangeExponent = 4000;

// An analysis's tangent vector, which a map's own batch of steps may carry through the steps'
// Jacobians (maps::Typed::batch): its x (y 16 bytes after it) and the power of two taken out of
// it; the product of |det J| and its power, where the area is taken at every step (else null);
// the second tangent and its power, where the analysis carries one (else null), which loses its
// part along the first after every step whose end's number (from *step at the batch's first
// point on) is a multiple of 8.
struct BatchTangents {
    long double* x;
    std::int64_t* exponent;
    long double* area;
    std::int64_t* areaExponent;
    long double* second = nullptr;
    std::int64_t* secondExponent = nullptr;
    const std::int64_t* step = nullptr;
};

// pi, 0.3 and 0.02 at extended precision, not the nearest doubles.
constexpr long double Pi = 3.14159265358979323846264338327950288L;
constexpr long double Three10ths = 0.3L;
constexpr long double Two100ths = 0.02L;

template <class K>
using E = xmath::Ext<K>;

using catalogue::Family;
using catalogue::Row;
inline constexpr std::nullopt_t keep = std::nullopt;

// The sign of a stored coordinate as a factor: -1, 0 or +1.
inline long double signFactor(double v) {
    return static_cast<long double>(xmath::signOf(v));
}
inline long double signFactor(long double v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// An orbit map whose step reads the parameters as they are.
struct PlainOrbit {
    static constexpr Family family = Family::Orbit;
    using Constants = Params;
    template <class K>
    static Constants prepare(const Params& p) {
        return p;
    }
};

struct Peitgen : PlainOrbit {
    static constexpr Row row{"Peitgen",
                             "peitgen",
                             {200000, -0.1, 1.5, -0.1, 1.5, 0.5, 0.5, 1.6, keep, keep, keep,
                              catalogue::InA | catalogue::InXo | catalogue::InYo},
                             catalogue::UsesA,
                             1,
                             false};
    template <class K, class P = Point>
    static P step(const Params& p, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), a(p.a), one(1), half(0.5L), three(3);
        const V xn = stored<V>(y);
        return {xn, stored<V>(y + half * a * (three * y * (one - y) - (one - x) * x))};
    }
    static Jacobian jacobian(const Params& p, Point pt, Point) {
        const long double h = 0.5L * p.a;
        return {0, 1, h * (2 * static_cast<long double>(pt.x) - 1),
                1 + h * 3 * (1 - 2 * static_cast<long double>(pt.y))};
    }
};

struct Henon : PlainOrbit {
    static constexpr Row row{"Henon",
                             "henon",
                             {200000, -1.5, 1.5, -0.5, 0.5, 0, 0, 1.4, keep, keep, keep,
                              catalogue::InA | catalogue::InXo | catalogue::InYo},
                             catalogue::UsesA,
                             1,
                             false};
    template <class K, class P = Point>
    static P step(const Params& p, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), a(p.a), one(1);
        const V xn = stored<V>(one + y - a * x * x);
        return {xn, stored<V>(E<K>(Three10ths) * x)};
    }
    static Jacobian jacobian(const Params& p, Point pt, Point) {
        return {-2 * static_cast<long double>(p.a) * pt.x, 1, Three10ths, 0};
    }
    static long double determinant(const Params&) { return -Three10ths; }
};

struct Gingerbreadman : PlainOrbit {
    static constexpr Row row{"Gingerbreadman",
                             "gingerbreadman",
                             {900000, -4, 10, -4, 10, 2.4, -1.7, keep, keep, keep, keep,
                              catalogue::InXo | catalogue::InYo},
                             0,
                             0,
                             false};
    template <class K, class P = Point>
    static P step(const Params&, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), one(1);
        const V xn = stored<V>(xmath::abs(x) + (one - y));
        return {xn, stored<V>(x)};
    }
    // |x| has no derivative at 0; there the sign, 0, stands for it.
    static Jacobian jacobian(const Params&, Point pt, Point) {
        return {signFactor(pt.x), -1, 1, 0};
    }
    static long double determinant(const Params&) { return 1; }
};

struct Eiffel : PlainOrbit {
    static constexpr Row row{"Eiffel",
                             "eiffel",
                             {200000, -0.5, 1.5, -0.5, 1.5, 0.4, 0.5, 1.684, 1.684, keep, keep,
                              catalogue::InA | catalogue::InB | catalogue::InXo | catalogue::InYo},
                             catalogue::UsesA | catalogue::UsesB,
                             2,
                             false};
    template <class K, class P = Point>
    static P step(const Params& p, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), a(p.a), b(p.b), one(1);
        const V xn = stored<V>(a * x * (one - x) + (a - one) * y);
        return {xn, stored<V>(b * y * (one - y) + (b - one) * x)};
    }
    static Jacobian jacobian(const Params& p, Point pt, Point) {
        const long double a = p.a, b = p.b;
        return {a * (1 - 2 * static_cast<long double>(pt.x)), a - 1, b - 1,
                b * (1 - 2 * static_cast<long double>(pt.y))};
    }
};

struct MartinOrgan : PlainOrbit {
    static constexpr Row row{
        "Martin (Organ)",
        "martin",
        {900000, -950, 950, -950, 950, 0, 0, 21, -67, -118, keep,
         catalogue::InA | catalogue::InB | catalogue::InC | catalogue::InXo | catalogue::InYo},
        catalogue::UsesA | catalogue::UsesB | catalogue::UsesC,
        3,
        false,
        true,
        nullptr,
        true};
    template <class K, class P = Point>
    static P step(const Params& p, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), a(p.a), b(p.b), c(p.c);
        const E<K> sign(signFactor(pt.x));
        const V xn = stored<V>(y - sign * xmath::sqrt(xmath::abs(b * x - c)));
        return {xn, stored<V>(a - x)};
    }
    // Where the root's argument is 0 its derivative is unbounded; 0 stands for it there, as for
    // the sign at x = 0.
    static Jacobian jacobian(const Params& p, Point pt, Point) {
        const long double u = static_cast<long double>(p.b) * pt.x - p.c;
        const long double root = xmath::sqrt(E<xmath::Unchecked>(xmath::absX(u))).v;
        const long double du =
            root == 0 ? 0 : signFactor(pt.x) * p.b * (u < 0 ? -1 : 1) / (2 * root);
        return {-du, 1, -1, 0};
    }
    static long double determinant(const Params&) { return 1; }
};

// Tapete scans a grid: no orbit, its loop is the run's own.
struct Tapete {
    static constexpr Family family = Family::Grid;
    static constexpr Row row{"Tapete",
                             "tapete",
                             {1000, -20, 80, -25, 80, keep, keep, -15, -20, 90, 1000,
                              catalogue::InA | catalogue::InB | catalogue::InC | catalogue::InD},
                             catalogue::UsesA | catalogue::UsesB | catalogue::UsesC |
                                 catalogue::UsesD,
                             4,
                             true,
                             false,
                             "Bitte bei der Eingabe beachten:  a b c d heißen hier xEcke yEcke "
                             "Seite Tiefe !"};

    // The grid point (i, j) and whether it is plotted (integer part of X^2 + Y^2 even).
    template <class K>
    static double x(const Params& p, std::int32_t i) {
        return xmath::toDouble(E<K>(p.a) +
                               E<K>(p.c) / E<K>(p.d) * E<K>(static_cast<long double>(i)));
    }
    template <class K>
    static double y(const Params& p, std::int32_t j) {
        return xmath::toDouble(E<K>(p.b) +
                               E<K>(p.c) / E<K>(p.d) * E<K>(static_cast<long double>(j)));
    }
    // The integer part of X^2 + Y^2; the point is plotted when it is even.
    template <class K>
    static long long sum(double X, double Y) {
        const E<K> x(X), y(Y);
        return xmath::trunc64(x * x + y * y);
    }
};

struct Massenpunktbewegung : PlainOrbit {
    static constexpr Row row{
        "Massenpunktbewegung",
        "massenpunkt",
        {3000, -40, 40, -40, 40, 1, 0, keep, keep, keep, keep, catalogue::InXo | catalogue::InYo},
        0,
        0,
        false,
        true,
        nullptr,
        true};
    template <class K, class P = Point>
    static P step(const Params&, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), sixteen(16);
        const V xn = stored<V>(x - y / sixteen);
        return {xn, stored<V>(y + x / sixteen)};
    }
    static Jacobian jacobian(const Params&, Point, Point) { return {1, -1.0L / 16, 1.0L / 16, 1}; }
    static long double determinant(const Params&) { return 1 + 1.0L / 256; }
};

struct LinearesSystem : PlainOrbit {
    static constexpr Row row{"Lineares System",
                             "lineares",
                             {200000, -0.3, 0.5, -0.3, 0.5, 0.5, 0.5, 0, 1, -1, -1,
                              catalogue::InA | catalogue::InB | catalogue::InC | catalogue::InD |
                                  catalogue::InXo | catalogue::InYo},
                             catalogue::UsesA | catalogue::UsesB | catalogue::UsesC |
                                 catalogue::UsesD,
                             4,
                             false,
                             true,
                             nullptr,
                             true};
    template <class K, class P = Point>
    static P step(const Params& p, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), a(p.a), b(p.b), c(p.c), d(p.d), one(1), f(Two100ths);
        const V xn = stored<V>((one + f * a) * x + f * b * y);
        return {xn, stored<V>(f * c * x + (one + f * d) * y)};
    }
    static Jacobian jacobian(const Params& p, Point, Point) {
        const long double f = Two100ths;
        return {1 + f * p.a, f * p.b, f * p.c, 1 + f * p.d};
    }
    static long double determinant(const Params& p) {
        const Jacobian J = jacobian(p, {}, {});
        return J.xx * J.yy - J.xy * J.yx;
    }
};

// Lissajous traces a curve: its i-th point depends on i alone.
struct Lissajous {
    static constexpr Family family = Family::Curve;
    static constexpr Row row{"Lissajous",
                             "lissajous",
                             {30000, -1.1, 1.1, -1.1, 1.1, keep, keep, keep, keep, keep, keep, 0},
                             0,
                             0,
                             true};
    template <class K>
    static Point at(long long i) {
        const E<K> t(static_cast<long double>(i));
        const double X = xmath::toDouble(xmath::sin(t / E<K>(10)));
        return {X, xmath::toDouble(xmath::cos(t / E<K>(20)))};
    }
};

struct Martin2 : PlainOrbit {
    static constexpr Row row{"Martin2",
                             "martin2",
                             {200000, -250, 250, -250, 250, 0, 0, 1.29, 2.91, keep, keep,
                              catalogue::InA | catalogue::InB | catalogue::InXo | catalogue::InYo},
                             catalogue::UsesA | catalogue::UsesB,
                             2,
                             true};
    template <class K, class P = Point>
    static P step(const Params& p, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), a(p.a), b(p.b);
        const V xn = stored<V>(y - a * xmath::sin(x));
        return {xn, stored<V>(b - x)};
    }
    static Jacobian jacobian(const Params& p, Point pt, Point) {
        return {-p.a * xmath::cos(E<xmath::Unchecked>(pt.x)).v, 1, -1, 0};
    }
    static long double determinant(const Params&) { return 1; }
};

// The step depends on its number k: the map changes from step to step.
struct Toda : PlainOrbit {
    static constexpr Row row{"Toda",
                             "toda",
                             {300000, -0.1, 0.1, -1, 1, 1, 0, 0.02, 0.02, 503, 0,
                              catalogue::InA | catalogue::InB | catalogue::InC | catalogue::InD |
                                  catalogue::InXo | catalogue::InYo},
                             catalogue::UsesA | catalogue::UsesB | catalogue::UsesC,
                             4,
                             true,
                             false,
                             nullptr,
                             true};
    template <class K, class P = Point>
    static P step(const Params& p, P pt, std::int32_t k) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), a(p.a), b(p.b), c(p.c), one(1);
        const V xn = stored<V>(x + a * y);
        // The phase (c*a)*k is stored before the cosine; exp sees x + a*y afresh, unrounded.
        const double phase = xmath::toDouble(c * a * E<K>(static_cast<long double>(k)));
        return {xn, stored<V>((one - a * b) * y + one - xmath::exp(x + a * y) +
                              xmath::cos(E<K>(phase)))};
    }
    static Jacobian jacobian(const Params& p, Point pt, Point) {
        using U = E<xmath::Unchecked>;
        const long double a = p.a;
        const long double e = xmath::exp(U(U(pt.x) + U(a) * U(pt.y))).v;
        return {1, a, -e, (1 - a * p.b) - a * e};
    }
    static long double determinant(const Params& p) {
        return 1 - static_cast<long double>(p.a) * p.b;
    }
};

struct Mira : PlainOrbit {
    static constexpr Row row{"Mira",
                             "mira",
                             {20000, -0.1, 0.1, -0.1, 0.1, 0.1, 0.1, -0.4, 0.99, keep, keep,
                              catalogue::InA | catalogue::InB | catalogue::InXo | catalogue::InYo},
                             catalogue::UsesA | catalogue::UsesB,
                             2,
                             true};
    // a*t - (1 - a)*2*t*t / (t*t + 1), stored.
    template <class K, class V = double>
    static V f(double a, V t) {
        const E<K> A(a), T(t), one(1), two(2);
        return stored<V>(A * T - (one - A) * two * T * T / (T * T + one));
    }
    template <class K, class P = Point>
    static P step(const Params& p, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), b(p.b);
        const V xn = stored<V>(E<K>(f<K, V>(p.a, pt.x)) + b * E<K>(pt.y));
        return {xn, stored<V>(E<K>(f<K, V>(p.a, xn)) - x)};
    }
    // f'(t) = a - (1 - a)*4*t / (t*t + 1)^2 at x and at the new x (the step's own), with one
    // division for both.
    static Jacobian jacobian(const Params& p, Point pt, Point next) {
        const long double a = p.a, x = pt.x, xn = next.x;
        const long double q = (x * x + 1) * (x * x + 1), qn = (xn * xn + 1) * (xn * xn + 1);
        const long double c = (1 - a) * 4 / (q * qn);
        const long double fx = a - c * x * qn, fxn = a - c * xn * q;
        return {fx, p.b, fxn * fx - 1, fxn * p.b};
    }
    static long double determinant(const Params& p) { return p.b; }
};

// Rotation by the angle a (degrees) after the fold t = x*x - y; sine and cosine are taken once
// per run.
struct Henon2 {
    static constexpr Family family = Family::Orbit;
    static constexpr Row row{"Henon2 (sincos)",
                             "henon2",
                             {20000, -1, 1, -1, 1, 0.05, 0.4, 91.3, keep, keep, keep,
                              catalogue::InA | catalogue::InXo | catalogue::InYo},
                             catalogue::UsesA,
                             1,
                             true};
    struct Constants {
        double s, c;
    };
    template <class K>
    static Constants prepare(const Params& p) {
        const E<K> phi = E<K>(p.a) / E<K>(180) * E<K>(Pi);
        return {xmath::toDouble(xmath::sin(phi)), xmath::toDouble(xmath::cos(phi))};
    }
    template <class K, class P = Point>
    static P step(const Constants& r, P pt, std::int32_t) {
        using V = Coord<P>;
        const E<K> x(pt.x), y(pt.y), S(r.s), C(r.c);
        const E<K> t = stored<V>(x * x - y);
        const V xn = stored<V>(x * C + t * S);
        return {xn, stored<V>(x * S - t * C)};
    }
    static Jacobian jacobian(const Constants& r, Point pt, Point) {
        const long double S = r.s, C = r.c, x2 = 2 * static_cast<long double>(pt.x);
        return {C + x2 * S, -S, S - x2 * C, C};
    }
    static long double determinant(const Constants& r) {
        const long double S = r.s, C = r.c;
        return C * C + S * S;
    }
};

// Whether the determinant of M's Jacobian is the same at every point (M::determinant of the
// constants): then the growth of areas needs no product along the orbit. A map whose formulas
// decide it at run time (an own map) says so with determinantMayVary; its determinant is NaN
// where it varies.
template <class M, class = void>
struct HasDeterminant : std::false_type {};
template <class M>
struct HasDeterminant<
    M, std::void_t<decltype(M::determinant(std::declval<const typename M::Constants&>()))>>
    : std::true_type {};
template <class M, class = void>
struct DeterminantMayVary : std::false_type {};
template <class M>
struct DeterminantMayVary<M, std::void_t<decltype(M::determinantMayVary)>>
    : std::bool_constant<M::determinantMayVary> {};

// Whether M has cycles for Newton's method to refine: its step does not depend on its number. A
// map may say so itself where its row says otherwise (the tests walk a map step by step that
// way, without the walk's skipping of cycles).
template <class M, class = void>
struct HasCycles : std::bool_constant<M::row.autonomous> {};
template <class M>
struct HasCycles<M, std::void_t<decltype(M::hasCycles)>> : std::bool_constant<M::hasCycles> {};

// The Jacobian of M's step number k from pt to next (a map whose Jacobian does not depend on
// the step takes no number).
template <class M, class = void>
struct JacobianTakesStep : std::false_type {};
template <class M>
struct JacobianTakesStep<
    M, std::void_t<decltype(M::jacobian(std::declval<const typename M::Constants&>(), Point{},
                                        Point{}, std::int32_t{}))>> : std::true_type {};
template <class M>
Jacobian jacobianOf(const typename M::Constants& c, Point pt, Point next, std::int32_t k) {
    if constexpr (JacobianTakesStep<M>::value)
        return M::jacobian(c, pt, next, k);
    else
        return M::jacobian(c, pt, next);
}

} // namespace maps
