// Maps typed as formulas: the same orbit as the built-in map of the same formula, bit for bit;
// the Jacobian of the differentiated graph; the errors with their places; no input that breaks it.
#include "Analysis.h"
#include "AnalysisKernel.h"
#include "Catalogue.h"
#include "FaultOf.h"
#include "Formula.h"
#include "FormulaJit.h"
#include "Fpu.h"
#include "OwnMaps.h"
#include "Walk.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::shared_ptr<const formula::Map> mapOf(const char* x, const char* y) {
    auto parsed = formula::parse(x, y);
    if (auto* failure = std::get_if<formula::Failure>(&parsed)) {
        ADD_FAILURE() << x << " / " << y << ": " << failure->error.message << " at "
                      << failure->error.position;
        return nullptr;
    }
    return std::get<std::shared_ptr<const formula::Map>>(parsed);
}

bool same(maps::Point a, maps::Point b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The ten bytes of each entry (the rest of a long double is padding).
bool same(const maps::Jacobian& a, const maps::Jacobian& b) {
    const long double* u[] = {&a.xx, &a.xy, &a.yx, &a.yy};
    const long double* v[] = {&b.xx, &b.xy, &b.yx, &b.yy};
    for (int i = 0; i < 4; ++i)
        if (std::memcmp(u[i], v[i], 10) != 0) return false;
    return true;
}

// The orbit of the formula against that of the built-in map M, point for point, in both the
// fast and the checked arithmetic.
template <class M>
void sameOrbit(const char* x, const char* y, int steps) {
    const auto m = mapOf(x, y);
    ASSERT_TRUE(m);
    Settings s;
    int kind = 0;
    while (&catalogue::row(kind) != &M::row)
        ++kind;
    catalogue::applyPreset(kind, s);
    const maps::Params p = maps::paramsOf(s);
    std::vector<xmath::Ext<xmath::Unchecked>> fast(m->graph.nodes.size());
    std::vector<xmath::Ext<xmath::Checked>> checked(m->graph.nodes.size());
    maps::Point builtIn = maps::startOf(s), typed = builtIn;
    fpu::clear();
    for (int k = 1; k <= steps; ++k) {
        const maps::Point next = M::template step<xmath::Unchecked>(p, builtIn, k);
        typed = formula::step(*m, p, typed, k, fast.data());
        ASSERT_TRUE(same(next, typed)) << M::row.name << " step " << k;
        if (k % 97 == 0) {
            const maps::Point again = formula::step(*m, p, builtIn, k, checked.data());
            ASSERT_TRUE(same(next, again)) << M::row.name << " checked, step " << k;
        }
        builtIn = next;
    }
    fpu::clear();
}

// The batch of the generated code against its step and its Jacobian: n steps from `at`, the
// same points and Jacobians bit for bit, with no bound.
void sameBatch(const formula::Map& m, const formula::CompiledStep& code, maps::Point at,
               const maps::Params& p, int n, const std::string& what) {
    ASSERT_TRUE(code.hasBatch()) << what;
    ASSERT_LE(n, maps::Typed<true>::LongestBatch);
    formula::CompiledStep::Memory memory(code);
    std::vector<maps::Point> points(static_cast<std::size_t>(n) + 1);
    std::vector<maps::Jacobian> jacobians(static_cast<std::size_t>(n));
    formula::CompiledStep::fixed(m, jacobians.data(), n);
    points[0] = at;
    const bool withJacobians = code.hasJacobianBatch();
    ASSERT_EQ(code.batch(memory, p, 1, n, formula::CompiledStep::NoBound, points.data(),
                         withJacobians ? &jacobians[0].xx : nullptr),
              n)
        << what;
    maps::Point pt = at;
    for (int k = 1; k <= n; ++k) {
        const maps::Point next = code.step(memory, p, pt, k);
        ASSERT_TRUE(same(next, points[static_cast<std::size_t>(k)])) << what << " step " << k;
        if (withJacobians) {
            ASSERT_TRUE(same(code.jacobian(memory, p, pt, next, k),
                             jacobians[static_cast<std::size_t>(k) - 1]))
                << what << " Jacobian at step " << k;
        }
        pt = next;
    }
    fpu::clear();
}

// The batch that carries the tangents against the analysis's own steps, N steps from `start`
// with the tangent (vx, vy) (and the second perpendicular to it), the area's product `area`:
// variant 0 the lean analysis, 1 with the area, 2 and 3 the full one (two tangents).
void sameTangents(const formula::CompiledStep& code, maps::Point start, const maps::Params& p,
                  long double vx, long double vy, long double area, int variant, int N) {
    using analysis::kernel::Tangent;
    formula::CompiledStep::Memory memory(code);
    SCOPED_TRACE(variant);
    const bool withArea = variant % 2 == 1, both = variant >= 2;
    constexpr std::int64_t Step = 5; // the count at the batch's first point
    using A = analysis::kernel::Analyser<maps::Typed<true>, true, analysis::kernel::NoPoints>;
    // The analysis's way: each step's Jacobian, then its tangents and its area.
    fpu::clear();
    A::Local l;
    l.v1 = {vx, vy};
    l.v2 = {-vy, vx};
    l.det = {area};
    std::vector<maps::Point> orbit{start};
    for (int k = 1; k <= N; ++k)
        orbit.push_back(code.step(memory, p, orbit.back(), k));
    for (int k = 1; k < N; ++k) {
        const maps::Jacobian J = code.jacobian(memory, p, orbit[static_cast<std::size_t>(k) - 1],
                                               orbit[static_cast<std::size_t>(k)], k);
        for (Tangent* v : {&l.v1, &l.v2}) {
            if (v == &l.v2 && !both) break;
            const long double wx = J.xx * v->x + J.xy * v->y;
            const long double wy = J.yx * v->x + J.yy * v->y;
            v->x = wx, v->y = wy;
            v->keepInRange();
            if (v == &l.v1 && withArea) l.det.multiply(xmath::absX(J.xx * J.yy - J.xy * J.yx));
        }
        if (both && (Step + k) % A::Orthogonalise == 0) A::orthogonalise(l);
    }
    const unsigned short flags = fpu::pendingAfter();
    // The batch's way.
    fpu::clear();
    A::Local b;
    b.v1 = {vx, vy};
    b.v2 = {-vy, vx};
    b.det = {area};
    b.step = Step;
    std::vector<maps::Point> points(N + 1);
    points[0] = start;
    maps::BatchTangents t{&b.v1.x, &b.v1.exponent, withArea ? &b.det.value : nullptr,
                          &b.det.exponent};
    if (both) t.second = &b.v2.x, t.secondExponent = &b.v2.exponent, t.step = &b.step;
    ASSERT_TRUE(code.hasTangentBatch(both));
    ASSERT_EQ(code.batch(memory, p, 1, N, formula::CompiledStep::NoBound, points.data(), t), N);
    EXPECT_EQ(fpu::pendingAfter(), flags);
    fpu::clear();
    for (int k = 0; k <= N; ++k)
        ASSERT_TRUE(same(points[static_cast<std::size_t>(k)], orbit[static_cast<std::size_t>(k)]));
    for (const auto& [v, w] : {std::pair{l.v1, b.v1}, std::pair{l.v2, b.v2}}) {
        EXPECT_EQ(std::memcmp(&v.x, &w.x, 10), 0) << static_cast<double>(v.x);
        EXPECT_EQ(std::memcmp(&v.y, &w.y, 10), 0) << static_cast<double>(v.y);
        EXPECT_EQ(v.exponent, w.exponent);
    }
    EXPECT_EQ(std::memcmp(&l.det.value, &b.det.value, 10), 0) << static_cast<double>(l.det.value);
    EXPECT_EQ(l.det.exponent, b.det.exponent);
}

// The lanes of the generated code against each lane's orbit stepped alone: n rounds from four
// starts near `at`, each lane with parameters of its own and a step number of its own, no bound.
void sameLanes(const formula::CompiledStep& code, maps::Point at, const maps::Params& p, int n,
               const std::string& what) {
    constexpr int L = formula::Frame::Lanes;
    ASSERT_TRUE(code.hasLanes()) << what;
    formula::CompiledStep::Memory memory(code);
    std::vector<maps::Point> rows(static_cast<std::size_t>(L * (n + 1)));
    maps::Params params[L];
    std::int32_t k[L], taken[L];
    for (int l = 0; l < L; ++l) {
        rows[static_cast<std::size_t>(l)] = {at.x + 0.01 * l, at.y - 0.02 * l};
        params[l] = {p.a + 0.1 * l, p.b - 0.05 * l, p.c, p.d + l};
        k[l] = 1 + 7 * l;
    }
    ASSERT_EQ(code.lanes(memory, params, k, n, formula::CompiledStep::NoBound, rows.data(), taken),
              n)
        << what;
    for (int l = 0; l < L; ++l) {
        EXPECT_EQ(taken[l], -1) << what;
        maps::Point pt = rows[static_cast<std::size_t>(l)];
        for (int r = 1; r <= n; ++r) {
            pt = code.step(memory, params[l], pt, k[l] + r - 1);
            ASSERT_TRUE(same(pt, rows[static_cast<std::size_t>(L * r + l)]))
                << what << " lane " << l << " round " << r;
        }
    }
    fpu::clear();
}

// The analysed lanes of the generated code against each lane's orbit and tangent taken alone as
// the analysis takes them: n rounds within `bound` from the lanes' starts with parameters of
// their own (lane 0 carrying the area's product, lane 1 not); the rounds they take (`rounds`
// where not -1) and where each ends (`ended`, -1 for none), the same points, tangents, area and
// flags.
void sameAnalysedLanes(const formula::CompiledStep& code, const maps::Point* starts,
                       const maps::Params* params, int n, double bound, const std::string& what,
                       int rounds = -1, std::vector<std::int32_t> ended = {}) {
    using analysis::kernel::Scale, analysis::kernel::Tangent;
    constexpr int L = formula::Frame::AnalysedLanes;
    SCOPED_TRACE(what);
    ASSERT_TRUE(code.hasAnalysedLanes());
    formula::CompiledStep::Memory memory(code);
    std::vector<maps::Point> rows(static_cast<std::size_t>(L * (n + 1)));
    Tangent v[L];
    Scale det[L];
    maps::BatchTangents t[L];
    std::int32_t k[L], taken[L];
    for (int l = 0; l < L; ++l) {
        rows[static_cast<std::size_t>(l)] = starts[l];
        v[l] = {0.54L - 0.1L * l, 0.84L};
        det[l] = {l == 0 ? 3.0L : 1.0L};
        t[l] = {&v[l].x, &v[l].exponent, l == 0 ? &det[l].value : nullptr, &det[l].exponent};
        k[l] = 1 + 5 * l;
    }
    fpu::clear();
    const int got = code.analysedLanes(memory, params, k, n,
                                       bound > 0 ? formula::CompiledStep::batchBound(bound)
                                                 : formula::CompiledStep::NoBound,
                                       rows.data(), t, taken);
    const unsigned short flags = fpu::pendingAfter();
    fpu::clear();
    if (rounds >= 0) {
        EXPECT_EQ(got, rounds);
    }
    if (ended.empty()) ended.assign(L, -1);
    for (int l = 0; l < L; ++l)
        EXPECT_EQ(taken[l], ended[static_cast<std::size_t>(l)]) << "lane " << l;
    // Each lane alone: its steps up to the rows written, the tangent through the Jacobians of the
    // steps whose ends it shows, the area with it in lane 0.
    for (int l = 0; l < L; ++l) {
        const int last = taken[l] >= 0 ? taken[l] : got;
        const int written = taken[l] >= 0 ? last : got;
        Tangent w{0.54L - 0.1L * l, 0.84L};
        Scale area{l == 0 ? 3.0L : 1.0L};
        std::vector<maps::Point> orbit{starts[l]};
        for (int r = 1; r <= written; ++r)
            orbit.push_back(code.step(memory, params[l], orbit.back(), k[l] + r - 1));
        for (int r = 1; r < last; ++r) {
            const maps::Jacobian J =
                code.jacobian(memory, params[l], orbit[static_cast<std::size_t>(r) - 1],
                              orbit[static_cast<std::size_t>(r)], k[l] + r - 1);
            const long double wx = J.xx * w.x + J.xy * w.y;
            const long double wy = J.yx * w.x + J.yy * w.y;
            w.x = wx, w.y = wy;
            w.keepInRange();
            if (l == 0) area.multiply(xmath::absX(J.xx * J.yy - J.xy * J.yx));
        }
        for (int r = 0; r <= written; ++r)
            ASSERT_TRUE(
                same(rows[static_cast<std::size_t>(L * r + l)], orbit[static_cast<std::size_t>(r)]))
                << "lane " << l << " round " << r;
        EXPECT_EQ(std::memcmp(&v[l].x, &w.x, 10), 0) << "lane " << l;
        EXPECT_EQ(std::memcmp(&v[l].y, &w.y, 10), 0) << "lane " << l;
        EXPECT_EQ(v[l].exponent, w.exponent) << "lane " << l;
        EXPECT_EQ(std::memcmp(&det[l].value, &area.value, 10), 0) << "lane " << l;
        EXPECT_EQ(det[l].exponent, area.exponent) << "lane " << l;
    }
    EXPECT_EQ(fpu::pendingAfter(), flags);
    fpu::clear();
}

} // namespace

