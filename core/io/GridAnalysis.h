// What every analysis whose result is a picture of pixels or of columns (the parameter plane, the
// orbit diagram) offers the one window they share, the command line, the tiles and the merge: the
// controls of its view, its ranges and marks, its computation on all cores pass by pass, its
// picture with axes and legend, its data. Each such analysis is one object of a class of its own
// beside its row of the registry (AnalysisRows.h).
#pragma once

#include "Axes.h"
#include "NumText.h"
#include "Picture.h"
#include "Pool.h"
#include "ZoomHistory.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace commandline {
struct Request;
}

using DataOut = std::function<void(const QByteArray&)>;

// One view of one picture being computed, whole or a band of it (a tile). It lives in shared
// pointers: the window's thread draws it while a job computes it, and neither waits for the other.
class GridComputation {
  public:
    virtual ~GridComputation() = default;
    // The picture with the view that is computed.
    virtual const Picture& picture() const = 0;
    // Every pass, coarse to fine, or only the finest (the command line); the walks test cancel.
    virtual void compute(int threads, const pool::FpuControl& control,
                         const std::atomic<bool>& cancel, bool progressive) = 0;
    // The share done, 0 to 1, read by the window while compute runs.
    virtual double progress() const = 0;
    virtual bool complete() const = 0;

    // Into the window's image (the picture's size, k x k pixels to one where the screen has
    // more): what was computed since the last call, or everything again; the part it changed.
    virtual QRect drawNew(QImage& image, bool all) = 0;
    // The axes and the legend beside the data; `final` once the computation has ended.
    virtual void drawLegend(QImage& image, bool final) = 0;
    // What is not computed but drawn (a colouring) taken from the picture's view.
    virtual void restyle(const Picture&) {}

    // The picture as it is saved, and the data as CSV or NumPy's .npy.
    virtual QImage image() const = 0;
    // The same as a figure: the pixels, with the axes, legends and texts drawn on `vectors`.
    virtual QImage figure(QPainter& vectors) const = 0;
    virtual void writeData(bool npy, const DataOut& out) const = 0;
    // What the window says of a pixel of the plot.
    virtual QString readout(QPoint pixel) const = 0;
    // The cells of the band computed, as a tile holds them.
    virtual void writeBand(QByteArray& out) const = 0;
};

class GridAnalysis {
  public:
    virtual ~GridAnalysis() = default;

    // "Parameterebene": the window's title after "Zyrkola – " and the name of its files.
    virtual QString title() const = 0;
    // The number of its tiles' kind in their header.
    virtual std::uint32_t tileKind() const = 0;
    // Whether the picture has this view.
    virtual bool shows(const Picture& p) const = 0;
    virtual void drop(Picture& p) const = 0;
    // Gives `to` the view of `from`, in place of the one it had.
    virtual void copyView(const Picture& from, Picture& to) const = 0;
    // Why the map has no such view, in German; empty where it has.
    virtual QString refusal(MapKind kind) const = 0;
    // The picture with this view at its defaults, as large as fits the room (at most the default
    // size).
    virtual Picture defaults(const Picture& main, QSize room) const = 0;
    // Why a view of its size is refused (it would take more memory than an analysis may have);
    // empty where it is not.
    virtual QString tooLarge(const Picture& p) const = 0;

    // The two ranges, as a zoom and its history take them, and those the view starts with.
    virtual PlotWindow ranges(const Picture& p) const = 0;
    virtual void setRanges(Picture& p, const PlotWindow& w) const = 0;
    virtual PlotWindow homeRanges(const Picture& p) const = 0;
    // The names of the horizontal and the vertical axis.
    virtual QPair<QString, QString> axisNames(const Picture& p) const = 0;
    // The plot (where the mouse means values) at the top left of the picture.
    virtual QSize plotSize(const Picture& p) const = 0;
    virtual QSize pictureSize(const Picture& p) const = 0;
    // The width of the legend right of the plot and its axis band; 0 where there is none.
    virtual int legendWidth() const { return 0; }
    // The view as large as fits the room; false where its size stays.
    virtual bool fit(Picture& p, QSize room) const = 0;

    // The values a click on a pixel sets in the main window (with the fewest digits that still
    // lie on the pixel), and where the main window's values are marked.
    virtual std::vector<std::pair<Value, double>> valuesAt(const Picture& p,
                                                           QPoint pixel) const = 0;
    struct Mark {
        enum Kind { None, Cross, Line } kind = None;
        QPointF at;
        std::vector<QPointF> orbit; // the main window's orbit from there, where it is shown
    };
    virtual Mark markOf(const Picture& p, const Settings& main) const = 0;

