// Every cycle up to a period: Henon's counts as tabulated, each orbit once, polished to the 80
// bits; a linear map whose only cycle is known in closed form; the typed Henon as the built-in.
// The manifolds of saddles: on the attractor, invariant, known lines, a map that is not
// invertible.
#include "Catalogue.h"
#include "Cycles.h"
#include "Manifolds.h"
#include "OwnMaps.h"
#include "Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

Settings henon() {
    Settings s;
    catalogue::applyPreset(1, s);
    return s;
}

MapKind ownMap(const char* x, const char* y) {
    ownmaps::Definition d;
    d.name = "Test";
    d.x = x;
    d.y = y;
    return std::get<int>(ownmaps::add(d));
}

cycles::Found searchAll(MapKind kind, const Settings& s, int longest, cycles::Region r) {
    const std::atomic<bool> never{false};
    return cycles::search(kind, s, longest, r, 2, never);
}

} // namespace

// Davidchack and Lai's table for Henon (1.4, 0.3): 2, 1, 0, 1, 0, 2, 4, 7 prime orbits of period
// 1 ... 8; every fixed point of f^p found by its own search; every point closes its orbit to the
// 80 bits; no orbit twice, under any shift; the fixed points where the quadratic puts them.
TEST(Cycles, HenonsOrbitsAsTabulated) {
    const Settings s = henon();
    const cycles::Found f = searchAll(1, s, 8, cycles::regionOf(s));
    ASSERT_TRUE(f.complete);
    EXPECT_EQ(f.counts, (std::vector<int>{2, 1, 0, 1, 0, 2, 4, 7}));
    EXPECT_EQ(f.fixedPoints, (std::vector<long>{2, 4, 2, 8, 2, 16, 30, 64}));
    EXPECT_TRUE(f.consistent());
    for (const cycles::Orbit& o : f.orbits) {
        EXPECT_LE(o.residual, 1e-17);
        EXPECT_EQ(static_cast<int>(o.points.size()), o.period);
        EXPECT_FALSE(o.stable);
        EXPECT_EQ(o.type.kind, analysis::CycleKind::Saddle);
        // Applied p times, the 80-bit step comes back (the multipliers magnify the rounding).
        maps::WidePoint z = o.points.front();
        for (int q = 0; q < o.period; ++q)
            z = maps::Henon::step<xmath::Unchecked>(maps::paramsOf(s), z, 0);
        EXPECT_NEAR(static_cast<double>(z.x - o.points.front().x), 0, 1e-14);
        // Each point of an orbit is its own: a prime orbit.
        for (std::size_t k = 1; k < o.points.size(); ++k)
            EXPECT_GT(std::fabs(o.points[k].x - o.points[0].x) +
                          std::fabs(o.points[k].y - o.points[0].y),
                      1e-6L);
    }
    for (std::size_t i = 0; i < f.orbits.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            if (f.orbits[i].period != f.orbits[j].period) continue;
            for (const maps::WidePoint q : f.orbits[j].points)
                EXPECT_GT(std::fabs(f.orbits[i].points[0].x - q.x) +
                              std::fabs(f.orbits[i].points[0].y - q.y),
                          1e-6L);
        }
    // x = (-(1 - b) ± sqrt((1 - b)^2 + 4a)) / 2a, y = b x, with a the double 1.4 and b 0.3 at
    // 80 bits, as the map has them.
    const long double a = s.a, b = 0.3L, root = std::sqrt((1 - b) * (1 - b) + 4 * a);
    const long double x1 = (-(1 - b) - root) / (2 * a), x2 = (-(1 - b) + root) / (2 * a);
    ASSERT_EQ(f.orbits[0].period, 1);
    EXPECT_NEAR(static_cast<double>((f.orbits[0].points[0].x - x1) * 1e17L), 0, 1);
    EXPECT_NEAR(static_cast<double>((f.orbits[1].points[0].x - x2) * 1e17L), 0, 1);
    EXPECT_NEAR(static_cast<double>((f.orbits[1].points[0].y - b * x2) * 1e17L), 0, 1);
}

