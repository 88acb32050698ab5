// The basins of attraction: the seeds' attractors, every pixel's landing, the canonical names,
// the measures of the boundaries, the picture and the data.
#include "Basins.h"

#include "AnalysisKernel.h"
#include "Axes.h"
#include "Catalogue.h"
#include "Lockstep.h"
#include "Mapping.h"
#include "Memory.h"
#include "Npy.h"
#include "NumText.h"
#include "Plane.h"
#include "Texts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

namespace basins {

namespace {

using U = xmath::Unchecked;
using analysis::OrbitClass;

// Cycles whose points lie this near (relative to 1 + |x|) are one, and an orbit this near to a
// point of a known attracting cycle has landed on it.
constexpr double SameCycle = 1e-6;
// At most this many points of an attractor are kept to draw it.
constexpr std::size_t DrawnPoints = 20000;

// The cells of the phase plane: the view's range widened by its size on every side, each cell a
// pixel's size.
struct CellGrid {
    double x0 = 0, y0 = 0, ix = 1, iy = 1;
    long long cols = 1, rows = 1;
    explicit CellGrid(const BasinsView& v) {
        const double w = std::fabs(v.pRange.to - v.pRange.from),
                     h = std::fabs(v.qRange.to - v.qRange.from);
        x0 = std::min(v.pRange.from, v.pRange.to) - w;
        y0 = std::min(v.qRange.from, v.qRange.to) - h;
        cols = 3LL * v.width;
        rows = 3LL * v.height;
        ix = static_cast<double>(cols) / (3 * w);
        iy = static_cast<double>(rows) / (3 * h);
    }
    // The cell of a point; -1 outside.
    long long of(maps::Point p) const {
        const double cx = (p.x - x0) * ix, cy = (p.y - y0) * iy;
        if (!(cx >= 0 && cx < static_cast<double>(cols) && cy >= 0 &&
              cy < static_cast<double>(rows)))
            return -1;
        return static_cast<long long>(cy) * cols + static_cast<long long>(cx);
    }
};

// Cells to attractors, open addressing: a positive value is a chaotic or quasiperiodic
// attractor's number, a negative one a cycle's (a point of it lies in the cell), Shared a cell
// that two attractors claim.
constexpr std::int32_t Shared = std::numeric_limits<std::int32_t>::min();
class CellMap {
  public:
    void build(std::size_t count) {
        std::size_t size = 64;
        while (size < 2 * count + 16)
            size *= 2;
        m_keys.assign(size, Empty);
        m_values.assign(size, 0);
        m_mask = size - 1;
    }
    std::int32_t find(std::uint64_t key) const {
        for (std::size_t i = slot(key);; i = (i + 1) & m_mask) {
            if (m_keys[i] == key) return m_values[i];
            if (m_keys[i] == Empty) return 0;
        }
    }
    void claim(std::uint64_t key, std::int32_t value) {
        std::size_t i = slot(key);
        while (m_keys[i] != Empty && m_keys[i] != key)
            i = (i + 1) & m_mask;
        if (m_keys[i] == Empty) {
            m_keys[i] = key;
            m_values[i] = value;
        } else if (m_values[i] != value) {
            m_values[i] = Shared;
        }
    }

