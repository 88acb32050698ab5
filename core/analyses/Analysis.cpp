/*
 * Turns the numbers gathered along an orbit into a verdict and its German wording. The public
 * analyse picks the map by kind and hands the walk to the kernel template. The kernel functions
 * here work on what such a run yields: eventSteps fixes where logarithms are taken, errorsOf reads
 * them back at those same steps to estimate the errors of the exponents, and classify weighs
 * lambda1 with its error against the evidence of cycles and growth. Both ends must therefore cut a
 * run into batches alike. The functions keep no state between calls, and the text functions read a
 * finished Result.
 */
#include "Analysis.h"

#include "Texts.h"

#include "AnalysisKernel.h"
#include "Catalogue.h"
#include "NumText.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>
#include <optional>

namespace analysis {

namespace kernel {

// Returns the step numbers in rising order without repeats, which errorsOf relies on for its
// single pass and its binary search. With steps at 0 the list is empty.
std::vector<std::int64_t> eventSteps(std::int64_t steps, bool full) {
    std::vector<std::int64_t> e;
    if (full) {
        // Twenty marks per decade, rounded to whole steps: i = 0, 1 and 2 give 1, and i = 20 gives
        // 10. The repeats at the low end go in the unique below, which needs the sort before it.
        for (int i = 0;; ++i) {
            const auto step = static_cast<std::int64_t>(std::llround(std::pow(10.0, i / 20.0)));
            if (step > steps) break;
            e.push_back(step);
        }
        for (const int part : {16, 8, 4, 2})
            if (steps / part > 0) e.push_back(steps / part);
    }
    // The division comes first, so the batches are equally long and a remainder stays outside the
    // last one. If Batches were 20, 1007 steps would give the ends 50, 100 and so on to 1000; the
    // line after this adds 1007 itself.
    if (steps >= 2 * Batches)
        for (int b = 1; b <= Batches; ++b)
            e.push_back(steps / Batches * b);
    if (steps > 0) e.push_back(steps);
    std::sort(e.begin(), e.end());
    e.erase(std::unique(e.begin(), e.end()), e.end());
    return e;
}

// Must stay equal to the end of batch number Batches / 2 from eventSteps, since errorsOf divides
// the logarithm stored for that batch by this step count. 0 means the run is too short for
// batches.
std::int64_t halfStep(std::int64_t steps) {
    return steps >= 2 * Batches ? steps / Batches * (Batches / 2) : 0;
}

// Looks back from the last point for the nearest earlier one that agrees with it in x and y, and
// returns that distance, or 0 for none. Going up from q = 1 gives the shortest period, so a fixed
// point yields 1 and not a multiple. One matching pair is enough; returnAt compares a whole
// window.
int periodAtEnd(const Tail& t, double tolerance) {
    const auto& p = t.points;
    const auto n = static_cast<std::size_t>(t.size);
    if (n < 2) return 0;
    const maps::Point last = p[n - 1];
    const auto near = [&](double at, double before) {
        // Absolute near zero and relative for large values: a tolerance of 1e-9 allows 1e-9 at 0
        // and 1e-6 at 999. A NaN fails the comparison and so matches nothing.
        return std::fabs(at - before) <= tolerance * (1 + std::fabs(at));
    };
    for (std::size_t q = 1; q < n && q <= static_cast<std::size_t>(LargestPeriod); ++q)
        if (near(last.x, p[n - 1 - q].x) && near(last.y, p[n - 1 - q].y))
            return static_cast<int>(q);
    return 0;
}

// x and y side by side in one SSE register, four steps at a time into four maxima, which do not
// wait for each other: the points of a bounded orbit are finite, where maxpd is std::max.
double returnAt(const Tail& t, int q) {
    const maps::Point* p = t.points.data();
    const int n = t.size;
    // Clears the sign bit of both lanes, which is fabs. The unaligned loads read x and y together
    // and so need Point to remain two adjacent doubles.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const auto distance = [&](int i) {
        return _mm_and_pd(_mm_sub_pd(_mm_loadu_pd(&p[i].x), _mm_loadu_pd(&p[i - q].x)), magnitude);
    };
    __m128d m0 = _mm_setzero_pd(), m1 = m0, m2 = m0, m3 = m0;
    // Starting no lower than q keeps p[i - q] inside the tail. If the tail has no more than q
    // points, neither loop runs and the result is 0.
    int i = std::max(q, n - ReturnWindow);
    for (; i + 4 <= n; i += 4) {
        m0 = _mm_max_pd(m0, distance(i));
        m1 = _mm_max_pd(m1, distance(i + 1));
        m2 = _mm_max_pd(m2, distance(i + 2));
        m3 = _mm_max_pd(m3, distance(i + 3));
    }
    for (; i < n; ++i)
        m0 = _mm_max_pd(m0, distance(i));
    const __m128d m = _mm_max_pd(_mm_max_pd(m0, m1), _mm_max_pd(m2, m3));
    // Brings the y lane down beside the x lane, so the result is the largest difference in either
    // coordinate, not a Euclidean distance.
    return std::max(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
}

std::array<double, LargestPeriod> returns(const Tail& t) {
    std::array<double, LargestPeriod> r{};
    for (int q = 1; q <= LargestPeriod; ++q)
        r[static_cast<std::size_t>(q - 1)] = returnAt(t, q);
    return r;
}

// The eigenvalues of m from half the trace and the determinant. For the rows (2, 1) and (1, 2),
// half is 2, det 3 and disc 1, which gives 3 and 1 with directions along (1, 1) and (1, -1).
std::array<Multiplier, 2> multipliersOf(const long double m[2][2]) {
    const long double half = (m[0][0] + m[1][1]) / 2;
    const long double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const long double disc = half * half - det;
    if (disc >= 0) {
        const long double root = std::sqrt(disc);
        // The root is added with the sign of half, so the multiplier of larger magnitude comes
        // first: with half at -1.5 and root at 0.5, outer is -2 and inner -1.
        const long double outer = half < 0 ? half - root : half + root;
        const long double inner = half < 0 ? half + root : half - root;
        // (m01, l - m00) and (l - m11, m10) both solve (M - l) v = 0; the longer is the better
        // conditioned. A multiple of the unit matrix has every direction: x and y.
        const auto direction = [&](long double l, int which) {
            long double x = m[0][1], y = l - m[0][0];
            const long double u = l - m[1][1], w = m[1][0];
            if (u * u + w * w > x * x + y * y) x = u, y = w;
            const long double length = std::sqrt(x * x + y * y);
            if (length == 0) return std::pair<double, double>(which == 0, which == 1);
            return std::pair<double, double>(static_cast<double>(x / length),
                                             static_cast<double>(y / length));
        };
        const auto [ox, oy] = direction(outer, 0);
        const auto [ix, iy] = direction(inner, 1);
        return {{{static_cast<double>(outer), 0, ox, oy}, {static_cast<double>(inner), 0, ix, iy}}};
    }
    // A conjugate pair, positive imaginary part first. It has no real direction, so the direction
    // fields are 0.
    const long double root = std::sqrt(-disc);
    return {{{static_cast<double>(half), static_cast<double>(root), 0, 0},
             {static_cast<double>(half), static_cast<double>(-root), 0, 0}}};
}

namespace {

// The mean of n batch means from `from` on, and its standard error.
std::pair<long double, long double> meanOf(const long double* from, int n) {
    long double mean = 0, squares = 0;
    for (int i = 0; i < n; ++i)
        mean += from[i];
    mean /= n;
    for (int i = 0; i < n; ++i)
        squares += (from[i] - mean) * (from[i] - mean);
    // The sample variance over n, hence n must be at least 2. Means of 1 and 3 give the mean 2 and
    // the error sqrt(2 / 1 / 2) = 1.
    return {mean, std::sqrt(squares / (n - 1) / n)};
}

} // namespace

// Errors stay NaN where they cannot be estimated: too few steps, a batch end or the last step
// absent from e.steps, or a logarithm that is not finite. known() then reports such a lambda1 as
// unusable. Unless all is set, the first exponent alone is treated.
Errors errorsOf(const Exponents& e, const Options& o, bool all) {
    constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
    Errors out{{Nan, Nan, Nan}, false};
    const std::int64_t steps = o.steps;
    if (steps < 2 * Batches) return out;
    // The logarithms at the ends of the batches (the events are in order: one pass finds them);
    // the half is the end of the tenth.
    const std::int64_t batch = steps / Batches;
    std::array<std::array<long double, 3>, Batches> at{};
    std::size_t i = 0;
    for (int b = 1; b <= Batches; ++b) {
        // i is not reset between batches, which works because the steps and the batch ends both
        // rise.
        while (i < e.steps.size() && e.steps[i] < batch * b)
            ++i;
        if (i == e.steps.size() || e.steps[i] != batch * b) return out;
        at[static_cast<std::size_t>(b - 1)] = e.logs[i];
    }
    const auto end = std::lower_bound(e.steps.begin(), e.steps.end(), steps);
    if (end == e.steps.end() || *end != steps) return out;
    const std::array<long double, 3>& last =
        e.logs[static_cast<std::size_t>(end - e.steps.begin())];
    const std::int64_t half = halfStep(steps);
    const std::array<long double, 3>& middle = at[Batches / 2 - 1];
    for (int which = 0; which < (all ? 3 : 1); ++which) {
        std::array<long double, Batches> means{};
        long double before = 0;
        bool finite = std::isfinite(last[which]);
        for (int b = 0; b < Batches && finite; ++b) {
            const long double l = at[static_cast<std::size_t>(b)][which];
            finite = std::isfinite(l);
            // The logarithms are running totals, so the difference between neighbouring ends is
            // the growth within one batch.
            means[static_cast<std::size_t>(b)] = (l - before) / static_cast<long double>(batch);
            before = l;
        }
        if (!finite) continue;
        // The drift: the exponent of the first half against that of the second.
        const long double first = middle[which] / static_cast<long double>(half);
        const long double second =
            (last[which] - middle[which]) / static_cast<long double>(steps - half);
        // The larger of two estimates, because scatter between batches misses a slow trend. Halves
        // of 0.5 and 0.3 put the error at no less than 0.1, however even the batches are.
        out.of[which] = std::max(static_cast<double>(meanOf(means.data(), Batches).second),
                                 static_cast<double>(std::fabs(first - second) / 2));
        if (which == Exponents::First) {
            const auto [one, oneError] = meanOf(means.data(), Batches / 2);
            const auto [two, twoError] = meanOf(means.data() + Batches / 2, Batches / 2);
            // Chaos that died out: the first half clears the threshold by two standard errors and
            // the second does not.
            out.chaoticFirstHalf =
                one - 2 * oneError > o.chaosThreshold && !(two - 2 * twoError > o.chaosThreshold);
        }
    }
    return out;
}

namespace {

bool known(const Result& r) {
    return std::isfinite(r.lambda1Error) && std::isfinite(r.lambda1);
}

// Rounding in ln |det J| along an orbit of a map that keeps areas.
constexpr double AreaSlack = 1e-9;

} // namespace

// Asks that the lower end of the two-error interval clear the threshold. With lambda1 at 0.05, an
// error of 0.01 and a threshold of 0.02, 0.03 passes.
bool chaotic(const Result& r, const Evidence& e, const Options& o) {
    return known(r) && r.lambda1 - 2 * r.lambda1Error > o.chaosThreshold && e.bounded;
}

bool clearlyNegative(const Result& r, const Options& o) {
    return known(r) && r.lambda1 + 2 * r.lambda1Error < -o.chaosThreshold;
}

bool grows(const Result& r, double firstHalf, double secondHalf, std::int64_t steps) {
    // A chaotic orbit may still be spreading from a small start, so the allowed growth rises with
    // lambda1: 0.001 over 10000 steps allows a factor of about 12. For a NaN lambda1 std::max
    // returns its first argument, 1.2, so the order of the arguments matters.
    const double spread = std::max(1.2, std::exp(r.lambda1 * static_cast<double>(steps) / 4));
    const bool extent = firstHalf > 0 ? secondHalf > spread * firstHalf : secondHalf > 0;
    const bool area =
        std::isfinite(r.detLogError) && r.detLogMean > std::max(0.0, r.detLogError) + AreaSlack;
    return extent || area;
}

// The order of the tests decides. A cycle already reached outranks the exponent, and chaos
// outranks an attracting cycle that was found but not reached. r.period is written for the
// periodic and converging classes alone.
void classify(Result& r, const Evidence& e, const Options& o) {
    const Cycle* c = e.cycle;
    // A cycle at a bifurcation: one multiplier on the unit circle, the other inside (an elliptic
    // cycle of a map that keeps areas has both on it).
    const bool bifurcation = c && c->largest() >= Attracting && c->smallest() < 1 - 1e-6;
    r.doubt = Doubt::None;
    if (e.onCycle || (!c && e.period > 0)) {
        r.orbitClass = OrbitClass::Periodic;
        r.period = c ? c->period : e.period;
    } else if (chaotic(r, e, o)) {
        r.orbitClass = OrbitClass::Chaotic;
    } else if (c && c->largest() < Attracting) {
        r.orbitClass = OrbitClass::Converging;
        // The whole two-error interval must lie within the threshold on both sides of zero. With a
        // threshold of 0.01, lambda1 at 0.02 and an error of 0.01, neither this test nor chaotic()
        // holds, and the doubt becomes LargeError.
        r.period = c->period;
    } else if (known(r) && !e.grows && !bifurcation &&
               std::fabs(r.lambda1) + 2 * r.lambda1Error <= o.chaosThreshold) {
        r.orbitClass = OrbitClass::Quasiperiodic;
    } else {
        r.orbitClass = OrbitClass::Undecided;
        if (!known(r))
            r.doubt = Doubt::FewSteps;
        else if (e.grows)
            r.doubt = Doubt::Growing;
        else if (bifurcation)
            r.doubt = Doubt::Bifurcation;
        else if (clearlyNegative(r, o))
            r.doubt = Doubt::NoSettling;
        else
            r.doubt = Doubt::LargeError;
    }
}

} // namespace kernel

const char* className(OrbitClass c) {
    switch (c) {
    case OrbitClass::Escape:
        return "escape";
    case OrbitClass::Periodic:
        return "periodic";
    case OrbitClass::Chaotic:
        return "chaotic";
    case OrbitClass::Quasiperiodic:
        return "quasiperiodic";
    case OrbitClass::Converging:
        return "converging";
    case OrbitClass::Undecided:
        // Leaves the switch without a default, so compilers can warn when a new class has no case
        // here.
        break;
    }
    return "undecided";
}

QString germanClassName(OrbitClass c) {
    switch (c) {
    case OrbitClass::Escape:
        return QStringLiteral("entweicht");
    case OrbitClass::Periodic:
        return QStringLiteral("periodisch");
    case OrbitClass::Chaotic:
        return QStringLiteral("chaotisch");
    case OrbitClass::Quasiperiodic:
        return QStringLiteral("quasiperiodisch oder ein langer Zyklus");
    case OrbitClass::Converging:
        return QStringLiteral("konvergiert gegen einen Zyklus");
    case OrbitClass::Undecided:
        break;
    }
    return QStringLiteral("unentschieden");
}

const char* doubtName(Doubt d) {
    switch (d) {
    case Doubt::LargeError:
        return "large-error";
    case Doubt::Growing:
        return "growing";
    case Doubt::NoSettling:
        return "no-cycle";
    case Doubt::FewSteps:
        return "few-steps";
    case Doubt::Bifurcation:
        return "bifurcation";
    case Doubt::None:
        break;
    }
    return "";
}

namespace {

QString doubtText(Doubt d) {
    switch (d) {
    case Doubt::Growing:
        return QStringLiteral("die Bahn wächst noch");
    case Doubt::NoSettling:
        return QStringLiteral("λ1 ist negativ, aber die Bahn kommt keinem Zyklus nahe");
    case Doubt::FewSteps:
        return QStringLiteral("zu wenige Schritte für einen Fehler von λ1");
    case Doubt::Bifurcation:
        return QStringLiteral("ein Zyklus nahe der Bahn verliert hier seine Stabilität");
    case Doubt::LargeError:
    case Doubt::None:
        break;
    }
    return QStringLiteral("der Fehler von λ1 ist zu groß");
}

QString classText(const Result& r) {
    switch (r.orbitClass) {
    case OrbitClass::Periodic:
        return QStringLiteral("periodisch, Periode %1").arg(r.period);
    case OrbitClass::Converging:
        return QStringLiteral("konvergiert gegen einen Zyklus der Periode %1, noch nicht erreicht")
            .arg(r.period);
    case OrbitClass::Undecided:
        return QStringLiteral("unentschieden (%1)").arg(doubtText(r.doubt));
    case OrbitClass::Escape:
    case OrbitClass::Chaotic:
    case OrbitClass::Quasiperiodic:
        break;
    }
    return germanClassName(r.orbitClass);
}

} // namespace

QString label(const Result& r) {
    QString text = classText(r);
    if (r.transientChaos) text += QStringLiteral(", nach vorübergehendem Chaos");
    return text;
}

QString doubtLabel(Doubt d) {
    return doubtText(d);
}

// An empty text means that the kind can be analysed.
QString refusal(MapKind kind) {
    if (!catalogue::isMap(kind)) return QStringLiteral("Es ist keine Abbildung gewählt.");
    if (catalogue::isOrbit(kind)) return {};
    return QStringLiteral("Für %1 gibt es keine Bahnanalyse.")
        .arg(QString::fromUtf8(catalogue::entryName(kind)));
}

// A kind outside the Orbit family leaves r as constructed; refusal gives the text for such kinds.
// o.full becomes a template argument, so the kernel is built once for each setting.
Result analyse(MapKind kind, const Settings& s, const Options& o, const std::atomic<bool>* cancel) {
    Result r;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            kernel::NoPoints none;
            const maps::Params p = maps::paramsOf(s);
            if (o.full)
                r = kernel::analyse<M, true>(map, p, {s.xo, s.yo}, o, none, cancel);
            else
                r = kernel::analyse<M, false>(map, p, {s.xo, s.yo}, o, none, cancel);
        }
    });
    return r;
}

