// The skeleton of Henon's attractor: every cycle of period up to 12 on two cores, and the stable
// and unstable manifolds (both branches of each, arclength 100) of the saddle fixed point at the
// main window's view (701 x 701), each timed in turns with the orbit analysis of the preset
// (T = 1000, K = 100,000) as the yardstick.
//
//   build/bench/zyrkola_bench --benchmark_filter=Skeleton

#include "Common.h"
#include "Skeleton.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void analyseHenon() {
    const analysis::Result r =
        analysis::analyse(1, presetSettings(1), analysis::Options(Depth{1000, 100000}));
    benchmark::DoNotOptimize(r.lambda1);
}

void SkeletonCycles(benchmark::State& state) {
    const Settings s = presetSettings(1);
    const std::atomic<bool> never{false};
    std::size_t found = 0;
    inTurns(state, 1, analyseHenon,
            [&] { found = cycles::search(1, s, 12, cycles::regionOf(s), 2, never).orbits.size(); });
    state.counters["orbits"] = static_cast<double>(found);
}

void SkeletonManifolds(benchmark::State& state) {
    const Settings s = presetSettings(1);
    const std::atomic<bool> never{false};
    const cycles::Found f = cycles::search(1, s, 1, cycles::regionOf(s), 1, never);
    const cycles::Orbit& saddle = f.orbits.back(); // the one at x > 0
    const manifolds::Options o = skeleton::optionsFor(s, QSize(701, 701), 100);
    double points = 0;
    inTurns(state, 1, analyseHenon, [&] {
        points = 0;
        for (const manifolds::Branch& b : manifolds::grow(1, s, saddle, o, never))
            points += static_cast<double>(b.points.size());
    });
    state.counters["points"] = points;
}

} // namespace

BENCHMARK(SkeletonCycles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SkeletonManifolds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void printSkeletonTable(const std::map<std::string, std::map<std::string, double>>& counters) {
    const auto counter = [&](const std::string& run, const char* key) {
        const auto it = counters.find(run);
        if (it == counters.end()) return std::nan("");
        const auto c = it->second.find(key);
        return c == it->second.end() ? std::nan("") : c->second;
    };
    const char* c = "SkeletonCycles/iterations:3/real_time";
    const char* m = "SkeletonManifolds/iterations:3/real_time";
    std::printf(
        "\nHenon's cycles up to period 12 on 2 cores: %.0f orbits, %.3f s (target under 1 s), "
        "%.2f times the orbit analysis of the preset\n",
        counter(c, "orbits"), counter(c, "b ns/pt") / 1e9, counter(c, "ratio"));
    std::printf("the manifolds of its saddle fixed point, arclength 100 each branch at the view: "
                "%.0f points, %.3f s (target under 0.1 s), %.2f times the orbit analysis\n",
                counter(m, "points"), counter(m, "b ns/pt") / 1e9, counter(m, "ratio"));
}
