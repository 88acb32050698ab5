/*
 * Computes a map's orbit analysis for each pixel of a plane of two of its values, and turns the
 * cells into pictures, legends and data files. Plane fills its grid pass by pass on the pool's
 * threads; the functions after it only read finished cells. A picture needs two stages: summaryOf
 * walks the cells for the counts and the colour scale, then colourOf maps single cells with that
 * scale. Cells travel as plain rows between the grid, drawRow and writeDataRow, so a caller that
 * holds only some rows can use the same functions. The legend is drawn once to measure its columns
 * and once for real.
 */
#include "Plane.h"

#include "Axes.h"
#include "Npy.h"

#include "AnalysisKernel.h"
#include "Catalogue.h"
#include "Lockstep.h"
#include "Mapping.h"
#include "Memory.h"
#include "NumText.h"
#include "Texts.h"

#include <QFont>
#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace plane {

namespace {

using U = xmath::Unchecked;

// Blends each channel linearly and rounds: t = 0 gives a, t = 1 gives b, and halfway between 247
// and 33 lies 140. qRgb makes the result opaque whatever the alpha of a and b.
QRgb mix(QRgb a, QRgb b, double t) {
    const auto ch = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return qRgb(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)));
}

} // namespace

// The record getCell reads: four doubles in the machine's byte order at offsets 0 to 31, then six
// single bytes at 32 to 37. The order of both must change together. The flag `done` is not stored.
void putCell(QByteArray& out, const Cell& c) {
    char bytes[CellBytes];
    const double reals[4] = {c.lambda1, c.lambda1Error, c.lambda2, c.lambda2Error};
    std::memcpy(bytes, reals, sizeof reals);
    char* rest = bytes + sizeof reals;
    rest[0] = static_cast<char>(c.orbitClass);
    rest[1] = static_cast<char>(c.period);
    rest[2] = static_cast<char>(c.doubt);
    rest[3] = static_cast<char>(c.cycleType.kind);
    rest[4] = static_cast<char>(c.cycleType.flip);
    rest[5] = static_cast<char>(c.transientChaos);
    out.append(bytes, CellBytes);
}

// Checks the six small fields before it writes anything, so on false c is as it was. The bytes are
// read as unsigned, so one above 127 compares as large and is refused instead of passing as
// negative. The doubles are taken as they are, also when not finite.
bool getCell(const char* bytes, Cell& c) {
    const auto* rest = reinterpret_cast<const unsigned char*>(bytes) + 32;
    // Values beyond their kinds would index tables beyond their ends.
    if (rest[0] >= analysis::ClassCount || rest[1] > analysis::LargestPeriod ||
        rest[2] >= analysis::DoubtCount ||
        rest[3] > static_cast<unsigned char>(analysis::CycleKind::NonHyperbolic) || rest[4] > 1 ||
        rest[5] > 1)
        return false;
    // Copied rather than cast, because the record may start at an address that is not aligned for
    // doubles.
    double reals[4];
    std::memcpy(reals, bytes, sizeof reals);
    c.lambda1 = reals[0], c.lambda1Error = reals[1], c.lambda2 = reals[2],
    c.lambda2Error = reals[3];
    c.orbitClass = static_cast<analysis::OrbitClass>(rest[0]);
    c.period = rest[1];
    c.doubt = static_cast<analysis::Doubt>(rest[2]);
    c.cycleType = {static_cast<analysis::CycleKind>(rest[3]), rest[4] != 0};
    c.transientChaos = rest[5] != 0;
    // The record has no such flag: a cell that was read counts as computed, and colourOf and
    // summaryOf take it into account.
    c.done = true;
    return true;
}

// Both the computation and the data export take a column's value from here, so the p written to a
// file is the one the pixel was computed with.
double pOf(const PlaneView& v, int column) {
    return static_cast<double>(mapping::worldX<U>(column, v.pRange.from, v.pRange.to, v.width));
}

double qOf(const PlaneView& v, int row) {
    return static_cast<double>(mapping::worldY<U>(row, v.qRange.from, v.qRange.to, v.height));
}

// Works on a copy, so the picture's own settings keep their values. The picture must hold a
// PlaneView, as its pointer is followed unchecked. computePass builds the same settings with the
// column values looked up instead of computed.
Settings settingsOf(const Picture& picture, int column, int row) {
    Settings s = picture.settings;
    const PlaneView& v = *picture.view<PlaneView>();
    valueIn(s, v.p) = pOf(v, column);
    valueIn(s, v.q) = qOf(v, row);
    return s;
}

