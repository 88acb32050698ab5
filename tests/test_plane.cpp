// The parameter plane: each pixel the analysis of its values, the same data whatever the threads
// and the passes, the picture's colours and legend, the data file.
#include "Axes.h"
#include "Catalogue.h"
#include "NumText.h"
#include "Plane.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

Picture planeOf(int kind, int width, int height) {
    Picture p;
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    PlaneView& v = p.show(plane::defaults(kind, p.settings));
    v.width = width;
    v.height = height;
    v.depth.steps = 500;
    return p;
}

QByteArray csvOf(const plane::Plane& plane) {
    QByteArray all;
    plane::writeCsv(plane, [&](const QByteArray& b) { all += b; });
    return all;
}

// The threads that share out a grid's items are kept from one call to the next: every item runs
// once, with its own caller's control words, also where callers share them at the same time; an
// item's exception reaches its caller once no other item of the call runs; cancel stops the rest.
TEST(Pool, ItemsOnceWithTheirCallersControlWordsAndExceptionsReachTheCaller) {
    const std::atomic<bool> never{false};
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&, c] {
            pool::FpuControl control = pool::FpuControl::current();
            control.x87 =
                static_cast<unsigned short>((control.x87 & ~0x300) | (c % 2 ? 0x200 : 0x300));
            for (int round = 0; round < 20; ++round) {
                std::vector<std::atomic<int>> seen(500);
                pool::forEach(500, 0, control, never, [&](int i) {
                    unsigned short cw = 0;
                    asm volatile("fnstcw %0" : "=m"(cw));
                    if (cw != control.x87) ++wrong;
                    ++seen[static_cast<std::size_t>(i)];
                });
                for (const std::atomic<int>& n : seen)
                    if (n != 1) ++wrong;
            }
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);

    const pool::FpuControl control = pool::FpuControl::current();
    std::atomic<int> running{0}, after{0};
    EXPECT_THROW(pool::forEach(2000, 0, control, never,
                               [&](int i) {
                                   ++running;
                                   if (i == 7) {
                                       --running;
                                       throw std::runtime_error("item 7");
                                   }
                                   std::this_thread::sleep_for(std::chrono::microseconds(50));
                                   --running;
                               }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0);

    std::atomic<bool> cancel{false};
    pool::forEach(100000, 0, control, cancel, [&](int) {
        ++after;
        cancel = true;
    });
    EXPECT_LE(after.load(), pool::cores());
}

TEST(Plane, EveryPixelIsTheAnalysisOfItsValues) {
    for (const int kind : {1, 3, 9, 11}) {
        plane::Plane plane(planeOf(kind, 37, 23));
        const std::atomic<bool> never{false};
        plane.computeAll(2, never);
        ASSERT_TRUE(plane.complete());
        analysis::Options o;
        o.transient = plane.view().depth.transient;
        o.steps = plane.view().depth.steps;
        for (const auto& [x, y] : {std::pair{0, 0}, {36, 22}, {18, 11}, {5, 17}, {31, 2}}) {
            const Settings s = plane::settingsOf(plane.picture(), x, y);
            EXPECT_EQ(valueOf(s, plane.view().p), plane::pOf(plane.view(), x));
            const analysis::Result r = analysis::analyse(kind, s, o);
            const plane::Cell& c = plane.cell(x, y);
            EXPECT_EQ(c.orbitClass, r.orbitClass) << kind << " at " << x << ", " << y;
            EXPECT_EQ(c.period, r.period);
            EXPECT_EQ(c.doubt, r.doubt);
            EXPECT_TRUE(c.cycleType == r.cycleType);
            if (r.orbitClass != analysis::OrbitClass::Escape) {
                EXPECT_EQ(std::memcmp(&c.lambda1, &r.lambda1, sizeof(double)), 0);
                // The plane carries one tangent vector: its lambda2 is the mean of ln |det J|
                // less lambda1, the orbit analysis's that of the second vector.
                EXPECT_NEAR(c.lambda2, r.lambda2, 1e-9 * (1 + std::fabs(r.lambda2)));
            }
        }
        // The edges are the ends of the ranges; q grows upwards.
        EXPECT_EQ(plane::pOf(plane.view(), 0), plane.view().pRange.from);
        EXPECT_EQ(plane::pOf(plane.view(), 36), plane.view().pRange.to);
        EXPECT_EQ(plane::qOf(plane.view(), 0), plane.view().qRange.to);
        EXPECT_EQ(plane::qOf(plane.view(), 22), plane.view().qRange.from);
    }
}