// The sum caps the dimension at 2, that of the plane. With lambda1 not negative, a negative sum
// means lambda2 is below zero, so the division is defined: 0.42 and -1.62 give about 1.26.
double kaplanYorke(double lambda1, double lambda2) {
    if (lambda1 + lambda2 >= 0) return 2;
    return 1 + lambda1 / std::fabs(lambda2);
}

double kaplanYorkeError(double lambda1, double lambda2, double error1, double error2) {
    if (lambda1 + lambda2 >= 0) return 0;
    // D = 1 + lambda1 / |lambda2|: dD/dlambda1 = 1 / |lambda2|, dD/d|lambda2| = -lambda1 /
    // lambda2^2; the two errors taken as independent.
    const double by1 = error1 / std::fabs(lambda2);
    // With exponents 0.4 and -1.6 and errors 0.01 and 0.02, by1 is 0.00625 and by2 0.003125,
    // together about 0.007.
    const double by2 = std::fabs(lambda1) * error2 / (lambda2 * lambda2);
    return std::hypot(by1, by2);
}

QString multiplierText(const Multiplier& m) {
    if (m.im == 0) return shortText(m.re);
    // The sign is written as a separate word, so the imaginary part goes in without its own.
    return shortText(m.re) + (m.im < 0 ? QStringLiteral(" − ") : QStringLiteral(" + ")) +
           shortText(std::fabs(m.im)) + QStringLiteral(" i");
}