// The first two entries of the kind's axes become p and q, so axesOf has to give at least two for
// a kind that is shown as a plane.
PlaneView defaults(MapKind kind, const Settings& s) {
    PlaneView v;
    const std::vector<Value> axes = axesOf(kind);
    v.p = axes[0];
    v.q = axes[1];
    v.pRange = defaultRange(s, v.p);
    v.qRange = defaultRange(s, v.q);
    v.colouring =
        catalogue::row(kind).planeByLambda ? PlaneColouring::ByLambda1 : PlaneColouring::ByClass;
    return v;
}

// Counts the cells at their size in memory, not at the packed CellBytes, plus two pictures at four
// bytes a pixel.
std::uint64_t bytesOf(const PlaneView& v) {
    const QSize size = pictureSize(v);
    return memory::ofCellsAndPictures(v.width, v.height, sizeof(Cell), size.width(), size.height());
}

// Empty when the plane fits. Worth asking before a Plane is constructed, since the constructor
// already allocates the cells.
QString refusal(const PlaneView& v) {
    return memory::refusal(
        bytesOf(v),
        QStringLiteral("Eine Parameterebene von %1 x %2 Pixeln").arg(v.width).arg(v.height));
}

// The whole plane: a cell for each pixel is allocated here, before any pass runs.
Plane::Plane(const Picture& picture)
    : m_picture(picture),
      m_grid(picture.view<PlaneView>()->width, picture.view<PlaneView>()->height) {}

// A tile: cells exist only for the rows from first up to, not including, end, but the grid keeps
// the full height and row numbers stay those of the whole picture. Passes and reads must therefore
// stay within these rows.
Plane::Plane(const Picture& picture, int first, int end)
    : m_picture(picture),
      m_grid(picture.view<PlaneView>()->width, picture.view<PlaneView>()->height, first, end) {}

// Computes what coarser passes left of this stride. A cancelled call keeps the cells already
// finished, and a later call with the same stride takes up just the missing ones, because the grid
// skips cells that are done.
void Plane::computePass(int stride, int threads, const pool::FpuControl& control,
                        const std::atomic<bool>& cancel, std::atomic<int>* rowsDone, int firstRow,
                        int endRow) {
    const PlaneView& v = view();
    const analysis::Options o(v.depth, false);
    // The columns' values once for the pass, a row's value once for the row (each a division).
    std::vector<double> columnValues(static_cast<std::size_t>(v.width));
    for (int x = 0; x < v.width; ++x)
        columnValues[static_cast<std::size_t>(x)] = pOf(v, x);
    // Each call gives a fresh copy of the settings, and the shared column values are only read, so
    // the threads need no lock.
    const auto settingsAt = [&](int x, double q) {
        Settings s = m_picture.settings;
        valueIn(s, v.p) = columnValues[static_cast<std::size_t>(x)];
        valueIn(s, v.q) = q;
        return s;
    };
    // The visit turns the kind into the map's own type, so the analysis is compiled for each map.
    // For a family other than Orbit the body is empty and the cells stay undone.
    catalogue::visit(m_picture.kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            // Leaves `done` alone, because the two paths below set it in different places: the
            // lockstep path itself, the other one in the grid's computePass.
            const auto fill = [](Cell& c, const analysis::Result& r) {
                c.lambda1 = r.lambda1;
                c.lambda2 = r.lambda2;
                c.lambda1Error = r.lambda1Error;
                c.lambda2Error = r.lambda2Error;
                c.orbitClass = r.orbitClass;
                c.period = static_cast<std::uint8_t>(r.period);
                c.doubt = r.doubt;
                c.cycleType = r.cycleType;
                c.transientChaos = r.transientChaos;
            };
            // The lockstep path hands over all of a row's open columns in one call; the path after
            // it analyses one pixel per call. Both fill the cells through the same function.
            if (m_lockstep && analysis::lockstep::suits(map)) {
                const auto go = analysis::kernel::goOn(&cancel);
                const auto row = [&](int y, const std::vector<int>& columns, auto cellAt) {
                    using None = analysis::kernel::NoPoints;
                    const double q = qOf(v, y);
                    // Here i counts the open columns and is not a column itself. If stride 32 is
                    // done, stride 16 gets the columns 16, 48, 80 and so on in row 0, so i = 1
                    // means column 48.
                    const auto start = [&](int i) {
                        const Settings s = settingsAt(columns[i], q);
                        return analysis::kernel::begin(map, maps::paramsOf(s), maps::startOf(s));
                    };
                    // Takes the result of one pixel. computeRowsPass does not mark cells, so
                    // `done` has to be set here, after the cell is filled.
                    const auto concluded = [&](int i, const analysis::Result& r) {
                        // A cancelled walk ended somewhere: its pixel stays to be computed.
                        if (cancel.load(std::memory_order_relaxed)) return false;
                        Cell& c = cellAt(columns[i]);
                        fill(c, r);
                        c.done = true;
                        return true;
                    };
                    // The result goes back to the grid, which marks the row with the stride only
                    // on true. After a cancel the row keeps its earlier mark.
                    return analysis::lockstep::analyses<M, None>(
                        static_cast<int>(columns.size()), o, start, [](int) { return None{}; },
                        concluded, go);
                };
                m_grid.computeRowsPass(stride, threads, control, cancel, row, rowsDone, firstRow,
                                       endRow);
                // Ends only the visitor, so that the pass is not run a second time by the path
                // below.
                return;
            }
            const auto pixel = [&](int x, int y, Cell& c) {
                analysis::kernel::NoPoints none;
                const Settings s = settingsAt(x, qOf(v, y));
                const analysis::Result r = analysis::kernel::analyse<M, false>(
                    map, maps::paramsOf(s), maps::startOf(s), o, none, &cancel);
                // A cancelled walk ended somewhere: its pixel stays to be computed.
                if (cancel.load(std::memory_order_relaxed)) return false;
                fill(c, r);
                return true;
            };
            m_grid.computePass(stride, threads, control, cancel, pixel, rowsDone, firstRow, endRow);
        }
    });
}

