// The orbit diagram as a grid analysis: its window's controls and marks, its computation column by
// column (its shades depend on the most visited pixel of all, so it is drawn anew as columns
// come), its tiles (bands of columns) and their merge in memory.
#include "AnalysisRows.h"

#include "Axes.h"
#include "Catalogue.h"
#include "Diagram.h"
#include "Mapping.h"
#include "NumText.h"
#include "Texts.h"
#include "Tiles.h"

#include <algorithm>
#include <cmath>

namespace {

// What a column holds in a tile: lambda1, its start, and its height's counts.
qint64 columnBytes(int height) {
    // The 24 bytes are three doubles of 8 bytes, and each count takes 4: a height of 600 gives
    // 2424 bytes. The cast comes before the product, so the sum is done in 64 bits. writeBand()
    // writes this layout and merge() reads it, so the three must change together.
    return 24 + 4 * static_cast<qint64>(height);
}

// Computes the columns of one diagram from first up to, but not including, end, and shows what is
// there so far. compute() hands out the counter m_columnsDone, while progress() and drawNew() read
// it; it is atomic so that they may do so as columns come. The pictures, the readout and the tile
// data are taken from m_diagram.
class DiagramComputation : public GridComputation {
  public:
    DiagramComputation(const Picture& p, int first, int end)
        : m_diagram(p, first, end), m_first(first), m_end(end) {}

    const Picture& picture() const override { return m_diagram.picture(); }

    void compute(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel,
                 bool) override {
        // The whole width takes the call that gets the counter and the FPU control; a band goes to
        // computeColumns(), which gets neither. With a width of 1000, columns 0 to 1000 go the
        // first way and 0 to 500 the second.
        if (m_first == 0 && m_end == m_diagram.width())
            m_diagram.compute(threads, control, cancel, &m_columnsDone);
        else
            m_diagram.computeColumns(m_first, m_end, threads, cancel);
    }
    double progress() const override {
        // The cast makes this a division of doubles: 250 of 1000 columns give 0.25, not 0.
        return static_cast<double>(m_columnsDone.load()) / (m_end - m_first);
    }
    bool complete() const override { return m_diagram.complete(); }

    QRect drawNew(QImage& image, bool all) override {
        // Read once, and before the drawing: a column that ends meanwhile is not counted in
        // m_drawn, so the next call draws again.
        const int done = m_columnsDone.load();
        if (done == m_drawn && !all) return {};
        m_drawn = done;
        diagram::draw(image, m_diagram);
        return image.rect();
    }
    void drawLegend(QImage& image, bool final) override {
        // The last call draws even if the count has not moved, since all = true passes the early
        // return in drawNew().
        if (final) drawNew(image, true);
    }

    QImage image() const override { return diagram::picture(m_diagram); }
    QImage figure(QPainter& vectors) const override {
        return diagram::picture(m_diagram, &vectors);
    }
    void writeData(bool npy, const DataOut& out) const override {
        diagram::writeData(m_diagram, npy, out);
    }

    // The two coordinates follow from the view alone, so they can be told at once; hits and
    // lambda1 are added when the pixel's column is done.
    QString readout(QPoint pixel) const override {
        const DiagramView& v = m_diagram.view();
        const double value = static_cast<double>(
            mapping::worldY<xmath::Unchecked>(pixel.y(), v.vRange.from, v.vRange.to, v.height));
        QString text =
            QStringLiteral("%1 = %2   %3 = %4")
                .arg(QLatin1String(valueName(v.p)), shortText(diagram::pOf(v, pixel.x()), 10),
                     v.y ? QStringLiteral("y") : QStringLiteral("x"), shortText(value, 10));
        if (!m_diagram.columnDone(pixel.x())) return text;
        text += QStringLiteral(":  %1 Treffer").arg(m_diagram.hits(pixel.x(), pixel.y()));
        const double l = m_diagram.lambda1(pixel.x());
        // An infinite or NaN lambda1 stands for an orbit that escapes, so words take the number's
        // place.
        text += std::isfinite(l) ? QStringLiteral(", λ1 = ") + shortText(l)
                                 : QStringLiteral(", die Bahn entweicht");
        return text;
    }

    // Columns go out from left to right with no gap: lambda1 at byte 0, the start's x and y at 8
    // and 16, the counts from 24 on, beginning with y = 0. merge() relies on these offsets.
    void writeBand(QByteArray& out) const override {
        for (int x = m_first; x < m_end; ++x) {
            tiles::putDouble(out, m_diagram.lambda1(x));
            tiles::putDouble(out, m_diagram.start(x).x);
            tiles::putDouble(out, m_diagram.start(x).y);
            for (int y = 0; y < m_diagram.height(); ++y)
                tiles::put32(out, m_diagram.hits(x, y));
        }
    }

