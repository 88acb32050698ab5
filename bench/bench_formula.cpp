// Maps typed as formulas against the built-in map of the same formula (the yardstick), on the
// same orbit: the time per step (the counter "ratio" is the formula's over the built-in's,
// measured in turns in one run; targets at most 1.5, aiming at 1.25), and the time to prepare a
// formula (parse, differentiate, compile; target at most 100 ms). Also the analysis of one orbit
// (a plane's pixel) of the own map against the built-in map's.
#include "AnalysisKernel.h"
#include "Catalogue.h"
#include "Common.h"
#include "Formula.h"
#include "FormulaJit.h"
#include "Fpu.h"

#include <string>

namespace {

// The formula's step by the generated code (compiled) or by evaluating the graph.
template <class M>
void stepRatio(benchmark::State& state, const TypedMap& t, bool compiled) {
    const int kind = kindNamed(t.shortName);
    const Settings s = travellingOrbit(kind);
    const maps::Params p = maps::paramsOf(s);
    const auto m = std::get<std::shared_ptr<const formula::Map>>(formula::parse(t.x, t.y));
    std::vector<xmath::Ext<xmath::Unchecked>> scratch(m->graph.nodes.size());
    const auto code = formula::CompiledStep::compile(*m);
    formula::CompiledStep::Memory memory(*code);
    constexpr int Steps = 100000;
    long long bad = 0;
    maps::Point a = maps::startOf(s), b = a;
    fpu::clear();
    inTurns(
        state, Steps,
        [&] {
            for (int k = 1; k <= Steps; ++k) {
                a = M::template step<xmath::Unchecked>(p, a, k);
                bad += !isNormal(a.x) || !isNormal(a.y);
            }
            benchmark::DoNotOptimize(a);
        },
        [&] {
            if (compiled)
                for (int k = 1; k <= Steps; ++k)
                    b = code->step(memory, p, b, k);
            else
                for (int k = 1; k <= Steps; ++k)
                    b = formula::step(*m, p, b, k, scratch.data());
            benchmark::DoNotOptimize(b);
        });
    fpu::clear();
    yardstickIsNormal(state, bad);
}

void FormulaStepHenon(benchmark::State& state) {
    stepRatio<maps::Henon>(state, typedMap("henon"), state.range(0) != 0);
}
void FormulaStepMartin2(benchmark::State& state) {
    stepRatio<maps::Martin2>(state, typedMap("martin2"), state.range(0) != 0);
}

// The orbit analysis (the plane's work per pixel: T transient steps, K steps with λ1 from the
// Jacobian) of the map typed as an own map, against the built-in map's, on the travelling
// orbit (chaotic, finite and normal throughout).
template <class M>
void analysisRatio(benchmark::State& state, const TypedMap& t) {
    const int kind = kindNamed(t.shortName);
    const Settings s = travellingOrbit(kind);
    ownmaps::Definition d;
    d.x = t.x, d.y = t.y;
    const int own = std::get<int>(ownmaps::add(d));
    analysis::Options o;
    o.transient = 1000;
    o.steps = 20000;
    o.full = false;
    analysis::kernel::NoPoints none;
    const maps::Params p = maps::paramsOf(s);
    long long bad = 0;
    {
        maps::Point pt = maps::startOf(s);
        for (int k = 1; k <= o.transient + o.steps; ++k) {
            bad += !isNormal(pt.x) || !isNormal(pt.y);
            pt = M::template step<xmath::Unchecked>(p, pt, k);
        }
    }
    if (!yardstickIsNormal(state, bad)) return;
    inTurns(
        state, o.transient + o.steps,
        [&] {
            benchmark::DoNotOptimize(
                analysis::kernel::analyse<M, false>(p, maps::startOf(s), o, none, nullptr));
        },
        [&] {
            catalogue::visit(own, [&](auto map) {
                using T = decltype(map);
                if constexpr (maps::isTyped<T>)
                    benchmark::DoNotOptimize(analysis::kernel::analyse<T, false>(
                        map, p, maps::startOf(s), o, none, nullptr));
            });
        });
}
void FormulaAnalysisHenon(benchmark::State& state) {
    analysisRatio<maps::Henon>(state, typedMap("henon"));
}
void FormulaAnalysisMartin2(benchmark::State& state) {
    analysisRatio<maps::Martin2>(state, typedMap("martin2"));
}

// Parsing, differentiating and compiling a formula; the time is per formula, the largest
// ones included (two formulas of 2,000 characters).
void FormulaPrepare(benchmark::State& state) {
    std::string x = "1 + y - a*x*x + b*sin(x*y)^2 - c*exp(-x*x)";
    std::string y = "0.3*x + d*atan(xn/(1 + y*y)) - min(x; y)";
    if (state.range(0)) {
        while (x.size() + 45 < formula::LongestText)
            x += " + b*sin(x*y)^2 - c*exp(-x*x)/(1 + y*y)";
        while (y.size() + 45 < formula::LongestText)
            y += " - d*atan(xn/(1 + y*y))*min(x; y)^3";
    }
    for (auto _ : state) {
        auto parsed = formula::parse(x, y);
        auto code =
            formula::CompiledStep::compile(*std::get<std::shared_ptr<const formula::Map>>(parsed));
        benchmark::DoNotOptimize(code);
    }
}

} // namespace

// Argument 1: the generated code; 0: the graph's evaluation.
BENCHMARK(FormulaStepHenon)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FormulaStepMartin2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FormulaAnalysisHenon)->Unit(benchmark::kMillisecond);
BENCHMARK(FormulaAnalysisMartin2)->Unit(benchmark::kMillisecond);
// Argument 1: two formulas of the largest length.
BENCHMARK(FormulaPrepare)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
