/*
 * Checks the drawing core from single map steps up to whole runs. Small helpers load an entry's
 * preset, take one checked step and supply an image; a run paints black pixels into it, and the
 * tests count them or compare them with points replotted through the checked step and mapping.
 * Arithmetic faults are collected as message texts, and pixels set before a fault must still be
 * there afterwards. Two division-free column mappings are also held against the checked one.
 * Floating-point exception flags are shared between tests, which is why one helper clears them
 * when it ends.
 */
#include "Catalogue.h"
#include "FaultOf.h"
#include "Mapping.h"
#include "Maps.h"
#include "Run.h"
#include "Ticks.h"
#include "Walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using xmath::Checked;

namespace {

Settings presetSettings(int kind) {
    Settings s;
    catalogue::applyPreset(kind, s);
    return s;
}

// One checked step of entry kind's map, k its number.
maps::Point stepOf(int kind, const Settings& s, maps::Point p, int k = 1) {
    // Stays at zero when the entry is not of the Orbit family, so results of stepOf mean something
    // only for orbit kinds.
    maps::Point next{};
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit)
            next = walk::MapStep<M>(map, {s.a, s.b, s.c, s.d}).template apply<Checked>(p, k);
    });
    return next;
}

// A 701 x 701 image to run into, as the paint area has.
struct Canvas {
    QImage image{701, 701, QImage::Format_RGB32};
    Canvas() { image.fill(Qt::white); }
    gfx::Raster raster() { return gfx::rasterOf(image); }
    // Counts pixels equal to opaque black, the value the replots write as well. Points that fall
    // on the same pixel count once.
    int black() const {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == 0xFF000000u;
        return n;
    }
    // Finds the pixel through the checked mapping. The result is not clamped, so the point has to
    // lie inside the window, or a position outside the image is read.
    bool at(long double x, long double y, const Settings& s) const {
        const long long c = mapping::screenX<Checked>(x, s.xa, s.xe, 701);
        const long long r = mapping::screenY<Checked>(y, s.ya, s.ye, 701);
        return image.pixel(int(c), int(r)) == 0xFF000000u;
    }
};

