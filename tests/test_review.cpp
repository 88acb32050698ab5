// Edge cases of the window: faults of degenerate windows in the overlay, a paint area 0 pixels
// wide, the readout of very wide windows, the chooser's wheel and entry height, and faults that
// are shown without unwinding through Qt.
#include "UGrafikK.h"
#include "UKosK.h"
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QWheelEvent>

namespace {

TEST_F(WindowTest, DegenerateWindowsFaultWhereTheOverlayFirstDividesByZero) {
    const struct {
        double xa, xe, ya, ye;
        bool grid;
        const char* fault;
    } cases[] = {
        // The first vertical grid line maps x = 0: -1 / 0, before anything is drawn.
        {1, 1, -1, 1, true, "Gleitkommadivision durch Null."},
        // Without the grid the x axis is placed first: ScreenX(xa, xa, xe) is 0 / 0.
        {1, 1, -1, 1, false, "Ungültige Gleitkommaoperation."},
        // Both directions degenerate: the x axis' first argument, 0 / 0, comes before the
        // row of y = 0 (1 / 0).
        {1, 1, 1, 1, false, "Ungültige Gleitkommaoperation."},
    };
    for (const auto& c : cases) {
        errors.clear();
        pick(0);
        if (!ui().CheckBoxKOS->isChecked()) ui().CheckBoxKOS->click();
        if (ui().CheckBoxRaster->isChecked() != c.grid) ui().CheckBoxRaster->click();
        ui().ButtonIteriere->setFocus(Qt::TabFocusReason); // leaves the field before
        QApplication::processEvents();
        Settings& s = IterationSettings;
        s.n = 0;
        s.xa = c.xa, s.xe = c.xe, s.ya = c.ya, s.ye = c.ye;
        QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.fault)}) << c.grid;
        if (c.grid) {
            EXPECT_EQ(blackPixels(), 0);
        }
    }
}

TEST_F(WindowTest, APaintAreaNoPixelWideHasCanvasWidthZero) {
    form->resize(200, 701);
    QApplication::processEvents();
    ASSERT_EQ(paint()->width(), 0);
    EXPECT_EQ(UGrafikK::CanvasWidth(), 0);
    EXPECT_EQ(UGrafikK::CanvasHeight(), 701);
    // W = 0: the x axis runs from column ScreenX(xa) = -(-0.1) / 1.6 * -1, rounded, which is 0.
    EXPECT_EQ(UKosK::ScreenX(-0.1, -0.1, 1.5), 0);
    EXPECT_EQ(UKosK::ScreenX(1.5, -0.1, 1.5), -1);
    ui().CheckBoxKOS->click();
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig"));
}

TEST_F(WindowTest, TheReadoutOfVeryWideWindowsShowsTheValueUnrounded) {
    Settings& s = IterationSettings;
    s.xa = -1e17;
    s.xe = 1e17;
    move(QPoint(0, 0), Qt::NoButton);
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (-1E17 | 1,5)");
    move(QPoint(700, 700), Qt::NoButton);
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (1E17 | -0,1)");
    EXPECT_TRUE(errors.isEmpty());
    // A zoom is possible there.
    drag(QPoint(350, 100), QPoint(700, 600));
    EXPECT_EQ(s.xe, 1e17);
    EXPECT_TRUE(errors.isEmpty());
    // Just inside the 64-bit range the thousandths are still rounded.
    s.xa = -9.2e15;
    s.xe = 9.2e15;
    move(QPoint(0, 0), Qt::NoButton);
    EXPECT_TRUE(ui().LabelMauspos->text().startsWith("Mausposition: (-9,2E15 | "));
}

TEST_F(WindowTest, TheChooserTakesTheWheelOnlyWithTheFocus) {
    auto* combo = ui().ComboBoxAttraktoren;
    ui().Edit_xa->setFocus();
    QApplication::processEvents();
    const QPoint at = combo->rect().center();
    QWheelEvent down(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &down);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(messages.isEmpty());
    combo->setFocus();
    QApplication::processEvents();
    QWheelEvent again(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &again);
    EXPECT_EQ(combo->currentIndex(), 1);
    // The opened list: entries 15 pixels high.
    EXPECT_EQ(combo->view()->sizeHintForRow(0), 15);
}

TEST_F(WindowTest, AFaultInAHandlerLeavesQtsWorkDone) {
    pick(5);
    IterationSettings.d = 0;
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_EQ(errors, (QStringList{"Gleitkommadivision durch Null."}));
    // The button came up again: the release was handled to its end.
    EXPECT_FALSE(ui().ButtonIteriere->isDown());
    // A zoom whose run faults: the release was handled, the drag ended.
    errors.clear();
    drag(QPoint(10, 10), QPoint(300, 300));
    EXPECT_EQ(errors, (QStringList{"Gleitkommadivision durch Null."}));
    EXPECT_FALSE(zoomActive);
}

} // namespace
