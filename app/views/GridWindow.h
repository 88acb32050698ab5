// The window of every grid analysis (the parameter plane, the orbit diagram): the picture with its
// zoom frame and its history (Zurück, Vor, Ausgangsfenster), the readout under the mouse, a row of
// the analysis's own controls above, the context menu (save with the settings in the picture,
// copy, export the data), Esc to stop, the progress of the computation in the title, a click
// that sets the pixel's values in the main window and a mark where the main window stands. The
// computation runs on all cores off the GUI thread; the window only starts, stops and shows it.
// What differs between the analyses comes from their GridAnalysis and their WindowRow.
#pragma once

#include "GridAnalysis.h"
#include "Picture.h"
#include "Pool.h"
#include "SettingsFile.h"
#include "ZoomHistory.h"

#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class PlotView;
class MainWindowLink;
struct WindowRow;

// Where the picture stands: it grows and shrinks with the window and tells when it did.
class Room : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    void setView(PlotView* view) { m_view = view; }
    // The picture at full size.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {160, 120}; }

  signals:
    void resized();

  protected:
    void resizeEvent(QResizeEvent*) override { emit resized(); }

  private:
    PlotView* m_view = nullptr;
};

class GridWindow : public QWidget {
    Q_OBJECT
  public:
    GridWindow(MainWindowLink& main, const WindowRow& row);
    ~GridWindow() override;

    const GridAnalysis& analysis() const { return m_analysis; }

    // The view of the main window's map and settings as they are now, at its defaults, as
    // large as fits the screen.
    void startFromMainWindow();
    // Shows and computes this picture (its view set); false, with the error box, where it would
    // take too much memory.
    bool showPicture(const Picture& p);
    const Picture& shown() const { return m_picture; }
    // The computation shown; none before the first.
    const GridComputation* computation() const { return m_computation.get(); }
    // The values of a pixel into the main window, and a run there.
    void takeOver(QPoint pixel);
    // The picture of the related analysis at a pixel (the plane's diagram there), if any.
    std::optional<Picture> relatedAt(QPoint pixel) const;

    PlotView& view() { return *m_view; }
    QMenu& menu() { return *m_menu; }
    QString readout() const;
    QString status() const;
    bool busy() const { return m_job.running(); }
    // The zooms of the map shown: each map has its own, so that Zurück never takes one map's
    // ranges to another.
    const ZoomHistory& history() const;
    // Whether every pixel is computed (the data are exported only then).
    bool complete() const { return m_computation && !busy() && m_computation->complete(); }

    QAction* saveAction;
    QAction* copyAction;
    QAction* exportAction;
    QAction* backAction;
    QAction* forwardAction;
    QAction* homeAction;
    QAction* rangeAction;
    QAction* recomputeAction; // F5
    QAction* menuKeyAction;
    QAction* helpAction;
    QAction* closeAction = nullptr;
    QAction* relatedAction = nullptr; // where the analysis has a related one

    // The view anew at the size of the window's room, once that has settled (after the window
    // got a size of its own), also where the room is smaller than the picture.
    void fitToWindow();

    // "Bereich …": the ranges typed in a dialog; a zoom of its own (Zurück goes back).
    void askRange();

    // The work behind the dialogs; each says what went wrong in a box and returns false.
    bool savePicture(const QString& path);
    bool exportData(const QString& path);

  signals:
    // The picture of another analysis that the user asked for from here.
    void pictureWanted(const Picture& p);

  protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void compute();
    void poll();
    void redraw();
    void showMark();
    void fillControls();
    void setControl(int control, long long value);
    // The view of the main window's settings again (its own map's for another map).
    void recomputeWithMain();
    // The room the picture may have on the screen: the available screen less the window's bars
    // and frame.
    QSize roomOnScreen() const;
    // After the view got a new picture (of another size).
    void pictureChanged();
    void roomSettled();
    // In a narrow room the legend is left out (the saved picture keeps it).
    bool legendHidden(QSize room) const;
    // The room a view is fitted to: with a hidden legend's width added.
    QSize pictureRoom(QSize room) const;
    // The part of the picture the window shows: all of it, or the plot and its axes.
    QSize partShown(QSize room) const;
    // The picture shown as large as the room allows.
    void showFitted();
    // Before a computation the window would make anyway: the view at the size of the room the
    // user gave the window.
    void fitBeforeComputing();
    QString readoutAt(QPoint pixel) const;
    QString fileName() const;
    void setRanges(const PlotWindow& w);

    // Runs the work on a thread of its own; the timer polls until it ends.
    void startJob(std::function<void(const std::atomic<bool>& cancel)> work);
    void stop();
    void tick();
    // The share done (0 to 1) in the title while the job runs.
    void showProgress(double share);
    void setStatus(const QString& text);
    // After a file was written: the box where it failed, else the folder kept and the status.
    bool saved(const QString& path, const settingsfile::Problem& problem);
    // Empty where the window shows the main window's map; else what it says instead of values:
    // the two maps, and that F5 computes the main window's.
    QString otherMap() const;
    // A zoom's ranges from a frame, as in the main window.
    PlotWindow framedRanges(QRect pixels) const;
    void zoom(QRect pixels);
    void back();
    void forward();
    void home();

    MainWindowLink& m_main;
    const WindowRow& m_row;
    const GridAnalysis& m_analysis;
    QString m_title;
    Picture m_picture;
    std::shared_ptr<GridComputation> m_computation;
    std::vector<QWidget*> m_controls; // one per control of the analysis
    bool m_filling = false;
    QPoint m_menuPixel;
    qint64 m_legendAt = 0;

    pool::Job m_job;
    bool m_closedBusy = false; // closed while computing: computes again when shown
    QLabel* m_readout;
    QLabel* m_status;
    QMenu* m_menu;
    class HelpWindow* m_help = nullptr;
    PlotView* m_view;
    Room* m_room;
    QTimer m_fitTimer;
    bool m_roomSettled = false;
    QSize m_settledRoom;
    QSize m_pictureSize;      // of the picture last shown
    bool m_mayGrow = false;   // the next picture may make the window larger
    bool m_fitAnyway = false; // the next settled room computes its own picture, smaller too
    QTimer m_timer;
    ZoomHistory& history(MapKind kind) { return m_histories[kind]; }
    std::map<MapKind, ZoomHistory> m_histories;
    // Keeps the window within the screen's available geometry after it grew.
    void keepOnScreen();
};