TEST(Formula, TheBuiltInMapsTypedAsFormulasGiveTheirOrbitsBitForBit) {
    sameOrbit<maps::Henon>("1 + y - a*x*x", "0,3*x", 100000);
    sameOrbit<maps::Peitgen>("y", "y + 0.5*a*(3*y*(1 - y) - (1 - x)*x)", 100000);
    sameOrbit<maps::Martin2>("y - a*sin(x)", "b - x", 100000);
}

// A step that faults in the built-in map faults in the formula, at the same step.
TEST(Formula, AFaultIsTheMapsFaultAtTheSameStep) {
    const auto m = mapOf("1 + y - a*x*x", "0.3*x");
    ASSERT_TRUE(m);
    const maps::Params p{3, 0, 0, 0};
    std::vector<xmath::Ext<xmath::Checked>> v(m->graph.nodes.size());
    const auto faultStep = [&](auto stepper) {
        maps::Point pt{0.5, 0.5};
        fpu::clear();
        for (int k = 1; k < 100; ++k) {
            try {
                pt = stepper(pt, k);
            } catch (const fpu::FpError&) {
                fpu::clear();
                return k;
            }
        }
        return 0;
    };
    const int builtIn = faultStep(
        [&](maps::Point pt, int k) { return maps::Henon::step<xmath::Checked>(p, pt, k); });
    const int typed =
        faultStep([&](maps::Point pt, int k) { return formula::step(*m, p, pt, k, v.data()); });
    EXPECT_GT(builtIn, 0);
    EXPECT_EQ(typed, builtIn);
}