  private:
    static constexpr std::uint64_t Empty = ~std::uint64_t(0);
    std::size_t slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & m_mask;
    }
    std::vector<std::uint64_t> m_keys;
    std::vector<std::int32_t> m_values;
    std::size_t m_mask = 0;
};

bool lessPoint(maps::Point a, maps::Point b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}
bool near(maps::Point p, maps::Point on) {
    return std::fabs(p.x - on.x) <= SameCycle * (1 + std::fabs(on.x)) &&
           std::fabs(p.y - on.y) <= SameCycle * (1 + std::fabs(on.y));
}

// The analysed points of a seed's orbit: their cells and a few to draw.
struct CellPoints {
    const CellGrid& grid;
    std::vector<std::uint64_t> cells;
    std::vector<maps::Point> points;
    std::size_t committedCells = 0, committedPoints = 0;
    template <class K>
    void note(maps::Point p, int) {
        const long long c = grid.of(p);
        if (c >= 0) cells.push_back(static_cast<std::uint64_t>(c));
        if (points.size() < 4096) points.push_back(p);
    }
    void commit(int) {
        committedCells = cells.size();
        committedPoints = points.size();
    }
    void undo() {
        cells.resize(committedCells);
        points.resize(committedPoints);
    }
};

// What a start's own orbit is, analysed over T + K steps: an escape, undecided, or an attractor.
struct Found {
    std::int32_t label = Undecided; // Escape, Undecided, or 1 for the attractor
    Attractor attractor;
};

std::vector<maps::Point> canonicalCycle(const maps::Point* points, int period) {
    std::vector<maps::Point> c(points, points + period);
    std::rotate(c.begin(), std::min_element(c.begin(), c.end(), lessPoint), c.end());
    return c;
}

template <class M>
Found classify(const M& map, const Settings& s, const Depth& d, const CellGrid& grid,
               const std::atomic<bool>* cancel) {
    Found f;
    CellPoints points{grid, {}, {}, 0, 0};
    analysis::Options o(d, false);
    const maps::Params p = maps::paramsOf(s);
    const analysis::Result r =
        analysis::kernel::analyse<M, false>(map, p, maps::startOf(s), o, points, cancel);
    switch (r.orbitClass) {
    case OrbitClass::Escape:
        f.label = Escape;
        return f;
    case OrbitClass::Periodic:
    case OrbitClass::Converging: {
        std::vector<maps::Point> cycle = r.cycle;
        int period = r.period;
        bool attracts =
            std::hypot(r.multipliers[0].re, r.multipliers[0].im) < analysis::kernel::Attracting;
        if (r.orbitClass == OrbitClass::Converging || cycle.empty()) {
            // The cycle it approaches, refined by Newton from its end.
            const walk::MapStep<M> st(map, p);
            const analysis::kernel::Cycle c = analysis::kernel::refineCycle<M>(
                st.constants, r.end, r.period,
                1e-3 * (1 + std::max(std::fabs(r.end.x), std::fabs(r.end.y))));
            if (c.period == 0) return f;
            period = c.period;
            cycle.assign(c.points.begin(), c.points.begin() + c.period);
            attracts = c.largest() < analysis::kernel::Attracting;
        }
        if (!attracts || cycle.empty()) return f;
        f.label = 1;
        f.attractor.orbitClass = OrbitClass::Periodic;
        f.attractor.period = period;
        f.attractor.cycle = canonicalCycle(cycle.data(), static_cast<int>(cycle.size()));
        f.attractor.points = f.attractor.cycle;
        f.attractor.point = f.attractor.cycle.front();
        f.attractor.lambda1 = r.lambda1;
        return f;
    }
    case OrbitClass::Chaotic:
    case OrbitClass::Quasiperiodic: {
        std::vector<std::uint64_t> cells = std::move(points.cells);
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        if (cells.empty()) return f;
        f.label = 1;
        f.attractor.orbitClass = r.orbitClass;
        f.attractor.cells = std::move(cells);
        f.attractor.points = std::move(points.points);
        f.attractor.point =
            *std::min_element(f.attractor.points.begin(), f.attractor.points.end(), lessPoint);
        f.attractor.lambda1 = r.lambda1;
        return f;
    }
    default:
        return f;
    }
}

// Whether two attractors are one: cycles of the same period whose points lie within the
// tolerance, or cell sets with a cell in common.
bool same(const Attractor& a, const Attractor& b) {
    const bool ca = a.orbitClass == OrbitClass::Periodic, cb = b.orbitClass == OrbitClass::Periodic;
    if (ca != cb) return false;
    if (ca) {
        if (a.period != b.period) return false;
        return std::any_of(b.cycle.begin(), b.cycle.end(),
                           [&](maps::Point q) { return near(q, a.cycle.front()); });
    }
    auto i = a.cells.begin(), j = b.cells.begin();
    while (i != a.cells.end() && j != b.cells.end()) {
        if (*i == *j) return true;
        if (*i < *j)
            ++i;
        else
            ++j;
    }
    return false;
}

int rank(OrbitClass c) {
    return c == OrbitClass::Periodic ? 0 : c == OrbitClass::Quasiperiodic ? 1 : 2;
}
bool canonicalLess(const Attractor& a, const Attractor& b) {
    if (rank(a.orbitClass) != rank(b.orbitClass)) return rank(a.orbitClass) < rank(b.orbitClass);
    if (a.period != b.period) return a.period < b.period;
    return lessPoint(a.point, b.point);
}

// The attractors of the candidates (in a fixed order): those that are one joined (the first one's
// class, cycle and lambda1, every one's cells and points), numbered in the canonical order. Each
// candidate's number (1, 2, ...) in `number`.
std::vector<Attractor> nameAll(const std::vector<const Attractor*>& candidates,
                               std::vector<std::int32_t>& number) {
    const std::size_t n = candidates.size();
    std::vector<std::size_t> root(n);
    std::iota(root.begin(), root.end(), 0);
    const auto find = [&](std::size_t i) {
        while (root[i] != i)
            i = root[i] = root[root[i]];
        return i;
    };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (find(i) != find(j) && same(*candidates[i], *candidates[j]))
                root[std::max(find(i), find(j))] = std::min(find(i), find(j));
    std::vector<Attractor> joined;
    std::vector<std::size_t> of(n);
    std::vector<std::size_t> firstOf;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = find(i);
        if (r == i) {
            of[i] = joined.size();
            joined.push_back(*candidates[i]);
            firstOf.push_back(i);
        } else {
            of[i] = of[r];
            Attractor& a = joined[of[i]];
            if (a.orbitClass != OrbitClass::Periodic) {
                // Sorted and made unique once all are in (below).
                a.cells.insert(a.cells.end(), candidates[i]->cells.begin(),
                               candidates[i]->cells.end());
                for (const maps::Point q : candidates[i]->points) {
                    if (a.points.size() >= DrawnPoints) break;
                    a.points.push_back(q);
                }
                a.point = std::min(a.point, candidates[i]->point, lessPoint);
            }
        }
    }
    // Each joined set of cells sorted and unique: through a bitmap of the cells where it holds
    // many (cheaper than sorting them all), else by sorting.
    std::vector<std::uint64_t> bits;
    for (Attractor& a : joined) {
        if (a.cells.size() < 4096) {
            std::sort(a.cells.begin(), a.cells.end());
            a.cells.erase(std::unique(a.cells.begin(), a.cells.end()), a.cells.end());
            continue;
        }
        const std::uint64_t top = *std::max_element(a.cells.begin(), a.cells.end());
        bits.assign(static_cast<std::size_t>(top / 64 + 1), 0);
        for (const std::uint64_t c : a.cells)
            bits[static_cast<std::size_t>(c / 64)] |= std::uint64_t(1) << (c % 64);
        a.cells.clear();
        for (std::size_t w = 0; w < bits.size(); ++w)
            for (std::uint64_t word = bits[w]; word != 0; word &= word - 1)
                a.cells.push_back(w * 64 + static_cast<std::uint64_t>(__builtin_ctzll(word)));
    }
    std::vector<std::size_t> order(joined.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return canonicalLess(joined[a], joined[b]); });
    std::vector<std::int32_t> numberOf(joined.size());
    std::vector<Attractor> named;
    for (std::size_t k = 0; k < order.size(); ++k) {
        numberOf[order[k]] = static_cast<std::int32_t>(k + 1);
        named.push_back(std::move(joined[order[k]]));
    }
    number.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        number[i] = numberOf[of[i]];
    return named;
}

// Follows a pixel's orbit until it escapes, lands near a point of a known cycle, or stays
// Confirm steps in a row in the cells of one known attractor. The landing is looked for at every
// point from the start; a batch walked again forgets what it found, and finds it again.
// What a fast pixel's orbit took from an escaping pixel of an earlier pass.
constexpr std::int32_t FastEscape = std::numeric_limits<std::int32_t>::min() + 1;

struct Lander {
    static constexpr bool bounded = true;
    static constexpr bool skipsCycles = true;
    static constexpr bool finishes = true;
    static bool beyond(maps::Point p) { return analysis::kernel::beyond(p); }

    const CellGrid& grid;
    const CellMap& cells;
    const std::vector<Attractor>& attractors;
    // Fast: the pixels of earlier passes (every `known`-th pixel of every `known`-th row), whose
    // label an orbit that comes to one of them takes; 0 for none.
    const grid::PixelGrid<Cell>* pixels = nullptr;
    const BasinsView* view = nullptr;
    int known = 0;

    struct Local {
        std::int64_t step = 0; // the points seen
        std::int32_t in = 0;   // the attractor whose cells the orbit is in
        std::int32_t run = 0;  // for so many points in a row
    };
    Local state;
    std::int32_t landed = 0;
    std::int64_t landedAt = -1, settled = 0, escapeStep = -1;

