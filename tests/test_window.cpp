/*
 * Drives the whole form as a user would and compares three places: the widgets, the shared
 * IterationSettings and the pixels and attributes of the canvas. Picking an entry writes its
 * preset into settings and fields, leaving a field parses its text into the settings, and a run
 * reads the settings, draws and reports its time. A drag on the paint area turns the framed part
 * into the new window and runs again. Faults and notices are collected in the lists errors and
 * messages, so a test can check both their text and their absence.
 */
#include "Catalogue.h"
#include "NumText.h"
#include "Ticks.h"
#include "UGrafikK.h"
#include "UKosK.h"
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QWheelEvent>

using UGrafikK::CurrentCanvas;

namespace {

// The order is xa, xe, ya, ye, xo, yo, a, b, c, d, n, and the expected lists below depend on it.
QStringList fieldTexts(Ui::TForm1& u) {
    return {u.Edit_xa->text(), u.Edit_xe->text(), u.Edit_ya->text(), u.Edit_ye->text(),
            u.Edit_xo->text(), u.Edit_yo->text(), u.Edit_a->text(),  u.Edit_b->text(),
            u.Edit_c->text(),  u.Edit_d->text(),  u.Edit_n->text()};
}

// Here the four parameters come before the two start values, unlike in fieldTexts. The window
// fields and the depth are left out; StateRightAfterStart checks that they are enabled.
std::vector<bool> enabledStates(Ui::TForm1& u) {
    return {u.Edit_a->isEnabled(), u.Edit_b->isEnabled(),  u.Edit_c->isEnabled(),
            u.Edit_d->isEnabled(), u.Edit_xo->isEnabled(), u.Edit_yo->isEnabled()};
}

TEST_F(WindowTest, StateRightAfterStart) {
    // Preset 0 is already in force when the window opens, without a pick.
    EXPECT_EQ(fieldTexts(ui()), (QStringList{"-0,1", "1,5", "-0,1", "1,5", "0,5", "0,5", "1,6", "0",
                                             "0", "0", "200000"}));
    EXPECT_EQ(enabledStates(ui()), (std::vector<bool>{true, false, false, false, true, true}));
    for (QLineEdit* e : {ui().Edit_xa, ui().Edit_xe, ui().Edit_ya, ui().Edit_ye, ui().Edit_n})
        EXPECT_TRUE(e->isEnabled());
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentIndex(), 0);
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentText(), "Peitgen");
    EXPECT_EQ(ui().ComboBoxAttraktoren->count(), catalogue::Count);
    for (int kind = 0; kind < catalogue::Count; ++kind)
        EXPECT_EQ(ui().ComboBoxAttraktoren->itemText(kind), catalogue::entryName(kind));
    EXPECT_FALSE(ui().CheckBoxKOS->isChecked());
    EXPECT_FALSE(ui().CheckBoxRaster->isChecked());
    EXPECT_EQ(ui().LabelFertig->text(), "Status:");
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition");
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit_xa);
    const Settings& s = IterationSettings;
    EXPECT_EQ(s.xa, -0.1);
    EXPECT_EQ(s.xe, 1.5);
    EXPECT_EQ(s.a, 1.6);
    EXPECT_EQ(s.b, 0);
    EXPECT_EQ(s.n, 200000);
    // The step is worked out by a run, so it is still zero; ARunWithAndWithoutPress finds 0.2
    // after one.
    EXPECT_EQ(s.dx, 0);
    // The canvas: bound, pen as the defaults, fill white, font that of the paint area.
    EXPECT_EQ(CurrentCanvas, &surface());
    EXPECT_EQ(surface().penColor(), gfx::Black);
    // The default hatch survives because setting a colour changes only a clear style to solid.
    EXPECT_EQ(surface().fillStyle(), gfx::FillStyle::DiagCross);
    EXPECT_EQ(surface().fillColor(), gfx::White);
    EXPECT_EQ(surface().fontName(), "MS Sans Serif");
    EXPECT_EQ(surface().fontSize(), 8);
    EXPECT_EQ(surface().fontStyle(), 0u);
    EXPECT_EQ(surface().fontColor(), gfx::Black);
    EXPECT_EQ(blackPixels(), 0);
    // The cursor number becomes 1 with the first mouse move over the area, as MouseReadout shows.
    EXPECT_EQ(paint()->cursorNumber(), 0);
}