// A region holds only the cycles all of whose points lie in it; the typed Henon has the
// built-in's cycles; a linear map has its one saddle, with its multipliers, and nothing else.
TEST(Cycles, RegionsOwnMapsAndALinearMap) {
    const Settings s = henon();
    const cycles::Found right = searchAll(1, s, 4, {0, 1.5, -0.5, 0.5});
    ASSERT_EQ(right.orbits.size(), 1u);
    EXPECT_GT(right.orbits[0].points[0].x, 0.6L);

    const MapKind typed = ownMap("1 + y - a*x*x", "0.3*x");
    Settings t = s;
    t.a = 1.4;
    const cycles::Found own = searchAll(typed, t, 6, cycles::regionOf(s));
    const cycles::Found builtIn = searchAll(1, s, 6, cycles::regionOf(s));
    EXPECT_EQ(own.counts, builtIn.counts);
    ASSERT_EQ(own.orbits.size(), builtIn.orbits.size());
    for (std::size_t i = 0; i < own.orbits.size(); ++i)
        EXPECT_NEAR(static_cast<double>(own.orbits[i].points[0].x - builtIn.orbits[i].points[0].x),
                    0, 1e-17);

    const MapKind linear = ownMap("-2*x + 3", "-0.5*y + 1.5");
    const cycles::Found l = searchAll(linear, Settings{}, 6, {-5, 5, -5, 5});
    EXPECT_EQ(l.counts, (std::vector<int>{1, 0, 0, 0, 0, 0}));
    ASSERT_EQ(l.orbits.size(), 1u);
    EXPECT_EQ(l.orbits[0].points[0].x, 1);
    EXPECT_EQ(l.orbits[0].points[0].y, 1);
    EXPECT_EQ(l.orbits[0].multipliers[0].re, -2);
    EXPECT_EQ(l.orbits[0].multipliers[1].re, -0.5);
    EXPECT_EQ(analysis::cycleTypeText(l.orbits[0].type), "Sattel (instabil), mit Umklappen");
}

// A map that keeps areas has rings of centres where f^p is the identity: no isolated cycles
// there, none listed (Gingerbreadman's hexagon around its elliptic fixed point).
TEST(Cycles, NoCurvesOfFixedPoints) {
    Settings s;
    catalogue::applyPreset(2, s);
    const cycles::Found f = searchAll(2, s, 6, cycles::regionOf(s));
    EXPECT_EQ(f.counts[0], 1);
    EXPECT_LE(f.counts[5], 2);
}

namespace {

// The distance in pixels from p to the nearest of the points, through a grid of cells of a pixel.
struct NearestPoint {
    explicit NearestPoint(const std::vector<maps::Point>& points, const manifolds::Options& o)
        : o(o) {
        for (const maps::Point q : points)
            cells.insert(key(q));
    }
    long long key(maps::Point q) const {
        return static_cast<long long>(std::floor(q.x * o.pixelsX)) * 1000003LL +
               static_cast<long long>(std::floor(q.y * o.pixelsY));
    }
    // Whether a point lies within two cells of p.
    bool within(maps::Point p) const {
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                if (cells.count(key({p.x + dx / o.pixelsX, p.y + dy / o.pixelsY}))) return true;
        return false;
    }
    manifolds::Options o;
    std::set<long long> cells;
};

} // namespace

