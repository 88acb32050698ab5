/*
 * Checks the mapping between world coordinates and pixels, the plotting of points, and the overlay
 * of axes, ticks, labels and grid drawn by DrawKOS. The mapping takes its size from the current
 * canvas, so SetUp binds a surface first, and a resize changes later results. Labels are collected
 * by a text observer, while lines are checked by reading pixels. Divisions by zero and values out
 * of range surface as faults, whose messages faultOf returns for comparison.
 */
#include "NumText.h"
#include "UGrafikK.h"
#include "UKosK.h"

#include "FaultOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace gfx;
using namespace UKosK;

namespace {

// One text as it reached the surface: its top-left position and the string.
struct Text {
    int x, y;
    QString s;
};

class KosTest : public ::testing::Test {
  protected:
    Surface surface{QSize(701, 701)};
    std::vector<Text> texts;

    void SetUp() override {
        UGrafikK::InitCanvas(surface);
        // White replaces the red fill that InitCanvas sets; PlotsOnlyPointsOnTheArea relies on it
        // when it checks that plotting keeps the fill colour.
        surface.setFillColor(White);
        surface.erase();
        surface.setTextObserver([this](int x, int y, const QString& s) {
            texts.push_back({x, y, s});
        });
        // The separator is shared by the whole process, so it is set here and again in TearDown;
        // LabelTexts ends with a point in force.
        numtext::setDecimalSeparator(',');
    }
    void TearDown() override { numtext::setDecimalSeparator(','); }