    Local local() const { return state; }
    void keep(const Local& l) { state = l; }
    void look(Local& l, maps::Point p) {
        if (known > 0 && l.step > 0 && lookUp(l, p)) return;
        const long long c = grid.of(p);
        const std::int32_t v = c < 0 ? 0 : cells.find(static_cast<std::uint64_t>(c));
        if (v > 0) {
            l.run = v == l.in ? l.run + 1 : 1;
            l.in = v;
            if (l.run >= Confirm) landed = v, landedAt = l.step;
            return;
        }
        l.in = l.run = 0;
        if (v < 0 && v != Shared) {
            for (const maps::Point q : attractors[static_cast<std::size_t>(-v - 1)].cycle)
                if (near(p, q)) {
                    landed = -v, landedAt = l.step;
                    return;
                }
        }
    }
    // The pixels of an earlier pass around the point (the corners of the block of `known` x
    // `known` pixels it lies in): where all four have one label (not undecided), the orbit takes
    // it.
    bool lookUp(const Local& l, maps::Point p) {
        const double fx = (p.x - view->pRange.from) / (view->pRange.to - view->pRange.from) *
                          (view->width - 1),
                     fy = (view->qRange.to - p.y) / (view->qRange.to - view->qRange.from) *
                          (view->height - 1);
        if (!(fx >= 0 && fx < view->width - 1 && fy >= 0 && fy < view->height - 1)) return false;
        const int x0 = static_cast<int>(fx) / known * known,
                  y0 = static_cast<int>(fy) / known * known;
        const int x1 = x0 + known, y1 = y0 + known;
        if (x1 >= view->width || y1 >= view->height) return false;
        const std::int32_t a = pixels->cell(x0, y0).attractor;
        if (a == Undecided || pixels->cell(x1, y0).attractor != a ||
            pixels->cell(x0, y1).attractor != a || pixels->cell(x1, y1).attractor != a)
            return false;
        landed = a == Escape ? FastEscape : a;
        landedAt = l.step;
        return true;
    }
    template <class K>
    [[gnu::always_inline]] void at(Local& l, maps::Point p, int) {
        if (landed == 0) look(l, p);
        ++l.step;
    }
    bool settle(Local& l, int) {
        settled = l.step;
        return true;
    }
    void undo() {
        if (landedAt >= settled) landed = 0, landedAt = -1;
    }
    void escape(Local&, long long step, bool fault) { escapeStep = fault ? step : step - 1; }
    bool finished(const Local&) const { return landed != 0; }
    // A cycle bit for bit: once round it (and as long as a run of cells needs), then no more.
    void cycle(Local& l, const maps::Point* c, int period, long long times) {
        const long long looked = std::min<long long>(times, (Confirm + 1) * period);
        for (long long t = 0; t < looked && landed == 0; ++t) {
            look(l, c[t % period]);
            ++l.step;
        }
        l.step += times - std::min(times, looked);
    }
};

} // namespace

struct Basins::Table {
    explicit Table(const BasinsView& v) : grid(v) {}
    CellGrid grid;
    CellMap cells;
    std::vector<Attractor> attractors; // the seeds' attractors, in their canonical order
    // The pixels' own attractors, which the seeds did not find: by the pixel's index.
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, Attractor>> found;
    // Once named: the number of each of the seeds' attractors.
    std::vector<std::int32_t> seedNumber;

    // The cells of the attractors, each claimed by its number; a cycle's point claims its cell
    // and the cells around it (negated), so that an orbit that comes to it from the other side
    // of a cell's edge lands as well.
    void claimCells() {
        std::size_t claims = 0;
        for (const Attractor& a : attractors)
            claims += a.cells.size() + 9 * a.cycle.size();
        cells.build(claims);
        for (std::size_t i = 0; i < attractors.size(); ++i) {
            const auto number = static_cast<std::int32_t>(i + 1);
            for (const std::uint64_t c : attractors[i].cells)
                cells.claim(c, number);
            for (const maps::Point q : attractors[i].cycle)
                if (const long long c = grid.of(q); c >= 0)
                    for (long long dy = -1; dy <= 1; ++dy)
                        for (long long dx = -1; dx <= 1; ++dx) {
                            const long long cx = c % grid.cols + dx, cy = c / grid.cols + dy;
                            if (cx >= 0 && cx < grid.cols && cy >= 0 && cy < grid.rows)
                                cells.claim(static_cast<std::uint64_t>(cy * grid.cols + cx),
                                            -number);
                        }
        }
    }
};

namespace {

// How a start's orbit ended with the lander: on a known attractor (or, fast, on a known pixel's
// label), beyond the bound or at a fault, still open after T + K steps, or cancelled.
enum class Landing { Landed, Escaped, Open, Cancelled };

// The attractors known so far, where an orbit may land.
struct Known {
    const CellGrid& grid;
    const CellMap& cells;
    const std::vector<Attractor>& attractors;
};

// The landing walk of the orbit from s with the known attractors (and, where `known` > 0, the
// pixels of the coarser passes): its lander and its map's constants, none where they fault (the
// orbit's escape before it begins).
template <class M>
struct Walker {
    Lander lander;
    std::optional<walk::MapStep<M>> stepper;

    Walker(const M& map, const Settings& s, const BasinsView& v, const Known& t,
           const grid::PixelGrid<Cell>* pixels, int known)
        : lander{t.grid, t.cells, t.attractors, pixels, &v, known, {}, 0, -1, 0, -1} {
        // The flags clear before the constants and the walk (read first: clearing them costs
        // more than a short orbit's steps).
        if (fpu::statusWord() & fpu::FaultBits) fpu::clear();
        try {
            stepper.emplace(map, maps::paramsOf(s));
        } catch (const fpu::FpError&) {
        }
    }
    // How the walk that ended so went: the cell's attractor and steps where it landed or escaped.
    Landing landing(walk::Outcome out, const std::atomic<bool>& cancel, Cell& cell) const {
        if (!stepper) {
            cell.attractor = Escape;
            cell.steps = 0;
            return Landing::Escaped;
        }
        if (lander.landed != 0 && (lander.escapeStep < 0 || lander.landedAt < lander.escapeStep)) {
            cell.attractor = lander.landed == FastEscape ? Escape : lander.landed;
            cell.steps = static_cast<std::uint32_t>(lander.landedAt);
            return cell.attractor == Escape ? Landing::Escaped : Landing::Landed;
        }
        if (out == walk::Outcome::Escaped) {
            cell.attractor = Escape;
            cell.steps = static_cast<std::uint32_t>(lander.escapeStep);
            return Landing::Escaped;
        }
        return cancel.load(std::memory_order_relaxed) ? Landing::Cancelled : Landing::Open;
    }
};

// Follows the orbit from s with the known attractors; the cell's attractor and steps where it has
// landed or escaped.
template <class M>
Landing land(const M& map, const Settings& s, const BasinsView& v, const Known& t,
             const grid::PixelGrid<Cell>* pixels, int known, const std::atomic<bool>& cancel,
             Cell& cell) {
    const std::int64_t most = static_cast<std::int64_t>(v.depth.transient) + v.depth.steps;
    Walker<M> w(map, s, v, t, pixels, known);
    if (!w.stepper) return w.landing(walk::Outcome::Escaped, cancel, cell);
    maps::Point pt = maps::startOf(s);
    const walk::Outcome out = walk::walk(*w.stepper, pt, 1, most, w.lander, [&](long long) {
        return w.lander.landed == 0 && !cancel.load(std::memory_order_relaxed);
    });
    return w.landing(out, cancel, cell);
}

// The landing walks of a row's pixels in lockstep: begin(i) the pixel's walker, ended(i, walker,
// outcome) takes it once its walk has ended (at once where the constants faulted) and returns
// false to stop. False where stopped.
template <class M, class Begin, class Ended>
bool landTogether(int count, std::int64_t most, Begin&& begin, Ended&& ended,
                  const std::atomic<bool>& cancel) {
    constexpr int L = analysis::lockstep::TransientLanes;
    std::optional<Walker<M>> walkers[L];
    int items[L] = {};
    walk::Round rounds[L];
    analysis::lockstep::detail::Segment<M, Lander> segments[L];
    int next = 0;
    bool stopped = false;
    const auto nextOf = [&](int l) {
        while (next < count && !stopped) {
            items[l] = next++;
            maps::Point start{};
            walkers[l].reset();
            walkers[l].emplace(begin(items[l], start));
            Walker<M>& w = *walkers[l];
            if (!w.stepper) {
                stopped = !ended(items[l], w, walk::Outcome::Escaped);
                continue;
            }
            segments[l].begin(*w.stepper, w.lander, start, 1, most, rounds[l]);
            return true;
        }
        return false;
    };
    const auto endedOf = [&](int l) {
        Walker<M>& w = *walkers[l];
        w.lander.keep(segments[l].local);
        stopped = !ended(items[l], w, segments[l].outcome);
        return !stopped;
    };
    return analysis::lockstep::detail::run<M, Lander, L>(segments, nextOf, endedOf,
                                                         analysis::kernel::goOn(&cancel)) &&
           !stopped;
}

} // namespace

