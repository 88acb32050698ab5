// The analyses on every kind of pixel, escaping ones included. On Intel processors an x87 step on
// an infinity, a NaN or a subnormal costs about a microsecond against some ten nanoseconds, so
// these figures show what a machine of either maker pays:
// - the plane per pixel and per class against a plain long-double loop of the same algorithm on
//   the same pixels (T transient steps, then K steps with the period test and lambda1 from one
//   tangent vector renormalised every step, a pixel stopped at its escape), and the steps taken
//   from a point beyond the bound per escaping pixel (target: at most 8);
// - a region where every pixel escapes against one where every pixel is periodic (target: at
//   most 0.08 of the cost, as an escaping pixel walks a few dozen steps where a periodic one
//   walks 2000); the same for the columns of a diagram;
// - Mira's preset, whose orbit turns subnormal after 156,288 steps and comes to a cycle of 19
//   subnormal points at 163,889: the run of 10^6 points against the run of 150,000.
//
//   build/bench/zyrkola_bench --benchmark_filter='Plane|Escape|Mira'

#include "AnalysisKernel.h"
#include "Common.h"
#include "Diagram.h"
#include "Plane.h"
#include "Run.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
using analysis::OrbitClass;

// The map M, counting the steps from a point beyond the analyses' bound.
struct Beyond {
    static inline thread_local long long steps = 0;
};
template <class M>
struct Watched : M {
    template <class K>
    static maps::Point step(const typename M::Constants& c, maps::Point p, std::int32_t k) {
        Beyond::steps += analysis::kernel::beyond(p);
        return M::template step<K>(c, p, k);
    }
};

// The yardstick: the textbook loop, in long double, with the map's own step and Jacobian.
struct Plain {
    OrbitClass orbitClass = OrbitClass::Undecided;
    int period = 0;
    long double lambda1 = 0;
    long long abnormal = 0; // steps from a point that is not finite and normal
};

template <class M>
Plain plainAnalysis(const typename M::Constants& c, maps::Point p, int transient, int steps) {
    using U = xmath::Unchecked;
    Plain r;
    const auto normal = [](maps::Point q) { return isNormal(q.x) && isNormal(q.y); };
    const auto escaped = [](maps::Point q) {
        return !(std::fabs(q.x) <= analysis::EscapeBound &&
                 std::fabs(q.y) <= analysis::EscapeBound);
    };
    for (int t = 1; t <= transient; ++t) {
        if (escaped(p)) {
            r.orbitClass = OrbitClass::Escape;
            return r;
        }
        r.abnormal += !normal(p);
        p = M::template step<U>(c, p, t);
    }
    const maps::Point first = p;
    long double vx = analysis::kernel::StartCos, vy = analysis::kernel::StartSin, sum = 0;
    const auto near = [](double u, double v) {
        return std::fabs(v - u) <= 1e-9 * (1 + std::fabs(u));
    };
    for (int k = 1; k <= steps; ++k) {
        if (escaped(p)) {
            r.orbitClass = OrbitClass::Escape;
            return r;
        }
        r.abnormal += !normal(p);
        const maps::Point next = M::template step<U>(c, p, transient + k);
        const maps::Jacobian J = M::jacobian(c, p, next);
        const long double wx = J.xx * vx + J.xy * vy, wy = J.yx * vx + J.yy * vy;
        const long double norm = std::sqrt(wx * wx + wy * wy);
        sum += std::log(norm);
        vx = wx / norm, vy = wy / norm;
        if (k <= analysis::LargestPeriod && r.period == 0 && near(first.x, next.x) &&
            near(first.y, next.y))
            r.period = k;
        p = next;
    }
    r.lambda1 = sum / steps;
    r.orbitClass = r.period > 0        ? OrbitClass::Periodic
                   : r.lambda1 > 0.01L ? OrbitClass::Chaotic
                                       : OrbitClass::Quasiperiodic;
    return r;
}

