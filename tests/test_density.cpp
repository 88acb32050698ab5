// The density view: hit counts of orbits with known repeats, the shades of the counts, and the
// same visited pixels as the black picture.
#include "Catalogue.h"
#include "Density.h"
#include "FaultOf.h"
#include "Mapping.h"
#include "Render.h"
#include "Run.h"
#include "Scene.h"

#include <QImage>

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace {

// Checks hit counting and shading against orbits whose counts follow by arithmetic, a plain walk
// of the map, and the black picture. Counted ties a white image to its HitCounts: run::iterate
// adds the orbit's points to the counts, shade then writes greys into the image, and visited and
// countsOf turn the counts into values that compare directly. The later tests go through
// render::renderPicture and scene::Scene and compare pictures with density off and on.
constexpr int Size = 701;

struct Counted {
    QImage image{Size, Size, QImage::Format_RGB32};
    density::HitCounts hits;
    Counted() {
        image.fill(Qt::white);
        hits.reset(raster());
    }
    gfx::Raster raster() { return gfx::rasterOf(image); }
    // Count of each visited pixel.
    std::map<std::pair<int, int>, std::uint32_t> visited() const {
        // Keys sort by column first, then row; this is the pixel order countsOf keeps. Zero counts
        // stay out, so two such maps are equal only if the same pixels were hit equally often.
        std::map<std::pair<int, int>, std::uint32_t> v;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (hits.at(x, y) != 0) v[{x, y}] = hits.at(x, y);
        return v;
    }
};

std::vector<std::uint32_t> countsOf(const std::map<std::pair<int, int>, std::uint32_t>& v) {
    std::vector<std::uint32_t> c;
    for (const auto& [pixel, count] : v)
        c.push_back(count);
    return c;
}

// The counts follow from n: 600 points on a 6-cycle are 100 per pixel, and 301 = 3 * 100 + 1 on a
// 3-cycle give the start one hit more.
TEST(Density, HitCountsOfOrbitsWithKnownRepeats) {
    const struct {
        const char* what;
        int kind;
        double xo, yo, a, b, c, d;
        std::int32_t n;
        std::vector<std::uint32_t> counts; // in pixel order
    } cases[] = {
        {"fixed point (1, 1)", 2, 1, 1, 0, 0, 0, 0, 1000, {1000}},
        {"6-cycle from the origin", 2, 0, 0, 0, 0, 0, 0, 600, std::vector<std::uint32_t>(6, 100)},
        {"3-cycle x' = -y, y' = x - y", 7, 0.3, 0.1, -50, -50, 50, -100, 301, {101, 100, 100}},
    };
    for (const auto& c : cases) {
        Settings s;
        s.xa = s.ya = -1;
        s.xe = s.ye = 3;
        s.xo = c.xo, s.yo = c.yo, s.a = c.a, s.b = c.b, s.c = c.c, s.d = c.d, s.n = c.n;
        Counted k;
        run::iterate(c.kind, s, k.raster(), {}, &k.hits);
        auto counts = countsOf(k.visited());
        // The orbit runs (0.3, 0.1), (-0.1, 0.2), (-0.2, -0.3), so the start with its 101 hits is
        // the rightmost pixel and comes last. Sorting downwards matches the expected list and puts
        // the highest count in front, where the shading check below takes it as the maximum.
        if (c.kind == 7) std::sort(counts.rbegin(), counts.rend());
        EXPECT_EQ(counts, c.counts) << c.what;
        // Counting sets no pixel; shading makes the most visited black.
        EXPECT_EQ(k.image.pixel(0, 0), 0xFFFFFFFFu);
        k.hits.shade(k.raster());
        for (const auto& [pixel, count] : k.visited()) {
            const int g = density::shadeOf(count, counts.front());
            EXPECT_EQ(k.image.pixel(pixel.first, pixel.second), qRgb(g, g, g)) << c.what;
        }
    }
}

// Mira's preset orbit comes to a cycle of 19 subnormal points after some 164,000 steps; the run
// stops stepping there and counts the rest of the cycle's visits at once.
TEST(Density, AnOrbitOnACycleCountsAsIfWalked) {
    Settings s;
    catalogue::applyPreset(11, s);
    // Must lie well beyond the 164,000 steps before the cycle: about 236,000 visits remain, over
    // 12,000 rounds of 19 points.
    s.n = 400000;
    Counted k;
    run::iterate(11, s, k.raster(), {}, &k.hits);
    std::map<std::pair<int, int>, std::uint32_t> walked;
    const maps::Params p{s.a, s.b, s.c, s.d};
    maps::Point pt{s.xo, s.yo};
    // Each pass counts the point before stepping it, so the start is included and the result of
    // the last step is not: n hits at most.
    for (std::int32_t i = 1; i <= s.n; ++i) {
        const long long row = mapping::screenY<xmath::Checked>(pt.y, s.ya, s.ye, Size);
        const long long col = mapping::screenX<xmath::Checked>(pt.x, s.xa, s.xe, Size);
        // The range is tested on the long long values, before the narrowing to int.
        if (col >= 0 && col < Size && row >= 0 && row < Size) ++walked[{int(col), int(row)}];
        pt = maps::Mira::step<xmath::Checked>(p, pt, i);
    }
    EXPECT_EQ(k.visited(), walked);
}

TEST(Density, CountsSaturate) {
    Settings s;
    s.xa = s.ya = 0;
    s.xe = s.ye = 2;
    s.xo = s.yo = 1;
    s.n = 5;
    Counted k;
    // The orbit rests on (1, 1), the middle of the window and so pixel 350 of 0 to 700. Five more
    // hits on max - 2 would wrap round to 2 if the count did not stop at its maximum.
    k.hits.set(350, 350, std::numeric_limits<std::uint32_t>::max() - 2);
    run::iterate(2, s, k.raster(), {}, &k.hits);
    EXPECT_EQ(k.hits.at(350, 350), std::numeric_limits<std::uint32_t>::max());
}

// The expected values fit 208 * (1 - log count / log most), rounded: 10 of 1000 gives 208 * 2/3 =
// 139. A count of 1 stays at 208 even when it is also the maximum.
TEST(Density, ShadesFollowTheLogarithmOfTheCount) {
    const struct {
        std::uint32_t count, most;
        int shade;
    } cases[] = {{1, 1, 208},    {1, 1000, 208},  {2, 1000, 187},  {10, 1000, 139},
                 {999, 1000, 0}, {1000, 1000, 0}, {31, 1000, 105}, {65536, 1u << 20, 42}};
    for (const auto& c : cases)
        EXPECT_EQ(density::shadeOf(c.count, c.most), c.shade) << c.count << " of " << c.most;

    // Shading gives what the formula gives, whichever way it goes: pixel by pixel (few visited),
    // through the list of visited pixels and a table, and through the whole raster (many
    // visited), for counts below and above the table.
    constexpr int Side = 300;
    for (std::uint32_t most : {2u, 3u, 1000u, 65535u, 65536u, 70000u, 4294967295u}) {
        std::vector<std::uint32_t> counts;
        // Every count up to 100, then steps of about a seventh: 100, 114, 130. The limit on the
        // size bounds the loop even when c wraps past 2^32.
        for (std::uint32_t c = 1; c < most && counts.size() < 4000; c = c < 100 ? c + 1 : c + c / 7)
            counts.push_back(c);
        counts.push_back(most);
        // 0 sets only the listed counts, 5000 pads them with pixels of count 1, and Side * Side
        // leaves no pixel unvisited.
        for (int filler : {0, 5000, Side * Side}) {
            density::HitCounts hits;
            QImage image(Side, Side, QImage::Format_RGB32);
            image.fill(Qt::white);
            hits.reset(gfx::rasterOf(image));
            const int total = std::max<int>(filler, static_cast<int>(counts.size()));
            for (int i = 0; i < total; ++i)
                hits.set(i % Side, i / Side,
                         i < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(i)]
                                                             : 1);
            hits.shade(gfx::rasterOf(image));
            for (int i = 0; i < total; ++i) {
                const std::uint32_t c =
                    i < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(i)] : 1;
                const int g = density::shadeOf(c, most);
                ASSERT_EQ(image.pixel(i % Side, i / Side), qRgb(g, g, g))
                    << c << " of " << most << " with " << filler;
            }
            if (total < Side * Side) {
                EXPECT_EQ(image.pixel(Side - 1, Side - 1), 0xFFFFFFFFu); // unvisited stays white
            }
        }
    }
}