  private:
    diagram::Diagram m_diagram;
    int m_first, m_end;
    std::atomic<int> m_columnsDone{0};
    // No count is -1, so the first drawNew() draws even before a column is done.
    int m_drawn = -1;
};

// Holds no state of its own: its methods work on the picture or request they are given, so one
// object serves all diagrams. set() changes the view in place, and start() turns a view into a
// computation.
class DiagramAnalysis : public GridAnalysisOf<DiagramView, &DiagramView::vRange> {
  public:
    QString title() const override { return QStringLiteral("Bifurkationsdiagramm"); }
    std::uint32_t tileKind() const override { return 2; }
    QString refusal(MapKind kind) const override { return diagram::refusal(kind); }

    Picture defaults(const Picture& main, QSize room) const override {
        Picture p = main;
        DiagramView& v = p.show(diagram::defaults(p.kind, p.settings));
        // As large as fits the room, at most the default.
        v.width = std::clamp(room.width() - axes::BandWidth, 160, v.width);
        // The strip and the axis band take their share of the room first. If 500 remain and the
        // default is 700, the height becomes 500; if 60 remain, it becomes 100. std::clamp needs
        // its bounds in order, so the default height may not fall below 100, nor the default width
        // below 160.
        v.height =
            std::clamp(room.height() - diagram::StripHeight - axes::BandHeight, 100, v.height);
        return p;
    }
    QString tooLarge(const Picture& p) const override { return diagram::refusal(viewOf(p)); }

    PlotWindow homeRanges(const Picture& p) const override {
        const DiagramView& v = viewOf(p);
        const Range a = defaultRange(p.settings, v.p);
        const Range vertical = diagram::verticalRange(p.settings, v.y);
        return {a.from, a.to, vertical.from, vertical.to};
    }
    QPair<QString, QString> axisNames(const Picture& p) const override {
        const DiagramView& v = viewOf(p);
        return {QLatin1String(valueName(v.p)), v.y ? QStringLiteral("y") : QStringLiteral("x")};
    }
    QSize pictureSize(const Picture& p) const override { return diagram::pictureSize(viewOf(p)); }
    bool fit(Picture& p, QSize room) const override {
        DiagramView& v = viewOf(p);
        // Unlike defaults(), this also grows with the room, without an upper bound. The floor of
        // 20 keeps width - 1, by which valuesAt() divides, above 0.
        const int w = std::max(20, room.width() - axes::BandWidth);
        const int h = std::max(20, room.height() - diagram::StripHeight - axes::BandHeight);
        if (w == v.width && h == v.height) return false;
        v.width = w;
        v.height = h;
        return true;
    }

    std::vector<std::pair<Value, double>> valuesAt(const Picture& p, QPoint pixel) const override {
        const DiagramView& v = viewOf(p);
        // The tolerance is half the distance between two columns: a range from 1 to 1.4 over 401
        // columns has steps of 0.001 and allows 0.0005. fabs keeps it positive for a range that
        // runs from high to low.
        return {{v.p, numtext::shortestWithin(diagram::pOf(v, pixel.x()),
                                              std::fabs(v.pRange.to - v.pRange.from) /
                                                  (v.width - 1) / 2)}};
    }
    Mark markOf(const Picture& p, const Settings& main) const override {
        const DiagramView& v = viewOf(p);
        // The :: is needed because the member valueOf() hides the free function.
        const double a = ::valueOf(main, v.p);
        // Linear from the first column to the last: in a range from 1 to 1.4 over 401 columns, 1.1
        // lies at 100. Nothing is clamped, so a value outside the range gives a position outside
        // the picture.
        const double x = (a - v.pRange.from) / (v.pRange.to - v.pRange.from) * (v.width - 1);
        return {Mark::Line, QPointF(x, 0), {}};
    }

