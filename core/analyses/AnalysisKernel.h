// The walk of an orbit analysis, for the analyses that need it per map type: the orbit of the
// run (core/orbit/Walk.h) with two tangent vectors carried along by the Jacobians. Neither is
// normalised: powers of two are taken out of them now and then, which changes no digit, and the
// second is kept perpendicular to the first by taking out its part along the first after every
// step. Then the growth of the first is the product of the diagonal of the QR factors of the
// Jacobians' product, that of the second the product of the second diagonal element, exactly
// as with vectors normalised at every step, without a square root or a logarithm per step.
#pragma once

#include "Analysis.h"
#include "ExtMath.h"
#include "Walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace analysis::kernel {

// Collects the analysed points x_T, x_T+1, ..., if anybody wants them: note() for each point of
// a batch, kept until commit(), forgotten by undo(); in the checked replay of a batch each
// point is noted as it comes (K is Checked), and the points before an escape stay.
struct NoPoints {
    template <class K>
    void note(maps::Point, int) {}
    void commit(int) {}
    void undo() {}
};

// In SSE, where the stored point is: no trip through the x87 stack for it.
inline bool beyond(maps::Point p) {
    return !(std::fabs(p.x) <= EscapeBound && std::fabs(p.y) <= EscapeBound);
}
inline double largestOf(maps::Point p) {
    return std::max(std::fabs(p.x), std::fabs(p.y));
}

// The parts of an analysis that need no map, on what the walk leaves behind.
// The points x_N-n+1 ... x_N of the orbit's end, the last one last.
struct Tail {
    std::array<maps::Point, 2 * LargestPeriod> points;
    int size = 0;
};
// The smallest p <= LargestPeriod with |x_N - x_N-p| <= tolerance * (1 + |x_N|), the same for y;
// 0 for none.
int periodAtEnd(const Tail& t, double tolerance);
// The return distances r_p(t) = max(|x_t - x_t-p|, |y_t - y_t-p|) for p = 1 ... LargestPeriod,
// each the largest over the last ReturnWindow steps t of the tail (which holds 2 * LargestPeriod
// points); index p - 1.
constexpr int ReturnWindow = 64;
std::array<double, LargestPeriod> returns(const Tail& t);
// The eigenvalues of a 2 x 2 matrix (the multipliers of a cycle), the larger in modulus first,
// with their eigenvectors.
std::array<Multiplier, 2> multipliersOf(const long double m[2][2]);

// The natural logarithm of a positive long double, its mantissa's in double precision (a few
// times faster than logl, and as exact as an exponent needs); -infinity for 0.
inline long double logOf(long double v) {
    if (v == 0) return -std::numeric_limits<long double>::infinity();
    int e = 0;
    const long double m = std::frexp(v, &e);
    return static_cast<long double>(std::log(static_cast<double>(m))) +
           static_cast<long double>(e) * 0.693147180559945309417232121458176568L;
}

constexpr long double Big = maps::RangeBig;
constexpr long double Small = maps::RangeSmall;
constexpr int BigExponent = maps::RangeExponent;
constexpr long double Ln2 = 0.693147180559945309417232121458176568L;

// A vector with a power of two taken out: (x, y) * 2^exponent.
struct Tangent {
    long double x, y;
    std::int64_t exponent = 0;

    [[gnu::always_inline]] void keepInRange() {
        const long double m = xmath::absX(x) + xmath::absX(y);
        if (__builtin_expect(m > Big, 0)) {
            x *= Small, y *= Small, exponent += BigExponent;
        } else if (__builtin_expect(m < Small && m != 0, 0)) {
            x *= Big, y *= Big, exponent -= BigExponent;
        }
    }
    // ln |v|; -infinity for the zero vector.
    long double logLength() const {
        if (x == 0 && y == 0) return -std::numeric_limits<long double>::infinity();
        return 0.5L * logOf(x * x + y * y) + static_cast<long double>(exponent) * Ln2;
    }
};

// A product with a power of two taken out: value * 2^exponent (which changes no digit).
struct Scale {
    long double value = 1;
    std::int64_t exponent = 0;
    [[gnu::always_inline]] void multiply(long double f) {
        value *= f;
        if (__builtin_expect(value > Big, 0)) {
            value *= Small, exponent += BigExponent;
        } else if (__builtin_expect(value < Small && value != 0, 0)) {
            value *= Big, exponent -= BigExponent;
        }
    }
    long double log() const {
        if (value == 0) return -std::numeric_limits<long double>::infinity();
        return logOf(value) + static_cast<long double>(exponent) * Ln2;
    }
};

// The first unit vector of the tangent space: a direction no map here singles out.
constexpr long double StartCos = 0.540302305868139717400936607442976603L; // cos 1
constexpr long double StartSin = 0.841470984807896506652502321630298999L; // sin 1

template <class M, bool Full, class Points>
struct Analyser {
    static constexpr bool bounded = true;
    static constexpr bool skipsCycles = true;
    static constexpr double bound = EscapeBound;
    static constexpr bool tangents = true;
    static bool beyond(maps::Point p) { return kernel::beyond(p); }

