// The analysis windows as a user meets them: opened from the picture's menu, following the main
// window, stopped with Esc, never making the main window wait.
#include "AnalysisActions.h"
#include "OrbitAnalysisWindow.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QLineEdit>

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

} // namespace
