// Live control: what a slider's move costs, the whole picture drawn again as the window draws
// it (Henon, n = 200,000, 701 x 701, one core) for one value of a after the other, timed in
// turns with the bare orbit of the same points (the step and the pixel mapping only) as the
// yardstick; the target is 25 redraws a second.
//
//   build/bench/zyrkola_bench --benchmark_filter=Live

#include "Common.h"
#include "Render.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void LiveRedraws(benchmark::State& state) {
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    int turn = 0;
    const maps::Params params = maps::paramsOf(p.settings);
    inTurns(
        state, 1,
        [&] {
            // The yardstick: the orbit's steps and pixels, nothing drawn.
            maps::Point z{0, 0};
            long sum = 0;
            for (int i = 0; i < p.settings.n; ++i) {
                z = maps::Henon::step<xmath::Unchecked>(params, z, 0);
                sum += static_cast<long>((z.x + 1.5) / 3 * 700);
            }
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            Picture q = p;
            q.settings.a = 1.3 + 0.001 * (turn++ % 100);
            benchmark::DoNotOptimize(render::renderPicture(q, QSize(701, 701)));
        });
}

} // namespace

BENCHMARK(LiveRedraws)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void printLiveTable(const std::map<std::string, std::map<std::string, double>>& counters) {
    const auto it = counters.find("LiveRedraws/iterations:40/real_time");
    if (it == counters.end()) return;
    const double ns = it->second.at("b ns/pt"), ratio = it->second.at("ratio");
    std::printf(
        "\nlive control, Henon n = 200,000 at 701 x 701 on one core: %.1f ms a redraw, %.0f "
        "redraws a second (target at least 25), %.2f times the bare orbit\n",
        ns / 1e6, 1e9 / ns, ratio);
}
