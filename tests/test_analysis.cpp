// The orbit analysis: the Jacobians of every map, the exponents against what is known of them,
// cycles with their multipliers, escapes, and the classes.
#include "Analysis.h"
#include "AnalysisKernel.h"
#include "Catalogue.h"
#include "FaultOf.h"
#include "Walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

Settings preset(int kind) {
    Settings s;
    catalogue::applyPreset(kind, s);
    return s;
}

analysis::Options stepsOf(std::int32_t transient, std::int32_t steps) {
    analysis::Options o;
    o.transient = transient;
    o.steps = steps;
    return o;
}

TEST(Analysis, JacobiansAgreeWithCentralDifferences) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coordinate(-2, 2);
    int maps = 0;
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        catalogue::visit(kind, [&](auto map) {
            using M = decltype(map);
            if constexpr (M::family == catalogue::Family::Orbit) {
                const Settings s = preset(kind);
                const walk::MapStep<M> st(map, {s.a, s.b, s.c, s.d});
                ++maps;
                for (int i = 0; i < 200; ++i) {
                    const maps::Point p{coordinate(rng), coordinate(rng)};
                    const maps::Jacobian J = maps::jacobianOf<M>(
                        st.constants, p, st.template apply<xmath::Checked>(p, 7), 7);
                    const double h = 1e-6;
                    const auto at = [&](double dx, double dy) {
                        return st.template apply<xmath::Checked>({p.x + dx, p.y + dy}, 7);
                    };
                    const maps::Point xp = at(h, 0), xm = at(-h, 0), yp = at(0, h), ym = at(0, -h);
                    const double numeric[4] = {(xp.x - xm.x) / (2 * h), (yp.x - ym.x) / (2 * h),
                                               (xp.y - xm.y) / (2 * h), (yp.y - ym.y) / (2 * h)};
                    const long double exact[4] = {J.xx, J.xy, J.yx, J.yy};
                    for (int e = 0; e < 4; ++e)
                        EXPECT_NEAR(numeric[e], static_cast<double>(exact[e]),
                                    1e-6 * (1 + std::fabs(numeric[e])))
                            << catalogue::entryName(kind) << " entry " << e << " at " << p.x << ", "
                            << p.y;
                }
            }
        });
    }
    EXPECT_EQ(maps, std::count(catalogue::Families.begin(), catalogue::Families.end(),
                               catalogue::Family::Orbit));
}

TEST(Analysis, TheExponentsAddUpToTheMeanLogDeterminant) {
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        if (!catalogue::isOrbit(kind)) continue;
        // Massenpunktbewegung and Henon2 leave the bound after some 10^4 steps.
        const analysis::Result r = analysis::analyse(kind, preset(kind), stepsOf(100, 5000));
        ASSERT_NE(r.orbitClass, analysis::OrbitClass::Escape) << catalogue::entryName(kind);
        EXPECT_NEAR(r.lambda1 + r.lambda2, r.detLogMean, 1e-12) << catalogue::entryName(kind);
        // The plane and the diagram leave out everything but lambda1, which stays the same.
        analysis::Options lean = stepsOf(100, 5000);
        lean.full = false;
        const analysis::Result l = analysis::analyse(kind, preset(kind), lean);
        EXPECT_EQ(std::memcmp(&l.lambda1, &r.lambda1, sizeof(double)), 0)
            << catalogue::entryName(kind);
        EXPECT_EQ(l.orbitClass, r.orbitClass);
        EXPECT_EQ(l.period, r.period);
    }
}

TEST(Analysis, LinearMapsHaveTheLogarithmsOfTheirEigenvaluesModuli) {
    // Massenpunktbewegung is a rotation scaled by sqrt(1 + 1/256): every vector grows by it.
    const analysis::Result rotation = analysis::analyse(6, preset(6), stepsOf(0, 5000));
    const double growth = 0.5 * std::log(1 + 1.0 / 256);
    EXPECT_NEAR(rotation.lambda1, growth, 1e-14);
    EXPECT_NEAR(rotation.lambda2, growth, 1e-14);
    // Lineares System: the preset's complex pair of modulus sqrt(det), and a diagonal matrix.
    const struct {
        double a, b, c, d;
        std::int32_t steps;
        double lambda1, lambda2, within;
    } cases[] = {
        {0, 1, -1, -1, 100000, 0.5 * std::log(0.9804), 0.5 * std::log(0.9804), 1e-4},
        {1, 0, 0, -1, 1000, std::log(1.02), std::log(0.98), 1e-3},
        {5, 0, 0, -5, 100, std::log(1.1), std::log(0.9), 1e-2},
    };
    for (const auto& c : cases) {
        Settings s = preset(7);
        s.a = c.a, s.b = c.b, s.c = c.c, s.d = c.d;
        s.xo = 1e-3, s.yo = 0.5;
        const analysis::Result r = analysis::analyse(7, s, stepsOf(0, c.steps));
        EXPECT_NEAR(r.lambda1, c.lambda1, c.within) << c.a;
        EXPECT_NEAR(r.lambda2, c.lambda2, c.within) << c.a;
    }
}

