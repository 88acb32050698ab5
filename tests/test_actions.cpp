// The window's commands beyond its controls: pictures and settings out and back in, the zoom
// history, a new start point, Esc during a drag; and runs that can be stopped.
#include "Catalogue.h"
#include "HelpWindow.h"
#include "NumText.h"
#include "OwnMapDialog.h"
#include "PictureActions.h"
#include "Render.h"
#include "SettingsFile.h"
#include "SizeChooser.h"
#include "UGrafikK.h"
#include "UKosK.h"
#include "WindowFixture.h"

#include <QAction>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace {

// Drives a real main window through menu actions, shortcuts, mouse drags and files, then reads the
// outcome from the global IterationSettings, the painted surface and the status label. The
// WindowTest base resets that global state and builds a fresh form for each test; it gathers fault
// texts in `errors` and answers message boxes, keeping their texts in `messages`. Menus, file
// dialogs and runs hold the call that starts them, so whatever has to happen inside them is put on
// a timer before that call. LongRunTest adds a huge step count, which leaves time to send Esc or
// other input into a run.
class ActionsTest : public WindowTest {
  protected:
    PictureActions& actions() { return form->pictureActions(); }
    QImage shown() { return surface().image(); }

    // A key as the window system hands it to the window.
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        // The key goes to the top-level window instead of a chosen widget, so Qt itself finds the
        // receiver: a shortcut or the focused field. The tests about who gets a key rest on this.
        // windowHandle() needs a window that has been created, which SetUp ensures by showing the
        // form.
        QTest::keyClick(form->windowHandle(), static_cast<Qt::Key>(k), mods);
    }
    // Clicks sent to the window handle take window coordinates, so the widget's centre is mapped
    // up to the form.
    QPoint inWindow(QWidget* w) { return w->mapTo(form.get(), w->rect().center()); }
};

// Copies the four bounds out of the global settings, so a window noted before a zoom keeps its
// values for later comparison.
PlotWindow windowNow() {
    const Settings& s = IterationSettings;
    return {s.xa, s.xe, s.ya, s.ye};
}

// Exact comparison without a tolerance: the history has to bring back the very same doubles, not
// bounds recomputed from pixels. It is called inside EXPECT_TRUE, because EXPECT_EQ compares
// within gtest's templates, where an operator from this unnamed namespace is found only for types
// that live here too.
bool operator==(const PlotWindow& a, const PlotWindow& b) {
    return a.xa == b.xa && a.xe == b.xe && a.ya == b.ya && a.ye == b.ye;
}

TEST_F(ActionsTest, TheMenuHasItsEntriesWithTheirShortcuts) {
    QStringList texts;
    // Each entry becomes "text|shortcut", and one without a shortcut ends in the bar, as
    // "Kontrast|". PortableText spells the keys in English under any translation. The list
    // comparison also fixes the order, so a new menu entry needs its line at the same place in the
    // expected list.
    for (QAction* a : actions().menu().actions())
        if (!a->isSeparator())
            texts << a->text() + QLatin1Char('|') +
                         a->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(texts, (QStringList{"Bild speichern …|Ctrl+S",
                                  "Bild kopieren|Ctrl+Shift+C",
                                  "Einstellungen speichern …|Ctrl+Shift+S",
                                  "Einstellungen öffnen …|Ctrl+O",
                                  "Eigene Abbildung …|Ctrl+E",
                                  "Zurück|Alt+Left",
                                  "Vor|Alt+Right",
                                  "Ausgangsfenster|Alt+Home",
                                  "Hier starten|",
                                  "Bahn hinzufügen|",
                                  "Weiter rechnen|Ctrl+R",
                                  "Dichte zeigen|Ctrl+Shift+D",
                                  "Große Darstellung|",
                                  "Farbskala|",
                                  "Kontrast|",
                                  "Bahn analysieren …|Ctrl+I",
                                  "Parameterebene …|Ctrl+P",
                                  "Bifurkationsdiagramm …|Ctrl+B",
                                  "Einzugsgebiete …|Ctrl+G",
                                  "Zyklen …|Ctrl+Y",
                                  "Regler …|Ctrl+L",
                                  "Fenster anordnen|Ctrl+Shift+A"}));
    // A fresh window has no zooms behind it, so neither direction of the history has a step to
    // take.
    EXPECT_FALSE(actions().backAction->isEnabled());
    EXPECT_FALSE(actions().forwardAction->isEnabled());
    EXPECT_TRUE(actions().startHereAction->isEnabled());
    pick(8); // Lissajous has no start values
    EXPECT_FALSE(actions().startHereAction->isEnabled());
}