TEST(Maps, FirstStepsFromThePresets) {
    // A coordinate and how far it may lie from the value given (0: exactly).
    struct Near {
        double v, within;
    };
    struct Step {
        Near x, y;
    };
    const double e = std::exp(1.0);
    // Kind 2 shows how a row reads: from (2.4, -1.7) the first step gives x = 1 + 1.7 + 2.4 = 5.1
    // and y = the old x = 2.4, the second x = 1 - 2.4 + 5.1 = 3.7 and y = 5.1.
    const struct {
        int kind;
        maps::Point from;
        std::vector<Step> then; // the points after steps 1, 2, ...
    } cases[] = {
        {0, {0.5, 0.5}, {{{0.5, 0}, {0.9, 1e-15}}, {{0.9, 1e-15}, {0.916, 5e-4}}}},
        {1, {0, 0}, {{{1, 0}, {0, 0}}, {{1 - 1.4, 0}, {static_cast<double>(0.3L), 0}}}},
        {2, {2.4, -1.7}, {{{5.1, 1e-15}, {2.4, 0}}, {{3.7, 1e-14}, {5.1, 1e-15}}}},
        {3, {0.4, 0.5}, {{{0.746, 5e-4}, {0.695, 5e-4}}}},
        {4,
         {0, 0},
         {{{0, 0}, {21, 0}},
          {{21, 0}, {21, 0}},
          {{21 - std::sqrt(67.0 * 21 - 118), 1e-13}, {0, 0}}}},
        {4, {-0.0, 5}, {{{5, 0}, {21, 0}}}}, // sign(-0) is 0
        {6, {1, 0}, {{{1, 0}, {1.0 / 16, 0}}, {{1 - 1.0 / 256, 0}, {1.0 / 8, 0}}}},
        {7, {0.5, 0.5}, {{{0.51, 1e-15}, {0.48, 1e-15}}}},
        {9, {0, 0}, {{{0, 0}, {2.91, 0}}, {{2.91, 0}, {2.91, 0}}}},
        {10, {1, 0}, {{{1, 0}, {1 - e + std::cos(0.02 * 503), 1e-14}}}},
        {10, {1, 0}, {{{1, 0}, {-2.52, 0.005}}}},
        {11, {0.1, 0.1}, {{{3.13e-2, 5e-5}, {-0.115, 5e-4}}}},
        {12, {0.05, 0.4}, {{{-0.399, 5e-4}, {4.10e-2, 5e-5}}}},
    };
    for (const auto& c : cases) {
        const Settings s = presetSettings(c.kind);
        maps::Point p = c.from;
        int k = 1;
        // The computed point, not the expected one, goes into the next step, so the tolerances of
        // later steps have to cover the rounding of earlier ones.
        for (const Step& expected : c.then) {
            p = stepOf(c.kind, s, p, k);
            EXPECT_NEAR(p.x, expected.x.v, expected.x.within) << c.kind << " step " << k;
            EXPECT_NEAR(p.y, expected.y.v, expected.y.within) << c.kind << " step " << k;
            ++k;
        }
    }

    // The expected pair is the sine and cosine of 91.3 degrees, so prepare has to convert the
    // angle to radians.
    const auto rot = maps::Henon2::prepare<Checked>({91.3, 0, 0, 0});
    EXPECT_NEAR(rot.s, 1 - 2.57e-4, 5e-7);
    EXPECT_NEAR(rot.c, -2.27e-2, 5e-5);

    // One cell is 90 / 1000 = 0.09 wide, so the first point is (-14.91, -19.91). The squares add
    // up to 222.3081 + 396.4081 = 618.7162, and 618 shows that the sum is truncated, not rounded.
    // With y = -19.82 it is 615.14, hence 615.
    const maps::Params grid{-15, -20, 90, 1000};
    const double X = maps::Tapete::x<Checked>(grid, 1);
    EXPECT_EQ(maps::Tapete::sum<Checked>(X, maps::Tapete::y<Checked>(grid, 1)), 618);
    EXPECT_EQ(maps::Tapete::sum<Checked>(X, maps::Tapete::y<Checked>(grid, 2)), 615);

    const auto q = maps::Lissajous::at<Checked>(1);
    EXPECT_NEAR(q.x, 0.0998, 5e-5);
    EXPECT_NEAR(q.y, 0.999, 5e-4);
    // Exact equality: the sine is taken in long double and rounded to double once. A sine taken in
    // double could differ in the last bit.
    EXPECT_EQ(q.x, static_cast<double>(std::sin(0.1L)));
}

TEST(Maps, MiraUsesTheMinusAndTheNewX) {
    const double t = 0.1;
    // For t = 0.1 this is -0.04 - 0.028 / 1.01 = -0.0677; a plus sign would give -0.0123.
    const double expected = -0.4 * t - (1.4 * 2 * t * t) / (t * t + 1);
    EXPECT_NEAR(maps::Mira::f<Checked>(-0.4, t), expected, 1e-16);
    // y' takes f of the new x.
    const maps::Point p = stepOf(11, presetSettings(11), {t, t});
    EXPECT_EQ(p.y, maps::Mira::f<Checked>(-0.4, p.x) - t);
}

TEST(Run, TickSteps) {
    // Small positive values are rounded to one leading digit, with ties going to the even digit:
    // 2.5 gives 2 and 3.5 gives 4. The double 0.95 lies just below the tie and gives 0.9. From
    // 0.0005 down the step becomes 0, while 12345 and 1e300 come back unchanged.
    const struct {
        double v, step;
    } cases[] = {{0.16, 0.2}, {0.95, 0.9},   {2.5, 2},       {3.5, 4},        {10.5, 10},
                 {190, 200},  {9999, 10000}, {12345, 12345}, {0.0006, 0.001}, {0.0005, 0},
                 {0.0004, 0}, {-0.3, -0.3},  {0, 0},         {1e300, 1e300}};
    for (const auto& c : cases)
        EXPECT_EQ(run::TickStep(c.v), c.step) << c.v;
    // Preset windows: 1.6 / 10, 1900 / 10, 100 / 10 and 105 / 10.
    EXPECT_EQ(run::TickStep(0.16), 0.2);
    EXPECT_EQ(run::TickStep(190), 200);
    EXPECT_EQ(run::TickStep(10), 10);
    EXPECT_EQ(run::TickStep(10.5), 10);
    EXPECT_EQ(faultOf([] { run::TickStep(-1e17); }), "Ungültige Gleitkommaoperation");
}

