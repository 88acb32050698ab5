/*
 * Builds a bifurcation diagram column by column: each column stands for one parameter value, whose
 * orbit is analysed while its points are counted into the rows of that column. Columns are walked
 * in lockstep groups spread over threads, or one after the other where each continues from its
 * neighbour's end. A column's start, counts and lambda1 are written first and its done flag last;
 * drawing leaves out columns whose flag is not set. The orbit's points are not stored, so the CSV
 * and NumPy output walk each column again from its recorded start. The picture shows the counts as
 * shades of grey above a strip of lambda1.
 */
#include "Diagram.h"

#include "Axes.h"
#include "Npy.h"

#include "AnalysisKernel.h"
#include "Appearance.h"
#include "Catalogue.h"
#include "Lockstep.h"
#include "Mapping.h"
#include "Memory.h"
#include "NumText.h"
#include "Plane.h"
#include "Texts.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace diagram {

namespace {

using U = xmath::Unchecked;

// Hands the analysed points of a walk on: a batch's points once its fault test has passed, the
// points of a checked replay one by one.
template <class Take>
struct Points {
    Take take;
    // Holds one batch at most: commit or undo has to empty it before the next batch begins, or
    // note would write past its end.
    maps::Point pending[walk::Batch];
    int count = 0;

    template <class K>
    void note(maps::Point p, int) {
        // A checked step is already known to be valid, so its point goes on at once; an unchecked
        // one waits, as its batch may still be undone and walked again.
        if constexpr (std::is_same_v<K, xmath::Checked>)
            take(p);
        else
            pending[count++] = p;
    }
    void commit(int) {
        for (int i = 0; i < count; ++i)
            take(pending[i]);
        count = 0;
    }
    void undo() { count = 0; }
};

// Counts the analysed points into the rows of a column as they come, so that the counting
// overlaps the steps; a batch that is walked again takes its counts back first. A column
// counts at most 2^31 - 1 points, so no count ever needs to saturate and taking back is exact.
template <class Row>
struct Counts {
    Row rowOf; // the row of a point, or -1
    // Points at the counters of one column, which belong to the Diagram and must outlive the walk.
    std::uint32_t* rows;
    // The row of each point in the current batch, -1 included, which is what lets undo reverse
    // exactly this batch.
    std::int32_t counted[walk::Batch];
    int count = 0;

    template <class K>
    [[gnu::always_inline]] void note(maps::Point p, int) {
        const std::int32_t row = rowOf(p);
        if (row >= 0) ++rows[row];
        // Checked points are not taken back, so they leave no record.
        if constexpr (!std::is_same_v<K, xmath::Checked>) counted[count++] = row;
    }
    // The counts are in the column already; only the record of the batch is dropped.
    void commit(int) { count = 0; }
    // A batch that noted the rows 5, 5 and -1 takes two from row 5 and nothing for the point
    // outside.
    void undo() {
        for (int i = 0; i < count; ++i)
            if (counted[i] >= 0) --rows[counted[i]];
        count = 0;
    }
};

// The row of a point as the main window maps y (x up the column alike), without a division
// where that gives the same pixel; a point far off the range is no row at all, before the
// mapping is asked.
struct RowOf {
    long double from, to;
    int h;
    bool y;
    mapping::FastAxisSse rows;
    // The range widened by its own length on both sides: from -1 to 2 gives -4 to 5. Taking the
    // minimum, the maximum and the absolute length makes it work for a reversed range too.
    double low, high;

