// The main window: the input fields of the settings, the chooser with its presets, the run and
// overlay switches, the status and mouse-position labels, the paint area with the zoom frame,
// and the two text outputs.
#pragma once

#include "Density.h"
#include "KeptPictures.h"
#include "Maps.h"
#include "Picture.h"
#include "Scene.h"
#include "Skeleton.h"
#include "ZoomHistory.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Ui {
class TForm1;
}
class QLineEdit;
class QLabel;
class RunGuard;
class PictureActions;
class AnalysisActions;
class MainWindowLink;

// State of the zoom frame and timing of the last run.
extern bool zoomActive;
extern std::int32_t zoomX1, zoomY1, zoomX2, zoomY2;
extern std::uint32_t startTicks, elapsedMs;

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    Ui::TForm1& controls() { return *ui; }

    void FormCreate();
    void ClearPaintBox();

    void Edit_xaExit();
    void Edit_xeExit();
    void Edit_yaExit();
    void Edit_yeExit();
    void Edit_xoExit();
    void Edit_yoExit();
    void Edit_aExit();
    void Edit_bExit();
    void Edit_cExit();
    void Edit_dExit();
    void Edit_nExit();

    void CheckBoxKOSClick();
    void CheckBoxRasterClick();
    [[noreturn]] void BeendenClick();
    void ComboBoxAttraktorenClick();

    void ButtonIteriereMouseDown();
    void ButtonIteriereClick();

    void PaintBox1MouseDown(Qt::MouseButton button, unsigned shift, int x, int y);
    void PaintBox1MouseMove(unsigned shift, int x, int y);
    void PaintBox1MouseUp(Qt::MouseButton button, unsigned shift, int x, int y);

    void ButtonIntervalleClick();
    void ButtonParameterClick();

    // Beyond the handlers: what the context menu, the shortcuts and the settings files act on.
    Picture picture() const;
    // The entry of the chooser, -1 for none, or the own map shown: what picture().kind says.
    MapKind kind() const;
    // Shows the own map of that number from its home, and runs.
    void showOwnMap(MapKind kind);
    // Small circles on the points of a cycle of the shown orbit, and on added orbits that came to
    // a cycle; the cycle's only while the plot window is the one it was found in.
    void markCycle(const std::vector<maps::Point>& cycle, const skeleton::Marker& m = {});
    void showSkeleton(std::shared_ptr<const skeleton::Skeleton> k, const Picture& of);
    // The picture shown (its orbits, colours and texts) drawn again as a PDF or SVG figure.
    QByteArray shownPictureAsFigure(figure::Kind kind, QSize size = {});
    // The picture shown drawn again at another size.
    QImage shownPictureAt(QSize size);
    void showMarks();
    // Sets the chooser without its preset, the settings with their fields, the switches, and runs.
    void showPicture(const Picture& p);
    // Shows another plot window and runs, as a zoom does.
    void showWindow(const PlotWindow& w);
    // New start values, and a run.
    void startFrom(double xo, double yo);
    // New values of some settings, written into their fields, and a run.
    // Whether a run goes on; its end at its next look at the clock, as Esc.
    bool running() const;
    void stopRun();
    void setValuesAndRun(const std::vector<std::pair<Value, double>>& values);
    // Ends a zoom frame drag without a zoom.
    void cancelZoomFrame();
    // Clears and runs with the settings as they are, as a zoom does.
    void runAgain();
    // A line in the status label for what the commands beyond the window did.
    void showStatus(const QString& text);
    bool density() const { return m_density; }
    void setDensity(bool on) { m_density = on; }
    // "Große Darstellung": points of 3 x 3 pixels and texts with a halo, for a projector.
    bool projector() const { return m_projector; }
    void setProjector(bool on);

    // An orbit from the picture's pixel (x, y) over the picture, in the next colour.
    void addOrbitAt(int x, int y);
    // The last orbit goes on for n more points.
    void goOn();
    // Other colours or contrast for the density: drawn again from the counts, or, without the
    // density view, the density view is switched on.
    void setAppearance(density::Appearance a);
    density::Appearance appearance() const { return m_appearance; }
    const scene::Scene& scene() const { return m_scene; }
    const KeptPictures& keptPictures() const { return m_kept; }
    PictureActions& pictureActions() { return *m_actions; }
    AnalysisActions& analysisActions() { return *m_analyses; }
    // The door the analysis windows use.
    MainWindowLink& link() { return *m_link; }

  signals:
    // A zoom is about to show a new window; `left` is the one it replaces.
    void zoomAccepted(const PlotWindow& left);
    void shiftClicked(maps::Point at);
    // An entry was chosen (or a picture opened): the zoom history starts anew.
    void entryChosen();
    // A run ended without a fault (also one that was stopped).
    void runFinished();
    // A run of the picture's own orbit ended, also by a fault (after runFinished where it ends
    // without one).
    void runEnded();
    // A setting may have another value: a field was left, a preset, a zoom or a file applied.
    void settingsChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    // A picture or settings file dropped on the window opens as "Einstellungen öffnen" opens it.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    void bindControls();
    void leaveReal(QLineEdit* edit, double& setting);
    void leaveInt(QLineEdit* edit, std::int32_t& setting);
    void takeFocusBack(QLineEdit* edit);
    void writeFields();
    void setStatus(QLabel* label, const QString& text);
    void drawZoomFrame();
    void centreOnScreen();
    void showEnabledFields(MapKind kind);
    // Shows the chooser, the title and the fields for kind (an entry, none or an own map).
    void showKind(MapKind kind);
    void runPicture(bool keepOrbits);
    // Runs `work` as a run of the window: status, held input, Esc, and the time it took.
    template <class Work>
    void runLike(Work work);
    void takeOrbitsFromScene();
    // Whether the picture shown is the one the fields describe, n aside; if not, says so.
    bool fieldsShowPicture();
    void keepShownPicture();
    bool showKeptPicture();

    std::unique_ptr<Ui::TForm1> ui;
    std::array<std::pair<QLineEdit*, void (TForm1::*)()>, 11> m_leaveHandlers{};
    QObject* m_focusedEdit = nullptr;
    bool m_refocusing = false;
    bool m_density = false;
    bool m_projector = false;
    density::Appearance m_appearance;
    // The colours and contrast the user chose, per entry: a new entry starts with its own.
    std::map<int, density::Appearance> m_appearanceOf;
    int m_ownKind = -1; // the own map shown, -1 while the chooser says what is shown
    std::vector<maps::Point> m_cycle;
    Settings m_cycleWindow;
    skeleton::Marker m_cycleMarker;
    // The skeleton of the cycles window and the map and parameters it belongs to.
    std::shared_ptr<const skeleton::Skeleton> m_skeleton;
    Picture m_skeletonOf;
    // The orbits of the picture beyond its own n points, kept for the next picture of the same
    // orbits (a zoom, the density view); a new start forgets them.
    std::int32_t m_points = 0;
    std::vector<AddedOrbit> m_added;
    scene::Scene m_scene;
    KeptPictures m_kept;
    RunGuard* m_runGuard = nullptr;
    PictureActions* m_actions = nullptr;
    AnalysisActions* m_analyses = nullptr;
    MainWindowLink* m_link = nullptr;
};
