// The analyses in the picture's menu, one entry per row of the analysis windows
// (AnalysisWindows.h): each opens its window, which the main window owns, so that they close with
// it.
#pragma once

#include "AnalysisRows.h"

#include <QObject>

#include <map>
#include <vector>

class QAction;
class QWidget;
class CyclesWindow;
class RegulatorWindow;
class GridWindow;
class OrbitAnalysisWindow;
struct Picture;
struct WindowRow;
class TForm1;

class AnalysisActions : public QObject {
    Q_OBJECT
  public:
    explicit AnalysisActions(TForm1& form);

    // The entry that opens the window of an analysis, and the window once it is open.
    QAction* action(const analyses::Row& row) const;
    QWidget* window(const analyses::Row& row) const;
    GridWindow* gridWindow(const analyses::Row& row) const;
    OrbitAnalysisWindow* orbitWindow() const;
    CyclesWindow* cyclesWindow() const;
    // "Regler …": the sliders of the main window's values; the window once it is open.
    QAction* regulatorAction = nullptr;
    RegulatorWindow* regulatorWindow() const { return m_regulator; }
    // "Fenster anordnen": the main window and the open analysis windows side by side.
    QAction* arrangeAction = nullptr;
    void arrange();
    std::vector<QWidget*> openWindows() const;

    // The views of the open grid windows that show the picture's map, into the picture: a
    // settings file then opens them again.
    void addOpenViews(Picture& p) const;

    // A picture that shows an analysis opens its window.
    void showOpened(const Picture& p);

  protected:
    // Keeps the place and size of every analysis window as it moves, resizes and hides.
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void open(const WindowRow& row);
    // The place and size the window had when the program ran last; false where there is none
    // that lies on a screen now.
    bool restorePlace(QWidget* window);
    void openOrbitAnalysis(const WindowRow& row);
    void openCycles(const WindowRow& row);
    GridWindow& grid(const WindowRow& row, bool& fresh);
    void present(QWidget* window, bool fresh);
    // False, with the German message in a box, where the analysis refuses the map.
    bool refused(const QString& why);
    void place(QWidget* window);
    // The application's font, larger in the "Große Darstellung".
    void applyFont(QWidget* window) const;

    TForm1& m_form;
    std::map<const analyses::Row*, QAction*> m_actions;
    std::map<const analyses::Row*, QWidget*> m_windows;
    RegulatorWindow* m_regulator = nullptr;
};
