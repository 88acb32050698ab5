// The parameter plane as a grid analysis: its window's controls and marks, its computation pass by
// pass with the rows drawn as they come, its tiles (bands of rows) and their merge, which streams
// the rows from the tiles.
#include "AnalysisRows.h"

#include "Axes.h"
#include "Catalogue.h"
#include "Diagram.h"
#include "Memory.h"
#include "NumText.h"
#include "Plane.h"
#include "Texts.h"
#include "Tiles.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Computes the rows from m_first up to, but not including, m_end of a plane and shows them while
// they come. compute() runs the passes from coarse to fine or a single one at stride 1, and
// m_rowsDone counts for progress(). drawNew() compares the stride each row has reached with the
// one noted in m_shown and paints only the rows that differ. Picture, data, readout and tile are
// all taken from the same cells in m_plane, so a change of colouring needs no new computation.
class PlaneComputation : public GridComputation {
  public:
    PlaneComputation(const Picture& p, int first, int end)
        : m_plane(p, first, end), m_first(first), m_end(end) {
        // One entry for each row of the whole plane, even when only a band is computed, because
        // rows are indexed by their absolute y. 0 means nothing shown yet.
        m_shown.assign(static_cast<std::size_t>(m_plane.height()), 0);
    }

    const Picture& picture() const override { return m_plane.picture(); }

    void compute(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel,
                 bool progressive) override {
        const std::vector<int> strides = progressive ? plane::passes() : std::vector<int>{1};
        // Rows of all passes together, each pass rounded up: a band of 10 rows counts (10 + 3) / 4
        // = 3 for stride 4 and 10 for stride 1. The sum has to stand before the first pass starts,
        // as progress() divides by it.
        int rows = 0;
        for (const int stride : strides)
            rows += (m_end - m_first + stride - 1) / stride;
        // At least 1, so that an empty band does not make progress() divide by zero.
        m_rowsInAll.store(std::max(1, rows));
        // A cancelled computation starts no further pass; the running one gets the same flag to
        // look at.
        for (const int stride : strides)
            if (!cancel)
                m_plane.computePass(stride, threads, control, cancel, &m_rowsDone, m_first, m_end);
    }
    double progress() const override {
        return static_cast<double>(m_rowsDone.load()) / m_rowsInAll.load();
    }
    bool complete() const override { return m_plane.complete(); }

