// The basins of attraction as a grid analysis: the window's controls and mark, the computation
// pass by pass with the rows drawn as they come, the tiles (bands of rows) and their merge, which
// finds the seeds' attractors again and names the tiles' labels as the single run names them.
#include "AnalysisRows.h"

#include "AnalysisKernel.h"
#include "Axes.h"
#include "Basins.h"
#include "Catalogue.h"
#include "Memory.h"
#include "NumText.h"
#include "Texts.h"
#include "Tiles.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Four bytes of label and four of steps, as putCell writes them and merge() reads them; the three
// must change together.
constexpr qint64 CellBytes = 8;

// Negative labels pass through the unsigned cast unchanged in their bits, and merge() casts them
// back.
void putCell(QByteArray& out, const basins::Cell& c) {
    tiles::put32(out, static_cast<std::uint32_t>(c.attractor));
    tiles::put32(out, c.steps);
}

// Runs one computation and remembers how finely each row has been drawn, so that the window can
// repaint just what is new while the passes go on.
class BasinsComputation : public GridComputation {
  public:
    // A band (end given) is a tile's: its labels stay unnamed.
    BasinsComputation(const Picture& p, int first, int end)
        : m_basins(p, first, end), m_first(first),
          m_end(end < 0 ? p.view<BasinsView>()->height : end) {
        // Indexed by the row in the picture, not by the row within the band.
        m_shown.assign(static_cast<std::size_t>(m_basins.height()), 0);
    }
    const Picture& picture() const override { return m_basins.picture(); }
    void compute(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel,
                 bool progressive) override {
        m_basins.compute(threads, control, cancel, progressive);
    }
    double progress() const override { return m_basins.progress(); }
    bool complete() const override { return m_basins.complete(); }

    // Rows that a pass has ended since the last look, each pixel of the pass standing for the
    // block of stride x stride pixels below and right of it; everything again once named.
    QRect drawNew(QImage& image, bool all) override {
        // Naming changes labels and with them colours, so everything is drawn once more, and only
        // once.
        if (m_basins.named() && !m_drawnNamed) {
            m_drawnNamed = true;
            all = true;
        }
        if (all) std::fill(m_shown.begin(), m_shown.end(), 0);
        std::vector<std::pair<int, int>> rows;
        for (int y = m_first; y < m_end; ++y) {
            // 0 while no pass has ended the row, otherwise the stride of the finest one that has.
            // Once named, every row counts as complete at stride 1.
            const int done = m_basins.named() ? 1 : m_basins.rowDone(y);
            if (done != 0 && done != m_shown[static_cast<std::size_t>(y)])
                rows.push_back({done, y});
        }
        // Coarse rows first, so that finer ones paint over their blocks: row 0 at stride 8 covers
        // rows 0 to 7, and row 4 at stride 4, drawn later, keeps its own pixels.
        std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a.first > b.first; });
        const int k = std::max(1, static_cast<int>(std::lround(image.devicePixelRatio())));
        const int w = m_basins.width(), h = m_basins.height();
        QRect changed;
        for (const auto& [stride, y] : rows) {
            m_shown[static_cast<std::size_t>(y)] = stride;
            // Blocks at the lower and right edges are cut to the picture, whose size need not be a
            // multiple of the stride.
            const int bottom = std::min(y + stride, h);
            for (int x = 0; x < w; x += stride) {
                const QRgb colour = basins::colourOf(m_basins.cell(x, y).attractor);
                const int right = std::min(x + stride, w);
                for (int row = y * k; row < bottom * k; ++row) {
                    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
                    std::fill(line + x * k, line + right * k, colour);
                }
            }
            // In picture pixels, without the factor k.
            changed |= QRect(0, y, w, bottom - y);
        }
        return changed;
    }
    void drawLegend(QImage& image, bool) override { basins::drawLegend(image, m_basins); }

    QImage image() const override { return basins::picture(m_basins); }
    QImage figure(QPainter& vectors) const override { return basins::picture(m_basins, &vectors); }
    void writeData(bool npy, const DataOut& out) const override {
        basins::writeData(m_basins, npy, out);
    }
    QString readout(QPoint pixel) const override {
        const BasinsView& v = m_basins.view();
        QString text = QStringLiteral("xo = %1   yo = %2")
                           .arg(shortText(basins::pOf(v, pixel.x()), 10),
                                shortText(basins::qOf(v, pixel.y()), 10));
        // Before naming, a label may still change, so only the start values are shown.
        if (!m_basins.named()) return text + QStringLiteral(":  noch nicht benannt");
        const basins::Cell& c = m_basins.cell(pixel.x(), pixel.y());
        if (c.attractor == basins::Escape)
            return text + QStringLiteral(":  entweicht nach %1 Schritten").arg(c.steps);
        // Escape has been handled above, so any other negative label here means that no attractor
        // was found.
        if (c.attractor < 0) return text + QStringLiteral(":  unentschieden");
        // Labels count from 1, the list from 0: label 1 is its first entry.
        const basins::Attractor& a =
            m_basins.attractors()[static_cast<std::size_t>(c.attractor - 1)];
        const QString what = a.orbitClass == analysis::OrbitClass::Periodic
                                 ? QStringLiteral("Zyklus der Periode %1").arg(a.period)
                             : a.orbitClass == analysis::OrbitClass::Chaotic
                                 ? QStringLiteral("chaotisch")
                                 : QStringLiteral("quasiperiodisch");
        return text + QStringLiteral(":  Attraktor %1 (%2), erreicht nach %3 Schritten")
                          .arg(c.attractor)
                          .arg(what)
                          .arg(c.steps);
    }
    // Row by row, each from left to right. The cells carry no position, so merge() relies on this
    // very order.
    void writeBand(QByteArray& out) const override {
        for (int y = m_first; y < m_end; ++y)
            for (int x = 0; x < m_basins.width(); ++x)
                putCell(out, m_basins.cell(x, y));
    }

  private:
    basins::Basins m_basins;
    int m_first, m_end;
    // The stride at which each row was last drawn; 0 for not yet, and again when everything is to
    // be redrawn.
    std::vector<int> m_shown;
    bool m_drawnNamed = false;
};