TEST_F(WindowTest, LayoutGeometryAndKeyboardOrder) {
    EXPECT_EQ(form->size(), QSize(958, 701));
    EXPECT_EQ(form->windowTitle(), "Zyrkola");
    // The panel takes 257 of the 958 columns, which leaves exactly 701 for the picture, so pixel
    // 700 is the last and half of it is a whole column.
    EXPECT_EQ(paint()->geometry(), QRect(257, 0, 701, 701));
    EXPECT_EQ(ui().Panel1->geometry(), QRect(0, 0, 257, 701));
    EXPECT_EQ(ui().Edit_ye->geometry(), QRect(152, 56, 65, 23));
    EXPECT_EQ(ui().ButtonIteriere->geometry(), QRect(24, 56, 129, 33));
    EXPECT_EQ(ui().Beenden->geometry(), QRect(176, 584, 65, 33));
    EXPECT_EQ(ui().ButtonIteriere->font().pixelSize(), 13);
    EXPECT_EQ(ui().Label1->font().pixelSize(), 12);
    EXPECT_EQ(ui().Beenden->font().pixelSize(), 11);
    EXPECT_EQ(ui().Edit_xa->font().family(), "Arial");
    EXPECT_TRUE(ui().Edit_xa->font().bold());
    EXPECT_EQ(paint()->focusPolicy(), Qt::NoFocus);

    // Disabled fields (b, c, d under preset 0) are skipped.
    const std::vector<QWidget*> order{
        ui().Edit_xa,          ui().Edit_xe,         ui().Edit_ya,
        ui().Edit_ye,          ui().Edit_xo,         ui().Edit_yo,
        ui().Edit_a,           ui().Beenden,         ui().ComboBoxAttraktoren,
        ui().ButtonIteriere,   ui().CheckBoxKOS,     ui().CheckBoxRaster,
        ui().ButtonIntervalle, ui().ButtonParameter, ui().Edit_n,
        ui().Edit_xa};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        // The chooser is editable, so the focus may sit in its inner line edit; the parent is
        // accepted for that reason.
        ASSERT_TRUE(focus == order[i] || focus->parentWidget() == order[i])
            << i << ' ' << focus->objectName().toStdString();
        tab();
    }
    pick(7); // all four parameters enabled
    ui().Edit_a->setFocus(Qt::TabFocusReason);
    const std::vector<QWidget*> next{ui().Edit_b, ui().Edit_c, ui().Edit_d, ui().Beenden};
    for (QWidget* w : next) {
        tab();
        EXPECT_EQ(QApplication::focusWidget(), w);
    }
}