double pOf(const BasinsView& v, int column) {
    return static_cast<double>(mapping::worldX<U>(column, v.pRange.from, v.pRange.to, v.width));
}
double qOf(const BasinsView& v, int row) {
    return static_cast<double>(mapping::worldY<U>(row, v.qRange.from, v.qRange.to, v.height));
}
Settings settingsOf(const Picture& picture, int column, int row) {
    Settings s = picture.settings;
    const BasinsView& v = *picture.view<BasinsView>();
    s.xo = pOf(v, column);
    s.yo = qOf(v, row);
    return s;
}

BasinsView defaults(const Settings& s) {
    BasinsView v;
    v.pRange = defaultRange(s, Value::Xo);
    v.qRange = defaultRange(s, Value::Yo);
    return v;
}

QString refusal(MapKind kind, const Settings& s) {
    if (const QString no = analysis::refusal(kind); !no.isEmpty()) return no;
    QString keeps;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit && maps::HasDeterminant<M>::value) {
            const auto constants = map.template prepare<U>(maps::paramsOf(s));
            const long double d = M::determinant(constants);
            fpu::clear();
            if (!std::isnan(d) && std::fabs(static_cast<double>(d)) == 1)
                keeps = QStringLiteral("%1 erhält Flächen: ohne Attraktoren gibt es keine "
                                       "Einzugsgebiete.")
                            .arg(QString::fromUtf8(catalogue::entryName(kind)));
        }
    });
    return keeps;
}

std::uint64_t bytesOf(const BasinsView& v) {
    const QSize size = pictureSize(v);
    return memory::ofCellsAndPictures(v.width, v.height, sizeof(Cell), size.width(), size.height());
}

QString refusal(const BasinsView& v) {
    return memory::refusal(
        bytesOf(v), QStringLiteral("Einzugsgebiete von %1 x %2 Pixeln").arg(v.width).arg(v.height));
}

Basins::Basins(const Picture& picture, int first, int end)
    : m_picture(picture), m_first(first), m_end(end < 0 ? picture.view<BasinsView>()->height : end),
      m_band(end >= 0),
      m_grid(picture.view<BasinsView>()->width, picture.view<BasinsView>()->height, first, end),
      m_table(std::make_unique<Table>(*picture.view<BasinsView>())) {}

Basins::~Basins() = default;

double Basins::progress() const {
    return static_cast<double>(m_done.load()) / m_inAll.load();
}

int seedStride(const BasinsView& v) {
    int stride = 4;
    while (stride < 32 && static_cast<long long>(v.width / stride) * (v.height / stride) > 1024)
        stride *= 2;
    return stride;
}

void Basins::seed(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel) {
    const BasinsView& v = view();
    Table& t = *m_table;
    const int stride = seedStride(v);
    const int seedCols = (v.width + stride - 1) / stride,
              seedRows = (v.height + stride - 1) / stride;
    // The seeds in two waves: every CoarseSeeds-th seed of every CoarseSeeds-th row analysed
    // whole; then the others, each followed with the attractors of the first wave and analysed
    // only where it lands on none of them (most land after a few steps).
    constexpr int CoarseSeeds = 4;
    std::vector<int> coarse, fine;
    for (int r = 0; r < seedRows; ++r)
        for (int c = 0; c < seedCols; ++c)
            (r % CoarseSeeds == 0 && c % CoarseSeeds == 0 ? coarse : fine)
                .push_back(r * seedCols + c);
    std::atomic<int> seen{0};
    const auto progress = [&] {
        if (++seen % seedCols == 0) m_done.fetch_add(1, std::memory_order_relaxed);
    };
    catalogue::visit(m_picture.kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            const auto settingsOfSeed = [&](int i) {
                return settingsOf(m_picture, i % seedCols * stride, i / seedCols * stride);
            };
            // Each seed written by its place, so that the order of the candidates is fixed.
            std::vector<Found> first(coarse.size()), second(fine.size());
            pool::forEach(static_cast<int>(coarse.size()), threads, control, cancel, [&](int k) {
                first[static_cast<std::size_t>(k)] =
                    classify(map, settingsOfSeed(coarse[static_cast<std::size_t>(k)]), v.depth,
                             t.grid, &cancel);
                progress();
            });
            if (cancel) return;
            std::vector<const Attractor*> candidates;
            for (const Found& f : first)
                if (f.label > 0) candidates.push_back(&f.attractor);
            std::vector<std::int32_t> unused;
            t.attractors = nameAll(candidates, unused);
            t.claimCells();
            const Known known{t.grid, t.cells, t.attractors};
            pool::forEach(static_cast<int>(fine.size()), threads, control, cancel, [&](int k) {
                const Settings s = settingsOfSeed(fine[static_cast<std::size_t>(k)]);
                Cell cell;
                if (land(map, s, v, known, nullptr, 0, cancel, cell) == Landing::Open)
                    second[static_cast<std::size_t>(k)] =
                        classify(map, s, v.depth, t.grid, &cancel);
                progress();
            });
            if (cancel) return;
            std::vector<const Attractor*> more;
            for (const Attractor& a : t.attractors)
                more.push_back(&a);
            for (const Found& f : second)
                if (f.label > 0) more.push_back(&f.attractor);
            if (more.size() == t.attractors.size()) return;
            std::vector<Attractor> all = nameAll(more, unused);
            t.attractors = std::move(all);
            t.claimCells();
        }
    });
    m_attractors = t.attractors;
}

