// Orbits in lockstep: each lane's orbit ends exactly where and how it ends alone, whatever the
// others do beside it (faults, escapes, cycles, ends at other steps), and the grids built on the
// lanes hold the cells they hold with one orbit at a time.
#include "Basins.h"
#include "Catalogue.h"
#include "Diagram.h"
#include "Lockstep.h"
#include "OwnMaps.h"
#include "Plane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// (x, y) -> (y, 1/x): every orbit a cycle of four, until it divides by zero; from beyond the
// bound at once where y is large.
struct Reciprocal : maps::PlainOrbit {
    static constexpr maps::Row row{"Reziprok", "reziprok", {}, 0, 0, false};
    template <class K, class P = maps::Point>
    static P step(const maps::Params&, P pt, std::int32_t) {
        const xmath::Ext<K> x(pt.x), one(1);
        return {pt.y, maps::stored<double>(one / x)};
    }
    static maps::Jacobian jacobian(const maps::Params&, maps::Point pt, maps::Point) {
        return {0, 1, -1 / (static_cast<long double>(pt.x) * pt.x), 0};
    }
};

struct Alone {
    maps::Point pt;
    std::int64_t escapeStep;
};

TEST(Lockstep, EveryLaneEndsAsItsOrbitAlone) {
    // Faults at the first and the third step, a start beyond the bound, one that gets there, cycles
    // met at once and later, each in several places among the others.
    const std::vector<maps::Point> starts = {
        {1, 2},   {0, 1},     {3, 0},       {1, 1e11}, {1e-11, 1}, {2, 4}, {0.5, 0.25}, {0, 0},
        {-1, -2}, {1e-12, 0}, {0.1, 1e-12}, {7, 0},    {5, 6},     {1, 0}, {2, 1},      {4, 0}};
    for (const int transient : {0, 1, 2, 3, 63, 64, 65, 300, 1000}) {
        analysis::Options o;
        o.transient = transient;
        std::vector<Alone> alone;
        for (const maps::Point s : starts) {
            auto b = analysis::kernel::begin(Reciprocal{}, {}, s);
            analysis::kernel::Transient t;
            walk::walk(*b.stepper, b.pt, 1, o.transient, t, [](long long) { return true; });
            alone.push_back({b.pt, t.escapeStep});
        }
        std::vector<int> seen(starts.size(), 0);
        const bool finished = analysis::lockstep::transients<Reciprocal>(
            static_cast<int>(starts.size()), o,
            [&](int i) { return analysis::kernel::begin(Reciprocal{}, {}, starts[i]); },
            [&](int i, const analysis::kernel::Begun<Reciprocal>& b) {
                ++seen[i];
                EXPECT_EQ(std::memcmp(&b.pt, &alone[i].pt, sizeof b.pt), 0)
                    << "T = " << transient << ", start " << i;
                EXPECT_EQ(b.escapeStep, alone[i].escapeStep)
                    << "T = " << transient << ", start " << i;
                EXPECT_EQ(fpu::statusWord() & fpu::FaultBits, 0);
                return true;
            },
            [](long long) { return true; });
        EXPECT_TRUE(finished);
        EXPECT_EQ(seen, std::vector<int>(starts.size(), 1));
    }
}

// Henon, counting its steps from a point beyond the analyses' bound.
struct Beyond {
    static inline thread_local long long steps = 0;
};
struct WatchedHenon : maps::Henon {
    template <class K, class P = maps::Point>
    static P step(const maps::Params& p, P pt, std::int32_t k) {
        Beyond::steps += analysis::kernel::beyond(pt);
        return maps::Henon::step<K>(p, pt, k);
    }
};