    RowOf(const DiagramView& v, int height)
        : from(v.vRange.from), to(v.vRange.to), h(height), y(v.y),
          rows(mapping::FastAxisSse::rowsOf(from, to, h)),
          low(static_cast<double>(std::min(from, to) - xmath::absX(to - from))),
          high(static_cast<double>(std::max(from, to) + xmath::absX(to - from))) {}
    std::int32_t operator()(maps::Point p) const {
        const double value = y ? p.y : p.x;
        // Written as a negated test so that NaN, for which both comparisons are false, is turned
        // away as well.
        if (!(value >= low && value <= high)) return -1;
        long long row;
        // The fast mapping reports whether it could settle the pixel; if not, the full mapping in
        // long double decides.
        if (!rows.pixel(value, row)) row = mapping::screenY<U>(value, from, to, h);
        // The widened limits let points just outside the window through, so the row still needs
        // its own test, made before it is narrowed to 32 bits.
        return row >= 0 && row < h ? static_cast<std::int32_t>(row) : -1;
    }
};

// The columns a thread takes at once, their orbits in lockstep.
constexpr int ColumnsTogether = 8;

// The orbit of a column from `start`, its points handed to the visitor `points`.
template <class Visitor>
analysis::Result walkColumn(const Picture& picture, int column, maps::Point start, Visitor& points,
                            const std::atomic<bool>* cancel) {
    const DiagramView& v = *picture.view<DiagramView>();
    // A copy, so that threads working on other columns can each put their own parameter value into
    // the settings.
    Settings s = picture.settings;
    valueIn(s, v.p) = pOf(v, column);
    const analysis::Options o(v.depth, false);
    analysis::Result r;
    catalogue::visit(picture.kind, [&](auto map) {
        using M = decltype(map);
        // The analysis is instantiated only for maps of the Orbit family; for any other, the
        // result keeps its initial state.
        if constexpr (M::family == catalogue::Family::Orbit)
            r = analysis::kernel::analyse<M, false>(map, maps::paramsOf(s), start, o, points,
                                                    cancel);
    });
    return r;
}

} // namespace

// The one place that turns a column into its parameter value. Computing, replaying and writing all
// use it, so a replay runs with exactly the value the column was counted with.
double pOf(const DiagramView& v, int column) {
    return static_cast<double>(mapping::worldX<U>(column, v.pRange.from, v.pRange.to, v.width));
}

// Gives the first reason that applies, or an empty string where the map can have a diagram.
QString refusal(MapKind kind) {
    const QString noAnalysis = analysis::refusal(kind);
    if (!noAnalysis.isEmpty()) return noAnalysis;
    if (catalogue::row(kind).uses == 0)
        return QStringLiteral("%1 hat keinen Parameter, über dem ein Bifurkationsdiagramm stehen "
                              "könnte.")
            .arg(QString::fromUtf8(catalogue::entryName(kind)));
    return {};
}

std::uint64_t bytesOf(const DiagramView& v) {
    // Widened before multiplying, so that a large view does not overflow int.
    const std::uint64_t pixels = static_cast<std::uint64_t>(v.width) * v.height;
    const QSize size = pictureSize(v);
    const std::uint64_t picture =
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) * 4;
    // The counts, the window's picture and the one saved or copied.
    return pixels * sizeof(std::uint32_t) + 2 * picture;
}

QString refusal(const DiagramView& v) {
    return memory::refusal(
        bytesOf(v),
        QStringLiteral("Ein Bifurkationsdiagramm von %1 x %2 Pixeln").arg(v.width).arg(v.height));
}

Range verticalRange(const Settings& s, bool y) {
    return y ? Range{s.ya, s.ye} : Range{s.xa, s.xe};
}

DiagramView defaults(MapKind kind, const Settings& s) {
    DiagramView v;
    // The parameter has to be chosen before its default range is asked for; a map without
    // parameters keeps the view's initial choice.
    if (catalogue::row(kind).uses != 0) v.p = axesOf(kind).front();
    v.pRange = defaultRange(s, v.p);
    v.vRange = verticalRange(s, false);
    return v;
}

Diagram::Diagram(const Picture& picture)
    : Diagram(picture, 0, picture.view<DiagramView>()->width) {}