    // What every step changes, held in registers during a walk.
    struct Local {
        std::int64_t step = 0; // the steps walked: at() sees the point before step `step`
        maps::Point previous{};
        Tangent v1{StartCos, StartSin}, v2{-StartSin, StartCos};
        Scale det;
        double largest = 0; // the largest |x| or |y| since it was last set to 0
    };

    const typename M::Constants& constants;
    const std::int64_t transient;
    Points& points;
    Local state;
    // The last analysed points seen: x_T+i at i % Trail.
    static constexpr int Trail = 2 * LargestPeriod;
    maps::Point trail[Trail];

    Analyser(const typename M::Constants& c, std::int64_t t, Points& p)
        : constants(c), transient(t), points(p) {
        if constexpr (maps::HasDeterminant<M>::value) {
            const long double d = M::determinant(c);
            constantArea = !std::isnan(d);
            if (constantArea) areaPerStep = logOf(xmath::absX(d));
        }
    }

    // ln |det| of the product of the first n Jacobians: of the product kept, or n times that of
    // a map whose determinant is the same everywhere.
    long double areaLog(const Local& l, std::int64_t n) const {
        if (constantArea) return n == 0 ? 0 : static_cast<long double>(n) * areaPerStep;
        return l.det.log();
    }
    // Whether the determinant is the same everywhere: known when the map is compiled, or (an
    // own map) when it is prepared.
    static constexpr bool AlwaysConstantArea =
        maps::HasDeterminant<M>::value && !maps::DeterminantMayVary<M>::value;
    bool constantArea = AlwaysConstantArea;
    long double areaPerStep = 0;

    Local local() const { return state; }
    void keep(const Local& l) { state = l; }

    template <class K>
    [[gnu::always_inline]] void at(Local& l, maps::Point p, int b) {
        seen<K>(l, p, b, [&] {
            return maps::jacobianOf<M>(constants, l.previous, p,
                                       static_cast<std::int32_t>(l.step - 1));
        });
    }
    // The same where the Jacobian of the step from the point before to p is known.
    template <class K>
    [[gnu::always_inline]] void at(Local& l, maps::Point p, int b, const maps::Jacobian& J) {
        seen<K>(l, p, b, [&] { return J; });
    }
    // The same where the map's batch has carried the tangents (and the area) through that step
    // already, as batchTangents() asked.
    template <class K>
    [[gnu::always_inline]] void at(Local& l, maps::Point p, int b, walk::Carried) {
        seen<K, false>(l, p, b, [] { return maps::Jacobian{}; });
    }
    maps::BatchTangents batchTangents(Local& l) const {
        maps::BatchTangents t{};
        t = {&l.v1.x, &l.v1.exponent, constantArea ? nullptr : &l.det.value, &l.det.exponent};
        if constexpr (Full) {
            t.second = &l.v2.x;
            t.secondExponent = &l.v2.exponent;
            t.step = &l.step;
            static_assert(Orthogonalise == 8);
        }
        return t;
    }
    template <class K, bool Advance = true, class Step>
    [[gnu::always_inline]] void seen(Local& l, maps::Point p, int b, const Step& jacobian) {
        ++l.step;
        const std::int64_t j = l.step - transient; // the analysed step from p = x_T+j-1
        if (j <= 0) return;
        trail[(j - 1) & (Trail - 1)] = p;
        l.largest = std::max(l.largest, largestOf(p));
        points.template note<K>(p, b);
        // The derivative of a step takes the point it led to as well: each step's tangents
        // follow once its end is seen.
        if constexpr (Advance)
            if (j >= 2) advance(l, jacobian());
        l.previous = p;
    }

    // The rest of the walk on a cycle: the same steps of the tangents, with the Jacobians of
    // the cycle's steps and their areas taken once. The points are final, as in a checked replay.
    void cycle(Local& l, const maps::Point* c, int period, long long times) {
        const int at = m_round.of(*this, c, period);
        m_round.turned = static_cast<int>((at + times) % period);
        // The steps up to the transient's end are only counted.
        long long from = 0;
        if (l.step < transient) {
            from = std::min<long long>(times, transient - l.step);
            l.step += from;
        }
        if (from == times) return;
        // The points of the steps from..times-1: the trail keeps the last of them, the largest
        // comes from one round, the visitor's collection sees each.
        const int start = static_cast<int>(from % period);
        const std::int64_t j0 = l.step + 1 - transient; // the analysed step of `from`
        const long long last = std::max(from, times - Trail);
        for (long long t = last, q = last % period; t < times; ++t, q = next(q, period))
            trail[(j0 + (t - from) - 1) & (Trail - 1)] = c[q];
        for (int q = start, k = 0; k < std::min<long long>(times - from, period);
             ++k, q = next(q, period))
            l.largest = std::max(l.largest, largestOf(c[q]));
        if constexpr (!std::is_same_v<Points, NoPoints>)
            for (long long t = from, q = start; t < times; ++t, q = next(q, period))
                points.template note<xmath::Checked>(c[q], 0);
        // The tangents: the first analysed point has no step before it.
        int q = start;
        if (j0 == 1) {
            ++l.step;
            q = next(q, period);
            ++from;
        }
        // A loop for each kind of area, so that the one without it keeps the tangents in
        // registers; on a copy of the walk's state, which the trail's stores cannot alias (else
        // every step stores the tangents and loads them again).
        Local v = l;
        q = (q + at) % period; // the steps' Jacobians from the round's
        if (AlwaysConstantArea || constantArea)
            around<true>(v, m_round.J, m_round.area, q, period, times - from);
        else
            around<false>(v, m_round.J, m_round.area, q, period, times - from);
        v.previous = c[(times - 1) % period];
        l = v;
    }
    // The index after q on a cycle of `period` points.
    template <class I>
    [[gnu::always_inline]] static I next(I q, int period) {
        return q + 1 == period ? 0 : q + 1;
    }
    // The Jacobians of the cycle gone round, with their areas, for its points as they were at
    // its first round; a later round begins `turned` steps further on.
    struct Round {
        maps::Point points[walk::LongestCycle];
        maps::Jacobian J[walk::LongestCycle];
        long double area[walk::LongestCycle];
        int period = 0, turned = 0;
        // Where the round c[0..period) begins in these, taken afresh unless it is the round
        // after the last one.
        int of(const Analyser& a, const maps::Point* c, int p) {
            if (p == period) {
                bool same = true;
                for (int q = 0, k = turned; q < p && same; ++q, k = next(k, p))
                    same = walk::samePoint(c[q], points[k]);
                if (same) return turned;
            }
            period = p;
            for (int q = 0; q < p; ++q) {
                points[q] = c[q];
                J[q] = maps::jacobianOf<M>(a.constants, c[q == 0 ? p - 1 : q - 1], c[q], 0);
                area[q] = areaOf(J[q]);
            }
            return 0;
        }
    };
    Round m_round;

