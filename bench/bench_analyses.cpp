// Speed of the analyses: the orbit analysis against the run, the parameter plane per step
// against the bare step of the map, on one thread against all, and its first coarse picture.
//
//   build/bench/zyrkola_bench --benchmark_filter='Analysis|Plane' --benchmark_repetitions=5

#include "Analysis.h"
#include "AnalysisKernel.h"
#include "Common.h"
#include "Diagram.h"
#include "Plane.h"
#include "Run.h"

#include <cmath>
#include <cstdio>

namespace {

// The orbit analysis of 10^6 steps (tangent vectors, period test, running estimates) against the
// run of 10^6 points of the same map; orbits that leave the bound before are taken as far as
// they go, in both.
void AnalysisCost(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    Settings s = travellingOrbit(kind);
    analysis::Options o;
    o.transient = 0;
    o.steps = 1'000'000;
    const analysis::Result probe = analysis::analyse(kind, s, o);
    if (probe.escapeStep >= 0) o.steps = static_cast<std::int32_t>(probe.escapeStep - 1);
    s.n = o.steps;
    Picture701 p;
    inTurns(
        state, s.n, [&] { run::iterate(kind, s, p.raster); },
        [&] { benchmark::DoNotOptimize(analysis::analyse(kind, s, o)); });
    state.SetLabel(catalogue::entryName(kind));
}

// A plane of 16 x 16 pixels around the preset's values, T = K = 1000: no pixel escapes before
// its 2000 steps (Massenpunktbewegung and Henon2 leave the bound only after 10^4), so the
// items are steps and the time per item is the time per analysed step, tangent vector and
// period test included, to set against the bare step of the map (BareLongDouble).
Picture smallPlane(int kind) {
    Picture p;
    p.kind = kind;
    p.settings = travellingOrbit(kind);
    PlaneView& v = p.show(plane::defaults(kind, p.settings));
    const auto near = [&](Value axis) {
        const double c = valueOf(p.settings, axis);
        return Range{c - 1e-9 * (1 + std::fabs(c)), c + 1e-9 * (1 + std::fabs(c))};
    };
    v.pRange = near(v.p);
    v.qRange = near(v.q);
    v.width = v.height = 16;
    return p;
}

void PlaneStep(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Picture p = smallPlane(kind);
    const std::atomic<bool> never{false};
    for (auto _ : state) {
        plane::Plane plane(p);
        plane.computeAll(1, never, false);
        benchmark::DoNotOptimize(plane.cell(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * 16 * 16 * 2000);
    state.SetLabel(catalogue::entryName(kind));
}

// Henon's default plane, 96 x 96 pixels of every class, on one thread and on all.
void PlaneThreads(benchmark::State& state) {
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    PlaneView& v = p.show(plane::defaults(1, p.settings));
    v.width = v.height = 96;
    const std::atomic<bool> never{false};
    inTurns(
        state, 96 * 96,
        [&] {
            plane::Plane plane(p);
            plane.computeAll(1, never, false);
        },
        [&] {
            plane::Plane plane(p);
            plane.computeAll(0, never, false);
        });
    state.counters["cores"] = pool::cores();
}

// The first pass (every 32nd pixel) of a 701 x 701 plane with T = K = 1000, on all cores: the
// first picture the window shows.
void PlaneFirstPass(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    Picture p;
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    p.show(plane::defaults(kind, p.settings));
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    for (auto _ : state) {
        plane::Plane plane(p);
        plane.computePass(plane::passes().front(), 0, control, never);
        benchmark::DoNotOptimize(plane.cell(0, 0));
    }
    // What a plane holds per pixel, and the window's picture of it.
    state.counters["bytes/pixel"] = static_cast<double>(sizeof(plane::Cell) + sizeof(QRgb));
    state.SetLabel(catalogue::entryName(kind));
}

// A 701-column diagram with T = K = 1000 over a narrow range around the preset's value, where
// no column escapes: on one thread, the shading apart, by CPU time, against the bare steps
// (on all cores the 701 columns take a few milliseconds, which the start of the threads would
// decide); and on one thread against all.
Picture narrowDiagram(int kind) {
    Picture p;
    p.kind = kind;
    p.settings = travellingOrbit(kind);
    p.show(diagram::defaults(kind, p.settings));
    const double c = valueOf(p.settings, p.view<DiagramView>()->p);
    p.view<DiagramView>()->pRange = {c - 1e-9 * (1 + std::fabs(c)), c + 1e-9 * (1 + std::fabs(c))};
    return p;
}

void DiagramCost(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Picture p = narrowDiagram(kind);
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    double shadingMs = 0;
    for (auto _ : state) {
        diagram::Diagram d(p);
        d.compute(1, control, never);
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(diagram::picture(d));
        shadingMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        state.ResumeTiming();
    }
    state.counters["shading ms"] = shadingMs / static_cast<double>(state.iterations());
    state.SetLabel(catalogue::entryName(kind));
}

// The diagram's yardstick: the bare arithmetic of its algorithm on the same columns, the map's
// own step and Jacobian in long double without checks, escape tests, counts or any range kept:
// T steps, then K steps each carrying a tangent vector. A diagram's column costs more than its
// steps alone, by the tangent, which for the cheap maps (Lineares System's step is its
// Jacobian) costs as much as the step itself.
void DiagramBare(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Picture p = narrowDiagram(kind);
    const DiagramView& v = *p.view<DiagramView>();
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        using U = xmath::Unchecked;
        if constexpr (M::family == catalogue::Family::Orbit && !maps::isTyped<M>) {
            const auto constants = map.template prepare<U>(maps::paramsOf(p.settings));
            long long abnormal = 0;
            const auto column = [&](bool count) {
                maps::Point pt = maps::startOf(p.settings);
                const std::int32_t T = v.depth.transient, K = v.depth.steps;
                for (std::int32_t k = 1; k <= T; ++k) {
                    if (count) abnormal += !isNormal(pt.x) || !isNormal(pt.y);
                    pt = M::template step<U>(constants, pt, k);
                }
                long double vx = analysis::kernel::StartCos, vy = analysis::kernel::StartSin;
                for (std::int32_t k = T + 1; k <= T + K; ++k) {
                    if (count) abnormal += !isNormal(pt.x) || !isNormal(pt.y);
                    const maps::Point next = M::template step<U>(constants, pt, k);
                    const maps::Jacobian J = maps::jacobianOf<M>(constants, pt, next, k);
                    const long double wx = J.xx * vx + J.xy * vy, wy = J.yx * vx + J.yy * vy;
                    vx = wx, vy = wy;
                    pt = next;
                }
                benchmark::DoNotOptimize(pt);
                benchmark::DoNotOptimize(vx);
                benchmark::DoNotOptimize(vy);
            };
            column(true);
            if (!yardstickIsNormal(state, abnormal)) return;
            for (auto _ : state)
                for (int x = 0; x < v.width; ++x)
                    column(false);
        }
    });
    state.SetLabel(catalogue::entryName(kind));
}

void DiagramThreads(benchmark::State& state) {
    const Picture p = narrowDiagram(1);
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    inTurns(
        state, 701,
        [&] {
            diagram::Diagram d(p);
            d.compute(1, control, never);
        },
        [&] {
            diagram::Diagram d(p);
            d.compute(0, control, never);
        });
    state.counters["cores"] = pool::cores();
}

void orbitMaps(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < catalogue::Count; ++kind)
        if (catalogue::isOrbit(kind)) b->Arg(kind);
}

} // namespace