// The floating-point control is taken from the calling thread once and handed to each pass.
// Without `progressive` a single pass of stride 1 does all the work; with it the picture fills in
// from coarse to fine. Cancel is tested between passes as well as within them.
void Plane::computeAll(int threads, const std::atomic<bool>& cancel, bool progressive) {
    const pool::FpuControl control = pool::FpuControl::current();
    for (const int stride : progressive ? passes() : std::vector<int>{1})
        if (!cancel) computePass(stride, threads, control, cancel);
}

QRgb periodColour(int period) {
    // The first 32 far apart from each other and from the classes' colours (at least 20 CIELAB
    // units from each other, 30 from the classes'): the first twelve of a common scheme, then
    // each the colour farthest from those before it.
    static const QRgb first[] = {
        0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x17becf, 0xe377c2, 0x8c564b,
        0xbcbd22, 0x393b79, 0xad494a, 0x637939, 0x0000ff, 0xff22ff, 0x00ff00, 0x330099,
        0x00ffcc, 0xff0077, 0x996600, 0x005555, 0xbbff22, 0x770055, 0x0077ff, 0xffaa88,
        0xbbff88, 0xaa11aa, 0x00ff88, 0x9944ff, 0x440011, 0x88cc99, 0x003300, 0xffbb00};
    constexpr int Named = sizeof first / sizeof first[0];
    // The table's colours have no alpha, so it is added here. Period 1 takes entry 0 and period 32
    // the last; anything else goes on to the computed colours.
    if (period >= 1 && period <= Named) return 0xFF000000u | first[period - 1];
    // The rest around the colour circle by the golden angle, in three levels of brightness.
    const double hue = std::fmod(period * 0.6180339887498949, 1.0);
    // Period 33 gets hue 0.395, saturation 0.85 and value 0.95; period 34 gets hue 0.013,
    // saturation 0.55 and value 0.75. Neighbouring periods thus differ in all three.
    const double saturation = period % 2 ? 0.85 : 0.55;
    const double value = 0.95 - 0.2 * (period % 3);
    return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(saturation),
                            static_cast<float>(value))
        .rgb();
}

// Periodic shares the grey of Quasiperiodic here, but colourOf sends periodic cells to
// periodColour first, so in a picture the grey means quasiperiodic.
QRgb classColour(analysis::OrbitClass c) {
    switch (c) {
    case analysis::OrbitClass::Escape:
        return qRgb(255, 255, 255);
    case analysis::OrbitClass::Chaotic:
        return qRgb(0, 0, 0);
    case analysis::OrbitClass::Converging:
        return qRgb(0xd4, 0xb9, 0xda);
    case analysis::OrbitClass::Undecided:
        return qRgb(0xf7, 0xe9, 0xa0);
    case analysis::OrbitClass::Quasiperiodic:
    case analysis::OrbitClass::Periodic:
        break;
    }
    return qRgb(0x9e, 0x9e, 0x9e);
}

