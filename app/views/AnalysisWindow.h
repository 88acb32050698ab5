// What the windows of the parameter plane and of the orbit diagram share: the picture with its
// zoom frame and its history (Zurück, Vor, Ausgangsfenster), the readout under the mouse, a row
// of their own controls above, the context menu (save with the settings in the picture, copy,
// export the data), Esc to stop, and the progress of the computation in the title. The
// computation runs on all cores off the GUI thread; the window only starts, stops and shows it.
#pragma once

#include "Picture.h"
#include "Pool.h"
#include "ZoomHistory.h"

#include <QTimer>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class PlotView;
class MainWindowLink;

namespace files {
class SafeFile;
}

// Where the picture stands: it grows and shrinks with the window and tells when it did.
class Room : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    void setView(QWidget* view) { m_view = view; }
    QSize sizeHint() const override { return m_view ? m_view->size() : QSize(); }
    QSize minimumSizeHint() const override { return {160, 120}; }

  signals:
    void resized();

  protected:
    void resizeEvent(QResizeEvent*) override { emit resized(); }

  private:
    QWidget* m_view = nullptr;
};

class AnalysisWindow : public QWidget {
    Q_OBJECT
  public:
    AnalysisWindow(MainWindowLink& main, const QString& title);
    ~AnalysisWindow() override;

    PlotView& view() { return *m_view; }
    QMenu& menu() { return *m_menu; }
    QString readout() const;
    QString status() const;
    bool busy() const { return m_job.running(); }
    const ZoomHistory& history() const { return m_history; }
    // Whether every pixel is computed (the data are exported only then).
    virtual bool complete() const = 0;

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

    // "Bereich …": the ranges typed in a dialog; a zoom of its own (Zurück goes back).
    void askRange();

    // What the mouse does in the analysis windows, for the main window's F1.
    static QList<QPair<QString, QString>> mouseHelp();

    // The work behind the dialogs; each says what went wrong in a box and returns false.
    bool savePicture(const QString& path);
    bool exportData(const QString& path);

  protected:
    // The plot window of the zoom history: the ranges of the two axes.
    virtual PlotWindow ranges() const = 0;
    // Shows other ranges and computes them.
    virtual void setRanges(const PlotWindow& w) = 0;
    // The ranges the window starts with.
    virtual PlotWindow homeRanges() const = 0;
    // The picture and its settings, as they are saved.
    virtual Picture picture() const = 0;
    virtual QImage savedImage() const = 0;
    // The data as CSV, or as NumPy's .npy.
    virtual void writeData(files::SafeFile& out, bool npy) const = 0;
    // Called by the timer while the job runs, and once when it has ended.
    virtual void poll() = 0;
    // Computes the shown view again: a window closed during its computation, opened again.
    virtual void recompute() = 0;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    virtual QString readoutAt(QPoint pixel) const = 0;
    // The room for the picture after the user resized the window: computes the view anew at the
    // size that fills it.
    virtual void fitTo(QSize room) = 0;
    // F5: the view again with the main window's settings (its own map's view for another map).
    virtual void recomputeWithMain() = 0;
    // The room the picture may have on the screen: the available screen less the window's bars
    // and frame.
    QSize roomOnScreen() const;
    // After the view got a new picture (of another size).
    void pictureChanged();
    // The names of the horizontal and the vertical axis ("a", "xo" …).
    virtual QPair<QString, QString> axisNames() const = 0;
    // What the mouse does in this window beyond zooming, the readout and the menu.
    virtual QList<QPair<QString, QString>> ownMouseHelp() const = 0;

    virtual QString fileName() const = 0;
    // Before the context menu opens at that pixel of the plot.
    virtual void menuAt(QPoint) {}

    // Runs the work on a thread of its own; the timer polls until it ends.
    void startJob(std::function<void(const std::atomic<bool>& cancel)> work);
    void stop();
    // The share done (0 to 1) in the title while the job runs.
    void showProgress(double share);
    void setStatus(const QString& text);
    // Empty where the window shows the main window's map; else what it says instead of values:
    // the two maps, and that F5 computes the main window's.
    QString otherMap(MapKind shownKind) const;
    // A zoom's ranges from a frame, as in the main window.
    PlotWindow framedRanges(QRect pixels) const;
    // The transient T and the steps K from their fields: what is no valid number keeps the value
    // before, T + K stays within 2^31 - 1; the fields then show the values taken. True when they
    // changed.
    static bool takeDepth(QLineEdit* transient, QLineEdit* steps, std::int32_t& t, std::int32_t& k);

    MainWindowLink& m_main;
    QHBoxLayout* m_controls;
    PlotView* m_view;
    pool::Job m_job;

  private:
    void tick();
    void zoom(QRect pixels);
    void back();
    void forward();
    void home();

    QString m_title;
    bool m_closedBusy = false; // closed while computing: computes again when shown
    QLabel* m_readout;
    QLabel* m_status;
    QMenu* m_menu;
    class HelpWindow* m_help = nullptr;
    Room* m_room;
    QTimer m_fitTimer;
    bool m_roomSettled = false;
    QSize m_settledRoom;
    void roomSettled();
    QTimer m_timer;
    ZoomHistory m_history;
};
