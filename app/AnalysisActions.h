// The analyses in the picture's menu: "Bahn analysieren …" opens the orbit analysis. The window
// owns it; the analysis windows are its children, so they close with it.
#pragma once

#include <QObject>

class QAction;
class OrbitAnalysisWindow;
class TForm1;

class AnalysisActions : public QObject {
    Q_OBJECT
  public:
    explicit AnalysisActions(TForm1& form);

    QAction* analyseAction;

    OrbitAnalysisWindow* orbitWindow() const { return m_orbit; }

  private:
    void openOrbitAnalysis();
    // False, with the German message in a box, for an entry that is no orbit.
    bool analysable();
    void place(QWidget* window);

    TForm1& m_form;
    OrbitAnalysisWindow* m_orbit = nullptr;
};