    template <bool ConstantArea>
    void around(Local& l, const maps::Jacobian* J, const long double* area, int q, int period,
                long long times) const {
        for (long long t = 0; t < times; ++t, q = next(q, period)) {
            ++l.step;
            turn<ConstantArea>(l, J[q], [&] { return area[q]; });
        }
    }

    // The tangent vectors through step number k, from `from` to `to`.
    [[gnu::always_inline]] void advance(Local& l, maps::Point from, maps::Point to,
                                        std::int64_t k) const {
        advance(l, maps::jacobianOf<M>(constants, from, to, static_cast<std::int32_t>(k)));
    }
    // ConstantArea: known to be (constantArea), where the caller has asked.
    template <bool ConstantArea = AlwaysConstantArea>
    [[gnu::always_inline]] void advance(Local& l, const maps::Jacobian& J) const {
        turn<ConstantArea>(l, J, [&] { return areaOf(J); });
    }
    // |det J|, by which the area grows in the step.
    [[gnu::always_inline]] static long double areaOf(const maps::Jacobian& J) {
        return xmath::absX(J.xx * J.yy - J.xy * J.yx);
    }
    // The tangents through a step with the Jacobian J, whose area() is |det J|.
    template <bool ConstantArea, class Area>
    [[gnu::always_inline]] void turn(Local& l, const maps::Jacobian& J, const Area& area) const {
        const long double w1x = J.xx * l.v1.x + J.xy * l.v1.y;
        const long double w1y = J.yx * l.v1.x + J.yy * l.v1.y;
        l.v1.x = w1x, l.v1.y = w1y;
        l.v1.keepInRange();
        // The area: lambda1 + lambda2 is the mean of ln |det J|, also where only v1 is carried.
        if constexpr (!ConstantArea)
            if (!constantArea) l.det.multiply(area());
        if constexpr (Full) {
            const long double w2x = J.xx * l.v2.x + J.xy * l.v2.y;
            const long double w2y = J.yx * l.v2.x + J.yy * l.v2.y;
            l.v2.x = w2x, l.v2.y = w2y;
            l.v2.keepInRange();
        }
        // Every few steps the second vector loses its part along the first: the division stays
        // off the chain of steps, and in between the second turns towards the first by a factor
        // of at most e^((lambda1 - lambda2) * steps), which costs far fewer digits than the 64
        // there are.
        if constexpr (Full)
            if ((l.step & (Orthogonalise - 1)) == 0) orthogonalise(l);
    }

    static constexpr std::int64_t Orthogonalise = 8;

    // The powers of two taken out of the two vectors cancel in the part of v2 along v1.
    static void orthogonalise(Local& l) {
        const long double n1 = l.v1.x * l.v1.x + l.v1.y * l.v1.y;
        if (n1 == 0) return;
        const long double along = (l.v1.x * l.v2.x + l.v1.y * l.v2.y) / n1;
        l.v2.x -= along * l.v1.x;
        l.v2.y -= along * l.v1.y;
        l.v2.keepInRange();
    }

    bool settle(Local&, int n) {
        points.commit(n);
        return true;
    }
    void undo() { points.undo(); }
    // The step of the orbit's end: the fault's, or the steps before the point beyond the bound.
    void escape(Local&, long long step, bool fault) { escapeStep = fault ? step : step - 1; }
    std::int64_t escapeStep = -1;

