// The basins of attraction: attractors named exactly (coexisting ones apart, the same cycle one),
// labels that every pixel's own long orbit confirms, the same bits for any number of threads,
// and the measures of the boundary.
#include "AnalysisRows.h"
#include "Basins.h"
#include "Catalogue.h"
#include "OwnMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace {

Picture basinsOf(MapKind kind, const Settings& s, Range x, Range y, int size) {
    Picture p;
    p.kind = kind;
    p.settings = s;
    BasinsView& v = p.show(basins::defaults(s));
    v.pRange = x;
    v.qRange = y;
    v.width = v.height = size;
    return p;
}

void computeAll(basins::Basins& b, int threads) {
    const std::atomic<bool> never{false};
    b.compute(threads, pool::FpuControl::current(), never, false);
    ASSERT_TRUE(b.complete());
}

// Holmes's Duffing map with a = 1.6, b = 0.3: two stable foci at ±(sqrt 0.3, sqrt 0.3), a saddle
// at the origin between their basins, escape beyond.
MapKind duffing() {
    ownmaps::Definition d;
    d.name = "Duffing";
    d.x = "y";
    d.y = "-b*x + a*y - y^3";
    return std::get<int>(ownmaps::add(d));
}
Settings duffingSettings() {
    Settings s;
    s.a = 1.6, s.b = 0.3;
    return s;
}

} // namespace

// Two symmetric fixed points: two attractors, ordered by their points, whose basins mirror each
// other through the origin; the saddle between them is none; every sampled pixel's own orbit,
// walked 20 times longer, ends at the fixed point of its label.
TEST(Basins, TwoSymmetricFixedPointsHaveMirroredBasins) {
    const MapKind kind = duffing();
    // An even size: no pixel lies on the saddle itself, which attracts nothing.
    const Picture p = basinsOf(kind, duffingSettings(), {-2.5, 2.5}, {-2.5, 2.5}, 120);
    basins::Basins b(p);
    computeAll(b, 0);
    ASSERT_EQ(b.attractors().size(), 2u);
    const double r = std::sqrt(0.3);
    for (int i = 0; i < 2; ++i) {
        const basins::Attractor& a = b.attractors()[static_cast<std::size_t>(i)];
        EXPECT_EQ(a.orbitClass, analysis::OrbitClass::Periodic);
        EXPECT_EQ(a.period, 1);
        EXPECT_NEAR(a.point.x, i == 0 ? -r : r, 1e-12);
        EXPECT_NEAR(a.point.y, i == 0 ? -r : r, 1e-12);
    }
    long mirrored = 0, both = 0, escapes = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const std::int32_t l = b.cell(x, y).attractor,
                               m = b.cell(b.width() - 1 - x, b.height() - 1 - y).attractor;
            EXPECT_NE(l, basins::Undecided) << x << " " << y;
            escapes += l == basins::Escape;
            if (l > 0 && m > 0) {
                ++both;
                mirrored += l + m == 3;
            }
        }
    EXPECT_GT(escapes, 0);
    EXPECT_GT(both, b.width() * b.height() / 4);
    // Pixels on the boundary may fall either way by the rounding of their values.
    EXPECT_GE(mirrored, both - both / 200);

    for (int y = 0; y < b.height(); y += 7)
        for (int x = 0; x < b.width(); x += 11) {
            const std::int32_t l = b.cell(x, y).attractor;
            if (l <= 0) continue;
            Settings s = basins::settingsOf(p, x, y);
            analysis::Options o;
            o.transient =
                20 * (p.view<BasinsView>()->depth.transient + p.view<BasinsView>()->depth.steps);
            o.steps = 100;
            const analysis::Result own = analysis::analyse(kind, s, o);
            const double sign = l == 1 ? -1 : 1;
            EXPECT_NEAR(own.end.x, sign * r, 1e-6) << x << " " << y;
        }
}

// Henon at its classical parameters: one chaotic attractor and the escape, with a smooth
// boundary between them; the attractor's exponent is Henon's.
TEST(Basins, HenonHasOneChaoticAttractorAndEscape) {
    Settings s;
    catalogue::applyPreset(1, s);
    const Picture p = basinsOf(1, s, {-2, 2}, {-2, 2}, 100);
    basins::Basins b(p);
    computeAll(b, 0);
    ASSERT_EQ(b.attractors().size(), 1u);
    const basins::Attractor& a = b.attractors().front();
    EXPECT_EQ(a.orbitClass, analysis::OrbitClass::Chaotic);
    EXPECT_NEAR(a.lambda1, 0.42, 0.03);
    long undecided = 0, escape = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            undecided += b.cell(x, y).attractor == basins::Undecided;
            escape += b.cell(x, y).attractor == basins::Escape;
        }
    EXPECT_EQ(undecided, 0);
    EXPECT_GT(escape, b.width() * b.height() / 2);
    EXPECT_GT(a.pixels, 0);
    EXPECT_FALSE(basins::measuresOf(b).fractal);
}