// Henon's flips, where a cycle of period p hands over to one of 2p, by Newton's continuation of
// its cycles. Just below each, the orbit approaches its p-cycle along a multiplier near -1: at
// T = K = 1000 it returns within the tolerance after 2p steps, not after p, but no pixel is
// called periodic with 2p.
TEST(Plane, NoFalseDoublingJustBelowTheFlips) {
    const struct {
        double flip;
        int period; // below the flip
    } flips[] = {{0.3675, 1}, {0.9125, 2}, {1.025855405074, 4}, {1.051125662035, 8}};
    for (const auto& f : flips) {
        Picture p = planeOf(1, 60, 3);
        PlaneView& v = *p.view<PlaneView>();
        v.p = Value::A, v.q = Value::Xo;
        v.pRange = {f.flip - 2e-3 * (f.period == 1 ? 1 : 1.0 / f.period), f.flip - 1e-7};
        v.qRange = {-0.05, 0.05};
        v.depth.steps = 1000;
        plane::Plane plane(p);
        const std::atomic<bool> never{false};
        plane.computeAll(2, never, false);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 60; ++x) {
                const plane::Cell& c = plane.cell(x, y);
                const std::string where = std::to_string(f.flip) + " column " + std::to_string(x);
                EXPECT_NE(c.period, 2 * f.period) << where;
                EXPECT_NE(c.orbitClass, analysis::OrbitClass::Quasiperiodic) << where;
                if (c.orbitClass == analysis::OrbitClass::Periodic ||
                    c.orbitClass == analysis::OrbitClass::Converging) {
                    EXPECT_EQ(c.period, f.period) << where;
                }
            }
    }
}

// The plane's classes against an independent look at each orbit in plain long double: its cycle
// found by walking on 200 times longer (where it settles within 1e-12), its lambda1 from one
// tangent vector normalised at every step. A pixel called periodic or converging settles on a
// cycle of that period; one called chaotic has a positive lambda1 and settles on no cycle.
TEST(Plane, ClassesAgreeWithAnIndependentLookAtTheOrbit) {
    Picture p = planeOf(1, 12, 10);
    PlaneView& v = *p.view<PlaneView>();
    v.p = Value::A, v.q = Value::Xo;
    v.pRange = {0.3, 1.3}, v.qRange = {-0.5, 0.5};
    v.depth.steps = 1000;
    plane::Plane plane(p);
    const std::atomic<bool> never{false};
    plane.computeAll(2, never, false);
    int checked = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const plane::Cell& c = plane.cell(x, y);
            const Settings s = plane::settingsOf(p, x, y);
            const long double a = s.a;
            long double px = s.xo, py = s.yo, vx = 1, vy = 0, sum = 0;
            bool escaped = false;
            const long steps = 200L * (v.depth.transient + v.depth.steps);
            for (long t = 0; t < steps && !escaped; ++t) {
                const long double nx = 1 + py - a * px * px, ny = 0.3L * px;
                const long double wx = -2 * a * px * vx + vy, wy = 0.3L * vx;
                const long double n = std::sqrt(wx * wx + wy * wy);
                sum += std::log(n);
                vx = wx / n, vy = wy / n;
                px = nx, py = ny;
                escaped = !(std::fabs(px) < 1e10);
            }
            const std::string where = std::to_string(x) + ", " + std::to_string(y);
            if (escaped) {
                EXPECT_EQ(c.orbitClass, analysis::OrbitClass::Escape) << where;
                continue;
            }
            // The period it settles on after all those steps, if any.
            int period = 0;
            long double qx = px, qy = py;
            for (int q = 1; q <= 64 && period == 0; ++q) {
                const long double nx = 1 + qy - a * qx * qx, ny = 0.3L * qx;
                qx = nx, qy = ny;
                if (std::fabs(qx - px) <= 1e-12L && std::fabs(qy - py) <= 1e-12L) period = q;
            }
            const double lambda1 = static_cast<double>(sum / steps);
            switch (c.orbitClass) {
            case analysis::OrbitClass::Periodic:
            case analysis::OrbitClass::Converging:
                EXPECT_EQ(period, c.period) << where;
                ++checked;
                break;
            case analysis::OrbitClass::Chaotic:
                EXPECT_EQ(period, 0) << where;
                EXPECT_GT(lambda1, 0.05) << where;
                ++checked;
                break;
            default:
                break;
            }
        }
    EXPECT_GT(checked, 60);
}

