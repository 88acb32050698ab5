// Speed of the run: every preset's loop as the window runs it (map, mapping, fault test, pixel
// write into a 701 x 701 image), against two yardsticks per map: its bare arithmetic in double
// and in long double, no plotting and no checks, on finite normal numbers only (Lineares System
// on a rotation instead of its preset, whose orbit comes to rest through subnormal numbers). Also
// the overlay for a far window with a tiny step, and the heap allocations of a run, which must not
// grow with n.
//
//   build/bench/zyrkola_bench --benchmark_repetitions=5   all figures, medians in the summary
//   build/bench/zyrkola_bench --benchmark_filter=Run/4

#include "Catalogue.h"
#include "Common.h"
#include "Density.h"
#include "Maps.h"
#include "Run.h"
#include "UGrafikK.h"
#include "UKosK.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

long long pointsOf(int kind, const Settings& s) {
    return catalogue::isGrid(kind) ? s.n * 1000LL : s.n;
}

void Run(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Settings s = travellingOrbit(kind);
    QImage image(701, 701, QImage::Format_RGB32);
    image.fill(Qt::white);
    const gfx::Raster raster = gfx::rasterOf(image);
    for (auto _ : state)
        run::iterate(kind, s, raster);
    state.SetItemsProcessed(state.iterations() * pointsOf(kind, s));

    // Allocations of one run at n / 4 and at n: they must not grow with n.
    Settings shorter = s;
    shorter.n = s.n / 4;
    const long before = g_allocations;
    run::iterate(kind, shorter, raster);
    const long quarter = g_allocations - before;
    run::iterate(kind, s, raster);
    const long whole = g_allocations - before - quarter;
    state.counters["allocs_n/4"] = static_cast<double>(quarter);
    state.counters["allocs_n"] = static_cast<double>(whole);
    state.SetLabel(catalogue::entryName(static_cast<std::size_t>(kind)));
}

// The run as the window makes it, with a stop test at every hand-over (the window serves its
// events there, which this leaves out), against the run without.
void StopTestCost(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Settings s = travellingOrbit(kind);
    Picture701 p;
    volatile bool stop = false;
    const run::Progress progress = [&](double) { return !stop; };
    inTurns(
        state, pointsOf(kind, s), [&] { run::iterate(kind, s, p.raster); },
        [&] { run::iterate(kind, s, p.raster, progress); });
    state.SetLabel(catalogue::entryName(static_cast<std::size_t>(kind)));
}

// The density run as the window makes it (counting, and the shades at the end) against the
// black run.
void DensityCost(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Settings s = travellingOrbit(kind);
    Picture701 p;
    density::HitCounts hits;
    inTurns(
        state, pointsOf(kind, s), [&] { run::iterate(kind, s, p.raster); },
        [&] {
            hits.reset(p.raster);
            run::iterate(kind, s, p.raster, {}, &hits);
            hits.finish(p.raster);
        });
    state.SetLabel(catalogue::entryName(static_cast<std::size_t>(kind)));
}

// A long density run (20 times the preset's depth) with the shades renewed during the run as the
// window renews them, against the same run shaded only at the end.
void ShadingDuringLongRun(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    Settings s = presetSettings(kind);
    s.n *= 20;
    Picture701 p;
    density::HitCounts hits;
    const run::Progress renew = [&](double) {
        hits.shadeIfDue(p.raster);
        return true;
    };
    const auto densityRun = [&](const run::Progress& progress) {
        hits.reset(p.raster);
        run::iterate(kind, s, p.raster, progress, &hits);
        hits.finish(p.raster);
    };
    inTurns(
        state, pointsOf(kind, s), [&] { densityRun({}); }, [&] { densityRun(renew); });
    state.SetLabel(catalogue::entryName(static_cast<std::size_t>(kind)));
}

// The bare long-double arithmetic: the program's own formulas, unchecked, without plotting.
template <class M>
void bareLongDouble(const M& map, const Settings& s, benchmark::State& state) {
    using xmath::Unchecked;
    maps::Params p{s.a, s.b, s.c, s.d};
    benchmark::DoNotOptimize(p);
    if constexpr (M::family == catalogue::Family::Orbit) {
        const auto constants = map.template prepare<Unchecked>(p);
        maps::Point pt{s.xo, s.yo};
        long long bad = 0;
        for (std::int32_t i = 1; i <= s.n; ++i) {
            bad += !isNormal(pt.x) || !isNormal(pt.y);
            pt = M::template step<Unchecked>(constants, pt, i);
        }
        if (!yardstickIsNormal(state, bad)) return;
    }
    for (auto _ : state) {
        if constexpr (M::family == catalogue::Family::Grid) {
            long long shown = 0;
            for (std::int32_t i = 1; i <= s.n; ++i) {
                const double X = M::template x<Unchecked>(p, i);
                for (std::int32_t j = 1; j <= 1000; ++j)
                    shown += M::template sum<Unchecked>(X, M::template y<Unchecked>(p, j)) & 1;
            }
            benchmark::DoNotOptimize(shown);
        } else if constexpr (M::family == catalogue::Family::Curve) {
            double acc = 0;
            for (std::int32_t i = 1; i <= s.n; ++i) {
                const maps::Point q = M::template at<Unchecked>(i);
                acc += q.x + q.y;
            }
            benchmark::DoNotOptimize(acc);
        } else {
            const auto constants = map.template prepare<Unchecked>(p);
            maps::Point pt{s.xo, s.yo};
            for (std::int32_t i = 1; i <= s.n; ++i)
                pt = M::template step<Unchecked>(constants, pt, i);
            benchmark::DoNotOptimize(pt);
        }
    }
}