double nsOf(Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

// The pixels of a plane of the map, every one with its settings.
std::vector<Settings> pixelsOf(const Picture& p) {
    std::vector<Settings> pixels;
    for (int y = 0; y < p.view<PlaneView>()->height; ++y)
        for (int x = 0; x < p.view<PlaneView>()->width; ++x)
            pixels.push_back(plane::settingsOf(p, x, y));
    return pixels;
}

Picture defaultPlane(int kind, int size) {
    Picture p;
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    PlaneView& v = p.show(plane::defaults(kind, p.settings));
    v.width = v.height = size;
    return p;
}

// The default plane (48 x 48, T = K = 1000), each pixel the plane's analysis and the plain loop,
// timed one after the other: the cost per pixel of each class, and the ratio of the whole.
void PlaneByClass(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Picture picture = defaultPlane(kind, 48);
    const std::vector<Settings> pixels = pixelsOf(picture);
    const PlaneView& v = *picture.view<PlaneView>();
    analysis::Options o;
    o.transient = v.depth.transient;
    o.steps = v.depth.steps;
    o.full = false;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit && !maps::isTyped<M>) {
            analysis::kernel::NoPoints none;
            // Once, untimed: the steps beyond the bound, and the pixels whose yardstick stays on
            // normal numbers (Mira's orbits that come to rest at the origin through subnormal
            // numbers are left out, of both).
            long long mostBeyond = 0;
            std::vector<Settings> timed;
            for (const Settings& s : pixels) {
                const walk::MapStep<M> st({s.a, s.b, s.c, s.d});
                if (plainAnalysis<M>(st.constants, {s.xo, s.yo}, o.transient, o.steps).abnormal ==
                    0)
                    timed.push_back(s);
                Beyond::steps = 0;
                analysis::kernel::analyse<Watched<M>, false>({s.a, s.b, s.c, s.d}, {s.xo, s.yo}, o,
                                                             none, nullptr);
                mostBeyond = std::max(mostBeyond, Beyond::steps);
            }
            state.counters["left out"] =
                static_cast<double>(pixels.size() - timed.size()) / pixels.size();
            double ns[4] = {}, plainNs[4] = {}, count[4] = {};
            Clock::duration plane{}, plain{};
            for (auto _ : state) {
                for (const Settings& s : timed) {
                    const auto t0 = Clock::now();
                    const analysis::Result r = analysis::kernel::analyse<M, false>(
                        {s.a, s.b, s.c, s.d}, {s.xo, s.yo}, o, none, nullptr);
                    const auto t1 = Clock::now();
                    const walk::MapStep<M> st({s.a, s.b, s.c, s.d});
                    benchmark::DoNotOptimize(
                        plainAnalysis<M>(st.constants, {s.xo, s.yo}, o.transient, o.steps));
                    const auto t2 = Clock::now();
                    plane += t1 - t0;
                    plain += t2 - t1;
                    // Quasiperiodic, converging and undecided together as "other".
                    const int c = std::min(static_cast<int>(r.orbitClass), 3);
                    ns[c] += nsOf(t1 - t0);
                    plainNs[c] += nsOf(t2 - t1);
                    ++count[c];
                }
            }
            state.counters["ratio"] = nsOf(plane) / nsOf(plain);
            const char* names[] = {"escape", "periodic", "chaotic", "other"};
            for (int c = 0; c < 4; ++c) {
                state.counters[std::string(names[c]) + " us/px"] =
                    count[c] > 0 ? ns[c] / count[c] / 1000 : std::nan("");
                state.counters[std::string(names[c]) + " share"] =
                    count[c] / static_cast<double>(state.iterations() * timed.size());
                state.counters[std::string(names[c]) + " / plain"] =
                    count[c] > 0 ? ns[c] / plainNs[c] : std::nan("");
            }
            state.counters["beyond steps"] = static_cast<double>(mostBeyond);
        }
    });
    state.SetLabel(catalogue::entryName(kind));
}

// Henon's planes of 48 x 48 pixels, T = K = 1000, on one thread: a, xo over 1.5 ... 2.1 and
// -0.5 ... 0.5 (every pixel escapes) against a over 0.1 ... 0.3 (every pixel periodic).
void EscapeRegion(benchmark::State& state) {
    Picture periodic = defaultPlane(1, 48);
    periodic.view<PlaneView>()->p = Value::A;
    periodic.view<PlaneView>()->q = Value::Xo;
    periodic.view<PlaneView>()->pRange = {0.1, 0.3};
    periodic.view<PlaneView>()->qRange = {-0.5, 0.5};
    Picture escaping = periodic;
    escaping.view<PlaneView>()->pRange = {1.5, 2.1};
    const std::atomic<bool> never{false};
    inTurns(
        state, 48 * 48,
        [&] {
            plane::Plane plane(periodic);
            plane.computeAll(1, never, false);
        },
        [&] {
            plane::Plane plane(escaping);
            plane.computeAll(1, never, false);
        });
}

