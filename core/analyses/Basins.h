// The basins of attraction over the start values xo x yo: which attractor the orbit from each
// pixel reaches. The attractors are found first from a coarse grid of seed pixels: every fourth
// seed of every fourth row followed all its T + K steps by the orbit analysis, which gives an
// attracting cycle (refined by Newton) or the cells of a fine grid that a chaotic or quasiperiodic
// orbit visits; the other seeds analysed so only where they land on none of those. Then every
// pixel's orbit is followed until it escapes, lands on a known cycle or stays in the cells of a
// known attractor; a pixel that does neither in T + K steps is analysed as a seed is. Cycles within
// the tolerance of each other are one attractor, cell sets that overlap are one, and the attractors
// are numbered in a canonical order (class, period, representative point), so that the labels are
// the same bits for any number of threads and any tiling.
#pragma once

#include "Analysis.h"
#include "Picture.h"
#include "PixelGrid.h"
#include "Pool.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace basins {

// The labels of a pixel beside the attractors' numbers 1, 2, ... Before the naming, a pixel whose
// attractor the seeds did not find has -2 - its index (row * width + column).
constexpr std::int32_t Escape = 0, Undecided = -1;

// What one pixel holds: 8 bytes.
struct Cell {
    std::int32_t attractor = Undecided;
    std::uint32_t steps : 31; // the steps its orbit took to be decided
    std::uint32_t done : 1;
    Cell() : steps(0), done(0) {}
};

// An attractor as the basins name it.
struct Attractor {
    analysis::OrbitClass orbitClass = analysis::OrbitClass::Periodic; // periodic, chaotic or
                                                                      // quasiperiodic
    int period = 0;                                                   // periodic: its period
    std::vector<maps::Point> cycle;   // periodic: its points, the smallest (x, y) first
    std::vector<std::uint64_t> cells; // chaotic, quasiperiodic: the cells it visits, sorted
    std::vector<maps::Point> points;  // points of its orbit, to draw it
    maps::Point point{};              // its representative: the smallest (x, y) of its points
    double lambda1 = 0;
    std::int64_t pixels = 0; // how many pixels reach it
};

// The values of a pixel: xo grows to the right, yo upwards; the edges are the range's ends.
double pOf(const BasinsView& v, int column);
double qOf(const BasinsView& v, int row);
Settings settingsOf(const Picture& picture, int column, int row);

// The view a picture starts with: xo and yo around the picture's plot window.
BasinsView defaults(const Settings& s);
// Why the map has no basins (no orbit map, or one that keeps areas, which has no attractors);
// empty where it has.
QString refusal(MapKind kind, const Settings& s);
// The memory a computation of this view takes, and why it is refused; empty where it is not.
std::uint64_t bytesOf(const BasinsView& v);
QString refusal(const BasinsView& v);

// The seeds: every stride-th pixel of every stride-th row, the stride a power of two from 4 to 32,
// the smallest that leaves at most about a thousand seeds.
int seedStride(const BasinsView& v);
// Fast: one pixel in AuditEvery is computed exactly too.
constexpr int AuditEvery = 101;
// Steps in a row in the cells of one attractor that decide a pixel for it.
constexpr int Confirm = 8;

class Basins {
  public:
    // With a basins view, its kind an orbit map; where a band is given (a tile, rows from first
    // up to end), only its rows are computed and left unnamed, as the merge wants them.
    explicit Basins(const Picture& picture, int first = 0, int end = -1);
    ~Basins();
    const Picture& picture() const { return m_picture; }
    const BasinsView& view() const { return *m_picture.view<BasinsView>(); }
    int width() const { return view().width; }
    int height() const { return view().height; }

    // The seeds, then every pass of the pixels (or only the finest), then, for the whole view,
    // the attractors named; the walks test cancel.
    void compute(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel,
                 bool progressive = true);
    // Whether the pixels' landing walks go in lockstep (the same cells either way; the
    // benchmarks compare the two).
    void setLockstep(bool on) { m_lockstep = on; }
    // The share done, 0 to 1.
    double progress() const;
    // Whether the rows are computed, and for the whole view named.
    bool complete() const { return m_complete; }
    bool named() const { return m_named; }

