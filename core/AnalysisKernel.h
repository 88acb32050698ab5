// The walk of an orbit analysis, for the analyses that need it per map type: the orbit of the
// run (core/Walk.h) with two tangent vectors carried along by the Jacobians. Neither is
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

struct Escaped {
    std::int64_t step;
};

// In SSE, where the stored point is: no trip through the x87 stack for it.
inline bool beyond(maps::Point p) {
    return !(std::fabs(p.x) <= EscapeBound && std::fabs(p.y) <= EscapeBound);
}

constexpr long double Big = 0x1p4000L;
constexpr long double Small = 0x1p-4000L;
constexpr int BigExponent = 4000;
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
        return 0.5L * std::log(x * x + y * y) + static_cast<long double>(exponent) * Ln2;
    }
};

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
        return std::log(value) + static_cast<long double>(exponent) * Ln2;
    }
};

// The first unit vector of the tangent space: a direction no map here singles out.
constexpr long double StartCos = 0.540302305868139717400936607442976603L; // cos 1
constexpr long double StartSin = 0.841470984807896506652502321630298999L; // sin 1

template <class M, bool Full, class Points>
struct Analyser {
    static constexpr bool bounded = true;
    static constexpr bool skipsCycles = true;
    static bool beyond(maps::Point p) { return kernel::beyond(p); }

    // What every step changes, held in registers during a walk.
    struct Local {
        std::int64_t step = 0; // the steps walked: at() sees the point before step `step`
        maps::Point previous{};
        Tangent v1{StartCos, StartSin}, v2{-StartSin, StartCos};
        Scale det;
    };

    const typename M::Constants& constants;
    const std::int64_t transient;
    Points& points;
    Local state;
    maps::Point head[LargestPeriod + 1]; // x_T, x_T+1, ...: the period and the cycle

    Analyser(const typename M::Constants& c, std::int64_t t, Points& p)
        : constants(c), transient(t), points(p) {}

    Local local() const { return state; }
    void keep(const Local& l) { state = l; }

    template <class K>
    [[gnu::always_inline]] void at(Local& l, maps::Point p, int b) {
        ++l.step;
        if constexpr (std::is_same_v<K, xmath::Checked>) {
            if (beyond(p)) throw Escaped{l.step - 1};
        }
        const std::int64_t j = l.step - transient; // the analysed step from p = x_T+j-1
        if (j <= 0) return;
        if (j <= LargestPeriod + 1) head[j - 1] = p;
        points.template note<K>(p, b);
        // The derivative of a step takes the point it led to as well: each step's tangents
        // follow once its end is seen.
        if (j >= 2) advance(l, l.previous, p);
        l.previous = p;
    }

    // The rest of the walk on a cycle: the same steps of the tangents, with the Jacobians of
    // the cycle's steps taken once. The points are final, as in a checked replay.
    void cycle(Local& l, const maps::Point* c, int period, long long times) {
        maps::Jacobian J[walk::LongestCycle];
        for (int q = 0; q < period; ++q)
            J[q] = M::jacobian(constants, c[q == 0 ? period - 1 : q - 1], c[q]);
        for (long long t = 0, q = 0; t < times; ++t, q = q + 1 == period ? 0 : q + 1) {
            ++l.step;
            const std::int64_t j = l.step - transient;
            if (j <= 0) continue;
            if (j <= LargestPeriod + 1) head[j - 1] = c[q];
            points.template note<xmath::Checked>(c[q], 0);
            if (j >= 2) advance(l, J[q]);
            l.previous = c[q];
        }
    }

    // The tangent vectors through the step from `from` to `to`.
    [[gnu::always_inline]] void advance(Local& l, maps::Point from, maps::Point to) const {
        advance(l, M::jacobian(constants, from, to));
    }
    [[gnu::always_inline]] static void advance(Local& l, const maps::Jacobian& J) {
        const long double w1x = J.xx * l.v1.x + J.xy * l.v1.y;
        const long double w1y = J.yx * l.v1.x + J.yy * l.v1.y;
        l.v1.x = w1x, l.v1.y = w1y;
        l.v1.keepInRange();
        if constexpr (Full) {
            const long double w2x = J.xx * l.v2.x + J.xy * l.v2.y;
            const long double w2y = J.yx * l.v2.x + J.yy * l.v2.y;
            l.v2.x = w2x, l.v2.y = w2y;
            l.v2.keepInRange();
            l.det.multiply(xmath::absX(J.xx * J.yy - J.xy * J.yx));
            // Every few steps the second vector loses its part along the first: the division
            // stays off the chain of steps, and in between the second turns towards the first
            // by a factor of at most e^((lambda1 - lambda2) * steps), which costs far fewer
            // digits than the 64 there are.
            if ((l.step & (Orthogonalise - 1)) == 0) orthogonalise(l);
        }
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
};

// The transient: the orbit's steps with the escape test alone, nothing carried along. An
// autonomous orbit that comes to a cycle there stays on it for the rest of it.
struct Transient {
    static constexpr bool bounded = true;
    static constexpr bool skipsCycles = true;
    static bool beyond(maps::Point p) { return kernel::beyond(p); }