    // Rows that a pass has ended since the last look, coarse ones first: each pixel of the pass
    // stands for the block of stride x stride pixels below and right of it.
    QRect drawNew(QImage& image, bool all) override {
        // Forgetting what was shown makes every row that has a result count as new, as a fresh
        // image or a changed colour scale requires.
        if (all) std::fill(m_shown.begin(), m_shown.end(), 0);
        std::vector<std::pair<int, int>> rows; // stride, row
        for (int y = 0; y < m_plane.height(); ++y) {
            const int done = m_plane.rowDone(y);
            if (done != 0 && done != m_shown[static_cast<std::size_t>(y)])
                rows.push_back({done, y});
        }
        // A coarse row paints over the rows below it, so finer rows have to come later. With row 0
        // at stride 4 and row 2 at stride 2, row 0 fills rows 0 to 3 and row 2 then replaces rows
        // 2 and 3; in the other order the finer result would be lost under the coarse block.
        std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a.first > b.first; });
        const PlaneColouring colouring = m_plane.view().colouring;
        // Taken once for this call from the plane as it stands. Rows painted by earlier calls keep
        // the scale of their time until drawLegend() repaints them at the end.
        const double scale = plane::colourScale(m_plane);
        // k x k pixels of the image to one of the plane where the screen has more (sharp text).
        const int k = std::max(1, static_cast<int>(std::lround(image.devicePixelRatio())));
        QRect changed;
        for (const auto& [stride, y] : rows) {
            m_shown[static_cast<std::size_t>(y)] = stride;
            // Blocks at the lower edge are cut off: in a plane of 701 rows, row 696 at stride 8
            // ends at 701, not at 704. The right edge is treated alike below; without this the
            // fill would run past the image.
            const int bottom = std::min(y + stride, m_plane.height());
            for (int x = 0; x < m_plane.width(); x += stride) {
                const QRgb colour = plane::colourOf(m_plane.cell(x, y), colouring, scale);
                const int right = std::min(x + stride, m_plane.width());
                for (int row = y * k; row < bottom * k; ++row) {
                    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
                    std::fill(line + x * k, line + right * k, colour);
                }
            }
            // In pixels of the plane, not multiplied by k as the lines above are.
            changed |= QRect(0, y, m_plane.width(), bottom - y);
        }
        return changed;
    }
    // At the end the colour scale of lambda1 is that of all pixels.
    void drawLegend(QImage& image, bool final) override {
        if (final && m_plane.view().colouring != PlaneColouring::ByClass) drawNew(image, true);
        plane::drawLegend(image, m_plane);
    }
    // Changes the colouring alone. m_shown still marks the rows as shown, so the new colours
    // appear only after drawNew() with all set.
    void restyle(const Picture& p) override {
        m_plane.setColouring(p.view<PlaneView>()->colouring);
    }

    QImage image() const override { return plane::picture(m_plane); }
    QImage figure(QPainter& vectors) const override { return plane::picture(m_plane, &vectors); }
    void writeData(bool npy, const DataOut& out) const override {
        plane::writeData(m_plane, npy, out);
    }

    QString readout(QPoint pixel) const override {
        const PlaneView& v = m_plane.view();
        QString text =
            QStringLiteral("%1 = %2   %3 = %4")
                .arg(QLatin1String(valueName(v.p)), shortText(plane::pOf(v, pixel.x()), 10),
                     QLatin1String(valueName(v.q)), shortText(plane::qOf(v, pixel.y()), 10));
        // The pixel must lie in the plane, as it picks the cell directly. One not computed yet
        // still gets its two values, without a class.
        const plane::Cell& c = m_plane.cell(pixel.x(), pixel.y());
        if (!c.done) return text + QStringLiteral(":  noch nicht berechnet");
        // A result filled only with the fields a cell has for the label, so that the class is
        // worded by the same function as in the output of --analyse.
        analysis::Result r;
        r.orbitClass = c.orbitClass;
        r.period = c.period;
        r.doubt = c.doubt;
        r.transientChaos = c.transientChaos;
        text += QStringLiteral(":  ") + analysis::label(r);
        if (c.orbitClass != analysis::OrbitClass::Escape)
            text += QStringLiteral(", λ1 = %1, λ2 = %2")
                        .arg(shortText(c.lambda1), shortText(c.lambda2));
        return text;
    }

    // Cells go out row by row from left to right without any coordinates. eachRow() relies on
    // exactly this order to give them their places back, so both have to change together.
    void writeBand(QByteArray& out) const override {
        for (int y = m_first; y < m_end; ++y)
            for (int x = 0; x < m_plane.width(); ++x)
                plane::putCell(out, m_plane.cell(x, y));
    }

  private:
    plane::Plane m_plane;
    // A half-open range: the band 0 to 10 has the rows 0 to 9.
    int m_first, m_end;
    // Atomic, as are the rows in all, so that progress() may be called from another thread while
    // compute() is running.
    std::atomic<int> m_rowsDone{0};
    std::atomic<int> m_rowsInAll{1};
    std::vector<int> m_shown; // the stride each row is shown at
};

// The rows of a plane's tiles (in the order of their bands), read again from their files and
// checked again, a row at a time: row(y, cells) with the row's width cells. Empty, or why not.
QString eachRow(const std::vector<tiles::Header>& tiles, int width,
                const std::function<void(int, const plane::Cell*)>& row) {
    // One buffer serves all rows, so the callback must not keep the pointer it is given.
    std::vector<plane::Cell> cells(static_cast<std::size_t>(width));
    for (const tiles::Header& h : tiles) {
        // The tile's header says where its first row lies in the whole plane; the cells themselves
        // carry no position.
        int x = 0, y = h.band.first;
        bool bad = false;
        const QString why = tiles::eachCell(h, plane::CellBytes, [&](const char* c) {
            // Once a cell cannot be read, bad stays set and no further row of this tile is passed
            // on; the rest is read and ignored, because the callback cannot stop the reading. Rows
            // handed over before that are already with the caller, who must discard them when the
            // returned text is not empty.
            bad = bad || !plane::getCell(c, cells[static_cast<std::size_t>(x)]);
            // With a width of 3, the third cell completes the row, row() is called for y, and the
            // next cell starts again at x = 0.
            if (++x == width) {
                if (!bad) row(y, cells.data());
                ++y;
                x = 0;
            }
        });
        if (!why.isEmpty()) return why;
        if (bad) return tiles::damaged(h);
    }
    return {};
}