    // For the merge of tiles (a Basins of the whole view): the seeds, then the cells of the
    // tiles as they hold them (before their naming), then the names given as the whole run
    // gives them.
    void seed(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel);
    void setCell(int column, int row, const Cell& c);
    void name(const std::atomic<bool>& cancel);
    int rowDone(int row) const { return m_grid.rowDone(row); }
    // A pixel's cell: its attractor's number once complete() (before: that of the seeds' table,
    // or Undecided).
    const Cell& cell(int column, int row) const { return m_grid.cell(column, row); }
    // Fast, once complete: the sample of pixels computed again exactly (every AuditEvery-th by its
    // index of those the shortcut labelled), and how many of them the shortcut labelled
    // otherwise than their own orbits, the names compared.
    long auditSample() const { return m_auditSample; }
    long auditDisagree() const { return m_auditDisagree; }
    // The attractors in their canonical order (number i + 1 at index i), once complete(); while
    // the pixels are computed, those the seeds found.
    const std::vector<Attractor>& attractors() const { return m_attractors; }

  private:
    // The names of the whole view: the seeds' attractors and the pixels' own joined and
    // numbered, every cell relabelled.
    void label(const std::atomic<bool>& cancel);
    // Fast: the sample computed again exactly and compared.
    void audit(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel);
    struct Table;
    Picture m_picture;
    int m_first, m_end;
    bool m_band;
    bool m_lockstep = true;
    grid::PixelGrid<Cell> m_grid;
    std::unique_ptr<Table> m_table;
    std::vector<Attractor> m_attractors;
    std::atomic<int> m_done{0}, m_inAll{1};
    std::atomic<bool> m_complete{false}, m_named{false};
    std::atomic<long> m_auditSample{0}, m_auditDisagree{0};
};

// The measures of the boundaries between the basins, from the labels alone (boxes of Box x Box
// pixels): the basin entropy S_b, the boundary basin entropy S_bb and whether it says the
// boundary is fractal (S_bb in boxes at drawn places clearly above what a straight boundary
// gives in them), the
// uncertainty exponent alpha and the box-counting dimension of the boundary (NaN where there is
// no boundary), and the Wada test where three basins or more meet (-1 where it does not apply,
// else 0 or 1).
struct Measures {
    double basinEntropy = 0, boundaryEntropy = 0;
    bool fractal = false;
    double uncertaintyExponent = 0, boundaryDimension = 0;
    int wada = -1;
};
constexpr int Box = 6;
Measures measuresOf(int width, int height, const std::function<std::int32_t(int, int)>& label);
Measures measuresOf(const Basins& b);

// The colour of a label: escape white, undecided pale, each attractor its own; and darker, as
// the attractor itself is drawn over its basin.
QRgb colourOf(std::int32_t label);
QRgb attractorColour(std::int32_t label);

constexpr int LegendWidth = 230;
QSize pictureSize(const BasinsView& v);
// The basins with the attractors over them, their axes and their legend: the picture as saved.
// The picture as it is saved; where `vectors` is given, its axes and legend go there instead of
// into the image (a figure).
QImage picture(const Basins& b, QPainter* vectors = nullptr);
// The pixels of the rows done into an image of the basins' size (k x k to one); the part changed.
void drawPixels(QImage& image, const Basins& b, int firstRow, int endRow);
void drawLegend(QImage& image, const Basins& b);
void drawLegend(QPainter& p, QSize size, const Basins& b);

// The data, one line per pixel from the top left: p,q,attractor,steps; or .npy of the shape
// (height, width) with the same fields.
void writeData(const Basins& b, bool npy, const std::function<void(const QByteArray&)>& out);
// The summary on the command line: the attractors, the shares of escape and undecided, the
// measures.
QByteArray summaryJson(const Basins& b);

} // namespace basins