TEST_F(WindowTest, LeavingAFieldParsesItsText) {
    struct Case {
        QLineEdit* edit;
        QString text;
        bool valid;
        double value;
    };
    double& xe = IterationSettings.xe;
    // The decimal sign is a comma, so a point is refused. Blanks on both sides are allowed, a lone
    // comma reads as zero, an overflow is refused, and an underflow becomes zero.
    const Case cases[] = {
        {ui().Edit_xe, "1.5", false, 0},     {ui().Edit_xe, " 2,5 ", true, 2.5},
        {ui().Edit_xe, ",", true, 0},        {ui().Edit_xe, "", false, 0},
        {ui().Edit_xe, "1E400", false, 0},   {ui().Edit_xe, "1e-400", true, 0},
        {ui().Edit_xe, "2,5E3", true, 2500},
    };
    for (const Case& c : cases) {
        // No valid case yields 7, so finding it afterwards means the setting was not touched.
        xe = 7;
        typeInto(c.edit, c.text);
        tab();
        EXPECT_EQ(c.edit->text(), c.text);
        if (c.valid) {
            EXPECT_EQ(xe, c.value) << c.text.toStdString();
            EXPECT_NE(QApplication::focusWidget(), c.edit);
        } else {
            // A refused text stays in the field, keeps the old setting and brings the focus back,
            // so the user can correct it.
            EXPECT_EQ(xe, 7) << c.text.toStdString();
            EXPECT_EQ(QApplication::focusWidget(), c.edit) << c.text.toStdString();
        }
    }
    // For the depth a leading blank is allowed but a trailing one is not. 2147483648 is one more
    // than a 32-bit int can hold.
    const struct {
        QString text;
        bool valid;
    } depth[] = {{" 200000", true},
                 {"200000 ", false},
                 {"2,5", false},
                 {"2147483648", false},
                 {"$10", true}};
    for (const auto& c : depth) {
        IterationSettings.n = 5;
        typeInto(ui().Edit_n, c.text);
        tab();
        EXPECT_EQ(IterationSettings.n != 5, c.valid) << c.text.toStdString();
        EXPECT_EQ(QApplication::focusWidget() == ui().Edit_n, !c.valid);
    }
    // A wrong entry is signalled by the focus alone, with no box.
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WindowTest, OnlyARealFocusChangeLeavesAField) {
    typeInto(ui().Edit_xo, "3");
    // The window losing the activation is no leave.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(ui().Edit_xo, &out);
    EXPECT_EQ(IterationSettings.xo, 0.5);
    // Neither is a click on the paint area, which takes no focus.
    QTest::mouseClick(paint(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit_xo);
    EXPECT_EQ(IterationSettings.xo, 0.5);
    // A click on a button is.
    QTest::mouseClick(ui().CheckBoxKOS, Qt::LeftButton);
    EXPECT_EQ(IterationSettings.xo, 3);
    // An invalid field takes the focus back from a click too, and keeps its text.
    typeInto(ui().Edit_xa, "abc");
    QTest::mouseClick(ui().Edit_ye, Qt::LeftButton);
    // Lets pending events run before the focus is looked at, so the check sees the final state.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit_xa);
    EXPECT_EQ(ui().Edit_xa->text(), "abc");
    EXPECT_EQ(IterationSettings.xa, -0.1);
}

TEST_F(WindowTest, PresetsWriteSettingsFieldsAndEnabledStates) {
    // Entry 4 is picked only to leave known values in a, b and c, which entry 2 does not set.
    pick(4);
    pick(2); // Gingerbreadman keeps a, b, c of Martin
    EXPECT_EQ(IterationSettings.a, 21);
    EXPECT_EQ(IterationSettings.b, -67);
    EXPECT_EQ(IterationSettings.c, -118);
    EXPECT_EQ(fieldTexts(ui()), (QStringList{"-4", "10", "-4", "10", "2,4", "-1,7", "21", "-67",
                                             "-118", "0", "900000"}));
    EXPECT_EQ(enabledStates(ui()), (std::vector<bool>{false, false, false, false, true, true}));

    pick(8); // Lissajous disables all six and changes none
    // Disabled fields are not emptied: 2.4 comes from entry 2 and 21 from entry 4, two picks
    // earlier.
    EXPECT_EQ(enabledStates(ui()), (std::vector<bool>(6, false)));
    EXPECT_EQ(IterationSettings.xo, 2.4);
    EXPECT_EQ(IterationSettings.a, 21);
    EXPECT_TRUE(messages.isEmpty());

    pick(10);
    EXPECT_EQ(ui().Edit_a->text(), "0,02");
    EXPECT_EQ(ui().LabelFertig->text(), "Status:");

    // Re-picking the selected entry discards edits of its values.
    typeInto(ui().Edit_a, "5");
    tab();
    EXPECT_EQ(IterationSettings.a, 5);
    // The entry is already selected, so its index does not change; the preset has to be applied on
    // the pick itself and not only on a change of index.
    pick(10);
    EXPECT_EQ(IterationSettings.a, 0.02);
    EXPECT_EQ(ui().Edit_a->text(), "0,02");
}

TEST_F(WindowTest, TapeteShowsItsMessageAfterTheFieldsOncePerPick) {
    QStringList fieldsDuringMessage;
    // Queued before the pick, so it runs as soon as events are processed. By then the fields must
    // already show the new preset, or the message would refer to the old values.
    QTimer::singleShot(0, [&] { fieldsDuringMessage = fieldTexts(ui()); });
    pick(5);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0],
              "Bitte bei der Eingabe beachten:  a b c d heißen hier xEcke yEcke Seite Tiefe !");
    EXPECT_EQ(fieldsDuringMessage, (QStringList{"-20", "80", "-25", "80", "0,5", "0,5", "-15",
                                                "-20", "90", "1000", "1000"}));
    EXPECT_EQ(enabledStates(ui()), (std::vector<bool>{true, true, true, true, false, false}));
    pick(5);
    // Picking the same entry again repeats the message, so it is neither tied to a change of entry
    // nor limited to the first time.
    EXPECT_EQ(messages.size(), 2);
}