// Holds the columns from first up to but not including end. The arrays have one entry per held
// column, so a column number goes through at() before it indexes them.
Diagram::Diagram(const Picture& picture, int first, int end)
    : m_picture(picture), m_first(first),
      m_counts(static_cast<std::size_t>(end - first) *
               static_cast<std::size_t>(picture.view<DiagramView>()->height)),
      m_lambda(static_cast<std::size_t>(end - first), std::numeric_limits<double>::quiet_NaN()),
      m_starts(static_cast<std::size_t>(end - first)),
      m_done(new std::atomic<bool>[static_cast<std::size_t>(end - first)]) {
    // Before C++20, an array of atomics made by new has no defined values, so each flag is set
    // explicitly.
    for (int x = first; x < end; ++x)
        m_done[at(x)].store(false);
}

void Diagram::computeColumn(int column, maps::Point start, maps::Point* end,
                            const std::atomic<bool>& cancel) {
    // Recorded before the walk, since pointsOf needs the same start to reproduce the orbit.
    m_starts[at(column)] = start;
    // Counting adds to what the column holds and clears nothing here, so the counters have to be
    // zero when a walk begins.
    Counts<RowOf> points{RowOf(view(), height()), countsOf(column), {}, 0};
    const analysis::Result r = walkColumn(m_picture, column, start, points, &cancel);
    // A cancelled walk ended somewhere: the column stays undone, its counts unread.
    if (cancel.load(std::memory_order_relaxed)) return;
    columnEnded(column, r, end);
}

std::uint32_t* Diagram::countsOf(int column) {
    return m_counts.data() + at(column) * static_cast<std::size_t>(height());
}

// Ends a column for both ways of walking it. The flag is stored last and with release order, so a
// thread that reads it as set with acquire order also sees the counts, the start and lambda1.
void Diagram::columnEnded(int column, const analysis::Result& r, maps::Point* end) {
    const bool escaped = r.orbitClass == analysis::OrbitClass::Escape;
    m_lambda[at(column)] = escaped ? std::numeric_limits<double>::quiet_NaN() : r.lambda1;
    // An escaped orbit has no end worth continuing from, so the next column begins again at the
    // settings' start point.
    if (end) *end = escaped ? maps::Point{m_picture.settings.xo, m_picture.settings.yo} : r.end;
    m_done[at(column)].store(true, std::memory_order_release);
}

void Diagram::computeTogether(int first, int end, maps::Point start,
                              const std::atomic<bool>& cancel) {
    const analysis::Options o(view().depth, false);
    const RowOf rowOf(view(), height());
    const auto go = analysis::kernel::goOn(&cancel);
    catalogue::visit(m_picture.kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            // Without lockstep, or for a map it does not suit, the columns are walked singly with
            // the same start and no end handed on.
            if (!m_lockstep || !analysis::lockstep::suits(map)) {
                for (int x = first; x < end && !cancel.load(std::memory_order_relaxed); ++x)
                    computeColumn(x, start, nullptr, cancel);
                return;
            }
            // The index i counts within the group, so the column is first + i here and in the two
            // functions below.
            const auto begin = [&](int i) {
                Settings s = m_picture.settings;
                valueIn(s, view().p) = pOf(view(), first + i);
                m_starts[at(first + i)] = start;
                return analysis::kernel::begin(map, maps::paramsOf(s), start);
            };
            // Returns whether the result was accepted; a cancelled one is not.
            const auto concluded = [&](int i, const analysis::Result& r) {
                // A cancelled walk ended somewhere: the column stays undone.
                if (cancel.load(std::memory_order_relaxed)) return false;
                columnEnded(first + i, r, nullptr);
                return true;
            };
            analysis::lockstep::analyses<M, Counts<RowOf>>(
                end - first, o, begin,
                [&](int i) {
                    // Each orbit gets its own batch record and column, while the row mapping, the
                    // same for the whole group, is built once and copied.
                    return Counts<RowOf>{rowOf, countsOf(first + i), {}, 0};
                },
                concluded, go);
        }
    });
}