// Holds no data of its own: what a method needs comes in with the Picture, and changes are made in
// that Picture. One instance can therefore serve all windows and the command line.
class PlaneAnalysis : public GridAnalysisOf<PlaneView, &PlaneView::qRange> {
  public:
    QString title() const override { return QStringLiteral("Parameterebene"); }
    std::uint32_t tileKind() const override { return 1; }
    QString refusal(MapKind kind) const override { return analysis::refusal(kind); }

    Picture defaults(const Picture& main, QSize room) const override {
        Picture p = main;
        PlaneView& v = p.show(plane::defaults(p.kind, p.settings));
        // As large as fits the room, at most the default.
        const int side = std::clamp(std::min(room.width() - axes::BandWidth - plane::LegendWidth,
                                             room.height() - axes::BandHeight),
                                    120, v.width);
        // The plane starts square, with the smaller free side held between 120 and the default
        // width. With a default of 701, free room of 500 x 400 gives 400, 90 x 400 gives 120 and
        // 900 x 800 gives 701.
        v.width = v.height = side;
        return p;
    }
    QString tooLarge(const Picture& p) const override { return plane::refusal(viewOf(p)); }

    // Derived from the settings, not from the ranges on view, so it does not move when the view is
    // zoomed. The order is horizontal from and to, then vertical from and to.
    PlotWindow homeRanges(const Picture& p) const override {
        const PlaneView& v = viewOf(p);
        const Range a = defaultRange(p.settings, v.p), b = defaultRange(p.settings, v.q);
        return {a.from, a.to, b.from, b.to};
    }
    QPair<QString, QString> axisNames(const Picture& p) const override {
        const PlaneView& v = viewOf(p);
        return {QLatin1String(valueName(v.p)), QLatin1String(valueName(v.q))};
    }
    QSize pictureSize(const Picture& p) const override { return plane::pictureSize(viewOf(p)); }
    bool fit(Picture& p, QSize room) const override {
        return fitBeside(viewOf(p), room, plane::LegendWidth);
    }
    int legendWidth() const override { return plane::LegendWidth; }

    std::vector<std::pair<Value, double>> valuesAt(const Picture& p, QPoint pixel) const override {
        const PlaneView& v = viewOf(p);
        const auto [a, b] = shortestOn(v, plane::pOf(v, pixel.x()), plane::qOf(v, pixel.y()));
        return {{v.p, a}, {v.q, b}};
    }
    Mark markOf(const Picture& p, const Settings& main) const override {
        const PlaneView& v = viewOf(p);
        // The leading :: is needed: the member valueOf(), which reads a control, would otherwise
        // hide the free function of that name.
        return {Mark::Cross, pixelOf(v, ::valueOf(main, v.p), ::valueOf(main, v.q)), {}};
    }