TEST(Run, DepthZeroNegativeAndOne) {
    // The kinds include the pattern (5) and the curve (8) besides orbits, since a depth of zero or
    // less has to draw nothing whichever way an entry is drawn.
    for (const int kind : {0, 5, 8, 12}) {
        Settings s = presetSettings(kind);
        for (const int n : {0, -5}) {
            Canvas c;
            s.n = n;
            run::iterate(kind, s, c.raster());
            EXPECT_EQ(c.black(), 0) << kind;
        }
    }
    Settings s = presetSettings(0);
    // With depth 1 an orbit shows just its starting point, because a point is plotted before the
    // step that follows it.
    s.n = 1;
    Canvas one;
    run::iterate(0, s, one.raster());
    EXPECT_EQ(one.black(), 1);
    EXPECT_TRUE(one.at(0.5, 0.5, s));

    Settings l = presetSettings(8);
    l.n = 1;
    Canvas curve;
    run::iterate(8, l, curve.raster());
    EXPECT_EQ(curve.black(), 1);
    // The curve starts at index 1, not 0: its first point is (sin 0.1, cos 0.05), the one
    // Lissajous::at(1) returns.
    EXPECT_TRUE(curve.at(std::sin(0.1L), std::cos(0.05L), l));

    Settings t = presetSettings(5);
    t.n = 1;
    t.xa = -20, t.xe = 80, t.ya = -25, t.ye = 80;
    Canvas column;
    run::iterate(5, t, column.raster());
    // The first cell lies one step of 90 / 1000 = 0.09 from the corner (-15, -20). Depth 1 may set
    // more than one pixel here, so the count is only bounded from below.
    EXPECT_TRUE(column.at(-15 + 0.09, -20 + 0.09, t));
    EXPECT_GT(column.black(), 0);

    Canvas none;
    run::iterate(-1, presetSettings(0), none.raster());
    run::iterate(catalogue::Count, presetSettings(0), none.raster());
    EXPECT_EQ(none.black(), 0);

    // A run without points leaves no fault behind, even with a degenerate window.
    Settings flat = presetSettings(0);
    flat.ye = flat.ya;
    flat.xe = flat.xa;
    for (const int kind : {-1, 0, 5, 8}) {
        // Kind -1 gets a positive depth so that the invalid kind alone has to stop the run; the
        // other kinds are stopped by depth 0. In both cases the zero-width window must not be
        // divided by, or a flag would stay pending.
        flat.n = kind == -1 ? 5 : 0;
        run::iterate(kind, flat, none.raster());
        EXPECT_EQ(fpu::pendingAfter(), 0) << kind;
    }
}

TEST(Run, EveryPresetDrawsItsAttractor) {
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        Canvas c;
        run::iterate(kind, presetSettings(kind), c.raster());
        // A low bound that only catches blank or nearly blank pictures; it says nothing about the
        // shape.
        EXPECT_GT(c.black(), 200) << catalogue::entryName(kind);
    }
}

TEST(Run, TheFastPathDrawsWhatTheCheckedFormulasGive) {
    // Re-plot with the checked step and PlotPoint's mapping: the first points of Henon, and
    // Lineares System, whose orbit comes to rest on the origin, where the run stops stepping.
    for (const auto& [kind, n] : {std::pair{1, 2000}, std::pair{7, 200000}}) {
        Settings s = presetSettings(kind);
        s.n = n;
        Canvas fast, slow;
        run::iterate(kind, s, fast.raster());
        maps::Point p{s.xo, s.yo};
        // Plot first, then step, so the start is point 1. The step after the last plot has no
        // effect on the image, and i is passed on as the step number.
        for (int i = 1; i <= s.n; ++i) {
            const long long r = mapping::screenY<Checked>(p.y, s.ya, s.ye, 701);
            const long long col = mapping::screenX<Checked>(p.x, s.xa, s.xe, 701);
            if (col >= 0 && col < 701 && r >= 0 && r < 701)
                slow.image.setPixel(int(col), int(r), 0xFF000000u);
            p = stepOf(kind, s, p, i);
        }
        EXPECT_EQ(fast.image, slow.image) << kind;
    }
}

