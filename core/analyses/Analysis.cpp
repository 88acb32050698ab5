#include "Analysis.h"

#include "AnalysisKernel.h"
#include "Catalogue.h"
#include "NumText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace analysis {

namespace kernel {

std::vector<std::int64_t> eventSteps(std::int64_t steps, bool full) {
    std::vector<std::int64_t> e;
    if (full) {
        for (int i = 0;; ++i) {
            const auto step = static_cast<std::int64_t>(std::llround(std::pow(10.0, i / 20.0)));
            if (step > steps) break;
            e.push_back(step);
        }
        for (const int part : {16, 8, 4, 2})
            if (steps / part > 0) e.push_back(steps / part);
    }
    if (steps >= 2 * Batches)
        for (int b = 1; b <= Batches; ++b)
            e.push_back(steps / Batches * b);
    if (steps > 0) e.push_back(steps);
    std::sort(e.begin(), e.end());
    e.erase(std::unique(e.begin(), e.end()), e.end());
    return e;
}

std::int64_t halfStep(std::int64_t steps) {
    return steps >= 2 * Batches ? steps / Batches * (Batches / 2) : 0;
}

int periodAtEnd(const Tail& t, double tolerance) {
    const auto& p = t.points;
    const auto n = static_cast<std::size_t>(t.size);
    if (n < 2) return 0;
    const maps::Point last = p[n - 1];
    const auto near = [&](double at, double before) {
        return std::fabs(at - before) <= tolerance * (1 + std::fabs(at));
    };
    for (std::size_t q = 1; q < n && q <= static_cast<std::size_t>(LargestPeriod); ++q)
        if (near(last.x, p[n - 1 - q].x) && near(last.y, p[n - 1 - q].y))
            return static_cast<int>(q);
    return 0;
}

std::array<double, LargestPeriod> returns(const Tail& t) {
    std::array<double, LargestPeriod> r{};
    const auto& p = t.points;
    const auto n = static_cast<std::size_t>(t.size);
    for (std::size_t q = 1; q <= static_cast<std::size_t>(LargestPeriod); ++q) {
        double largest = 0;
        for (std::size_t i = n - ReturnWindow; i < n; ++i)
            largest = std::max(
                largest, std::max(std::fabs(p[i].x - p[i - q].x), std::fabs(p[i].y - p[i - q].y)));
        r[q - 1] = largest;
    }
    return r;
}

std::array<Multiplier, 2> multipliersOf(const long double m[2][2]) {
    const long double half = (m[0][0] + m[1][1]) / 2;
    const long double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const long double disc = half * half - det;
    if (disc >= 0) {
        const long double root = std::sqrt(disc);
        const long double outer = half < 0 ? half - root : half + root;
        const long double inner = half < 0 ? half + root : half - root;
        // (m01, l - m00) and (l - m11, m10) both solve (M - l) v = 0; the longer is the better
        // conditioned. A multiple of the unit matrix has every direction: x and y.
        const auto direction = [&](long double l, int which) {
            long double x = m[0][1], y = l - m[0][0];
            const long double u = l - m[1][1], w = m[1][0];
            if (u * u + w * w > x * x + y * y) x = u, y = w;
            const long double length = std::sqrt(x * x + y * y);
            if (length == 0) return std::pair<double, double>(which == 0, which == 1);
            return std::pair<double, double>(static_cast<double>(x / length),
                                             static_cast<double>(y / length));
        };
        const auto [ox, oy] = direction(outer, 0);
        const auto [ix, iy] = direction(inner, 1);
        return {{{static_cast<double>(outer), 0, ox, oy}, {static_cast<double>(inner), 0, ix, iy}}};
    }
    const long double root = std::sqrt(-disc);
    return {{{static_cast<double>(half), static_cast<double>(root), 0, 0},
             {static_cast<double>(half), static_cast<double>(-root), 0, 0}}};
}

double exponentError(const Exponents& e, std::int64_t steps, int which) {
    constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
    if (steps < 2 * Batches) return Nan;
    const std::int64_t batch = steps / Batches;
    const auto logAt = [&](std::int64_t step) -> std::optional<long double> {
        const auto it = std::lower_bound(e.steps.begin(), e.steps.end(), step);
        if (it == e.steps.end() || *it != step) return std::nullopt;
        return e.logs[static_cast<std::size_t>(it - e.steps.begin())][which];
    };
    std::array<long double, Batches> means{};
    long double before = 0;
    for (int b = 1; b <= Batches; ++b) {
        const std::optional<long double> l = logAt(batch * b);
        if (!l || !std::isfinite(*l)) return Nan;
        means[b - 1] = (*l - before) / static_cast<long double>(batch);
        before = *l;
    }
    long double mean = 0, squares = 0;
    for (const long double m : means)
        mean += m;
    mean /= Batches;
    for (const long double m : means)
        squares += (m - mean) * (m - mean);
    const long double batchError = std::sqrt(squares / (Batches - 1) / Batches);
    // The drift: the exponent of the first half against that of the second.
    const std::int64_t half = halfStep(steps);
    const std::optional<long double> atHalf = logAt(half), atEnd = logAt(steps);
    if (!atHalf || !atEnd || !std::isfinite(*atEnd)) return Nan;
    const long double first = *atHalf / static_cast<long double>(half);
    const long double second = (*atEnd - *atHalf) / static_cast<long double>(steps - half);
    return static_cast<double>(std::max(batchError, std::fabs(first - second) / 2));
}

namespace {

bool known(const Result& r) {
    return std::isfinite(r.lambda1Error) && std::isfinite(r.lambda1);
}

// lambda1 beyond the threshold by twice its error, and the orbit bounded.
bool chaotic(const Result& r, const Evidence& e, const Options& o) {
    return known(r) && r.lambda1 - 2 * r.lambda1Error > o.chaosThreshold && e.bounded;
}

} // namespace

bool decidedBefore(const Result& r, const Evidence& e, const Options& o) {
    return e.period > 0 || chaotic(r, e, o);
}

void classify(Result& r, const Evidence& e, const Options& o) {
    const double l = o.chaosThreshold, err = r.lambda1Error;
    r.doubt = Doubt::None;
    if (e.period > 0) {
        r.orbitClass = OrbitClass::Periodic;
        r.period = e.period;
    } else if (chaotic(r, e, o)) {
        r.orbitClass = OrbitClass::Chaotic;
    } else if (e.converging > 0) {
        r.orbitClass = OrbitClass::Converging;
        r.period = e.converging;
    } else if (known(r) && std::fabs(r.lambda1) <= l + 2 * err) {
        r.orbitClass = OrbitClass::Quasiperiodic;
    } else {
        r.orbitClass = OrbitClass::Undecided;
        if (!known(r))
            r.doubt = Doubt::FewSteps;
        else if (!e.bounded)
            r.doubt = Doubt::Growing;
        else if (r.lambda1 + 2 * err < -l)
            r.doubt = Doubt::NoSettling;
        else
            r.doubt = Doubt::LargeError;
    }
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
    case OrbitClass::Quasiperiodic:
        return "quasiperiodic";
    case OrbitClass::Converging:
        return "converging";
    case OrbitClass::Undecided:
        break;
    }
    return "undecided";
}

