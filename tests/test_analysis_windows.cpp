// The analysis windows as a user meets them: opened from the picture's menu, following the main
// window, stopped with Esc, never making the main window wait.
#include "AnalysisActions.h"
#include "AnalysisRows.h"
#include "Axes.h"
#include "Catalogue.h"
#include "CommandLine.h"
#include "CyclesWindow.h"
#include "Diagram.h"
#include "FilmDialog.h"
#include "GridWindow.h"
#include "HelpWindow.h"
#include "Memory.h"
#include "NumText.h"
#include "OrbitAnalysisWindow.h"
#include "PictureActions.h"
#include "Plane.h"
#include "PlotView.h"
#include "Pool.h"
#include "RangeDialog.h"
#include "RegulatorWindow.h"
#include "Render.h"
#include "SettingsFile.h"
#include "WindowFixture.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <random>

namespace {

class AnalysisWindowTest : public WindowTest {
  protected:
    AnalysisActions& analyses() { return form->analysisActions(); }

    // Lets the event loop run until the condition holds (or a generous time has passed).
    static bool waitFor(const std::function<bool()>& condition, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (!condition() && t.elapsed() < ms)
            QTest::qWait(5);
        return condition();
    }
};

TEST_F(AnalysisWindowTest, TheOrbitAnalysisFollowsTheMainWindow) {
    pick(1);
    analyses().action(analyses::OrbitAnalysisRow)->trigger();
    OrbitAnalysisWindow* w = analyses().orbitWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Zyrkola – Bahnanalyse");
    ASSERT_TRUE(waitFor([&] { return w->result() != nullptr; }));
    EXPECT_EQ(w->result()->orbitClass, analysis::OrbitClass::Chaotic);
    EXPECT_TRUE(w->text().contains("<b>chaotisch</b>")) << w->text().toStdString();
    EXPECT_TRUE(w->text().contains("Kaplan-Yorke-Dimension"));
    EXPECT_TRUE(w->status().startsWith("Fertig nach "));

    // A finished run of the main window is analysed again.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    typeInto(ui().Edit_a, "0,2");
    tab();
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        return w->result() && w->result()->orbitClass == analysis::OrbitClass::Periodic;
    })) << w->text().toStdString()
        << IterationSettings.a;
    EXPECT_TRUE(w->text().contains("periodisch, Periode 1"));
    EXPECT_TRUE(w->text().contains("stabiler Knoten, mit Umklappen"));
    EXPECT_TRUE(w->text().contains("a = 0,2"));
    // The fixed point, a single pixel in the main window, gets its circle there.
    ASSERT_EQ(w->result()->cycle.size(), 1u);
    EXPECT_EQ(ui().PaintBox1->marks().size(), 1u);

    // A run that ends in a fault (the orbit escapes to an overflow) is analysed too.
    typeInto(ui().Edit_a, "3");
    tab();
    errors.clear();
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    ASSERT_TRUE(waitFor([&] {
        return w->result() && w->result()->orbitClass == analysis::OrbitClass::Escape;
    })) << w->text().toStdString();
    EXPECT_TRUE(w->text().contains("a = 3")) << w->text().toStdString();
    EXPECT_TRUE(ui().PaintBox1->marks().empty());
}

TEST_F(AnalysisWindowTest, EscStopsItAndTheMainWindowNeverWaits) {
    pick(1);
    analyses().action(analyses::OrbitAnalysisRow)->trigger();
    OrbitAnalysisWindow* w = analyses().orbitWindow();
    const QList<QLineEdit*> fields = w->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    fields[1]->setText("2000000000");
    emit fields[1]->editingFinished();
    ASSERT_TRUE(w->busy());
    // The main window runs while the analysis goes on (and starts it again afterwards).
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    EXPECT_TRUE(w->busy());
    // Esc in the analysis window, once it is the active one.
    w->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == w; }, 5000));
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !w->busy() && w->status() == "Abgebrochen"; }, 5000))
        << w->status().toStdString() << w->busy();
    EXPECT_EQ(w->result(), nullptr);
}

TEST_F(AnalysisWindowTest, TapeteAndLissajousHaveNoAnalysis) {
    pick(5);
    messages.clear();
    analyses().action(analyses::OrbitAnalysisRow)->trigger();
    EXPECT_EQ(messages, QStringList{"Für Tapete gibt es keine Bahnanalyse."});
    EXPECT_EQ(analyses().orbitWindow(), nullptr);
    // An open window says so when the main window turns to the curve.
    pick(1);
    analyses().action(analyses::OrbitAnalysisRow)->trigger();
    pick(8);
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_EQ(analyses().orbitWindow()->text(), "Für Lissajous gibt es keine Bahnanalyse.");
}

class PlaneWindowTest : public AnalysisWindowTest {
  protected:
    // A small plane of Henon with short orbits (71 x 41 pixels: a from 0.7 in steps of 0.02,
    // xo from -1.5 in steps of 0.075), which any machine computes in a moment.
    GridWindow* openHenon(const char* steps = "100") {
        pick(1);
        analyses().action(analyses::PlaneRow)->trigger();
        GridWindow* w = analyses().gridWindow(analyses::PlaneRow);
        EXPECT_NE(w, nullptr);
        Picture small = w->shown();
        small.view<PlaneView>()->width = 71;
        small.view<PlaneView>()->height = 41;
        w->showPicture(small);
        QList<QLineEdit*> fields = w->findChildren<QLineEdit*>();
        fields[1]->setText(steps);
        emit fields[1]->editingFinished();
        return w;
    }
    QLineEdit* field(QWidget* w, int i) { return w->findChildren<QLineEdit*>()[i]; }
    void click(QWidget* on, QPoint at) { QTest::mouseClick(on, Qt::LeftButton, {}, at); }
};