// The same formulas in plain double, one orbit of n points, for the maps that have them (false
// for one that has none); with Check it counts the steps from a point that is not finite and
// normal into bad.
template <class M, bool Check>
bool doubleOrbit(const Settings& s, double a, double b, double c, double d, long long& bad) {
    using namespace maps;
    double x = s.xo, y = s.yo, acc = 0;
    if constexpr (std::is_same_v<M, Tapete>) {
        long long shown = 0;
        for (std::int32_t i = 1; i <= s.n; ++i) {
            const double X = a + c / d * i;
            for (std::int32_t j = 1; j <= 1000; ++j) {
                const double Y = b + c / d * j;
                shown += static_cast<long long>(X * X + Y * Y) & 1;
            }
        }
        benchmark::DoNotOptimize(shown);
        return true;
    }
    constexpr bool known = std::is_same_v<M, Peitgen> || std::is_same_v<M, Henon> ||
                           std::is_same_v<M, Gingerbreadman> || std::is_same_v<M, Eiffel> ||
                           std::is_same_v<M, MartinOrgan> ||
                           std::is_same_v<M, Massenpunktbewegung> ||
                           std::is_same_v<M, LinearesSystem> || std::is_same_v<M, Lissajous> ||
                           std::is_same_v<M, Martin2> || std::is_same_v<M, Toda> ||
                           std::is_same_v<M, Mira> || std::is_same_v<M, Henon2>;
    if constexpr (!known) {
        return false;
    } else {
        const double S = std::sin(a / 180 * M_PI), C = std::cos(a / 180 * M_PI);
        for (std::int32_t k = 1; k <= s.n; ++k) {
            if constexpr (Check) bad += !isNormal(x) || !isNormal(y);
            double xn = x, yn = y;
            if constexpr (std::is_same_v<M, Peitgen>)
                xn = y, yn = y + 0.5 * a * (3 * y * (1 - y) - (1 - x) * x);
            if constexpr (std::is_same_v<M, Henon>) xn = 1 + y - a * x * x, yn = 0.3 * x;
            if constexpr (std::is_same_v<M, Gingerbreadman>) xn = std::fabs(x) + (1 - y), yn = x;
            if constexpr (std::is_same_v<M, Eiffel>)
                xn = a * x * (1 - x) + (a - 1) * y, yn = b * y * (1 - y) + (b - 1) * x;
            if constexpr (std::is_same_v<M, MartinOrgan>)
                xn = y - ((x > 0) - (x < 0)) * std::sqrt(std::fabs(b * x - c)), yn = a - x;
            if constexpr (std::is_same_v<M, Massenpunktbewegung>) xn = x - y / 16, yn = y + x / 16;
            if constexpr (std::is_same_v<M, LinearesSystem>)
                xn = (1 + 0.02 * a) * x + 0.02 * b * y, yn = 0.02 * c * x + (1 + 0.02 * d) * y;
            if constexpr (std::is_same_v<M, Lissajous>)
                acc += std::sin(k / 10.0) + std::cos(k / 20.0);
            if constexpr (std::is_same_v<M, Martin2>) xn = y - a * std::sin(x), yn = b - x;
            if constexpr (std::is_same_v<M, Toda>)
                xn = x + a * y,
                yn = (1 - a * b) * y + 1 - std::exp(x + a * y) + std::cos(c * a * k);
            if constexpr (std::is_same_v<M, Mira>) {
                const auto f = [a](double t) { return a * t - (1 - a) * 2 * t * t / (t * t + 1); };
                xn = f(x) + b * y;
                yn = f(xn) - x;
            }
            if constexpr (std::is_same_v<M, Henon2>) {
                const double t = x * x - y;
                xn = x * C + t * S, yn = x * S - t * C;
            }
            x = xn, y = yn;
        }
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(acc);
        return true;
    }
}

template <class M>
void bareDouble(const Settings& s, benchmark::State& state) {
    double a = s.a, b = s.b, c = s.c, d = s.d;
    long long bad = 0;
    if (!doubleOrbit<M, true>(s, a, b, c, d, bad)) {
        state.SkipWithError("no yardstick in double for this map");
        return;
    }
    if (!yardstickIsNormal(state, bad)) return;
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(d);
    for (auto _ : state)
        doubleOrbit<M, false>(s, a, b, c, d, bad);
}