TEST_F(ActionsTest, F10OpensThePicturesMenuFromAFieldAndF1ListsTheKeys) {
    // The text is typed but the field is not left, so the value is not yet taken into the
    // settings.
    typeInto(ui().Edit_xe, "1,2");
    QWidget* popup = nullptr;
    // Set before F10 is sent: `popup` is checked right after that call, so the call has to stay in
    // the menu's event loop until this timer has noted the menu and closed it.
    QTimer::singleShot(100, [&] {
        popup = QApplication::activePopupWidget();
        if (popup) popup->close();
    });
    key(Qt::Key_F10);
    EXPECT_EQ(popup, &actions().menu());
    // The field kept its text and was not left.
    EXPECT_EQ(ui().Edit_xe->text(), "1,2");
    // Still the bound from before the typing; leaving the field would have stored 1.2.
    EXPECT_EQ(IterationSettings.xe, 1.5);
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit_xe);

    key(Qt::Key_F1);
    auto* help = form->findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), "Zyrkola – Tasten und Maus");
    const auto rows = help->rows();
    EXPECT_TRUE(rows.contains({"Strg+S", "Bild speichern"}));
    EXPECT_TRUE(rows.contains({"F10", "Menü des Bildes"}));
    EXPECT_TRUE(rows.contains({"Rechtsklick auf das Bild", "Menü des Bildes"}));
    help->close();

    // The tip of the picture says so too; the hint text of the mouse move stays unshown.
    move(QPoint(10, 10), Qt::NoButton);
    // The tool tip event is made by hand, so there is no hover delay to wait for. The shown tip
    // and the widget's toolTip() property differ, which means the paint area answers the event
    // itself: QWidget's own handling would show the property.
    QHelpEvent tip(QEvent::ToolTip, QPoint(10, 10), paint()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(paint(), &tip);
    EXPECT_EQ(QToolTip::text(), PaintArea::Tip);
    EXPECT_TRUE(paint()->toolTip().startsWith("Bewegen der Maus"));
}

// Also run under LC_ALL=C (see tests/CMakeLists.txt): German whatever the locale, but for the
// number format, which follows it.
TEST_F(ActionsTest, QtsTextsAreGermanWhateverTheLocale) {
    // The cast holds because the test main creates a ZyrkolaApp as the one application object;
    // with a plain QApplication it would be undefined behaviour.
    auto* app = static_cast<ZyrkolaApp*>(qApp);
    ASSERT_TRUE(app->installQtTranslations()) << "qtbase_de.qm of qt6-translations-l10n";
    // NativeText passes through Qt's translations, unlike the PortableText of the menu test, so it
    // shows whether the German catalogue is in use.
    EXPECT_EQ(actions().saveSettingsAction->shortcut().toString(QKeySequence::NativeText),
              "Strg+Umschalt+S");
    EXPECT_EQ(actions().backAction->shortcut().toString(QKeySequence::NativeText), "Alt+Links");
    QFileDialog dialog(form.get(), "Bild speichern");
    // Only Qt's own dialog is built from child widgets; with a platform dialog there would be no
    // button box to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->button(QDialogButtonBox::Save)->text(), "S&peichern");
    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), "Abbrechen");
    // The one part that follows the locale: the field reads "-0,1" with a German number format and
    // "-0.1" under C.
    const QString point = QLocale::system().decimalPoint();
    EXPECT_EQ(ui().Edit_xa->text(), "-0" + point + "1");
}

