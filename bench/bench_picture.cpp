// Speed of what the main window does with a picture it has drawn: shading the counts of a density
// picture again in other colours (the target: within 50 ms for 701 x 701), against the density
// run that made the counts; and an orbit that goes on for n more points, against a run of n
// points from the start (the target: the same, as nothing before is computed again).

#include "Common.h"
#include "Render.h"
#include "Scene.h"
#include "UGrafikK.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double msOf(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A canvas of the paint area's size, bound as the window binds its own.
struct Canvas {
    gfx::Surface surface{QSize(701, 701)};
    Canvas() {
        render::startCanvas(surface);
        render::clearCanvas();
    }
};

Picture presetPicture(int kind, bool density) {
    Picture p;
    p.kind = kind;
    p.settings = presetSettings(kind);
    p.axes = true;
    p.density = density;
    return p;
}

constexpr density::Appearance Appearances[] = {
    {density::Scale::Inferno, density::Contrast::High},
    {density::Scale::Viridis, density::Contrast::Normal},
    {density::Scale::Glow, density::Contrast::Highest},
    {density::Scale::Grey, density::Contrast::Normal},
};

// The preset's density picture shaded again in turn in four appearances (with the overlay drawn
// again, on black inverted), against the density run of the preset.
void Reshade(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Picture p = presetPicture(kind, true);
    Canvas canvas;
    scene::Scene drawn;
    Settings s = p.settings;
    Clock::duration run{}, reshade{};
    long long reshades = 0;
    for (auto _ : state) {
        render::clearCanvas();
        const auto t0 = Clock::now();
        drawn.draw(p, s);
        const auto t1 = Clock::now();
        for (const density::Appearance a : Appearances)
            drawn.setAppearance(a);
        const auto t2 = Clock::now();
        run += t1 - t0;
        reshade += t2 - t1;
        reshades += std::size(Appearances);
    }
    state.counters["reshade ms"] = msOf(reshade) / static_cast<double>(reshades);
    state.counters["ratio"] = msOf(reshade) / static_cast<double>(reshades) /
                              (msOf(run) / static_cast<double>(state.iterations()));
    state.SetLabel(catalogue::entryName(kind));
}

// n more points of an orbit that has drawn n (and of its counts), drawn again with the overlay,
// against a fresh run of n points.
void GoOn(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const bool density = state.range(1) != 0;
    const Picture p = presetPicture(kind, density);
    Canvas canvas;
    scene::Scene goingOn, fresh;
    Settings s = p.settings;
    goingOn.draw(p, s);
    const std::int32_t n = p.settings.n;
    inTurns(
        state, n,
        [&] {
            render::clearCanvas();
            fresh.draw(p, s);
        },
        [&] { goingOn.goOn(n); });
    state.SetLabel(std::string(catalogue::entryName(kind)) + (density ? ", density" : ""));
}

const int Kinds[] = {1, 2, 5, 9, 10};

void kinds(benchmark::internal::Benchmark* b) {
    for (const int k : Kinds)
        b->Arg(k);
}

void kindsBothWays(benchmark::internal::Benchmark* b) {
    for (const int k : Kinds)
        for (const int density : {0, 1})
            b->Args({k, density});
}

BENCHMARK(Reshade)->Apply(kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(GoOn)->Apply(kindsBothWays)->Unit(benchmark::kMillisecond);

} // namespace

void printPictureTables(const std::map<std::string, std::map<std::string, double>>& counters) {
    std::printf("\n%-22s %12s %14s %14s %14s\n", "map", "reshade ms", "reshade / run",
                "go on / run", "(density)");
    for (const int kind : Kinds) {
        const std::string k = "/" + std::to_string(kind);
        const auto value = [&](const std::string& name, const char* counter) {
            const auto run = counters.find(name);
            if (run == counters.end()) return std::string("-");
            const auto c = run->second.find(counter);
            return c == run->second.end() ? std::string("-") : std::to_string(c->second);
        };
        std::printf(
            "%-22s %12.6s %14.6s %14.6s %14.6s\n", catalogue::entryName(kind),
            value("Reshade" + k, "reshade ms").c_str(), value("Reshade" + k, "ratio").c_str(),
            value("GoOn" + k + "/0", "ratio").c_str(), value("GoOn" + k + "/1", "ratio").c_str());
    }
}