// Blue below zero, near white at zero, red above; values beyond ±largest take the end colours.
// `largest` is a divisor and must be above 0. With lambda 0.5 and largest 2, t is 0.25 and the
// colour is (230, 191, 196).
QRgb lambdaColour(double lambda, double largest) {
    const double t = std::clamp(lambda / largest, -1.0, 1.0);
    constexpr QRgb Negative = 0xFF2166ac, Zero = 0xFFf7f7f7, Positive = 0xFFb2182b;
    return t < 0 ? mix(Zero, Negative, -t) : mix(Zero, Positive, t);
}

namespace {

// Decides which cells shape the colour scale. summaryOf counts with it and kthMagnitude selects
// with it, and both must use the same test, or the rank asked for could lie beyond the cells
// found.
bool onScale(const Cell& c, PlaneColouring colouring) {
    return c.done && c.orbitClass != analysis::OrbitClass::Escape &&
           std::isfinite(shownValue(c, colouring));
}

// The k-th smallest (from 0) of the magnitudes on the scale: their bits as unsigned numbers
// order them as the values, so four passes with a histogram of 16 bits each find it.
double kthMagnitude(const EachCell& each, std::uint64_t k, PlaneColouring colouring) {
    // The leading bits found so far and the mask that covers them. Both are 0 in the first pass,
    // so every magnitude on the scale is counted there; later passes count just those that share
    // the found bits.
    std::uint64_t prefix = 0, mask = 0;
    // 65536 counters whatever the size of the plane: the magnitudes are never copied or sorted.
    // The price is that `each` runs four times and must deliver the same cells each time.
    std::vector<std::uint64_t> histogram(1 << 16);
    for (int shift = 48; shift >= 0; shift -= 16) {
        std::fill(histogram.begin(), histogram.end(), 0);
        each([&](const Cell& c) {
            if (!onScale(c, colouring)) return;
            // The sign has to go first: a set sign bit would make the negative values the largest
            // unsigned numbers.
            const double m = std::fabs(shownValue(c, colouring));
            std::uint64_t bits;
            std::memcpy(&bits, &m, sizeof bits);
            if ((bits & mask) == prefix) ++histogram[(bits >> shift) & 0xffff];
        });
        std::uint64_t digit = 0;
        // Skips whole bins until the rank falls into one. With k = 4 and bins of 3, 0 and 5, k
        // drops to 1 and the digit is 2; k is then the rank within that bin. It ends because k is
        // less than the number of cells counted.
        while (k >= histogram[digit])
            k -= histogram[digit++];
        prefix |= digit << shift;
        mask |= std::uint64_t(0xffff) << shift;
    }
    // All 64 bits are fixed now, so this is exactly a magnitude that occurs, not the middle of a
    // bin.
    double v;
    std::memcpy(&v, &prefix, sizeof v);
    return v;
}

// Holds the plane by reference, so the function must not outlive it.
EachCell cellsOf(const Plane& plane) {
    return [&plane](const std::function<void(const Cell&)>& f) {
        for (int y = 0; y < plane.height(); ++y)
            for (int x = 0; x < plane.width(); ++x)
                f(plane.cell(x, y));
    };
}

} // namespace

double shownValue(const Cell& c, PlaneColouring colouring) {
    return colouring == PlaneColouring::ByArea ? c.lambda1 + c.lambda2 : c.lambda1;
}

// Cells not yet done are left out, so a half computed plane has a summary too. The cells come
// through a function, so they need not lie in a Plane; it is called once for the counts and four
// more times when a scale is needed.
Summary summaryOf(const PlaneView& v, const EachCell& each) {
    Summary s;
    std::uint64_t onTheScale = 0;
    each([&](const Cell& c) {
        if (!c.done) return;
        ++s.counts[static_cast<int>(c.orbitClass)];
        ++s.doubts[static_cast<int>(c.doubt)];
        if (c.orbitClass == analysis::OrbitClass::Periodic) ++s.periods[c.period];
        if (onScale(c, v.colouring)) ++onTheScale;
    });
    if (v.colouring != PlaneColouring::ByClass && onTheScale > 0) {
        // The 99th percentile: a few extreme pixels do not wash out the rest.
        const double at = kthMagnitude(each, onTheScale * 99 / 100, v.colouring);
        // The rank counts from 0: for 1000 cells it is 990, with nine cells ranked above it, and
        // for a single cell it is 0. If the magnitude there is 0, 1 stands in, because
        // lambdaColour divides by the scale.
        s.scale = at > 0 ? at : 1;
    }
    return s;
}