TEST_F(ActionsTest, ASavedPictureIsThePaintAreaPixelForPixel) {
    QTemporaryDir dir;
    pick(4);
    ui().CheckBoxKOS->click();
    ui().ButtonIteriere->click();
    ui().ButtonParameter->click();
    const QString path = dir.filePath("Martin (Organ).png");
    ASSERT_TRUE(actions().savePicture(path));
    // QImage equality also compares the pixel format, and a PNG may load in another one than the
    // surface uses. Converting both sides leaves only the colours to compare.
    const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(saved, shown().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(ui().LabelFertig->text(), "Gespeichert: Martin (Organ).png");

    actions().copyPictureAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              shown().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(ui().LabelFertig->text(), "In die Zwischenablage kopiert");

    // The folder does not exist, so writing fails: the call returns false and reports once in a
    // message box, whose text the fixture's timer has collected.
    EXPECT_FALSE(actions().savePicture(dir.filePath("no/such/folder/x.png")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Die Datei „")) << messages[0].toStdString();
}

TEST_F(ActionsTest, OpeningSetsEverythingWithoutThePresetAndRuns) {
    QTemporaryDir dir;
    pick(5); // Tapete, with its message
    ASSERT_EQ(messages.size(), 1);
    // Changed after the preset has been applied, so opening the file has to bring back this value
    // and must not lay the entry's preset over it.
    IterationSettings.a = -14;
    ui().CheckBoxKOS->click();
    ui().CheckBoxRaster->click();
    ASSERT_TRUE(actions().saveSettings(dir.filePath("t.json")));
    const Settings saved = IterationSettings;

    // Another entry is chosen in between, so index 5 and its values can only come from the file.
    pick(1);
    ASSERT_TRUE(actions().open(dir.filePath("t.json")));
    // Choosing entry 5 by hand shows a message; a count still at 1 shows that opening sets the
    // list without going through that choice.
    EXPECT_EQ(messages.size(), 1); // no second Tapete message
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentIndex(), 5);
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentText(), "Tapete");
    EXPECT_EQ(IterationSettings.a, -14);
    EXPECT_EQ(IterationSettings.xe, saved.xe);
    EXPECT_EQ(ui().Edit_a->text(), "-14");
    EXPECT_TRUE(ui().Edit_d->isEnabled());
    EXPECT_FALSE(ui().Edit_xo->isEnabled());
    EXPECT_TRUE(ui().CheckBoxKOS->isChecked());
    EXPECT_TRUE(ui().CheckBoxRaster->isChecked());
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    // Opening also runs the picture; set bounds and fields alone would leave no orbit on the
    // surface.
    EXPECT_GT(blackPixels(), 1000);

    // A saved picture opens as well.
    ASSERT_TRUE(actions().savePicture(dir.filePath("t.png")));
    pick(2);
    ASSERT_TRUE(actions().open(dir.filePath("t.png")));
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentIndex(), 5);
    EXPECT_EQ(IterationSettings.a, -14);
}

TEST_F(ActionsTest, AForeignOrDamagedFileChangesNothing) {
    QTemporaryDir dir;
    // An empty content marks the entry for which the loop writes a real image instead of bytes: a
    // valid PNG that carries no settings.
    const struct {
        const char* name;
        QByteArray content;
    } files[] = {
        {"foreign.json", "{\"format\": \"other\"}"},
        {"text.json", "hello"},
        {"range.json", "{\"format\": \"zyrkola-settings\", \"version\": 1, \"entry\": 99}"},
        {"plain.png", QByteArray()}};
    QImage plain(5, 5, QImage::Format_RGB32);
    plain.fill(Qt::red);
    pick(3);
    ui().ButtonIteriere->click();
    const QImage before = shown();
    const Settings s = IterationSettings;
    for (const auto& f : files) {
        const QString path = dir.filePath(QString::fromLatin1(f.name));
        if (f.content.isEmpty()) {
            plain.save(path);
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(f.content);
        }
        // Emptied for each file, so the count below means exactly one message per refused file and
        // not a running total.
        messages.clear();
        EXPECT_FALSE(actions().open(path)) << f.name;
        EXPECT_EQ(messages.size(), 1) << f.name;
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(IterationSettings.xa, s.xa);
        EXPECT_EQ(ui().ComboBoxAttraktoren->currentIndex(), 3);
    }
    messages.clear();
    EXPECT_FALSE(actions().open(dir.filePath("missing.json")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("lässt sich nicht öffnen"));
}

TEST_F(ActionsTest, BackAndForthThroughTheZooms) {
    pick(2);
    ui().ButtonIteriere->click();
    const PlotWindow first = windowNow();
    const QImage firstPicture = shown();
    // The release at the end of the drag zooms and runs before drag() returns, so window and
    // picture can be read on the next lines.
    drag({100, 100}, {400, 300});
    const PlotWindow second = windowNow();
    const QImage secondPicture = shown();
    drag({50, 50}, {300, 400});
    const PlotWindow third = windowNow();
    ASSERT_FALSE(third == second);

    // One step goes through the shortcut and the next through the action, and both must move in
    // the same history: third to second, then second to first.
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(windowNow() == second);
    EXPECT_EQ(shown(), secondPicture);
    // The field has to follow the history too, in the same text form and with the same separator
    // that formatReal gives for the stored bound.
    EXPECT_EQ(ui().Edit_xa->text().toStdString(), numtext::formatReal(second.xa));
    actions().backAction->trigger();
    EXPECT_TRUE(windowNow() == first);
    EXPECT_EQ(shown(), firstPicture);
    // At the oldest window there is nothing further back, while two steps forward remain, which
    // the next two keys use up.
    EXPECT_FALSE(actions().backAction->isEnabled());
    key(Qt::Key_Right, Qt::AltModifier);
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_TRUE(windowNow() == third);
    EXPECT_FALSE(actions().forwardAction->isEnabled());

    // The preset's window, and back from it.
    drag({10, 10}, {600, 600});
    // Going to the preset's window is itself a step in the history, so Back afterwards leaves it
    // again instead of stepping behind it.
    key(Qt::Key_Home, Qt::AltModifier);
    EXPECT_TRUE(windowNow() == first);
    actions().backAction->trigger();
    EXPECT_FALSE(windowNow() == first);

    // Choosing an entry starts anew.
    pick(2);
    EXPECT_FALSE(actions().backAction->isEnabled());
    EXPECT_FALSE(actions().forwardAction->isEnabled());
}

TEST_F(ActionsTest, ShortcutsLeaveTheFieldsTheirKeys) {
    typeInto(ui().Edit_xe, "1,25");
    ui().Edit_xe->selectAll();
    // Ctrl+C belongs to the focused field; the picture's copy has Ctrl+Shift+C, so the clipboard
    // must hold text here.
    key(Qt::Key_C, Qt::ControlModifier); // the field's copy
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "1,25");
    // Leaving the field stores 1.25, which makes it part of the window that the later step back
    // must restore.
    tab();
    ui().ButtonIteriere->click();
    const PlotWindow before = windowNow();
    drag({100, 100}, {400, 300});
    // The focus sits in another field when Alt+Left comes, so the shortcut has to work from there
    // without being taken as cursor movement.
    ui().Edit_n->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(windowNow() == before);
    EXPECT_EQ(IterationSettings.xe, 1.25);
}