    // The numbers are the positions in the list that controls() returns; a new control must be put
    // at the same place in both.
    enum { Horizontal, Vertical, Transient, Steps, Colouring };
    std::vector<Control> controls() const override {
        return {
            {Control::Choice, QStringLiteral("waagrecht:"),
             QStringLiteral("Die Größe, die waagrecht variiert")},
            {Control::Choice, QStringLiteral("senkrecht:"),
             QStringLiteral("Die Größe, die senkrecht variiert")},
            {Control::Whole, QStringLiteral("Vorlauf T:"),
             QStringLiteral("Vorlauf T: so viele Schritte je Pixel, bevor die Analyse beginnt "
                            "(Eingabe rechnet)")},
            {Control::Whole, QStringLiteral("Schritte K:"),
             QStringLiteral("Schritte K: so viele analysierte Schritte je Pixel (Eingabe "
                            "rechnet)")},
            {Control::Choice, QStringLiteral("Farbe:"),
             QStringLiteral("Klasse und Periode: weiß entweicht, schwarz chaotisch, grau "
                            "quasiperiodisch, blassviolett konvergierend (die Bahn nähert sich "
                            "einem stabilen Zyklus), blassgelb unentschieden, Farben die Perioden "
                            "P 1, P 2 …\nλ1: blau negativ, weiß null, rot positiv\nλ1 + λ2: wie "
                            "Flächen wachsen, blau schrumpfend, rot wachsend")},
        };
    }
    QStringList choices(int control, const Picture& p) const override {
        // The position in this list is the control's value, and set() casts it to PlaneColouring,
        // so the texts have to keep the order of that enumeration.
        if (control == Colouring)
            return {QStringLiteral("Klasse und Periode"), QStringLiteral("λ1"),
                    QStringLiteral("λ1 + λ2 (Fläche)")};
        QStringList names;
        for (const Value axis : axesOf(p.kind))
            names << QLatin1String(valueName(axis));
        return names;
    }
    long long valueOf(int control, const Picture& p) const override {
        const PlaneView& v = viewOf(p);
        const std::vector<Value> axes = axesOf(p.kind);
        // An axis missing from the list yields the size of the list, one past the last choice, not
        // -1.
        const auto index = [&](Value a) {
            return std::find(axes.begin(), axes.end(), a) - axes.begin();
        };
        switch (control) {
        case Horizontal:
            return index(v.p);
        case Vertical:
            return index(v.q);
        case Transient:
            return v.depth.transient;
        case Steps:
            return v.depth.steps;
        }
        // Reached for Colouring, since the cases above all return.
        return static_cast<long long>(v.colouring);
    }
    // A new axis starts at its default range; the horizontal one taking the vertical one's value
    // gives the vertical one its own.
    Effect set(int control, Picture& p, long long value) const override {
        PlaneView& v = viewOf(p);
        if (control == Transient || control == Steps)
            return setDepth(v.depth, control == Steps, value);
        if (control == Colouring) {
            // The limits match the three entries of choices(); another colouring needs both
            // extended. Redraw is enough because the cells already hold what the colours are made
            // from.
            if (value < 0 || value > 2 || value == static_cast<long long>(v.colouring))
                return Effect::None;
            v.colouring = static_cast<PlaneColouring>(value);
            return Effect::Redraw;
        }
        const std::vector<Value> axes = axesOf(p.kind);
        if (value < 0 || value >= static_cast<long long>(axes.size())) return Effect::None;
        const Value a = axes[static_cast<std::size_t>(value)];
        if (control == Vertical) {
            // The vertical axis cannot take the horizontal one's value: nothing changes then. Only
            // the horizontal choice swaps, and either way the two axes stay different.
            if (a == v.q || a == v.p) return Effect::None;
            v.q = a;
            v.qRange = defaultRange(p.settings, a);
            return Effect::Recompute;
        }
        if (a == v.p) return Effect::None;
        // With a across and b upright, choosing b across puts a upright, both at their default
        // ranges. The old v.p has to be handed over before it is overwritten below.
        if (a == v.q) {
            v.q = v.p;
            v.qRange = defaultRange(p.settings, v.q);
        }
        v.p = a;
        v.pRange = defaultRange(p.settings, a);
        return Effect::Recompute;
    }

    // Only creates the computation; the caller starts it with compute(). A negative end stands for
    // the last row of the plane.
    std::shared_ptr<GridComputation> start(const Picture& p, int first, int end) const override {
        return std::make_shared<PlaneComputation>(p, first, end < 0 ? viewOf(p).height : end);
    }
    int bandSize(const Picture& p) const override { return viewOf(p).height; }
    QString bandName() const override { return QStringLiteral("Zeilen"); }
    // The bytes of one row in a tile: width cells of CellBytes each, the layout that writeBand()
    // writes and eachRow() reads.
    qint64 bandCellBytes(const Picture& p) const override {
        return viewOf(p).width * plane::CellBytes;
    }