TEST(Analysis, HenonsFixedPointAndTwoCycle) {
    Settings s = preset(1);
    s.a = 0.2;
    const analysis::Result fixed = analysis::analyse(1, s, analysis::Options{});
    ASSERT_EQ(fixed.orbitClass, analysis::OrbitClass::Periodic);
    EXPECT_EQ(fixed.period, 1);
    // a x^2 + 0.7 x - 1 = 0, y = 0.3 x; J = [[-2 a x, 1], [0.3, 0]].
    const double x = (-0.7 + std::sqrt(0.49 + 4 * 0.2)) / (2 * 0.2);
    ASSERT_EQ(fixed.cycle.size(), 1u);
    EXPECT_NEAR(fixed.cycle[0].x, x, 1e-12);
    EXPECT_NEAR(fixed.cycle[0].y, 0.3 * x, 1e-12);
    const double root = std::sqrt(0.04 * x * x + 0.3);
    EXPECT_NEAR(fixed.multipliers[0].re, -0.2 * x - root, 1e-12); // the larger first
    EXPECT_NEAR(fixed.multipliers[1].re, -0.2 * x + root, 1e-12);
    EXPECT_EQ(fixed.multipliers[0].im, 0);
    EXPECT_EQ(analysis::cycleType(fixed.multipliers), "stabiler Knoten, mit Umklappen");
    // The exponents of a stable fixed point are the logarithms of its multipliers' moduli.
    EXPECT_NEAR(fixed.lambda1, std::log(std::fabs(-0.2 * x - root)), 1e-4);
    EXPECT_NEAR(fixed.lambda2, std::log(std::fabs(-0.2 * x + root)), 1e-4);

    s.a = 0.5;
    const analysis::Result two = analysis::analyse(1, s, analysis::Options{});
    ASSERT_EQ(two.orbitClass, analysis::OrbitClass::Periodic);
    EXPECT_EQ(two.period, 2);
    // x = (1 - b +- sqrt(4a - 3 (1 - b)^2)) / 2a with b = 0.3.
    const double r = std::sqrt(4 * 0.5 - 3 * 0.49);
    std::vector<double> xs = {two.cycle[0].x, two.cycle[1].x};
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(xs[0], 0.7 - r, 1e-12);
    EXPECT_NEAR(xs[1], 0.7 + r, 1e-12);
    // The product of two Jacobians has determinant 0.3^2: the pair's moduli multiply to it.
    EXPECT_NEAR(std::hypot(two.multipliers[0].re, two.multipliers[0].im) *
                    std::hypot(two.multipliers[1].re, two.multipliers[1].im),
                0.09, 1e-12);
    EXPECT_EQ(analysis::cycleType(two.multipliers), "stabiler Strudel");
}