    // The points x_T+seen-count+1 ... x_T+seen after `seen` analysed steps, the last being `at`
    // (the point the walk stands on), as far as the trail holds them.
    Tail tail(std::int64_t seen, maps::Point at) const {
        Tail t;
        const std::int64_t count = std::min<std::int64_t>(seen, Trail - 1);
        for (std::int64_t i = seen - count; i < seen; ++i)
            t.points[static_cast<std::size_t>(t.size++)] = trail[i & (Trail - 1)];
        t.points[static_cast<std::size_t>(t.size++)] = at;
        return t;
    }
};

// The transient: the orbit's steps with the escape test alone, nothing carried along. An
// autonomous orbit that comes to a cycle there stays on it for the rest of it.
struct Transient {
    static constexpr bool bounded = true;
    static constexpr bool skipsCycles = true;
    static constexpr double bound = EscapeBound;
    static bool beyond(maps::Point p) { return kernel::beyond(p); }

    struct Local {};
    Local local() const { return {}; }
    void keep(const Local&) {}

    template <class K>
    [[gnu::always_inline]] void at(Local&, maps::Point, int) {}
    bool settle(Local&, int) { return true; }
    void undo() {}
    void cycle(Local&, const maps::Point*, int, long long) {}
    // The step of the orbit's end, as in the Analyser; -1 while it goes on.
    void escape(Local&, long long step, bool fault) { escapeStep = fault ? step : step - 1; }
    std::int64_t escapeStep = -1;
};

// The steps after which the analysis looks at its tangent vectors: the ends of its Batches
// batches (the middle among them) and, for the full analysis, about 20 running estimates per
// decade and K/16, K/8, K/4.
constexpr int Batches = ErrorBatches;
std::vector<std::int64_t> eventSteps(std::int64_t steps, bool full);
// The step that ends the first half of the batches; 0 where there are no batches.
std::int64_t halfStep(std::int64_t steps);

// What the walk saw of the exponents at each event step: ln |v1|; the growth of the second
// exponent (ln |v2|, or with v1 alone ln |det| - ln |v1|); the area, ln |det| of the product.
struct Exponents {
    enum { First, Second, Area };
    std::vector<std::int64_t> steps;
    std::vector<std::array<long double, 3>> logs;
};
// What the batches say: the error of each exponent (First, Second, Area), the larger of the
// standard error of the batch means and half the difference between the exponent of the first
// and of the second half, NaN with fewer than 2 * Batches steps; and whether the first half of
// the batches is chaotic by the rule of chaos on its own batch means (their mean above the
// threshold by twice their standard error) while the second is not.
struct Errors {
    double of[3];
    bool chaoticFirstHalf = false;
};
// Only the first exponent's where `all` is false (the others stay NaN).
Errors errorsOf(const Exponents& e, const Options& o, bool all = true);

// A cycle refined by Newton's method on f^p - id from a point of the orbit: its smallest period,
// its points from the refined one on (the map's own steps, stored as doubles), its multipliers.
struct Cycle {
    int period = 0; // 0: none found
    std::array<maps::Point, LargestPeriod> points{};
    std::array<Multiplier, 2> multipliers{};
    // The moduli of the multipliers, the larger first.
    double largest() const { return std::hypot(multipliers[0].re, multipliers[0].im); }
    double smallest() const { return std::hypot(multipliers[1].re, multipliers[1].im); }
};
// Whether a real multiplier of the cycle lies near +1.
inline bool nearlyDouble(const Cycle& c) {
    for (const Multiplier& m : c.multipliers)
        if (m.im == 0 && std::fabs(m.re - 1) < 0.05) return true;
    return false;
}

// A cycle attracts where every multiplier's modulus is below 1 by more than rounding; it is
// neutral where the largest is 1 within these (an elliptic cycle of a map that keeps areas, or a
// cycle at a bifurcation), and repels beyond.
constexpr double Attracting = 1 - 1e-9;
constexpr double Repelling = 1 + 1e-6;

// What decides the class beside the exponents.
struct Evidence {
    int period = 0;      // the orbit returns within the tolerance after it at the end, or 0
    bool bounded = true; // the second half stays within 10 times the first, plus 1
    bool grows = false;  // the orbit's extent or its area still grows
    const Cycle* cycle = nullptr; // a cycle near the orbit's end that does not repel
    bool onCycle = false;         // the end lies on it within the tolerance
};
// The class of a bounded orbit by the rules, in their order; whether the rules before the
// converging one decide it already.
void classify(Result& r, const Evidence& e, const Options& o);
// lambda1 beyond the threshold by twice its error, and the orbit bounded.
bool chaotic(const Result& r, const Evidence& e, const Options& o);
// lambda1 below minus the threshold by twice its error: the orbit contracts.
bool clearlyNegative(const Result& r, const Options& o);
// The orbit still grows: the extent of its second half beyond that of its first by a fifth and by
// at least half of what lambda1 would make of a quarter of the steps (a chaotic orbit's spread
// is no growth), or its area grows beyond the error of that.
bool grows(const Result& r, double firstHalf, double secondHalf, std::int64_t steps);
// The return distance r_q(t) = max(|x_t - x_t-q|, |y_t - y_t-q|), its largest value over the
// last ReturnWindow steps of the tail.
double returnAt(const Tail& t, int q);

