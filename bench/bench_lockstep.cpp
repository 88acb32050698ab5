// Several orbits in lockstep: the grids' pixels stepped side by side against one orbit at a time.
// - the transient's throughput per lane count (1, 2, 4, 8): 64 orbits of the map near its
//   preset's values, 4000 transient steps each, ns per orbit-step;
// - the analysed step's alike per lane count (1, 2, 4): 64 such orbits, 4000 analysed steps each
//   after their transients;
// - the plane by class: for each map a region of 16 x 16 pixels where every pixel is of one class
//   (escape, periodic, chaotic; found in the map's default plane, then narrowed to a millionth of
//   its pixel around it), T = K = 1000, on one thread, timed in turns: the pixels in lockstep
//   against one orbit at a time (today's kernel before the lanes), and against the plain loop
//   (the textbook algorithm in long double with one tangent vector renormalised every 16 steps
//   and the period test, no escape or fault handling beyond the bound's test);
// - the diagram by class alike: 64 columns over a millionth of a pixel around such a value;
// - Henon and Mira typed as own maps: their planes in lockstep against one orbit at a time and
//   against the built-in map's (Mira's analysed steps in the generated code's lanes);
// - the basins (96 x 96) of Henon at a = 1.07 and of Mira's preset, lockstep against one at a
//   time.
//
//   build/bench/zyrkola_bench --benchmark_filter=Lockstep

#include "AnalysisKernel.h"
#include "Basins.h"
#include "Common.h"
#include "Diagram.h"
#include "Lockstep.h"
#include "OwnMaps.h"
#include "Plane.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using analysis::OrbitClass;