// Keeps no fields of its own: settings come in with each Picture and results live in the
// BasinsComputation, so one shared instance is enough.
class BasinsAnalysis : public GridAnalysisOf<BasinsView, &BasinsView::qRange> {
  public:
    QString title() const override { return QStringLiteral("Einzugsgebiete"); }
    // gridOfTile takes the first row whose kind matches, so the number must differ from the other
    // analyses' and stay the same for tiles already written.
    std::uint32_t tileKind() const override { return 3; }
    QString refusal(MapKind kind) const override { return analysis::refusal(kind); }

    Picture defaults(const Picture& main, QSize room) const override {
        Picture p = main;
        BasinsView& v = p.show(basins::defaults(p.settings));
        // A square that fits beside axes and legend: if 500 x 400 pixels remain, the side is 400,
        // but at least 120 and at most the default width. That width is read here, before the next
        // line replaces it.
        const int side = std::clamp(std::min(room.width() - axes::BandWidth - basins::LegendWidth,
                                             room.height() - axes::BandHeight),
                                    120, v.width);
        v.width = v.height = side;
        return p;
    }
    // A map that keeps areas (with these parameters) has no attractors.
    QString tooLarge(const Picture& p) const override {
        // The map and its parameters are checked first, then the view's own size and depth.
        if (const QString no = basins::refusal(p.kind, p.settings); !no.isEmpty()) return no;
        return basins::refusal(viewOf(p));
    }

    PlotWindow homeRanges(const Picture& p) const override {
        const Range a = defaultRange(p.settings, Value::Xo),
                    b = defaultRange(p.settings, Value::Yo);
        return {a.from, a.to, b.from, b.to};
    }
    QPair<QString, QString> axisNames(const Picture&) const override {
        return {QStringLiteral("xo"), QStringLiteral("yo")};
    }
    QSize pictureSize(const Picture& p) const override { return basins::pictureSize(viewOf(p)); }
    bool fit(Picture& p, QSize room) const override {
        return fitBeside(viewOf(p), room, basins::LegendWidth);
    }
    int legendWidth() const override { return basins::LegendWidth; }

    std::vector<std::pair<Value, double>> valuesAt(const Picture& p, QPoint pixel) const override {
        const BasinsView& v = viewOf(p);
        const auto [a, b] = shortestOn(v, basins::pOf(v, pixel.x()), basins::qOf(v, pixel.y()));
        return {{Value::Xo, a}, {Value::Yo, b}};
    }
    // The cross at the main window's start, and its orbit over the basins: where it goes.
    Mark markOf(const Picture& p, const Settings& main) const override {
        const BasinsView& v = viewOf(p);
        Mark m{Mark::Cross, pixelOf(v, main.xo, main.yo), {}};
        // The lambda is compiled for each map type. Maps of another family than Orbit get the
        // cross alone.
        catalogue::visit(p.kind, [&](auto map) {
            using M = decltype(map);
            if constexpr (M::family == catalogue::Family::Orbit) {
                using U = xmath::Unchecked;
                const auto constants = map.template prepare<U>(maps::paramsOf(p.settings));
                maps::Point pt{main.xo, main.yo};
                // The test looks at the point before the step, so the first point to leave is
                // still recorded and then ends the loop. The start itself is not in the orbit, as
                // the cross marks it; the cap keeps the mark quick to draw.
                for (std::int32_t k = 1; k <= ShownOrbit && std::isfinite(pt.x) &&
                                         std::isfinite(pt.y) && !analysis::kernel::beyond(pt);
                     ++k) {
                    pt = M::template step<U>(constants, pt, k);
                    m.orbit.push_back(pixelOf(v, pt.x, pt.y));
                }
                fpu::clear();
            }
        });
        return m;
    }
    static constexpr std::int32_t ShownOrbit = 3000;