TEST_F(WindowTest, TypingIntoTheChooser) {
    auto* combo = ui().ComboBoxAttraktoren;
    combo->setFocus(Qt::TabFocusReason);
    combo->lineEdit()->selectAll();
    // Two letters are enough: the text is completed to the first matching name, and the match
    // counts as a choice.
    QTest::keyClicks(combo->lineEdit(), "gi");
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(IterationSettings.n, 900000); // the choice applied Gingerbreadman's preset
    // A marker: applying the preset again would put 900000 back.
    IterationSettings.n = 1;
    QTest::keyClicks(combo->lineEdit(), "n"); // still Gingerbreadman: no new choice
    EXPECT_EQ(IterationSettings.n, 1);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(combo->currentIndex(), -1);

    // With no entry selected a pick rewrites the fields and changes nothing else.
    IterationSettings.xa = 3;
    const auto enabled = enabledStates(ui());
    form->ComboBoxAttraktorenClick();
    EXPECT_EQ(ui().Edit_xa->text(), "3");
    EXPECT_EQ(enabledStates(ui()), enabled);
    EXPECT_EQ(ui().LabelFertig->text(), "Status:");
    EXPECT_TRUE(messages.isEmpty());

    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "T");
    EXPECT_EQ(combo->currentIndex(), 5);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(WindowTest, TheChooserTakesTheWheelOnlyWithTheFocus) {
    auto* combo = ui().ComboBoxAttraktoren;
    ui().Edit_xa->setFocus();
    QApplication::processEvents();
    const QPoint at = combo->rect().center();
    // A delta of -120 is one notch downwards. Without the focus it must be ignored, since a
    // selection made by accident would overwrite the settings with another preset.
    QWheelEvent down(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &down);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(messages.isEmpty());
    combo->setFocus();
    QApplication::processEvents();
    QWheelEvent again(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // With the focus, the same notch moves on by one entry.
    QApplication::sendEvent(combo, &again);
    EXPECT_EQ(combo->currentIndex(), 1);
    // The opened list: entries 15 pixels high.
    EXPECT_EQ(combo->view()->sizeHintForRow(0), 15);
}

TEST_F(WindowTest, OverlaySwitchesAreCoupled) {
    // The grid cannot be switched on while the axes are off, so the click has no lasting effect.
    ui().CheckBoxRaster->click();
    EXPECT_FALSE(ui().CheckBoxRaster->isChecked());
    ui().CheckBoxKOS->click();
    ui().CheckBoxRaster->click();
    EXPECT_TRUE(ui().CheckBoxRaster->isChecked());
    ui().CheckBoxKOS->click();
    EXPECT_FALSE(ui().CheckBoxRaster->isChecked());
    // Switching the axes off took the grid with them, and switching them on again does not bring
    // it back.
    ui().CheckBoxKOS->click();
    EXPECT_FALSE(ui().CheckBoxRaster->isChecked());
}

TEST_F(WindowTest, ASizeChangeErasesThePictureAndResetsTheCanvas) {
    ui().ButtonIteriere->click();
    ASSERT_GT(blackPixels(), 0);
    // Uncovering repaints show the picture as it was and change no attribute.
    CurrentCanvas->setFillStyle(gfx::FillStyle::Clear);
    CurrentCanvas->setFontName("Arial");
    paint()->repaint();
    EXPECT_GT(blackPixels(), 0);
    EXPECT_EQ(CurrentCanvas->fontName(), "Arial");
    EXPECT_EQ(CurrentCanvas->fillStyle(), gfx::FillStyle::Clear);

    form->resize(1100, 750);
    QApplication::processEvents();
    EXPECT_EQ(paint()->size(), QSize(1100 - 257, 750));
    EXPECT_EQ(ui().Panel1->size(), QSize(257, 750));
    // 1100 - 257 = 843; the panel keeps its width and the picture takes the rest.
    EXPECT_EQ(UGrafikK::CanvasWidth(), 843);
    EXPECT_EQ(blackPixels(), 0);
    EXPECT_EQ(CurrentCanvas->fontName(), "MS Sans Serif");
    EXPECT_EQ(CurrentCanvas->fontSize(), 8);
    EXPECT_EQ(CurrentCanvas->fillColor(), gfx::White);
    // The reset sets the fill colour to white, and a colour set on a clear style makes it solid.
    // At the start the style was a hatch and therefore stayed one.
    EXPECT_EQ(CurrentCanvas->fillStyle(), gfx::FillStyle::Solid);
}

TEST_F(WindowTest, APaintAreaNoPixelWideHasCanvasWidthZero) {
    // 200 is less than the 257 columns of the panel, so nothing is left for the picture.
    form->resize(200, 701);
    QApplication::processEvents();
    ASSERT_EQ(paint()->width(), 0);
    EXPECT_EQ(UGrafikK::CanvasWidth(), 0);
    EXPECT_EQ(UGrafikK::CanvasHeight(), 701);
    // W = 0: the x axis runs from column ScreenX(xa) = -(-0.1) / 1.6 * -1, rounded, which is 0.
    EXPECT_EQ(UKosK::ScreenX(-0.1, -0.1, 1.5), 0);
    // W - 1 is -1 here, so the right edge of the window maps to column -1: a negative scale, but
    // no division by zero.
    EXPECT_EQ(UKosK::ScreenX(1.5, -0.1, 1.5), -1);
    ui().CheckBoxKOS->click();
    // The overlay has to cope with such columns as well; the run must end normally and not in an
    // error box.
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig"));
}

// Press and click do separate work: the press clears the picture and announces the calculation,
// and the click draws and reports the time. The test triggers them together, then the press alone,
// then the click alone.
TEST_F(WindowTest, ARunWithAndWithoutPress) {
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_TRUE(ui().LabelFertig->text().contains(QRegularExpression("^Fertig !     \\d+ ms$")))
        << ui().LabelFertig->text().toStdString();
    const int plotted = blackPixels();
    EXPECT_GT(plotted, 1000);
    EXPECT_EQ(IterationSettings.dx, 0.2);
    EXPECT_EQ(IterationSettings.dy, 0.2);

    // A press that no click follows clears and leaves "Ich rechne ...".
    QTest::mousePress(ui().ButtonIteriere, Qt::RightButton);
    QTest::mouseRelease(ui().ButtonIteriere, Qt::RightButton);
    EXPECT_EQ(ui().LabelFertig->text(), "Ich rechne ...");
    EXPECT_EQ(blackPixels(), 0);

    // A click from the keyboard draws over the old picture, without a press.
    surface().setPixel(5, 5, gfx::Black);
    ui().ButtonIteriere->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ui().ButtonIteriere, Qt::Key_Space);
    EXPECT_EQ(surface().pixel(5, 5), gfx::Black);
    EXPECT_EQ(blackPixels(), plotted + 1);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    surface().setPixel(5, 5, gfx::White);
    QTest::keyClick(ui().ButtonIteriere, Qt::Key_Return);
    EXPECT_EQ(blackPixels(), plotted);
}