    int count(Color c, QRect r = QRect(0, 0, 701, 701)) const {
        int n = 0;
        // Clipping lets the default rectangle of 701 x 701 serve after a test has shrunk the
        // surface.
        r &= surface.clipRect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += surface.pixel(x, y) == c;
        return n;
    }
    // The strings in drawing order, which some tests compare as a sequence.
    QStringList labels() const {
        QStringList out;
        for (const Text& t : texts)
            out << t.s;
        return out;
    }
};

TEST_F(KosTest, MapsWorldToPixelsWithTiesToEven) {
    // The pixel is (x - xa) / (xe - xa) * (W - 1), rounded: 1/8 of 700 is 87.5 and goes up to 88,
    // while 3/8 is 262.5 and goes down to 262. Both end on the even neighbour.
    EXPECT_EQ(ScreenX(1, 0, 8), 88);  // 87.5
    EXPECT_EQ(ScreenX(3, 0, 8), 262); // 262.5
    EXPECT_EQ(ScreenX(0, -1.5, 1.5), 350);
    EXPECT_EQ(ScreenX(-1.5, -1.5, 1.5), 0);
    EXPECT_EQ(ScreenX(1.5, -1.5, 1.5), 700);
    EXPECT_EQ(WorldX(350, -1.5, 1.5), 0);
    // The window edge is a double, so the expectation widens the same double. The literal -0.1L
    // would be a different number where long double is more precise.
    EXPECT_EQ(WorldX(0, -0.1, 1.5), static_cast<long double>(-0.1)); // exactly xa
    EXPECT_EQ(WorldY(0, -0.1, 1.5), 1.5L);                           // exactly ye
    EXPECT_EQ(ScreenY(1.5, -0.1, 1.5), 0);
    EXPECT_EQ(ScreenY(-0.1, -0.1, 1.5), 700);
    // Reversed windows mirror the picture; xa and ye still map to column and row 0.
    EXPECT_EQ(ScreenX(2, 2, -2), 0);
    // (1 - 2) / (-2 - 2) is 1/4, and a quarter of 700 is 175; the negative width needs no special
    // case.
    EXPECT_EQ(ScreenX(1, 2, -2), 175);
    EXPECT_EQ(ScreenY(-2, 2, -2), 0);
    // The size is read at every call.
    surface.resize(QSize(301, 101));
    EXPECT_EQ(ScreenX(0, -1.5, 1.5), 150);
    EXPECT_EQ(ScreenY(0, -1, 1), 50);
}

TEST_F(KosTest, PlotsOnlyPointsOnTheArea) {
    // Half a pixel in world units. The factor 1.01 pushes the points just past the tie: -0.505
    // rounds to -1, whereas exactly -0.5 would round to the even 0 and be drawn.
    const long double half = 3.0L / 700 / 2;
    PlotPoint(Black, -1.5L - half * 1.01L, 0, -1.5, 1.5, -1.5, 1.5); // column -1
    PlotPoint(Black, 1.5L + half * 1.01L, 0, -1.5, 1.5, -1.5, 1.5);  // column 701
    EXPECT_EQ(count(Black), 0);
    PlotPoint(Black, 1.5, 1.5, -1.5, 1.5, -1.5, 1.5);
    EXPECT_EQ(surface.pixel(700, 0), Black);
    // A pixel value beyond 32 bits whose low 32 bits would land on the area is left out.
    const long double far = -1.5L + (4294967296.0L + 350) * 3 / 700;
    EXPECT_EQ(ScreenX(far, -1.5, 1.5), 4294967296LL + 350);
    PlotPoint(Black, far, 0, -1.5, 1.5, -1.5, 1.5);
    EXPECT_EQ(count(Black), 1);
    EXPECT_EQ(surface.penColor(), Black);
    EXPECT_EQ(surface.fillColor(), White);
}

TEST_F(KosTest, DegenerateWindowsAndOnePixelAreasFault) {
    const std::string div = "Gleitkommadivision durch Null";
    const std::string inv = "Ungültige Gleitkommaoperation";
    // A window of zero width divides by zero. A numerator other than zero gives the division
    // fault, and 0 / 0 the invalid operation.
    EXPECT_EQ(faultOf([] { ScreenX(0.5, 1, 1); }), div);
    EXPECT_EQ(faultOf([] { ScreenX(1, 1, 1); }), inv);
    EXPECT_EQ(faultOf([] { ScreenY(0.5, 2, 2); }), div);
    EXPECT_EQ(faultOf([] { ScreenY(2, 2, 2); }), inv);
    // The product is 1e600, or infinity where long double is no wider than double; neither fits an
    // integer, and the conversion reports an invalid operation.
    EXPECT_EQ(faultOf([] { ScreenX(1e300L * 1e300L, 0, 1); }), inv);
    // No pixel when the mapping of either coordinate fails.
    EXPECT_EQ(faultOf([] { PlotPoint(Black, 0.5, 0.5, 0, 1, 2, 2); }), div);
    EXPECT_EQ(faultOf([] { PlotPoint(Black, 0.5, 0.5, 1, 1, 0, 1); }), div);
    EXPECT_EQ(count(Black), 0);
    surface.resize(QSize(1, 1));
    // With one pixel, W - 1 is 0: the way to pixels multiplies by it and gives 0, but the way back
    // divides by it and faults.
    EXPECT_EQ(ScreenX(0.7, 0, 1), 0);
    EXPECT_EQ(faultOf([] { WorldX(3, 0, 1); }), div);
    EXPECT_EQ(faultOf([] { WorldX(0, 0, 1); }), inv);
    EXPECT_EQ(faultOf([] { WorldY(0, 0, 1); }), inv);
}

TEST_F(KosTest, TicksAndLabelsOfMinus2To2) {
    DrawKOS(9, true, false, -2, 2, -2, 2, 0.5, 0.5, "x", "y");
    // DrawKOS puts the caller's font back when it ends, so the widths of its labels can only be
    // measured after setting size and style again.
    surface.setFontSize(9); // measure with the overlay's font
    surface.setFontStyle(Bold);
    const int r = 350;
    QStringList xLabels;
    std::vector<int> centres;
    for (const Text& t : texts)
        if (t.y == r + 5) {
            xLabels << t.s;
            centres.push_back(t.x + surface.textWidth(t.s) / 2);
        }
    // Ticks run outwards from the origin, first to the negative side and then to the positive one.
    // The origin and both window edges get none.
    EXPECT_EQ(xLabels, (QStringList{"-0,5", "-1,0", "-1,5", "0,5", "1,0", "1,5"}));
    // A step of 0.5 is 87.5 pixels: -0.5 lies at 262.5, rounded to 262, and -1.5 at 87.5, rounded
    // to 88.
    const std::vector<int> columns{262, 175, 88, 438, 525, 612};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // One pixel of tolerance covers the halving of odd text widths in integers.
        EXPECT_LE(std::abs(centres[i] - columns[i]), 1);
        // A tick covers six rows, 347 to 352. It is drawn towards row 353, whose pixel is left out
        // like the end of any line.
        for (int y = r - 3; y <= r + 2; ++y)
            EXPECT_EQ(surface.pixel(columns[i], y), Black) << columns[i] << ',' << y;
        EXPECT_EQ(surface.pixel(columns[i], r + 3), White) << columns[i];
    }
    EXPECT_EQ(surface.pixel(0, r - 3), White);   // no tick at -2
    EXPECT_EQ(surface.pixel(700, r - 3), White); // no tick at 2
    EXPECT_FALSE(labels().contains("0,0"));
    EXPECT_FALSE(labels().contains("2,0"));
    EXPECT_FALSE(labels().contains("-2,0"));
    // y labels end 8 pixels left of the axis; the names sit where they belong.
    for (const Text& t : texts)
        if (t.s == "1,0" && t.y != r + 5) {
            EXPECT_EQ(t.x + surface.textWidth(t.s), 350 - 8);
        }
    EXPECT_TRUE(labels().contains("x"));
    EXPECT_TRUE(labels().contains("y"));
    // What the overlay leaves on the surface.
    EXPECT_EQ(surface.fillStyle(), FillStyle::Clear);
    EXPECT_EQ(surface.fillColor(), White);
    EXPECT_EQ(surface.penStyle(), PenStyle::Solid);
    EXPECT_EQ(surface.penColor(), Black);
}