// Walks n steps of M from z, the Jacobians' product into m, the points from z on into `points`
// where it is given; false where the walk leaves the bound (no cycle of interest there).
template <class M>
bool walkCycle(const typename M::Constants& c, maps::Point z, int n, maps::Point& end,
               long double m[2][2], maps::Point* points = nullptr) {
    m[0][0] = m[1][1] = 1;
    m[0][1] = m[1][0] = 0;
    for (int q = 0; q < n; ++q) {
        if (points) points[q] = z;
        const maps::Point next = M::template step<xmath::Unchecked>(c, z, 0);
        if (beyond(next)) return false;
        const maps::Jacobian J = maps::jacobianOf<M>(c, z, next, 0);
        const long double product[2][2] = {
            {J.xx * m[0][0] + J.xy * m[1][0], J.xx * m[0][1] + J.xy * m[1][1]},
            {J.yx * m[0][0] + J.yy * m[1][0], J.yx * m[0][1] + J.yy * m[1][1]}};
        std::copy(&product[0][0], &product[0][0] + 4, &m[0][0]);
        z = next;
    }
    end = z;
    return std::isfinite(m[0][0] + m[0][1] + m[1][0] + m[1][1]);
}

// The cycle of period p (or a divisor of it) of an autonomous map M by Newton's method from
// `start`, the orbit's end: accepted only where it converges within `reach` of the start (in
// the largest coordinate); none (period 0) otherwise. Its faults are no faults of the orbit: the
// caller clears the flags.
template <class M>
Cycle refineCycle(const typename M::Constants& c, maps::Point start, int p, double reach,
                  int iterations = 40) {
    Cycle cycle;
    const auto size = [](maps::Point z) { return 1 + std::max(std::fabs(z.x), std::fabs(z.y)); };
    const auto apart = [](maps::Point a, maps::Point b) {
        return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
    };
    maps::Point z = start, end{};
    long double m[2][2];
    bool converged = false;
    for (int iteration = 0; iteration < iterations && !converged; ++iteration) {
        if (!walkCycle<M>(c, z, p, end, m, cycle.points.data())) return cycle;
        const long double fx = static_cast<long double>(end.x) - z.x;
        const long double fy = static_cast<long double>(end.y) - z.y;
        // The map's steps store doubles: a cycle closes to their rounding, a little more where
        // its multipliers magnify it.
        if (std::max(xmath::absX(fx), xmath::absX(fy)) <= 1e-13L * size(z)) {
            converged = true;
            break;
        }
        // (M - I) dz = -F.
        const long double a = m[0][0] - 1, b = m[0][1], cc = m[1][0], d = m[1][1] - 1;
        const long double det = a * d - b * cc;
        if (!(det != 0) || !std::isfinite(det)) return cycle;
        const maps::Point next{static_cast<double>(z.x + (b * fy - d * fx) / det),
                               static_cast<double>(z.y + (cc * fx - a * fy) / det)};
        if (!std::isfinite(next.x) || !std::isfinite(next.y) || apart(next, start) > 10 * reach)
            return cycle;
        // No step left at the doubles' resolution: as closed as the stored steps allow.
        if (walk::samePoint(next, z)) {
            converged = std::max(xmath::absX(fx), xmath::absX(fy)) <= 1e-10L * size(z);
            break;
        }
        z = next;
    }
    if (!converged || apart(z, start) > reach) return cycle;
    // The smallest period: the first divisor of p that the cycle's own points come back after.
    int period = p;
    for (int d = 1; d < p && period == p; ++d)
        if (p % d == 0 && apart(cycle.points[static_cast<std::size_t>(d)], z) <= 1e-10 * size(z))
            period = d;
    // The walk of the last iteration stood on z: its product is the cycle's, unless the period
    // is a divisor of p.
    if (period < p && !walkCycle<M>(c, z, period, end, m)) return cycle;
    cycle.period = period;
    cycle.multipliers = multipliersOf(m);
    return cycle;
}

// The product of the Jacobians of M around the cycle at the tail's end, the cycle's last p
// points (the matrix whose eigenvalues are the cycle's multipliers); the tail ends after step
// number lastStep.
template <class M>
void cycleMatrix(const typename M::Constants& c, const Tail& tail, int period, long double m[2][2],
                 std::int64_t lastStep = 0) {
    const auto n = static_cast<std::size_t>(tail.size);
    m[0][0] = m[1][1] = 1;
    m[0][1] = m[1][0] = 0;
    for (std::size_t q = n - 1 - static_cast<std::size_t>(period); q + 1 < n; ++q) {
        const auto k = static_cast<std::int32_t>(lastStep - static_cast<std::int64_t>(n) + 2 +
                                                 static_cast<std::int64_t>(q));
        const maps::Jacobian J = maps::jacobianOf<M>(c, tail.points[q], tail.points[q + 1], k);
        const long double next[2][2] = {
            {J.xx * m[0][0] + J.xy * m[1][0], J.xx * m[0][1] + J.xy * m[1][1]},
            {J.yx * m[0][0] + J.yy * m[1][0], J.yx * m[0][1] + J.yy * m[1][1]}};
        std::copy(&next[0][0], &next[0][0] + 4, &m[0][0]);
    }
}