BENCHMARK(AnalysisCost)->Apply(orbitMaps)->Unit(benchmark::kMillisecond);
BENCHMARK(PlaneStep)->Apply(orbitMaps)->Unit(benchmark::kMillisecond);
BENCHMARK(PlaneThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlaneFirstPass)->Apply(orbitMaps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DiagramCost)->Apply(orbitMaps)->Unit(benchmark::kMillisecond);
BENCHMARK(DiagramBare)->Apply(orbitMaps)->Unit(benchmark::kMillisecond);
BENCHMARK(DiagramThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void printAnalysisTables(const std::map<std::string, double>& nsPerPoint,
                         const std::map<std::string, std::map<std::string, double>>& counters) {
    const auto counter = [&](const std::string& run, const char* key) {
        const auto it = counters.find(run);
        if (it == counters.end()) return std::nan("");
        const auto c = it->second.find(key);
        return c == it->second.end() ? std::nan("") : c->second;
    };
    std::printf("\n%-22s %16s %16s %14s %12s %16s\n", "map", "analysis / run", "plane ns/step",
                "/ bare step", "target", "first pass ms");
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        if (!catalogue::isOrbit(kind)) continue;
        const std::string k = "/" + std::to_string(kind);
        const auto step = nsPerPoint.find("PlaneStep" + k);
        const auto bare = nsPerPoint.find("BareLongDouble" + k);
        const double perStep = step == nsPerPoint.end() ? std::nan("") : step->second;
        const double ratio = bare == nsPerPoint.end() ? std::nan("") : perStep / bare->second;
        std::printf("%-22s %16.2f %16.2f %14.2f %12s %16.1f\n", catalogue::entryName(kind),
                    counter("AnalysisCost" + k, "ratio"), perStep, ratio, "3 / 3 / 100",
                    counter("PlaneFirstPass" + k + "/real_time", "real ms"));
    }
    std::printf("\n%-22s %14s %14s %22s %12s %12s\n", "map (one thread)", "diagram ms",
                "/ bare steps", "/ steps and tangent", "target", "shading ms");
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        if (!catalogue::isOrbit(kind) || catalogue::row(kind).uses == 0) continue;
        const std::string k = "/" + std::to_string(kind);
        const auto bare = nsPerPoint.find("BareLongDouble" + k);
        const double ms = counter("DiagramCost" + k, "cpu ms");
        const double steps =
            bare == nsPerPoint.end() ? std::nan("") : bare->second * 701 * 2000 / 1e6;
        std::printf("%-22s %14.1f %14.2f %22.2f %12s %12.1f\n", catalogue::entryName(kind), ms,
                    ms / steps, ms / counter("DiagramBare" + k, "cpu ms"), "1.5",
                    counter("DiagramCost" + k, "shading ms"));
    }
    const double diagramCores = counter("DiagramThreads/real_time", "cores");
    std::printf("diagram on %.0f cores: parallel efficiency %.2f (target at least 0.8)\n",
                diagramCores, 1 / (counter("DiagramThreads/real_time", "ratio") * diagramCores));

    const double cores = counter("PlaneThreads/real_time", "cores");
    const double ratio = counter("PlaneThreads/real_time", "ratio");
    std::printf("\nplane on %.0f cores: wall time %.3f of one thread's, %.2f of one thread's / "
                "cores (target at most 1.25); %.0f bytes per pixel (target at most 32)\n",
                cores, ratio, ratio * cores, counter("PlaneFirstPass/1/real_time", "bytes/pixel"));
}
