// The parameter plane: every pixel the orbit analysis of one pair of values of two axes (the
// other settings as in the picture), computed row by row on all cores, progressively: every
// 32nd pixel of every 32nd row first, then the pixels between, down to every pixel. Each pixel
// depends on its values alone, so the result is the same whatever the threads and the passes.
// The picture colours it by class and period, by lambda1 or by lambda1 + lambda2, with its legend
// beside it.
#pragma once

#include "Analysis.h"
#include "Picture.h"
#include "PixelGrid.h"
#include "Pool.h"

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace plane {

// What one pixel holds: 40 bytes.
struct Cell {
    double lambda1 = 0, lambda2 = 0; // NaN for an escape
    double lambda1Error = 0, lambda2Error = 0;
    analysis::OrbitClass orbitClass = analysis::OrbitClass::Undecided;
    std::uint8_t period = 0; // periodic: the period; converging: the one ahead
    analysis::Doubt doubt = analysis::Doubt::None;
    analysis::CycleType cycleType; // periodic and converging
    bool transientChaos = false;
    bool done = false;
};

// A cell as tiles hold it: the four reals, class, period, doubt, cycle kind, flip, transient
// chaos, little-endian.
constexpr qint64 CellBytes = 4 * 8 + 6;
void putCell(QByteArray& out, const Cell& c);
// The cell from its bytes (done); false where a value is beyond its kind.
bool getCell(const char* bytes, Cell& c);

// The values of a pixel: p grows to the right, q upwards; the edges are the range's ends.
double pOf(const PlaneView& v, int column);
double qOf(const PlaneView& v, int row);

// The settings a pixel is computed with.
Settings settingsOf(const Picture& picture, int column, int row);

// The axes and ranges a plane starts with for map kind: the first two of the values it reads
// (the map's first two parameters, or its one parameter and xo, or xo and yo).
PlaneView defaults(MapKind kind, const Settings& s);

// The memory a plane of this view takes with its pictures, in bytes; empty, or why such a plane
// is refused (more than the memory limit), in German.
std::uint64_t bytesOf(const PlaneView& v);
QString refusal(const PlaneView& v);

// The strides of the passes, coarse to fine.
using grid::passes;

class Plane {
  public:
    explicit Plane(const Picture& picture); // with a plane; its kind an orbit map
    // Only the rows from first up to end, which alone may be computed and read (a tile).
    Plane(const Picture& picture, int first, int end);
    const Picture& picture() const { return m_picture; }
    const PlaneView& view() const { return *m_picture.view<PlaneView>(); }
    int width() const { return view().width; }
    int height() const { return view().height; }

    // Computes the pass of this stride on the grid (see PixelGrid): each pixel the orbit analysis
    // of its values, whose walk tests cancel every batch of steps.
    void computePass(int stride, int threads, const pool::FpuControl& control,
                     const std::atomic<bool>& cancel, std::atomic<int>* rowsDone = nullptr,
                     int firstRow = 0, int endRow = -1);
    // All passes, or only the finest when progressive is false.
    void computeAll(int threads, const std::atomic<bool>& cancel, bool progressive = true);
    // Whether the pixels' transients go in lockstep (the same cells either way; the benchmarks
    // compare the two).
    void setLockstep(bool on) { m_lockstep = on; }

    // The finest stride whose pass has ended for this row; 0 for none yet.
    int rowDone(int row) const { return m_grid.rowDone(row); }
    const Cell& cell(int column, int row) const { return m_grid.cell(column, row); }
    bool complete() const { return m_grid.complete(); }
    // The colouring is no part of the computation: it may change at any time.
    void setColouring(PlaneColouring c) { m_picture.view<PlaneView>()->colouring = c; }

  private:
    Picture m_picture;
    grid::PixelGrid<Cell> m_grid;
    bool m_lockstep = true;
};

// The colour of a period (1 to 64), of the other classes, and the scale of an exponent.
QRgb periodColour(int period);
QRgb classColour(analysis::OrbitClass c);
QRgb lambdaColour(double lambda, double largest);
// What a colouring by an exponent shows of a cell: lambda1, or lambda1 + lambda2.
double shownValue(const Cell& c, PlaneColouring colouring);
// The end of the colour scale of the plane's colouring by an exponent: the 99th percentile of
// its magnitude over the computed pixels that did not escape (1 for none, or by class).
double colourScale(const Plane& plane);
// Every cell of a plane, from wherever it lies: each(f) calls f on every cell (in any order).
using EachCell = std::function<void(const std::function<void(const Cell&)>&)>;
// What the legend says of the whole plane: how many pixels of each class, period and reason of
// doubt, and the end of the colour scale (found exactly, with a few passes over the cells and no
// copy of them).
struct Summary {
    long counts[analysis::ClassCount] = {};
    long doubts[analysis::DoubtCount] = {};
    std::map<int, long> periods;
    double scale = 1;
};
Summary summaryOf(const PlaneView& v, const EachCell& each);
Summary summaryOf(const Plane& plane);

// The colour of a pixel as the plane's colouring gives it.
QRgb colourOf(const Cell& c, PlaneColouring colouring, double scale);

constexpr int LegendWidth = 210;

// The size of the plane's picture: the plane at its top left, its axes below and at its right,
// the legend right of them. A saved picture with more periods than the legend's two columns hold
// is wider by a column for each further one.
QSize pictureSize(const PlaneView& v);
constexpr int PeriodColumnWidth = 100;
// The plane's pixels with their axes beside its legend (with how many pixels have each colour)
// or its colour bar, the picture as it is saved. Pixels not computed yet stay white.
// The picture as it is saved; where `vectors` is given, its axes and legend go there instead of
// into the image (a figure).
QImage picture(const Plane& plane, QPainter* vectors = nullptr);
// Draws the axes and the legend of the plane into the image around the plane.
void drawLegend(QImage& image, const Plane& plane);
void drawLegend(QImage& image, const Picture& picture, const Summary& s);
// Draws at most `columns` columns of periods (and says where more would follow); the columns all
// periods need.
int drawLegend(QPainter& p, QSize size, const Picture& picture, const Summary& s, int columns = 2);
// The picture of the plane's pixels (of pictureSize) with its complete legend: wider where the
// periods need more than two columns; the axes and the legend into `vectors` where given.
QImage withLegend(QImage image, const Picture& picture, const Summary& s,
                  QPainter* vectors = nullptr);
// A white picture of the plane's size, and one row of the plane drawn into it.
QImage emptyPicture(const PlaneView& v);
void drawRow(QImage& image, const PlaneView& v, int row, const Cell* cells, double scale);

// The data: a header, then one line per pixel, row by row from the top left:
// p,q,class,period,lambda1,lambda1Error,lambda2,lambda2Error,kind,reason,transientChaos with reals
// in their shortest exact form, empty where there is none; period that of the cycle of a periodic
// or converging orbit, kind its German name in quotes, reason that of an undecided one
// ("large-error" ...), transientChaos 1 or 0.
void writeCsv(const Plane& plane, const std::function<void(const QByteArray&)>& out);
// The same as a NumPy array of the plane's shape (rows from the top, columns from the left) with
// the same fields, the texts as Unicode strings, period 0 where there is none, the reals NaN.
void writeNpy(const Plane& plane, const std::function<void(const QByteArray&)>& out);
// The data as NumPy's .npy or else as CSV.
void writeData(const Plane& plane, bool npy, const std::function<void(const QByteArray&)>& out);
// The same a row at a time: the header, then each row from the top with its cells.
void writeDataHeader(const PlaneView& v, bool npy,
                     const std::function<void(const QByteArray&)>& out);
void writeDataRow(const PlaneView& v, int row, const Cell* cells, bool npy,
                  const std::function<void(const QByteArray&)>& out);

} // namespace plane