QString germanClassName(OrbitClass c) {
    switch (c) {
    case OrbitClass::Escape:
        return QStringLiteral("entweicht");
    case OrbitClass::Periodic:
        return QStringLiteral("periodisch");
    case OrbitClass::Chaotic:
        return QStringLiteral("chaotisch");
    case OrbitClass::Quasiperiodic:
        return QStringLiteral("quasiperiodisch oder ein langer Zyklus");
    case OrbitClass::Converging:
        return QStringLiteral("konvergiert gegen einen Zyklus");
    case OrbitClass::Undecided:
        break;
    }
    return QStringLiteral("unentschieden");
}

QString label(const Result& r) {
    switch (r.orbitClass) {
    case OrbitClass::Periodic:
        return QStringLiteral("periodisch, Periode %1").arg(r.period);
    case OrbitClass::Converging:
        return QStringLiteral("konvergiert gegen einen Zyklus der Periode %1, noch nicht erreicht")
            .arg(r.period);
    case OrbitClass::Undecided:
        switch (r.doubt) {
        case Doubt::Growing:
            return QStringLiteral("unentschieden (die Bahn wächst noch)");
        case Doubt::NoSettling:
            return QStringLiteral("unentschieden (λ1 ist negativ, aber die Bahn kommt keinem "
                                  "Zyklus nahe)");
        case Doubt::FewSteps:
            return QStringLiteral("unentschieden (zu wenige Schritte für einen Fehler von λ1)");
        case Doubt::LargeError:
        case Doubt::None:
            break;
        }
        return QStringLiteral("unentschieden (der Fehler von λ1 ist zu groß)");
    case OrbitClass::Escape:
    case OrbitClass::Chaotic:
    case OrbitClass::Quasiperiodic:
        break;
    }
    return germanClassName(r.orbitClass);
}

QString refusal(MapKind kind) {
    if (!catalogue::isMap(kind)) return QStringLiteral("Es ist keine Abbildung gewählt.");
    if (catalogue::isOrbit(kind)) return {};
    return QStringLiteral("Für %1 gibt es keine Bahnanalyse.")
        .arg(QString::fromUtf8(catalogue::entryName(kind)));
}

Result analyse(MapKind kind, const Settings& s, const Options& o, const std::atomic<bool>* cancel) {
    Result r;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            kernel::NoPoints none;
            const maps::Params p = maps::paramsOf(s);
            if (o.full)
                r = kernel::analyse<M, true>(map, p, {s.xo, s.yo}, o, none, cancel);
            else
                r = kernel::analyse<M, false>(map, p, {s.xo, s.yo}, o, none, cancel);
        }
    });
    return r;
}

double kaplanYorke(double lambda1, double lambda2) {
    if (lambda1 + lambda2 >= 0) return 2;
    return 1 + lambda1 / std::fabs(lambda2);
}

QString cycleType(const std::array<Multiplier, 2>& m) {
    const double a = std::hypot(m[0].re, m[0].im), b = std::hypot(m[1].re, m[1].im);
    constexpr double Neutral = 1e-9;
    const auto neutral = [](double r) { return std::fabs(r - 1) <= Neutral; };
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
    if (m[0].re < 0 || m[1].re < 0) type += QStringLiteral(", mit Umklappen");
    return type;
}

} // namespace analysis