double nsOf(Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

// The yardstick: the textbook loop with the map's own step and Jacobian, the tangent vector
// renormalised every 16 steps.
template <class M>
long double plainLoop(const typename M::Constants& c, maps::Point p, int transient, int steps) {
    using U = xmath::Unchecked;
    const auto escaped = [](maps::Point q) { return analysis::kernel::beyond(q); };
    for (int t = 1; t <= transient; ++t) {
        if (escaped(p)) return 0;
        p = M::template step<U>(c, p, t);
    }
    const maps::Point first = p;
    long double vx = analysis::kernel::StartCos, vy = analysis::kernel::StartSin, sum = 0;
    int period = 0;
    for (int k = 1; k <= steps; ++k) {
        if (escaped(p)) return sum;
        const maps::Point next = M::template step<U>(c, p, transient + k);
        const maps::Jacobian J = maps::jacobianOf<M>(c, p, next, transient + k);
        const long double wx = J.xx * vx + J.xy * vy, wy = J.yx * vx + J.yy * vy;
        vx = wx, vy = wy;
        if ((k & 15) == 0) {
            const long double norm = std::sqrt(vx * vx + vy * vy);
            sum += std::log(norm);
            vx /= norm, vy /= norm;
        }
        if (k <= analysis::LargestPeriod && period == 0 && next.x == first.x && next.y == first.y)
            period = k;
        p = next;
    }
    return sum + period;
}

// The lanes' benchmarks: 64 orbits of the map state.range(0), the travelling orbit's start a
// little apart for each (independent orbits), with T and K as given; body(map, start, o, go)
// times them, start(i) beginning orbit i.
constexpr int Orbits = 64;
template <class Body>
void onOrbits(benchmark::State& state, int transient, int steps, Body body) {
    const int kind = static_cast<int>(state.range(0));
    const Settings base = travellingOrbit(kind);
    analysis::Options o;
    o.transient = transient;
    o.steps = steps;
    catalogue::visit(kind, [&](auto map) {
        if constexpr (decltype(map)::family == catalogue::Family::Orbit) {
            const auto start = [&](int i) {
                return analysis::kernel::begin(map, maps::paramsOf(base),
                                               {base.xo + 1e-9 * i, base.yo});
            };
            body(map, start, o, analysis::kernel::goOn(nullptr));
        }
    });
    state.SetLabel(catalogue::entryName(kind));
}

// The transients of 64 orbits of 4000 steps in lanes of L.
template <int L>
void TransientLanes(benchmark::State& state) {
    onOrbits(state, 4000, 0, [&](auto map, const auto& start, const auto& o, const auto& go) {
        using M = decltype(map);
        for (auto _ : state) {
            double sum = 0;
            analysis::lockstep::transients<M, L>(
                Orbits, o, start,
                [&](int, const analysis::kernel::Begun<M>& b) {
                    sum += b.pt.x;
                    return true;
                },
                go);
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * Orbits * o.transient);
    });
}

// The maps whose analysed steps are timed by lane count.
const char* const AnalysedMaps[] = {"henon", "eiffel", "martin2", "toda", "mira"};

// The analysed steps (step, bound, Jacobian, tangent, area) of 64 orbits of the travelling
// orbit, 4000 steps each after a transient of 1000 (walked before the clock starts), in lanes
// of L; the items counted are orbit-steps.
template <int L>
void AnalysedLanes(benchmark::State& state) {
    onOrbits(state, 1000, 4000, [&](auto map, const auto& start, const auto& o, const auto& go) {
        using M = decltype(map);
        std::vector<analysis::kernel::Begun<M>> begun(Orbits);
        analysis::lockstep::transients<M>(
            Orbits, o, start,
            [&](int i, analysis::kernel::Begun<M>& b) {
                begun[static_cast<std::size_t>(i)] = std::move(b);
                return true;
            },
            go);
        long long cycles = 0;
        for (auto _ : state) {
            double sum = 0;
            analysis::lockstep::analysed<M, analysis::kernel::NoPoints, L>(
                Orbits, o,
                [&](int i) -> const analysis::kernel::Begun<M>& {
                    return begun[static_cast<std::size_t>(i)];
                },
                [](int) { return analysis::kernel::NoPoints{}; },
                [&](int, const analysis::Result& r) {
                    sum += r.lambda1;
                    cycles += r.orbitClass == OrbitClass::Periodic;
                    return true;
                },
                go);
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * Orbits * o.steps);
        // An orbit on a cycle goes round it without steps: no measure of the steps.
        if (cycles > 0) state.SkipWithError("an orbit came to a cycle");
    });
}

// A plane of one class near the map's default plane: a region of 16 x 16 pixels, each a
// millionth of a pixel of the default plane apart, around a pixel of that class.
std::optional<Picture> regionOf(int kind, OrbitClass wanted) {
    Picture p;
    PlaneView& v = showDefaultPlane(p, kind);
    v.width = v.height = 24;
    const std::atomic<bool> never{false};
    plane::Plane coarse(p);
    coarse.computeAll(1, never, false);
    // The middle one of the pixels of that class, in the order of the rows: inside its region
    // rather than at its edge.
    std::vector<std::pair<int, int>> of;
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x)
            if (coarse.cell(x, y).orbitClass == wanted) of.emplace_back(x, y);
    if (!of.empty()) {
        {
            const auto [x, y] = of[of.size() / 2];
            const Settings at = plane::settingsOf(p, x, y);
            const double pc = valueOf(at, v.p), qc = valueOf(at, v.q);
            const double dp = 1e-6 * (v.pRange.to - v.pRange.from) / 24;
            const double dq = 1e-6 * (v.qRange.to - v.qRange.from) / 24;
            Picture region = p;
            PlaneView& r = *region.view<PlaneView>();
            r.pRange = {pc - 8 * dp, pc + 8 * dp};
            r.qRange = {qc - 8 * dq, qc + 8 * dq};
            r.width = r.height = 16;
            return region;
        }
    }
    return std::nullopt;
}

const char* const ClassNames[] = {"escape", "periodic", "chaotic"};
const OrbitClass Classes[] = {OrbitClass::Escape, OrbitClass::Periodic, OrbitClass::Chaotic};