// The same labels, steps and attractors for one thread and for four.
TEST(Basins, OneAndFourThreadsGiveTheSameBits) {
    const MapKind kind = duffing();
    const Picture p = basinsOf(kind, duffingSettings(), {-1.7, 1.3}, {-1.2, 1.6}, 77);
    basins::Basins one(p), four(p);
    computeAll(one, 1);
    computeAll(four, 4);
    ASSERT_EQ(one.attractors().size(), four.attractors().size());
    for (std::size_t i = 0; i < one.attractors().size(); ++i) {
        EXPECT_EQ(one.attractors()[i].point.x, four.attractors()[i].point.x);
        EXPECT_EQ(one.attractors()[i].pixels, four.attractors()[i].pixels);
    }
    for (int y = 0; y < p.view<BasinsView>()->height; ++y)
        for (int x = 0; x < p.view<BasinsView>()->width; ++x) {
            ASSERT_EQ(one.cell(x, y).attractor, four.cell(x, y).attractor) << x << " " << y;
            ASSERT_EQ(one.cell(x, y).steps, four.cell(x, y).steps) << x << " " << y;
        }
}

// The measures on labels made by hand: one basin has no boundary; two halves a smooth one (S_bb
// at most ln 2, a boundary of dimension 1); three stripes are no Wada basins, while a fine
// checkerboard of three labels is one everywhere.
TEST(Basins, MeasuresOfKnownBoundaries) {
    const int n = 120;
    const basins::Measures none = basins::measuresOf(n, n, [](int, int) { return 1; });
    EXPECT_EQ(none.basinEntropy, 0);
    EXPECT_FALSE(none.fractal);
    EXPECT_EQ(none.wada, -1);
    // Along the pixels' columns, the worst case of a smooth boundary in boxes of pixels.
    const basins::Measures halves =
        basins::measuresOf(n, n, [](int x, int) { return x < 57 ? 1 : 2; });
    EXPECT_GT(halves.basinEntropy, 0);
    EXPECT_LE(halves.boundaryEntropy, std::log(2.0));
    EXPECT_FALSE(halves.fractal);
    EXPECT_NEAR(halves.boundaryDimension, 1, 0.05);
    const basins::Measures stripes = basins::measuresOf(n, n, [](int x, int) {
        return x < 40 ? 1 : x < 80 ? 2 : 3;
    });
    EXPECT_EQ(stripes.wada, 0);
    EXPECT_FALSE(stripes.fractal);
    const basins::Measures slanted =
        basins::measuresOf(n, n, [](int x, int y) { return 3 * x + 2 * y < 250 ? 1 : 2; });
    EXPECT_FALSE(slanted.fractal);
    EXPECT_NEAR(slanted.boundaryDimension, 1, 0.1);
    const basins::Measures mixed =
        basins::measuresOf(n, n, [](int x, int y) { return (x + 2 * y) % 3 + 1; });
    EXPECT_EQ(mixed.wada, 1);
    EXPECT_TRUE(mixed.fractal);
}

// Maps without attractors or without orbits have no basins.
TEST(Basins, RefusedWhereThereAreNoAttractors) {
    for (const char* name : {"martin2", "gingerbreadman", "tapete"}) {
        MapKind kind = 0;
        for (int k = 0; k < catalogue::Count; ++k)
            if (std::string(catalogue::row(k).shortName) == name) kind = k;
        Settings s;
        catalogue::applyPreset(kind, s);
        EXPECT_FALSE(basins::refusal(kind, s).isEmpty()) << name;
    }
    Settings henon;
    catalogue::applyPreset(1, henon);
    EXPECT_TRUE(basins::refusal(1, henon).isEmpty());
}

