// The orbit (bifurcation) diagram: every column a value of one parameter, and up the column the
// points of its orbit after T transient steps, shaded by hits per pixel as the density view
// shades them; below, a strip of lambda1 against the parameter from the same orbits. Columns
// are computed on all cores, each on its own, so the data are the same whatever the threads;
// with "Vom Nachbarn fortsetzen" each column starts where the one to its left ended, and the
// columns go one after the other.
#pragma once

#include "Analysis.h"
#include "Picture.h"
#include "Pool.h"

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace diagram {

// The parameter value of a column: the range's ends at the edges.
double pOf(const DiagramView& v, int column);

// Why an entry has no diagram, in German; empty if it has one (a map with a parameter).
QString refusal(MapKind kind);

// The first parameter the map reads, around its value as the plane takes it; the vertical
// range the picture's plot window (x or y).
DiagramView defaults(MapKind kind, const Settings& s);
Range verticalRange(const Settings& s, bool y);

constexpr int StripHeight = 150; // the strip of lambda1 below the diagram

// The memory a diagram of this view takes with its pictures, in bytes; empty, or why such a
// diagram is refused (more than the memory limit), in German.
std::uint64_t bytesOf(const DiagramView& v);
QString refusal(const DiagramView& v);

class Diagram {
  public:
    explicit Diagram(const Picture& picture); // with a diagram, of a map with a parameter
    // Only the columns from first up to end, which alone may be computed and read (a tile).
    Diagram(const Picture& picture, int first, int end);
    const Picture& picture() const { return m_picture; }
    const DiagramView& view() const { return *m_picture.view<DiagramView>(); }
    int width() const { return view().width; }
    int height() const { return view().height; }

    // Every column, on `threads` threads (one where each follows its neighbour); columns are
    // marked done as they end, which another thread may read.
    void compute(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel,
                 std::atomic<int>* columnsDone = nullptr);
    // The columns from first up to end (a tile), each as in the whole; not with follow.
    void computeColumns(int first, int end, int threads, const std::atomic<bool>& cancel);
    // Whether the columns' orbits go in lockstep (the same counts either way; the benchmarks
    // compare the two).
    void setLockstep(bool on) { m_lockstep = on; }
    // A column computed elsewhere (by a tile): its lambda1, start and height counts.
    void setColumn(int column, double lambda1, maps::Point start, const std::uint32_t* counts);
    bool columnDone(int column) const { return m_done[at(column)].load(std::memory_order_acquire); }
    bool complete() const;

    // Each column's counts lie together: threads on neighbouring columns share no memory.
    std::uint32_t hits(int column, int row) const {
        return m_counts[at(column) * static_cast<std::size_t>(height()) +
                        static_cast<std::size_t>(row)];
    }
    // lambda1 of the column's orbit; NaN where it escaped.
    double lambda1(int column) const { return m_lambda[at(column)]; }
    maps::Point start(int column) const { return m_starts[at(column)]; }

    // The K points of a column's orbit after its transient, walked again (the data file).
    void pointsOf(int column, const std::function<void(maps::Point)>& point) const;

  private:
    void computeColumn(int column, maps::Point start, maps::Point* end,
                       const std::atomic<bool>& cancel);
    // The columns from first up to end from `start`, their orbits in lockstep.
    void computeTogether(int first, int end, maps::Point start, const std::atomic<bool>& cancel);
    std::uint32_t* countsOf(int column);
    // A column's analysis has ended: its lambda1, done (and where its orbit ended, if asked).
    void columnEnded(int column, const analysis::Result& r, maps::Point* end);

    std::size_t at(int column) const { return static_cast<std::size_t>(column - m_first); }

    Picture m_picture;
    int m_first = 0; // the first column held
    std::vector<std::uint32_t> m_counts;
    std::vector<double> m_lambda;
    std::vector<maps::Point> m_starts;
    std::unique_ptr<std::atomic<bool>[]> m_done;
    bool m_lockstep = true;
};

// The size of the diagram's picture: the diagram at its top left with its axis at its right,
// the strip of lambda1 below it with its own, the axis of the parameter and the caption below.
QSize pictureSize(const DiagramView& v);
// The diagram shaded with its strip of lambda1 below, as it is saved; columns not computed yet
// stay white.
// The picture as it is saved; where `vectors` is given, the strip's lines, the axes and the
// texts go there instead of into the image (a figure).
QImage picture(const Diagram& d, QPainter* vectors = nullptr);
// The shades of the computed columns and the strip, drawn again into a picture of that size.
void draw(QImage& image, const Diagram& d, QPainter* vectors = nullptr);
// The strip of lambda1, the axes and the caption.
void drawStrip(QPainter& p, QSize size, const Diagram& d);

// The data: the header p,x,y,lambda1, then every point of every column (also those outside
// the vertical range) with the lambda1 of its column (empty where the orbit escapes), column by
// column from the left, reals in their shortest exact form.
void writeCsv(const Diagram& d, const std::function<void(const QByteArray&)>& out);
// The same as a NumPy array of one record per point with the fields p, x, y, lambda1.
void writeNpy(const Diagram& d, const std::function<void(const QByteArray&)>& out);
// The data as NumPy's .npy or else as CSV.
void writeData(const Diagram& d, bool npy, const std::function<void(const QByteArray&)>& out);

} // namespace diagram