    // The numbers are the positions in the list of controls(), so a new control must go into both
    // at the same place.
    enum { Parameter, Coordinate, Transient, Steps, Follow };
    std::vector<Control> controls() const override {
        return {
            {Control::Choice, QStringLiteral("Parameter:"),
             QStringLiteral("Der Parameter, der waagrecht variiert")},
            {Control::Choice, QStringLiteral("senkrecht:"),
             QStringLiteral("Die Koordinate der Bahn, die senkrecht steht")},
            {Control::Whole, QStringLiteral("Vorlauf T:"),
             QStringLiteral("Vorlauf T: so viele Schritte je Spalte, bevor Punkte gezeichnet "
                            "werden (Eingabe rechnet)")},
            {Control::Whole, QStringLiteral("Punkte K:"),
             QStringLiteral("Punkte K: so viele Punkte der Bahn je Spalte (Eingabe rechnet)")},
            {Control::Flag, QStringLiteral("Vom Nachbarn fortsetzen"),
             QStringLiteral("Jede Spalte beginnt, wo die Bahn der linken Nachbarin endete: ein "
                            "Ast wird verfolgt")},
        };
    }
    // The parameters the map reads.
    static std::vector<Value> parameters(MapKind kind) {
        // The order of axesOf() is kept, and a position in this list is the value of the Parameter
        // control. choices(), valueOf() and set() all build it here, so that they agree.
        std::vector<Value> all = axesOf(kind), some;
        std::copy_if(all.begin(), all.end(), std::back_inserter(some), isParameter);
        return some;
    }
    QStringList choices(int control, const Picture& p) const override {
        if (control == Coordinate) return {QStringLiteral("x"), QStringLiteral("y")};
        QStringList names;
        for (const Value v : parameters(p.kind))
            names << QLatin1String(valueName(v));
        return names;
    }
    long long valueOf(int control, const Picture& p) const override {
        const DiagramView& v = viewOf(p);
        switch (control) {
        case Parameter: {
            const std::vector<Value> all = parameters(p.kind);
            // A parameter missing from the list gives the list's size, one past the last choice.
            return std::find(all.begin(), all.end(), v.p) - all.begin();
        }
        case Coordinate:
            return v.y ? 1 : 0;
        case Transient:
            return v.depth.transient;
        case Steps:
            return v.depth.steps;
        }
        // Follow has no case of its own: it is handled after the switch, here and in set().
        return v.follow ? 1 : 0;
    }
    // Another parameter starts at its default range, another coordinate at the plot window's.
    Effect set(int control, Picture& p, long long value) const override {
        DiagramView& v = viewOf(p);
        switch (control) {
        case Parameter: {
            const std::vector<Value> all = parameters(p.kind);
            // An index without an entry, such as -1, changes nothing and never reaches the access
            // below.
            if (value < 0 || value >= static_cast<long long>(all.size())) return Effect::None;
            const Value a = all[static_cast<std::size_t>(value)];
            // Choosing the same parameter again must not reset its range or start a computation.
            if (a == v.p) return Effect::None;
            v.p = a;
            v.pRange = defaultRange(p.settings, a);
            return Effect::Recompute;
        }
        case Coordinate:
            if ((value == 1) == v.y) return Effect::None;
            v.y = value == 1;
            // The range depends on the coordinate, so v.y is set first.
            v.vRange = diagram::verticalRange(p.settings, v.y);
            return Effect::Recompute;
        case Transient:
        case Steps:
            return setDepth(v.depth, control == Steps, value);
        }
        if ((value == 1) == v.follow) return Effect::None;
        v.follow = value == 1;
        return Effect::Recompute;
    }

    std::shared_ptr<GridComputation> start(const Picture& p, int first, int end) const override {
        // A negative end means up to the right edge.
        return std::make_shared<DiagramComputation>(p, first, end < 0 ? viewOf(p).width : end);
    }
    int bandSize(const Picture& p) const override { return viewOf(p).width; }
    QString bandName() const override { return QStringLiteral("Spalten"); }
    qint64 bandCellBytes(const Picture& p) const override { return columnBytes(viewOf(p).height); }

    QString mergeTooLarge(const Picture& p) const override { return tooLarge(p); }

    // A diagram's tiles are merged in memory: its counts are about the size of its picture.
    int merge(const commandline::Request& r, std::FILE* err) const override {
        using namespace commandline;
        diagram::Diagram d(r.picture);
        std::vector<std::uint32_t> counts(static_cast<std::size_t>(d.height()));
        for (const tiles::Header& h : r.tiles) {
            // Each call of the lambda gets one column, and x counts on from the band's first: a
            // band starting at 250 fills 250, 251 and so on. The buffer counts is refilled each
            // time.
            int x = h.band.first;
            const QString why = tiles::eachCell(h, columnBytes(d.height()), [&](const char* c) {
                for (std::size_t y = 0; y < counts.size(); ++y)
                    counts[y] = tiles::get32(c + 24 + 4 * y);
                d.setColumn(x++, tiles::getDouble(c),
                            {tiles::getDouble(c + 8), tiles::getDouble(c + 16)}, counts.data());
            });
            // Output is written after the loop, so a tile that fails ends the merge before there
            // is a picture.
            if (!why.isEmpty()) {
                say(err, QStringLiteral("--merge: ") + why);
                return UsageError;
            }
        }
        return writePictureAndData(
            r, diagram::picture(d),
            [&](files::SafeFile& f) {
                // The result of f.write() is not needed here: SafeFile keeps its first failure,
                // refuses later writes, and its finish() then returns false.
                diagram::writeData(d, isNpy(r.data), [&](const QByteArray& b) { f.write(b); });
            },
            err);
    }
};

} // namespace

const GridAnalysis& analyses::diagramGrid() {
    // Built at the first call, so other files can take its address while static objects are still
    // being initialised, in whatever order that happens.
    static const DiagramAnalysis diagram;
    return diagram;
}