TEST_F(PlaneWindowTest, AClickRunsThePixelsValuesInTheMainWindow) {
    GridWindow* w = openHenon();
    EXPECT_TRUE(w->windowTitle().startsWith("Zyrkola – Parameterebene – "));
    ASSERT_TRUE(waitFor([&] { return w->status() == "Fertig"; }));
    EXPECT_TRUE(w->complete());
    EXPECT_EQ(w->windowTitle(), "Zyrkola – Parameterebene");
    const PlaneView& v = *w->shown().view<PlaneView>();
    EXPECT_EQ(v.p, Value::A);
    EXPECT_EQ(v.q, Value::Xo);
    ui().LabelFertig->setText("Status:");
    click(&w->view(), QPoint(30, 20));
    // The values with the fewest digits on the clicked pixel (half a pixel either way).
    const double halfP = std::fabs(v.pRange.to - v.pRange.from) / (v.width - 1) / 2;
    const double halfQ = std::fabs(v.qRange.to - v.qRange.from) / (v.height - 1) / 2;
    EXPECT_EQ(IterationSettings.a, numtext::shortestWithin(plane::pOf(v, 30), halfP));
    EXPECT_EQ(IterationSettings.xo, numtext::shortestWithin(plane::qOf(v, 20), halfQ));
    EXPECT_LE(ui().Edit_a->text().size(), 5) << ui().Edit_a->text().toStdString();
    EXPECT_EQ(ui().Edit_a->text(), "1,3");
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    // The cross stands on the clicked pixel, and moves with the fields.
    EXPECT_EQ(w->view().mark(), PlotView::Mark::Cross);
    EXPECT_NEAR(w->view().markAt().x(), 30, 1e-9);
    EXPECT_NEAR(w->view().markAt().y(), 20, 1e-9);
    form->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == form.get(); }));
    typeInto(ui().Edit_a, "1,0");
    tab();
    EXPECT_NEAR(w->view().markAt().x(), 15, 1e-9);
    // The readout names the pixel's class.
    QMouseEvent hover(QEvent::MouseMove, QPointF(5, 20), w->view().mapToGlobal(QPointF(5, 20)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w->view(), &hover);
    EXPECT_TRUE(w->readout().contains("periodisch, Periode 2")) << w->readout().toStdString();
    // Ctrl held, the main window follows the mouse.
    QTest::mousePress(&w->view(), Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(12, 11), w->view().mapToGlobal(QPointF(12, 11)),
                     Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(&w->view(), &move);
    EXPECT_EQ(IterationSettings.a, numtext::shortestWithin(plane::pOf(v, 12), halfP));
    EXPECT_EQ(IterationSettings.xo, numtext::shortestWithin(plane::qOf(v, 11), halfQ));
    QTest::mouseRelease(&w->view(), Qt::LeftButton, Qt::ControlModifier, QPoint(12, 11));
}

TEST_F(PlaneWindowTest, ZoomRecolourStopAndTheFileThatOpensIt) {
    GridWindow* w = openHenon();
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    const QImage byClass = w->view().image();
    // Colouring by lambda1 draws again, without computing.
    auto* colour = w->findChildren<QComboBox*>().back();
    colour->setCurrentIndex(1);
    emit colour->activated(1);
    EXPECT_FALSE(w->busy());
    EXPECT_NE(w->view().image(), byClass);
    EXPECT_EQ(w->shown().view<PlaneView>()->colouring, PlaneColouring::ByLambda1);

    // A zoom frame, and back.
    const PlaneView before = *w->shown().view<PlaneView>();
    QTest::mousePress(&w->view(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&w->view(), QPoint(20, 15));
    QTest::mouseRelease(&w->view(), Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(w->shown().view<PlaneView>()->pRange.from, plane::pOf(before, 10));
    EXPECT_EQ(w->shown().view<PlaneView>()->pRange.to, plane::pOf(before, 40));
    EXPECT_EQ(w->shown().view<PlaneView>()->qRange.from, plane::qOf(before, 30));
    EXPECT_EQ(w->shown().view<PlaneView>()->qRange.to, plane::qOf(before, 10));
    EXPECT_TRUE(w->history().canGoBack());
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    w->backAction->trigger();
    EXPECT_EQ(w->shown().view<PlaneView>()->pRange.from, before.pRange.from);
    EXPECT_EQ(w->shown().view<PlaneView>()->qRange.to, before.qRange.to);

    // Saved with its settings, the picture opens the plane again.
    QTemporaryDir dir;
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    ASSERT_TRUE(w->savePicture(dir.filePath("plane.png")));
    EXPECT_TRUE(w->exportData(dir.filePath("plane.csv")));
    // A name ending in .npy gets NumPy's format.
    EXPECT_TRUE(w->exportData(dir.filePath("plane.npy")));
    QFile npy(dir.filePath("plane.npy"));
    ASSERT_TRUE(npy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(npy.read(6) == "\x93NUMPY");
    EXPECT_EQ(QImage(dir.filePath("plane.png")).size(),
              plane::pictureSize(*w->shown().view<PlaneView>()));
    pick(3);
    w->close();
    ASSERT_TRUE(form->pictureActions().open(dir.filePath("plane.png")));
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentIndex(), 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->shown().kind, 1);
    EXPECT_EQ(w->shown().view<PlaneView>()->colouring, PlaneColouring::ByLambda1);
    EXPECT_EQ(w->shown().view<PlaneView>()->depth.steps, 100);

    // The main window's settings file carries the open plane and diagram; it opens both again.
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* d = analyses().gridWindow(analyses::DiagramRow);
    ASSERT_TRUE(waitFor([&] { return !d->busy() && !w->busy(); }));
    const PlaneView plane = *w->shown().view<PlaneView>();
    const DiagramView diagram = *d->shown().view<DiagramView>();
    ASSERT_TRUE(form->pictureActions().saveSettings(dir.filePath("lesson.zyrkola")));
    w->close();
    d->close();
    ASSERT_TRUE(form->pictureActions().open(dir.filePath("lesson.zyrkola")));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(w->shown().view<PlaneView>()->pRange.from, plane.pRange.from);
    EXPECT_EQ(w->shown().view<PlaneView>()->depth.steps, plane.depth.steps);
    EXPECT_EQ(d->shown().view<DiagramView>()->pRange.to, diagram.pRange.to);
    d->close();

    // Esc stops a long computation.
    field(w, 1)->setText("100000");
    emit field(w, 1)->editingFinished();
    ASSERT_TRUE(w->busy());
    w->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == w; }, 5000));
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return w->status() == "Abgebrochen"; }, 5000));
    EXPECT_FALSE(w->busy());
    EXPECT_EQ(w->windowTitle(), "Zyrkola – Parameterebene");
}