TEST(Analysis, ClassesAndEscapes) {
    Settings s = preset(1);
    const analysis::Result chaos = analysis::analyse(1, s, analysis::Options{});
    EXPECT_EQ(chaos.orbitClass, analysis::OrbitClass::Chaotic);
    EXPECT_NEAR(chaos.lambda1, 0.42, 0.01);
    EXPECT_LT(chaos.lambda1Error, 0.01);
    EXPECT_NEAR(analysis::kaplanYorke(chaos.lambda1, chaos.lambda2), 1.26, 0.01);

    // Escapes: the first point beyond 10^10, found by walking the orbit, early and after many
    // batches (at 56, 218 and 33113 steps), in the transient and among the analysed steps.
    for (const double a : {1.5, 1.428, 1.427}) {
        const walk::MapStep<maps::Henon> henon({a, 0, 0, 0});
        maps::Point p{0, 0};
        std::int64_t step = 0;
        while (std::fabs(p.x) <= 1e10 && std::fabs(p.y) <= 1e10)
            p = henon.apply<xmath::Checked>(p, static_cast<std::int32_t>(++step));
        for (const std::int32_t transient : {0, 1000, 100000}) {
            s.a = a;
            analysis::Options o;
            o.transient = transient;
            const analysis::Result out = analysis::analyse(1, s, o);
            EXPECT_EQ(out.orbitClass, analysis::OrbitClass::Escape) << a;
            EXPECT_TRUE(std::isnan(out.lambda1));
            EXPECT_EQ(out.escapeStep, step) << a << " " << transient;
        }
    }

    // A fault is an escape at its step: Toda's exp beyond the range at the first step.
    Settings t = preset(10);
    t.xo = 800;
    const analysis::Result fault = analysis::analyse(10, t, analysis::Options{});
    EXPECT_EQ(fault.orbitClass, analysis::OrbitClass::Escape);
    EXPECT_EQ(fault.escapeStep, 1);
    EXPECT_EQ(fpu::pendingAfter(), 0); // nothing left behind

    // Bounded, no period, lambda1 below the threshold.
    const analysis::Result other = analysis::analyse(10, preset(10), analysis::Options{});
    EXPECT_EQ(other.orbitClass, analysis::OrbitClass::Quasiperiodic);

    EXPECT_EQ(analysis::refusal(5), "Für Tapete gibt es keine Bahnanalyse.");
    EXPECT_EQ(analysis::refusal(8), "Für Lissajous gibt es keine Bahnanalyse.");
    EXPECT_TRUE(analysis::refusal(1).isEmpty());
}

TEST(Analysis, RunningEstimatesEndAtTheResult) {
    const analysis::Result r = analysis::analyse(1, preset(1), stepsOf(1000, 100000));
    ASSERT_GT(r.running.size(), 90u);
    EXPECT_EQ(r.running.front().step, 1);
    EXPECT_EQ(r.running.back().step, 100000);
    EXPECT_EQ(r.running.back().lambda1, r.lambda1);
    for (std::size_t i = 1; i < r.running.size(); ++i)
        EXPECT_LT(r.running[i - 1].step, r.running[i].step);
}

// What the walk of an analysis steps from: counts the steps from a point beyond the bound (or
// not finite), and all steps. Not autonomous, the walk never skips a cycle of it.
struct StepCount {
    static inline thread_local long long beyond = 0, all = 0;
};
template <class M, bool Autonomous = true>
struct Counted : M {
    static constexpr catalogue::Row row = [] {
        catalogue::Row r = M::row;
        r.autonomous = Autonomous;
        return r;
    }();
    static constexpr bool hasCycles = M::row.autonomous;
    template <class K>
    static maps::Point step(const typename M::Constants& c, maps::Point p, std::int32_t k) {
        ++StepCount::all;
        if (!(std::fabs(p.x) <= analysis::EscapeBound && std::fabs(p.y) <= analysis::EscapeBound))
            ++StepCount::beyond;
        return M::template step<K>(c, p, k);
    }
};