void Basins::compute(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel,
                     bool progressive) {
    const BasinsView& v = view();
    Table& t = *m_table;
    const int seedRows = (v.height + seedStride(v) - 1) / seedStride(v);
    // Fast: always in passes, each taking what the coarser ones found.
    const std::vector<int> strides = progressive || v.fast ? grid::passes() : std::vector<int>{1};
    int rows = 0;
    for (const int stride : strides)
        rows += (m_end - m_first + stride - 1) / stride;
    m_inAll.store(seedRows + rows);
    seed(threads, control, cancel);
    if (cancel) return;
    catalogue::visit(m_picture.kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            const std::int64_t most = static_cast<std::int64_t>(v.depth.transient) + v.depth.steps;
            const Known landOn{t.grid, t.cells, t.attractors};
            // The pixel's orbit, with the shortcut of the pixels of passes coarser than `known`
            // (0: none); its own attractor kept for the naming; false where cancelled.
            // A pixel that no known attractor decided: its own analysis, its own attractor kept
            // for the naming; false where cancelled.
            const auto decide = [&](int x, int y, const Settings& s, Cell& cell) {
                Found f = classify(map, s, v.depth, t.grid, &cancel);
                if (cancel.load(std::memory_order_relaxed)) return false;
                cell.steps = static_cast<std::uint32_t>(most);
                if (f.label <= 0) {
                    cell.attractor = f.label;
                    return true;
                }
                const std::int64_t index = static_cast<std::int64_t>(y) * v.width + x;
                cell.attractor = static_cast<std::int32_t>(-2 - index);
                const std::lock_guard<std::mutex> lock(t.mutex);
                t.found.emplace_back(index, std::move(f.attractor));
                return true;
            };
            // The pixel's orbit, with the shortcut of the pixels of passes coarser than `known`
            // (0: none); false where cancelled.
            const auto walkPixel = [&](int x, int y, int known, Cell& cell) {
                const Settings s = settingsOf(m_picture, x, y);
                const Landing l = land(map, s, v, landOn, &m_grid, known, cancel, cell);
                if (l == Landing::Landed || l == Landing::Escaped) return true;
                if (cancel.load(std::memory_order_relaxed)) return false;
                return decide(x, y, s, cell);
            };
            std::atomic<int> rowsDone{0};
            for (const int stride : strides) {
                if (cancel) return;
                // Fast: the pixels of the coarser passes before are known.
                const int known = v.fast && stride < strides.front() ? 2 * stride : 0;
                if (m_lockstep && analysis::lockstep::suits(map)) {
                    // The row's landing walks in lockstep, each pixel decided as it ends.
                    const auto row = [&](int y, const std::vector<int>& columns, auto cellAt) {
                        const auto begin = [&](int i, maps::Point& start) {
                            const Settings s = settingsOf(m_picture, columns[i], y);
                            start = maps::startOf(s);
                            return Walker<M>(map, s, v, landOn, &m_grid, known);
                        };
                        const auto ended = [&](int i, const Walker<M>& w, walk::Outcome out) {
                            Cell& cell = cellAt(columns[i]);
                            const Landing l = w.landing(out, cancel, cell);
                            if (l == Landing::Cancelled) return false;
                            if (l == Landing::Open &&
                                !decide(columns[i], y, settingsOf(m_picture, columns[i], y), cell))
                                return false;
                            cell.done = true;
                            return true;
                        };
                        return landTogether<M>(static_cast<int>(columns.size()), most, begin, ended,
                                               cancel);
                    };
                    m_grid.computeRowsPass(stride, threads, control, cancel, row, &rowsDone,
                                           m_first, m_end);
                    m_done.store(seedRows + rowsDone.load());
                    continue;
                }
                const auto pixel = [&](int x, int y, Cell& cell) {
                    return walkPixel(x, y, known, cell);
                };
                m_grid.computePass(stride, threads, control, cancel, pixel, &rowsDone, m_first,
                                   m_end);
                m_done.store(seedRows + rowsDone.load());
            }
        }
    });
    if (cancel) return;
    for (int y = m_first; y < m_end; ++y)
        if (m_grid.rowDone(y) != 1) return;
    if (!m_band) {
        label(cancel);
        if (v.fast && !cancel) audit(threads, control, cancel);
    }
    m_complete.store(!cancel);
}

void Basins::audit(int threads, const pool::FpuControl& control, const std::atomic<bool>& cancel) {
    const BasinsView& v = view();
    const Table& t = *m_table;
    // The pixels the shortcut labelled (all but those of the first pass), every AuditEvery-th
    // by its index.
    const int first = grid::passes().front();
    std::vector<std::int64_t> sample;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(v.width) * v.height; i += AuditEvery)
        if (i % v.width % first != 0 || i / v.width % first != 0) sample.push_back(i);
    std::atomic<long> disagree{0};
    catalogue::visit(m_picture.kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            const Known seeds{t.grid, t.cells, t.attractors};
            pool::forEach(static_cast<int>(sample.size()), threads, control, cancel, [&](int k) {
                const std::int64_t i = sample[static_cast<std::size_t>(k)];
                const int x = static_cast<int>(i % v.width), y = static_cast<int>(i / v.width);
                const Settings s = settingsOf(m_picture, x, y);
                Cell exact;
                std::int32_t label = Shared; // an attractor that no pixel has
                switch (land(map, s, v, seeds, nullptr, 0, cancel, exact)) {
                case Landing::Landed:
                    label = t.seedNumber[static_cast<std::size_t>(exact.attractor - 1)];
                    break;
                case Landing::Escaped:
                    label = Escape;
                    break;
                case Landing::Open: {
                    const Found f = classify(map, s, v.depth, t.grid, &cancel);
                    if (f.label <= 0) {
                        label = f.label;
                        break;
                    }
                    for (std::size_t a = 0; a < m_attractors.size(); ++a)
                        if (same(m_attractors[a], f.attractor)) {
                            label = static_cast<std::int32_t>(a + 1);
                            break;
                        }
                    break;
                }
                case Landing::Cancelled:
                    return;
                }
                if (label != m_grid.cell(x, y).attractor)
                    disagree.fetch_add(1, std::memory_order_relaxed);
            });
        }
    });
    if (cancel) return;
    m_auditDisagree.store(disagree);
    m_auditSample.store(static_cast<long>(sample.size()));
}

void Basins::setCell(int column, int row, const Cell& c) {
    m_grid.at(column, row) = c;
}

void Basins::name(const std::atomic<bool>& cancel) {
    label(cancel);
    m_complete.store(!cancel);
}