TEST_F(WindowTest, NoEntrySelectedStillDrawsTheOverlay) {
    ui().CheckBoxKOS->click();
    ui().ComboBoxAttraktoren->setCurrentIndex(-1);
    // With neither an entry nor a depth no point is plotted, so the black pixels come from the
    // overlay.
    IterationSettings.n = 0;
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    EXPECT_GT(blackPixels(), 700); // the axes
    EXPECT_EQ(surface().fillStyle(), gfx::FillStyle::Clear);
    // ClearPaintBox after the overlay clears to white.
    form->ClearPaintBox();
    EXPECT_EQ(blackPixels(), 0);
}

std::uint32_t fakeNow;
// The first call returns what the test stored in fakeNow, and later ones return 0x10, so the start
// of a run lies before the wrap and its end after it.
std::uint32_t fakeTicks() {
    const std::uint32_t now = fakeNow;
    fakeNow = 0x10; // every later call is past the wrap
    return now;
}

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
        // The previous case left a window without width in the settings, so the preset is restored
        // first.
        pick(0);
        // The axes have to be on before the grid is clicked, because the grid refuses to be
        // checked without them.
        if (!ui().CheckBoxKOS->isChecked()) ui().CheckBoxKOS->click();
        if (ui().CheckBoxRaster->isChecked() != c.grid) ui().CheckBoxRaster->click();
        ui().ButtonIteriere->setFocus(Qt::TabFocusReason); // leaves the field before
        QApplication::processEvents();
        Settings& s = IterationSettings;
        // No points are plotted, so the first mapping that can fault belongs to the overlay.
        s.n = 0;
        // Set only after the focus has moved to the button. Leaving a field later would parse its
        // old text and overwrite these values.
        s.xa = c.xa, s.xe = c.xe, s.ya = c.ya, s.ye = c.ye;
        QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
        // One run gives one message: the first fault ends it, so the order of the mappings decides
        // which text appears.
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.fault)}) << c.grid;
        if (c.grid) {
            EXPECT_EQ(blackPixels(), 0);
        }
    }
}

