// The one door between the analysis windows and the main window: the picture it shows (entry and
// live settings), values put into its fields with a run, and a signal when either changes. The
// analysis windows know nothing else of the main window.
#pragma once

#include "Maps.h"
#include "Picture.h"
#include "Render.h"
#include "Skeleton.h"

#include <QImage>

#include <QObject>

#include <memory>
#include <utility>
#include <vector>

class QWidget;

class MainWindowLink : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // The main window, as the parent of the analysis windows and where they are placed beside.
    virtual QWidget* window() const = 0;
    // The entry and the settings as the main window has them now.
    virtual Picture picture() const = 0;
    // Puts the values into the main window's settings and fields and runs.
    virtual void setValuesAndRun(const std::vector<std::pair<Value, double>>& values) = 0;
    // Whether a run of the main window goes on (the window is served meanwhile), and the end of
    // it at its next look at the clock.
    virtual bool running() const = 0;
    virtual void stopRun() = 0;
    // Marks the points of a cycle of the shown orbit in the picture (none: no marks), with the
    // markers of the cycles window (the shape by its kind, the colour by its period).
    virtual void markCycle(const std::vector<maps::Point>& cycle, const skeleton::Marker& m) = 0;
    // Shows the skeleton over the picture while the main window shows this map with these
    // parameters (its view may change); none: no skeleton.
    virtual void showSkeleton(std::shared_ptr<const skeleton::Skeleton> k, const Picture& of) = 0;
    // The picture as the window shows it, with what is drawn over it.
    virtual QImage shownImage() const = 0;
    // The size of the picture in pixels.
    virtual QSize pictureSize() const = 0;
    // The texts the user wrote onto the picture ("Intervalle ausgeben", "Parameter ausgeben").
    virtual render::TextLines textLines() const = 0;

  signals:
    // A run of the main window has ended (also by a fault).
    void runFinished();
    // A setting may have another value: a field was left, a preset, a zoom or a file applied.
    void settingsChanged();
    // Shift and a left click on the picture, at this point of the plot window.
    void shiftClicked(maps::Point at);
};