Summary summaryOf(const Plane& plane) {
    return summaryOf(plane.view(), cellsOf(plane));
}

double colourScale(const Plane& plane) {
    // No scale is used for classes, so the walk over the cells is saved.
    if (plane.view().colouring == PlaneColouring::ByClass) return 1;
    return summaryOf(plane.view(), cellsOf(plane)).scale;
}

// The order of the tests matters: a cell not done holds no result yet, and an escaped one has no
// place on the scale. Escape is white among the classes but dark grey on the scale, where near
// white already means zero.
QRgb colourOf(const Cell& c, PlaneColouring colouring, double scale) {
    if (!c.done) return qRgb(0xf0, 0xf0, 0xf0);
    const bool byClass = colouring == PlaneColouring::ByClass;
    if (c.orbitClass == analysis::OrbitClass::Escape)
        return byClass ? classColour(c.orbitClass) : qRgb(0x40, 0x40, 0x40);
    if (!byClass) return lambdaColour(shownValue(c, colouring), scale);
    if (c.orbitClass == analysis::OrbitClass::Periodic) return periodColour(c.period);
    return classColour(c.orbitClass);
}

// The smallest size: withLegend may widen the image later when the periods need more than two
// columns.
QSize pictureSize(const PlaneView& v) {
    // A small plane's picture is as tall as its legend needs for the classes and a few periods.
    constexpr int LegendHeight = 340;
    return {v.width + axes::BandWidth + LegendWidth,
            std::max(v.height + axes::BandHeight, LegendHeight)};
}