// The Jacobian of the differentiated formulas against central differences.
TEST(Formula, TheJacobianAgreesWithDifferences) {
    struct Case {
        const char* x;
        const char* y;
        maps::Point at;
    };
    const Case cases[] = {
        {"1 + y - a*x*x", "0.3*x", {0.4, -0.2}},
        {"y - a*sin(x)", "b - x", {1.3, 2.1}},
        {"x^3 - y/x", "exp(x)*cos(y) + ln(abs(x) + 1)", {0.7, 0.3}},
        {"sqrt(x*x + y*y)", "atan(y/x) - tan(x/4)", {1.1, -0.6}},
        {"min(x; y) + max(x, 2*y)", "x^y", {1.5, 0.4}},
        {"x*y + c", "xn*y + a*xn^2", {0.6, 0.9}},
        {"abs(x) - sign(y)*floor(x) + x^-2", "-x^2 + 2^x", {-1.7, 0.5}},
    };
    const maps::Params p{1.4, 0.3, 0.2, 0.1};
    for (const Case& c : cases) {
        const auto m = mapOf(c.x, c.y);
        ASSERT_TRUE(m);
        std::vector<xmath::Ext<xmath::Unchecked>> v(m->graph.nodes.size());
        const auto stepAt = [&](double x, double y) {
            // Exact derivatives need the unrounded values: the formulas in long double.
            std::vector<xmath::Ext<xmath::Unchecked>> w(m->graph.nodes.size());
            formula::Inputs in{x, y, p.a, p.b, p.c, p.d, 0, 0};
            formula::evaluate(m->graph, in, 0, m->x, w.data());
            in.xn = w[static_cast<std::size_t>(m->x)].v;
            formula::evaluate(m->graph, in, m->x + 1, m->y, w.data());
            return std::pair{w[static_cast<std::size_t>(m->x)].v,
                             w[static_cast<std::size_t>(m->y)].v};
        };
        const maps::Point next = formula::step(*m, p, c.at, 0, v.data());
        const maps::Jacobian j = formula::jacobian(*m, p, c.at, next);
        const long double h = 1e-7L;
        const auto [xr, yr] = stepAt(c.at.x + h, c.at.y);
        const auto [xl, yl] = stepAt(c.at.x - h, c.at.y);
        const auto [xu, yu] = stepAt(c.at.x, c.at.y + h);
        const auto [xd, yd] = stepAt(c.at.x, c.at.y - h);
        const long double expected[4] = {(xr - xl) / (2 * h), (xu - xd) / (2 * h),
                                         (yr - yl) / (2 * h), (yu - yd) / (2 * h)};
        const long double got[4] = {j.xx, j.xy, j.yx, j.yy};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(static_cast<double>(got[i]), static_cast<double>(expected[i]),
                        1e-6 * (1 + std::fabs(static_cast<double>(expected[i]))))
                << c.x << " / " << c.y << " entry " << i;
    }
}

// Every error in German, with the place where it is.
TEST(Formula, ErrorsSayWhatAndWhere) {
    struct Case {
        const char* x;
        const char* y;
        bool inY;
        int position;
        const char* message;
    };
    const Case cases[] = {
        {"1 + q*x", "y", false, 5, "Unbekannter Name 'q'"},
        {"x", "xn + y", false, 0, nullptr},
        {"xn + y", "x", false, 1, "xn, das neue x, gibt es nur in der Formel für y'"},
        {"", "y", false, 1, "Die Formel ist leer"},
        {"x", "   ", true, 1, "Die Formel ist leer"},
        {"(x + y", "y", false, 1, "Zu dieser '(' fehlt die ')'"},
        {"x + y)", "y", false, 6, "Eine ')' zu viel"},
        {"x + ", "y", false, 5, "Die Formel endet mitten in einem Ausdruck"},
        {"x § y", "y", false, 3, "Hier erwartet die Formel ein Rechenzeichen, nicht '§'"},
        {"x * * y", "y", false, 5,
         "Hier erwartet die Formel eine Zahl, einen Namen oder '(', nicht '*'"},
        {"sin x", "y", false, 5, "sin braucht ihr Argument in Klammern: sin(...)"},
        {"min(x)", "y", false, 6, "min braucht zwei Argumente, getrennt durch ';' oder ','"},
        {"sin(x; y)", "y", false, 6, "sin nimmt nur ein Argument"},
        {"x", "1e5000", true, 1, "Die Zahl 1e5000 ist zu groß"},
        {"x", "y + .", true, 5, "Ein Punkt ohne Ziffern ist keine Zahl"},
        {"x", "y . 2", true, 3, "Hier erwartet die Formel ein Rechenzeichen, nicht '.'"},
        // A product without its '*', and the decimal comma where two arguments were meant.
        {"2x", "y", false, 2,
         "Zwischen '2' und 'x' fehlt ein Rechenzeichen; ein Produkt schreibt man mit '*': 2*x"},
        {"x", "y + sin(x) (y)", true, 12,
         "Zwischen 'sin(x)' und '(' fehlt ein Rechenzeichen; ein Produkt schreibt man mit '*': "
         "sin(x)*("},
        {"max(1,5)", "y", false, 8,
         "max braucht zwei Argumente; '1,5' ist eine Zahl mit Dezimalkomma. Zwischen die "
         "Argumente gehört ';', etwa max(1; 5)"},
        // Helper names: defined once, before their use, seen in y' where defined in x'.
        {"t = 2; t*x", "t*y", false, 0, nullptr},
        {"x", "u = xn*xn; u + y", false, 0, nullptr},
        {"x = 1; x", "y", false, 1, "'x' ist schon vergeben und lässt sich nicht neu definieren"},
        {"t = 1; t = 2; t", "y", false, 8, "'t' ist schon definiert"},
        {"t = 1 + x", "y", false, 10, "Nach der Definition von 't' fehlt ein ';'"},
        {"t = 2;", "y", false, 7, "Nach den Definitionen fehlt die Formel selbst"},
        {"x", "u = 2; u", true, 0, nullptr},
        {"x + u", "u = 2; u", false, 5, "Unbekannter Name 'u'"},
        {"s = t; t = 1; x", "y", false, 5, "Unbekannter Name 't'"},
    };
    for (const Case& c : cases) {
        const auto parsed = formula::parse(c.x, c.y);
        const auto* failure = std::get_if<formula::Failure>(&parsed);
        if (!c.message) {
            EXPECT_EQ(failure, nullptr) << c.x;
            continue;
        }
        ASSERT_NE(failure, nullptr) << c.x << " / " << c.y;
        EXPECT_EQ(failure->error.message, c.message) << c.x << " / " << c.y;
        EXPECT_EQ(failure->error.position, c.position) << c.x << " / " << c.y;
        EXPECT_EQ(failure->inY, c.inY) << c.x << " / " << c.y;
    }
    // Too long, too deep.
    const std::string longText(formula::LongestText + 1, 'x');
    EXPECT_EQ(std::get<formula::Failure>(formula::parse(longText, "y")).error.message,
              "Die Formel ist zu lang (höchstens 2000 Zeichen)");
    const std::string deep = std::string(200, '(') + "x" + std::string(200, ')');
    EXPECT_EQ(std::get<formula::Failure>(formula::parse(deep, "y")).error.message,
              "Die Formel ist zu tief geschachtelt (höchstens 60 Ebenen)");
    // Decimal comma between digits, argument comma elsewhere.
    const auto m = mapOf("min(1,5, x)", "max(x,y)");
    ASSERT_TRUE(m);
    EXPECT_EQ(formula::text(m->graph, m->x), "min(1.5;x)");
    EXPECT_EQ(formula::text(m->graph, m->y), "max(x;y)");
}