TEST_F(ActionsTest, StartHereTakesTheClickedPoint) {
    pick(1);
    bool shown = false;
    // The context menu runs its own event loop inside the sendEvent below, and this timer fires
    // once that loop turns. A failing ASSERT in here leaves only the lambda, so the `shown` flag
    // tells the test whether the menu was really reached.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        shown = true;
        menu->setActiveAction(actions().startHereAction);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // sendEvent delivers one event and nothing that would follow from it, so press, release and
    // context menu event are each sent by hand to make up a right click.
    press({250, 100}, Qt::RightButton);
    release({250, 100}, Qt::RightButton);
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(250, 100),
                        paint()->mapToGlobal(QPoint(250, 100)));
    QApplication::sendEvent(paint(), &e);
    EXPECT_TRUE(shown);
    // The expected point is pixel (250, 100) mapped through the entry's window, -1.5 to 1.5 across
    // and -0.5 to 0.5 up. The cast to double matters: the settings hold doubles, and the unrounded
    // long double could compare unequal to the same point.
    const double x = static_cast<double>(UKosK::WorldX(250, -1.5, 1.5));
    const double y = static_cast<double>(UKosK::WorldY(100, -0.5, 0.5));
    EXPECT_EQ(IterationSettings.xo, x);
    EXPECT_EQ(IterationSettings.yo, y);
    EXPECT_EQ(ui().Edit_xo->text().toStdString(), numtext::formatReal(x));
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "))
        << ui().LabelFertig->text().toStdString();
}

TEST_F(ActionsTest, EscEndsADragWithoutAZoom) {
    ui().ButtonIteriere->click();
    const QImage before = shown();
    const PlotWindow w = windowNow();
    press({100, 100});
    move({300, 300});
    // Makes sure that the drag has drawn its frame; otherwise the equality after Esc would prove
    // nothing.
    ASSERT_NE(shown(), before);
    key(Qt::Key_Escape);
    EXPECT_EQ(shown(), before);
    EXPECT_FALSE(zoomActive);
    // The button is still down after Esc, so real input goes on with moves and a release. They
    // must neither draw a frame again nor zoom.
    move({400, 400});
    release({400, 400});
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(windowNow() == w);
    // A pen mode left over from the drag frame would change how all later drawing lands on the
    // surface.
    EXPECT_EQ(surface().penMode(), gfx::PenMode::Copy);
}

// Counts pixels with three equal channels that are neither black nor white; the mask drops the
// alpha byte first. So 0xFF808080 counts, while 0xFF000000 and 0xFFFF0000 do not. Lines of a
// silver grid would count as well, so the tests using this leave the grid off.
int greyPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y) & 0xFFFFFF;
            n += p != 0 && p != 0xFFFFFF && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
        }
    return n;
}