TEST_F(WindowTest, TheTimeIsRightAcrossAWrapOfTheTickCounter) {
    fakeNow = 0xFFFFFFF0u;
    // The source is shared by later tests too, so the fake is taken out again right after the run.
    ticks::setSource(fakeTicks);
    IterationSettings.n = 10;
    form->ButtonIteriereClick();
    ticks::setSource(nullptr);
    // From 0xFFFFFFF0 it is 16 ticks to the wrap and 16 more to 0x10. Subtracting as unsigned
    // 32-bit numbers gives 0x20 = 32 without a special case.
    EXPECT_EQ(ui().LabelFertig->text(), "Fertig !     32 ms");
    EXPECT_EQ(elapsedMs, 32u);
}

TEST_F(WindowTest, AFaultEndsTheRunWithTheErrorBox) {
    ui().CheckBoxKOS->click();
    pick(5);
    // The field still shows the preset's 1000; only the setting is zero, and this entry divides by
    // it.
    IterationSettings.d = 0;
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_EQ(errors, (QStringList{"Gleitkommadivision durch Null."}));
    // The press had already set this text. The fault skips the line that would have replaced it
    // with the time.
    EXPECT_EQ(ui().LabelFertig->text(), "Ich rechne ...");
    EXPECT_EQ(blackPixels(), 0); // no point, no overlay

    // A window of zero width whose first point lies on xa.
    errors.clear();
    pick(0);
    // Entry 0 starts at xo = 0.5, so its first point gives 0 / 0 and therefore the invalid
    // operation rather than the division fault.
    IterationSettings.xe = IterationSettings.xa = 0.5;
    runFromKeyboard();
    EXPECT_EQ(errors, (QStringList{"Ungültige Gleitkommaoperation."}));
    // A keyboard click has no press to announce the calculation, so the text from the pick
    // remains.
    EXPECT_EQ(ui().LabelFertig->text(), "Status:");
    // The step is derived from the width of the window, which is zero.
    EXPECT_EQ(IterationSettings.dx, 0);
    // The window goes on working.
    pick(0);
    runFromKeyboard();
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig"));
}

