// What the benchmarks share: the presets' settings, two ways of doing the same work timed in
// turns, a picture of the paint area's size.
#pragma once

#include "Catalogue.h"
#include "Surface.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

// The tables of the analyses' benchmarks (bench_analyses.cpp), from the medians of the runs.
void printAnalysisTables(const std::map<std::string, double>& nsPerPoint,
                         const std::map<std::string, std::map<std::string, double>>& counters);
// The table of the picture's benchmarks (bench_picture.cpp).
void printPictureTables(const std::map<std::string, std::map<std::string, double>>& counters);

inline Settings presetSettings(int kind) {
    Settings s;
    catalogue::applyPreset(kind, s);
    return s;
}

// Two ways of doing the same run, timed in turns within each iteration so that a machine that
// speeds up or slows down meanwhile changes both alike; the counter "ratio" is b's time over a's.
template <class A, class B>
inline void inTurns(benchmark::State& state, long long points, A a, B b) {
    using Clock = std::chrono::steady_clock;
    Clock::duration ta{}, tb{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        a();
        const auto t1 = Clock::now();
        b();
        const auto t2 = Clock::now();
        ta += t1 - t0;
        tb += t2 - t1;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(tb).count() / std::chrono::duration<double>(ta).count();
    state.counters["b ns/pt"] = std::chrono::duration<double, std::nano>(tb).count() /
                                static_cast<double>(state.iterations() * points);
}

struct Picture701 {
    QImage image{701, 701, QImage::Format_RGB32};
    gfx::Raster raster;
    Picture701() : raster(gfx::rasterOf(image)) { image.fill(Qt::white); }
};
