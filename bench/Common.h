// What the benchmarks share: the presets' settings, two ways of doing the same work timed in
// turns, a picture of the paint area's size.
#pragma once

#include "Catalogue.h"
#include "Diagram.h"
#include "Plane.h"
#include "Surface.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>

// The tables of the analyses' benchmarks (bench_analyses.cpp), from the medians of the runs.
void printAnalysisTables(const std::map<std::string, double>& nsPerPoint,
                         const std::map<std::string, std::map<std::string, double>>& counters);
// The tables of the analyses on every kind of pixel (bench_escape.cpp).
void printEscapeTables(const std::map<std::string, std::map<std::string, double>>& counters);
void printBasinsTable(const std::map<std::string, std::map<std::string, double>>& counters);
void printSkeletonTable(const std::map<std::string, std::map<std::string, double>>& counters);
void printLiveTable(const std::map<std::string, std::map<std::string, double>>& counters);
void printFilmTable(const std::map<std::string, std::map<std::string, double>>& counters);
void printLockstepTable(const std::map<std::string, std::map<std::string, double>>& counters);
void printOwnMapsTable(const std::map<std::string, std::map<std::string, double>>& counters);
// The table of the picture's benchmarks (bench_picture.cpp).
void printPictureTables(const std::map<std::string, std::map<std::string, double>>& counters);

// Built-in maps typed as own maps in their own order of operations (Mira's f written out, without
// the built-in's rounding of f(x) to a double): the yardsticks of the own maps' benchmarks.
struct TypedMap {
    const char* shortName;
    const char* x;
    const char* y;
};
inline constexpr TypedMap TypedMaps[] = {
    {"henon", "1 + y - a*x*x", "0,3*x"},
    {"peitgen", "y", "y + 0.5*a*(3*y*(1 - y) - (1 - x)*x)"},
    {"eiffel", "a*x*(1 - x) + (a - 1)*y", "b*y*(1 - y) + (b - 1)*x"},
    {"mira", "a*x - (1 - a)*2*x*x/(x*x + 1) + b*y", "a*xn - (1 - a)*2*xn*xn/(xn*xn + 1) - x"},
    {"toda", "x + a*y", "(1 - a*b)*y + 1 - exp(x + a*y) + cos(c*a*k)"},
    {"martin2", "y - a*sin(x)", "b - x"},
};
inline const TypedMap& typedMap(const char* shortName) {
    for (const TypedMap& t : TypedMaps)
        if (std::string(t.shortName) == shortName) return t;
    return TypedMaps[0];
}

// The preset of map `kind` into p, with its default plane (diagram) shown: the view, to set.
inline PlaneView& showDefaultPlane(Picture& p, int kind) {
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    return p.show(plane::defaults(kind, p.settings));
}
inline DiagramView& showDefaultDiagram(Picture& p, int kind) {
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    return p.show(diagram::defaults(kind, p.settings));
}

inline Settings presetSettings(int kind) {
    Settings s;
    catalogue::applyPreset(kind, s);
    return s;
}

// An orbit of the map that neither comes to rest (where the run and the analyses stop stepping)
// nor escapes soon: the preset's, but for Lineares System and Mira, whose preset orbits come to
// rest at the origin through subnormal numbers (Mira on a cycle of 19 of them after 163,889
// steps); there the map keeps areas: Lineares System a rotation (its determinant 1 up to
// rounding), Mira with b = 1 on an invariant curve.
inline bool isMap(int kind, const char* shortName) {
    return std::string(catalogue::row(kind).shortName) == shortName;
}
inline int kindNamed(const char* shortName) {
    for (int kind = 0; kind < catalogue::Count; ++kind)
        if (isMap(kind, shortName)) return kind;
    return -1;
}

inline Settings travellingOrbit(int kind) {
    Settings s = presetSettings(kind);
    if (isMap(kind, "lineares")) {
        s.a = s.d = (std::sqrt(0.9996) - 1) / 0.02;
        s.b = 1;
        s.c = -1;
    }
    if (isMap(kind, "mira")) {
        s.a = 0.2;
        s.b = 1;
    }
    return s;
}

// A yardstick counts the steps from a point that is not a finite normal number (or zero): on
// Intel processors each costs a microcode assist, so one such step makes the yardstick no
// yardstick. It then reports an error instead of a time.
inline bool isNormal(double v) {
    return v == 0 || std::isnormal(v);
}
inline bool yardstickIsNormal(benchmark::State& state, long long badSteps) {
    if (badSteps == 0) return true;
    state.SkipWithError(
        ("yardstick left the finite normal numbers in " + std::to_string(badSteps) + " steps")
            .c_str());
    return false;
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