// Helper names and the powers ² and ³ are what they stand for written out: the same orbit and
// Jacobian bit for bit, in the graph and in the compiled code; Ikeda's map written with its
// angle once has its published exponents (0.5076, -0.7183 at u = 0.9). A chain of helpers whose
// written-out trees would pass any size runs on the graph, which takes each once.
TEST(Formula, HelpersAndPowersAreWhatTheyStandFor) {
    const auto orbit = [](const char* x, const char* y, maps::Point at, bool compiled) {
        const auto m = mapOf(x, y);
        std::vector<maps::Point> points;
        if (!m) return points;
        const auto code = formula::CompiledStep::compile(*m);
        EXPECT_EQ(static_cast<bool>(code), compiled) << x;
        std::vector<xmath::Ext<xmath::Unchecked>> v(m->graph.nodes.size());
        const maps::Params p{1.4, 0.3, 0, 0};
        for (int k = 1; k <= 2000; ++k) {
            const maps::Point next = formula::step(*m, p, at, k, v.data());
            if (code) {
                formula::CompiledStep::Memory memory(*code);
                EXPECT_TRUE(same(code->step(memory, p, at, k), next)) << x << " step " << k;
                if (k % 101 == 0) {
                    EXPECT_TRUE(same(code->jacobian(memory, p, at, next, k),
                                     formula::jacobian(*m, p, at, next, k)))
                        << x << " step " << k;
                }
            }
            points.push_back(next);
            at = next;
        }
        fpu::clear();
        return points;
    };
    const auto sameOrbits = [](const std::vector<maps::Point>& a,
                               const std::vector<maps::Point>& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](maps::Point u, maps::Point v) { return same(u, v); });
    };
    const char* angle = "0.4 - 6/(1 + x^2 + y^2)";
    const std::string ikedaX = std::string("1 + 0.9*(x*cos(") + angle + ") - y*sin(" + angle + "))";
    const std::string ikedaY = std::string("0.9*(x*sin(") + angle + ") + y*cos(" + angle + "))";
    const char* helperX = "t = 0.4 - 6/(1 + x^2 + y^2); 1 + 0.9*(x*cos(t) - y*sin(t))";
    const char* helperY = "0.9*(x*sin(t) + y*cos(t))";
    EXPECT_TRUE(sameOrbits(orbit(ikedaX.c_str(), ikedaY.c_str(), {0, 0}, true),
                           orbit(helperX, helperY, {0, 0}, true)));
    EXPECT_TRUE(sameOrbits(orbit("1 - a*x² + y", "b*x + 0*y³", {0, 0}, true),
                           orbit("1 - a*x^2 + y", "b*x + 0*y^3", {0, 0}, true)));
    EXPECT_TRUE(sameOrbits(orbit("u = y; v = a*x*x; 1 + u - v", "w = b; w*x", {0, 0}, true),
                           orbit("1 + y - a*x*x", "b*x", {0, 0}, true)));

    ownmaps::Definition d;
    d.x = helperX;
    d.y = helperY;
    const auto added = ownmaps::add(d);
    ASSERT_TRUE(std::holds_alternative<int>(added));
    const analysis::Result r =
        analysis::analyse(std::get<int>(added), Settings{}, analysis::Options{});
    EXPECT_EQ(r.orbitClass, analysis::OrbitClass::Chaotic);
    EXPECT_NEAR(r.lambda1, 0.5076, 0.003);
    EXPECT_NEAR(r.lambda2, -0.7183, 0.003);

    std::string chain = "t0 = x*0.5;";
    for (int i = 1; i <= 40; ++i)
        chain += " t" + std::to_string(i) + " = t" + std::to_string(i - 1) + "*t" +
                 std::to_string(i - 1) + " + 0.1*t" + std::to_string(i - 1) + ";";
    chain += " t40";
    EXPECT_EQ(orbit(chain.c_str(), "0.5*y", {0.1, 0.1}, false).size(), 2000u);
}