    // The plane streams from the tiles: one pass for the legend's counts (and a few for the end
    // of the lambda1 scale), one for the picture, one for the data; in memory only the picture
    // and a row.
    int merge(const commandline::Request& r, std::FILE* err) const override {
        using namespace commandline;
        const auto failed = [&](const QString& why) {
            say(err, QStringLiteral("--merge: ") + why);
            return UsageError;
        };
        const PlaneView& v = viewOf(r.picture);
        QString why;
        // The callback returns nothing, so a failure is kept in why. If the summary asks for
        // several passes, those after a failed one do nothing; otherwise a later success would
        // clear the reason.
        const plane::EachCell each = [&](const std::function<void(const plane::Cell&)>& f) {
            if (!why.isEmpty()) return;
            why = eachRow(r.tiles, v.width, [&](int, const plane::Cell* cells) {
                for (int x = 0; x < v.width; ++x)
                    f(cells[x]);
            });
        };
        // The colour scale must be known from all tiles before the first row can be coloured,
        // which is why the files are read here already and again for the picture.
        const plane::Summary summary = plane::summaryOf(v, each);
        if (!why.isEmpty()) return failed(why);
        QImage image = plane::emptyPicture(v);
        why = eachRow(r.tiles, v.width, [&](int y, const plane::Cell* cells) {
            plane::drawRow(image, v, y, cells, summary.scale);
        });
        if (!why.isEmpty()) return failed(why);
        image = plane::withLegend(std::move(image), r.picture, summary);
        // A tile that changes under the merge leaves no file: the exception ends the writing
        // before anything replaces an old file.
        struct Changed {};
        try {
            return writePictureAndData(
                r, image,
                [&](files::SafeFile& f) {
                    const bool npy = isNpy(r.data);
                    const auto out = [&](const QByteArray& b) { f.write(b); };
                    plane::writeDataHeader(v, npy, out);
                    // The rows follow the header in the order of the sorted tiles. The exception
                    // carries no text: why lives outside the writer, and the catch below reports
                    // it.
                    why = eachRow(r.tiles, v.width, [&](int y, const plane::Cell* cells) {
                        plane::writeDataRow(v, y, cells, npy, out);
                    });
                    if (!why.isEmpty()) throw Changed{};
                },
                err);
        } catch (const Changed&) {
            return failed(why);
        }
    }

    // The merge holds the picture (and what encodes it) and a row.
    QString mergeTooLarge(const Picture& p) const override {
        const QSize size = plane::pictureSize(viewOf(p));
        // Two pictures at 4 bytes a pixel: 1000 x 800 pixels make 2 * 1000 * 800 * 4 = 6400000
        // bytes. The widening comes before the products, so they are formed in 64 bits. The number
        // of tiles plays no part.
        return memory::refusal(2 * static_cast<std::uint64_t>(size.width()) *
                                   static_cast<std::uint64_t>(size.height()) * 4,
                               QStringLiteral("Eine Parameterebene von %1 x %2 Pixeln")
                                   .arg(viewOf(p).width)
                                   .arg(viewOf(p).height));
    }

    QString relatedText() const override { return QStringLiteral("Bifurkationsdiagramm hier"); }
    // The orbit diagram over the horizontal axis, the vertical one fixed at the pixel's value;
    // none where the horizontal axis is no parameter.
    std::optional<Picture> relatedAt(const Picture& shown, QPoint pixel) const override {
        const PlaneView& v = viewOf(shown);
        if (!isParameter(v.p)) return std::nullopt;
        Picture p = shown;
        p.drop<PlaneView>();
        // Set before the diagram's defaults are asked for, so that they are derived from the
        // settings with the fixed value. v still refers to the view in shown; dropping the plane
        // from the copy p does not touch it.
        valueIn(p.settings, v.q) = plane::qOf(v, pixel.y());
        DiagramView d = diagram::defaults(p.kind, p.settings);
        d.p = v.p;
        d.pRange = v.pRange;
        p.show(d);
        return p;
    }
};

} // namespace

const GridAnalysis& analyses::planeGrid() {
    // Built at the first call, so the address is valid even when another file's static table, such
    // as PlaneRow, asks for it during start-up.
    static const PlaneAnalysis plane;
    return plane;
}