    // These are the positions in the list that controls() returns; valueOf() and set() tell the
    // controls apart by them, so both orders must agree.
    enum { Transient, Steps, Fast };
    std::vector<Control> controls() const override {
        return {
            {Control::Whole, QStringLiteral("Vorlauf T:"),
             QStringLiteral("Vorlauf T: so viele Schritte je Pixel, bevor die Analyse eines "
                            "Startwerts beginnt, der keinen bekannten Attraktor erreicht "
                            "(Eingabe rechnet)")},
            {Control::Whole, QStringLiteral("Schritte K:"),
             QStringLiteral("Schritte K: höchstens T + K Schritte je Pixel, bis die Bahn einen "
                            "Attraktor erreicht (Eingabe rechnet)")},
            {Control::Flag, QStringLiteral("Schnell"),
             QStringLiteral("Eine Bahn, die auf ein Pixel eines gröberen Durchgangs trifft, "
                            "nimmt dessen Attraktor; die Legende sagt, wie oft eine Probe "
                            "genau gerechneter Pixel davon abweicht")},
        };
    }
    QStringList choices(int, const Picture&) const override { return {}; }
    long long valueOf(int control, const Picture& p) const override {
        if (control == Fast) return viewOf(p).fast ? 1 : 0;
        return control == Steps ? viewOf(p).depth.steps : viewOf(p).depth.transient;
    }
    Effect set(int control, Picture& p, long long value) const override {
        if (control == Fast) {
            // An unchanged flag must not start a new computation.
            if ((value != 0) == viewOf(p).fast) return Effect::None;
            viewOf(p).fast = value != 0;
            return Effect::Recompute;
        }
        return setDepth(viewOf(p).depth, control == Steps, value);
    }

    // A negative `end` asks for the whole picture, otherwise rows `first` up to but not including
    // `end`.
    std::shared_ptr<GridComputation> start(const Picture& p, int first, int end) const override {
        return std::make_shared<BasinsComputation>(p, first, end);
    }
    // Tiles split the picture by rows, so the height is what there is to share out.
    int bandSize(const Picture& p) const override { return viewOf(p).height; }
    QString bandName() const override { return QStringLiteral("Zeilen"); }
    // The bytes of one row: 1000 pixels make 8000. CellBytes is 64 bits wide, and so is the
    // product.
    qint64 bandCellBytes(const Picture& p) const override { return viewOf(p).width * CellBytes; }

    // The seeds again, the tiles' cells into the whole, then the names as the single run gives
    // them: the same picture and data, byte for byte.
    int merge(const commandline::Request& r, std::FILE* err) const override {
        using namespace commandline;
        // Each failure found here prints its reason and ends with the same exit code.
        const auto failed = [&](const QString& why) {
            say(err, QStringLiteral("--merge: ") + why);
            return UsageError;
        };
        const BasinsView& v = viewOf(r.picture);
        const std::atomic<bool> never{false};
        basins::Basins b(r.picture);
        // Must come before the tiles are read: the number of attractors found bounds the labels
        // that a cell may carry.
        b.seed(r.threads, pool::FpuControl::current(), never);
        const auto seeded = static_cast<std::int64_t>(b.attractors().size());
        // Widened before multiplying, so that a large picture does not overflow an int.
        const std::int64_t pixels = static_cast<std::int64_t>(v.width) * v.height;
        for (const tiles::Header& h : r.tiles) {
            // The position is counted along, from the left end of the band's first row.
            int x = 0, y = h.band.first;
            bool bad = false;
            const QString why = tiles::eachCell(h, CellBytes, [&](const char* c) {
                basins::Cell cell;
                cell.attractor = static_cast<std::int32_t>(tiles::get32(c));
                const std::uint32_t steps = tiles::get32(c + 4);
                cell.steps = steps & 0x7fffffffu;
                cell.done = 1;
                const std::int64_t a = cell.attractor;
                // A positive label must name a seeded attractor. From -2 downwards, -2 - a is an
                // index into the picture's pixels: for 100 x 50 the lowest valid label is -5001,
                // index 4999, while -5002 would lie outside. The 64-bit `a` keeps the subtraction
                // from overflowing. A step count with its top bit set is refused too.
                bad = bad || a > seeded || (a <= -2 && -2 - a >= pixels) || steps > 0x7fffffffu;
                // Once a cell is bad, no later one of the tile is stored; the merge then ends
                // after this tile.
                if (!bad) b.setCell(x, y, cell);
                if (++x == v.width) x = 0, ++y;
            });
            if (!why.isEmpty()) return failed(why);
            if (bad) return failed(tiles::damaged(h));
        }
        // Only when every tile is in, since the names depend on the cells of the whole picture.
        b.name(never);
        return writePictureAndData(
            r, basins::picture(b),
            [&](files::SafeFile& f) {
                basins::writeData(b, isNpy(r.data),
                                  [&](const QByteArray& bytes) { f.write(bytes); });
            },
            err);
    }
    QString mergeTooLarge(const Picture& p) const override { return basins::refusal(viewOf(p)); }
};

} // namespace

const GridAnalysis& analyses::basinsGrid() {
    // Built on the first call and kept to the end of the program, so the reference may be stored.
    static const BasinsAnalysis basins;
    return basins;
}
