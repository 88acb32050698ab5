/*
 * Presses the two buttons that write the interval and the parameters onto the picture, and
 * compares the strings and positions with the current settings. An observer on the surface records
 * the drawn texts in a list that interval() and parameters() empty before they click, so what they
 * return belongs to that one press. The last test looks at the pixels as well, because the box
 * behind a text depends on the fill left by the previous run.
 */
#include "UGrafikK.h"
#include "WindowFixture.h"

using UGrafikK::CurrentCanvas;

namespace {

class TextsTest : public WindowTest {
  protected:
    struct Drawn {
        int x, y;
        QString text;
    };
    std::vector<Drawn> drawn;

    // The observer is attached after the base set-up, so texts drawn while the window comes up are
    // not recorded.
    void SetUp() override {
        WindowTest::SetUp();
        surface().setTextObserver([this](int x, int y, const QString& t) {
            drawn.push_back({x, y, t});
        });
    }
    // Clicks and returns the text, after checking that exactly one was drawn and where. The checks
    // are EXPECT because GoogleTest's ASSERT macros need a function returning void.
    QString interval() {
        drawn.clear();
        ui().ButtonIntervalle->click();
        EXPECT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn.back().x, 150);
        EXPECT_EQ(drawn.back().y, 5);
        return drawn.back().text;
    }
    QString parameters() {
        drawn.clear();
        ui().ButtonParameter->click();
        EXPECT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn.back().x, 20);
        // The position follows the canvas height: row 676 on an area 701 pixels high.
        EXPECT_EQ(drawn.back().y, UGrafikK::CanvasHeight() - 25);
        return drawn.back().text;
    }
};

TEST_F(TextsTest, TextsOfThePresets) {
    EXPECT_EQ(interval(), "Peitgen      x:  [ -0,1 ; 1,5 ]    y:  [ -0,1 ; 1,5 ]");
    EXPECT_EQ(parameters(), "n=200000     xo=0,5   yo=0,5     a = 1,6");
    pick(8);
    // The ten blanks are the two gaps of five that normally surround the start values; they remain
    // even when there is nothing to put between or after them.
    EXPECT_EQ(parameters(), "n=30000" + QString(10, ' '));
    pick(5);
    EXPECT_EQ(parameters(), "n=1000" + QString(10, ' ') + "a = -15   b = -20   c = 90   d = 1000");
    pick(4);
    EXPECT_EQ(parameters(), "n=900000     xo=0   yo=0     a = 21   b = -67   c = -118");
    // Entries 12 and 1 show every value their run uses.
    pick(12);
    EXPECT_EQ(parameters(), "n=20000     xo=0,05   yo=0,4     a = 91,3");
    pick(1);
    EXPECT_EQ(parameters(), "n=200000     xo=0   yo=0     a = 1,4");
    // Without a selected entry the name is empty, but the settings of entry 1, picked just before,
    // are still in force and supply the window and the depth.
    ui().ComboBoxAttraktoren->setCurrentIndex(-1);
    EXPECT_EQ(interval(), "      x:  [ -1,5 ; 1,5 ]    y:  [ -0,5 ; 0,5 ]");
    EXPECT_EQ(parameters(), "n=200000" + QString(10, ' '));
}

TEST_F(TextsTest, TextsShowTheCurrentSettings) {
    typeInto(ui().Edit_a, "2,25");
    // The typed value reaches the settings only when the field is left.
    tab();
    EXPECT_EQ(parameters(), "n=200000     xo=0,5   yo=0,5     a = 2,25");
    drag(QPoint(0, 0), QPoint(350, 350));
    // Column and row 350 are half of 700, so half of the 1.6 wide window remains: -0.1 + 0.8 = 0.7
    // and 1.5 - 0.8 = 0.7.
    EXPECT_EQ(interval(), "Peitgen      x:  [ -0,1 ; 0,7 ]    y:  [ 0,7 ; 1,5 ]");
}

TEST_F(TextsTest, BoxBehindTheTextFollowsTheFill) {
    // The cell is measured with the font now set, so this has to run before anything changes the
    // font used for the text.
    const auto blackInCell = [this](const Drawn& d) {
        const QRect cell(d.x, d.y, surface().textWidth(d.text), surface().textHeight(d.text));
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                n += surface().pixel(x, y) == gfx::Black;
        return n;
    };
    // Blackens rows 0 to 39, the ground behind the text that starts in row 5, so that a box shows
    // as missing black.
    const auto blacken = [this] {
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 701; ++x)
                surface().setPixel(x, y, gfx::Black);
    };
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton); // a run without the overlay
    blacken();
    interval();
    EXPECT_EQ(blackInCell(drawn.back()), 0); // a white box

    ui().CheckBoxKOS->click();
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton); // with the overlay: fill clear
    blacken();
    interval();
    EXPECT_GT(blackInCell(drawn.back()), 100); // no box

    // Twice in one place; the font stays as set.
    const Drawn first = drawn.back();
    interval();
    EXPECT_EQ(drawn.back().x, first.x);
    EXPECT_EQ(drawn.back().text, first.text);
    EXPECT_EQ(CurrentCanvas->fontSize(), 11);
    EXPECT_EQ(CurrentCanvas->fontColor(), gfx::Blue);
    EXPECT_EQ(CurrentCanvas->fontStyle(), unsigned(gfx::Bold));
    EXPECT_EQ(CurrentCanvas->fontName(), "MS Sans Serif");
    // The next press clears the text away.
    QTest::mousePress(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_EQ(blackPixels(), 0);
    QTest::mouseRelease(ui().ButtonIteriere, Qt::LeftButton);
}

} // namespace
