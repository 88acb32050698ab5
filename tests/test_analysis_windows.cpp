// The analysis windows as a user meets them: opened from the picture's menu, following the main
// window, stopped with Esc, never making the main window wait.
#include "AnalysisActions.h"
#include "AtlasWindow.h"
#include "DiagramWindow.h"
#include "OrbitAnalysisWindow.h"
#include "PictureActions.h"
#include "PlotView.h"
#include "WindowFixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <functional>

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
    analyses().analyseAction->trigger();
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
}

TEST_F(AnalysisWindowTest, EscStopsItAndTheMainWindowNeverWaits) {
    pick(1);
    analyses().analyseAction->trigger();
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
    analyses().analyseAction->trigger();
    EXPECT_EQ(messages, QStringList{"Für Tapete gibt es keine Bahnanalyse."});
    EXPECT_EQ(analyses().orbitWindow(), nullptr);
    // An open window says so when the main window turns to the curve.
    pick(1);
    analyses().analyseAction->trigger();
    pick(8);
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    EXPECT_EQ(analyses().orbitWindow()->text(), "Für Lissajous gibt es keine Bahnanalyse.");
}

class AtlasTest : public AnalysisWindowTest {
  protected:
    // The plane of Henon with short orbits, computed to its end.
    AtlasWindow* openHenon(const char* steps = "100") {
        pick(1);
        analyses().planeAction->trigger();
        AtlasWindow* w = analyses().atlasWindow();
        EXPECT_NE(w, nullptr);
        QList<QLineEdit*> fields = w->findChildren<QLineEdit*>();
        fields[1]->setText(steps);
        emit fields[1]->editingFinished();
        return w;
    }
    QLineEdit* field(AtlasWindow* w, int i) { return w->findChildren<QLineEdit*>()[i]; }
    void click(QWidget* on, QPoint at) { QTest::mouseClick(on, Qt::LeftButton, {}, at); }
};

TEST_F(AtlasTest, AClickRunsThePixelsValuesInTheMainWindow) {
    AtlasWindow* w = openHenon();
    EXPECT_TRUE(w->windowTitle().startsWith("Zyrkola – Parameterebene – "));
    ASSERT_TRUE(waitFor([&] { return w->status() == "Fertig"; }));
    EXPECT_TRUE(w->complete());
    EXPECT_EQ(w->windowTitle(), "Zyrkola – Parameterebene");
    const PlaneView& v = *w->shown().plane;
    EXPECT_EQ(v.p, Value::A);
    EXPECT_EQ(v.q, Value::Xo);
    ui().LabelFertig->setText("Status:");
    click(&w->view(), QPoint(300, 200));
    EXPECT_EQ(IterationSettings.a, atlas::pOf(v, 300));
    EXPECT_EQ(IterationSettings.xo, atlas::qOf(v, 200));
    EXPECT_EQ(ui().Edit_a->text(), "1,3");
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    // The cross stands on the clicked pixel, and moves with the fields.
    EXPECT_EQ(w->view().mark(), PlotView::Mark::Cross);
    EXPECT_NEAR(w->view().markAt().x(), 300, 1e-9);
    EXPECT_NEAR(w->view().markAt().y(), 200, 1e-9);
    form->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == form.get(); }));
    typeInto(ui().Edit_a, "1,0");
    tab();
    EXPECT_NEAR(w->view().markAt().x(), 150, 1e-9);
    // The readout names the pixel's class.
    QMouseEvent hover(QEvent::MouseMove, QPointF(50, 350), w->view().mapToGlobal(QPointF(50, 350)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w->view(), &hover);
    EXPECT_TRUE(w->readout().contains("periodisch, Periode 2")) << w->readout().toStdString();
    // Ctrl held, the main window follows the mouse.
    QTest::mousePress(&w->view(), Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 110), w->view().mapToGlobal(QPointF(120, 110)),
                     Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(&w->view(), &move);
    EXPECT_EQ(IterationSettings.a, atlas::pOf(v, 120));
    EXPECT_EQ(IterationSettings.xo, atlas::qOf(v, 110));
    QTest::mouseRelease(&w->view(), Qt::LeftButton, Qt::ControlModifier, QPoint(120, 110));
}