// What the walk of the K analysed steps leaves for the classes and the errors.
struct Walked {
    bool stopped = false;
    std::int64_t escapeStep = -1;
    Exponents ex;               // the exponents at the event steps
    double firstHalf = 0;       // the largest |x| or |y| of the first half
    std::optional<Tail> middle; // the points around the middle, for the return distances
};

// The K analysed steps after the transient, in segments that end at the event steps (where the
// exponents, the halves and the return distances are taken): which segment to walk next, and
// what its end gives. walkAnalysed() walks them one after the other; orbits in lockstep walk
// each its own.
template <class M, bool Full, class Points>
class AnalysedWalk {
  public:
    using A = Analyser<M, Full, Points>;
    // From the end of the transient, on the cycle it came to if it did.
    AnalysedWalk(const Options& o, const walk::Round& round)
        : round(round), m_o(o), m_events(eventSteps(o.steps, Full)), m_half(halfStep(o.steps)) {}

    // The cycle the orbit has come to: once known, a segment goes round it without stepping.
    walk::Round round;
    template <class Go>
    walk::Outcome roundTheCycle(A& a, maps::Point& pt, long long first, long long count,
                                const Go& go) {
        auto local = a.local();
        const walk::Outcome out = walk::roundTheCycle(a, local, pt, round.trail, round.period,
                                                      first, first + count, first, go);
        a.keep(local);
        return out;
    }

    // The next segment: its first step's number and its steps; false where none is left (then
    // finish() ends the walk).
    bool segment(A& a, maps::Point pt, long long& first, long long& count) {
        while (m_e < m_events.size()) {
            const std::int64_t until = m_events[m_e];
            if (until > m_done) {
                first = m_o.transient + m_done + 1;
                count = until - m_done;
                return true;
            }
            event(a, pt);
        }
        return false;
    }
    // The segment has been walked to its end, pt.
    void walked(A& a, maps::Point pt) { event(a, pt); }
    // The walk ended in the segment: stopped, or escaped.
    Walked stopped() {
        m_w.stopped = true;
        return std::move(m_w);
    }
    Walked escaped(const A& a) {
        m_w.escapeStep = a.escapeStep;
        return std::move(m_w);
    }
    // The end of the walk at pt after the last segment.
    Walked finish(A& a, maps::Point pt) {
        if (beyond(pt))
            m_w.escapeStep = static_cast<std::int64_t>(m_o.transient) + m_o.steps;
        else if (m_o.steps > 0) {
            a.advance(a.state, a.state.previous, pt, a.state.step);
            if constexpr (Full) A::orthogonalise(a.state);
        }
        return std::move(m_w);
    }

  private:
    // The tangents of a step follow when its end is seen: one step more is walked before each
    // event, and the last one is taken from the end point.
    void event(A& a, maps::Point pt) {
        const std::int64_t until = m_events[m_e++];
        m_done = until;
        if (beyond(pt)) return;
        auto l = a.state;
        a.advance(l, l.previous, pt, l.step);
        if constexpr (Full) A::orthogonalise(l);
        m_w.ex.steps.push_back(until);
        const long double first = l.v1.logLength(), area = a.areaLog(l, until);
        m_w.ex.logs.push_back({first, Full ? l.v2.logLength() : area - first, area});
        if (until == m_half) {
            m_w.firstHalf = std::max(a.state.largest, largestOf(pt));
            a.state.largest = 0;
            if (m_half >= 2 * LargestPeriod) m_w.middle = a.tail(m_half, pt);
        }
    }

    const Options& m_o;
    std::vector<std::int64_t> m_events;
    std::int64_t m_half;
    std::size_t m_e = 0;
    std::int64_t m_done = 0;
    Walked m_w;
};

template <class M, bool Full, class Points, class Go>
Walked walkAnalysed(const walk::MapStep<M>& stepper, maps::Point& pt, Analyser<M, Full, Points>& a,
                    const Options& o, const Go& go, const walk::Round& round) {
    AnalysedWalk<M, Full, Points> plan(o, round);
    long long first = 0, count = 0;
    while (plan.segment(a, pt, first, count)) {
        const walk::Outcome out = plan.round.period > 0
                                      ? plan.roundTheCycle(a, pt, first, count, go)
                                      : walk::walk(stepper, pt, first, count, a, go, &plan.round);
        if (out == walk::Outcome::Stopped) return plan.stopped();
        if (out == walk::Outcome::Escaped) return plan.escaped(a);
        plan.walked(a, pt);
    }
    return plan.finish(a, pt);
}

// An orbit's analysis as far as the end of its transient: the map's constants taken (a constant
// that faults is the orbit's escape before it begins) and the transient walked, by analyse() for
// one orbit or in lockstep with others (Lockstep.h).
template <class M>
struct Begun {
    std::optional<walk::MapStep<M>> stepper;
    maps::Point pt{};             // the start, then the transient's end
    std::int64_t escapeStep = -1; // where the orbit ended in its transient
    walk::Round round;            // the cycle it came to, if it did
};

template <class M>
Begun<M> begin(const M& map, const maps::Params& p, maps::Point start) {
    fpu::clear();
    Begun<M> b;
    b.pt = start;
    try {
        b.stepper.emplace(map, p);
    } catch (const fpu::FpError&) {
        b.escapeStep = 0;
    }
    return b;
}