TEST_F(AnalysisWindowTest, TheDiagramFollowsClicksZoomsAndComesFromThePlane) {
    pick(1);
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* w = analyses().gridWindow(analyses::DiagramRow);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return w->status() == "Fertig"; }));
    EXPECT_EQ(w->windowTitle(), "Zyrkola – Bifurkationsdiagramm");
    const DiagramView v = *w->shown().view<DiagramView>();
    EXPECT_EQ(v.p, Value::A);
    EXPECT_EQ(v.vRange.from, -1.5); // the main window's x range
    EXPECT_EQ(w->view().image().size(), diagram::pictureSize(v));
    // A click takes the column's value into the main window, and the line follows.
    QTest::mouseClick(&w->view(), Qt::LeftButton, {}, QPoint(250, 300));
    EXPECT_NEAR(IterationSettings.a, diagram::pOf(v, 250),
                (v.pRange.to - v.pRange.from) / (v.width - 1) / 2);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    EXPECT_EQ(w->view().mark(), PlotView::Mark::Line);
    EXPECT_NEAR(w->view().markAt().x(), 250, 0.5); // the value with fewest digits on it
    // A zoom computes the new ranges at full resolution; Zurück brings the old ones back.
    QTest::mousePress(&w->view(), Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseMove(&w->view(), QPoint(350, 200));
    QTest::mouseRelease(&w->view(), Qt::LeftButton, {}, QPoint(500, 400));
    EXPECT_EQ(w->shown().view<DiagramView>()->pRange.from, diagram::pOf(v, 300));
    EXPECT_EQ(w->shown().view<DiagramView>()->width, v.width); // the same size
    ASSERT_TRUE(waitFor([&] { return w->status() == "Fertig"; }));
    EXPECT_TRUE(w->complete());
    w->backAction->trigger();
    EXPECT_EQ(w->shown().view<DiagramView>()->pRange.to, v.pRange.to);

    // From the plane: its horizontal axis, the vertical one fixed at the clicked pixel.
    analyses().action(analyses::PlaneRow)->trigger();
    GridWindow* plane = analyses().gridWindow(analyses::PlaneRow);
    const std::optional<Picture> here = plane->relatedAt(QPoint(100, 200));
    ASSERT_TRUE(here.has_value());
    EXPECT_EQ(here->view<DiagramView>()->p, Value::A);
    EXPECT_EQ(here->view<DiagramView>()->pRange.from,
              plane->shown().view<PlaneView>()->pRange.from);
    EXPECT_EQ(here->settings.xo, plane::qOf(*plane->shown().view<PlaneView>(), 200));
    emit plane->pictureWanted(*here);
    EXPECT_EQ(w->shown().settings.xo, here->settings.xo);

    pick(2);
    messages.clear();
    analyses().action(analyses::DiagramRow)->trigger();
    EXPECT_EQ(messages, QStringList{"Gingerbreadman hat keinen Parameter, über dem ein "
                                    "Bifurkationsdiagramm stehen könnte."});
}

// A timer on the GUI thread that notes the longest pause between its ticks: the window answers
// throughout when it stays short.
class Heartbeat {
  public:
    Heartbeat() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longestPause() const { return m_longest; }

  private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Orbits of 10^9 steps per pixel or column are stopped at once by Esc, by new values in a field,
// by closing the window and at the program's end; the window never waits for them.
TEST_F(PlaneWindowTest, LongComputationsStopAtOnceWhateverStopsThem) {
    Heartbeat heart;
    int endless = 1000000000; // another each time, so that the field's value is new
    const auto stopsBy = [&](GridWindow* w, const std::function<void()>& stop, const char* what) {
        QLineEdit* steps = field(w, 1);
        steps->setText(QString::number(++endless));
        emit steps->editingFinished();
        ASSERT_TRUE(w->busy()) << what;
        stop();
        EXPECT_TRUE(
            waitFor([&] { return !w->busy() && !w->status().startsWith("Ich rechne"); }, 10000))
            << what;
    };
    GridWindow* plane = openHenon();
    pick(1);
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* diagram = analyses().gridWindow(analyses::DiagramRow);
    for (GridWindow* w : {static_cast<GridWindow*>(plane), static_cast<GridWindow*>(diagram)}) {
        w->activateWindow();
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == w; }, 5000));
        stopsBy(
            w, [&] { QTest::keyClick(w, Qt::Key_Escape); }, "Esc");
        EXPECT_EQ(w->status(), "Abgebrochen");
        // A new depth replaces the endless one: the new job ends.
        stopsBy(
            w,
            [&] {
                field(w, 1)->setText("20");
                emit field(w, 1)->editingFinished();
            },
            "a new field value");
        EXPECT_EQ(w->status(), "Fertig");
        // Closed, it computes no more; opened again, it computes once more.
        stopsBy(
            w, [&] { w->close(); }, "closing");
        w->show();
        EXPECT_TRUE(w->busy());
        stopsBy(
            w, [] { pool::finishAll(); }, "the program's end");
    }
    EXPECT_LT(heart.longestPause(), 2000);
}

// A file that asks for a plane larger than the memory allows: the German box, and no window.
// A window the user resizes computes its plane anew at the size that fills it; the default
// plane fits the screen.
TEST_F(PlaneWindowTest, AResizedWindowComputesAtItsNewSize) {
    GridWindow* w = openHenon();
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    QTest::qWait(400); // the window has settled at the plane's size
    const QSize before = w->size();
    w->resize(before + QSize(60, 30));
    ASSERT_TRUE(waitFor([&] { return w->shown().view<PlaneView>()->width > 71; }));
    const PlaneView v = *w->shown().view<PlaneView>();
    EXPECT_GT(v.height, 41);
    // The picture fills the room the window has for it, and no more.
    EXPECT_LE(plane::pictureSize(v).width(), w->width());
    EXPECT_GE(plane::pictureSize(v).width() + 60, w->width());
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    EXPECT_EQ(w->computation()->picture().view<PlaneView>()->width, v.width);

    w->startFromMainWindow();
    const QRect screen = form->screen()->availableGeometry();
    EXPECT_LE(plane::pictureSize(*w->shown().view<PlaneView>()).height(), screen.height() - 150);
    w->close();
}