template <class M, bool Autonomous = true, bool Full = true>
analysis::Result analyseCounted(const Settings& s, const analysis::Options& o) {
    analysis::kernel::NoPoints none;
    StepCount::beyond = StepCount::all = 0;
    return analysis::kernel::analyse<Counted<M, Autonomous>, Full>({s.a, s.b, s.c, s.d},
                                                                   {s.xo, s.yo}, o, none, nullptr);
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Orbits that escape early, in the transient, just before a batch ends and after the transient,
// and some that stay: the results as the walk gave them when it stepped on beyond the bound to
// the end of each batch.
TEST(Analysis, EscapesLeaveTheWalkAtOnceWithTheSameResults) {
    constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        int kind;
        double a, b, c, d, xo, yo;
        std::int32_t transient, steps;
        int orbitClass, period;
        std::int64_t escapeStep;
        double lambda1, lambda2;
    } cases[] = {
        {0, -0x1.39694f3e37b9cp+0, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.5d702c2d908dcp-1, 0x1p-1, 1000, 700,
         0, 0, 8, Nan, Nan},
        {0, 0x1.bed420a162906p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.03aed5b4c979ap+0, 0x1p-1, 300, 3000,
         0, 0, 180, Nan, Nan},
        {0, 0x1.cda78bed3d0cep+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.bc3aa1984e4fcp-1, 0x1p-1, 0, 1000, 0,
         0, 40, Nan, Nan},
        {1, 0x1.ed32d69fb4c18p+1, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.4100c8d683014p+2, 0x0p+0, 0, 1000, 0,
         0, 4, Nan, Nan},
        {1, -0x1.46f9d9c7257p-3, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.c90ede77330cp-3, 0x0p+0, 300, 3000, 0,
         0, 23, Nan, Nan},
        {1, 0x1.3a5ccc2eb4c71p+1, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.09099fa699458p-1, 0x0p+0, 0, 1000, 0,
         0, 20, Nan, Nan},
        {3, 0x1.a08c74ab04f5ep-1, 0x1.fa03b007647fdp+0, 0x0p+0, 0x0p+0, 0x1.999999999999ap-2,
         0x1p-1, 0, 1000, 0, 0, 14, Nan, Nan},
        {3, 0x1.3e0693a675936p-1, 0x1.31bc5d0d06d7ap-1, 0x0p+0, 0x0p+0, 0x1.999999999999ap-2,
         0x1p-1, 1000, 700, 0, 0, 970, Nan, Nan},
        {3, -0x1.7b00bae0935d1p-1, 0x1.89c1ec5d334e7p+0, 0x0p+0, 0x0p+0, 0x1.999999999999ap-2,
         0x1p-1, 0, 1000, 0, 0, 34, Nan, Nan},
        {7, 0x1.286cd605fde16p+1, -0x1.74d531f203dfp-3, -0x1p+0, -0x1p+0, 0x1p-1, 0x1p-1, 1000, 700,
         0, 0, 514, Nan, Nan},
        {7, 0x1.c53538b7994c8p+0, 0x1.598dfc39ad1ep-2, -0x1p+0, -0x1p+0, 0x1p-1, 0x1p-1, 0, 1000, 0,
         0, 729, Nan, Nan},
        {10, -0x1.98dc095e639p-7, -0x1.56b38ebc921abp-7, 0x1.f7p+8, 0x0p+0, 0x1p+0, 0x0p+0, 0, 1000,
         0, 0, 19, Nan, Nan},
        {11, -0x1.5aee8ff133379p-1, 0x1.1292390a16562p+0, 0x0p+0, 0x0p+0, 0x1.999999999999ap-4,
         0x1.999999999999ap-4, 1000, 700, 0, 0, 702, Nan, Nan},
        {12, -0x1.420279ee568a7p+6, 0x0p+0, 0x0p+0, 0x0p+0, -0x1.26ee39f702d2ap+0,
         0x1.999999999999ap-2, 1000, 700, 0, 0, 253, Nan, Nan},
        // At its end the orbit has come to its fixed point (once "neither"), and this one is
        // chaotic no more than its error allows (once "chaotic"): classes by today's rules, a
        // periodic orbit with its cycle's exponents.
        {0, -0x1.1430f73e05b66p-1, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.39972879ca9b4p+1, 0x1p-1, 0, 1000, 1,
         1, -1, -0x1.e3cf2cfa3b45ep-2, -0x1.ad024c7b5b565p-1},
        {1, 0x1.4fb9de571663ep+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.47b609b2d2f78p+0, 0x0p+0, 300, 3000,
         2, 0, -1, 0x1.2032c34411569p-2, -0x1.7c44409cdec7bp+0},
        {7, -0x1.a7c64bf8ea8fdp+1, 0x1.e479b6647622ap+0, -0x1p+0, -0x1p+0, 0x1p-1, 0x1p-1, 1000,
         700, 1, 1, -1, -0x1.67f9be77d26b5p-5, -0x1.67f9be77d26b5p-5},
        {11, -0x1.34fdd63eff2adp-1, -0x1.0aa31de82ec33p-1, 0x0p+0, 0x0p+0, 0x1.999999999999ap-4,
         0x1.999999999999ap-4, 300, 3000, 1, 1, -1, -0x1.0468943015a9dp-3, -0x1.0cf1eb275bc59p-1},
        // Henon2 keeps areas; its lambda1 of 0.022 cannot be called zero (once quasiperiodic).
        {12, 0x1.8480bb80c6082p+5, 0x0p+0, 0x0p+0, 0x0p+0, 0x1.bbaa4333f09b8p-1,
         0x1.999999999999ap-2, 1000, 700, 5, 0, -1, 0x1.6f134c07c4a1cp-6, -0x1.6f134c07c4a2fp-6},
    };
    for (const auto& c : cases) {
        Settings s = preset(c.kind);
        s.a = c.a, s.b = c.b, s.c = c.c, s.d = c.d, s.xo = c.xo, s.yo = c.yo;
        const analysis::Result r = analysis::analyse(c.kind, s, stepsOf(c.transient, c.steps));
        const std::string what = std::string(catalogue::entryName(c.kind)) +
                                 " a = " + std::to_string(c.a) + " xo = " + std::to_string(c.xo);
        EXPECT_EQ(static_cast<int>(r.orbitClass), c.orbitClass) << what;
        EXPECT_EQ(r.period, c.period) << what;
        EXPECT_EQ(r.escapeStep, c.escapeStep) << what;
        EXPECT_TRUE(sameBits(r.lambda1, c.lambda1)) << what << " " << r.lambda1;
        EXPECT_TRUE(sameBits(r.lambda2, c.lambda2)) << what << " " << r.lambda2;
    }
}