QImage emptyPicture(const PlaneView& v) {
    // A new QImage has undefined pixels, hence the fill. The format's 32 bits a pixel are what
    // drawRow writes as QRgb.
    QImage image(pictureSize(v), QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The plane sits in the image's top left corner, so a plane row is the scan line of the same
// number. `cells` must point to v.width cells, and the scale must be that of the whole plane, or
// rows would not match each other.
void drawRow(QImage& image, const PlaneView& v, int row, const Cell* cells, double scale) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    for (int x = 0; x < v.width; ++x)
        line[x] = colourOf(cells[x], v.colouring, scale);
}

QImage picture(const Plane& plane, QPainter* vectors) {
    const PlaneView& v = plane.view();
    QImage image = emptyPicture(v);
    // Needed before the first row is drawn, as the scale depends on all cells.
    const Summary s = summaryOf(plane);
    std::vector<Cell> row(static_cast<std::size_t>(v.width));
    for (int y = 0; y < plane.height(); ++y) {
        for (int x = 0; x < v.width; ++x)
            row[static_cast<std::size_t>(x)] = plane.cell(x, y);
        drawRow(image, v, y, row.data(), s.scale);
    }
    return withLegend(std::move(image), plane.picture(), s, vectors);
}

// With `vectors` the frame and legend go to that painter and the returned image holds only the
// coloured pixels on white; otherwise they are drawn into the image.
QImage withLegend(QImage image, const Picture& picture, const Summary& s, QPainter* vectors) {
    QPicture dry;
    QPainter measure(&dry);
    // A trial run into a QPicture, which records and touches no pixels. The number returned
    // depends on the height and the summary, not on the columns allowed, so it also holds for the
    // real drawing.
    const int columns = drawLegend(measure, image.size(), picture, s);
    measure.end();
    // Two columns are reckoned to fit the strip as it is; four, for example, add twice
    // PeriodColumnWidth on the right.
    if (columns > 2) {
        QImage wider(image.width() + (columns - 2) * PeriodColumnWidth, image.height(),
                     image.format());
        wider.fill(Qt::white);
        // The temporary painter ends with this statement, before the image it paints on is moved.
        QPainter(&wider).drawImage(0, 0, image);
        image = std::move(wider);
    }
    if (vectors) {
        drawLegend(*vectors, image.size(), picture, s, std::max(2, columns));
    } else {
        QPainter p(&image);
        drawLegend(p, image.size(), picture, s, std::max(2, columns));
    }
    return image;
}

void drawLegend(QImage& image, const Plane& plane) {
    drawLegend(image, plane.picture(), summaryOf(plane));
}

namespace {

// A reason of doubt in the legend's few words.
QString doubtShort(analysis::Doubt d) {
    // None shares the text of LargeError only to complete the switch: the legend does not ask for
    // it.
    switch (d) {
    case analysis::Doubt::Growing:
        return QStringLiteral("wächst noch");
    case analysis::Doubt::NoSettling:
        return QStringLiteral("zieht sich zusammen, kein Zyklus");
    case analysis::Doubt::FewSteps:
        return QStringLiteral("zu wenige Schritte");
    case analysis::Doubt::Bifurcation:
        return QStringLiteral("Zyklus verliert Stabilität");
    case analysis::Doubt::LargeError:
    case analysis::Doubt::None:
        break;
    }
    return QStringLiteral("Fehler von λ1 zu groß");
}

} // namespace

// The number of columns is dropped, since this image is not widened; periods that do not fit end
// in the closing line instead.
void drawLegend(QImage& image, const Picture& picture, const Summary& summary) {
    QPainter p(&image);
    // In the image's own units: a window's image may have more pixels than that, for sharp text.
    drawLegend(p, image.deviceIndependentSize().toSize(), picture, summary);
}

// Draws from the top down with y as the baseline of the next text, and returns how many period
// columns would hold all periods, which may be more than `columns`. Colourings by value list no
// periods and return 1.
int drawLegend(QPainter& p, QSize size, const Picture& picture, const Summary& summary,
               int columns) {
    const PlaneView& v = *picture.view<PlaneView>();
    // The axes in the bands below and right of the plane, the legend right of them.
    const QRect strip =
        axes::drawPlotFrame(p, size, {v.width, v.height}, v.pRange, v.qRange,
                            QLatin1String(valueName(v.p)), QLatin1String(valueName(v.q)));
    const int left = strip.left() + 10;
    int y = 16;
    const auto line = [&](const QString& text) {
        p.drawText(left, y, text);
        y += 15;
    };
    line(QStringLiteral("Parameterebene"));
    line(QString::fromUtf8(catalogue::entryName(picture.kind)));
    line(QStringLiteral("waagrecht %1: %2 … %3")
             .arg(QLatin1String(valueName(v.p)), shortText(v.pRange.from), shortText(v.pRange.to)));
    line(QStringLiteral("senkrecht %1: %2 … %3")
             .arg(QLatin1String(valueName(v.q)), shortText(v.qRange.from), shortText(v.qRange.to)));
    line(QStringLiteral("T = %1, K = %2").arg(v.depth.transient).arg(v.depth.steps));
    y += 8;

    // How many pixels have each colour.
    const std::map<int, long>& periods = summary.periods;
    const long* counts = summary.counts;
    // `at` is the text's baseline. drawRect outlines one pixel more than its size, so 11 frames
    // the filled square of 12. The pen is black afterwards, which the callers rely on.
    const auto swatch = [&](QRgb colour, const QString& text, int x, int at) {
        p.fillRect(x, at - 10, 12, 12, QColor(colour));
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawRect(x, at - 10, 11, 11);
        p.setPen(Qt::black);
        p.drawText(x + 17, at, text);
    };
    using analysis::OrbitClass;
    if (v.colouring != PlaneColouring::ByClass) {
        const double scale = summary.scale;
        line(v.colouring == PlaneColouring::ByArea ? QStringLiteral("Farbe: λ1 + λ2 (Fläche)")
                                                   : QStringLiteral("Farbe: λ1"));
        // Leaves 60 pixels below the bar for the escape entry, within 60 to 300 in all. In an
        // image 340 high the bar starts at 114 and is 166 high.
        const int top = y, barHeight = std::max(60, std::min(300, size.height() - top - 60));
        for (int i = 0; i < barHeight; ++i)
            p.fillRect(left, top + i, 20, 1,
                       QColor(lambdaColour(scale * (1 - 2.0 * i / (barHeight - 1)), scale)));
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawRect(left, top, 19, barHeight - 1);
        p.setPen(Qt::black);
        // The end labels carry ≥ and ≤ because lambdaColour gives everything beyond the scale the
        // end colours. For a bar of 166 the ticks lie 0, 83 and 165 below its top.
        for (const double t : {1.0, 0.0, -1.0}) {
            const int at = top + static_cast<int>(std::lround((1 - t) / 2 * (barHeight - 1)));
            p.drawLine(left + 20, at, left + 25, at);
            p.drawText(left + 29, at + 4,
                       (t > 0   ? QStringLiteral("≥ ")
                        : t < 0 ? QStringLiteral("≤ ")
                                : QString()) +
                           shortText(t * scale, 3));
        }
        y = top + barHeight + 22;
        // A made-up cell asks colourOf for the escape colour, so legend and picture cannot differ.
        // It must be marked done, or the grey of uncomputed pixels would come back.
        Cell escape;
        escape.orbitClass = OrbitClass::Escape;
        escape.done = true;
        swatch(colourOf(escape, v.colouring, scale),
               QStringLiteral("entweicht (%1)").arg(counts[static_cast<int>(OrbitClass::Escape)]),
               left, y);
        return 1;
    }
    line(QStringLiteral("Farbe: Klasse und Periode"));
    y += 4;
    // Each class with what it means, in a smaller line below it.
    QFont small = p.font();
    small.setPixelSize(10);
    const QFont normal = p.font();
    for (const OrbitClass c : {OrbitClass::Escape, OrbitClass::Chaotic, OrbitClass::Quasiperiodic,
                               OrbitClass::Converging, OrbitClass::Undecided}) {
        // Both tables are indexed by the class's number, so their order must follow the
        // enumeration. The empty entry belongs to Periodic, which the loop leaves out because its
        // periods are listed below.
        static const QString short_[] = {
            QStringLiteral("entweicht"),     QString(),
            QStringLiteral("chaotisch"),     QStringLiteral("quasiperiodisch"),
            QStringLiteral("konvergierend"), QStringLiteral("unentschieden")};
        static const QString meaning[] = {QStringLiteral("über 10^10 oder ein Gleitkommafehler"),
                                          QString(),
                                          QStringLiteral("λ1 deutlich über 0"),
                                          QStringLiteral("λ1 sicher nahe 0, Fläche wächst nicht"),
                                          QStringLiteral("nähert sich einem stabilen Zyklus"),
                                          QStringLiteral("keine Regel trifft sicher zu")};
        const QString& name = short_[static_cast<int>(c)];
        swatch(classColour(c), QStringLiteral("%1 (%2)").arg(name).arg(counts[static_cast<int>(c)]),
               left, y);
        p.setFont(small);
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.drawText(left + 17, y + 11, meaning[static_cast<int>(c)]);
        y += 28;
        // The undecided ones by their reasons.
        if (c == OrbitClass::Undecided)
            for (const analysis::Doubt d :
                 {analysis::Doubt::LargeError, analysis::Doubt::Growing,
                  analysis::Doubt::NoSettling, analysis::Doubt::Bifurcation,
                  analysis::Doubt::FewSteps})
                if (const long n = summary.doubts[static_cast<int>(d)]) {
                    // y has already moved on by 28, so the first reason stands 13 below the
                    // class's meaning. The small font is still set here.
                    p.drawText(left + 17, y - 4,
                               QStringLiteral("%1: %2").arg(doubtShort(d)).arg(n));
                    y += 12;
                }
        p.setPen(Qt::black);
        p.setFont(normal);
    }
    // The periods in further columns where one does not hold them.
    const int rowsLeft = std::max(1, (size.height() - y) / 16);
    int i = 0;
    for (const auto& [period, count] : periods) {
        const int column = i / rowsLeft;
        // Out of columns: a closing line replaces the rest. After withLegend's measuring this does
        // not happen, since it passes at least the number needed.
        if (column >= columns) {
            p.drawText(left, size.height() - 6, QStringLiteral("… weitere Perioden"));
            break;
        }
        swatch(periodColour(period), QStringLiteral("P %1 (%2)").arg(period).arg(count),
               left + column * PeriodColumnWidth, y + (i % rowsLeft) * 16);
        ++i;
    }
    // Rounded up over all periods, also those not drawn: 12 periods in 5 rows need 3 columns. This
    // is what withLegend widens the image by.
    const int all = static_cast<int>(periods.size());
    return std::max(1, (all + rowsLeft - 1) / rowsLeft);
}

// The fields must match writeDataRow in order and type, since NumPy's records are packed without
// names: 277 bytes each here, as a Unicode character takes four. The shape is height by width, so
// all rows must follow, from the top.
void writeDataHeader(const PlaneView& v, bool npy,
                     const std::function<void(const QByteArray&)>& out) {
    if (npy)
        out(npy::header({{"p", "<f8"},
                         {"q", "<f8"},
                         {"class", "<U13"},
                         {"period", "<i4"},
                         {"lambda1", "<f8"},
                         {"lambda1Error", "<f8"},
                         {"lambda2", "<f8"},
                         {"lambda2Error", "<f8"},
                         {"kind", "<U32"},
                         {"reason", "<U11"},
                         {"transientChaos", "|b1"}},
                        {v.height, v.width}));
    else
        out("p,q,class,period,lambda1,lambda1Error,lambda2,lambda2Error,kind,reason,"
            "transientChaos\n");
}

namespace {

// Where a cell has a cycle: periodic or converging.
bool hasCycle(const Cell& c) {
    return c.orbitClass == analysis::OrbitClass::Periodic ||
           c.orbitClass == analysis::OrbitClass::Converging;
}

} // namespace

// Calls `out` once for the whole row as NumPy data, but once per pixel as CSV. The values written
// are the same; what is missing is 0, NaN or an empty text in the one and an empty field in the
// other.
void writeDataRow(const PlaneView& v, int y, const Cell* cells, bool npy,
                  const std::function<void(const QByteArray&)>& out) {
    constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
    const double q = qOf(v, y);
    if (npy) {
        QByteArray row;
        for (int x = 0; x < v.width; ++x) {
            const Cell& c = cells[x];
            const bool escape = c.orbitClass == analysis::OrbitClass::Escape;
            npy::put(row, pOf(v, x));
            npy::put(row, q);
            npy::putUnicode(row, QLatin1String(analysis::className(c.orbitClass)), 13);
            npy::put(row, static_cast<std::int32_t>(hasCycle(c) ? c.period : 0));
            // An escaped orbit has no exponents to report, so NaN keeps the record's length where
            // CSV leaves the fields empty.
            for (const double real : {c.lambda1, c.lambda1Error, c.lambda2, c.lambda2Error})
                npy::put(row, escape ? Nan : real);
            npy::putUnicode(row, hasCycle(c) ? analysis::cycleTypeText(c.cycleType) : QString(),
                            32);
            npy::putUnicode(row, QLatin1String(analysis::doubtName(c.doubt)), 11);
            npy::put(row, static_cast<std::uint8_t>(c.transientChaos));
        }
        out(row);
        return;
    }
    // Reals in their shortest exact form, none where there is none.
    const auto real = [](double r) {
        return std::isfinite(r) ? QByteArray::fromStdString(numtext::roundTrip(r)) : QByteArray();
    };
    const QByteArray qText = real(q);
    QByteArray line;
    for (int x = 0; x < v.width; ++x) {
        const Cell& c = cells[x];
        line = real(pOf(v, x)) + ',' + qText + ',' + analysis::className(c.orbitClass) + ',';
        if (hasCycle(c)) line += QByteArray::number(c.period);
        line += ',';
        // Either branch writes four fields with three commas between them, so the columns stay in
        // line with the header.
        if (c.orbitClass != analysis::OrbitClass::Escape)
            line += real(c.lambda1) + ',' + real(c.lambda1Error) + ',' + real(c.lambda2) + ',' +
                    real(c.lambda2Error);
        else
            line += ",,,";
        line += ',';
        // Quoted, so that a comma in the type's text would not split the field.
        if (hasCycle(c)) line += '"' + analysis::cycleTypeText(c.cycleType).toUtf8() + '"';
        line += ',' + QByteArray(analysis::doubtName(c.doubt)) + ',' +
                (c.transientChaos ? "1" : "0") + '\n';
        out(line);
    }
}

namespace {

// The header first, then the rows from the top, as the shape in the NumPy header demands. The
// plane must hold cells for its full height, so a tile cannot be written this way.
void writeRows(const Plane& plane, bool npy, const std::function<void(const QByteArray&)>& out) {
    writeDataHeader(plane.view(), npy, out);
    std::vector<Cell> row(static_cast<std::size_t>(plane.width()));
    for (int y = 0; y < plane.height(); ++y) {
        for (int x = 0; x < plane.width(); ++x)
            row[static_cast<std::size_t>(x)] = plane.cell(x, y);
        writeDataRow(plane.view(), y, row.data(), npy, out);
    }
}

} // namespace

void writeCsv(const Plane& plane, const std::function<void(const QByteArray&)>& out) {
    writeRows(plane, false, out);
}

void writeNpy(const Plane& plane, const std::function<void(const QByteArray&)>& out) {
    writeRows(plane, true, out);
}

void writeData(const Plane& plane, bool npy, const std::function<void(const QByteArray&)>& out) {
    if (npy)
        writeNpy(plane, out);
    else
        writeCsv(plane, out);
}

} // namespace plane