// Henon's diagram of 96 columns, T = K = 1000, on one thread: a over 1.5 ... 2.1 (every column
// escapes) against a over 0.1 ... 0.3 (every column periodic).
void EscapeColumns(benchmark::State& state) {
    Picture periodic;
    periodic.kind = 1;
    catalogue::applyPreset(1, periodic.settings);
    periodic.show(diagram::defaults(1, periodic.settings));
    periodic.view<DiagramView>()->width = 96;
    periodic.view<DiagramView>()->pRange = {0.1, 0.3};
    Picture escaping = periodic;
    escaping.view<DiagramView>()->pRange = {1.5, 2.1};
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    inTurns(
        state, 96,
        [&] {
            diagram::Diagram d(periodic);
            d.compute(1, control, never);
        },
        [&] {
            diagram::Diagram d(escaping);
            d.compute(1, control, never);
        });
}

// Mira's preset with n = 10^6 against n = 150,000: past its cycle the run only counts.
void MiraTail(benchmark::State& state) {
    const int mira = kindNamed("mira");
    Settings shorter = presetSettings(mira);
    shorter.n = 150000;
    Settings longer = shorter;
    longer.n = 1000000;
    Picture701 p;
    inTurns(
        state, 1, [&] { run::iterate(mira, shorter, p.raster); },
        [&] { run::iterate(mira, longer, p.raster); });
}

} // namespace

BENCHMARK(PlaneByClass)->Arg(1)->Arg(3)->Arg(9)->Arg(11)->Unit(benchmark::kMillisecond);
BENCHMARK(EscapeRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(EscapeColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(MiraTail)->Unit(benchmark::kMillisecond);

void printEscapeTables(const std::map<std::string, std::map<std::string, double>>& counters) {
    const auto counter = [&](const std::string& run, const std::string& key) {
        const auto it = counters.find(run);
        if (it == counters.end()) return std::nan("");
        const auto c = it->second.find(key);
        return c == it->second.end() ? std::nan("") : c->second;
    };
    std::printf("\n%-16s %8s %12s %12s %12s %12s %14s %10s\n", "plane (48x48)", "/ plain",
                "escape us", "periodic us", "chaotic us", "other us", "beyond steps", "left out");
    for (const int kind : {1, 3, 9, 11}) {
        const std::string run = "PlaneByClass/" + std::to_string(kind);
        std::printf("%-16s %8.2f", catalogue::entryName(kind), counter(run, "ratio"));
        for (const char* c : {"escape", "periodic", "chaotic", "other"})
            std::printf(" %7.1f %3.0f%%", counter(run, std::string(c) + " us/px"),
                        100 * counter(run, std::string(c) + " share"));
        std::printf(" %14.0f %9.1f%%\n", counter(run, "beyond steps"),
                    100 * counter(run, "left out"));
    }
    // Each class against the plain loop on the same pixels, measured in turns pixel by pixel.
    std::printf("%-16s %12s %12s %12s %12s\n", "per class", "escape", "periodic", "chaotic",
                "other");
    for (const int kind : {1, 3, 9, 11}) {
        const std::string run = "PlaneByClass/" + std::to_string(kind);
        std::printf("%-16s", catalogue::entryName(kind));
        for (const char* c : {"escape", "periodic", "chaotic", "other"})
            std::printf(" %12.3f", counter(run, std::string(c) + " / plain"));
        std::printf("\n");
    }
    std::printf("(targets: plane / plain at most 1.5, an escaping pixel at most 2; at most 8 steps "
                "from beyond the bound)\n");
    std::printf("all-escape / all-periodic: plane %.2f (target at most 0.08), diagram %.2f; "
                "Mira n = 10^6 / n = 150,000: %.2f (target at most 1.5)\n",
                counter("EscapeRegion", "ratio"), counter("EscapeColumns", "ratio"),
                counter("MiraTail", "ratio"));
}