    // The controls of the window's bar, each bound to a part of the view.
    struct Control {
        enum Type { Choice, Whole, Flag } type;
        QString label; // before it, or a check box's text
        QString toolTip;
    };
    virtual std::vector<Control> controls() const = 0;
    // The texts of a choice (they may depend on the map).
    virtual QStringList choices(int control, const Picture& p) const = 0;
    // A control's value: the index of a choice, a whole number, 0 or 1.
    virtual long long valueOf(int control, const Picture& p) const = 0;
    // Sets a control's value (one that is out of its range changes nothing); what the window
    // does then.
    enum class Effect { None, Redraw, Recompute };
    virtual Effect set(int control, Picture& p, long long value) const = 0;

    // A computation of the whole view, or of the band of rows or columns from first up to end.
    virtual std::shared_ptr<GridComputation> start(const Picture& p, int first = 0,
                                                   int end = -1) const = 0;
    // The rows or columns the bands of tiles are made of: how many, what they are called
    // ("Zeilen"), and the bytes of one of them in a tile.
    virtual int bandSize(const Picture& p) const = 0;
    virtual QString bandName() const = 0;
    virtual qint64 bandCellBytes(const Picture& p) const = 0;
    // --merge of the checked tiles of one view (Request::tiles): the picture and data of the
    // single run; the exit code.
    virtual int merge(const commandline::Request& r, std::FILE* err) const = 0;
    // Why the memory would not hold a merge of the view, or a tile of these rows or columns (as
    // tooLarge for the whole); empty where it would.
    virtual QString mergeTooLarge(const Picture& p) const = 0;
    QString bandTooLarge(const Picture& p, int first, int end) const;

    // A picture of another analysis at a pixel (the diagram through a pixel of the plane), and
    // the menu entry that opens it; none by default.
    virtual QString relatedText() const { return {}; }
    virtual std::optional<Picture> relatedAt(const Picture&, QPoint) const { return std::nullopt; }
};

// What every grid analysis does alike with its view: a View with width and height, the range of
// its horizontal axis in pRange and that of the vertical one in the member Vertical.
template <class View, Range View::*Vertical>
class GridAnalysisOf : public GridAnalysis {
  public:
    bool shows(const Picture& p) const override { return p.view<View>() != nullptr; }
    void drop(Picture& p) const override { p.drop<View>(); }
    void copyView(const Picture& from, Picture& to) const override { to.show(viewOf(from)); }
    PlotWindow ranges(const Picture& p) const override {
        const View& v = viewOf(p);
        return {v.pRange.from, v.pRange.to, (v.*Vertical).from, (v.*Vertical).to};
    }
    void setRanges(Picture& p, const PlotWindow& w) const override {
        View& v = viewOf(p);
        v.pRange = {w.xa, w.xe};
        v.*Vertical = {w.ya, w.ye};
    }
    QSize plotSize(const Picture& p) const override { return {viewOf(p).width, viewOf(p).height}; }

  protected:
    static const View& viewOf(const Picture& p) { return *p.view<View>(); }
    static View& viewOf(Picture& p) { return *p.view<View>(); }

    // For a view of two value axes with its legend beside it: as large as fits the room; false
    // where its size stays.
    static bool fitBeside(View& v, QSize room, int legendWidth) {
        const int w = std::max(20, room.width() - axes::BandWidth - legendWidth);
        const int h = std::max(20, room.height() - axes::BandHeight);
        if (w == v.width && h == v.height) return false;
        v.width = w;
        v.height = h;
        return true;
    }
    // The values of a pixel (p, q there) with the fewest digits that still lie on it.
    static std::pair<double, double> shortestOn(const View& v, double p, double q) {
        const Range& vertical = v.*Vertical;
        return {
            numtext::shortestWithin(p, std::fabs(v.pRange.to - v.pRange.from) / (v.width - 1) / 2),
            numtext::shortestWithin(q,
                                    std::fabs(vertical.to - vertical.from) / (v.height - 1) / 2)};
    }
    // Where values (p, q) lie on the view's pixels (the cross of a mark).
    static QPointF pixelOf(const View& v, double p, double q) {
        const Range& vertical = v.*Vertical;
        return {(p - v.pRange.from) / (v.pRange.to - v.pRange.from) * (v.width - 1),
                (vertical.to - q) / (vertical.to - vertical.from) * (v.height - 1)};
    }
};

// The depth's two whole numbers as controls take them (T from 0, K from 1, T + K within
// 2^31 - 1: a K that would pass it sets T to 0).
GridAnalysis::Effect setDepth(Depth& d, bool steps, long long value);

// The computation of a grid analysis's view for the command line: whole (its picture and data
// written), or as a tile (Request::tile); the exit code.
int runGrid(const GridAnalysis& g, const commandline::Request& r, std::FILE* err);