// No cycle attracts in a map that keeps areas: no pixel of their planes converges.
TEST(Plane, MapsThatKeepAreasConvergeNowhere) {
    for (const char* name : {"martin", "gingerbreadman", "martin2", "henon2", "mira"}) {
        const int kind = [&] {
            for (int k = 0; k < catalogue::Count; ++k)
                if (std::string(catalogue::row(k).shortName) == name) return k;
            return -1;
        }();
        Picture p = planeOf(kind, 24, 24);
        if (std::string(name) == "mira") {
            p.settings.b = 1; // Mira keeps areas with b = 1: its plane over a and xo
            PlaneView& v = *p.view<PlaneView>();
            v.q = Value::Xo;
            v.qRange = defaultRange(p.settings, Value::Xo);
        }
        p.view<PlaneView>()->depth.steps = 1000;
        plane::Plane plane(p);
        const std::atomic<bool> never{false};
        plane.computeAll(2, never, false);
        int converging = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                converging += plane.cell(x, y).orbitClass == analysis::OrbitClass::Converging;
        EXPECT_EQ(converging, 0) << name;
    }
}

TEST(Plane, TheSameDataWhateverTheThreadsAndThePasses) {
    const Picture p = planeOf(3, 70, 45);
    const std::atomic<bool> never{false};
    plane::Plane one(p), four(p), single(p);
    one.computeAll(1, never);
    four.computeAll(4, never);
    single.computeAll(4, never, false);
    const QByteArray csv = csvOf(one);
    EXPECT_EQ(csvOf(four), csv);
    EXPECT_EQ(csvOf(single), csv);
    // The header, then a line per pixel, from the top left.
    const QList<QByteArray> lines = csv.split('\n');
    EXPECT_EQ(
        lines.front(),
        "p,q,class,period,lambda1,lambda1Error,lambda2,lambda2Error,kind,reason,transientChaos");
    EXPECT_EQ(lines.size(), 1 + 70 * 45 + 1);
    EXPECT_TRUE(lines[1].startsWith("0.842,2.526,"));
    EXPECT_EQ(plane::picture(one), plane::picture(single));
}

TEST(Plane, APassComputesWhatTheCoarserOnesLeft) {
    const Picture p = planeOf(1, 70, 45);
    plane::Plane plane(p);
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    std::atomic<int> rows{0};
    plane.computePass(32, 2, control, never, &rows);
    EXPECT_EQ(rows.load(), 2); // rows 0 and 32
    EXPECT_EQ(plane.rowDone(32), 32);
    EXPECT_EQ(plane.rowDone(16), 0);
    EXPECT_TRUE(plane.cell(64, 32).done);
    EXPECT_FALSE(plane.cell(16, 32).done);
    plane.computePass(16, 2, control, never, &rows);
    EXPECT_TRUE(plane.cell(16, 32).done);
    EXPECT_EQ(plane.rowDone(32), 16);
    EXPECT_FALSE(plane.complete());
    // A set cancel flag starts no row.
    const std::atomic<bool> stop{true};
    plane.computePass(1, 2, control, stop, &rows);
    EXPECT_EQ(plane.rowDone(1), 0);
}