TEST(Analysis, NoStepFromAPointBeyondTheBound) {
    Settings s = preset(1);
    for (const double a : {2.0, 1.5, 1.428}) // escapes at step 4, 56 and 218
        for (const std::int32_t transient : {0, 100, 1000}) {
            s.a = a;
            const analysis::Result r = analyseCounted<maps::Henon>(s, stepsOf(transient, 1000));
            EXPECT_EQ(r.orbitClass, analysis::OrbitClass::Escape);
            EXPECT_EQ(StepCount::beyond, 0) << a << " " << transient;
            EXPECT_LE(StepCount::all, 2 * r.escapeStep) << a << " " << transient;
        }
    // An overflow in Toda's exp: a fault, then nothing more.
    Settings t = preset(10);
    t.xo = 800;
    const analysis::Result fault = analyseCounted<maps::Toda>(t, stepsOf(0, 1000));
    EXPECT_EQ(fault.escapeStep, 1);
    EXPECT_EQ(StepCount::beyond, 0);
}

// An orbit that comes back to a point bit for bit (a fixed point, a cycle, Mira's preset among
// subnormals after some 164,000 steps) is not walked on: the results are those of every step.
TEST(Analysis, ACycleIsNotWalkedOnAndChangesNoBit) {
    const auto check = [](auto map, Settings s, std::int32_t transient, std::int32_t steps,
                          const char* what) {
        using M = decltype(map);
        const analysis::Result skipped = analyseCounted<M>(s, stepsOf(transient, steps));
        const long long walked = StepCount::all;
        const analysis::Result every = analyseCounted<M, false>(s, stepsOf(transient, steps));
        EXPECT_LT(walked * 2, StepCount::all) << what;
        EXPECT_EQ(skipped.orbitClass, every.orbitClass) << what;
        EXPECT_EQ(skipped.period, every.period) << what;
        for (const auto& [x, y] : {std::pair{skipped.lambda1, every.lambda1},
                                   {skipped.lambda2, every.lambda2},
                                   {skipped.lambda1Error, every.lambda1Error},
                                   {skipped.detLogMean, every.detLogMean},
                                   {skipped.end.x, every.end.x},
                                   {skipped.end.y, every.end.y}})
            EXPECT_TRUE(sameBits(x, y)) << what << " " << x << " " << y;
        ASSERT_EQ(skipped.running.size(), every.running.size());
        for (std::size_t i = 0; i < every.running.size(); ++i)
            EXPECT_TRUE(sameBits(skipped.running[i].lambda2, every.running[i].lambda2)) << what;
        // The lean analysis of the grids alike, its walk going round the cycle in every segment
        // after the one it was found in.
        const analysis::Result lean = analyseCounted<M, true, false>(s, stepsOf(transient, steps));
        const long long leanWalked = StepCount::all;
        const analysis::Result leanEvery =
            analyseCounted<M, false, false>(s, stepsOf(transient, steps));
        EXPECT_LT(leanWalked * 2, StepCount::all) << what;
        for (const auto& [x, y] : {std::pair{lean.lambda1, leanEvery.lambda1},
                                   {lean.lambda2, leanEvery.lambda2},
                                   {lean.lambda1Error, leanEvery.lambda1Error},
                                   {lean.end.x, leanEvery.end.x}})
            EXPECT_TRUE(sameBits(x, y)) << what << " " << x << " " << y;
        EXPECT_EQ(lean.orbitClass, leanEvery.orbitClass) << what;
    };
    check(maps::Mira{}, preset(11), 0, 400000, "Mira, a cycle of 19 subnormal points");
    check(maps::Mira{}, preset(11), 170000, 200000, "Mira, the cycle reached in the transient");
    check(maps::LinearesSystem{}, preset(7), 0, 400000, "Lineares System, the origin");
    Settings g = preset(2);
    g.xo = g.yo = 0;
    check(maps::Gingerbreadman{}, g, 10, 100000, "Gingerbreadman, a 6-cycle");
    Settings h = preset(1);
    h.a = 0.5;
    check(maps::Henon{}, h, 1000, 20000, "Henon, a 2-cycle");
}