// A window made smaller shows its picture smaller and computes nothing, not even once the size
// has settled; one made larger computes only after it has settled; one made narrow leaves the
// legend out, and its plot takes the legend's room.
TEST_F(PlaneWindowTest, AResizeComputesOnlyOnceSettledAndOnlyForMorePixels) {
    GridWindow* w = openHenon();
    w->resize(700, 560);
    w->fitToWindow(); // the picture as large as the room
    ASSERT_TRUE(waitFor([&] { return w->shown().view<PlaneView>()->width > 71; }));
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    QTest::qWait(400);
    const QWidget* room = w->view().parentWidget();
    const auto fits = [&] {
        return w->view().width() <= room->width() && w->view().height() <= room->height();
    };
    const PlaneView before = *w->shown().view<PlaneView>();
    w->resize(w->width(), w->height() - 120);
    QTest::qWait(600);
    EXPECT_FALSE(w->busy());
    EXPECT_EQ(w->shown().view<PlaneView>()->height, before.height);
    EXPECT_LT(w->view().scale(), 1.0);
    EXPECT_TRUE(fits());

    w->resize(w->width(), w->height() + 240);
    QApplication::processEvents();
    EXPECT_EQ(w->shown().view<PlaneView>()->height, before.height); // not yet settled
    ASSERT_TRUE(waitFor([&] { return w->shown().view<PlaneView>()->height > before.height; }));
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    EXPECT_EQ(w->view().scale(), 1.0);

    // Narrow: the plot and its axes only, as wide as the room.
    w->resize(420, w->height());
    ASSERT_TRUE(waitFor([&] { return !w->busy() && room->width() <= 420; }));
    QTest::qWait(400);
    w->recomputeAction->trigger();
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    EXPECT_TRUE(fits());
    EXPECT_EQ(w->view().width(), room->width());
    EXPECT_EQ(w->shown().view<PlaneView>()->width, room->width() - axes::BandWidth);
    // The saved picture keeps its legend.
    EXPECT_EQ(w->computation()->image().width(),
              plane::pictureSize(*w->shown().view<PlaneView>()).width());
}

TEST_F(PlaneWindowTest, AFileAskingForTooLargeAPlaneIsRefused) {
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    p.show(plane::defaults(1, p.settings));
    p.view<PlaneView>()->width = p.view<PlaneView>()->height = 4000;
    QTemporaryDir dir;
    const QString path = dir.filePath("large.zyrkola");
    ASSERT_FALSE(settingsfile::writeSettings(path, p));
    memory::setLimit(100 << 20);
    errors.clear();
    form->pictureActions().open(path);
    memory::setLimit(0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Eine Parameterebene von 4000 x 4000 Pixeln bräuchte 742 MiB Speicher, "
                         "mehr als die 100 MiB, die eine Rechnung haben darf (die Hälfte des "
                         "freien Speichers); eine kleinere Größe geht.");
    EXPECT_TRUE(analyses().gridWindow(analyses::PlaneRow) == nullptr ||
                !analyses().gridWindow(analyses::PlaneRow)->isVisible());
    // The main window shows the file's orbit all the same.
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentIndex(), 1);
}

// A monkey with the analysis windows open: hostile depths (1 to 19, 10^8 to 2 * 10^9) in every
// field, Esc, maps, runs, clicks and zooms in the views, closing and opening, in random order.
// Nothing crashes, and the window never stops answering.
TEST_F(PlaneWindowTest, AMonkeyWithTheAnalysisWindowsOpen) {
    Heartbeat heart;
    std::mt19937 rng(2026);
    const auto pickOf = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto depth = [&]() -> QString {
        switch (pickOf(4)) {
        case 0:
            return QString::number(1 + pickOf(19));
        case 1:
            return QString::number(100000000 + pickOf(1900000001));
        case 2:
            return QString::number(pickOf(2000));
        }
        return QStringLiteral("x");
    };
    GridWindow* plane = openHenon();
    analyses().action(analyses::DiagramRow)->trigger();
    analyses().action(analyses::OrbitAnalysisRow)->trigger();
    const auto windows = [&] {
        return QList<QWidget*>{analyses().gridWindow(analyses::PlaneRow),
                               analyses().gridWindow(analyses::DiagramRow),
                               analyses().orbitWindow()};
    };
    for (int action = 0; action < 3000; ++action) {
        QWidget* w = windows()[pickOf(3)];
        const QList<QLineEdit*> fields = w->findChildren<QLineEdit*>();
        switch (pickOf(10)) {
        case 0:
        case 1:
        case 2: {
            QLineEdit* f = fields[pickOf(static_cast<int>(fields.size()))];
            f->setText(depth());
            emit f->editingFinished();
            break;
        }
        case 3:
            QTest::keyClick(w, Qt::Key_Escape);
            break;
        case 4:
            pick(pickOf(catalogue::Count));
            break;
        case 5:
            if (auto* v = w->findChild<PlotView*>()) {
                const QPoint at(pickOf(std::max(1, v->plotSize().width())),
                                pickOf(std::max(1, v->plotSize().height())));
                QTest::mouseClick(v, Qt::LeftButton, {}, at);
            }
            break;
        case 6:
            if (auto* a = qobject_cast<GridWindow*>(w))
                (pickOf(2) ? a->homeAction : a->backAction)->trigger();
            break;
        case 7:
            if (w->isVisible())
                w->close();
            else
                w->show();
            break;
        case 8:
            (pickOf(2) ? analyses().action(analyses::PlaneRow)
                       : analyses().action(analyses::DiagramRow))
                ->trigger();
            break;
        default:
            QApplication::processEvents();
            break;
        }
        if (action % 50 == 0) QTest::qWait(1);
    }
    EXPECT_TRUE(plane != nullptr);
    EXPECT_LT(heart.longestPause(), 2000);
}

} // namespace