void Diagram::compute(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel,
                      std::atomic<int>* columnsDone) {
    const maps::Point origin{m_picture.settings.xo, m_picture.settings.yo};
    if (view().follow) {
        // Each column needs the end of the one before: one after the other.
        pool::forEach(1, 1, control, cancel, [&](int) {
            maps::Point at = origin;
            for (int x = 0; x < width() && !cancel.load(std::memory_order_relaxed); ++x) {
                fpu::clear();
                // The start is passed by value, so the same variable can receive the end for the
                // next column.
                computeColumn(x, at, &at, cancel);
                if (columnsDone) columnsDone->fetch_add(1, std::memory_order_relaxed);
            }
        });
        return;
    }
    // Rounded up so that a last, smaller group is kept: 20 columns make (20 + 7) / 8 = 3 groups, 0
    // to 7, 8 to 15 and 16 to 19.
    const int chunks = (width() + ColumnsTogether - 1) / ColumnsTogether;
    pool::forEach(chunks, threads, control, cancel, [&](int c) {
        const int first = c * ColumnsTogether, end = std::min(width(), first + ColumnsTogether);
        computeTogether(first, end, origin, cancel);
        if (columnsDone) columnsDone->fetch_add(end - first, std::memory_order_relaxed);
    });
}

// Computes part of the columns, each from the settings' start point. None hands its end on, so the
// groups may finish in any order. The columns have to be among those this diagram holds.
void Diagram::computeColumns(int first, int end, int threads, const std::atomic<bool>& cancel) {
    const maps::Point origin{m_picture.settings.xo, m_picture.settings.yo};
    const int chunks = (end - first + ColumnsTogether - 1) / ColumnsTogether;
    pool::forEach(chunks, threads, pool::FpuControl::current(), cancel, [&](int c) {
        const int from = first + c * ColumnsTogether;
        computeTogether(from, std::min(end, from + ColumnsTogether), origin, cancel);
    });
}

// Takes over a column worked out elsewhere. The counts must hold height() values in row order;
// they are copied, and the flag is again set last.
void Diagram::setColumn(int column, double lambda1, maps::Point start,
                        const std::uint32_t* counts) {
    const std::size_t c = at(column);
    std::copy(counts, counts + height(),
              m_counts.begin() + static_cast<std::ptrdiff_t>(c) * height());
    m_lambda[c] = lambda1;
    m_starts[c] = start;
    m_done[c].store(true, std::memory_order_release);
}

bool Diagram::complete() const {
    for (int x = 0; x < width(); ++x)
        if (!columnDone(x)) return false;
    return true;
}

// Walks the orbit again from its recorded start and hands on its analysed points, including those
// outside the window that no row counted. It cannot be cancelled.
void Diagram::pointsOf(int column, const std::function<void(maps::Point)>& point) const {
    // The visitor is held by reference, so the caller's function is not copied.
    Points<const std::function<void(maps::Point)>&> points{point, {}, 0};
    walkColumn(m_picture, column, start(column), points, nullptr);
}

QSize pictureSize(const DiagramView& v) {
    return {v.width + axes::BandWidth, v.height + StripHeight + axes::BandHeight};
}

QImage picture(const Diagram& d, QPainter* vectors) {
    QImage image(pictureSize(d.view()), QImage::Format_RGB32);
    draw(image, d, vectors);
    return image;
}

