/*
 * Carries the orbit analysis from a map number known at run time to the kernel template of that
 * map, and puts its results into numbers and German words. refusal tells whether a kind can be
 * analysed; analyse then yields the exponents and multipliers that kaplanYorke and cycleType
 * interpret. The full kernel takes its segment ends from eventSteps.
 */
#include "Analysis.h"

#include "AnalysisKernel.h"
#include "Catalogue.h"
#include "NumText.h"

#include <cmath>

namespace analysis {

namespace kernel {

std::vector<std::int64_t> eventSteps(std::int64_t steps) {
    std::vector<std::int64_t> e;
    for (int i = 0;; ++i) {
        // Rounding repeats small steps: i = 0 to 3 all give 1, i = 4 gives 2.
        const auto step = static_cast<std::int64_t>(std::llround(std::pow(10.0, i / 20.0)));
        if (step > steps) break;
        e.push_back(step);
    }
    // The kernel recognises batch ends as multiples of this same integer quotient, so both must
    // divide alike; the last batch may end short of steps.
    if (steps >= 2 * Batches)
        for (int b = 1; b <= Batches; ++b)
            e.push_back(steps / Batches * b);
    if (steps > 0) e.push_back(steps);
    std::sort(e.begin(), e.end());
    // The kernel walks from one event to the next and logs once per event, so the steps must
    // ascend without repeats.
    e.erase(std::unique(e.begin(), e.end()), e.end());
    return e;
}

} // namespace kernel

const char* className(OrbitClass c) {
    switch (c) {
    case OrbitClass::Escape:
        return "escape";
    case OrbitClass::Periodic:
        return "periodic";
    case OrbitClass::Chaotic:
        return "chaotic";
    case OrbitClass::Other:
        break;
    }
    return "other";
}

QString shortNumber(double v, int digits) {
    return QString::fromStdString(numtext::formatShort(v, digits));
}

QString germanClassName(OrbitClass c) {
    switch (c) {
    case OrbitClass::Escape:
        return QStringLiteral("entweicht");
    case OrbitClass::Periodic:
        return QStringLiteral("periodisch");
    case OrbitClass::Chaotic:
        return QStringLiteral("chaotisch");
    case OrbitClass::Other:
        break;
    }
    return QStringLiteral("weder noch (quasiperiodisch oder ein langer Zyklus)");
}

// An empty string means that the kind can be analysed.
QString refusal(int kind) {
    if (!catalogue::isEntry(kind)) return QStringLiteral("Es ist keine Abbildung gewählt.");
    if (catalogue::isOrbit(kind)) return {};
    return QStringLiteral("Für %1 gibt es keine Bahnanalyse.")
        .arg(QString::fromUtf8(catalogue::entryName(kind)));
}

// Kinds outside the Orbit family leave the result as constructed. A cancelled run also returns
// early, without exponents, so the caller has to check its flag.
Result analyse(int kind, const Settings& s, const Options& o, const std::atomic<bool>* cancel) {
    Result r;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            kernel::NoPoints none;
            const maps::Params p{s.a, s.b, s.c, s.d};
            if (o.full)
                r = kernel::analyse<M, true>(p, {s.xo, s.yo}, o, none, cancel);
            else
                r = kernel::analyse<M, false>(p, {s.xo, s.yo}, o, none, cancel);
        }
    });
    return r;
}

// With lambda1 >= 0 and a negative sum the result lies in [1, 2): 0.4 and -1.6 give 1.25. The NaN
// exponents of an escaped orbit fail the test and come out as NaN.
double kaplanYorke(double lambda1, double lambda2) {
    if (lambda1 + lambda2 >= 0) return 2;
    return 1 + lambda1 / std::fabs(lambda2);
}

QString cycleType(const std::array<Multiplier, 2>& m) {
    const double a = std::hypot(m[0].re, m[0].im), b = std::hypot(m[1].re, m[1].im);
    constexpr double Neutral = 1e-9;
    const auto neutral = [](double r) { return std::fabs(r - 1) <= Neutral; };
    // Complex multipliers are a conjugate pair of equal modulus, so the first decides alone.
    if (m[0].im != 0) {
        if (neutral(a)) return QStringLiteral("Zentrum (neutral)");
        return a < 1 ? QStringLiteral("stabiler Strudel") : QStringLiteral("instabiler Strudel");
    }
    if (neutral(a) || neutral(b)) return QStringLiteral("nicht hyperbolisch (neutral)");
    QString type;
    if (a < 1 && b < 1)
        type = QStringLiteral("stabiler Knoten");
    else if (a > 1 && b > 1)
        type = QStringLiteral("instabiler Knoten");
    else
        type = QStringLiteral("Sattel (instabil)");
    // A negative real multiplier flips sides at every turn of the cycle: 0.5 and -2 make a saddle
    // with this suffix.
    if (m[0].re < 0 || m[1].re < 0) type += QStringLiteral(", mit Umklappen");
    return type;
}

} // namespace analysis