// A grid of one class (a plane's pixels or a diagram's columns, each with its settings), timed in
// turns: one orbit at a time, in lockstep, and the plain loop on the same settings; the cells of
// the first two compared. compute(grid) computes a grid, mismatches(a, b) counts the cells that
// differ; `unit` names an item in the counters.
template <class Grid, class Compute, class Mismatches>
void inTurns(benchmark::State& state, int kind, const Picture& picture,
             const std::vector<Settings>& items, const Depth& depth, const char* unit,
             Compute compute, Mismatches mismatches) {
    Clock::duration one{}, lanes{}, plain{};
    long differ = 0;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            for (auto _ : state) {
                // Made beforehand: their memory's first touch is no part of the times.
                Grid a(picture), b(picture);
                a.setLockstep(false);
                const auto t0 = Clock::now();
                compute(a);
                const auto t1 = Clock::now();
                compute(b);
                const auto t2 = Clock::now();
                long double sum = 0;
                for (const Settings& s : items) {
                    const walk::MapStep<M> st(map, maps::paramsOf(s));
                    sum +=
                        plainLoop<M>(st.constants, maps::startOf(s), depth.transient, depth.steps);
                }
                benchmark::DoNotOptimize(sum);
                const auto t3 = Clock::now();
                one += t1 - t0;
                lanes += t2 - t1;
                plain += t3 - t2;
                differ += mismatches(a, b);
            }
        }
    });
    const double n = static_cast<double>(state.iterations() * items.size());
    const std::string per = std::string(" us/") + unit;
    state.counters["lanes / one"] = nsOf(lanes) / nsOf(one);
    state.counters["plain / lanes"] = nsOf(plain) / nsOf(lanes);
    state.counters["one" + per] = nsOf(one) / n / 1000;
    state.counters["lanes" + per] = nsOf(lanes) / n / 1000;
    state.counters["plain" + per] = nsOf(plain) / n / 1000;
    state.counters["mismatches"] = static_cast<double>(differ);
}

void LockstepPlane(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int which = static_cast<int>(state.range(1));
    state.SetLabel(std::string(catalogue::entryName(kind)) + " " + ClassNames[which]);
    const std::optional<Picture> region = regionOf(kind, Classes[which]);
    if (!region) {
        state.SkipWithError("no pixel of this class in the default plane");
        return;
    }
    const PlaneView& v = *region->view<PlaneView>();
    std::vector<Settings> pixels;
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x)
            pixels.push_back(plane::settingsOf(*region, x, y));
    const std::atomic<bool> never{false};
    inTurns<plane::Plane>(
        state, kind, *region, pixels, v.depth, "px",
        [&](plane::Plane& p) { p.computeAll(1, never, false); },
        [&](const plane::Plane& a, const plane::Plane& b) {
            long differ = 0;
            for (int y = 0; y < v.height; ++y)
                for (int x = 0; x < v.width; ++x) {
                    QByteArray ca, cb;
                    plane::putCell(ca, a.cell(x, y));
                    plane::putCell(cb, b.cell(x, y));
                    differ += ca != cb;
                }
            return differ;
        });
}

// A diagram of one class: 64 columns over a millionth of a column of the map's default diagram
// (48 columns) around the middle one of that class.
std::optional<Picture> columnsOf(int kind, OrbitClass wanted) {
    Picture p;
    DiagramView& v = showDefaultDiagram(p, kind);
    v.width = 48;
    analysis::Options o(v.depth, false);
    std::vector<double> of;
    for (int x = 0; x < v.width; ++x) {
        Settings s = p.settings;
        valueIn(s, v.p) = diagram::pOf(v, x);
        if (analysis::analyse(kind, s, o).orbitClass == wanted) of.push_back(diagram::pOf(v, x));
    }
    if (of.empty() || catalogue::row(kind).uses == 0) return std::nullopt;
    const double c = of[of.size() / 2], d = 1e-6 * (v.pRange.to - v.pRange.from) / 48;
    v.pRange = {c - 32 * d, c + 32 * d};
    v.width = 64;
    return p;
}

void LockstepDiagram(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int which = static_cast<int>(state.range(1));
    state.SetLabel(std::string(catalogue::entryName(kind)) + " " + ClassNames[which]);
    const std::optional<Picture> columns = columnsOf(kind, Classes[which]);
    if (!columns) {
        state.SkipWithError("no column of this class in the default diagram");
        return;
    }
    const DiagramView& v = *columns->view<DiagramView>();
    std::vector<Settings> settings;
    for (int x = 0; x < v.width; ++x) {
        settings.push_back(columns->settings);
        valueIn(settings.back(), v.p) = diagram::pOf(v, x);
    }
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    inTurns<diagram::Diagram>(
        state, kind, *columns, settings, v.depth, "col",
        [&](diagram::Diagram& d) { d.compute(1, control, never); },
        [&](const diagram::Diagram& a, const diagram::Diagram& b) {
            long differ = 0;
            for (int x = 0; x < v.width; ++x) {
                const double la = a.lambda1(x), lb = b.lambda1(x);
                differ += std::memcmp(&la, &lb, sizeof la) != 0;
                for (int y = 0; y < v.height; ++y)
                    differ += a.hits(x, y) != b.hits(x, y);
            }
            return differ;
        });
}