TEST_F(WindowTest, AFaultInAHandlerLeavesQtsWorkDone) {
    // The fault is raised inside an event handler. It has to be caught within the handler, because
    // Qt does not support exceptions passing through its event loop.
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

TEST_F(WindowTest, MouseReadout) {
    move(QPoint(0, 0), Qt::NoButton);
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (-0,1 | 1,5)");
    // Moving over the area also changes the cursor, which had the number 0 at the start.
    EXPECT_EQ(paint()->cursorNumber(), 1);
    EXPECT_TRUE(paint()->toolTip().startsWith("Bewegen der Maus bei gedrückter linker Taste \r\n"));
    move(QPoint(350, 700), Qt::NoButton);
    // Column 350 is the middle, -0.1 + 0.8 = 0.7, and row 700 is the lower edge of the window.
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (0,7 | -0,1)");
    // Halves of a thousandth go to the even neighbour: 1.5 and 2.5 thousandths read 0,002.
    IterationSettings.xa = 0;
    // Makes column 1 stand for 0.0025, since one column is the width divided by 700.
    IterationSettings.xe = 0.0025 * 700;
    move(QPoint(1, 0), Qt::NoButton);
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (0,002 | 1,5)");
    IterationSettings.xe = 0.0015 * 700;
    move(QPoint(1, 0), Qt::NoButton);
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (0,002 | 1,5)");
}

TEST_F(WindowTest, TheReadoutOfVeryWideWindowsShowsTheValueUnrounded) {
    Settings& s = IterationSettings;
    // Rounding to thousandths goes through a 64-bit integer, whose limit is about 9.22e18. 1e17 in
    // thousandths is 1e20 and does not fit, so the value is shown as it is.
    s.xa = -1e17;
    s.xe = 1e17;
    move(QPoint(0, 0), Qt::NoButton);
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (-1E17 | 1,5)");
    move(QPoint(700, 700), Qt::NoButton);
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (1E17 | -0,1)");
    EXPECT_TRUE(errors.isEmpty());
    // A zoom is possible there.
    drag(QPoint(350, 100), QPoint(700, 600));
    // Column 700 maps back to the right edge exactly, even at this size.
    EXPECT_EQ(s.xe, 1e17);
    EXPECT_TRUE(errors.isEmpty());
    // Just inside the 64-bit range the thousandths are still rounded.
    s.xa = -9.2e15;
    s.xe = 9.2e15;
    move(QPoint(0, 0), Qt::NoButton);
    EXPECT_TRUE(ui().LabelMauspos->text().startsWith("Mausposition: (-9,2E15 | "));
}

TEST_F(WindowTest, ADragRightAndDownZooms) {
    const QImage blank = surface().image().copy();
    press(QPoint(0, 0));
    EXPECT_TRUE(zoomActive);
    // During a drag the pen inverts, so drawing the frame a second time removes it and brings back
    // the picture underneath.
    EXPECT_EQ(surface().penMode(), gfx::PenMode::Not);
    move(QPoint(100, 80));
    EXPECT_NE(surface().image(), blank); // the frame shows
    move(QPoint(350, 350));
    release(QPoint(350, 350));
    EXPECT_FALSE(zoomActive);
    const Settings& s = IterationSettings;
    EXPECT_EQ(s.xa, -0.1); // the top-left corner keeps xa and ye exactly
    EXPECT_EQ(s.ye, 1.5);
    // The corner is computed in long double and rounded once when stored; 350 / 700 of 1.6 is 0.8,
    // which gives 0.7.
    EXPECT_EQ(s.xe, static_cast<double>(-0.1L + 350 * 1.6L / 700));
    EXPECT_EQ(s.ya, static_cast<double>(1.5L - 350 * 1.6L / 700));
    // Fields and settings must agree after a zoom, or leaving a field would parse an outdated
    // number back.
    EXPECT_EQ(ui().Edit_xe->text(), QString::fromStdString(numtext::formatReal(s.xe)));
    EXPECT_EQ(ui().Edit_ya->text(), QString::fromStdString(numtext::formatReal(s.ya)));
    EXPECT_EQ(ui().Edit_xe->text(), "0,7");
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    EXPECT_GT(blackPixels(), 1000);
    // Were the inverting pen still set, later drawing would flip pixels instead of colouring them.
    EXPECT_EQ(surface().penMode(), gfx::PenMode::Copy);
}

TEST_F(WindowTest, DragsThatDoNotZoom) {
    ui().ButtonIteriere->click();
    const QImage picture = surface().image().copy();
    const QString status = ui().LabelFertig->text();
    // A zoom needs the release both to the right of and below the press. The five drags fail in
    // turn by not moving, going left, going up, staying in the row and staying in the column.
    const struct {
        QPoint from, to;
    } drags[] = {{{200, 200}, {200, 200}},
                 {{300, 300}, {100, 400}},
                 {{300, 300}, {400, 100}},
                 {{300, 300}, {500, 300}},
                 {{300, 300}, {300, 500}}};
    for (const auto& d : drags) {
        // A run would overwrite this text, so finding it again proves that none took place.
        ui().LabelFertig->setText("unchanged");
        drag(d.from, d.to);
        EXPECT_FALSE(zoomActive);
        // The frame was drawn while the mouse moved, so an equal picture also shows that it was
        // removed without a trace.
        EXPECT_EQ(surface().image(), picture) << d.to.x() << ',' << d.to.y();
        EXPECT_EQ(IterationSettings.xa, -0.1);
        EXPECT_EQ(IterationSettings.xe, 1.5);
        EXPECT_EQ(ui().LabelFertig->text(), "unchanged");
        // A later release does not zoom with the stale corners.
        release(QPoint(10, 10));
        EXPECT_EQ(surface().image(), picture);
    }
    (void)status;
}

TEST_F(WindowTest, PressesThatStartNoFrame) {
    const QImage blank = surface().image().copy();
    // A frame starts only from the left button, held alone and without a modifier key.
    const struct {
        Qt::MouseButton button;
        Qt::MouseButtons held;
        Qt::KeyboardModifiers mods;
    } presses[] = {{Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier},
                   {Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier},
                   {Qt::LeftButton, Qt::LeftButton, Qt::AltModifier},
                   {Qt::LeftButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier},
                   {Qt::RightButton, Qt::RightButton, Qt::NoModifier},
                   {Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier}};
    for (const auto& p : presses) {
        mouse(QEvent::MouseButtonPress, p.button, p.held, QPoint(100, 100), p.mods);
        EXPECT_FALSE(zoomActive);
        mouse(QEvent::MouseMove, Qt::NoButton, p.held, QPoint(300, 300), p.mods);
        // The readout works without a drag: -0.1 + 300 * 1.6 / 700 = 0.586 and 1.5 - 0.686 =
        // 0.814.
        EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (0,586 | 0,814)");
        // Moves with the left button alone outside a drag leave no outline.
        move(QPoint(320, 330));
        mouse(QEvent::MouseButtonRelease, p.button, {}, QPoint(300, 300));
        EXPECT_EQ(surface().image(), blank);
        EXPECT_EQ(IterationSettings.xe, 1.5);
    }
    // The second press of a double click arrives as an event of its own kind and starts no frame
    // either.
    mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, QPoint(100, 100));
    EXPECT_FALSE(zoomActive);
}

