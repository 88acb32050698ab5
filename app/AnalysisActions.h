// The analyses in the picture's menu: "Bahn analysieren …" opens the orbit analysis. The window
// owns it; the analysis windows are its children, so they close with it.
#pragma once

#include <QObject>

class QAction;
class AtlasWindow;
class DiagramWindow;
class OrbitAnalysisWindow;
struct Picture;
class TForm1;

class AnalysisActions : public QObject {
    Q_OBJECT
  public:
    explicit AnalysisActions(TForm1& form);

    QAction* analyseAction;
    QAction* planeAction;
    QAction* diagramAction;

    OrbitAnalysisWindow* orbitWindow() const { return m_orbit; }
    AtlasWindow* atlasWindow() const { return m_atlas; }
    DiagramWindow* diagramWindow() const { return m_diagram; }

    // The views of the open plane and diagram windows that show the picture's map, into the
    // picture: a settings file then opens them again.
    void addOpenViews(Picture& p) const;

    // A picture that shows an analysis opens its window.
    void showOpened(const Picture& p);

  private:
    void openOrbitAnalysis();
    void openPlane();
    void openDiagram();
    void showDiagram(const Picture& p);
    AtlasWindow& atlas(bool& fresh);
    void present(QWidget* window, bool fresh);
    // False, with the German message in a box, for an entry that is no orbit.
    bool analysable();
    void place(QWidget* window);

    TForm1& m_form;
    OrbitAnalysisWindow* m_orbit = nullptr;
    AtlasWindow* m_atlas = nullptr;
    DiagramWindow* m_diagram = nullptr;
};