// Fast: the share of pixels that the shortcut labels otherwise than the exact walk is what its
// own sample says, within the sample's error.
TEST(Basins, FastAgreesWithExactAsItsAuditSays) {
    // Duffing's two foci; Mira's preset, whose slow spirals the seeds do not see to their end, so
    // that many pixels find their attractor themselves (the audit compares names, not the labels
    // before the naming).
    Settings mira;
    constexpr MapKind Mira = 11;
    catalogue::applyPreset(Mira, mira);
    const struct {
        MapKind kind;
        Settings settings;
        Range range;
        int size;
    } cases[] = {{duffing(), duffingSettings(), {-2.5, 2.5}, 160},
                 {Mira, mira, {mira.xa, mira.xe}, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Picture p = basinsOf(c.kind, c.settings, c.range, c.range, c.size);
        basins::Basins exact(p);
        computeAll(exact, 0);
        p.view<BasinsView>()->fast = true;
        basins::Basins fast(p);
        computeAll(fast, 0);
        // A label by what it names (Mira's one-pixel transients make the numbers differ).
        const auto named = [](const basins::Basins& b, int x, int y) {
            const std::int32_t l = b.cell(x, y).attractor;
            if (l <= 0) return std::pair<double, double>{l, 0};
            const maps::Point q = b.attractors()[static_cast<std::size_t>(l - 1)].point;
            return std::pair<double, double>{q.x, q.y};
        };
        long differ = 0;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
                differ += named(fast, x, y) != named(exact, x, y);
        ASSERT_GT(fast.auditSample(), c.size * c.size / 110);
        const double share = static_cast<double>(differ) / (c.size * c.size);
        const double audited = static_cast<double>(fast.auditDisagree()) / fast.auditSample();
        EXPECT_NEAR(share, audited,
                    3 * std::sqrt(std::max(share, 1e-3) / fast.auditSample()) + 0.005);
    }
}

// Henon at a = 1.07: a stable cycle of period 6 beside a chaotic attractor, each start's own long
// orbit (walked 100 times longer) of the class of its label.
TEST(Basins, ACycleBesideAChaoticAttractor) {
    Settings s;
    catalogue::applyPreset(1, s);
    s.a = 1.07;
    const Picture p = basinsOf(1, s, {-2, 2}, {-2, 2}, 90);
    basins::Basins b(p);
    computeAll(b, 0);
    ASSERT_EQ(b.attractors().size(), 2u);
    EXPECT_EQ(b.attractors()[0].orbitClass, analysis::OrbitClass::Periodic);
    EXPECT_EQ(b.attractors()[0].period, 6);
    EXPECT_EQ(b.attractors()[1].orbitClass, analysis::OrbitClass::Chaotic);
    int checked = 0;
    for (int y = 0; y < b.height(); y += 9)
        for (int x = 0; x < b.width(); x += 7) {
            const std::int32_t l = b.cell(x, y).attractor;
            if (l <= 0) continue;
            analysis::Options o;
            o.transient = 100000;
            o.steps = 100000;
            const analysis::Result own = analysis::analyse(1, basins::settingsOf(p, x, y), o);
            EXPECT_EQ(own.orbitClass,
                      l == 1 ? analysis::OrbitClass::Periodic : analysis::OrbitClass::Chaotic)
                << x << " " << y;
            ++checked;
        }
    EXPECT_GT(checked, 40);
}

// The published measures of two boundaries, with the maps typed as formulas, at 300 x 300: the
// map of Grebogi, McDonald, Ott and Yorke (fractal, S_b 0.40-0.42, S_bb 0.60-0.61, alpha
// 0.2-0.3) and Newton's method for z^3 = 1 (Wada, dimension 1.42 +- 0.05, alpha 0.55-0.65).
TEST(Basins, PublishedMeasuresOfTwoBoundaries) {
    const auto typed = [](const char* x, const char* y) {
        ownmaps::Definition d;
        d.x = x;
        d.y = y;
        return std::get<int>(ownmaps::add(d));
    };
    Settings g;
    g.a = 1.32, g.b = 0.9, g.c = 0.3;
    basins::Basins grebogi(basinsOf(
        typed("mod(x + a*sin(2*x) - b*sin(4*x) - y*sin(x) + pi/2; 2*pi) - pi/2", "-c*cos(x)"), g,
        {0, 6.283185307179586}, {-0.5, 0.5}, 300));
    computeAll(grebogi, 0);
    EXPECT_EQ(grebogi.attractors().size(), 2u);
    const basins::Measures m = basins::measuresOf(grebogi);
    EXPECT_TRUE(m.fractal);
    EXPECT_NEAR(m.basinEntropy, 0.41, 0.015);
    EXPECT_NEAR(m.boundaryEntropy, 0.605, 0.01);
    EXPECT_NEAR(m.uncertaintyExponent, 0.25, 0.05);
    EXPECT_EQ(m.wada, -1);

    basins::Basins newton(
        basinsOf(typed("t = 3*(x*x + y*y)^2; x - (x^5 + 2*x^3*y*y - x*x + x*y^4 + y*y)/t",
                       "y - (x^4*y + 2*x*x*y^3 + y^5 + 2*x*y)/t"),
                 Settings{}, {-2, 2}, {-2, 2}, 300));
    computeAll(newton, 0);
    EXPECT_EQ(newton.attractors().size(), 3u);
    const basins::Measures n = basins::measuresOf(newton);
    EXPECT_EQ(n.wada, 1);
    EXPECT_NEAR(n.boundaryDimension, 1.42, 0.05);
    EXPECT_NEAR(n.uncertaintyExponent, 0.6, 0.05);
}

// The window marks the main window's start with a cross and draws its orbit from there: Henon's
// orbit from a start in the basin stays in the picture, one from a start that escapes ends.
TEST(Basins, TheMarkShowsTheMainWindowsOrbit) {
    Settings s;
    catalogue::applyPreset(1, s);
    const Picture p = basinsOf(1, s, {-2, 2}, {-2, 2}, 100);
    Settings main = s;
    main.xo = 0.1, main.yo = 0.1;
    const GridAnalysis::Mark stays = analyses::basinsGrid().markOf(p, main);
    EXPECT_EQ(stays.kind, GridAnalysis::Mark::Cross);
    EXPECT_NEAR(stays.at.x(), (0.1 + 2) / 4 * 99, 1e-9);
    ASSERT_GT(stays.orbit.size(), 1000u);
    for (const QPointF& q : stays.orbit) {
        EXPECT_GE(q.x(), 0);
        EXPECT_LE(q.x(), 99);
    }
    main.xo = 2, main.yo = 2;
    EXPECT_LT(analyses::basinsGrid().markOf(p, main).orbit.size(), 30u);
}