// A diagram of another map than the main window's says so instead of doing nothing or showing
// values of the other map, and F5 computes the main window's map.
TEST_F(AnalysisWindowTest, AViewOfAnotherMapSaysSoAndF5ComputesTheMainWindowsMap) {
    pick(1);
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* w = analyses().gridWindow(analyses::DiagramRow);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return w->status() == "Fertig"; }));
    const int toda = commandline::mapOf("toda").value();
    pick(toda);
    const QString says = QStringLiteral("Hier Henon, im Hauptfenster %1: F5 rechnet für %1")
                             .arg(QString::fromUtf8(catalogue::entryName(toda)));
    EXPECT_EQ(w->status(), says);
    const Settings before = IterationSettings;
    QTest::mouseClick(&w->view(), Qt::LeftButton, {}, QPoint(250, 300));
    EXPECT_EQ(IterationSettings.a, before.a);
    EXPECT_EQ(w->status(), says);
    const auto hover = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), w->view().mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&w->view(), &move);
    };
    hover({200, 100});
    EXPECT_EQ(w->readout(), says);
    w->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == w; }, 5000));
    QTest::keyClick(w, Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return w->status() == "Fertig"; }));
    EXPECT_EQ(w->shown().kind, toda);
    hover({201, 100});
    EXPECT_TRUE(w->readout().startsWith(QStringLiteral("a = "))) << w->readout().toStdString();
}

// Ranges typed in "Bereich …": the dialog names what is wrong and stays; Return computes the
// typed ranges as a zoom of their own, which Zurück takes back.
TEST_F(AnalysisWindowTest, RangesTypedInTheirDialog) {
    struct Case {
        const char* texts[4];
        const char* problem;
    };
    const Case cases[] = {
        {{"0,9", "1,3", "-1", "1"}, ""},
        {{" 2 ", "1,5e-1", "0", "1E2"}, ""},
        {{"0.9", "1,3", "-1", "1"}, "„0.9“ ist keine Zahl."},
        {{"0,9", "", "-1", "1"}, "„“ ist keine Zahl."},
        {{"0,9", "1,3", "x", "1"}, "„x“ ist keine Zahl."},
        {{"1", "1,0", "-1", "1"}, "Der Bereich von a ist leer: Anfang und Ende sind gleich."},
        {{"1", "2", "-0", "0"}, "Der Bereich von xo ist leer: Anfang und Ende sind gleich."},
        {{"1e400", "2", "0", "1"}, "„1e400“ ist keine Zahl."},
    };
    for (const Case& c : cases) {
        RangeDialog d(nullptr, "a", "xo", {0, 1, 0, 1});
        for (int i = 0; i < 4; ++i)
            d.field(i)->setText(QString::fromUtf8(c.texts[i]));
        d.accept();
        EXPECT_EQ(d.problem(), QString::fromUtf8(c.problem)) << c.texts[0];
        EXPECT_EQ(d.result(), c.problem[0] ? QDialog::Rejected : QDialog::Accepted);
    }

    pick(1);
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* w = analyses().gridWindow(analyses::DiagramRow);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return w->status() == "Fertig"; }));
    const DiagramView before = *w->shown().view<DiagramView>();
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<RangeDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->field(0)->text(), "0,7"); // the ranges shown, as the main window writes them
        d->field(0)->setText("1,1");
        d->field(1)->setText("1,3");
        QTest::keyClick(d->field(1), Qt::Key_Return);
    });
    w->rangeAction->trigger();
    EXPECT_EQ(w->shown().view<DiagramView>()->pRange.from, 1.1);
    EXPECT_EQ(w->shown().view<DiagramView>()->pRange.to, 1.3);
    EXPECT_EQ(w->shown().view<DiagramView>()->vRange.to, before.vRange.to);
    w->backAction->trigger();
    EXPECT_EQ(w->shown().view<DiagramView>()->pRange.from, before.pRange.from);
}

// F1 in an analysis window lists its own keys and mouse actions, the main window's those of
// the analysis windows too; the main window's analysis keys work from the analysis windows.
TEST_F(AnalysisWindowTest, EveryWindowSaysWhatItsKeysAndTheMouseDo) {
    pick(1);
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* w = analyses().gridWindow(analyses::DiagramRow);
    ASSERT_NE(w, nullptr);
    w->helpAction->trigger();
    auto* help = w->findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), "Zyrkola – Bifurkationsdiagramm – Tasten und Maus");
    const auto rows = help->rows();
    for (const QPair<QString, QString>& row :
         {QPair<QString, QString>{"F5", "Neu rechnen mit dem Hauptfenster"},
          {"Strg+Umschalt+R", "Bereich"},
          {"F10", "Menü des Fensters"},
          {"Strg+P", "Parameterebene"},
          {"Klick auf das Bild", "der Wert der Spalte ins Hauptfenster, das rechnet"}})
        EXPECT_TRUE(rows.contains(row)) << row.first.toStdString();
    help->close();
    EXPECT_FALSE(w->view().toolTip().isEmpty());
    // The orbit analysis too.
    analyses().action(analyses::OrbitAnalysisRow)->trigger();
    analyses().orbitWindow()->helpAction->trigger();
    auto* orbitHelp = analyses().orbitWindow()->findChild<HelpWindow*>();
    ASSERT_NE(orbitHelp, nullptr);
    EXPECT_TRUE(orbitHelp->rows().contains({"Strg+B", "Bifurkationsdiagramm"}));
    orbitHelp->close();
    for (QWidget* control : w->findChildren<QLineEdit*>())
        EXPECT_FALSE(control->toolTip().isEmpty());

    form->pictureActions().helpAction->trigger();
    auto* main = form->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->rows().contains(
        {"Parameterebene: Klick", "die beiden Werte des Pixels ins Hauptfenster, das rechnet"}));
    main->close();

    // Strg+P in the diagram's window opens the plane.
    w->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == w; }, 5000));
    QTest::keyClick(w, Qt::Key_P, Qt::ControlModifier);
    ASSERT_NE(analyses().gridWindow(analyses::PlaneRow), nullptr);
    EXPECT_TRUE(analyses().gridWindow(analyses::PlaneRow)->isVisible());
    analyses().gridWindow(analyses::PlaneRow)->close();
}

// Ctrl+W closes an analysis window, whatever has the focus in it; F1 says so.
TEST_F(AnalysisWindowTest, CtrlWClosesAnAnalysisWindow) {
    pick(1);
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* grid = analyses().gridWindow(analyses::DiagramRow);
    analyses().action(analyses::OrbitAnalysisRow)->trigger();
    OrbitAnalysisWindow* orbit = analyses().orbitWindow();
    for (QWidget* w : std::initializer_list<QWidget*>{grid, orbit}) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        w->activateWindow();
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == w; }, 5000));
        QWidget* field = w->findChildren<QLineEdit*>().value(0);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return !w->isVisible(); }, 5000))
            << w->windowTitle().toStdString();
    }
}