void Basins::label(const std::atomic<bool>& cancel) {
    const BasinsView& v = view();
    Table& t = *m_table;
    // The pixels' own attractors, which a merge of tiles finds again from their pixels.
    std::vector<std::int64_t> own;
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x)
            if (const std::int32_t a = m_grid.cell(x, y).attractor; a <= -2)
                own.push_back(-2 - static_cast<std::int64_t>(a));
    std::sort(t.found.begin(), t.found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // A pixel of a tile that names no attractor of its own (escape or undecided, found again):
    // its label.
    std::vector<std::pair<std::int64_t, std::int32_t>> none;
    catalogue::visit(m_picture.kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit) {
            for (const std::int64_t pixel : own) {
                const auto it =
                    std::lower_bound(t.found.begin(), t.found.end(), pixel,
                                     [](const auto& f, std::int64_t p) { return f.first < p; });
                if (it != t.found.end() && it->first == pixel) continue;
                const int x = static_cast<int>(pixel % v.width),
                          y = static_cast<int>(pixel / v.width);
                Found f = classify(map, settingsOf(m_picture, x, y), v.depth, t.grid, &cancel);
                if (f.label > 0)
                    t.found.insert(it, {pixel, std::move(f.attractor)});
                else
                    none.emplace_back(pixel, f.label);
            }
        }
    });
    std::sort(none.begin(), none.end());
    if (cancel) return;
    // The seeds' attractors and the pixels' own, in the order of their pixels, joined and
    // numbered canonically; every pixel relabelled.
    std::vector<const Attractor*> candidates;
    for (const Attractor& a : t.attractors)
        candidates.push_back(&a);
    for (const auto& f : t.found)
        candidates.push_back(&f.second);
    std::vector<std::int32_t> number;
    std::vector<Attractor> named = nameAll(candidates, number);
    const std::size_t seeded = t.attractors.size();
    t.seedNumber.assign(number.begin(), number.begin() + static_cast<std::ptrdiff_t>(seeded));
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            Cell& c = m_grid.at(x, y);
            if (c.attractor > 0) {
                c.attractor = number[static_cast<std::size_t>(c.attractor - 1)];
            } else if (c.attractor <= -2) {
                const std::int64_t pixel = -2 - static_cast<std::int64_t>(c.attractor);
                const auto it =
                    std::lower_bound(t.found.begin(), t.found.end(), pixel,
                                     [](const auto& f, std::int64_t p) { return f.first < p; });
                if (it != t.found.end() && it->first == pixel) {
                    c.attractor = number[seeded + static_cast<std::size_t>(it - t.found.begin())];
                } else {
                    const auto lost =
                        std::lower_bound(none.begin(), none.end(),
                                         std::pair<std::int64_t, std::int32_t>{pixel, Shared});
                    c.attractor =
                        lost != none.end() && lost->first == pixel ? lost->second : Undecided;
                }
            }
            if (c.attractor > 0) ++named[static_cast<std::size_t>(c.attractor - 1)].pixels;
        }
    m_attractors = std::move(named);
    m_named.store(true);
}

namespace {

// S_b and S_bb over boxes of Box x Box pixels (Daza, Wagemakers, Georgeot, Guéry-Odelin and
// Sanjuán 2016): the boxes of a grid, or as many again and three times over at places drawn by
// a fixed sequence (the same every time), which no straight line can favour.
template <class Label>
std::pair<double, double> entropiesOf(int width, int height, const Label& label, bool drawn) {
    long boxes = 0, boundaryBoxes = 0;
    double sum = 0;
    std::vector<std::pair<std::int32_t, int>> counts;
    const auto box = [&](int bx, int by) {
        counts.clear();
        for (int y = by; y < by + Box; ++y)
            for (int x = bx; x < bx + Box; ++x) {
                const std::int32_t l = label(x, y);
                auto it = std::find_if(counts.begin(), counts.end(),
                                       [&](const auto& c) { return c.first == l; });
                if (it == counts.end())
                    counts.emplace_back(l, 1);
                else
                    ++it->second;
            }
        double e = 0;
        for (const auto& c : counts) {
            const double share = static_cast<double>(c.second) / (Box * Box);
            e -= share * std::log(share);
        }
        ++boxes;
        sum += e;
        if (counts.size() > 1) ++boundaryBoxes;
    };
    if (width < Box || height < Box) return {0, 0};
    if (drawn) {
        std::uint64_t state = 0x853c49e6748fea9bULL;
        const auto next = [&](int range) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(range));
        };
        const long count = 4L * (width / Box) * (height / Box);
        for (long i = 0; i < count; ++i) {
            const int bx = next(width - Box + 1), by = next(height - Box + 1);
            box(bx, by);
        }
    } else {
        for (int by = 0; by + Box <= height; by += Box)
            for (int bx = 0; bx + Box <= width; bx += Box)
                box(bx, by);
    }
    return {boxes > 0 ? sum / static_cast<double>(boxes) : 0,
            boundaryBoxes > 0 ? sum / static_cast<double>(boundaryBoxes) : 0};
}

// The S_bb that a smooth boundary gives in boxes of Box pixels at drawn places: straight lines at
// 32 angles, about 0.47 (1/2 for boxes of infinitely many pixels). A fractal boundary puts more of
// its boxes near an even split (Puy, Daza, Wagemakers and Sanjuán 2021); a boundary counts as
// fractal 0.12 above it, above the 0.57 of the worst straight line, one along the pixels' rows
// (which splits every box it crosses by a whole number of its six columns).
constexpr double FractalMargin = 0.12;
double smoothBoundaryEntropy() {
    static const double value = [] {
        double sum = 0;
        constexpr int Angles = 32, Side = 20 * Box;
        for (int i = 0; i < Angles; ++i) {
            const double a = 3.14159265358979 * (i + 0.5) / Angles;
            const double c = std::cos(a), s = std::sin(a);
            sum += entropiesOf(
                       Side, Side,
                       [&](int x, int y) {
                           return (x - Side / 2 + 0.37) * c + (y - Side / 2 + 0.21) * s > 0 ? 1 : 2;
                       },
                       true)
                       .second;
        }
        return sum / Angles;
    }();
    return value;
}

