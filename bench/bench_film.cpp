// Films: a 200-frame 701 x 701 film of Henon over a = 1.0 ... 1.4 at n = 200,000, as WebM, MP4
// and GIF. The yardstick is the same frames drawn one after the other on one thread: the frames
// on two threads (without encoding) give the efficiency (target at least 0.85), the encoding of
// the frames alone its share of the film's work, frames and encoding (target at most a third);
// the film itself on two threads for the frames and one encoding gives the time a user waits,
// and the highest resident memory after a film of 200 frames against one of 20 shows that it
// is bounded by the frames in flight, not by their number.
//
//   build/bench/zyrkola_bench --benchmark_filter=Film

#include "Common.h"
#include "Film.h"
#include "Pool.h"
#include "Render.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double residentMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024;
}

// An output in memory that keeps only its size (a muxer's seeks go back into it).
struct Counted {
    qint64 size = 0, at = 0;
    film::Output output{[this](const char*, qsizetype n) {
                            at += n;
                            size = std::max(size, at);
                            return true;
                        },
                        [this](qint64 to) {
                            at = to;
                            return true;
                        }};
};

Picture henon() {
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    return p;
}

void FilmOfASweep(benchmark::State& state) {
    const auto format = static_cast<film::Format>(state.range(0));
    const Picture base = henon();
    const film::Sweep sweep{{Value::A}, {1.0}, {1.4}, 200, 0};
    film::Options o;
    o.format = format;
    o.threads = 2;
    const QSize size = film::encodedSize(format, o.size);
    const pool::FpuControl control = pool::FpuControl::current();
    // Warm: the pool's threads, the fonts, the pages of the pictures.
    const std::atomic<bool> never{false};
    pool::forEach(sweep.frames, 2, control, never, [&](int i) {
        Picture p = film::frameAt(base, sweep, i);
        benchmark::DoNotOptimize(render::renderPicture(p, o.size));
    });
    for (auto _ : state)
        // Twice: the first pass warms what the second measures.
        for (int pass = 0; pass < 2; ++pass) {
            // The yardstick: every frame on one thread.
            auto t0 = Clock::now();
            for (int i = 0; i < sweep.frames; ++i) {
                Picture p = film::frameAt(base, sweep, i);
                benchmark::DoNotOptimize(render::renderPicture(p, o.size));
            }
            const double one = seconds(Clock::now() - t0);
            // The frames on two threads.
            t0 = Clock::now();
            pool::forEach(sweep.frames, 2, control, never, [&](int i) {
                Picture p = film::frameAt(base, sweep, i);
                benchmark::DoNotOptimize(render::renderPicture(p, o.size));
            });
            const double two = seconds(Clock::now() - t0);
            // The encoding alone, frame by frame as they come.
            Counted sink;
            QString why;
            auto encoder = film::openEncoder(format, o.size, o.fps, sink.output, why);
            Clock::duration encoding{};
            for (int i = 0; i < sweep.frames; ++i) {
                Picture p = film::frameAt(base, sweep, i);
                QImage frame(size, QImage::Format_RGB32);
                frame.fill(Qt::white);
                const QImage drawn = render::renderPicture(p, o.size);
                for (int y = 0; y < drawn.height(); ++y)
                    std::memcpy(frame.scanLine(y), drawn.constScanLine(y),
                                static_cast<std::size_t>(drawn.bytesPerLine()));
                const auto e0 = Clock::now();
                encoder->add(frame);
                encoding += Clock::now() - e0;
            }
            const auto e0 = Clock::now();
            encoder->finish();
            encoding += Clock::now() - e0;
            // The film: frames on two threads, encoded on a third.
            const double before = residentMb();
            Counted short_;
            film::Sweep twenty = sweep;
            twenty.frames = 20;
            film::make(base, twenty, o, short_.output, never);
            const double afterShort = residentMb();
            Counted film_;
            t0 = Clock::now();
            film::make(base, sweep, o, film_.output, never);
            const double total = seconds(Clock::now() - t0);
            const double afterLong = residentMb();

            state.counters["efficiency"] = one / (2 * two);
            // Of all the work the film takes: the frames and their encoding.
            state.counters["encode share"] = seconds(encoding) / (one + seconds(encoding));
            state.counters["film s"] = total;
            state.counters["frames 1 thread s"] = one;
            state.counters["encode s"] = seconds(encoding);
            state.counters["MB"] = static_cast<double>(film_.size) / (1 << 20);
            state.counters["memory 20 MB"] = afterShort - before;
            state.counters["memory 200 MB"] = afterLong - afterShort;
        }
}

} // namespace

BENCHMARK(FilmOfASweep)
    ->Arg(static_cast<int>(film::Format::WebM))
    ->Arg(static_cast<int>(film::Format::Mp4))
    ->Arg(static_cast<int>(film::Format::Gif))
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void printFilmTable(const std::map<std::string, std::map<std::string, double>>& counters) {
    const char* names[] = {"WebM (VP9)", "MP4 (H.264)", "GIF"};
    bool header = false;
    for (int f = 0; f < 3; ++f) {
        const auto it =
            counters.find("FilmOfASweep/" + std::to_string(f) + "/iterations:1/real_time");
        if (it == counters.end()) continue;
        if (!header) {
            std::printf("\nfilm, Henon a = 1.0 ... 1.4, 200 frames of 701 x 701, n = 200,000, "
                        "frames on 2 threads:\n%-12s %8s %10s %12s %8s %8s %16s\n",
                        "format", "film s", "efficiency", "encode share", "encode s", "MB",
                        "memory 20/200");
            header = true;
        }
        const auto& c = it->second;
        std::printf("%-12s %8.2f %10.2f %12.2f %8.2f %8.1f %7.0f/%3.0f MB\n", names[f],
                    c.at("film s"), c.at("efficiency"), c.at("encode share"), c.at("encode s"),
                    c.at("MB"), c.at("memory 20 MB"), c.at("memory 200 MB"));
    }
}
