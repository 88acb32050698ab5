/*
 * Checks the drawing primitives pixel by pixel on a 701 x 701 surface. Before a test body runs,
 * SetUp hands the fixture's surface to InitCanvas, which makes it CurrentCanvas; calls to the free
 * functions of UGrafikK therefore land on the object whose pixels and attributes the test reads.
 * Attributes carry over from one drawing call to the next, and fill style and fill colour
 * influence one another, so the order of the setters matters within a test.
 */
#include "UGrafikK.h"

#include <gtest/gtest.h>

#include <random>

using namespace gfx;
using UGrafikK::CurrentCanvas;

namespace {

// GoogleTest builds a fresh fixture for each test, so attributes and pixels changed by one test do
// not reach the next through this member.
class SurfaceTest : public ::testing::Test {
  protected:
    Surface surface{QSize(701, 701)};
    void SetUp() override { UGrafikK::InitCanvas(surface); }

    // Both loops include right() and bottom(), because QRect defines them as left + width - 1 and
    // top + height - 1. The rectangle is not clipped here, so callers pass one that lies on the
    // image.
    int countColour(const QRect& r, Color c) const {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += surface.pixel(x, y) == c;
        return n;
    }
};

TEST_F(SurfaceTest, InitCanvasAppliesTheTenDefaults) {
    EXPECT_EQ(CurrentCanvas, &surface);
    EXPECT_EQ(surface.penColor(), Black);
    EXPECT_EQ(surface.penWidth(), 1);
    EXPECT_EQ(surface.penStyle(), PenStyle::Solid);
    EXPECT_EQ(surface.penMode(), PenMode::Copy);
    EXPECT_EQ(surface.fillColor(), Red);
    EXPECT_EQ(surface.fillStyle(), FillStyle::DiagCross);
    EXPECT_EQ(surface.fontColor(), Blue);
    EXPECT_EQ(surface.fontName(), "Arial");
    EXPECT_EQ(surface.fontSize(), 12);
    EXPECT_EQ(surface.fontStyle(), unsigned(Bold));
    EXPECT_EQ(UGrafikK::CanvasWidth(), 701);
    EXPECT_EQ(UGrafikK::CanvasHeight(), 701);
    // The canvas size is not a value remembered by InitCanvas: after the resize, both functions
    // report the new dimensions without a second bind.
    surface.resize(QSize(300, 200));
    EXPECT_EQ(UGrafikK::CanvasWidth(), 300);
    EXPECT_EQ(UGrafikK::CanvasHeight(), 200);
}

TEST_F(SurfaceTest, FillCouplingRulesAndNegativePenWidth) {
    surface.setFillStyle(FillStyle::Horizontal);
    surface.setFillColor(Red);
    EXPECT_EQ(surface.fillStyle(), FillStyle::Horizontal); // colour keeps a non-clear style
    surface.setFillStyle(FillStyle::Clear);
    EXPECT_EQ(surface.fillColor(), White); // rule 1
    surface.setFillColor(Black);
    EXPECT_EQ(surface.fillStyle(), FillStyle::Solid); // rule 2
    surface.setFillStyle(FillStyle::Cross);
    EXPECT_EQ(surface.fillColor(), Black); // a style other than clear keeps the colour
    surface.setPenWidth(3);
    // A negative width is ignored rather than clamped, so the 3 set just before survives.
    surface.setPenWidth(-2);
    EXPECT_EQ(surface.penWidth(), 3);
}

TEST_F(SurfaceTest, ArrowRightOnA701WideArea) {
    // The tip is at column 700 and the head is 12 long, so its base stands at column 688. The
    // shaft covers columns 0 to 687, which is 688 pixels.
    UGrafikK::ArrowRight(0, 700, 350, Black, 1, PenStyle::Solid, FillStyle::Solid, 12, 4);
    for (int x = 0; x <= 687; ++x)
        ASSERT_EQ(surface.pixel(x, 350), Black) << x;
    // The head: every pixel of the triangle (700,350), (688,346), (688,354) is black.
    for (int x = 688; x <= 700; ++x) {
        // Half the height of the head at column x: 4 at the base (688), 2 in the middle (694) and
        // 0 at the tip (700), where only row 350 counts as inside.
        const double half = 4.0 * (700 - x) / 12.0;
        for (int y = 346; y <= 354; ++y) {
            const bool inside = std::abs(y - 350) <= half;
            // Only inner pixels are asserted here, since the drawn outline may round to a pixel
            // just beyond the exact edge.
            if (inside) {
                EXPECT_EQ(surface.pixel(x, y), Black) << x << ',' << y;
            }
        }
    }
    EXPECT_EQ(surface.pixel(699, 346), White);
    EXPECT_EQ(surface.pixel(700, 351), White);
    // Nothing black outside the shaft and the head's box.
    EXPECT_EQ(countColour(QRect(0, 340, 701, 20), Black),
              688 + countColour(QRect(688, 346, 13, 9), Black));
    // The head was filled solid, yet the arrow ends with a clear fill, and a clear style brings
    // the white fill colour with it.
    EXPECT_EQ(surface.fillStyle(), FillStyle::Clear);
    EXPECT_EQ(surface.fillColor(), White);
    EXPECT_EQ(surface.penWidth(), 1);
    // The pen rests at the middle of the head's base, 700 - 12 = 688, and not at the tip.
    EXPECT_EQ(surface.penPos(), QPoint(688, 350));
}

TEST_F(SurfaceTest, ArrowsLeaveTheStatedAttributes) {
    // Both kinds of head must leave the same attributes behind. The pen width passed in is 3 but
    // reads 1 afterwards, while colour and dash style stay as passed.
    for (const FillStyle head : {FillStyle::Solid, FillStyle::Clear}) {
        surface.setPenMode(PenMode::Copy);
        UGrafikK::ArrowUp(100, 600, 50, Red, 3, PenStyle::Dash, head, 12, 4);
        EXPECT_EQ(surface.penColor(), Red);
        EXPECT_EQ(surface.penWidth(), 1);
        EXPECT_EQ(surface.penStyle(), PenStyle::Dash);
        EXPECT_EQ(surface.fillStyle(), FillStyle::Clear);
        EXPECT_EQ(surface.fillColor(), White);
        // For an upward arrow the base lies below the tip: 50 + 12 = 62.
        EXPECT_EQ(surface.penPos(), QPoint(100, 62));
        EXPECT_EQ(surface.fontColor(), Blue);
    }
    // Outlined but unfilled head: its inside stays white except the lines through it.
    surface.erase();
    UGrafikK::ArrowUp(100, 600, 50, Black, 1, PenStyle::Solid, FillStyle::Clear, 12, 4);
    // The head is the triangle (100,50), (96,62), (104,62). In row 61 it reaches about 3.7 pixels
    // to either side of column 100, so column 98 is inside it, clear of the outline, the centre
    // line and the base in row 62.
    EXPECT_EQ(surface.pixel(98, 61), White);
    EXPECT_EQ(surface.pixel(100, 50), Black);
    EXPECT_EQ(surface.pixel(96, 62), Black);
}

TEST_F(SurfaceTest, TextAfterAnArrowHasATransparentBackground) {
    surface.setFillStyle(FillStyle::Solid);
    surface.setFillColor(Black);
    surface.fillRect(QRect(0, 0, 300, 100));
    // This black arrow on black ground is drawn for its side effect: it turns the solid black fill
    // into a clear one, so the text that follows gets no box.
    UGrafikK::ArrowRight(0, 200, 90, Black, 1, PenStyle::Solid, FillStyle::Solid, 12, 4);
    surface.setFontColor(White);
    surface.setFontSize(11);
    const QString text = QStringLiteral("Gitter 1,5");
    const QRect cell(10, 10, surface.textWidth(text), surface.textHeight(text));
    surface.textOut(10, 10, text);
    // The limits are loose because glyph shapes depend on the installed font: over a third of the
    // cell must still show the ground, and more than ten pixels must be pure white.
    EXPECT_GT(countColour(cell, Black), cell.width() * cell.height() / 3);
    EXPECT_GT(countColour(cell, White), 10);
    // With a solid fill the cell gets a box in the fill colour (white after setting the style).
    surface.setFillStyle(FillStyle::Solid);
    EXPECT_EQ(surface.fillColor(), White);
    surface.setFontColor(Blue);
    surface.textOut(10, 10, text);
    EXPECT_EQ(countColour(cell, Black), 0);
    // The height comes from the font alone, so an empty string is as high as any text.
    EXPECT_EQ(surface.textHeight(text), surface.textHeight(QString()));
}

TEST_F(SurfaceTest, LinesLeaveOutTheirEndPixel) {
    surface.erase();
    // A line of no length consists only of its end pixel and thus paints nothing, but it still
    // moves the pen position.
    UGrafikK::DrawLine(10, 10, 10, 10, Black, 1, PenStyle::Solid);
    EXPECT_EQ(countColour(surface.clipRect(), Black), 0);
    EXPECT_EQ(surface.penPos(), QPoint(10, 10));
    UGrafikK::DrawLine(10, 10, 15, 10, Red, 1, PenStyle::Solid);
    EXPECT_EQ(countColour(surface.clipRect(), Red), 5);
    EXPECT_EQ(surface.pixel(15, 10), White);
    // The longer direction sets the number of pixels: 6 columns against 3 rows gives 6 pixels,
    // from (20,20) up to but not including (26,23).
    UGrafikK::DrawLine(20, 20, 26, 23, Black, 1, PenStyle::Solid); // a diagonal: 6 steps
    EXPECT_EQ(countColour(QRect(20, 20, 7, 4), Black), 6);
    EXPECT_EQ(surface.pixel(20, 20), Black);
    EXPECT_EQ(surface.pixel(26, 23), White);
    // Far-off and clipped lines draw only what lies on the image, quickly.
    UGrafikK::DrawLine(-2000000000, 5, 2000000000, 5, Black, 1, PenStyle::Solid);
    EXPECT_EQ(countColour(QRect(0, 5, 701, 1), Black), 701);
    UGrafikK::DrawLine(-2000000000, -2000000000, 2000000000, 2000000000, Black, 1, PenStyle::Solid);
    EXPECT_EQ(surface.pixel(300, 300), Black);
}

TEST_F(SurfaceTest, StylesAndWidths) {
    surface.erase();
    UGrafikK::DrawLine(0, 0, 24, 0, Black, 1, PenStyle::Dash);
    // 18 of 24 pixels are set for a dash and 6 of 12 for a dot. The counts fix the share of ink,
    // not how it is distributed.
    EXPECT_EQ(countColour(QRect(0, 0, 24, 1), Black), 18);
    UGrafikK::DrawLine(0, 2, 12, 2, Black, 1, PenStyle::Dot);
    EXPECT_EQ(countColour(QRect(0, 2, 12, 1), Black), 6);
    UGrafikK::DrawLine(0, 4, 12, 4, Black, 1, PenStyle::Clear);
    EXPECT_EQ(countColour(QRect(0, 4, 12, 1), Black), 0);
    UGrafikK::DrawLine(0, 10, 10, 10, Black, 3, PenStyle::Solid);
    // Column -1 is off the image, which leaves columns 0 to 10 in rows 9 to 11: 11 x 3 = 33.
    EXPECT_EQ(countColour(QRect(0, 8, 12, 5), Black), 33); // 3 x 3 squares, x -1 to 10
}

TEST_F(SurfaceTest, SetPixelIsClippedWithoutError) {
    surface.erase();
    surface.setPixel(-1, 0, Black);
    surface.setPixel(701, 0, Black);
    surface.setPixel(0, 701, Black);
    // The only one of the four points on the image, whose last column and row are 700.
    surface.setPixel(700, 700, Black);
    EXPECT_EQ(countColour(surface.clipRect(), Black), 1);
}

TEST_F(SurfaceTest, InvertingRectangleDrawnTwiceRestoresEveryPixel) {
    // A fixed seed keeps the picture the same from run to run, and arbitrary colours reveal a pen
    // that merely swaps black and white.
    std::mt19937 rng(7);
    for (int y = 0; y < 701; ++y)
        for (int x = 0; x < 701; ++x)
            surface.setPixel(x, y, rng() & 0xFFFFFF);
    // A deep copy, so later drawing on the surface cannot alter the reference.
    const QImage before = surface.image().copy();
    surface.setFillStyle(FillStyle::Clear);
    surface.setPenMode(PenMode::Not);
    surface.setPenWidth(1);
    surface.setPenStyle(PenStyle::Dot);
    // The second rectangle is a single column wide once its right edge is excluded, so opposite
    // sides coincide and must not cancel out. The third runs past the image and is clipped.
    for (const QRect& r : {QRect(QPoint(100, 100), QPoint(300, 250)), QRect(5, 5, 2, 40),
                           QRect(QPoint(650, 650), QPoint(900, 900))}) {
        surface.rectangle(r.left(), r.top(), r.right(), r.bottom());
        EXPECT_NE(surface.image(), before);
        // The corners are swapped on the second pass: the dots must fall on the same pixels
        // whichever corner comes first, or the inversion would not undo itself.
        surface.rectangle(r.right(), r.bottom(), r.left(), r.top());
        EXPECT_EQ(surface.image(), before);
    }
}

TEST_F(SurfaceTest, FillsWithHatchesAndRectangles) {
    surface.erase();
    surface.setFillColor(Red);
    surface.setFillStyle(FillStyle::Horizontal);
    surface.fillRect(QRect(0, 0, 16, 16));
    // 32 red pixels are two full rows of 16, and row 4 is one of them.
    EXPECT_EQ(countColour(QRect(0, 0, 16, 16), Red), 32);
    EXPECT_EQ(surface.pixel(3, 4), Red);
    surface.setFillStyle(FillStyle::Solid);
    surface.setFillColor(Blue);
    surface.setPenColor(Black);
    surface.setPenStyle(PenStyle::Solid);
    surface.setPenMode(PenMode::Copy);
    surface.rectangle(100, 100, 110, 105); // right and bottom excluded
    // The rectangle covers 10 x 5 pixels: a border of 20 + 6 = 26 around an inside of 8 x 3 = 24.
    // The counted area is one column and one row larger, so a pixel on the excluded edges would
    // show up.
    EXPECT_EQ(countColour(QRect(100, 100, 11, 6), Black), 2 * 10 + 2 * 3);
    EXPECT_EQ(countColour(QRect(100, 100, 11, 6), Blue), 8 * 3);
}

} // namespace