// The cycles of Henon in their window and over the main picture: the list as tabulated, a row
// marks its orbit, a double click on a saddle grows its manifolds, Shift+click in the main
// picture picks the saddle nearest; other parameters hide the skeleton; closing removes it.
TEST_F(AnalysisWindowTest, TheCyclesWindowListsMarksAndGrowsManifolds) {
    pick(1);
    analyses().action(analyses::CyclesRow)->trigger();
    CyclesWindow* w = analyses().cyclesWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Zyrkola – Zyklen");
    ASSERT_TRUE(waitFor([&] { return w->found() != nullptr && !w->busy(); }));
    EXPECT_EQ(w->table()->rowCount(), 17); // 2 + 1 + 0 + 1 + 0 + 2 + 4 + 7
    EXPECT_TRUE(w->counts().startsWith("Zyklen je Periode 1, 2, …: 2, 1, 0, 1, 0, 2, 4, 7."));
    EXPECT_TRUE(w->counts().contains("so viele, wie die Zyklen der Teiler von p geben"));
    EXPECT_EQ(w->table()->item(1, 1)->text(), "Sattel (instabil), mit Umklappen");
    EXPECT_EQ(w->table()->item(1, 2)->text().left(8), "0,631354");
    const skeleton::Skeleton* shown = ui().PaintBox1->shownSkeleton();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->cycles.size(), 17u);

    w->table()->selectRow(1);
    EXPECT_EQ(ui().PaintBox1->shownSkeleton()->marked, 1);
    w->growNow();
    ASSERT_TRUE(waitFor([&] { return !w->busy(); }));
    ASSERT_EQ(ui().PaintBox1->shownSkeleton()->branches.size(), 4u);
    for (const manifolds::Branch& b : ui().PaintBox1->shownSkeleton()->branches)
        EXPECT_GT(b.points.size(), 100u);
    EXPECT_TRUE(w->status().startsWith("Fertig nach ")) << w->status().toStdString();

    // Shift+click near the other fixed point: that saddle with its manifolds.
    const QSize size = ui().PaintBox1->size();
    const Settings& s = IterationSettings;
    const QPoint at(static_cast<int>((-1.1313 - s.xa) / (s.xe - s.xa) * (size.width() - 1)),
                    static_cast<int>((s.ye - -0.3394) / (s.ye - s.ya) * (size.height() - 1)));
    QTest::mouseClick(ui().PaintBox1, Qt::LeftButton, Qt::ShiftModifier, at);
    ASSERT_TRUE(waitFor([&] { return !w->busy(); }));
    EXPECT_EQ(ui().PaintBox1->shownSkeleton()->marked, 0);
    EXPECT_EQ(ui().PaintBox1->shownSkeleton()->branches.size(), 4u) << w->status().toStdString();

    // A settings file keeps the cycles and the saddle: opened, they come back with its manifolds.
    QTemporaryDir dir;
    const QString path = dir.filePath("zyklen.zyrkola");
    ASSERT_TRUE(form->pictureActions().saveSettings(path));
    w->close();
    EXPECT_EQ(ui().PaintBox1->shownSkeleton(), nullptr);
    ASSERT_TRUE(form->pictureActions().open(path));
    ASSERT_TRUE(w->isVisible());
    ASSERT_TRUE(waitFor([&] {
        return !w->busy() && ui().PaintBox1->shownSkeleton() &&
               !ui().PaintBox1->shownSkeleton()->branches.empty();
    }));
    EXPECT_EQ(ui().PaintBox1->shownSkeleton()->marked, 0);

    // A zoom keeps it, another parameter hides it.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    typeInto(ui().Edit_xa, "-1");
    tab();
    EXPECT_NE(ui().PaintBox1->shownSkeleton(), nullptr);
    typeInto(ui().Edit_a, "1,3");
    tab();
    EXPECT_EQ(ui().PaintBox1->shownSkeleton(), nullptr);
    EXPECT_TRUE(w->status().contains("F5 sucht neu"));
    w->close();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    typeInto(ui().Edit_a, "1,4");
    tab();
    EXPECT_EQ(ui().PaintBox1->shownSkeleton(), nullptr);
}

// A window opened hidden (the diagram from the plane) and one made small before another map's
// diagram both show their whole picture; each map keeps its own zooms (Zurück after F5 for another
// map has nothing to go back to); the readout of the map before is gone after F5.
TEST_F(AnalysisWindowTest, WholePicturesOneHistoryPerMapNoStaleReadout) {
    pick(1);
    analyses().action(analyses::PlaneRow)->trigger();
    GridWindow* plane = analyses().gridWindow(analyses::PlaneRow);
    ASSERT_NE(plane, nullptr);
    const std::optional<Picture> related = plane->relatedAt(QPoint(40, 40));
    ASSERT_TRUE(related.has_value());
    emit plane->pictureWanted(*related);
    GridWindow* diagram = analyses().gridWindow(analyses::DiagramRow);
    ASSERT_NE(diagram, nullptr);
    ASSERT_TRUE(diagram->isVisible());
    const auto whole = [](GridWindow* w) {
        const QWidget* room = w->view().parentWidget();
        return room->width() >= w->view().width() && room->height() >= w->view().height();
    };
    const auto sizes = [](GridWindow* w) {
        return std::to_string(w->width()) + "x" + std::to_string(w->height()) + " room " +
               std::to_string(w->view().parentWidget()->width()) + "x" +
               std::to_string(w->view().parentWidget()->height()) + " view " +
               std::to_string(w->view().width()) + "x" + std::to_string(w->view().height());
    };
    EXPECT_TRUE(waitFor([&] { return whole(diagram); }, 2000)) << sizes(diagram);
    diagram->resize(300, 200);
    pick(3);
    analyses().action(analyses::DiagramRow)->trigger();
    EXPECT_TRUE(waitFor([&] { return whole(diagram); }, 2000)) << sizes(diagram);

    // Zooms of Henon's plane; the main window on Eiffel.
    pick(1);
    plane->recomputeAction->trigger();
    emit plane->view().framed(QRect(20, 20, 60, 60));
    EXPECT_TRUE(plane->history().canGoBack());
    pick(3);
    emit plane->view().hovered(QPoint(10, 10));
    EXPECT_TRUE(plane->readout().contains("F5")) << plane->readout().toStdString();
    plane->recomputeAction->trigger();
    EXPECT_EQ(plane->shown().kind, 3);
    EXPECT_FALSE(plane->history().canGoBack());
    EXPECT_FALSE(plane->readout().contains("F5")) << plane->readout().toStdString();
}