void draw(QImage& image, const Diagram& d, QPainter* vectors) {
    // Pixels without a hit are skipped below and keep this white.
    image.fill(Qt::white);
    // The shades of the density view: the most visited pixel of all black.
    std::uint32_t most = 0;
    for (int x = 0; x < d.width(); ++x)
        if (d.columnDone(x))
            for (int y = 0; y < d.height(); ++y)
                most = std::max(most, d.hits(x, y));
    // A window's image may have k x k pixels to one of the diagram, for sharp text beside it.
    const int k = std::max(1, static_cast<int>(std::lround(image.devicePixelRatio())));
    for (int y = 0; y < d.height(); ++y)
        for (int row = y * k; row < (y + 1) * k; ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int x = 0; x < d.width(); ++x) {
                const std::uint32_t c = d.columnDone(x) ? d.hits(x, y) : 0;
                if (c == 0) continue;
                const int g = density::shadeOf(c, most);
                std::fill(line + x * k, line + (x + 1) * k, qRgb(g, g, g));
            }
        }

    // With a separate painter the strip, axes and text go there instead, and the image carries the
    // density pixels alone.
    if (vectors) return drawStrip(*vectors, image.deviceIndependentSize().toSize(), d);
    QPainter painter(&image);
    drawStrip(painter, image.deviceIndependentSize().toSize(), d);
}

// Works in device-independent pixels, so one pixel here is one column of the diagram whatever the
// image's scale.
void drawStrip(QPainter& p, QSize size, const Diagram& d) {
    const DiagramView& v = d.view();
    // The strip: lambda1 against the parameter, the zero line marked.
    const int top = d.height();
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(0, top, d.width() - 1, top);
    // Starting from both sides of zero keeps the zero line inside the strip and hi - lo above zero
    // for the division below, even with no finished column.
    double lo = -0.1, hi = 0.1;
    for (int x = 0; x < d.width(); ++x) {
        const double l = d.lambda1(x);
        if (d.columnDone(x) && std::isfinite(l)) lo = std::min(lo, l), hi = std::max(hi, l);
    }
    // Limits how far down the scale goes, so that a few very negative values do not flatten the
    // rest. With hi = 0.1 and a lowest value of -20, lo becomes -3 * 0.5 = -1.5; with hi = 1 it
    // becomes -3.
    lo = std::max(lo, -3 * std::max(hi, 0.5));
    const int plotTop = top + 8, plotBottom = top + StripHeight - 34;
    const auto yOf = [&](double l) {
        // Larger values lie higher: lo maps to plotBottom and hi to plotTop. Clamping makes a bar
        // below the limit end at the bottom edge. With lo = -1.5 and hi = 0.5, zero lies three
        // quarters of the way up.
        return plotBottom - (std::clamp(l, lo, hi) - lo) / (hi - lo) * (plotBottom - plotTop);
    };
    p.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 1, Qt::DashLine));
    p.drawLine(QPointF(0, yOf(0)), QPointF(d.width() - 1, yOf(0)));
    for (int x = 0; x < d.width(); ++x) {
        const double l = d.lambda1(x);
        if (!d.columnDone(x) || !std::isfinite(l)) continue;
        // Red for a positive lambda1, blue for zero or below.
        const QRgb colour = l > 0 ? qRgb(0xb2, 0x18, 0x2b) : qRgb(0x21, 0x66, 0xac);
        const int at = static_cast<int>(std::lround(yOf(l)));
        const int zero = static_cast<int>(std::lround(yOf(0)));
        p.setPen(QColor(colour));
        // The bar runs between the zero line and the value, whichever of the two is higher.
        p.drawLine(x, std::min(at, zero), x, std::max(at, zero));
    }
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::black);
    // The scale at the left edge, over the bars.
    const auto label = [&](double at, const QString& text) {
        // The text's box is relative to its baseline, so moving it by the corner puts the white
        // ground exactly behind the text drawn there.
        const QRect box = p.fontMetrics().boundingRect(text).adjusted(-2, 0, 2, 0);
        const QPoint corner(2, static_cast<int>(std::lround(yOf(at))) + box.height() / 2 - 3);
        p.fillRect(box.translated(corner), Qt::white);
        p.drawText(corner, text);
    };
    label(hi, QStringLiteral("λ1: ") + shortText(hi, 3));
    label(0, QStringLiteral("0"));
    // Drawn last, so where the labels crowd together its white ground covers the one for zero.
    label(lo, shortText(lo, 3));
    // The axes: the orbit's coordinate right of the diagram, lambda1 right of the strip, the
    // parameter below the strip (for both).
    axes::drawRight(p, QRect(d.width(), 0, axes::BandWidth, d.height()), d.height(), v.vRange,
                    v.y ? QStringLiteral("y") : QStringLiteral("x"));
    // Both plotTop and plotBottom belong to the plot, hence the + 1 in its height.
    axes::drawRight(p, QRect(d.width(), plotTop, axes::BandWidth, plotBottom - plotTop + 1),
                    plotBottom - plotTop + 1, {lo, hi}, QStringLiteral("λ1"));
    axes::drawBelow(p, QRect(0, plotBottom + 4, d.width(), axes::BandHeight), d.width(), v.pRange,
                    QLatin1String(valueName(v.p)));
    const int caption = size.height();
    p.drawText(4, caption - 18,
               QStringLiteral("%1, %2 von %3 bis %4; %5 von %6 bis %7")
                   .arg(QString::fromUtf8(catalogue::entryName(d.picture().kind)),
                        QLatin1String(valueName(v.p)), shortText(v.pRange.from),
                        shortText(v.pRange.to), v.y ? QStringLiteral("y") : QStringLiteral("x"),
                        shortText(v.vRange.from), shortText(v.vRange.to)));
    p.drawText(4, caption - 4,
               QStringLiteral("T = %1, K = %2%3")
                   .arg(v.depth.transient)
                   .arg(v.depth.steps)
                   .arg(v.follow ? QStringLiteral(", vom Nachbarn fortgesetzt") : QString()));
}