TEST_F(ActionsTest, DensityIsOffAtStartAndTravelsWithTheSettings) {
    QTemporaryDir dir;
    EXPECT_FALSE(form->density());
    EXPECT_FALSE(actions().densityAction->isChecked());
    pick(2);
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(form->density());
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    EXPECT_GT(greyPixels(shown()), 1000);
    ASSERT_TRUE(actions().saveSettings(dir.filePath("d.json")));
    actions().densityAction->trigger();
    EXPECT_FALSE(form->density());
    // Without density the picture holds no shades between black and white, so not a single grey
    // pixel may remain from the run before.
    EXPECT_EQ(greyPixels(shown()), 0);
    ASSERT_TRUE(actions().open(dir.filePath("d.json")));
    EXPECT_TRUE(form->density());
    EXPECT_TRUE(actions().densityAction->isChecked());
    EXPECT_GT(greyPixels(shown()), 1000);

    // Colours chosen for one entry stay with it: another entry starts with its own.
    form->setAppearance({density::Scale::Glow, density::Contrast::High});
    // Entry 1 must show the default appearance although entry 2 was just changed, and returning to
    // 2 must bring its Glow and High back: the choice is kept per entry.
    pick(1);
    EXPECT_EQ(form->appearance(), density::Appearance{});
    pick(2);
    EXPECT_EQ(form->appearance(),
              (density::Appearance{density::Scale::Glow, density::Contrast::High}));
}

// Runs long enough to be stopped.
class LongRunTest : public ActionsTest {
  protected:
    void SetUp() override {
        // The base has to run first, since it resets the settings and creates the form that pick()
        // uses.
        ActionsTest::SetUp();
        pick(1);
        // Written straight into the settings after the entry is chosen. Two billion steps leave
        // ample time for a timer to fire within the run; a run that neither Esc nor a fault ends
        // works through all of them.
        IterationSettings.n = 2'000'000'000;
    }
    // Does `what` once the run has gone on for ms milliseconds.
    void during(int ms, std::function<void()> what) { QTimer::singleShot(ms, form.get(), what); }
};

TEST_F(LongRunTest, EscStopsARunKeepingItsPixelsWithoutOverlay) {
    ui().CheckBoxKOS->click();
    QStringList written;
    // The observer reports each text drawn on the surface. Tick labels would show up here, so an
    // empty list proves that the overlay was left out. It writes to a local list and therefore has
    // to be removed before the test returns.
    surface().setTextObserver([&](int, int, const QString& t) { written << t; });
    QString titleDuring;
    during(1300, [&] {
        titleDuring = form->windowTitle();
        key(Qt::Key_Escape);
    });
    // Returns only when the run has ended, so the lines below see the final state, while
    // `titleDuring` was read in the middle of it.
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_TRUE(ui().LabelFertig->text().contains(QRegularExpression("^Abgebrochen nach \\d+ ms$")))
        << ui().LabelFertig->text().toStdString();
    EXPECT_TRUE(titleDuring.contains(QRegularExpression("^Zyrkola – \\d+ %$")))
        << titleDuring.toStdString();
    EXPECT_EQ(form->windowTitle(), "Zyrkola");
    EXPECT_GT(blackPixels(), 1000);
    EXPECT_TRUE(written.isEmpty()); // no tick labels: no overlay
    EXPECT_TRUE(errors.isEmpty());
    // Stopping ends the run but must not cut the step count in the settings down to the steps
    // done.
    EXPECT_EQ(IterationSettings.n, 2'000'000'000);
    surface().setTextObserver(nullptr);
}

TEST_F(LongRunTest, AStoppedDensityRunKeepsItsShades) {
    form->setDensity(true);
    during(300, [&] { key(Qt::Key_Escape); });
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Abgebrochen nach "));
    EXPECT_GT(greyPixels(shown()), 100);
}

TEST_F(LongRunTest, InputDuringARunIsHandledAfterItInOrder) {
    QWidget* xe = ui().Edit_xe;
    QWidget* focusDuring = nullptr;
    during(200, [&] {
        // Sent while the run is going: all of this is held back, except Esc, which acts at once
        // although it comes last. Afterwards the held input plays in order: the click focuses the
        // field, Ctrl+A selects "1,5", 3 replaces it, and Tab stores it and moves on.
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, inWindow(xe));
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_3);
        key(Qt::Key_Tab);
        key(Qt::Key_Left, Qt::AltModifier); // a shortcut, with nothing to go back to
        // Read while the run still goes on, to show that the click has not moved the focus yet.
        focusDuring = QApplication::focusWidget();
        key(Qt::Key_Escape);
    });
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_NE(focusDuring, xe);
    EXPECT_EQ(ui().Edit_xe->text(), "3");
    EXPECT_EQ(IterationSettings.xe, 3);
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit_ya);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Abgebrochen nach "));
}