// Henon's saddle fixed point: its unstable manifold lies on the attractor (every point of a long
// orbit within a pixel or two of it) and is invariant (the image of its points lies on it); the
// points of its stable manifold near the saddle come to the saddle under the map; neighbours at
// most a pixel apart, few points unresolved.
TEST(Manifolds, HenonsSaddleFixedPoint) {
    const Settings s = henon();
    const std::atomic<bool> never{false};
    const cycles::Found f = cycles::search(1, s, 1, cycles::regionOf(s), 2, never);
    ASSERT_EQ(f.orbits.size(), 2u);
    const cycles::Orbit& saddle = f.orbits[1];
    const manifolds::Options o = skeleton::optionsFor(s, QSize(701, 701), 100);
    const std::vector<manifolds::Branch> b = manifolds::grow(1, s, saddle, o, never);
    ASSERT_EQ(b.size(), 4u);
    std::vector<maps::Point> unstable = b[0].points;
    unstable.insert(unstable.end(), b[1].points.begin(), b[1].points.end());
    for (const manifolds::Branch& branch : b) {
        EXPECT_GE(branch.length, 100);
        EXPECT_LT(branch.unresolved.size(), branch.points.size() / 50);
        for (std::size_t i = 1; i < branch.points.size(); ++i)
            ASSERT_LE(std::hypot((branch.points[i].x - branch.points[i - 1].x) * o.pixelsX,
                                 (branch.points[i].y - branch.points[i - 1].y) * o.pixelsY),
                      1.0 + 1e-9);
    }
    const NearestPoint onUnstable(unstable, o);
    maps::Point z{0, 0};
    const maps::Params p = maps::paramsOf(s);
    int far = 0;
    for (int k = 0; k < 21000; ++k) {
        z = maps::Henon::step<xmath::Unchecked>(p, z, 0);
        if (k >= 1000) far += !onUnstable.within(z);
    }
    EXPECT_EQ(far, 0);
    for (std::size_t i = 0; i < b[0].points.size() / 2; i += 97) {
        const maps::Point q = maps::Henon::step<xmath::Unchecked>(
            p, maps::Henon::step<xmath::Unchecked>(p, b[0].points[i], 0), 0);
        EXPECT_TRUE(onUnstable.within(q)) << i;
    }
    const maps::Point x0{static_cast<double>(saddle.points[0].x),
                         static_cast<double>(saddle.points[0].y)};
    for (int side = 2; side < 4; ++side)
        for (std::size_t i = 1; i < b[side].points.size() && i < 200; i += 13) {
            maps::Point w = b[side].points[i];
            const double from = std::hypot(w.x - x0.x, w.y - x0.y);
            double closest = from;
            for (int k = 0; k < 40; ++k) {
                w = maps::Henon::step<xmath::Unchecked>(p, w, 0);
                closest = std::min(closest, std::hypot(w.x - x0.x, w.y - x0.y));
            }
            // Until the rounding, grown along the unstable direction, takes it away again.
            EXPECT_LT(closest, 1e-3 * from) << side << " " << i;
        }
}

// Known in closed form: the saddle (1, 1) of a linear map has the lines y = 1 and x = 1 as its
// manifolds; the map x' = 4x(1 - x), y' = y/2 is not invertible (0.25 and 0.75 both go to 0.75),
// and the stable manifold of its saddle (0.75, 0) follows the branch it starts on, x = 0.75.
// A cycle that is no saddle has none.
TEST(Manifolds, KnownLinesANonInvertibleMapAndRefusals) {
    const std::atomic<bool> never{false};
    const auto lines = [&](MapKind kind, cycles::Region r, double ux, double sx) {
        Settings s;
        s.xa = r.xa, s.xe = r.xe, s.ya = r.ya, s.ye = r.ye;
        const cycles::Found f = cycles::search(kind, s, 1, r, 1, never);
        ASSERT_EQ(f.orbits.size(), 1u);
        const std::vector<manifolds::Branch> b = manifolds::grow(
            kind, s, f.orbits[0], skeleton::optionsFor(s, QSize(200, 200), 3), never);
        for (const manifolds::Branch& branch : b) {
            ASSERT_GT(branch.points.size(), 10u);
            for (const maps::Point q : branch.points) {
                if (branch.stable)
                    ASSERT_NEAR(q.x, sx, 1e-12);
                else
                    ASSERT_NEAR(q.y, ux, 1e-12);
            }
        }
    };
    lines(ownMap("-2*x + 3", "-0.5*y + 1.5"), {-5, 5, -5, 5}, 1, 1);
    lines(ownMap("4*x*(1 - x)", "0.5*y"), {0.5, 1, -1, 1}, 0, 0.75);

    const MapKind node = ownMap("0.5*x", "0.25*y");
    const cycles::Found f = cycles::search(node, Settings{}, 1, {-1, 1, -1, 1}, 1, never);
    ASSERT_EQ(f.orbits.size(), 1u);
    EXPECT_EQ(manifolds::refusal(f.orbits[0]),
              "Der Zyklus ist kein Sattel (stabiler Knoten): nur ein Sattel hat eine stabile und "
              "eine instabile Mannigfaltigkeit.");
}