// Random and mutated formulas: whatever is typed parses or says why, and what parses steps and
// differentiates without breaking, within the bounds of its size.
TEST(Formula, NoInputBreaksIt) {
    std::mt19937 rng(30);
    const char* const pieces[] = {
        "x",    "y",    "a",     "b",    "c",    "d",     "k",      "xn",    "pi",
        "e",    "1",    "0",     "2,5",  ".5",   "1e308", "1e-320", "+",     "-",
        "*",    "/",    "^",     "(",    ")",    ",",     ";",      " ",     "sin(",
        "cos(", "tan(", "atan(", "exp(", "ln(",  "sqrt(", "abs(",   "sign(", "floor(",
        "min(", "max(", "q",     "§",    "\xff", "^-",    "^0",     "^64",   "^65"};
    const std::string seeds[] = {"1 + y - a*x*x", "y - a*sin(x)", "exp(x)*cos(y)^3",
                                 "min(x; max(y, 2))/(x - y)", "sqrt(abs(x))^y"};
    for (int round = 0; round < 20000; ++round) {
        std::string t[2];
        for (std::string& text : t) {
            if (round % 2) {
                text = seeds[rng() % std::size(seeds)];
                for (int e = 0, edits = 1 + static_cast<int>(rng() % 4); e < edits; ++e) {
                    const std::size_t at = rng() % (text.size() + 1);
                    if (rng() % 2 && at < text.size())
                        text.erase(at, 1);
                    else
                        text.insert(at, pieces[rng() % std::size(pieces)]);
                }
            } else {
                for (int i = 0, n = static_cast<int>(rng() % 24); i < n; ++i)
                    text += pieces[rng() % std::size(pieces)];
            }
        }
        const auto parsed = formula::parse(t[0], t[1]);
        if (const auto* failure = std::get_if<formula::Failure>(&parsed)) {
            EXPECT_FALSE(failure->error.message.empty());
            EXPECT_GE(failure->error.position, 1);
            continue;
        }
        const auto& m = *std::get<std::shared_ptr<const formula::Map>>(parsed);
        EXPECT_LE(m.graph.nodes.size(), formula::MostNodes + 64);
        std::vector<xmath::Ext<xmath::Unchecked>> v(m.graph.nodes.size());
        const maps::Params p{1.4, -0.3, 2, 0.5};
        const maps::Point at{(rng() % 2001) / 1000.0 - 1, (rng() % 2001) / 1000.0 - 1};
        const maps::Point next = formula::step(m, p, at, 3, v.data());
        formula::jacobian(m, p, at, next, 3);
        fpu::clear();
    }
}

// The generated code (step and Jacobian) gives what the graph's evaluation gives, bit for bit: on
// the built-in maps' orbits, on formulas deep enough to need more than the eight x87 registers,
// with calls in them, and on random formulas at random points (faults, infinities and NaN
// included).
TEST(Formula, TheGeneratedCodeComputesWhatTheGraphDoes) {
    const auto sameSteps = [](const char* x, const char* y, maps::Point at, const maps::Params& p,
                              int steps) {
        const auto parsed = formula::parse(x, y);
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const formula::Map>>(parsed)) << x;
        const auto& m = *std::get<std::shared_ptr<const formula::Map>>(parsed);
        const auto code = formula::CompiledStep::compile(m);
        ASSERT_TRUE(code);
        formula::CompiledStep::Memory memory(*code);
        std::vector<xmath::Ext<xmath::Unchecked>> v(m.graph.nodes.size());
        maps::Point a = at, b = at;
        for (int k = 1; k <= steps; ++k) {
            const maps::Point from = a;
            a = formula::step(m, p, a, k, v.data());
            b = code->step(memory, p, b, k);
            ASSERT_TRUE(same(a, b)) << x << " / " << y << " step " << k << ": " << a.x << " " << b.x
                                    << " " << a.y << " " << b.y;
            ASSERT_TRUE(code->hasJacobian());
            ASSERT_TRUE(
                same(formula::jacobian(m, p, from, a, k), code->jacobian(memory, p, from, a, k)))
                << x << " / " << y << " Jacobian at step " << k;
        }
        fpu::clear();
        sameBatch(m, *code, at, p, std::min(steps, 256), std::string(x) + " / " + y);
        sameLanes(*code, at, p, std::min(steps, 256), std::string(x) + " / " + y);
    };
    sameSteps("1 + y - a*x*x", "0,3*x", {0, 0}, {1.4, 0, 0, 0}, 20000);
    sameSteps("y - a*sin(x)", "b - x", {0, 0}, {1.29, 2.91, 0, 0}, 20000);
    sameSteps("x + a*y", "(1 - a*b)*y + 1 - exp(x + a*y) + cos(c*a*k)", {1, 0},
              {0.02, 0.02, 503, 0}, 20000);
    // A balanced tree of depth 8 needs nine registers; with calls and powers inside it.
    std::string deep = "x";
    for (int d = 0; d < 8; ++d)
        deep = "(" + deep + (d % 2 ? "-" : "*") + deep + ")";
    sameSteps(deep.c_str(), "sin(x) + ln(abs(y) + 1) - min(x; y)^3 / max(x, 2)", {0.3, 0.7},
              {1, 2, 3, 4}, 50);
    std::string mixed = "y";
    for (int d = 0; d < 6; ++d)
        mixed = "(sin(" + mixed + ")*(x+" + mixed + "))";
    sameSteps("0.5*x", mixed.c_str(), {0.1, 0.2}, {1, 2, 3, 4}, 50);
    sameSteps("x^-3 + atan(y) - floor(x*10)/10 + sign(y)*tan(x) + x^y", "xn*y - e^x + pi",
              {0.6, 0.4}, {1, 2, 3, 4}, 30);

    std::mt19937 rng(31);
    // Random formulas of the language, of random depth.
    const std::function<std::string(int, bool)> random = [&](int depth, bool inY) -> std::string {
        static const char* const leaves[] = {"x", "y",   "a", "b",     "k",
                                             "1", "2,5", "0", "1e300", "pi"};
        static const char* const unary[] = {"sin", "cos",  "tan", "atan", "exp",
                                            "ln",  "sqrt", "abs", "sign", "floor"};
        static const char* const binary[] = {"+", "-", "*", "/", "^"};
        const unsigned pick = rng() % 8;
        if (depth == 0 || pick < 2)
            return inY && rng() % 5 == 0 ? "xn" : leaves[rng() % std::size(leaves)];
        if (pick < 5)
            return "(" + random(depth - 1, inY) + binary[rng() % std::size(binary)] +
                   random(depth - 1, inY) + ")";
        if (pick == 5) return "-" + random(depth - 1, inY) + "^" + std::to_string(rng() % 7);
        if (pick == 6)
            return std::string(rng() % 2 ? "min(" : "max(") + random(depth - 1, inY) + ";" +
                   random(depth - 1, inY) + ")";
        return std::string(unary[rng() % std::size(unary)]) + "(" + random(depth - 1, inY) + ")";
    };
    int compiled = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string t[2] = {random(1 + static_cast<int>(rng() % 9), false),
                                  random(1 + static_cast<int>(rng() % 9), true)};
        const auto parsed = formula::parse(t[0], t[1]);
        if (!std::holds_alternative<std::shared_ptr<const formula::Map>>(parsed)) continue;
        const auto& m = *std::get<std::shared_ptr<const formula::Map>>(parsed);
        const auto code = formula::CompiledStep::compile(m);
        ASSERT_TRUE(code);
        ++compiled;
        formula::CompiledStep::Memory memory(*code);
        std::vector<xmath::Ext<xmath::Unchecked>> v(m.graph.nodes.size());
        const maps::Params p{1.4, -0.3, 2, 0.5};
        maps::Point a{(rng() % 2001) / 1000.0 - 1, (rng() % 2001) / 1000.0 - 1}, b = a;
        for (int k = 1; k <= 5; ++k) {
            const maps::Point from = a;
            a = formula::step(m, p, a, k, v.data());
            b = code->step(memory, p, b, k);
            ASSERT_TRUE(same(a, b)) << t[0] << " / " << t[1] << " step " << k;
            if (code->hasJacobian()) {
                ASSERT_TRUE(same(formula::jacobian(m, p, from, a, k),
                                 code->jacobian(memory, p, from, a, k)))
                    << t[0] << " / " << t[1] << " Jacobian at step " << k;
            }
        }
        fpu::clear();
        sameBatch(m, *code, b, p, 5, t[0] + " / " + t[1]);
        sameLanes(*code, b, p, 5, t[0] + " / " + t[1]);
        if (code->hasAnalysedLanes()) {
            const maps::Point starts[] = {b, {b.y, b.x}};
            const maps::Params params[] = {p, {p.a - 0.2, p.b, p.c + 1, p.d}};
            sameAnalysedLanes(*code, starts, params, 6, 0, t[0] + " / " + t[1]);
        }
        if (code->hasTangentBatch(true)) {
            SCOPED_TRACE(t[0] + " / " + t[1]);
            for (const int variant : {0, 1, 2, 3})
                sameTangents(*code, b, p, 0.54, 0.84, 1, variant, 6);
        }
    }
    EXPECT_GT(compiled, 100);
}