// Going round a cycle leaves the analyser as seeing each of its points does: the tangents, the
// area, the step, the largest value, the trail and the points collected, for rounds that begin
// in the transient, at its end or after it, shorter than a period or longer than the trail, in
// two parts (the second with the Jacobians of the first).
struct Collected {
    std::vector<maps::Point> seen;
    template <class K>
    void note(maps::Point p, int) {
        seen.push_back(p);
    }
    void commit(int) {}
    void undo() {}
};

bool sameBits(long double a, long double b) {
    return std::memcmp(&a, &b, 10) == 0;
}

TEST(Analysis, GoingRoundACycleIsSeeingEachOfItsPoints) {
    const auto check = [](auto map, const maps::Params& p, auto full, int period, long long begin,
                          long long times) {
        using M = decltype(map);
        using A = analysis::kernel::Analyser<M, decltype(full)::value, Collected>;
        const walk::MapStep<M> st(map, p);
        std::mt19937 random(static_cast<unsigned>(period * 1000 + begin));
        std::uniform_real_distribution<double> near(-0.9, 0.9);
        maps::Point c[walk::LongestCycle];
        for (int q = 0; q < period; ++q)
            c[q] = {near(random), near(random)};
        const std::int64_t transient = 100;
        Collected ca, cb;
        A a(st.constants, transient, ca), b(st.constants, transient, cb);
        typename A::Local la = a.local(), lb = b.local();
        la.step = lb.step = begin;
        la.previous = lb.previous = c[period - 1];
        la.largest = lb.largest = 0.25;
        for (int i = 0; i < A::Trail; ++i)
            a.trail[i] = b.trail[i] = {-1.0 * i, 1.0 * i};
        for (long long t = 0; t < times; ++t)
            b.template at<xmath::Checked>(lb, c[t % period], 0);
        // In two parts, the cycle's points turned on between them as the walk turns them.
        const long long first = times / 3;
        a.cycle(la, c, period, first);
        std::rotate(c, c + first % period, c + period);
        a.cycle(la, c, period, times - first);
        const auto what = ::testing::Message() << period << " from " << begin << ", " << times;
        EXPECT_EQ(la.step, lb.step) << what;
        EXPECT_TRUE(la.previous.x == lb.previous.x && la.previous.y == lb.previous.y) << what;
        EXPECT_EQ(la.largest, lb.largest) << what;
        for (const auto& [u, v] : {std::pair{la.v1, lb.v1}, {la.v2, lb.v2}})
            EXPECT_TRUE(sameBits(u.x, v.x) && sameBits(u.y, v.y) && u.exponent == v.exponent)
                << what;
        EXPECT_TRUE(sameBits(la.det.value, lb.det.value) && la.det.exponent == lb.det.exponent)
            << what;
        EXPECT_EQ(0, std::memcmp(a.trail, b.trail, sizeof a.trail)) << what;
        EXPECT_TRUE(std::equal(ca.seen.begin(), ca.seen.end(), cb.seen.begin(), cb.seen.end(),
                               walk::samePoint))
            << what;
    };
    const maps::Params henon{1.4, 0.3, 0, 0}, eiffel{1.684, 1.6, 0, 0};
    for (const auto& [period, begin, times] :
         std::vector<std::tuple<int, long long, long long>>{{1, 0, 500},
                                                            {2, 99, 1},
                                                            {3, 100, 2},
                                                            {5, 60, 45},
                                                            {7, 140, 300},
                                                            {64, 100, 200},
                                                            {13, 20, 79}}) {
        check(maps::Henon{}, henon, std::false_type{}, period, begin, times);
        check(maps::Henon{}, henon, std::true_type{}, period, begin, times);
        check(maps::Eiffel{}, eiffel, std::false_type{}, period, begin, times);
        check(maps::Eiffel{}, eiffel, std::true_type{}, period, begin, times);
    }
}

