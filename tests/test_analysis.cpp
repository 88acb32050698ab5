// The orbit analysis: the Jacobians of every map, the exponents against what is known of them,
// cycles with their multipliers, escapes, and the classes.
#include "Analysis.h"
#include "Catalogue.h"
#include "FaultOf.h"
#include "Walk.h"

#include <gtest/gtest.h>

#include <cmath>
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
                const walk::MapStep<M> st({s.a, s.b, s.c, s.d});
                ++maps;
                for (int i = 0; i < 200; ++i) {
                    const maps::Point p{coordinate(rng), coordinate(rng)};
                    const maps::Jacobian J =
                        M::jacobian(st.constants, p, st.template apply<xmath::Checked>(p, 7));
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
    EXPECT_EQ(maps, 11);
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
    EXPECT_EQ(other.orbitClass, analysis::OrbitClass::Other);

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

} // namespace
