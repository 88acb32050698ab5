// Own maps against the built-in maps (the yardstick): Henon, Peitgen, Eiffel, Mira and Toda typed
// as formulas in the built-in's order of operations (Common.h), each task timed in turns with the
// built-in map's in one run, on one thread; the counter "typed / built-in" (targets at most 1.25):
// - run: the picture of the travelling orbit, 200,000 points;
// - analyse: the orbit analysis of the travelling orbit, T = 1000, K = 100,000;
// - plane and diagram: the default plane at 48 x 36 pixels and the default diagram at 96 columns
//   (T = K = 1000), with every kind of pixel they hold (escaping ones too).
#include "Analysis.h"
#include "Common.h"
#include "Diagram.h"
#include "OwnMaps.h"
#include "Plane.h"
#include "Pool.h"
#include "Run.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The maps of this benchmark: the first five typed maps.
constexpr int Maps = 5;
const char* const Tasks[] = {"run", "analyse", "plane", "diagram"};

int typedKind(const TypedMap& t) {
    ownmaps::Definition d;
    d.name = std::string(t.shortName) + " getippt";
    d.x = t.x;
    d.y = t.y;
    return std::get<int>(ownmaps::add(d));
}

// One task on the map `kind` with the built-in's settings.
void task(int which, int kind, int builtIn) {
    const std::atomic<bool> never{false};
    Settings s = travellingOrbit(builtIn);
    switch (which) {
    case 0: {
        static QImage image(701, 701, QImage::Format_RGB32);
        image.fill(Qt::white);
        s.n = 200000;
        run::iterate(kind, s, gfx::rasterOf(image));
        return;
    }
    case 1: {
        analysis::Options o;
        o.transient = 1000;
        o.steps = 100000;
        benchmark::DoNotOptimize(analysis::analyse(kind, s, o));
        return;
    }
    case 2: {
        Picture p;
        PlaneView& v = showDefaultPlane(p, builtIn);
        v.width = 48;
        v.height = 36;
        p.kind = kind;
        plane::Plane plane(p);
        plane.computeAll(1, never, false);
        return;
    }
    default: {
        Picture p;
        DiagramView& v = showDefaultDiagram(p, builtIn);
        v.width = 96;
        p.kind = kind;
        diagram::Diagram d(p);
        d.compute(1, pool::FpuControl::current(), never);
        return;
    }
    }
}

void OwnAgainstBuiltIn(benchmark::State& state) {
    const TypedMap& t = TypedMaps[state.range(0)];
    const int which = static_cast<int>(state.range(1));
    const int builtIn = kindNamed(t.shortName);
    const int typed = typedKind(t);
    state.SetLabel(std::string(t.shortName) + " " + Tasks[which]);
    Clock::duration a{}, b{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        task(which, builtIn, builtIn);
        const auto t1 = Clock::now();
        task(which, typed, builtIn);
        const auto t2 = Clock::now();
        a += t1 - t0;
        b += t2 - t1;
    }
    state.counters["typed / built-in"] =
        std::chrono::duration<double>(b) / std::chrono::duration<double>(a);
}

void ownMaps(benchmark::internal::Benchmark* b) {
    for (int m = 0; m < Maps; ++m)
        for (int task = 0; task < 4; ++task)
            b->Args({m, task});
}

} // namespace

BENCHMARK(OwnAgainstBuiltIn)->Apply(ownMaps)->Unit(benchmark::kMillisecond);

void printOwnMapsTable(const std::map<std::string, std::map<std::string, double>>& counters) {
    bool header = false;
    for (int m = 0; m < Maps; ++m) {
        std::string line;
        for (int task = 0; task < 4; ++task) {
            const auto it = counters.find("OwnAgainstBuiltIn/" + std::to_string(m) + "/" +
                                          std::to_string(task));
            if (it == counters.end() || !it->second.count("typed / built-in")) continue;
            char cell[32];
            std::snprintf(cell, sizeof cell, " %9.2f", it->second.at("typed / built-in"));
            line += cell;
        }
        if (line.empty()) continue;
        if (!header) {
            std::printf("\nown maps typed / built-in, one thread (target at most 1.25):\n%-10s "
                        "%9s %9s %9s %9s\n",
                        "map", Tasks[0], Tasks[1], Tasks[2], Tasks[3]);
            header = true;
        }
        std::printf("%-10s%s\n", TypedMaps[m].shortName, line.c_str());
    }
}