TEST(Run, FaultsStopTheRunAtTheFaultingOperation) {
    const std::string div = "Gleitkommadivision durch Null";
    const std::string inv = "Ungültige Gleitkommaoperation";
    const std::string ovf = "Gleitkommaüberlauf";
    struct Case {
        int kind;
        Settings s;
        std::string message;
        int pointsBefore; // pixels that must be set before the fault
    };
    std::vector<Case> cases;
    {
        // The cell size is a quotient: a nonzero numerator over 0 reports a division by zero, 0
        // over 0 an invalid operation.
        Settings s = presetSettings(5);
        s.d = 0;
        cases.push_back({5, s, div, 0});
        s.c = 0;
        cases.push_back({5, s, inv, 0});
    }
    {
        // The window has no width. The starting x differs from its edge, so nonzero / 0 is a
        // division by zero; once x equals the edge it is 0 / 0, which is invalid.
        Settings s = presetSettings(0);
        s.xe = s.xa;
        cases.push_back({0, s, div, 0});
        s.xo = s.xa;
        cases.push_back({0, s, inv, 0});
    }
    {
        // Henon escaping from (10, 0): its pixel values leave the 64-bit range first.
        Settings s = presetSettings(1);
        // The first step already gives 1 + 3 * 100 = 301 and the square keeps growing. The points
        // lie outside the preset window, so no pixel is expected before the fault.
        s.a = -3;
        s.xo = 10;
        s.yo = 0;
        cases.push_back({1, s, inv, 0});
    }
    {
        // Henon overflows the double range once the square outgrows it.
        Settings s = presetSettings(1);
        // The huge window keeps the mapping from failing first, so the starting point is drawn.
        // The step then needs 1e200 * (1e100)^2 = 1e400, beyond the double limit of about 1.8e308.
        s.xa = -1e300, s.xe = 1e300, s.ya = -1e300, s.ye = 1e300;
        s.a = 1e200;
        s.xo = 1e100;
        s.yo = 0;
        cases.push_back({1, s, ovf, 1});
    }
    {
        // Toda: exp(x + a*y) beyond the double range.
        Settings s = presetSettings(10);
        s.xa = -1e300, s.xe = 1e300, s.ya = -1e300, s.ye = 1e300;
        // The largest exponent whose exponential fits a double is about 709.78, so 711 overflows
        // in the first step, after the starting point has been drawn.
        s.xo = 711;
        s.yo = 0;
        cases.push_back({10, s, ovf, 1});
    }
    {
        // Tapete: X^2 + Y^2 reaches 2^63.
        Settings s = presetSettings(5);
        // (4e9)^2 = 1.6e19 already exceeds 2^63, about 9.2e18. The wide x window keeps the column
        // mapping from faulting before the sum does.
        s.a = 4e9;
        s.xa = -1e300, s.xe = 1e300;
        cases.push_back({5, s, inv, 0});
    }
    {
        // Mira overflows in the stored value of MiraF.
        Settings s = presetSettings(11);
        // The product 1e300 * 1e10 = 1e310 does not fit a double, so the first step faults after
        // one point.
        s.a = 1e300;
        s.xo = 1e10;
        s.xa = -1e300, s.xe = 1e300, s.ya = -1e300, s.ye = 1e300;
        cases.push_back({11, s, ovf, 1});
    }
    for (const Case& c : cases) {
        Canvas canvas;
        EXPECT_EQ(faultOf([&] { run::iterate(c.kind, c.s, canvas.raster()); }), c.message)
            << catalogue::entryName(c.kind);
        EXPECT_EQ(canvas.black(), c.pointsBefore) << catalogue::entryName(c.kind);
    }
}

TEST(Run, NoPointAfterAFaultMidway) {
    Settings s = presetSettings(1);
    // The wider window makes the start of the escape visible: x goes 2, 1 - 1.4 * 4 = -4.6, then
    // about -28, so two points fall inside before the orbit leaves.
    s.xa = -10, s.xe = 10, s.ya = -10, s.ye = 10;
    s.a = 1.4;
    s.xo = 2;
    s.yo = 0;
    s.n = 100;
    // Henon from (2, 0) escapes: every point is set until the mapping leaves the 64-bit range,
    // none after.
    maps::Point p{s.xo, s.yo};
    Canvas expected;
    std::string fault;
    for (int i = 1; i <= s.n && fault.empty(); ++i) {
        fault = faultOf([&] {
            // Both coordinates are mapped before the pixel is set, so a fault in either leaves
            // this point undrawn.
            const long long r = mapping::screenY<Checked>(p.y, s.ya, s.ye, 701);
            const long long col = mapping::screenX<Checked>(p.x, s.xa, s.xe, 701);
            if (col >= 0 && col < 701 && r >= 0 && r < 701)
                expected.image.setPixel(int(col), int(r), 0xFF000000u);
            p = stepOf(1, s, p, i);
        });
    }
    // Guards the comparison: without a fault in the replot, the test would say nothing about
    // stopping midway.
    ASSERT_FALSE(fault.empty());
    Canvas actual;
    EXPECT_EQ(faultOf([&] { run::iterate(1, s, actual.raster()); }), fault);
    EXPECT_EQ(actual.image, expected.image);
    EXPECT_GT(actual.black(), 0);
}