    struct Local {
        std::int64_t step = 0; // in a checked replay: the step about to be taken
    };
    std::int64_t done = 0; // the steps of the batches settled
    Local state;

    Local local() const { return state; }
    void keep(const Local& l) { state = l; }

    template <class K>
    [[gnu::always_inline]] void at(Local& l, maps::Point p, int b) {
        if constexpr (std::is_same_v<K, xmath::Checked>) {
            if (beyond(p)) throw Escaped{done + b};
            l.step = done + b + 1;
        }
    }
    bool settle(Local&, int n) {
        done += n;
        return true;
    }
    void undo() {}
    void cycle(Local&, const maps::Point*, int, long long) {}
};

// The steps after which the full analysis takes its running estimates (about 20 per decade)
// and ends its batches (Batches of them).
constexpr int Batches = ErrorBatches;
std::vector<std::int64_t> eventSteps(std::int64_t steps);

// The analysis of one orbit of map M from `start` with the parameters p.
template <class M, bool Full, class Points = NoPoints>
Result analyse(const maps::Params& p, maps::Point start, const Options& o, Points& points,
               const std::atomic<bool>* cancel) {
    Result r;
    r.transient = o.transient;
    r.steps = o.steps;
    const auto go = [cancel](long long) {
        return !cancel || !cancel->load(std::memory_order_relaxed);
    };
    fpu::clear();
    std::int64_t escapeStep = -1;
    maps::Point pt = start;
    // A constant of the map that faults is the escape of the orbit before it begins.
    std::optional<walk::MapStep<M>> stepper;
    try {
        stepper.emplace(p);
    } catch (const fpu::FpError&) {
        escapeStep = 0;
    }
    std::optional<Analyser<M, Full, Points>> a;
    // The running estimates and the batch means are taken between walks: after the transient,
    // the walk goes in segments that end at those steps.
    std::vector<std::int64_t> events;
    std::vector<std::array<long double, 2>> logs; // ln |v1|, ln |v2| after each event step
    if constexpr (Full) events = eventSteps(o.steps);
    if (stepper) {
        a.emplace(stepper->constants, o.transient, points);
        Transient t;
        try {
            if (walk::walk(*stepper, pt, 1, o.transient, t, go) == walk::Outcome::Stopped) return r;
        } catch (const fpu::FpError&) {
            escapeStep = t.state.step;
        } catch (const Escaped& e) {
            escapeStep = e.step;
        }
        a->state.step = o.transient;
        if (escapeStep < 0) {
            try {
                bool stopped = false;
                // The tangents of a step follow when its end is seen: one step more is walked
                // before each event, and the last one is taken from the end point.
                std::int64_t done = 0;
                for (std::size_t e = 0; e <= events.size() && !stopped; ++e) {
                    const std::int64_t until = e < events.size() ? events[e] : o.steps;
                    if (until > done)
                        stopped = walk::walk(*stepper, pt, o.transient + done + 1, until - done, *a,
                                             go) == walk::Outcome::Stopped;
                    done = until;
                    if (e < events.size() && !stopped && !beyond(pt)) {
                        auto l = a->state;
                        a->advance(l, l.previous, pt);
                        if constexpr (Full) Analyser<M, Full, Points>::orthogonalise(l);
                        logs.push_back({l.v1.logLength(), l.v2.logLength()});
                    }
                }
                if (stopped) return r;
                if (beyond(pt))
                    escapeStep = static_cast<std::int64_t>(o.transient) + o.steps;
                else if (o.steps > 0) {
                    a->advance(a->state, a->state.previous, pt);
                    if constexpr (Full) Analyser<M, Full, Points>::orthogonalise(a->state);
                }
            } catch (const fpu::FpError&) {
                escapeStep = a->state.step;
            } catch (const Escaped& e) {
                escapeStep = e.step;
            }
        }
    }
    fpu::clear();
    r.end = pt;
    if (escapeStep >= 0) {
        r.orbitClass = OrbitClass::Escape;
        r.escapeStep = escapeStep;
        r.lambda1 = r.lambda2 = r.lambda1Error = r.detLogMean =
            std::numeric_limits<double>::quiet_NaN();
        return r;
    }
    const auto& s = a->state;
    const long double K = o.steps;
    r.lambda1 = o.steps > 0 ? static_cast<double>(s.v1.logLength() / K) : 0;

    // The period: the first return of x_T within the tolerance.
    const int heads = std::min<int>(o.steps, LargestPeriod);
    if (o.steps <= LargestPeriod) a->head[o.steps] = pt;
    const maps::Point first = a->head[0];
    const auto near = [&](long double u, long double v) {
        return xmath::absX(v - u) <= o.periodTolerance * (1 + xmath::absX(u));
    };
    for (int q = 1; q <= heads && r.period == 0; ++q)
        if (near(first.x, a->head[q].x) && near(first.y, a->head[q].y)) r.period = q;
    if (r.period > 0)
        r.orbitClass = OrbitClass::Periodic;
    else
        r.orbitClass = r.lambda1 > o.chaosThreshold ? OrbitClass::Chaotic : OrbitClass::Other;

    if constexpr (Full) {
        r.lambda2 = o.steps > 0 ? static_cast<double>(s.v2.logLength() / K) : 0;
        r.detLogMean = o.steps > 0 ? static_cast<double>(s.det.log() / K) : 0;
        // The running estimates and the batch means.
        std::vector<long double> batchEnds;
        std::int64_t before = 0;
        long double logBefore = 0;
        std::vector<long double> batchMeans;
        for (std::size_t e = 0; e < logs.size(); ++e) {
            const std::int64_t step = events[e];
            const auto& l = logs[e];
            r.running.push_back(
                {step, static_cast<double>(l[0] / step), static_cast<double>(l[1] / step)});
            // Fewer than two steps per batch make no batches (and no error).
            if (o.steps >= 2 * Batches && step % (o.steps / Batches) == 0 &&
                batchMeans.size() < Batches) {
                batchMeans.push_back((l[0] - logBefore) / static_cast<long double>(step - before));
                before = step;
                logBefore = l[0];
            }
        }
        if (batchMeans.size() == Batches && std::isfinite(static_cast<double>(logBefore))) {
            long double mean = 0, squares = 0;
            for (const long double m : batchMeans)
                mean += m;
            mean /= Batches;
            for (const long double m : batchMeans)
                squares += (m - mean) * (m - mean);
            r.lambda1Error = static_cast<double>(std::sqrt(squares / (Batches - 1) / Batches));
        } else {
            r.lambda1Error = std::numeric_limits<double>::quiet_NaN();
        }
        if (r.period > 0) {
            r.cycle.assign(a->head, a->head + r.period);
            // The product of the Jacobians around the cycle and its eigenvalues.
            long double m[2][2] = {{1, 0}, {0, 1}};
            for (int q = 0; q < r.period; ++q) {
                const maps::Jacobian J =
                    M::jacobian(stepper->constants, a->head[q], a->head[q + 1]);
                const long double n[2][2] = {
                    {J.xx * m[0][0] + J.xy * m[1][0], J.xx * m[0][1] + J.xy * m[1][1]},
                    {J.yx * m[0][0] + J.yy * m[1][0], J.yx * m[0][1] + J.yy * m[1][1]}};
                std::copy(&n[0][0], &n[0][0] + 4, &m[0][0]);
            }
            const long double half = (m[0][0] + m[1][1]) / 2;
            const long double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
            const long double disc = half * half - det;
            if (disc >= 0) {
                // The larger in modulus first.
                const long double root = std::sqrt(disc);
                const long double outer = half < 0 ? half - root : half + root;
                const long double inner = half < 0 ? half + root : half - root;
                r.multipliers = {
                    {{static_cast<double>(outer), 0}, {static_cast<double>(inner), 0}}};
            } else {
                const long double root = std::sqrt(-disc);
                r.multipliers = {{{static_cast<double>(half), static_cast<double>(root)},
                                  {static_cast<double>(half), static_cast<double>(-root)}}};
            }
        }
    }
    fpu::clear();
    return r;
}

} // namespace analysis::kernel