// The measures from labels that are any function of a pixel, inlined (a picture's pixels are
// many, and the Wada test asks for each several times).
template <class Label>
Measures measuresOfLabels(int width, int height, const Label& label) {
    Measures m;
    std::tie(m.basinEntropy, m.boundaryEntropy) = entropiesOf(width, height, label, false);
    m.fractal =
        entropiesOf(width, height, label, true).second > smoothBoundaryEntropy() + FractalMargin;

    // The uncertainty exponent: the share f(e) of pixels whose label differs from that of a
    // pixel e to the right or above, for e = 1, 2, 4, ... 16 pixels, goes as e^alpha; and the
    // box-counting dimension of the boundary (the pixels with a neighbour of another label), from
    // the boxes of 1, 2, 4, ... 16 pixels that hold some of it. Both by least squares on the
    // logarithms.
    const auto slope = [](const std::vector<std::pair<double, double>>& pts) {
        if (pts.size() < 2) return std::nan("");
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto& [x, y] : pts)
            sx += x, sy += y, sxx += x * x, sxy += x * y;
        const double n = static_cast<double>(pts.size());
        return (n * sxy - sx * sy) / (n * sxx - sx * sx);
    };
    std::vector<std::pair<double, double>> uncertain, covered;
    for (int e = 1; e <= 16; e *= 2) {
        long differ = 0, all = 0;
        for (int y = e; y < height; ++y)
            for (int x = 0; x + e < width; ++x) {
                ++all;
                const std::int32_t l = label(x, y);
                differ += l != label(x + e, y) || l != label(x, y - e);
            }
        if (differ > 0 && all > 0)
            uncertain.emplace_back(std::log(e), std::log(static_cast<double>(differ) / all));
    }
    std::vector<char> edge(static_cast<std::size_t>(width) * height, 0);
    long edges = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::int32_t l = label(x, y);
            const bool e =
                (x + 1 < width && label(x + 1, y) != l) || (y + 1 < height && label(x, y + 1) != l);
            edge[static_cast<std::size_t>(y) * width + x] = e;
            edges += e;
        }
    // From boxes of two pixels on: a line's pixels stand in steps, more of them in a box of one
    // pixel than along the line.
    for (int size = 2; size <= 32; size *= 2) {
        long holding = 0;
        for (int by = 0; by < height; by += size)
            for (int bx = 0; bx < width; bx += size) {
                bool any = false;
                for (int y = by; y < std::min(by + size, height) && !any; ++y)
                    for (int x = bx; x < std::min(bx + size, width) && !any; ++x)
                        any = edge[static_cast<std::size_t>(y) * width + x];
                holding += any;
            }
        if (holding > 0) covered.emplace_back(std::log(size), std::log(holding));
    }
    // f(e) ~ e^alpha; the boundary's dimension is 2 - alpha as well, here measured apart.
    m.uncertaintyExponent = edges > 0 ? slope(uncertain) : std::nan("");
    m.boundaryDimension = edges > 0 ? -slope(covered) : std::nan("");

    // Wada (the merging method of Daza et al. 2018): with three basins or more, the boundary of
    // each basin against all the others taken together, widened by a pixel, covers the whole
    // boundary.
    std::vector<std::int32_t> labels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (const std::int32_t l = label(x, y);
                std::find(labels.begin(), labels.end(), l) == labels.end())
                labels.push_back(l);
    if (labels.size() >= 3 && edges > 0) {
        bool wada = true;
        for (const std::int32_t k : labels) {
            // The pixels of the boundary of k against the rest.
            std::vector<char> of(edge.size(), 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool in = label(x, y) == k;
                    const bool e = (x + 1 < width && (label(x + 1, y) == k) != in) ||
                                   (y + 1 < height && (label(x, y + 1) == k) != in);
                    of[static_cast<std::size_t>(y) * width + x] = e;
                }
            long missed = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    if (!edge[static_cast<std::size_t>(y) * width + x]) continue;
                    bool near = false;
                    for (int dy = -1; dy <= 1 && !near; ++dy)
                        for (int dx = -1; dx <= 1 && !near; ++dx) {
                            const int u = x + dx, w = y + dy;
                            near = u >= 0 && u < width && w >= 0 && w < height &&
                                   of[static_cast<std::size_t>(w) * width + u];
                        }
                    missed += !near;
                }
            if (static_cast<double>(missed) > 0.05 * static_cast<double>(edges)) wada = false;
        }
        m.wada = wada ? 1 : 0;
    }
    return m;
}

} // namespace

Measures measuresOf(int width, int height, const std::function<std::int32_t(int, int)>& label) {
    return measuresOfLabels(width, height, label);
}

Measures measuresOf(const Basins& b) {
    return measuresOfLabels(b.width(), b.height(),
                            [&](int x, int y) { return b.cell(x, y).attractor; });
}

QRgb colourOf(std::int32_t label) {
    if (label == Escape) return qRgb(255, 255, 255);
    if (label < 0) return qRgb(0xf4, 0xee, 0xc8);
    // The periods' colours, lightened: the attractors drawn over them in their full colour.
    const QRgb c = plane::periodColour((label - 1) % 64 + 1);
    const auto light = [](int v) { return 255 - (255 - v) * 55 / 100; };
    return qRgb(light(qRed(c)), light(qGreen(c)), light(qBlue(c)));
}

QRgb attractorColour(std::int32_t label) {
    const QRgb c = plane::periodColour((label - 1) % 64 + 1);
    return qRgb(qRed(c) * 6 / 10, qGreen(c) * 6 / 10, qBlue(c) * 6 / 10);
}

QSize pictureSize(const BasinsView& v) {
    constexpr int LegendHeight = 340;
    return {v.width + axes::BandWidth + LegendWidth,
            std::max(v.height + axes::BandHeight, LegendHeight)};
}

void drawPixels(QImage& image, const Basins& b, int firstRow, int endRow) {
    const int k = std::max(1, static_cast<int>(std::lround(image.devicePixelRatio())));
    for (int y = firstRow; y < endRow; ++y)
        for (int row = y * k; row < (y + 1) * k; ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int x = 0; x < b.width(); ++x)
                std::fill(line + x * k, line + (x + 1) * k, colourOf(b.cell(x, y).attractor));
        }
}

namespace {

// The attractors over their basins: their points, a cycle's as small squares.
void drawAttractors(QImage& image, const Basins& b) {
    const BasinsView& v = b.view();
    const int k = std::max(1, static_cast<int>(std::lround(image.devicePixelRatio())));
    const double sx = (v.width - 1) / (v.pRange.to - v.pRange.from),
                 sy = (v.height - 1) / (v.qRange.to - v.qRange.from);
    for (std::size_t i = 0; i < b.attractors().size(); ++i) {
        const Attractor& a = b.attractors()[i];
        const QRgb colour = attractorColour(static_cast<std::int32_t>(i + 1));
        const int half = a.orbitClass == OrbitClass::Periodic ? 1 : 0;
        for (const maps::Point q : a.points) {
            const double fx = std::round((q.x - v.pRange.from) * sx),
                         fy = std::round((v.qRange.to - q.y) * sy);
            if (!(fx >= 0 && fx < v.width && fy >= 0 && fy < v.height)) continue;
            const int x = static_cast<int>(fx), y = static_cast<int>(fy);
            for (int dy = -half; dy <= half; ++dy)
                for (int dx = -half; dx <= half; ++dx) {
                    const int u = x + dx, w = y + dy;
                    if (u < 0 || u >= v.width || w < 0 || w >= v.height) continue;
                    for (int row = w * k; row < (w + 1) * k; ++row) {
                        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
                        std::fill(line + u * k, line + (u + 1) * k, colour);
                    }
                }
        }
    }
}

QString className(const Attractor& a) {
    switch (a.orbitClass) {
    case OrbitClass::Periodic:
        return QStringLiteral("Zyklus der Periode %1").arg(a.period);
    case OrbitClass::Quasiperiodic:
        return QStringLiteral("quasiperiodisch");
    default:
        return QStringLiteral("chaotisch");
    }
}

} // namespace

void drawLegend(QImage& image, const Basins& b) {
    if (b.complete()) drawAttractors(image, b);
    QPainter p(&image);
    drawLegend(p, image.deviceIndependentSize().toSize(), b);
}