// Fewer than two steps per batch of the error: no fault, and no error where there is none.
TEST(Analysis, FewStepsGiveResultsWithoutAnError) {
    for (const std::int32_t transient : {0, 1000})
        for (const std::int32_t steps : {1, 5, 19, 20, 21, 39, 40}) {
            const analysis::Result r = analysis::analyse(1, preset(1), stepsOf(transient, steps));
            EXPECT_NE(r.orbitClass, analysis::OrbitClass::Escape) << transient << " " << steps;
            EXPECT_EQ(std::isnan(r.lambda1Error), steps < 2 * analysis::ErrorBatches) << steps;
            ASSERT_FALSE(r.running.empty());
            EXPECT_EQ(r.running.back().step, steps);
        }
}

// Henon at its flips, by Newton's continuation of its cycles (a = 0.3675 and 0.9125 exactly,
// the others to 12 digits): the orbit converges to the cycle that flips there, or the analysis
// says that a cycle loses its stability there; it is never quasiperiodic. Just below, it
// converges to the cycle of period p with its multiplier near -1; just above, to that of 2p.
TEST(Analysis, FlipsAreNeverQuasiperiodic) {
    using analysis::OrbitClass;
    const struct {
        double a;
        int period;
    } flips[] = {
        {0.3675, 1}, {0.9125, 2}, {1.025855405074, 4}, {1.051125662035, 8}, {1.056563758159, 16}};
    for (const auto& f : flips)
        for (const std::int32_t steps : {1000, 100000}) {
            Settings s = preset(1);
            s.a = f.a;
            const analysis::Result r = analysis::analyse(1, s, stepsOf(1000, steps));
            const std::string what = std::to_string(f.a) + " K = " + std::to_string(steps);
            EXPECT_NE(r.orbitClass, OrbitClass::Quasiperiodic) << what;
            if (r.orbitClass == OrbitClass::Converging) {
                EXPECT_EQ(r.period, f.period) << what;
            } else {
                EXPECT_EQ(analysis::label(r), "unentschieden (ein Zyklus nahe der Bahn verliert "
                                              "hier seine Stabilität)")
                    << what << ": " << analysis::label(r).toStdString();
            }
        }
    Settings below = preset(1), above = preset(1);
    below.a = 0.3675 - 1e-5;
    above.a = 0.3675 + 1e-5;
    const analysis::Result b = analysis::analyse(1, below, analysis::Options{});
    EXPECT_EQ(b.orbitClass, OrbitClass::Converging);
    EXPECT_EQ(b.period, 1);
    EXPECT_LT(b.multipliers[0].re, -0.999);
    EXPECT_EQ(analysis::cycleType(b.multipliers), "stabiler Knoten, mit Umklappen");
    const analysis::Result a = analysis::analyse(1, above, analysis::Options{});
    EXPECT_TRUE(a.orbitClass == OrbitClass::Converging || a.orbitClass == OrbitClass::Periodic);
    EXPECT_EQ(a.period, 2);
}