// The orbit analysis in a reader's words: one sentence of what the result means, errors written
// as powers of ten, the notes on how the numbers are made in the tooltip, a glossary under F1,
// and no plot of estimates for an orbit that escapes.
TEST_F(AnalysisWindowTest, TheOrbitAnalysisSpeaksToStudents) {
    pick(1);
    analyses().action(analyses::OrbitAnalysisRow)->trigger();
    OrbitAnalysisWindow* w = analyses().orbitWindow();
    ASSERT_TRUE(waitFor([&] { return w->result() != nullptr; }));
    EXPECT_TRUE(w->readingText().startsWith(
        "Benachbarte Bahnen entfernen sich im Mittel um den Faktor e^0,4"))
        << w->readingText().toStdString();
    EXPECT_TRUE(w->text().contains(w->readingText()));
    EXPECT_FALSE(w->text().contains("E-")) << w->text().toStdString();
    EXPECT_FALSE(w->text().contains("Probe"));
    EXPECT_TRUE(w->plot()->isVisible());
    w->helpAction->trigger();
    auto* help = w->findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    QStringList words;
    for (const auto& row : help->rows())
        words << row.first;
    for (const char* word : {"Klasse", "λ1", "λ2", "Kaplan-Yorke-Dimension", "quasiperiodisch",
                             "konvergierend", "unentschieden"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(word))) << word;
    help->close();

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    typeInto(ui().Edit_a, "3");
    tab();
    errors.clear();
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    ASSERT_TRUE(waitFor(
        [&] { return w->result() && w->result()->orbitClass == analysis::OrbitClass::Escape; }));
    EXPECT_TRUE(w->readingText().startsWith("Die Bahn entweicht: nach "));
    EXPECT_TRUE(w->plot()->isHidden());
}

// An analysis window opens where it was and as large as it was when the program ran last.
TEST_F(AnalysisWindowTest, AnAnalysisWindowComesBackWhereItWas) {
    pick(1);
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* w = analyses().gridWindow(analyses::DiagramRow);
    ASSERT_NE(w, nullptr);
    w->resize(520, 460);
    w->move(40, 30);
    QApplication::processEvents();
    const QRect kept = w->geometry();
    w->close();
    // A restart: a new main window opens the diagram again.
    form = std::make_unique<TForm1>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    pick(1);
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* again = analyses().gridWindow(analyses::DiagramRow);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->geometry(), kept);
    // Its picture is computed anew for that size once it has settled.
    EXPECT_TRUE(waitFor(
        [&] {
            return again->view().width() <= again->view().parentWidget()->width() &&
                   again->view().height() <= again->view().parentWidget()->height();
        },
        3000));
}

// A settings file saved with the orbit analysis open opens it again, with its T and K.
TEST_F(AnalysisWindowTest, TheOrbitAnalysisTravelsInSettingsFiles) {
    pick(1);
    analyses().action(analyses::OrbitAnalysisRow)->trigger();
    OrbitAnalysisWindow* w = analyses().orbitWindow();
    ASSERT_NE(w, nullptr);
    w->showView({500, 20000});
    QTemporaryDir dir;
    const QString path = dir.filePath("bahn.zyrkola");
    ASSERT_TRUE(form->pictureActions().saveSettings(path));
    w->close();
    ASSERT_TRUE(form->pictureActions().open(path));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->view().transient, 500);
    EXPECT_EQ(w->view().steps, 20000);
    ASSERT_TRUE(waitFor([&] { return w->result() != nullptr; }));
    EXPECT_EQ(w->result()->steps, 20000);
}

// "Regler": a slider for each value Henon reads; moving one sets it in the main window, which
// runs; Alt+Up in the main window moves it a step on; a typed range and step take effect; a map
// with other values gets other sliders.
TEST_F(AnalysisWindowTest, TheSlidersSetTheMainWindowsValuesAndRun) {
    pick(1);
    analyses().regulatorAction->trigger();
    RegulatorWindow* r = analyses().regulatorWindow();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->windowTitle(), "Zyrkola – Regler");
    ASSERT_NE(r->slider(Value::A), nullptr);
    EXPECT_EQ(r->slider(Value::B), nullptr); // Henon reads no b
    ASSERT_NE(r->slider(Value::Xo), nullptr);
    // a from 0,7 to 2,1 in 1000 steps of 0,0014, at 1,4 now.
    QSlider* a = r->slider(Value::A);
    EXPECT_EQ(a->maximum(), 1000);
    EXPECT_EQ(a->value(), 500);
    ui().LabelFertig->setText(QString());
    QSignalSpy runs(form.get(), &TForm1::runEnded);
    a->setValue(300);
    a->setValue(357); // a = 1,1998, where the orbit stays bounded; one run, for the last move
    ASSERT_TRUE(waitFor([&] { return !ui().LabelFertig->text().isEmpty(); }, 5000));
    EXPECT_EQ(runs.count(), 1);
    EXPECT_NEAR(IterationSettings.a, 0.7 + 357 * 0.0014, 1e-12);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "))
        << ui().LabelFertig->text().toStdString();
    EXPECT_EQ(ui().Edit_a->text(),
              QString::fromStdString(numtext::formatReal(IterationSettings.a)));
    // Alt+Up from the main window: a step on.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(a->value(), 358);
    ASSERT_TRUE(waitFor(
        [&] { return std::fabs(IterationSettings.a - (0.7 + 358 * 0.0014)) < 1e-12; }, 5000));
    EXPECT_NEAR(IterationSettings.a, 0.7 + 358 * 0.0014, 1e-12);
    // Eiffel reads a and b.
    pick(3);
    EXPECT_NE(r->slider(Value::B), nullptr);
}