// What a stopped analysis gives.
inline Result stoppedAt(const Options& o) {
    Result r;
    r.transient = o.transient;
    r.steps = o.steps;
    return r;
}

// What the walk of an orbit gives: the exponents, the cycle and the class; the orbit ended at pt
// (escapeStep: where it escaped, else -1), the analyser `a` is the one that walked it (none where
// the map's constants faulted).
template <class M, bool Full, class Points>
Result concluded(const Begun<M>& b, Analyser<M, Full, Points>* a, const Walked& w, maps::Point pt,
                 std::int64_t escapeStep, const Options& o) {
    Result r = stoppedAt(o);
    const std::optional<walk::MapStep<M>>& stepper = b.stepper;
    fpu::clear();
    r.end = pt;
    constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
    if (escapeStep >= 0) {
        r.orbitClass = OrbitClass::Escape;
        r.escapeStep = escapeStep;
        r.lambda1 = r.lambda2 = r.lambda1Error = r.lambda2Error = r.detLogMean = Nan;
        return r;
    }
    const auto& s = a->state;
    const long double K = o.steps;
    r.lambda1 = o.steps > 0 ? static_cast<double>(s.v1.logLength() / K) : 0;
    // The errors of lambda2 and of the area where a periodic orbit may need them (not in the
    // lean analysis: there they come once the orbit is known to be no cycle's).
    Errors errors = errorsOf(w.ex, o, Full);
    r.lambda1Error = errors.of[Exponents::First];
    const long double area = a->areaLog(s, o.steps);
    const long double second = Full ? s.v2.logLength() : area - s.v1.logLength();
    r.lambda2 = o.steps > 0 ? static_cast<double>(second / K) : 0;
    r.detLogMean = o.steps > 0 ? static_cast<double>(area / K) : 0;
    if constexpr (Full) {
        for (std::size_t e = 0; e < w.ex.steps.size(); ++e) {
            const long double step = static_cast<long double>(w.ex.steps[e]);
            r.running.push_back({w.ex.steps[e], static_cast<double>(w.ex.logs[e][0] / step),
                                 static_cast<double>(w.ex.logs[e][1] / step)});
        }
    }

    Evidence evidence;
    const Tail tail = a->tail(o.steps, pt);
    evidence.period = periodAtEnd(tail, o.periodTolerance);
    const double secondHalf = std::max(s.largest, largestOf(pt));
    if (halfStep(o.steps) > 0) evidence.bounded = secondHalf <= 10 * w.firstHalf + 1;
    // The cycle the orbit's end lies on or approaches, refined by Newton: where it returns after
    // some p, or where its returns shrink (and chaos does not decide it already).
    Cycle cycle;
    if constexpr (maps::HasCycles<M>::value) {
        int candidate = evidence.period;
        if (candidate == 0 && w.middle && !chaotic(r, evidence, o)) {
            const std::array<double, LargestPeriod> before = returns(*w.middle),
                                                    end = returns(tail);
            int best = 0;
            for (int q = 1; q < LargestPeriod; ++q)
                if (end[static_cast<std::size_t>(q)] < end[static_cast<std::size_t>(best)])
                    best = q;
            if (end[static_cast<std::size_t>(best)] < before[static_cast<std::size_t>(best)] ||
                clearlyNegative(r, o))
                candidate = best + 1;
        }
        const auto n = static_cast<std::size_t>(tail.size);
        if (candidate > 0 && walk::samePoint(tail.points[n - 1], tail.points[n - 1 - candidate])) {
            // The orbit has come back to a point bit for bit: its last p points are the cycle
            // itself, as closed as Newton's would be.
            cycle.period = candidate;
            for (int q = 0; q < candidate; ++q)
                cycle.points[static_cast<std::size_t>(q)] =
                    tail.points[n - 1 - static_cast<std::size_t>(candidate - q)];
            long double m[2][2];
            cycleMatrix<M>(stepper->constants, tail, candidate, m);
            cycle.multipliers = multipliersOf(m);
            evidence.onCycle = true;
        } else if (candidate > 0) {
            // Near: within a thousandth, or as far as the orbit still swings about it.
            double reach = 1e-3 * (1 + largestOf(pt));
            for (int d = 1; d <= candidate; ++d)
                if (candidate % d == 0) reach = std::max(reach, 2 * returnAt(tail, d));
            const auto near = [&](double at, double on) {
                return std::fabs(at - on) <= o.periodTolerance * (1 + std::fabs(at));
            };
            // The candidate with a few steps of Newton (from so near its root Newton needs two or
            // three), then its divisors, then the candidate once more: where a cycle flips,
            // f^2p - id has a threefold root, on which Newton crawls, while f^p - id has a
            // simple one.
            int periods[LargestPeriod + 1], iterations[LargestPeriod + 1], count = 0;
            periods[count] = candidate, iterations[count++] = 6;
            for (int d = 1; d < candidate; ++d)
                if (candidate % d == 0) periods[count] = d, iterations[count++] = 40;
            periods[count] = candidate, iterations[count++] = 40;
            bool repels = false;
            for (int i = 0; i < count && cycle.period == 0; ++i) {
                cycle = refineCycle<M>(stepper->constants, pt, periods[i], reach, iterations[i]);
                // A multiplier near +1 makes the root of f^p - id nearly a double one, where a
                // cycle of a divisor of p doubles: the divisors decide.
                if (i == 0 && count > 2 && cycle.period > 0 && nearlyDouble(cycle)) {
                    cycle.period = 0;
                    continue;
                }
                evidence.onCycle = cycle.period > 0 && near(pt.x, cycle.points[0].x) &&
                                   near(pt.y, cycle.points[0].y);
                // A cycle that repels and that the orbit does not lie on is none it goes to.
                if (cycle.period > 0 && !evidence.onCycle && cycle.largest() > Repelling) {
                    cycle.period = 0;
                    repels = true;
                }
            }
            // The orbit's return at the end near a cycle that repels was a chance.
            if (cycle.period == 0 && repels) evidence.period = 0;
        }
    }
    if (cycle.period > 0) evidence.cycle = &cycle;
    if (!Full && !evidence.onCycle && !(cycle.period == 0 && evidence.period > 0))
        errors = errorsOf(w.ex, o);
    r.lambda2Error = errors.of[Exponents::Second];
    r.detLogError = errors.of[Exponents::Area];
    if (halfStep(o.steps) > 0)
        evidence.grows = grows(r, w.firstHalf, secondHalf, o.steps) || !evidence.bounded;
    classify(r, evidence, o);
    r.transientChaos = r.orbitClass != OrbitClass::Chaotic && errors.chaoticFirstHalf;
    if (r.orbitClass == OrbitClass::Periodic || r.orbitClass == OrbitClass::Converging) {
        if (evidence.cycle) {
            r.multipliers = cycle.multipliers;
            if constexpr (Full)
                if (r.orbitClass == OrbitClass::Periodic)
                    r.cycle.assign(cycle.points.begin(), cycle.points.begin() + cycle.period);
        } else {
            // Where Newton found no cycle (a map that reads k, or a Jacobian that is singular
            // there): the orbit's last p points, which return within the tolerance.
            long double m[2][2];
            cycleMatrix<M>(stepper->constants, tail, r.period, m,
                           static_cast<std::int64_t>(o.transient) + o.steps);
            r.multipliers = multipliersOf(m);
            if constexpr (Full) {
                const auto n = static_cast<std::ptrdiff_t>(tail.size);
                r.cycle.assign(tail.points.begin() + (n - 1 - r.period),
                               tail.points.begin() + n - 1);
            }
        }
        r.cycleType = cycleTypeOf(r.multipliers);
    }
    if (r.orbitClass == OrbitClass::Periodic) {
        // The cycle's exponents, exact, in place of the finite-time estimates.
        const double p = r.period;
        r.lambda1 = std::log(std::hypot(r.multipliers[0].re, r.multipliers[0].im)) / p;
        r.lambda2 = std::log(std::hypot(r.multipliers[1].re, r.multipliers[1].im)) / p;
        r.lambda1Error = r.lambda2Error = 0;
    }
    fpu::clear();
    return r;
}