TEST_F(KosTest, RestoresPenAndFont) {
    // Pen and font are given values unlike those of InitCanvas, and the grid is switched on so
    // that its silver pen is used too; an attribute not put back would be seen.
    surface.setPenColor(Red);
    surface.setPenWidth(4);
    surface.setFontName("MS Sans Serif");
    surface.setFontSize(8);
    surface.setFontStyle(Italic);
    surface.setFontColor(Red);
    surface.setPenMode(PenMode::Copy);
    DrawKOS(9, true, true, -2, 2, -2, 2, 0.5, 0.5, "x", "y");
    EXPECT_EQ(surface.penColor(), Red);
    EXPECT_EQ(surface.penWidth(), 4);
    EXPECT_EQ(surface.fontName(), "MS Sans Serif");
    EXPECT_EQ(surface.fontSize(), 8);
    EXPECT_EQ(surface.fontStyle(), unsigned(Italic));
    EXPECT_EQ(surface.fontColor(), Red);
}

TEST_F(KosTest, LabelTexts) {
    struct Case {
        long double v;
        char sep;
        const char* text;
    };
    // Whole numbers get one decimal, fractions keep their digits, and very large or small values
    // appear with an exponent and no added decimal. The separator applies to the first two kinds.
    const Case cases[] = {{1, ',', "1,0"},      {-2, ',', "-2,0"},    {0.25, ',', "0,25"},
                          {1e20L, ',', "1E20"}, {1e-5L, ',', "1E-5"}, {1, '.', "1.0"},
                          {0.5, '.', "0.5"},    {-2, '.', "-2.0"}};
    for (const Case& c : cases) {
        texts.clear();
        numtext::setDecimalSeparator(c.sep);
        TickLabel(100, 100, true, c.v);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].s, c.text);
    }
}

TEST_F(KosTest, TextsAreTransparentOverPointsAndGrid) {
    // Every other column is black in the rows around the x axis, where labels fall. A box behind a
    // text would wipe out some of these points.
    for (int y = 300; y < 400; ++y)
        for (int x = 0; x < 701; x += 2)
            surface.setPixel(x, y, Black);
    const int points = count(Black);
    const QImage before = surface.image().copy();
    DrawKOS(9, true, false, -2, 2, -2, 2, 0.5, 0.5, "x", "y");
    for (int y = 300; y < 400; ++y)
        for (int x = 0; x < 701; x += 2)
            ASSERT_EQ(surface.pixel(x, y), Black) << x << ',' << y;
    EXPECT_GT(count(Black), points);
    // With the grid, a grid line under a label stays silver between the letters.
    surface.erase();
    texts.clear();
    DrawKOS(9, true, true, -2, 2, -2, 2, 0.5, 0.5, "x", "y");
    for (const Text& t : texts) {
        // Keeps only the y label at -1, which sits across a horizontal grid line; the x label of
        // the same text is in row 355.
        if (t.s != "-1,0" || t.y == 355) continue;
        const QRect cell(t.x, t.y, surface.textWidth(t.s), surface.textHeight(t.s));
        EXPECT_GT(count(Silver, cell), 0);
    }
}