TEST_F(WindowTest, ARightReleaseEndsALeftDrag) {
    press(QPoint(100, 100));
    move(QPoint(400, 300));
    // The left button is still held at this moment; the release of another button completes the
    // zoom all the same.
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, QPoint(400, 300));
    EXPECT_FALSE(zoomActive);
    // Column 100 has become the left edge, about 0.129.
    EXPECT_NE(IterationSettings.xa, -0.1);
}

TEST_F(WindowTest, ADragBeyondTheEdgeReachesBeyondTheWindow) {
    press(QPoint(350, 350));
    move(QPoint(800, 900));
    // Positions outside the area are mapped like the others and not clamped: -0.1 + 800 * 1.6 /
    // 700 = 1.729 and 1.5 - 900 * 1.6 / 700 = -0.557. A zoom can therefore also widen the view to
    // the right and downwards.
    EXPECT_EQ(ui().LabelMauspos->text(), "Mausposition: (1,729 | -0,557)");
    release(QPoint(800, 900));
    EXPECT_GT(IterationSettings.xe, 1.5);
    EXPECT_LT(IterationSettings.ya, -0.1);
}

TEST_F(WindowTest, AFailedReRunEndsTheDrag) {
    pick(5);
    IterationSettings.d = 0;
    drag(QPoint(10, 10), QPoint(300, 300));
    EXPECT_EQ(errors, (QStringList{"Gleitkommadivision durch Null."}));
    EXPECT_FALSE(zoomActive);
    // The window may have changed before the run failed, so the value is read after the drag and
    // compared across the extra release.
    const double xe = IterationSettings.xe;
    release(QPoint(10, 10));
    EXPECT_EQ(IterationSettings.xe, xe);
    // Still one error: the later release found no active drag and started no further run.
    EXPECT_EQ(errors.size(), 1);
}

} // namespace