// Hands the text on piece by piece, one row per call, so the whole table is never held in memory.
// Numbers are written so that reading them back gives the same double.
void writeCsv(const Diagram& d, const std::function<void(const QByteArray&)>& out) {
    out("p,x,y,lambda1\n");
    const auto real = [](double v) { return QByteArray::fromStdString(numtext::roundTrip(v)); };
    for (int x = 0; x < d.width(); ++x) {
        const QByteArray p = real(pOf(d.view(), x)) + ',';
        // lambda1 of the column's orbit on each of its points; empty where the orbit escapes.
        const double l = d.lambda1(x);
        // An escaped column still has rows, each ending in an empty last field.
        const QByteArray lambda = ',' + (std::isfinite(l) ? real(l) : QByteArray()) + '\n';
        d.pointsOf(x, [&](maps::Point pt) { out(p + real(pt.x) + ',' + real(pt.y) + lambda); });
    }
}

void writeNpy(const Diagram& d, const std::function<void(const QByteArray&)>& out) {
    // The header states the number of rows and comes before the data, so every orbit is walked
    // once just to count. The second walk yields the same points because it uses the same starts
    // and parameter values.
    long long points = 0;
    for (int x = 0; x < d.width(); ++x)
        d.pointsOf(x, [&](maps::Point) { ++points; });
    out(npy::header({{"p", "<f8"}, {"x", "<f8"}, {"y", "<f8"}, {"lambda1", "<f8"}}, {points}));
    QByteArray column;
    for (int x = 0; x < d.width(); ++x) {
        column.clear();
        const double p = pOf(d.view(), x);
        const double l = d.lambda1(x);
        d.pointsOf(x, [&](maps::Point pt) {
            npy::put(column, p);
            npy::put(column, pt.x);
            npy::put(column, pt.y);
            // A lambda1 that is NaN is written as such, where the CSV leaves the field empty.
            npy::put(column, l);
        });
        // Passed on a column at a time, so the buffer holds the points of one orbit at most.
        out(column);
    }
}

void writeData(const Diagram& d, bool npy, const std::function<void(const QByteArray&)>& out) {
    if (npy)
        writeNpy(d, out);
    else
        writeCsv(d, out);
}

} // namespace diagram