// Compares the moduli with 1. A complex pair is conjugate and shares one modulus, so a is enough
// there. The neutral band is tested before the comparisons, leaving a saddle as the one case with
// a multiplier on each side. Multipliers -1.5 and 0.3 give a saddle with flip.
CycleType cycleTypeOf(const std::array<Multiplier, 2>& m) {
    const double a = std::hypot(m[0].re, m[0].im), b = std::hypot(m[1].re, m[1].im);
    constexpr double Neutral = 1e-9;
    const auto neutral = [](double r) { return std::fabs(r - 1) <= Neutral; };
    if (m[0].im != 0) {
        if (neutral(a)) return {CycleKind::Centre, false};
        return {a < 1 ? CycleKind::StableFocus : CycleKind::UnstableFocus, false};
    }
    if (neutral(a) || neutral(b)) return {CycleKind::NonHyperbolic, false};
    const bool flip = m[0].re < 0 || m[1].re < 0;
    if (a < 1 && b < 1) return {CycleKind::StableNode, flip};
    if (a > 1 && b > 1) return {CycleKind::UnstableNode, flip};
    return {CycleKind::Saddle, flip};
}

QString cycleTypeText(CycleType t) {
    QString text;
    switch (t.kind) {
    case CycleKind::None:
        return {};
    case CycleKind::StableNode:
        text = QStringLiteral("stabiler Knoten");
        break;
    case CycleKind::UnstableNode:
        text = QStringLiteral("instabiler Knoten");
        break;
    case CycleKind::Saddle:
        text = QStringLiteral("Sattel (instabil)");
        break;
    case CycleKind::StableFocus:
        return QStringLiteral("stabiler Strudel");
    case CycleKind::UnstableFocus:
        return QStringLiteral("instabiler Strudel");
    case CycleKind::Centre:
        return QStringLiteral("Zentrum (neutral)");
    case CycleKind::NonHyperbolic:
        return QStringLiteral("nicht hyperbolisch (neutral)");
    }
    // Reached by the nodes and the saddle; the other kinds have returned above, as cycleTypeOf
    // sets no flip for them.
    if (t.flip) text += QStringLiteral(", mit Umklappen");
    return text;
}

} // namespace analysis