// Basins of 96 x 96 pixels, exact, on one thread: Henon at a = 1.07 (a 6-cycle beside the
// chaotic attractor, escape around them) and Mira's preset (slow spirals), the landing walks in
// lockstep against one at a time.
void LockstepBasins(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    Picture p;
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    if (kind == 1) p.settings.a = 1.07;
    BasinsView& v = p.show(basins::defaults(p.settings));
    if (kind == 1) v.pRange = v.qRange = {-2, 2};
    v.width = v.height = 96;
    state.SetLabel(catalogue::entryName(kind));
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    Clock::duration one{}, lanes{};
    long mismatches = 0;
    for (auto _ : state) {
        basins::Basins a(p), b(p);
        a.setLockstep(false);
        const auto t0 = Clock::now();
        a.compute(1, control, never, false);
        const auto t1 = Clock::now();
        b.compute(1, control, never, false);
        const auto t2 = Clock::now();
        one += t1 - t0;
        lanes += t2 - t1;
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x)
                mismatches += a.cell(x, y).attractor != b.cell(x, y).attractor ||
                              a.cell(x, y).steps != b.cell(x, y).steps;
    }
    state.counters["lanes / one"] = nsOf(lanes) / nsOf(one);
    state.counters["one ms"] = nsOf(one) / static_cast<double>(state.iterations()) / 1e6;
    state.counters["mismatches"] = static_cast<double>(mismatches);
}

// A map typed in the built-in's order of operations (Common.h): its plane in lockstep against one
// orbit at a time, and against the built-in map's plane in lockstep (regions as above, of the
// built-in).
const char* const OwnPlaneMaps[] = {"henon", "mira"};
void LockstepOwnPlane(benchmark::State& state) {
    const char* name = OwnPlaneMaps[state.range(0)];
    const int which = static_cast<int>(state.range(1));
    state.SetLabel(std::string(name) + " typed " + ClassNames[which]);
    ownmaps::Definition d;
    d.name = std::string(name) + " getippt";
    d.x = typedMap(name).x;
    d.y = typedMap(name).y;
    const MapKind own = std::get<int>(ownmaps::add(d));
    const std::optional<Picture> builtIn = regionOf(kindNamed(name), Classes[which]);
    if (!builtIn) {
        state.SkipWithError("no pixel of this class in the default plane");
        return;
    }
    Picture typed = *builtIn;
    typed.kind = own;
    const std::atomic<bool> never{false};
    Clock::duration one{}, lanes{}, henon{};
    for (auto _ : state) {
        plane::Plane a(typed), b(typed), c(*builtIn);
        a.setLockstep(false);
        const auto t0 = Clock::now();
        a.computeAll(1, never, false);
        const auto t1 = Clock::now();
        b.computeAll(1, never, false);
        const auto t2 = Clock::now();
        c.computeAll(1, never, false);
        const auto t3 = Clock::now();
        one += t1 - t0;
        lanes += t2 - t1;
        henon += t3 - t2;
    }
    state.counters["lanes / one"] = nsOf(lanes) / nsOf(one);
    state.counters["typed / built-in"] = nsOf(lanes) / nsOf(henon);
}

void lockstepMaps(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < catalogue::Count; ++kind)
        if (catalogue::isOrbit(kind))
            for (int c = 0; c < 3; ++c)
                b->Args({kind, c});
}

} // namespace

