// The orbit diagram: each column the run's own points for its value, the same data whatever the
// threads, the strip of lambda1 that of the orbit analysis, the columns that follow each other.
#include "Catalogue.h"
#include "Diagram.h"
#include "Mapping.h"
#include "Walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

Picture diagramOf(int kind, int width, int height, bool follow = false) {
    Picture p;
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    DiagramView& v = p.show(diagram::defaults(kind, p.settings));
    v.width = width;
    v.height = height;
    v.depth.steps = 300;
    v.follow = follow;
    return p;
}

diagram::Diagram computed(const Picture& p, int threads) {
    diagram::Diagram d(p);
    const std::atomic<bool> never{false};
    d.compute(threads, pool::FpuControl::current(), never);
    return d;
}

// The points the run computes for the column's value: after T steps from (xo, yo), K more, up
// to where the orbit escapes (beyond 10^10, or a fault).
std::vector<maps::Point> runsPoints(const Picture& p, int column) {
    const DiagramView& v = *p.view<DiagramView>();
    Settings s = p.settings;
    valueIn(s, v.p) = diagram::pOf(v, column);
    const walk::MapStep<maps::Henon> henon({s.a, s.b, s.c, s.d});
    maps::Point pt{s.xo, s.yo};
    std::vector<maps::Point> points;
    for (int i = 1; i <= v.depth.transient + v.depth.steps; ++i) {
        if (std::fabs(pt.x) > 1e10 || std::fabs(pt.y) > 1e10) break;
        if (i > v.depth.transient) points.push_back(pt);
        try {
            pt = henon.apply<xmath::Checked>(pt, i);
        } catch (const fpu::FpError&) {
            fpu::clear();
            break;
        }
    }
    return points;
}

TEST(Diagram, EachColumnHoldsTheRunsPointsForItsValue) {
    const Picture p = diagramOf(1, 90, 60);
    const diagram::Diagram d = computed(p, 2);
    ASSERT_TRUE(d.complete());
    // Columns from period 2 to far beyond the escape at a = 1.43.
    for (const int column : {0, 45, 60, 89}) {
        const std::vector<maps::Point> expected = runsPoints(p, column);
        std::vector<maps::Point> got;
        d.pointsOf(column, [&](maps::Point pt) { got.push_back(pt); });
        ASSERT_EQ(got.size(), expected.size()) << column;
        if (!got.empty()) { // an orbit that escapes in its transient has no points
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(maps::Point)),
                      0);
        }
        // Up the column, the hits of the points' rows as the main window maps y.
        std::vector<std::uint32_t> hits(60);
        for (const maps::Point& pt : expected) {
            const long long row = mapping::screenY<xmath::Checked>(
                pt.x, p.view<DiagramView>()->vRange.from, p.view<DiagramView>()->vRange.to, 60);
            if (row >= 0 && row < 60) ++hits[static_cast<std::size_t>(row)];
        }
        for (int row = 0; row < 60; ++row)
            EXPECT_EQ(d.hits(column, row), hits[static_cast<std::size_t>(row)]) << column;
        // The strip: lambda1 of the orbit analysis of the value, bit for bit.
        Settings s = p.settings;
        s.a = diagram::pOf(*p.view<DiagramView>(), column);
        analysis::Options o;
        o.transient = p.view<DiagramView>()->depth.transient;
        o.steps = p.view<DiagramView>()->depth.steps;
        const analysis::Result r = analysis::analyse(1, s, o);
        if (r.orbitClass == analysis::OrbitClass::Escape) {
            EXPECT_TRUE(std::isnan(d.lambda1(column)));
        } else {
            const double l = d.lambda1(column);
            EXPECT_EQ(std::memcmp(&l, &r.lambda1, sizeof l), 0) << column;
        }
    }
    EXPECT_EQ(diagram::pOf(*p.view<DiagramView>(), 0), p.view<DiagramView>()->pRange.from);
    EXPECT_EQ(diagram::pOf(*p.view<DiagramView>(), 89), p.view<DiagramView>()->pRange.to);
}

TEST(Diagram, TheSameDataWhateverTheThreads) {
    for (const bool follow : {false, true}) {
        const Picture p = diagramOf(9, 60, 40, follow);
        const diagram::Diagram one = computed(p, 1), four = computed(p, 4);
        QByteArray a, b;
        diagram::writeCsv(one, [&](const QByteArray& x) { a += x; });
        diagram::writeCsv(four, [&](const QByteArray& x) { b += x; });
        EXPECT_EQ(a, b);
        EXPECT_TRUE(a.startsWith("p,x,y,lambda1\n"));
        EXPECT_EQ(a.count('\n'), 1 + 60 * 300);
        EXPECT_EQ(diagram::picture(one), diagram::picture(four));
    }
}

TEST(Diagram, FollowingColumnsStartWhereTheirNeighbourEnded) {
    Picture p = diagramOf(1, 20, 30, true);
    p.view<DiagramView>()->pRange = {1, 1.4};
    const diagram::Diagram d = computed(p, 4);
    EXPECT_EQ(d.start(0).x, p.settings.xo);
    for (const int column : {1, 7, 19}) {
        // The left neighbour's orbit, one step beyond its last point.
        std::vector<maps::Point> before;
        d.pointsOf(column - 1, [&](maps::Point pt) { before.push_back(pt); });
        Settings s = p.settings;
        s.a = diagram::pOf(*p.view<DiagramView>(), column - 1);
        const walk::MapStep<maps::Henon> henon({s.a, s.b, s.c, s.d});
        const maps::Point end =
            henon.apply<xmath::Checked>(before.back(), p.view<DiagramView>()->depth.transient +
                                                           p.view<DiagramView>()->depth.steps);
        EXPECT_EQ(d.start(column).x, end.x) << column;
        EXPECT_EQ(d.start(column).y, end.y) << column;
    }
    EXPECT_EQ(diagram::refusal(2), "Gingerbreadman hat keinen Parameter, über dem ein "
                                   "Bifurkationsdiagramm stehen könnte.");
    EXPECT_EQ(diagram::refusal(5), "Für Tapete gibt es keine Bahnanalyse.");
}

} // namespace

// The axes lie beside the data: every pixel of the diagram is the shade of its hits, and the
// bars of lambda1 in the strip stand where they stood without axes (from its top to the zero line).
TEST(Diagram, TheAxesLeaveTheDataAsItIs) {
    const Picture p = diagramOf(0, 70, 50);
    const diagram::Diagram d = computed(p, 2);
    const QImage image = diagram::picture(d);
    ASSERT_EQ(image.size(), diagram::pictureSize(d.view()));
    std::uint32_t most = 0;
    for (int x = 0; x < 70; ++x)
        for (int y = 0; y < 50; ++y)
            most = std::max(most, d.hits(x, y));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 70; ++x) {
            const std::uint32_t c = d.hits(x, y);
            const int g = c == 0 ? 255 : density::shadeOf(c, most);
            ASSERT_EQ(image.pixel(x, y), qRgb(g, g, g)) << x << " " << y;
        }
}