TEST_F(LongRunTest, AShortcutGivenDuringARunActsAfterIt) {
    during(100, [&] { key(Qt::Key_Escape); });
    drag({100, 100}, {400, 300}); // a zoom, stopped: the zoomed window stays
    // The zoom must really have changed the window, or the final check for -1.5 would hold without
    // any step back.
    ASSERT_NE(IterationSettings.xa, -1.5);
    during(100, [&] {
        key(Qt::Key_Left, Qt::AltModifier);
        key(Qt::Key_Escape);
    });
    // The run that the shortcut starts after this one is stopped too.
    during(400, [&] { key(Qt::Key_Escape); });
    // Both timers count from about the same moment. At 100 ms Alt+Left is held and Esc stops this
    // run; the held shortcut then goes back to -1.5 and starts a run of its own, which the Esc at
    // 400 ms stops.
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_EQ(IterationSettings.xa, -1.5);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Abgebrochen nach "));
}

TEST_F(LongRunTest, EveryRunSaysThatItGoesOn) {
    // A zoom, the history and the density switch run without the button's press.
    QStringList during;
    const auto stopLater = [&] {
        // The local list `during` hides the fixture's method of that name, hence the explicit
        // this->.
        this->during(300, [&] {
            QApplication::processEvents();
            during << ui().LabelFertig->text();
            key(Qt::Key_Escape);
        });
    };
    stopLater();
    drag({100, 100}, {400, 300});
    stopLater();
    actions().backAction->trigger();
    stopLater();
    actions().densityAction->trigger();
    EXPECT_EQ(during, QStringList(3, "Ich rechne ..."));
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Abgebrochen nach "));
}

TEST_F(LongRunTest, ARunStartedDuringARunLeavesTheInputHeld) {
    QString heldText;
    during(200, [&] {
        // A second run from a timer, stopped by Esc; the first goes on holding the input.
        during(200, [&] { key(Qt::Key_Escape); });
        // Starts a second run inside the first one's event handling, and returns when the inner
        // Esc has stopped it. The input sent next still falls into the first run, so the end of
        // the inner run must not release it.
        ui().ButtonIteriere->click();
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, inWindow(ui().Edit_xe));
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_3);
        // Must still be the old text: the 3 typed above may only arrive when the outer run is
        // over.
        heldText = ui().Edit_xe->text();
    });
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_EQ(heldText, "1,5");
    EXPECT_EQ(ui().Edit_xe->text(), "3");
    EXPECT_EQ(form->windowTitle(), "Zyrkola");
}

TEST_F(LongRunTest, AFaultWinsOverAStopThatComesAfterIt) {
    pick(5);
    // Zero for this parameter makes the entry's map divide by zero, so the run ends with a fault
    // instead of going on to its last step.
    IterationSettings.d = 0;
    during(0, [&] { key(Qt::Key_Escape); });
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    QApplication::processEvents(); // the Esc comes after the fault
    EXPECT_EQ(errors, (QStringList{"Gleitkommadivision durch Null."}));
    // Neither the finished nor the stopped text may appear: the late Esc finds no run to stop and
    // leaves the label as the fault left it.
    EXPECT_EQ(ui().LabelFertig->text(), "Ich rechne ...");
    EXPECT_EQ(form->windowTitle(), "Zyrkola");
}

} // namespace

namespace {

// "Bild speichern" as a PDF: the picture the window shows, its tick values as text.
TEST_F(ActionsTest, APictureSavedAsAPdf) {
    pick(1);
    ui().CheckBoxKOS->setChecked(true);
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    QTemporaryDir dir;
    const QString path = dir.filePath("henon.pdf");
    ASSERT_TRUE(actions().savePicture(path));
    QProcess text;
    // Needs the pdftotext program on the machine; "-" sends the text to standard output. If it
    // cannot be started, waitForFinished returns false and the test stops there.
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString read = QString::fromUtf8(text.readAllStandardOutput());
    // The decimal comma is part of the check: the labels in the PDF use the window's number
    // format.
    EXPECT_TRUE(read.contains("0,3")) << read.toStdString();
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Gespeichert: henon.pdf"));
}

// A settings file dropped on the window opens as "Einstellungen öffnen" opens it; a drop of
// two files, or of no file, is not taken.
TEST_F(ActionsTest, ASettingsFileDroppedOnTheWindowOpens) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mira.zyrkola");
    Picture p;
    p.kind = 11;
    catalogue::applyPreset(p.kind, p.settings);
    // A true result means that writing failed, hence ASSERT_FALSE.
    ASSERT_FALSE(settingsfile::writeSettings(path, p));
    // Behaves like a drag source: the drop is sent only if the enter event was accepted, and the
    // result says whether it was. Both events only point to `data`, which therefore has to live
    // until the second one has been handled.
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &dropped);
        return true;
    };
    EXPECT_FALSE(drop({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)}));
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/mira.zyrkola"))}));
    EXPECT_NE(form->kind(), 11);
    EXPECT_TRUE(drop({QUrl::fromLocalFile(path)}));
    EXPECT_EQ(form->kind(), 11);
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentText(), QStringLiteral("Mira"));
}