// Orbits with known answers, at the default depths (T = 1000, K = 100,000).
TEST(Analysis, ClassesTellTheTruthWhereTheAnswerIsKnown) {
    using analysis::OrbitClass;
    const auto henon = [](double a) {
        Settings s = preset(1);
        s.a = a;
        return analysis::analyse(1, s, analysis::Options{});
    };
    // Close before a flip the orbit approaches its cycle along a multiplier near -1: read at
    // the end, the period is that of the cycle, not twice it.
    const analysis::Result fixed = henon(0.352);
    ASSERT_EQ(fixed.orbitClass, OrbitClass::Periodic);
    EXPECT_EQ(fixed.period, 1);
    EXPECT_NEAR(fixed.multipliers[0].re, -0.982899, 1e-6);
    EXPECT_NEAR(fixed.multipliers[1].re, 0.305220, 1e-6);
    EXPECT_EQ(analysis::cycleType(fixed.multipliers), "stabiler Knoten, mit Umklappen");
    // The eigenvectors: J v = m v with J = [[-2 a x, 1], [0.3, 0]] at the fixed point.
    for (const analysis::Multiplier& m : fixed.multipliers) {
        const double x = fixed.cycle[0].x;
        EXPECT_NEAR(-2 * 0.352 * x * m.dx + m.dy, m.re * m.dx, 1e-9);
        EXPECT_NEAR(0.3 * m.dx, m.re * m.dy, 1e-9);
        EXPECT_NEAR(std::hypot(m.dx, m.dy), 1, 1e-12);
    }
    for (const auto& [a, period] : {std::pair{0.9055, 2}, {1.0224, 4}, {1.2532, 7}}) {
        const analysis::Result r = henon(a);
        EXPECT_EQ(r.orbitClass, OrbitClass::Periodic) << a;
        EXPECT_EQ(r.period, period) << a;
        EXPECT_EQ(analysis::label(r), QStringLiteral("periodisch, Periode %1").arg(period));
    }
    // The published lambda1 of the Henon attractor is 0.41922.
    const analysis::Result chaos = henon(1.4);
    EXPECT_EQ(chaos.orbitClass, OrbitClass::Chaotic);
    EXPECT_NEAR(chaos.lambda1, 0.41922, 3 * chaos.lambda1Error);
    EXPECT_NEAR(chaos.lambda1 + chaos.lambda2, std::log(0.3), 1e-12);

    // Mira's and Lineares System's presets spiral into their fixed point at the origin.
    for (const int kind : {11, 7}) {
        const analysis::Result r = analysis::analyse(kind, preset(kind), analysis::Options{});
        EXPECT_EQ(r.orbitClass, OrbitClass::Periodic) << kind;
        EXPECT_EQ(r.period, 1) << kind;
    }
    // A linear saddle that has not escaped yet is no chaos: the orbit still grows.
    Settings saddle = preset(7);
    saddle.a = 10, saddle.d = -10, saddle.xo = 1, saddle.yo = 0;
    const analysis::Result grows = analysis::analyse(7, saddle, stepsOf(0, 100));
    EXPECT_EQ(grows.orbitClass, OrbitClass::Undecided);
    EXPECT_EQ(analysis::label(grows), "unentschieden (die Bahn wächst noch)");
    // Mira keeps areas with b = 1: the orbit lies on an invariant curve.
    Settings circle = preset(11);
    circle.a = 0.2, circle.b = 1;
    EXPECT_EQ(analysis::analyse(11, circle, analysis::Options{}).orbitClass,
              OrbitClass::Quasiperiodic);
    // A periodic orbit's exponents are its cycle's: Mira's preset spirals into the origin with
    // multipliers of modulus sqrt(0.99) (its finite-time lambda1 is +0.03 +- 0.035).
    const analysis::Result spiral = analysis::analyse(11, preset(11), analysis::Options{});
    EXPECT_NEAR(spiral.lambda1, 0.5 * std::log(0.99), 1e-12);
    EXPECT_NEAR(spiral.lambda1, -0.00503, 1e-5);
    EXPECT_EQ(spiral.lambda1Error, 0);
    EXPECT_FALSE(spiral.transientChaos);
    // A linear map with an eigenvalue just above 1: its orbit grows, however slowly (once
    // quasiperiodic, with lambda1 = 0.001).
    Settings slowGrowth = preset(7);
    slowGrowth.a = 0.05, slowGrowth.d = -0.05, slowGrowth.b = slowGrowth.c = 0;
    slowGrowth.xo = 1, slowGrowth.yo = 1;
    const analysis::Result growing = analysis::analyse(7, slowGrowth, stepsOf(0, 1000));
    EXPECT_EQ(growing.orbitClass, OrbitClass::Undecided);
    EXPECT_EQ(growing.doubt, analysis::Doubt::Growing);
    // Massenpunktbewegung spirals out: its area grows.
    const analysis::Result out = analysis::analyse(6, preset(6), stepsOf(1000, 1000));
    EXPECT_EQ(out.doubt, analysis::Doubt::Growing);
    // Chaos measured with a large error is no quasiperiodic orbit.
    Settings rough = preset(11);
    rough.a = -0.479, rough.b = 0.993;
    const analysis::Result chaos500 = analysis::analyse(11, rough, stepsOf(500, 500));
    EXPECT_TRUE(chaos500.orbitClass == OrbitClass::Chaotic ||
                chaos500.orbitClass == OrbitClass::Undecided)
        << analysis::label(chaos500).toStdString();
    // A stable fixed point that K steps do not reach: settling towards it.
    Settings slow = preset(7);
    slow.a = slow.d = -0.5, slow.b = slow.c = 0, slow.xo = 1, slow.yo = 1; // x' = 0.99 x
    const analysis::Result near = analysis::analyse(7, slow, stepsOf(0, 1000));
    EXPECT_EQ(near.orbitClass, OrbitClass::Converging);
    EXPECT_EQ(analysis::label(near),
              "konvergiert gegen einen Zyklus der Periode 1, noch nicht erreicht");
}

} // namespace