// The rest of the analysis of an orbit whose transient has ended: its K analysed steps, then
// what they give (concluded).
template <class M, bool Full, class Points, class Go>
Result afterTransient(const Begun<M>& b, const Options& o, Points& points, const Go& go) {
    using A = Analyser<M, Full, Points>;
    std::int64_t escapeStep = b.escapeStep;
    maps::Point pt = b.pt;
    std::optional<A> a;
    Walked w;
    // An orbit that ended in its transient needs no analyser (a few kilobytes to set up).
    if (b.stepper && escapeStep < 0) {
        a.emplace(b.stepper->constants, o.transient, points);
        a->state.step = o.transient;
        w = walkAnalysed(*b.stepper, pt, *a, o, go, b.round);
        if (w.stopped) return stoppedAt(o);
        escapeStep = w.escapeStep;
    }
    return concluded<M, Full, Points>(b, a ? &*a : nullptr, w, pt, escapeStep, o);
}

// Whether the analyses go on: until `cancel` is set.
inline auto goOn(const std::atomic<bool>* cancel) {
    return [cancel](long long) { return !cancel || !cancel->load(std::memory_order_relaxed); };
}

// The analysis of one orbit of map M from `start` with the parameters p; `map` is the map's
// value (an own map's carries its formulas).
template <class M, bool Full, class Points = NoPoints>
Result analyse(const M& map, const maps::Params& p, maps::Point start, const Options& o,
               Points& points, const std::atomic<bool>* cancel) {
    const auto go = goOn(cancel);
    Begun<M> b = begin(map, p, start);
    if (b.stepper) {
        Transient t;
        if (walk::walk(*b.stepper, b.pt, 1, o.transient, t, go, &b.round) == walk::Outcome::Stopped)
            return stoppedAt(o);
        b.escapeStep = t.escapeStep;
    }
    return afterTransient<M, Full>(b, o, points, go);
}

template <class M, bool Full, class Points = NoPoints>
Result analyse(const maps::Params& p, maps::Point start, const Options& o, Points& points,
               const std::atomic<bool>* cancel) {
    return analyse<M, Full, Points>(M{}, p, start, o, points, cancel);
}

} // namespace analysis::kernel
