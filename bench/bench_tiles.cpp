// Tiles of a plane. What a tile costs against its share of the single run (the yardstick: the
// whole plane on one thread; the counter "ratio" is the N tiles' time over it, measured in turns;
// target at most 1.05), and the memory of the merge of a 4000 x 4000 plane from 16 tiles (the
// peak resident memory of a merging process per pixel, against the 4 bytes per pixel of the
// picture alone and the 20 of a merge that held every cell; target: a few tiles' worth besides
// the picture).
#include "AnalysisRows.h"
#include "CommandLine.h"
#include "Common.h"
#include "Plane.h"
#include "Tiles.h"

#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

Picture planePicture(int width, int height, std::int32_t steps) {
    Picture p;
    p.kind = kindNamed("henon");
    catalogue::applyPreset(p.kind, p.settings);
    PlaneView v = plane::defaults(p.kind, p.settings);
    v.width = width, v.height = height;
    v.depth.transient = steps, v.depth.steps = steps;
    p.show(v);
    return p;
}

// The whole plane against its N tiles, computed and written out, one thread each.
void TileCost(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Picture p = planePicture(96, 64, 300);
    const std::atomic<bool> never{false};
    inTurns(
        state, 96 * 64,
        [&] {
            plane::Plane whole(p);
            whole.computeAll(1, never, false);
            benchmark::DoNotOptimize(whole.cell(0, 0));
        },
        [&] {
            const GridAnalysis& g = analyses::planeGrid();
            for (int i = 1; i <= n; ++i) {
                const tiles::Band b = tiles::bandOf(i, n, 64);
                const auto band = g.start(p, b.first, b.end);
                band->compute(1, pool::FpuControl::current(), never, false);
                benchmark::DoNotOptimize(tiles::tileOf(g, *band, b));
            }
        });
}

// 16 tiles of a 4000 x 4000 plane with made-up cells (computing 16 million orbits is not what is
// measured), merged with picture and data by a process of its own, whose peak memory is read.
void MergeMemory(benchmark::State& state) {
    constexpr int Side = 4000, Tiles = 16;
    const Picture p = planePicture(Side, Side, 10);
    QTemporaryDir dir;
    std::vector<QByteArray> names;
    for (int i = 1; i <= Tiles; ++i) {
        const tiles::Band b = tiles::bandOf(i, Tiles, Side);
        QByteArray cells;
        for (int y = b.first; y < b.end; ++y)
            for (int x = 0; x < Side; ++x) {
                plane::Cell c;
                c.orbitClass =
                    (x + y) % 7 ? analysis::OrbitClass::Periodic : analysis::OrbitClass::Chaotic;
                c.period = static_cast<std::uint8_t>(1 + (x / 100 + y / 100) % 12);
                c.lambda1 = -0.5 + 1e-4 * (x % 997);
                plane::putCell(cells, c);
            }
        names.push_back(QFile::encodeName(dir.filePath(QStringLiteral("t%1").arg(i))));
        QFile f(QFile::decodeName(names.back()));
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(tiles::tileOf(analyses::planeGrid(), p, b, cells)) < 0) {
            state.SkipWithError("cannot write the tiles");
            return;
        }
    }
    commandline::Arguments args{"--merge", QFile::encodeName(dir.filePath("m.png"))};
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("--data");
    args.push_back(QFile::encodeName(dir.filePath("m.npy")));
    double peak = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            std::FILE* null = std::fopen("/dev/null", "w");
            _exit(commandline::run(args, null, null));
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the merge failed");
            return;
        }
        peak = std::max(peak, static_cast<double>(usage.ru_maxrss) * 1024);
    }
    const double pixels = static_cast<double>(Side) * Side;
    state.counters["peak B/px"] = peak / pixels;
    state.counters["picture B/px"] = 4;
    state.counters["all cells B/px"] = 4 + static_cast<double>(sizeof(plane::Cell));
}

} // namespace

BENCHMARK(TileCost)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(MergeMemory)->Iterations(1)->Unit(benchmark::kSecond);