// The window's keys work while a field has the focus: Ctrl+E, which a line edit takes for the
// end of its line, opens the own map's dialog; keys no action has stay the field's (Ctrl+A
// selects its text). In an analysis window alike: Ctrl+W from a field closes it.
TEST_F(ActionsTest, KeysWorkWhileAFieldHasTheFocus) {
    pick(1);
    // Focus only takes effect in the active window, so the activation is awaited before a field is
    // focused.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ui().Edit_xa->setFocus();
    QTest::keyClick(ui().Edit_xa, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(ui().Edit_xa->selectedText(), ui().Edit_xa->text());
    EXPECT_EQ(form->findChild<OwnMapDialog*>(), nullptr);
    // A line edit can claim a key before shortcuts see it by accepting Qt's ShortcutOverride
    // event. For Ctrl+E the action has to win all the same.
    QTest::keyClick(ui().Edit_xa, Qt::Key_E, Qt::ControlModifier);
    auto* dialog = form->findChild<OwnMapDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

// "Eigene Abbildung …": an error is shown at its place in its field; a valid map runs in the
// main window under its name, with the fields of the parameters it reads; saving and opening
// keep it; the chooser leaves it.
TEST_F(ActionsTest, AnOwnMapRunsUnderItsNameAndTravelsInItsFile) {
    actions().ownMapAction->trigger();
    auto* dialog = form->findChild<OwnMapDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->xField()->setText(QStringLiteral("1 + y - a*abs(x) + q"));
    dialog->apply();
    EXPECT_EQ(dialog->problemLabel()->text(),
              QStringLiteral("Unbekannter Name 'q' an Stelle 20 in x'."));
    // The place in the message counts from 1: q is the 20th character, at index 19. The cursor
    // position counts gaps from 0, so with q selected it stands behind it, also at 20.
    EXPECT_EQ(dialog->xField()->cursorPosition(), 20);
    EXPECT_EQ(dialog->xField()->selectedText(), QStringLiteral("q"));
    // A map with an error is not taken over; the window stays at the entry it had.
    EXPECT_EQ(form->kind(), 0);

    dialog->show(OwnMapDialog::example(0)); // Lozi
    dialog->apply();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->problemLabel()->text().isEmpty());
    // The number is noted because the own map has no fixed place in the list; opening the file
    // later must lead back to this same number and not to a second copy.
    const int lozi = form->kind();
    EXPECT_TRUE(ownmaps::isOwn(lozi));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zyrkola – Lozi"));
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentText(), QStringLiteral("Lozi"));
    EXPECT_TRUE(ui().LabelFertig->text().startsWith(QStringLiteral("Lozi: Fertig !")));
    // The fields follow the formula: this map reads a and b, so c and d stay locked.
    EXPECT_TRUE(ui().Edit_a->isEnabled() && ui().Edit_b->isEnabled());
    EXPECT_FALSE(ui().Edit_c->isEnabled() || ui().Edit_d->isEnabled());
    EXPECT_EQ(IterationSettings.a, 1.7);
    EXPECT_GT(blackPixels(), 1000);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lozi.png"));
    ASSERT_TRUE(actions().savePicture(path));
    pick(1);
    EXPECT_EQ(form->kind(), 1);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zyrkola"));
    ASSERT_TRUE(actions().open(path));
    EXPECT_EQ(form->kind(), lozi);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zyrkola – Lozi"));
    dialog->close();
}

} // namespace