BENCHMARK(TransientLanes<1>)->Arg(1)->Arg(kindNamed("mira"))->Arg(kindNamed("toda"));
BENCHMARK(TransientLanes<2>)->Arg(1)->Arg(kindNamed("mira"))->Arg(kindNamed("toda"));
BENCHMARK(TransientLanes<4>)->Arg(1)->Arg(kindNamed("mira"))->Arg(kindNamed("toda"));
BENCHMARK(TransientLanes<8>)->Arg(1)->Arg(kindNamed("mira"))->Arg(kindNamed("toda"));
const auto analysedMaps = [](benchmark::internal::Benchmark* b) {
    for (const char* name : AnalysedMaps)
        b->Arg(kindNamed(name));
};
BENCHMARK(AnalysedLanes<1>)->Apply(analysedMaps);
BENCHMARK(AnalysedLanes<2>)->Apply(analysedMaps);
BENCHMARK(AnalysedLanes<4>)->Apply(analysedMaps);
BENCHMARK(LockstepPlane)->Apply(lockstepMaps)->Unit(benchmark::kMillisecond);
BENCHMARK(LockstepDiagram)->Apply(lockstepMaps)->Unit(benchmark::kMillisecond);
BENCHMARK(LockstepOwnPlane)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(LockstepBasins)->Arg(1)->Arg(kindNamed("mira"))->Unit(benchmark::kMillisecond);

void printLockstepTable(const std::map<std::string, std::map<std::string, double>>& counters) {
    bool header = false;
    for (const char* grid : {"LockstepPlane", "LockstepDiagram"})
        for (int kind = 0; kind < catalogue::Count; ++kind)
            for (int c = 0; c < 3; ++c) {
                const auto it = counters.find(std::string(grid) + "/" + std::to_string(kind) + "/" +
                                              std::to_string(c));
                if (it == counters.end() || !it->second.count("lanes / one")) continue;
                if (!header) {
                    std::printf("\nlockstep, T = K = 1000, one thread (lanes / one orbit at a "
                                "time; plain loop / lanes):\n%-8s %-22s %-9s %10s %10s %10s\n",
                                "grid", "map", "class", "lanes/one", "plain/lanes", "us each");
                    header = true;
                }
                const auto& m = it->second;
                std::printf("%-8s %-22s %-9s %10.2f %10.2f %10.1f\n",
                            grid == std::string("LockstepPlane") ? "plane" : "diagram",
                            catalogue::entryName(kind), ClassNames[c], m.at("lanes / one"),
                            m.at("plain / lanes"),
                            m.count("lanes us/px") ? m.at("lanes us/px") : m.at("lanes us/col"));
            }
    // ns per orbit-step of a lanes' benchmark by its lane counts.
    const auto byLanes = [&](const char* what, const char* benchmark, int kind,
                             std::initializer_list<int> counts) {
        std::string line;
        for (const int lanes : counts) {
            const auto it = counters.find(std::string(benchmark) + "<" + std::to_string(lanes) +
                                          ">/" + std::to_string(kind));
            if (it == counters.end() || !it->second.count("items_per_second")) continue;
            char cell[32];
            std::snprintf(cell, sizeof cell, " %d: %.2f", lanes,
                          1e9 / it->second.at("items_per_second"));
            line += cell;
        }
        if (!line.empty())
            std::printf("%-9s %-22s ns per orbit-step by lanes%s\n", what,
                        catalogue::entryName(kind), line.c_str());
    };
    for (const int kind : {1, kindNamed("mira"), kindNamed("toda")})
        byLanes("transient", "TransientLanes", kind, {1, 2, 4, 8});
    for (const char* name : AnalysedMaps)
        byLanes("analysed", "AnalysedLanes", kindNamed(name), {1, 2, 4});
    for (int m = 0; m < 2; ++m)
        for (int c = 0; c < 3; ++c) {
            const auto it =
                counters.find("LockstepOwnPlane/" + std::to_string(m) + "/" + std::to_string(c));
            if (it != counters.end() && it->second.count("lanes / one"))
                std::printf("plane    %-22s %-9s %10.2f   typed / built-in %.2f\n",
                            (std::string(OwnPlaneMaps[m]) + " typed").c_str(), ClassNames[c],
                            it->second.at("lanes / one"), it->second.at("typed / built-in"));
        }
    for (const int kind : {1, kindNamed("mira")}) {
        const auto it = counters.find("LockstepBasins/" + std::to_string(kind));
        if (it != counters.end() && it->second.count("lanes / one"))
            std::printf("basins   %-22s 96 x 96   %10.2f\n", catalogue::entryName(kind),
                        it->second.at("lanes / one"));
    }
}