// The batch that carries an analysis's tangent (and the area's product) through the steps'
// Jacobians does what the analysis does with them, bit for bit, and raises the same flags: the
// power of two taken out where the tangent or the product leaves its range upwards or
// downwards, a zero tangent, a NaN.
TEST(Formula, ABatchCarriesTheTangentAsTheAnalysisDoes) {
    using analysis::kernel::Tangent;
    const struct {
        const char *x, *y;
        maps::Point start;
        long double vx, vy, area;
    } cases[] = {
        {"2*x", "y + x", {1e-30, 1}, 1.5 * 0x1p3998L, 0.25 * 0x1p3998L, 0},      // up
        {"0.25*x", "0.5*y - 0.1*x", {1, 1}, 0x1p-3990L, -0x1p-3991L, 0},         // down
        {"x*x - y", "0.5*x*y", {0.3, 0.2}, 1, 1, 0x1p-3995L},                    // the area down
        {"3*x*y + 1", "y*2 + 1", {0.5, 0.5}, 1, -1, 0x1p3990L},                  // the area up
        {"y", "x", {0.5, 0.7}, 0, 0, 1},                                         // a zero tangent
        {"x*y + 1e4000*0", "y", {0.5, 0.7}, 1, 1, 1},                            // no NaN, yet
        {"x*sqrt(y - 0.75)", "y + 0.01", {0.5, 0.7}, 1, 1, 1},                   // a NaN
        {"1 + y - a*x*x", "0,3*x", {0, 0}, 0.54, 0.84, 1},                       // Henon
        {"y", "y + 0.5*a*(3*y*(1 - y) - (1 - x)*x)", {0.5, 0.5}, 0.54, 0.84, 1}, // Peitgen
    };
    const maps::Params p{1.4, 0.3, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " / " + c.y);
        const auto m = mapOf(c.x, c.y);
        ASSERT_TRUE(m);
        const auto code = formula::CompiledStep::compile(*m);
        ASSERT_TRUE(code && code->hasTangentBatch());
        formula::CompiledStep::Memory memory(*code);
        for (const int variant : {0, 1, 2, 3})
            sameTangents(*code, c.start, p, c.vx, c.vy, c.area, variant, 40);
    }
}

// In lanes, the lane that comes to a point beyond the bound takes no step from it, and the
// others end with the round: x grows by each lane's a.
TEST(Formula, LanesEndWithTheRoundOfTheFirstBeyondTheBound) {
    const auto m = mapOf("x + a", "y");
    ASSERT_TRUE(m);
    const auto code = formula::CompiledStep::compile(*m);
    ASSERT_TRUE(code && code->hasLanes());
    formula::CompiledStep::Memory memory(*code);
    constexpr int L = formula::Frame::Lanes;
    std::vector<maps::Point> rows(L * 257);
    // Lane 2 passes 1e10 at its sixth point (1.2e10), the others later; lane 3 starts beyond.
    const double a[L] = {1e9, 1.5e9, 2e9, 1};
    for (const bool fourth : {false, true}) {
        maps::Params params[L];
        std::int32_t k[L] = {1, 1, 1, 1}, taken[L];
        for (int l = 0; l < L; ++l) {
            params[l] = {a[l], 0, 0, 0};
            rows[static_cast<std::size_t>(l)] = {0, 0};
        }
        if (fourth) rows[3] = {0, 2e10};
        const int rounds = code->lanes(memory, params, k, 256,
                                       formula::CompiledStep::batchBound(1e10), rows.data(), taken);
        EXPECT_EQ(rounds, fourth ? 1 : 7);
        const std::int32_t expected[2][L] = {{-1, -1, 6, -1}, {-1, -1, -1, 0}};
        for (int l = 0; l < L; ++l)
            EXPECT_EQ(taken[l], expected[fourth][l]) << l;
        // The lanes that went on took every step of the rounds.
        EXPECT_EQ(rows[static_cast<std::size_t>(L * rounds)].x, rounds * 1e9);
        fpu::clear();
    }
}

// Analysed orbits side by side carry each lane's tangent (and area) as the analysis carries it
// alone, with the Jacobian's entries in registers (Mira typed) or in slots (a tree too deep for
// that); where a lane comes beyond the bound, it ends before that step's tangent and the other
// takes the round that shows its point. A map without long operations has no such lanes.
TEST(Formula, AnalysedLanesCarryEachLanesTangentAsItsOrbitAlone) {
    std::string deep = "x";
    for (int d = 0; d < 7; ++d)
        deep = "(" + deep + (d % 2 ? "-" : "*") + "(" + deep + ")/(y + 3))";
    const struct {
        std::string x, y;
        maps::Point starts[2];
        maps::Params params[2];
        int n;
    } orbits[] = {
        {"a*x - (1 - a)*2*x*x/(x*x + 1) + b*y",
         "a*xn - (1 - a)*2*xn*xn/(xn*xn + 1) - x",
         {{0.1, 0.1}, {-0.4, 0.3}},
         {{0.2, 1, 0, 0}, {-0.3, 0.95, 0, 0}},
         200},
        {"x + a*y",
         "(1 - a*b)*y + 1 - exp(x + a*y) + cos(c*a*k)",
         {{1, 0}, {0.5, 0.1}},
         {{0.02, 0.02, 503, 0}, {0.03, 0.01, 400, 0}},
         200},
        {deep, "0.5*y + 0.1*x", {{0.3, 0.2}, {0.2, 0.1}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}, 20},
    };
    for (const auto& o : orbits) {
        const auto m = mapOf(o.x.c_str(), o.y.c_str());
        ASSERT_TRUE(m);
        const auto code = formula::CompiledStep::compile(*m);
        ASSERT_TRUE(code);
        sameAnalysedLanes(*code, o.starts, o.params, o.n, 0, o.x, o.n);
    }
    // x grows by each lane's a: 1e10 is within, the point after beyond; the tangent's y doubles.
    const auto m = mapOf("x + a", "y/(0.5 + 0*x)");
    ASSERT_TRUE(m);
    const auto code = formula::CompiledStep::compile(*m);
    ASSERT_TRUE(code);
    const maps::Point zero[] = {{0, 0}, {0, 0}};
    const struct {
        double a0, a1;
        int rounds;
        std::vector<std::int32_t> ended;
    } escapes[] = {
        {1e9, 1, 12, {11, -1}},   // lane 0 at its eleventh point, lane 1 one round more
        {1, 2e9, 7, {-1, 6}},     // lane 1
        {2e9, 2e9, 7, {6, 6}},    // both at once
        {5e8, 5e8, 22, {21, 21}}, // both, later
        {1, 1, 40, {-1, -1}},     // neither
    };
    for (const auto& e : escapes) {
        const maps::Params params[] = {{e.a0, 0, 0, 0}, {e.a1, 0, 0, 0}};
        sameAnalysedLanes(*code, zero, params, 40, 1e10, "x + a, a = " + std::to_string(e.a0),
                          e.rounds, e.ended);
    }
    EXPECT_FALSE(
        formula::CompiledStep::compile(*mapOf("1 + y - a*x*x", "0,3*x"))->hasAnalysedLanes());
}