// Orbits that escape in the transient and after it, beside ones that stay: no lane steps from a
// point beyond the bound (on Intel processors each such step on an infinity or a NaN costs a
// microsecond), and each lane's escape is the step one orbit alone escapes at.
TEST(Lockstep, NoLaneStepsFromAPointBeyondTheBound) {
    analysis::Options o;
    o.transient = 100;
    o.steps = 1000;
    std::vector<double> as;
    for (int i = 0; i < 40; ++i)
        as.push_back(1.3 + 0.02 * i); // a = 1.428 escapes after 218 steps, 2.0 after 4
    std::vector<std::int64_t> alone;
    analysis::kernel::NoPoints none;
    for (const double a : as)
        alone.push_back(
            analysis::kernel::analyse<WatchedHenon, false>({a, 0, 0, 0}, {0, 0}, o, none, nullptr)
                .escapeStep);
    Beyond::steps = 0;
    int escapes = 0;
    using None = analysis::kernel::NoPoints;
    const bool finished = analysis::lockstep::analyses<WatchedHenon, None>(
        static_cast<int>(as.size()), o,
        [&](int i) {
            return analysis::kernel::begin(WatchedHenon{}, {as[i], 0, 0, 0}, {0, 0});
        },
        [](int) { return None{}; },
        [&](int i, const analysis::Result& r) {
            EXPECT_EQ(r.escapeStep, alone[static_cast<std::size_t>(i)]) << as[i];
            escapes += r.escapeStep >= 0;
            return true;
        },
        analysis::kernel::goOn(nullptr));
    EXPECT_TRUE(finished);
    EXPECT_EQ(Beyond::steps, 0);
    EXPECT_GT(escapes, 20);
}