// Every grid window saves its picture as a PDF or SVG figure whose axes and legend are text.
TEST_F(AnalysisWindowTest, GridWindowsSavePdfAndSvgFigures) {
    pick(1);
    QTemporaryDir dir;
    const struct {
        const analyses::Row* row;
        const char* text;
    } cases[] = {{&analyses::PlaneRow, "Parameterebene"},
                 {&analyses::DiagramRow, "Henon, a von"},
                 {&analyses::BasinsRow, "Einzugsgebiete"}};
    for (const auto& c : cases) {
        analyses().action(*c.row)->trigger();
        GridWindow* w = analyses().gridWindow(*c.row);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(waitFor([&] { return w->complete(); }, 60000)) << c.text;
        const QString path = dir.filePath(QString::fromLatin1(c.row->task.option + 2) + ".pdf");
        ASSERT_TRUE(w->savePicture(path));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString read = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(read.contains(QString::fromUtf8(c.text))) << read.toStdString();
        // And as SVG, which a viewer opens, with the same texts.
        const QString svg = dir.filePath(QString::fromLatin1(c.row->task.option + 2) + ".svg");
        ASSERT_TRUE(w->savePicture(svg));
        EXPECT_TRUE(QSvgRenderer(svg).isValid());
        QFile drawing(svg);
        ASSERT_TRUE(drawing.open(QIODevice::ReadOnly));
        EXPECT_TRUE(drawing.readAll().contains("<text")) << c.text;
        w->close();
    }
}

// "Fenster anordnen": the main window at the top left, the open analysis windows beside it one
// above the other, all on the screen, each showing its whole picture.
TEST_F(AnalysisWindowTest, ArrangingPutsTheWindowsSideBySide) {
    pick(1);
    analyses().action(analyses::PlaneRow)->trigger();
    analyses().action(analyses::DiagramRow)->trigger();
    GridWindow* plane = analyses().gridWindow(analyses::PlaneRow);
    GridWindow* diagram = analyses().gridWindow(analyses::DiagramRow);
    ASSERT_TRUE(plane && diagram);
    analyses().arrangeAction->trigger();
    QApplication::processEvents();
    const QRect free = form->screen()->availableGeometry();
    EXPECT_EQ(form->frameGeometry().topLeft(), free.topLeft());
    for (const QWidget* w : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(plane),
                             static_cast<QWidget*>(diagram)})
        EXPECT_TRUE(free.contains(w->frameGeometry())) << w->windowTitle().toStdString();
    EXPECT_FALSE(plane->frameGeometry().intersects(diagram->frameGeometry()));
    if (free.width() >= form->frameGeometry().width() + 360) {
        EXPECT_FALSE(plane->frameGeometry().intersects(form->frameGeometry()));
    }
    for (GridWindow* w : {plane, diagram}) {
        ASSERT_TRUE(waitFor([&] { return !w->busy(); }));
        EXPECT_LE(w->view().width(), w->view().parentWidget()->width());
        EXPECT_LE(w->view().height(), w->view().parentWidget()->height());
    }
    // The key does the same from an analysis window.
    EXPECT_TRUE(plane->actions().contains(analyses().arrangeAction));
}

// "Film aufnehmen …" from the Regler: the value last moved over its range, the film written where
// the user said, its progress in the dialog; a stopped film leaves no file, a name of another
// kind is refused in the dialog's words.
TEST_F(AnalysisWindowTest, TheReglerRecordsAFilm) {
    pick(1);
    analyses().regulatorAction->trigger();
    RegulatorWindow* r = analyses().regulatorWindow();
    ASSERT_NE(r, nullptr);
    r->filmAction->trigger();
    FilmDialog* d = r->filmDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value->currentText(), "a");
    QTemporaryDir dir;
    d->frames->setText("4");
    d->frameSize->setText("101x81");
    ASSERT_TRUE(d->record(dir.filePath("film.gif"))) << d->status().toStdString();
    // Henon's a over the Regler's range, 0,7 to 2,1: at the end the orbit escapes.
    ASSERT_TRUE(waitFor([&] { return d->status().startsWith("Gespeichert: film.gif"); }, 30000))
        << d->status().toStdString();
    EXPECT_TRUE(d->status().contains("Gleitkommafehler")) << d->status().toStdString();
    QFile gif(dir.filePath("film.gif"));
    ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
    EXPECT_TRUE(gif.read(6) == "GIF89a");

    d->frames->setText("100000");
    ASSERT_TRUE(d->record(dir.filePath("long.webm")));
    d->stop();
    ASSERT_TRUE(waitFor([&] { return !d->busy(); }, 30000));
    QTest::qWait(100); // the dialog has seen the end
    EXPECT_EQ(d->status(), "Abgebrochen");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"film.gif"});

    EXPECT_FALSE(d->record(dir.filePath("film.avi")));
    EXPECT_TRUE(d->status().contains("endet weder auf .webm")) << d->status().toStdString();
    d->frames->setText("0");
    EXPECT_FALSE(d->record(dir.filePath("film.gif")));
    EXPECT_TRUE(d->status().startsWith("--frames:") || d->status().contains("Bilder"))
        << d->status().toStdString();
}

// A slider moved while the main window still runs for the value before: that run ends at once
// and the picture is the one of the last value, as a run of its own draws it.
TEST_F(AnalysisWindowTest, AMoveDuringALongRunEndsItAndRunsTheLastValue) {
    pick(1);
    typeInto(ui().Edit_n, "20000000");
    tab();
    analyses().regulatorAction->trigger();
    RegulatorWindow* r = analyses().regulatorWindow();
    QSlider* a = r->slider(Value::A);
    ASSERT_NE(a, nullptr);
    QSignalSpy runs(form.get(), &TForm1::runEnded);
    bool movedDuring = false;
    // The second move comes while the first run goes on.
    QTimer::singleShot(30, r, [&] {
        movedDuring = form->running();
        a->setValue(a->value() + 10);
    });
    a->setValue(a->value() + 1);
    ASSERT_TRUE(waitFor([&] { return runs.size() >= 2 && !form->running(); }, 20000));
    EXPECT_TRUE(movedDuring);
    EXPECT_NEAR(IterationSettings.a, 1.4 + 11 * 0.0014, 1e-12);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !"))
        << ui().LabelFertig->text().toStdString();
    Picture p = form->picture();
    const QImage drawn = form->controls().PaintBox1->surface().image();
    EXPECT_TRUE(drawn == render::renderPicture(p, drawn.size()));
}