bool isWhite(QRgb p) {
    // The mask drops the top byte, so alpha plays no part.
    return (p & 0xFFFFFF) == 0xFFFFFF;
}

TEST(Density, SameVisitedPixelsAsTheBlackPictureForEveryPreset) {
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        Picture black;
        black.kind = kind;
        catalogue::applyPreset(kind, black.settings);
        Picture shaded = black;
        shaded.density = true;
        const QImage b = render::renderPicture(black, QSize(Size, Size));
        const QImage d = render::renderPicture(shaded, QSize(Size, Size));
        long differ = 0, grey = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) {
                // White can stand for unvisited in both pictures because the lightest shade, 208,
                // is still not white.
                differ += isWhite(b.pixel(x, y)) != isWhite(d.pixel(x, y));
                // Without some grey, a density flag that had no effect would pass the comparison
                // above.
                grey += !isWhite(d.pixel(x, y)) && (d.pixel(x, y) & 0xFFFFFF) != 0;
            }
        EXPECT_EQ(differ, 0) << catalogue::entryName(kind);
        EXPECT_GT(grey, 0) << catalogue::entryName(kind);
    }
}

TEST(Density, AFaultKeepsTheShadesOfThePointsBeforeIt) {
    Settings s;
    catalogue::applyPreset(1, s);
    s.xo = 3; // Henon runs away and faults
    s.xa = s.ya = -1e4;
    s.xe = s.ye = 1e4;
    std::vector<QPoint> visited[2];
    int lightest = 0;
    for (bool shaded : {false, true}) {
        gfx::Surface surface(QSize(Size, Size));
        render::startCanvas(surface);
        render::clearCanvas();
        Picture p;
        p.kind = 1;
        p.settings = s;
        p.density = shaded;
        Settings t = s;
        scene::Scene scene;
        EXPECT_NE(faultOf([&] { scene.draw(p, t); }), "");
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (surface.pixel(x, y) != gfx::White) {
                    // Both passes scan row by row, so equal sets of pixels give equal vectors.
                    visited[shaded].push_back({x, y});
                    // 0xD0 is 208, the shade of a single hit.
                    lightest += surface.pixel(x, y) == 0xD0D0D0u;
                }
    }
    // Rules out that two empty pictures compare equal.
    EXPECT_GT(visited[0].size(), 1u);
    EXPECT_EQ(visited[0], visited[1]);
    EXPECT_GT(lightest, 0); // the runaway points, one hit each
}

} // namespace