TEST(Run, RepaintsWhileALongRunGoesOn) {
    Settings s = presetSettings(2);
    s.n = 20'000'000;
    Canvas c;
    int calls = 0;
    run::iterate(2, s, c.raster(), [&](double) {
        ++calls;
        return true;
    });
    EXPECT_GT(calls, 0);
}

} // namespace

namespace {

// An axis may decline a value by returning false; only the values it accepts have to match the
// checked mapping. A fast path that declines more often is slower but still passes here.
template <class Axis>
void agreesWithTheDivision() {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(-3, 3);
    struct Window {
        long double a, e;
        int size;
    };
    // Besides ordinary windows there are a reversed one, one near the bottom of the double range
    // and one of two pixels, where size - 1 is just 1.
    const Window windows[] = {{0, 8, 701},   {-1.5, 1.5, 701}, {-0.3, 0.5, 701},
                              {2, -2, 701},  {-950, 950, 701}, {1e-300L, 3e-300L, 843},
                              {-0.1, 1.5, 2}};
    for (const Window& w : windows) {
        const auto axis = Axis::columns(w.a, w.e, w.size);
        std::vector<double> values;
        // The factor (unit + 0.5) / 2 runs from -1.25 to 1.75, so values fall inside the window
        // and well beyond both edges.
        for (int i = 0; i < 20000; ++i)
            values.push_back(static_cast<double>(w.a + (w.e - w.a) * (unit(rng) + 0.5L) / 2));
        // Exact halves of a pixel and their neighbours.
        for (int px = -3; px < w.size + 3; ++px) {
            // At half pixels the rounded column changes, so one unit in the last place decides the
            // result there. The range starts at -3 to cover positions left of the image.
            const double v = static_cast<double>(w.a + (px + 0.5L) * (w.e - w.a) / (w.size - 1));
            values.push_back(v);
            values.push_back(std::nextafter(v, 1e300));
            values.push_back(std::nextafter(v, -1e300));
        }
        for (const double v : values) {
            long long fast;
            const long long exact = mapping::screenX<Checked>(v, w.a, w.e, w.size);
            if (axis.pixel(v, fast)) {
                ASSERT_EQ(fast, exact) << v;
            }
        }
    }
    long long out;
    EXPECT_FALSE(Axis::columns(0, 8, 701).pixel(1, out)); // 87.5 takes the division
    EXPECT_FALSE(Axis::columns(1, 1, 701).pixel(1, out)); // a degenerate window too
    // Drops any exception flags raised above, so that a later pendingAfter does not report them.
    fpu::clear();
}

TEST(Run, DivisionFreeMappingAgreesWithTheDivision) {
    agreesWithTheDivision<mapping::FastAxisX87>();
    agreesWithTheDivision<mapping::FastAxisSse>();
}

TEST(Run, TapeteFaultsInItsTables) {
    Settings s = presetSettings(5);
    s.ye = s.ya;
    Canvas c;
    EXPECT_EQ(faultOf([&] { run::iterate(5, s, c.raster()); }), "Gleitkommadivision durch Null");
    EXPECT_EQ(c.black(), 0);
    // A window one unit in the last place high: rows above Y = 26.7 leave the 64-bit range.
    s = presetSettings(5);
    s.ya = -19.95;
    // Neighbouring doubles near 19.95 are 2^-48 apart, so the scaled row reaches 2^63 once Y lies
    // about 47 above the lower edge.
    s.ye = std::nextafter(-19.95, 0.0);
    Canvas d;
    EXPECT_EQ(faultOf([&] { run::iterate(5, s, d.raster()); }), "Ungültige Gleitkommaoperation");
}

} // namespace
