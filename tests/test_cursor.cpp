/*
 * Checks six cursor images at three levels: decoded pixels, the QCursor built from each, and the
 * cursor the paint area ends up showing. The first test needs no window, while the second runs on
 * the WindowTest fixture and switches cursors on its paint widget. Numbering shifts between the
 * calls: readCursorImage and loadCursor take 1 to 6, but SetPaintCursor takes 0 to 5, so its index
 * 0 selects image number 1.
 */
#include "UCursor6.h"
#include "WindowFixture.h"

using namespace UCursor6;

namespace {

TEST(Cursors, TheSixImagesAndTheirHotSpots) {
    const QPoint hotSpots[6] = {{15, 21}, {7, 7}, {8, 3}, {14, 12}, {9, 12}, {0, 0}};
    for (int i = 0; i < 6; ++i) {
        const auto img = readCursorImage(i + 1);
        // Asserted rather than expected, because the next line dereferences img.
        ASSERT_TRUE(img) << i;
        EXPECT_EQ(img->hotSpot, hotSpots[i]) << i;
        const QCursor* c = loadCursor(i + 1);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->hotSpot(), hotSpots[i]);
        EXPECT_EQ(c->bitmap().size(), QSize(32, 32));
    }
    EXPECT_FALSE(readCursorImage(0));
    EXPECT_FALSE(readCursorImage(7));
    EXPECT_EQ(loadCursor(0), nullptr);

    // Image 0: the crosshair is left open around its transparent centre, the circle has
    // radius 7, the word sits on rows 1 to 7 from x 4 to 29; only black and transparent.
    const auto zoom = *readCursorImage(1);
    // Rows come first in pixels, so at(5, 21) reads pixels[21][5].
    const auto at = [&](int x, int y) { return zoom.pixels[y][x]; };
    EXPECT_EQ(at(15, 21), CursorPixel::Transparent);
    for (const QPoint p :
         {QPoint(5, 21), QPoint(25, 21), QPoint(15, 11), QPoint(15, 31), QPoint(15, 14),
          QPoint(15, 28), QPoint(8, 21), QPoint(22, 21), QPoint(4, 1), QPoint(29, 4)})
        EXPECT_EQ(at(p.x(), p.y()), CursorPixel::Black) << p.x() << ',' << p.y();
    for (const QPoint p : {QPoint(14, 21), QPoint(16, 21), QPoint(15, 20), QPoint(15, 22)})
        EXPECT_EQ(at(p.x(), p.y()), CursorPixel::Transparent);
    // Both bounds start outside 0 to 31, so an image without black pixels fails the checks below.
    int black = 0, minX = 32, maxX = -1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const CursorPixel p = zoom.pixels[y][x];
            EXPECT_TRUE(p == CursorPixel::Black || p == CursorPixel::Transparent);
            if (p != CursorPixel::Black) continue;
            ++black;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
    EXPECT_EQ(minX, 4);
    EXPECT_EQ(maxX, 29);
    EXPECT_EQ(black, 123);

    // Image 1 uses all four kinds, with its small cross's centre inverting.
    const auto cross = *readCursorImage(2);
    // Row 7, column 7 is also this image's hot spot.
    EXPECT_EQ(cross.pixels[7][7], CursorPixel::Invert);
    EXPECT_EQ(cross.pixels[7][6], CursorPixel::Black);
    EXPECT_EQ(cross.pixels[6][6], CursorPixel::White);
    // Image 5: a thin crosshair whose hot spot is the top-left pixel, not its centre.
    const auto thin = *readCursorImage(6);
    EXPECT_EQ(thin.pixels[16][16], CursorPixel::Black);
    EXPECT_EQ(thin.pixels[15][16], CursorPixel::Transparent);
    EXPECT_EQ(thin.pixels[1][16], CursorPixel::Black);
    EXPECT_EQ(thin.pixels[16][31], CursorPixel::Black);
}

TEST_F(WindowTest, PaintCursorOnThePaintArea) {
    EXPECT_EQ(paint()->cursor().shape(), Qt::ArrowCursor);
    for (int i = 0; i < 1000; ++i)
        SetPaintCursor(*paint(), 0);
    EXPECT_EQ(customCursor(1), loadCursor(1)); // one cursor, the same object throughout
    EXPECT_EQ(paint()->cursorNumber(), 1);
    EXPECT_EQ(paint()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(paint()->cursor().hotSpot(), QPoint(15, 21));
    SetPaintCursor(*paint(), 5);
    EXPECT_EQ(paint()->cursor().hotSpot(), QPoint(0, 0));
    // 6 is the first index past the last image and 255 the largest a uint8_t holds. Selecting 0
    // first in each pass puts a custom cursor back; otherwise 255 would start from the arrow left
    // by 6 and prove nothing.
    for (const std::uint8_t index : {6, 255}) {
        SetPaintCursor(*paint(), 0);
        SetPaintCursor(*paint(), index);
        EXPECT_EQ(customCursor(1), nullptr);
        EXPECT_EQ(paint()->cursor().shape(), Qt::ArrowCursor);
    }
}

} // namespace