TEST_F(KosTest, AxesOnlyWithoutTicksAndGrid) {
    DrawKOS(9, false, false, -2, 2, -2, 2, 0.5, 0.5, "x", "y");
    EXPECT_EQ(labels(), (QStringList{"x", "y"}));
    // Row 347 of column 262 is where the top of the tick at -0.5 would be.
    EXPECT_EQ(surface.pixel(262, 347), White);
    EXPECT_EQ(surface.pixel(100, 350), Black);
    EXPECT_EQ(surface.pixel(350, 100), Black);
    EXPECT_EQ(count(Silver), 0);
}

TEST_F(KosTest, WindowWithoutTheOriginShowsGridLinesOnly) {
    DrawKOS(9, true, true, 1, 3, 1, 3, 0.2, 0.2, "x", "y");
    EXPECT_EQ(count(Black), 0);
    // Steps of 0.2 between 1 and 3 give nine inner lines per direction, from 1.2 to 2.8. One
    // direction alone makes 701 * 9 pixels, so more than that means both are drawn.
    EXPECT_GT(count(Silver), 701 * 9);
    EXPECT_EQ(surface.pixel(ScreenX(2, 1, 3), 10), Silver);
}

TEST_F(KosTest, StepsThatDoNotAdvanceLeaveOutTicksAndGrid) {
    // In the third case the values of an 80-bit long double near 1e20 are 8 apart, so adding 3.9,
    // less than half of that, gives the same number again. A loop waiting to pass the edge would
    // never end.
    const struct {
        long double xa, xe, dx;
        int maxXLabels;
    } cases[] = {
        {-2, 2, 0, 0},                   // zero step
        {-2, 2, -0.5, 0},                // negative step
        {1e20L, 1e20L + 16384, 3.9L, 1}, // adding the step changes nothing: one tick, then end
        {-1, 1, 1e-300L, 0},             // far too many ticks in the window
    };
    for (const auto& c : cases) {
        surface.erase();
        texts.clear();
        DrawKOS(9, true, true, c.xa, c.xe, -2, 2, c.dx, 0.5, "x", "y");
        int xLabels = 0;
        for (const Text& t : texts)
            xLabels += t.y == 355;
        EXPECT_LE(xLabels, c.maxXLabels) << double(c.dx);
        EXPECT_TRUE(labels().contains("x"));
        EXPECT_TRUE(labels().contains("1,0")); // the y axis keeps its ticks
    }
}

TEST_F(KosTest, FarWindowsStartNextToTheWindow) {
    // Counting from zero would take 10,000,000,000 steps of 0.1 before the first visible tick, so
    // the start has to be computed close to the window.
    DrawKOS(9, true, true, 1e9, 1e9 + 1, -1, 1, 0.1, 0.2, "x", "y");
    QStringList xLabels;
    for (const Text& t : texts)
        if (t.y == 350 + 5) xLabels << t.s;
    EXPECT_TRUE(xLabels.contains("1000000000,0"));
    EXPECT_TRUE(xLabels.contains("1000000000,5"));
    // A window of width 1 holds at most eleven multiples of 0.1, plus a margin of one.
    EXPECT_LE(xLabels.size(), 12);
}

TEST_F(KosTest, DegenerateWindowFaultsInTheOverlay) {
    // Red, so that the black found after the fault must come from the overlay and not from the
    // defaults.
    surface.setPenColor(Red);
    // The x axis is placed at ScreenX(xa, xa, xe): zero by zero.
    EXPECT_EQ(faultOf([] { DrawKOS(9, true, false, 1, 1, -1, 1, 0, 0.2, "x", "y"); }),
              "Ungültige Gleitkommaoperation");
    EXPECT_EQ(surface.penColor(), Black); // not restored after the fault
    // With the grid, its first vertical line maps x = 0 first: -1 / 0, before anything is drawn.
    surface.erase();
    // Step and width are zero here, but the fault comes from the mapping, since the line at x = 0
    // is placed before the step is used.
    EXPECT_EQ(faultOf([] { DrawKOS(9, true, true, 1, 1, -1, 1, 0, 0.2, "x", "y"); }),
              "Gleitkommadivision durch Null");
    EXPECT_EQ(count(White), 701 * 701);
    // The grid's first horizontal line maps y = 0: 1 / 0, with the grid's silver pen.
    EXPECT_EQ(faultOf([] { DrawKOS(9, true, true, -1, 1, 1, 1, 0.2, 0, "x", "y"); }),
              "Gleitkommadivision durch Null");
    EXPECT_EQ(surface.penColor(), Silver); // not restored after the fault
    EXPECT_EQ(surface.fontSize(), 9);
}

} // namespace