TEST(Lockstep, AStopEndsTheLanesAndHandsNoUnfinishedOrbitOn) {
    analysis::Options o;
    o.transient = 100000;
    int handed = 0, batches = 0;
    const bool finished = analysis::lockstep::transients<maps::Henon>(
        9, o,
        [&](int i) {
            return analysis::kernel::begin(maps::Henon{}, {1.4, 0, 0, 0}, {0.1 * i, 0});
        },
        [&](int, const analysis::kernel::Begun<maps::Henon>&) { return ++handed, true; },
        [&](long long) { return ++batches < 5; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(handed, 0);
}

// Every orbit map's default plane, and one of Henon where most pixels escape, in lockstep and one
// orbit at a time, on one thread and on three: the same cells bit for bit.
// The orbit maps of the chooser, and own maps: Henon typed, and one that divides by zero.
std::vector<MapKind> orbitMaps() {
    std::vector<MapKind> kinds;
    for (int kind = 0; kind < catalogue::Count; ++kind)
        if (catalogue::isOrbit(kind)) kinds.push_back(kind);
    for (const auto& [x, y] : {std::pair{"1 + y - a*x*x", "0.3*x"}, {"y + a", "b/(x - 0.5)"}}) {
        ownmaps::Definition d;
        d.x = x;
        d.y = y;
        d.home.a = 1.2;
        d.home.b = 0.5;
        kinds.push_back(std::get<int>(ownmaps::add(d)));
    }
    return kinds;
}

// The preset of map `kind` into p; its settings.
const Settings& presetOf(Picture& p, MapKind kind) {
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    return p.settings;
}

TEST(Lockstep, PlanesHoldTheCellsOfOneOrbitAtATime) {
    const std::atomic<bool> never{false};
    for (const MapKind kind : orbitMaps()) {
        for (const bool escaping : {false, true}) {
            if (escaping && kind != 1) continue;
            Picture p;
            PlaneView& v = p.show(plane::defaults(kind, presetOf(p, kind)));
            v.width = 29;
            v.height = 17;
            v.depth.steps = 300;
            if (escaping) v.pRange = {1.2, 2.1};
            plane::Plane one(p), lanes(p), threads(p);
            one.setLockstep(false);
            one.computeAll(1, never, false);
            lanes.computeAll(1, never, false);
            threads.computeAll(3, never);
            const auto bytes = [&](const plane::Plane& plane) {
                QByteArray all;
                for (int y = 0; y < v.height; ++y)
                    for (int x = 0; x < v.width; ++x)
                        plane::putCell(all, plane.cell(x, y));
                return all;
            };
            EXPECT_EQ(bytes(lanes), bytes(one)) << catalogue::entryName(kind);
            EXPECT_EQ(bytes(threads), bytes(one)) << catalogue::entryName(kind);
        }
    }
}

// Every orbit map's default diagram (with a parameter) in lockstep and one column at a time,
// on one thread and on three, and as tiles: the same counts and lambda1 bit for bit.
TEST(Lockstep, DiagramsHoldTheColumnsOfOneOrbitAtATime) {
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    for (const MapKind kind : orbitMaps()) {
        if (!ownmaps::isOwn(kind) && catalogue::row(kind).uses == 0) continue;
        Picture p;
        DiagramView& v = p.show(diagram::defaults(kind, presetOf(p, kind)));
        v.width = 37;
        v.height = 40;
        v.depth.steps = 300;
        diagram::Diagram one(p), lanes(p), threads(p), tile(p, 5, 30);
        one.setLockstep(false);
        one.compute(1, control, never);
        lanes.compute(1, control, never);
        threads.compute(3, control, never);
        tile.computeColumns(5, 30, 2, never);
        for (int x = 0; x < v.width; ++x) {
            for (const diagram::Diagram* d : {&lanes, &threads}) {
                ASSERT_TRUE(d->columnDone(x));
                const double a = one.lambda1(x), b = d->lambda1(x);
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                    << catalogue::entryName(kind) << " " << x;
                for (int y = 0; y < v.height; ++y)
                    ASSERT_EQ(one.hits(x, y), d->hits(x, y))
                        << catalogue::entryName(kind) << " at " << x << ", " << y;
            }
            if (x >= 5 && x < 30) {
                for (int y = 0; y < v.height; ++y)
                    ASSERT_EQ(one.hits(x, y), tile.hits(x, y)) << catalogue::entryName(kind);
            }
        }
    }
}

// Basins of built-in maps (Henon's cycle beside its chaotic attractor, Mira's slow spirals), exact
// and fast, the landing walks in lockstep and one at a time: the same attractors and the same
// cells, steps included.
TEST(Lockstep, BasinsHoldTheCellsOfOneOrbitAtATime) {
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    Settings henon, mira;
    catalogue::applyPreset(1, henon);
    henon.a = 1.07;
    catalogue::applyPreset(11, mira);
    const struct {
        MapKind kind;
        Settings settings;
        Range range;
    } cases[] = {{1, henon, {-2, 2}}, {11, mira, {mira.xa, mira.xe}}};
    for (const auto& c : cases)
        for (const bool fast : {false, true}) {
            Picture p;
            p.kind = c.kind;
            p.settings = c.settings;
            BasinsView& v = p.show(basins::defaults(c.settings));
            v.pRange = v.qRange = c.range;
            v.width = v.height = 41;
            v.fast = fast;
            basins::Basins one(p), lanes(p);
            one.setLockstep(false);
            one.compute(1, control, never, false);
            lanes.compute(3, control, never, false);
            ASSERT_TRUE(one.complete() && lanes.complete());
            ASSERT_EQ(one.attractors().size(), lanes.attractors().size());
            for (std::size_t i = 0; i < one.attractors().size(); ++i)
                EXPECT_EQ(one.attractors()[i].pixels, lanes.attractors()[i].pixels);
            for (int y = 0; y < v.height; ++y)
                for (int x = 0; x < v.width; ++x) {
                    ASSERT_EQ(one.cell(x, y).attractor, lanes.cell(x, y).attractor)
                        << c.kind << " " << fast << " at " << x << ", " << y;
                    ASSERT_EQ(one.cell(x, y).steps, lanes.cell(x, y).steps)
                        << c.kind << " " << fast << " at " << x << ", " << y;
                }
        }
}

} // namespace