// A batch takes no step from a point beyond its bound, nor from one with a NaN; without a bound
// it takes them all.
TEST(Formula, ABatchStopsBeforeAPointBeyondItsBound) {
    const struct {
        const char *x, *y;
        maps::Point start;
        int taken; // of 256 steps within 1e10
    } cases[] = {
        {"x + 1e9", "y", {0, 0}, 11},    // 1e10 is within, 1.1e10 beyond
        {"x - 1e9", "y", {0, 0}, 11},    // below -1e10
        {"y", "x - 2e9", {0, 0}, 11},    // in y: -1e10 at the tenth point, -1.2e10 after
        {"x - 1", "sqrt(x)", {2, 0}, 4}, // y becomes NaN at the fourth point
        {"x*x + 1", "y", {1e300, 0}, 0}, // beyond from the start
    };
    for (const auto& c : cases) {
        const auto m = mapOf(c.x, c.y);
        ASSERT_TRUE(m);
        const auto code = formula::CompiledStep::compile(*m);
        ASSERT_TRUE(code && code->hasBatch());
        formula::CompiledStep::Memory memory(*code);
        std::vector<maps::Point> points(257);
        for (const bool bounded : {true, false}) {
            points[0] = c.start;
            const int taken = code->batch(memory, {0, 0, 0, 0}, 1, 256,
                                          bounded ? formula::CompiledStep::batchBound(1e10)
                                                  : formula::CompiledStep::NoBound,
                                          points.data(), nullptr);
            EXPECT_EQ(taken, bounded ? c.taken : 256) << c.x << " / " << c.y;
            fpu::clear();
        }
    }
}

namespace {

// A map whose Jacobian changes with the step: the analysis takes each step's own. x grows by
// 1 + k/10^6 in step k and y halves, so lambda1 over the analysed steps T+1 ... T+K is their mean
// log growth with the tangent's start; a Jacobian of another step number is off by 10^-6.
TEST(Formula, TheAnalysisTakesEachStepsOwnJacobian) {
    ownmaps::Definition d;
    d.x = "x*(1 + k/1000000)";
    d.y = "0.5*y";
    const auto added = ownmaps::add(d);
    ASSERT_TRUE(std::holds_alternative<int>(added));
    const int kind = std::get<int>(added);
    EXPECT_FALSE(catalogue::row(kind).autonomous);
    Settings s;
    s.xo = 1, s.yo = 0;
    analysis::Options o;
    o.transient = 1000;
    o.steps = 1000;
    const analysis::Result r = analysis::analyse(kind, s, o);
    long double sum = std::log(0.540302305868139717400936607442976603L); // cos 1
    for (int k = o.transient + 1; k <= o.transient + o.steps; ++k)
        sum += std::log1p(static_cast<long double>(k) / 1000000);
    EXPECT_NEAR(r.lambda1, static_cast<double>(sum / o.steps), 1e-10);
}

// An orbit ends at the step that faults (a pole, a logarithm of zero) or at the first point
// beyond the bound, early and late, in the transient and in the analysed steps: x counts the
// steps, so the step is known.
TEST(Formula, AnOrbitEndsAtTheStepOfItsFaultOrBeyondTheBound) {
    const struct {
        const char *x, *y;
        double xo;
        std::int64_t escapeStep;
    } cases[] = {
        {"x + 1", "1/(5 - x)", 0, 6},
        {"x + 1", "ln(5 - x)", 0, 6},
        {"x + 1", "1/(700 - x)", 0, 701},
        {"x + 1", "ln(700 - x)", 0, 701},
        {"x + 1", "1/(1500 - x)", 0, 1501},
        {"x + 1", "ln(1500 - x)", 0, 1501},
        {"x + 1", "sqrt(1990.5 - x)", 0, 1992},
        {"2*x", "y", 1, 34},
        {"x + 1e9", "y", 0, 11},
        {"x + 1e7", "y", 0, 1001},
    };
    analysis::Options o;
    o.transient = 1000;
    o.steps = 1000;
    for (const auto& c : cases) {
        ownmaps::Definition d;
        d.x = c.x;
        d.y = c.y;
        const auto added = ownmaps::add(d);
        ASSERT_TRUE(std::holds_alternative<int>(added)) << c.y;
        Settings s;
        s.xo = c.xo, s.yo = 0;
        const analysis::Result r = analysis::analyse(std::get<int>(added), s, o);
        EXPECT_EQ(r.orbitClass, analysis::OrbitClass::Escape) << c.x << " " << c.y;
        EXPECT_EQ(r.escapeStep, c.escapeStep) << c.x << " " << c.y;
        EXPECT_EQ(fpu::pendingAfter(), 0);
    }
}

} // namespace