// "Große Darstellung": the picture shown at once with points of 3 x 3 pixels, and exactly the
// specified one again when it is switched off; the switch is kept for the next start, and the
// command line has it as --projector.
TEST_F(ActionsTest, TheLargeViewWidensThePointsAndComesBackExactly) {
    pick(1);
    ui().ButtonIteriere->click();
    // Deep copies: the canvas draws into its image's pixels directly.
    const QImage specified = shown().copy();
    const int thin = blackPixels();
    actions().projectorAction->trigger();
    ASSERT_TRUE(actions().projectorAction->isChecked());
    const QImage large = shown().copy();
    // A lone point grows from 1 to 9 pixels, but neighbouring squares overlap and points at the
    // edge are cut, so the test asks only for more than twice as many.
    EXPECT_GT(blackPixels(), 2 * thin);
    for (int y = 0; y < specified.height(); ++y)
        for (int x = 0; x < specified.width(); ++x)
            if (specified.pixel(x, y) == qRgb(0, 0, 0)) {
                // Widening may only add black, so a pixel that was black before must stay so.
                // ASSERT ends the test at the first miss instead of reporting thousands of them.
                ASSERT_EQ(large.pixel(x, y), qRgb(0, 0, 0)) << x << " " << y;
            }
    // A run in the large view gives the same picture.
    ui().ButtonIteriere->click();
    EXPECT_EQ(shown(), large);
    actions().projectorAction->trigger();
    EXPECT_EQ(shown(), specified);

    // A new start with the switch on, as in a fresh process: no canvas bound yet.
    actions().projectorAction->trigger();
    // The old form goes first, then the canvas pointer is cleared, so the new form has to apply
    // the kept switch before any surface is bound.
    form.reset();
    UGrafikK::CurrentCanvas = nullptr;
    form = std::make_unique<TForm1>();
    form->show();
    // Restoring the switch must not start a run; the status still shows its initial text.
    EXPECT_EQ(ui().LabelFertig->text(), "Status:");
    EXPECT_TRUE(form->pictureActions().projectorAction->isChecked());
    EXPECT_TRUE(form->projector());
    // Switched off again, since the setting outlives the window.
    form->pictureActions().projectorAction->trigger();

    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    // The same comparison for pictures rendered without a window: identical settings and size,
    // only the projector flag differs.
    const QImage plain = render::renderPicture(p, QSize(301, 301));
    p.projector = true;
    const QImage wide = render::renderPicture(p, QSize(301, 301));
    int before = 0, after = 0;
    for (int y = 0; y < 301; ++y)
        for (int x = 0; x < 301; ++x) {
            before += plain.pixel(x, y) == qRgb(0, 0, 0);
            after += wide.pixel(x, y) == qRgb(0, 0, 0);
        }
    EXPECT_GT(after, 2 * before);
}

// "Bild speichern" at another size: the size beneath the file dialog's names, the picture drawn
// again for it (the same orbit on more pixels), as PNG with its settings and as a figure; the
// window's size keeps the picture exactly as shown.
TEST_F(ActionsTest, APictureIsSavedAtTheSizeChosenInTheDialog) {
    QTemporaryDir dir;
    pick(1);
    ui().CheckBoxKOS->click();
    ui().ButtonIteriere->click();
    const QString path = dir.filePath("gross.png");
    // Set before the action, whose call stays in the modal file dialog. The fixture's own timer
    // answers only message boxes, so this dialog is left to the lambda.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* sizes = dialog->findChild<SizeChooser*>();
        ASSERT_NE(sizes, nullptr);
        sizes->choice->setCurrentIndex(1); // twice the window
        dialog->selectFile(path);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    actions().savePictureAction->trigger();
    const QSize shownSize = shown().size();
    const QImage saved(path);
    ASSERT_EQ(saved.size(), shownSize * 2);
    // The saved file must equal the picture drawn anew at that size; an enlarged copy of the
    // window's pixels would differ.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              form->shownPictureAt(shownSize * 2).convertToFormat(QImage::Format_RGB32));
    Picture p;
    // The PNG also carries its settings at the chosen size: reading them back has to succeed,
    // which a false result says, and has to give entry 1.
    ASSERT_FALSE(settingsfile::read(QFile::encodeName(path), p));
    EXPECT_EQ(p.kind, 1);
    ASSERT_TRUE(actions().savePicture(dir.filePath("gross.svg"), QSize(900, 600)));
    EXPECT_TRUE(QFile(dir.filePath("gross.svg")).size() > 0);
    // Typed: a size past the largest is refused in the status, and nothing is written.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* sizes = dialog->findChild<SizeChooser*>();
        // Selects the entry for a typed size, so that the width set next counts.
        sizes->choice->setCurrentIndex(3);
        sizes->width->setText("100000");
        dialog->selectFile(dir.filePath("zu-gross.png"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    actions().savePictureAction->trigger();
    EXPECT_FALSE(QFile::exists(dir.filePath("zu-gross.png")));
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Bildgröße"))
        << ui().LabelFertig->text().toStdString();
}