// The distance of two colours in CIELAB (D65), as the eye tells them apart.
double labDistance(QRgb a, QRgb b) {
    const auto lab = [](QRgb c) {
        const auto lin = [](int v) {
            const double u = v / 255.0;
            return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
        };
        const double r = lin(qRed(c)), g = lin(qGreen(c)), b = lin(qBlue(c));
        const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
        const auto f = [](double t) {
            return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116;
        };
        return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    const auto p = lab(a), q = lab(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// Periods whose colours the eye cannot tell apart, or from a class, make a plane unreadable.
TEST(Plane, TheFirst32PeriodColoursAreFarApart) {
    using analysis::OrbitClass;
    for (int a = 1; a <= 32; ++a) {
        for (int b = a + 1; b <= 32; ++b)
            EXPECT_GE(labDistance(plane::periodColour(a), plane::periodColour(b)), 20)
                << a << " " << b;
        for (const OrbitClass c :
             {OrbitClass::Escape, OrbitClass::Chaotic, OrbitClass::Quasiperiodic,
              OrbitClass::Converging, OrbitClass::Undecided})
            EXPECT_GE(labDistance(plane::periodColour(a), plane::classColour(c)), 30) << a;
    }
}

// Where the plane by class is nearly one colour, it starts by lambda1.
TEST(Plane, PlanesThatShowNothingByClassStartByLambda) {
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        if (!catalogue::isOrbit(kind)) continue;
        Settings s;
        catalogue::applyPreset(kind, s);
        const std::string name = catalogue::row(kind).shortName;
        const bool byLambda =
            name == "martin" || name == "massenpunkt" || name == "lineares" || name == "toda";
        EXPECT_EQ(plane::defaults(kind, s).colouring == PlaneColouring::ByLambda1, byLambda)
            << name;
    }
}

TEST(Plane, ColoursAndLegend) {
    EXPECT_NE(plane::periodColour(1), plane::periodColour(2));
    for (int a = 1; a <= 64; ++a)
        for (int b = a + 1; b <= 64; ++b)
            EXPECT_NE(plane::periodColour(a), plane::periodColour(b)) << a << " " << b;
    EXPECT_EQ(plane::lambdaColour(0, 1), qRgb(0xf7, 0xf7, 0xf7));
    EXPECT_EQ(plane::lambdaColour(5, 1), qRgb(0xb2, 0x18, 0x2b)); // beyond the scale: its end
    EXPECT_EQ(plane::lambdaColour(-1, 1), qRgb(0x21, 0x66, 0xac));

    Picture p = planeOf(1, 40, 30);
    plane::Plane plane(p);
    const std::atomic<bool> never{false};
    plane.computeAll(2, never);
    const QImage image = plane::picture(plane);
    EXPECT_EQ(image.size(), plane::pictureSize(plane.view()));
    // The axes and the legend lie beside the data: every pixel of the plane is its cell's colour.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.pixel(x, y),
                      plane::colourOf(plane.cell(x, y), PlaneColouring::ByClass, 1))
                << x << " " << y;
    // Re-coloured, not recomputed: by lambda1, and by the area's exponent lambda1 + lambda2.
    for (const PlaneColouring by : {PlaneColouring::ByLambda1, PlaneColouring::ByArea}) {
        plane.setColouring(by);
        const QImage byLambda = plane::picture(plane);
        EXPECT_NE(byLambda, image);
        const plane::Cell& c = plane.cell(20, 15);
        EXPECT_EQ(byLambda.pixel(20, 15), plane::colourOf(c, by, plane::colourScale(plane)));
        EXPECT_EQ(plane::colourOf(c, by, 1),
                  plane::lambdaColour(
                      by == PlaneColouring::ByArea ? c.lambda1 + c.lambda2 : c.lambda1, 1));
    }
}

} // namespace

// Ticks at round steps, whatever way round the range goes; a range too narrow for steps gets
// its ends; an empty one none.
TEST(Axes, TicksAtRoundStepsWithTheirTexts) {
    const char separator = numtext::decimalSeparator();
    numtext::setDecimalSeparator(','); // as in German
    struct Case {
        Range range;
        int most;
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        {{0, 1}, 6, {"0,0", "0,2", "0,4", "0,6", "0,8", "1,0"}},
        {{1, 0}, 6, {"0,0", "0,2", "0,4", "0,6", "0,8", "1,0"}},
        {{0.864, 1.144}, 6, {"0,9", "1,0", "1,1"}},
        {{1, 1.4}, 9, {"1,00", "1,05", "1,10", "1,15", "1,20", "1,25", "1,30", "1,35", "1,40"}},
        {{-2, 2}, 5, {"−2", "−1", "0", "1", "2"}},
        {{-0.597, 0.436}, 5, {"−0,5", "0,0"}},
        {{-1500, 2500}, 3, {"0", "2000"}},
        {{1, 1 + 1e-15}, 6, {"1,000000000000000", "1,000000000000001"}},
        {{1, 1}, 6, {}},
    };
    for (const Case& c : cases) {
        double step = 0;
        const std::vector<double> values = axes::ticks(c.range, c.most, &step);
        QStringList texts;
        for (const double v : values)
            texts << axes::tickText(v, step);
        QStringList expected;
        for (const char* t : c.texts)
            expected << QString::fromUtf8(t);
        EXPECT_EQ(texts, expected) << c.range.from << " " << c.range.to;
        EXPECT_LE(values.size(), static_cast<std::size_t>(std::max(c.most, 2)));
    }
    EXPECT_TRUE(axes::ticks({0, std::numeric_limits<double>::quiet_NaN()}, 6).empty());
    EXPECT_TRUE(axes::ticks({-1e308, 1e308}, 6).empty()); // the width is no finite number
    numtext::setDecimalSeparator('.');
    EXPECT_EQ(axes::tickText(0.25, 0.05), "0.25");
    numtext::setDecimalSeparator(separator);
}