// The large parts of own maps (graph and code) stay only while something computes with them and
// for the few maps used last; a map wanted again is made again, the same bit for bit.
TEST(Formula, OwnMapsLetGoOfWhatNobodyUses) {
    const auto add = [](int i) {
        ownmaps::Definition d;
        d.name = "Probe " + std::to_string(i);
        d.x = "1 + y - a*x*x + " + std::to_string(i) + "e-9";
        d.y = "0,3*x";
        return std::get<int>(ownmaps::add(d));
    };
    const auto orbitOf = [](const maps::Typed<true>::Constants& c) {
        maps::Point p{0, 0};
        for (int k = 1; k <= 200; ++k)
            p = maps::Typed<true>::step<xmath::Unchecked>(c, p, k);
        return p;
    };
    const maps::Params p{1.4, 0, 0, 0};
    const int first = add(0);
    const maps::Typed<true> map{ownmaps::find(first)};
    const maps::Point before = orbitOf(map.prepare<xmath::Unchecked>(p));
    {
        // Held by a computation, it stays whatever comes after.
        const auto held = map.prepare<xmath::Unchecked>(p);
        const std::weak_ptr<const formula::Map> graph = held.parts.map;
        for (int i = 1; i <= 3 * ownmaps::KeptParts; ++i)
            add(i);
        EXPECT_FALSE(graph.expired());
        EXPECT_LE(ownmaps::partsInMemory(), ownmaps::KeptParts + 1);
    }
    EXPECT_LE(ownmaps::partsInMemory(), ownmaps::KeptParts);
    // Made again from its formulas: the same orbit.
    maps::Point again{};
    EXPECT_NO_FATAL_FAILURE(again = orbitOf(map.prepare<xmath::Unchecked>(p)));
    EXPECT_TRUE(same(before, again));
}

// Every function with a domain raises the map's fault outside it, in the graph's evaluation and
// in the compiled code alike; min and max take a NaN as the invalid operation that made it.
TEST(Formula, FunctionsFaultOutsideTheirDomainWhicheverWayTheyAreTaken) {
    const char* invalid = "Ungültige Gleitkommaoperation";
    const char* division = "Gleitkommadivision durch Null";
    const char* overflow = "Gleitkommaüberlauf";
    const struct {
        const char* x;
        double at;
        const char* fault; // "" for none
    } cases[] = {
        {"ln(x)", -1, invalid},
        {"ln(x)", 0, division},
        {"ln(x)", 2, ""},
        {"max(0,5; ln(x))", -1, invalid},
        {"min(0,5; ln(x))", -1, invalid},
        {"max(0,5; sqrt(x))", -1, invalid},
        {"x^0,5", -2, invalid},
        {"x^(-0,5)", 0, division},
        {"x^1000,5", 1e10, overflow},
        {"x^0,5", 4, ""},
        {"1/x", 0, division},
        {"exp(x)", 20000, overflow},
    };
    for (const auto& c : cases) {
        const auto m = mapOf(c.x, "y");
        ASSERT_TRUE(m);
        const maps::Params p{0, 0, 0, 0};
        const maps::Point at{c.at, 0};
        std::vector<xmath::Ext<xmath::Checked>> v(m->graph.nodes.size());
        EXPECT_EQ(faultOf([&] { formula::step(*m, p, at, 1, v.data()); }), c.fault) << c.x;
        const auto code = formula::CompiledStep::compile(*m);
        ASSERT_TRUE(code);
        formula::CompiledStep::Memory memory(*code);
        fpu::clear();
        maps::Point out = code->step(memory, p, at, 1);
        const unsigned short flags = fpu::pendingAfter(out.x, out.y);
        fpu::clear();
        const std::string compiled = faultOf([&] {
            if (flags) fpu::raise(flags);
        });
        EXPECT_EQ(compiled, c.fault) << c.x << " compiled";
    }
}

// A visitor of a walk that sees nothing.
struct NothingSeen {
    static constexpr bool bounded = false;
    static constexpr bool skipsCycles = false;
    struct Local {};
    Local local() const { return {}; }
    void keep(const Local&) {}
    template <class K>
    void at(Local&, maps::Point, int) {}
    bool settle(Local&, int) { return true; }
    void undo() {}
};

// A map whose step takes long is walked in batches of about a millisecond, so that the pace
// between them (where Esc, a new value or closing the window stop a computation) comes often.
TEST(Formula, SlowMapsAreWalkedInShortBatches) {
    std::string x = "0";
    for (int i = 1; i <= 60; ++i)
        x += " + 0,001*tan(atan(x + " + std::to_string(i) + "*y))";
    ownmaps::Definition d;
    d.name = "Langsam";
    d.x = x;
    d.y = "x";
    const int kind = std::get<int>(ownmaps::add(d));
    const maps::Typed<true> map{ownmaps::find(kind)};
    const walk::MapStep<maps::Typed<true>> st(map, {0, 0, 0, 0});
    NothingSeen visitor;
    std::vector<long long> paces;
    maps::Point p{0.1, 0.2};
    walk::walk(st, p, 1, 3000, visitor, [&](long long done) {
        paces.push_back(done);
        return true;
    });
    ASSERT_GT(paces.size(), 2u);
    // Its steps take some ten microseconds: far fewer than 256 between two paces.
    EXPECT_LT(st.batch, walk::Batch / 2);
    EXPECT_LT(paces.back() - paces[paces.size() - 2], walk::Batch / 2);
}

// Every formula that is accepted parses, differentiates, compiles and takes its steps within a
// stack of 256 KiB: deep chains of operations, the deepest nesting, long derivative trees.
TEST(Formula, EveryAcceptedFormulaNeedsLittleStack) {
    std::string chain = "x";
    while (chain.size() + 2 < formula::LongestText)
        chain += "*x";
    std::string sum = "x";
    while (sum.size() + 4 < formula::LongestText)
        sum += " + x";
    std::string nested = "x";
    for (int i = 0; i < formula::DeepestNesting - 1; ++i)
        nested = "sin(" + nested + "*y)";
    std::string divisions = "x";
    for (int i = 0; i < formula::DeepestNesting - 1; ++i)
        divisions = "(" + divisions + ")/y+x";
    while (divisions.size() + 6 < formula::LongestText)
        divisions += "/(y+x)";
    for (const std::string* x : {&chain, &sum, &nested, &divisions}) {
        struct Work {
            const std::string* x;
            bool parsed = false;
        } work{x};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        const auto body = [](void* arg) -> void* {
            auto* w = static_cast<Work*>(arg);
            auto parsed = formula::parse(*w->x, "x*y");
            if (const auto* m = std::get_if<std::shared_ptr<const formula::Map>>(&parsed)) {
                const auto code = formula::CompiledStep::compile(**m);
                std::vector<xmath::Ext<xmath::Unchecked>> v((*m)->graph.nodes.size());
                const maps::Params p{0.5, 0.25, 0, 0};
                formula::step(**m, p, {0.1, 0.2}, 1, v.data());
                formula::jacobian(**m, p, {0.1, 0.2}, {0.3, 0.4}, 1, v.data());
                if (code) {
                    formula::CompiledStep::Memory memory(*code);
                    code->step(memory, p, {0.1, 0.2}, 1);
                    if (code->hasJacobian()) code->jacobian(memory, p, {0.1, 0.2}, {0.3, 0.4}, 1);
                }
                fpu::clear();
                w->parsed = true;
            }
            return nullptr;
        };
        ASSERT_EQ(pthread_create(&thread, &attr, body, &work), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_TRUE(work.parsed) << x->substr(0, 40);
    }
}