TEST_F(AtlasTest, ZoomRecolourStopAndTheFileThatOpensIt) {
    AtlasWindow* w = openHenon();
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    const QImage byClass = w->view().image();
    // Colouring by lambda1 draws again, without computing.
    auto* colour = w->findChildren<QComboBox*>().back();
    colour->setCurrentIndex(1);
    emit colour->activated(1);
    EXPECT_FALSE(w->busy());
    EXPECT_NE(w->view().image(), byClass);
    EXPECT_TRUE(w->shown().plane->lyapunov);

    // A zoom frame, and back.
    const PlaneView before = *w->shown().plane;
    QTest::mousePress(&w->view(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&w->view(), QPoint(200, 150));
    QTest::mouseRelease(&w->view(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_EQ(w->shown().plane->pRange.from, atlas::pOf(before, 100));
    EXPECT_EQ(w->shown().plane->pRange.to, atlas::pOf(before, 400));
    EXPECT_EQ(w->shown().plane->qRange.from, atlas::qOf(before, 300));
    EXPECT_EQ(w->shown().plane->qRange.to, atlas::qOf(before, 100));
    EXPECT_TRUE(w->history().canGoBack());
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    w->backAction->trigger();
    EXPECT_EQ(w->shown().plane->pRange.from, before.pRange.from);
    EXPECT_EQ(w->shown().plane->qRange.to, before.qRange.to);

    // Saved with its settings, the picture opens the plane again.
    QTemporaryDir dir;
    ASSERT_TRUE(waitFor([&] { return w->complete(); }));
    ASSERT_TRUE(w->savePicture(dir.filePath("plane.png")));
    EXPECT_TRUE(w->exportData(dir.filePath("plane.csv")));
    EXPECT_EQ(QImage(dir.filePath("plane.png")).size(), QSize(701 + atlas::LegendWidth, 701));
    pick(3);
    w->close();
    ASSERT_TRUE(form->pictureActions().open(dir.filePath("plane.png")));
    EXPECT_EQ(ui().ComboBoxAttraktoren->currentIndex(), 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->shown().kind, 1);
    EXPECT_TRUE(w->shown().plane->lyapunov);
    EXPECT_EQ(w->shown().plane->steps, 100);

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
    analyses().diagramAction->trigger();
    DiagramWindow* w = analyses().diagramWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return w->status() == "Fertig"; }));
    EXPECT_EQ(w->windowTitle(), "Zyrkola – Bifurkationsdiagramm");
    const DiagramView v = *w->shown().diagram;
    EXPECT_EQ(v.p, Value::A);
    EXPECT_EQ(v.vRange.from, -1.5); // the main window's x range
    EXPECT_EQ(w->view().image().size(), QSize(701, 701 + diagram::StripHeight));
    // A click takes the column's value into the main window, and the line follows.
    QTest::mouseClick(&w->view(), Qt::LeftButton, {}, QPoint(250, 300));
    EXPECT_EQ(IterationSettings.a, diagram::pOf(v, 250));
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    EXPECT_EQ(w->view().mark(), PlotView::Mark::Line);
    EXPECT_NEAR(w->view().markAt().x(), 250, 1e-9);
    // A zoom computes the new ranges at full resolution; Zurück brings the old ones back.
    QTest::mousePress(&w->view(), Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseMove(&w->view(), QPoint(350, 200));
    QTest::mouseRelease(&w->view(), Qt::LeftButton, {}, QPoint(500, 400));
    EXPECT_EQ(w->shown().diagram->pRange.from, diagram::pOf(v, 300));
    EXPECT_EQ(w->shown().diagram->width, 701);
    ASSERT_TRUE(waitFor([&] { return w->status() == "Fertig"; }));
    EXPECT_TRUE(w->complete());
    w->backAction->trigger();
    EXPECT_EQ(w->shown().diagram->pRange.to, v.pRange.to);

    // From the plane: its horizontal axis, the vertical one fixed at the clicked pixel.
    analyses().planeAction->trigger();
    AtlasWindow* plane = analyses().atlasWindow();
    const std::optional<Picture> here = plane->diagramAt(QPoint(100, 200));
    ASSERT_TRUE(here.has_value());
    EXPECT_EQ(here->diagram->p, Value::A);
    EXPECT_EQ(here->diagram->pRange.from, plane->shown().plane->pRange.from);
    EXPECT_EQ(here->settings.xo, atlas::qOf(*plane->shown().plane, 200));
    emit plane->diagramWanted(*here);
    EXPECT_EQ(w->shown().settings.xo, here->settings.xo);

    pick(2);
    messages.clear();
    analyses().diagramAction->trigger();
    EXPECT_EQ(messages, QStringList{"Gingerbreadman hat keinen Parameter, über dem ein "
                                    "Bifurkationsdiagramm stehen könnte."});
}

} // namespace
