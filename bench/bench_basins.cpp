// The basins of attraction: Henon (1.4, 0.3) over [-2, 2]^2 at 1000 x 1000, the exact basins
// and the fast ones against the plane over xo x yo (every pixel's orbit followed for T = K = 1000,
// as a basin's pixel is at most), both on all cores, timed in turns; the basins on one thread
// against two (the parallel efficiency); and the bytes they hold per pixel.
//
//   build/bench/zyrkola_bench --benchmark_filter=Basins

#include "Basins.h"
#include "Catalogue.h"
#include "Common.h"
#include "Plane.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Two builders set up Henon's basins and a parameter plane over the same square and pixel count,
// and two benchmarks hand them to inTurns, which times a pair of computations under one benchmark.
// Each computation constructs its own Plane or Basins, so no turn reuses another's cells. The
// counters left in the benchmark state reach printBasinsTable by benchmark name, where they become
// speed-ups, seconds and parallel efficiency.
Picture henonBasins(int size) {
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    BasinsView& v = p.show(basins::defaults(p.settings));
    v.pRange = {-2, 2};
    v.qRange = {-2, 2};
    v.width = v.height = size;
    return p;
}

Picture henonPlane(int size) {
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    PlaneView& v = p.show(plane::defaults(1, p.settings));
    // The axes have to be the start values: only then does a pixel here stand for the same start
    // point as the pixel of henonBasins.
    v.p = Value::Xo;
    v.q = Value::Yo;
    v.pRange = {-2, 2};
    v.qRange = {-2, 2};
    v.width = v.height = size;
    return p;
}

// Exact (0) or fast (1) against the plane.
void BasinsAgainstPlane(benchmark::State& state) {
    Picture b = henonBasins(1000);
    // Set before any Basins is built from b, so both the exact and the fast run go through the
    // same timed code.
    b.view<BasinsView>()->fast = state.range(0) == 1;
    const Picture p = henonPlane(1000);
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    inTurns(
        state, 1000 * 1000,
        [&] {
            // A thread count of 0 means all cores, here and for the basins below.
            plane::Plane plane(p);
            plane.computeAll(0, never, false);
        },
        [&] {
            basins::Basins basins(b);
            basins.compute(0, control, never, false);
            benchmark::DoNotOptimize(basins.attractors());
        });
    state.counters["cores"] = pool::cores();
    state.counters["bytes/pixel"] = sizeof(basins::Cell);
}

void BasinsThreads(benchmark::State& state) {
    const Picture b = henonBasins(1000);
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    inTurns(
        state, 1000 * 1000,
        [&] {
            basins::Basins basins(b);
            basins.compute(1, control, never, false);
        },
        [&] {
            basins::Basins basins(b);
            basins.compute(2, control, never, false);
        });
}

} // namespace

// The argument, the fixed iterations and the real time all become part of the benchmark's name, as
// in "BasinsAgainstPlane/0/iterations:2/real_time"; change one here and the lookups in
// printBasinsTable find nothing.
BENCHMARK(BasinsAgainstPlane)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BasinsThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void printBasinsTable(const std::map<std::string, std::map<std::string, double>>& counters) {
    // A run left out by the filter, or a missing counter, gives NaN, which passes through the
    // arithmetic and is printed as such.
    const auto counter = [&](const std::string& run, const char* key) {
        const auto it = counters.find(run);
        if (it == counters.end()) return std::nan("");
        const auto c = it->second.find(key);
        return c == it->second.end() ? std::nan("") : c->second;
    };
    // The second computation's time over the first's: 0.05 means the basins are 20 times faster
    // than the plane.
    const double ratio = counter("BasinsAgainstPlane/0/iterations:2/real_time", "ratio");
    // Two threads against one: a ratio of 0.5 is an efficiency of 1 / (2 * 0.5) = 1, and 0.55
    // gives about 0.91.
    const double two = counter("BasinsThreads/iterations:2/real_time", "ratio");
    std::printf("\nbasins of Henon, 1000 x 1000, on %.0f cores: %.3f of the plane over xo x yo "
                "(%.1f times faster, target at least 20); %.3f s; on 2 cores parallel efficiency "
                "%.2f (target at least 0.9); %.0f bytes per pixel (target at most 8)\n",
                counter("BasinsAgainstPlane/0/iterations:2/real_time", "cores"), ratio, 1 / ratio,
                counter("BasinsAgainstPlane/0/iterations:2/real_time", "b ns/pt") * 1e6 / 1e9,
                1 / (2 * two),
                counter("BasinsAgainstPlane/0/iterations:2/real_time", "bytes/pixel"));
    // Set against the plane timed in its own run, not the one timed beside the exact basins.
    // Nanoseconds per pixel times 10^6 pixels, over 10^9, are seconds: 50 ns make 0.05 s.
    const double fast = counter("BasinsAgainstPlane/1/iterations:2/real_time", "ratio");
    std::printf("fast: %.3f of the plane (%.1f times faster, target at least 60); %.3f s\n", fast,
                1 / fast,
                counter("BasinsAgainstPlane/1/iterations:2/real_time", "b ns/pt") * 1e6 / 1e9);
}