void dispatch(int kind, bool longDouble, benchmark::State& state) {
    const Settings s = travellingOrbit(kind);
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if (longDouble)
            bareLongDouble<M>(map, s, state);
        else
            bareDouble<M>(s, state);
    });
    state.SetItemsProcessed(state.iterations() * pointsOf(kind, s));
    state.SetLabel(catalogue::entryName(static_cast<std::size_t>(kind)));
}

void BareLongDouble(benchmark::State& state) {
    dispatch(static_cast<int>(state.range(0)), true, state);
}

void BareDouble(benchmark::State& state) {
    dispatch(static_cast<int>(state.range(0)), false, state);
}

// The overlay for windows far from the origin compared with the step, with ticks and grid: 10^10
// steps away (the walk starts next to the window), 9.99 * 10^6 steps away in both directions (the
// additions walked through, the worst case), the window [999000, 999700] with step 1, and a step
// so small that the window would hold 10^9 ticks.
void OverlayFarWindow(benchmark::State& state) {
    gfx::Surface surface(QSize(701, 701));
    UGrafikK::InitCanvas(surface);
    const long double origin[] = {1e9L, 9.99e5L, 999000, 1e9L};
    const long double step[] = {0.1L, 0.1L, 1, 1e-9L};
    const auto i = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
        UKosK::DrawKOS(9, true, true, origin[i], origin[i] + 1, -origin[i], -origin[i] + 1, step[i],
                       step[i], "x", "y");
}

BENCHMARK(Run)->DenseRange(0, catalogue::Count - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(StopTestCost)->DenseRange(0, catalogue::Count - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(DensityCost)->DenseRange(0, catalogue::Count - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(ShadingDuringLongRun)->Arg(2)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLongDouble)->DenseRange(0, catalogue::Count - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareDouble)->DenseRange(0, catalogue::Count - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(OverlayFarWindow)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Collects ns per point of each run and yardstick for the summary.
class Summary : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> nsPerPoint;
    std::map<std::string, double> ratios;
    std::map<std::string, std::map<std::string, double>> counters; // every counter of a run
    // With repetitions the median counts; a single run counts until a median comes.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const bool median = r.aggregate_name == "median";
            if (!median && !r.aggregate_name.empty()) continue;
            const std::string name = r.run_name.str();
            if (!median && medians.count(name)) continue;
            if (median) medians.insert(name);
            for (const auto& [key, c] : r.counters)
                counters[name][key] = c.value;
            counters[name]["real ms"] = r.GetAdjustedRealTime();
            counters[name]["cpu ms"] = r.GetAdjustedCPUTime();
            if (const auto ratio = r.counters.find("ratio"); ratio != r.counters.end()) {
                ratios[name] = ratio->second.value;
                continue;
            }
            const auto it = r.counters.find("items_per_second");
            if (it != r.counters.end() && it->second.value > 0)
                nsPerPoint[name] = 1e9 / it->second.value;
        }
    }
    std::set<std::string> medians;
};

double targetOf(int kind) {
    switch (kind) {
    case 4:
    case 8:
    case 9:
    case 10:
    case 11:
        return 1.3;
    case 2:
    case 5:
        return 3;
    default:
        return 2;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    std::printf("\n%-22s %10s %10s %10s %8s %7s\n", "map", "run ns/pt", "double", "long dbl",
                "ratio", "target");
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        const std::string k = "/" + std::to_string(kind);
        const auto run = summary.nsPerPoint.find("Run" + k);
        const auto ld = summary.nsPerPoint.find("BareLongDouble" + k);
        const auto d = summary.nsPerPoint.find("BareDouble" + k);
        if (run == summary.nsPerPoint.end() || ld == summary.nsPerPoint.end()) continue;
        std::printf("%-22s %10.2f %10.2f %10.2f %8.2f %7.1f\n", catalogue::entryName(kind),
                    run->second, d == summary.nsPerPoint.end() ? 0.0 : d->second, ld->second,
                    run->second / ld->second, targetOf(kind));
    }
    std::printf("\n%-22s %18s %18s %22s\n", "map", "stop test / run", "density / black",
                "shading during run");
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        const std::string k = "/" + std::to_string(kind);
        const auto cell = [&](const std::string& name) {
            const auto it = summary.ratios.find(name + k);
            return it == summary.ratios.end() ? std::string("-") : std::to_string(it->second);
        };
        std::printf("%-22s %18.7s %18.7s %22.7s\n", catalogue::entryName(kind),
                    cell("StopTestCost").c_str(), cell("DensityCost").c_str(),
                    cell("ShadingDuringLongRun").c_str());
    }
    printPictureTables(summary.counters);
    printAnalysisTables(summary.nsPerPoint, summary.counters);
    printEscapeTables(summary.counters);
    printBasinsTable(summary.counters);
    printSkeletonTable(summary.counters);
    printLiveTable(summary.counters);
    printFilmTable(summary.counters);
    printLockstepTable(summary.counters);
    printOwnMapsTable(summary.counters);
    benchmark::Shutdown();
    return 0;
}