void drawLegend(QPainter& p, QSize size, const Basins& b) {
    const BasinsView& v = b.view();
    const QRect strip = axes::drawPlotFrame(p, size, {v.width, v.height}, v.pRange, v.qRange,
                                            QStringLiteral("xo"), QStringLiteral("yo"));
    const int left = strip.left() + 10;
    int y = 16;
    const auto line = [&](const QString& text, int indent = 0) {
        p.drawText(left + indent, y, text);
        y += 15;
    };
    line(QStringLiteral("Einzugsgebiete"));
    line(QString::fromUtf8(catalogue::entryName(b.picture().kind)));
    line(QStringLiteral("T = %1, K = %2").arg(v.depth.transient).arg(v.depth.steps));
    y += 8;
    const double all = static_cast<double>(v.width) * v.height;
    long escape = 0, undecided = 0;
    if (b.complete())
        for (int yy = 0; yy < v.height; ++yy)
            for (int x = 0; x < v.width; ++x) {
                const std::int32_t a = b.cell(x, yy).attractor;
                escape += a == Escape;
                undecided += a < 0;
            }
    const auto share = [&](double n) { return shortText(100 * n / all, 3) + QStringLiteral(" %"); };
    const auto swatch = [&](QRgb colour, const QString& text) {
        p.fillRect(left, y - 10, 12, 12, QColor(colour));
        p.drawRect(left, y - 10, 12, 12);
        line(text, 18);
    };
    const std::size_t shown = std::min<std::size_t>(b.attractors().size(), 10);
    for (std::size_t i = 0; i < shown; ++i) {
        const Attractor& a = b.attractors()[i];
        const auto id = static_cast<std::int32_t>(i + 1);
        swatch(colourOf(id),
               QStringLiteral("%1: %2").arg(id).arg(className(a)) +
                   (b.complete() ? QStringLiteral(", ") + share(a.pixels) : QString()));
        line(QStringLiteral("(%1; %2), λ1 = %3")
                 .arg(shortText(a.point.x, 4), shortText(a.point.y, 4), shortText(a.lambda1, 3)),
             18);
    }
    if (b.attractors().size() > shown)
        line(QStringLiteral("… %1 weitere").arg(b.attractors().size() - shown), 18);
    swatch(colourOf(Escape), QStringLiteral("entweicht") +
                                 (b.complete() ? QStringLiteral(", ") + share(escape) : QString()));
    swatch(colourOf(Undecided),
           QStringLiteral("unentschieden") +
               (b.complete() ? QStringLiteral(", ") + share(undecided) : QString()));
    if (!b.complete()) return;
    const Measures m = measuresOf(b);
    y += 8;
    line(QStringLiteral("S_b = %1, S_bb = %2")
             .arg(shortText(m.basinEntropy, 3), shortText(m.boundaryEntropy, 3)));
    line(m.fractal ? QStringLiteral("Rand fraktal") : QStringLiteral("Rand glatt"));
    if (std::isfinite(m.uncertaintyExponent))
        line(QStringLiteral("α = %1, Randdimension %2")
                 .arg(shortText(m.uncertaintyExponent, 3), shortText(m.boundaryDimension, 3)));
    if (m.wada >= 0) line(m.wada ? QStringLiteral("Wada: ja") : QStringLiteral("Wada: nein"));
    if (v.fast)
        line(QStringLiteral("schnell: %1 von %2 Proben abweichend")
                 .arg(b.auditDisagree())
                 .arg(b.auditSample()));
}

QImage picture(const Basins& b, QPainter* vectors) {
    QImage image(pictureSize(b.view()), QImage::Format_RGB32);
    image.fill(Qt::white);
    drawPixels(image, b, 0, b.height());
    if (vectors) {
        if (b.complete()) drawAttractors(image, b);
        drawLegend(*vectors, image.size(), b);
    } else {
        drawLegend(image, b);
    }
    return image;
}

void writeData(const Basins& b, bool npy, const std::function<void(const QByteArray&)>& out) {
    const BasinsView& v = b.view();
    if (npy) {
        out(npy::header({{"p", "<f8"}, {"q", "<f8"}, {"attractor", "<i4"}, {"steps", "<i4"}},
                        {v.height, v.width}));
    } else {
        out("p,q,attractor,steps\n");
    }
    for (int y = 0; y < v.height; ++y) {
        QByteArray row;
        for (int x = 0; x < v.width; ++x) {
            const Cell& c = b.cell(x, y);
            if (npy) {
                npy::put(row, pOf(v, x));
                npy::put(row, qOf(v, y));
                npy::put(row, c.attractor);
                npy::put(row, static_cast<std::int32_t>(c.steps));
            } else {
                row += QByteArray::fromStdString(numtext::roundTrip(pOf(v, x))) + ',' +
                       QByteArray::fromStdString(numtext::roundTrip(qOf(v, y))) + ',' +
                       QByteArray::number(c.attractor) + ',' + QByteArray::number(c.steps) + '\n';
            }
        }
        out(row);
    }
}

QByteArray summaryJson(const Basins& b) {
    const auto real = [](double v) {
        return std::isfinite(v) ? QByteArray::fromStdString(numtext::roundTrip(v))
                                : QByteArray("null");
    };
    const double all = static_cast<double>(b.width()) * b.height();
    long escape = 0, undecided = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            escape += b.cell(x, y).attractor == Escape;
            undecided += b.cell(x, y).attractor < 0;
        }
    QByteArray json = "{\"attractors\": [";
    for (std::size_t i = 0; i < b.attractors().size(); ++i) {
        const Attractor& a = b.attractors()[i];
        if (i > 0) json += ", ";
        json += "{\"id\": " + QByteArray::number(static_cast<int>(i + 1));
        json += ", \"class\": \"" + QByteArray(analysis::className(a.orbitClass)) + '"';
        json +=
            ", \"period\": " + (a.orbitClass == OrbitClass::Periodic ? QByteArray::number(a.period)
                                                                     : QByteArray("null"));
        json += ", \"point\": [" + real(a.point.x) + ", " + real(a.point.y) + "]";
        json += ", \"lambda1\": " + real(a.lambda1);
        json += ", \"share\": " + real(static_cast<double>(a.pixels) / all) + "}";
    }
    json += "], \"escape\": " + real(escape / all);
    json += ", \"undecided\": " + real(undecided / all);
    const Measures m = measuresOf(b);
    json += ", \"measures\": {\"basinEntropy\": " + real(m.basinEntropy);
    json += ", \"boundaryEntropy\": " + real(m.boundaryEntropy);
    json += ", \"fractalTest\": \"" + QByteArray(m.fractal ? "fractal" : "smooth") + '"';
    json += ", \"uncertaintyExponent\": " + real(m.uncertaintyExponent);
    json += ", \"boundaryDimension\": " + real(m.boundaryDimension);
    json +=
        ", \"wada\": " + (m.wada < 0 ? QByteArray("null") : QByteArray(m.wada ? "true" : "false"));
    json += "}";
    if (b.view().fast)
        json += ", \"audit\": {\"sample\": " + QByteArray::number(b.auditSample()) +
                ", \"disagree\": " +
                real(b.auditSample() > 0 ? static_cast<double>(b.auditDisagree()) / b.auditSample()
                                         : 0) +
                "}";
    json += "}";
    return json;
}

} // namespace basins
