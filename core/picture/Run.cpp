#include "Run.h"

#include "Catalogue.h"
#include "Mapping.h"
#include "Ticks.h"
#include "Walk.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace run {

namespace {

using xmath::Checked;
using xmath::Unchecked;

constexpr std::uint32_t BlackPixel = 0xFF000000u;
constexpr std::uint32_t RepaintMs = 40;
constexpr long long PaceMask = 0x3FFF; // look at the clock every 16384 points

// The run's PlotPoint: the window and the raster stay the same for the whole run, so they are
// taken once; a pixel value off the raster (also beyond 32 bits) sets nothing. A counting
// plotter adds a hit to the pixel's count instead of setting it black; one that need not keep the
// list of visited pixels (a picture that is visited all over) only counts.
enum class Sink { Black, Counts, CountsOnly };

template <class Axis, Sink To = Sink::Black>
struct Plotter {
    gfx::Raster r;
    density::HitSink hits;
    long double xa, xe, ya, ye;
    Axis columns, rows;

    Plotter(const gfx::Raster& raster, density::HitSink sink, const Settings& s)
        : r(raster), hits(sink), xa(s.xa), xe(s.xe), ya(s.ya), ye(s.ye),
          columns(Axis::columns(xa, xe, r.width)), rows(Axis::rowsOf(ya, ye, r.height)) {}

    // Near-ties take the division. An orbit that settles on such a point (a fixed point at the
    // origin, say) asks for the same few again and again, from both sides. The division depends
    // on the value only through its difference to the window's edge, and monotonically: when two
    // differences give the same pixel, every difference between them does. Two such ranges are
    // kept per axis.
    struct TieCache {
        long double lo[2] = {std::numeric_limits<long double>::infinity(),
                             std::numeric_limits<long double>::infinity()};
        long double hi[2] = {-std::numeric_limits<long double>::infinity(),
                             -std::numeric_limits<long double>::infinity()};
        long long pixel[2] = {0, 0};
        int next = 0;

        long double lastKey = std::numeric_limits<long double>::quiet_NaN();
        long long lastPixel = 0;

        template <class Exact>
        long long get(long double key, Exact exact) {
            if (key == lastKey) return lastPixel;
            lastKey = key;
            lastPixel = lookup(key, exact);
            return lastPixel;
        }

        template <class Exact>
        long long lookup(long double key, Exact exact) {
            for (int s = 0; s < 2; ++s)
                if (lo[s] <= key && key <= hi[s]) return pixel[s];
            const long long v = exact();
            for (int s = 0; s < 2; ++s)
                if (pixel[s] == v && lo[s] <= hi[s]) {
                    lo[s] = std::min(lo[s], key);
                    hi[s] = std::max(hi[s], key);
                    return v;
                }
            lo[next] = hi[next] = key;
            pixel[next] = v;
            next ^= 1;
            return v;
        }
    };
    mutable TieCache rowTies, colTies;

    [[gnu::always_inline]] long long row(double y) const {
        long long v;
        if (rows.pixel(y, v)) return v;
        return rowTies.get(ye - y,
                           [&] { return mapping::screenY<Unchecked>(y, ya, ye, r.height); });
    }
    [[gnu::always_inline]] long long column(double x) const {
        long long v;
        if (columns.pixel(x, v)) return v;
        return colTies.get(x - xa, [&] { return mapping::screenX<Unchecked>(x, xa, xe, r.width); });
    }

    template <class K>
    [[gnu::always_inline]] void locate(maps::Point p, long long& row, long long& col) const {
        if constexpr (std::is_same_v<K, Unchecked>) {
            row = this->row(p.y);
            col = column(p.x);
        } else {
            row = mapping::screenY<K>(p.y, ya, ye, r.height);
            col = mapping::screenX<K>(p.x, xa, xe, r.width);
        }
    }
    void set(long long row, long long col) const {
        if (static_cast<unsigned long long>(col) < static_cast<unsigned long long>(r.width) &&
            static_cast<unsigned long long>(row) < static_cast<unsigned long long>(r.height)) {
            if constexpr (To == Sink::Counts) {
                hits.add(row * r.stride + col);
            } else if constexpr (To == Sink::CountsOnly) {
                hits.count(row * r.stride + col);
            } else {
                r.bits[row * r.stride + col] = BlackPixel;
            }
        }
    }
    // The same pixel set `times` times over.
    void set(long long row, long long col, long long times) const {
        if constexpr (To == Sink::Black) {
            set(row, col);
        } else if (static_cast<unsigned long long>(col) <
                       static_cast<unsigned long long>(r.width) &&
                   static_cast<unsigned long long>(row) <
                       static_cast<unsigned long long>(r.height)) {
            hits.add(row * r.stride + col, times);
        }
    }
};

class Pacer {
  public:
    explicit Pacer(const Progress& fn) : m_fn(fn), m_last(ticks::now()) {}
    // False when the run is to stop.
    bool tick(long long done, long long total) {
        if (!m_fn || ticks::now() - m_last < RepaintMs) return true;
        const bool go = m_fn(static_cast<double>(done) / static_cast<double>(total));
        m_last = ticks::now();
        return go;
    }

  private:
    const Progress& m_fn;
    std::uint32_t m_last;
};

// The curve as an orbit whose next point depends on the step number alone: step k gives the
// point k + 1, so the loop plots points 1 to n.
struct CurveStep {
    static constexpr bool autonomous = false;
    template <class K>
    maps::Point apply(maps::Point, std::int32_t k) const {
        return maps::Lissajous::at<K>(static_cast<long long>(k) + 1);
    }
};

struct Pixel {
    long long row, col;
};

// What the walk of a run does with each point: the pixels of a batch are kept until its fault
// test has passed; in the checked replay each point is set as soon as it is mapped.
template <class Plotter>
struct Plotting {
    static constexpr bool bounded = false;
    static constexpr bool skipsCycles = true;
    static bool beyond(maps::Point) { return false; }
    const Plotter& plot;
    alignas(64) Pixel pixels[walk::Batch];

    struct Local {};
    Local local() const { return {}; }
    void keep(const Local&) {}

    template <class K>
    [[gnu::always_inline]] void at(Local&, maps::Point p, int b) {
        if constexpr (std::is_same_v<K, Unchecked>) {
            plot.template locate<Unchecked>(p, pixels[b].row, pixels[b].col);
        } else {
            long long row, col;
            plot.template locate<Checked>(p, row, col);
            plot.set(row, col);
        }
    }
    bool settle(Local&, int count) {
        for (int b = 0; b < count; ++b)
            plot.set(pixels[b].row, pixels[b].col);
        return true;
    }
    void undo() {}
    // The cycle's points were mapped without a fault before.
    void cycle(Local&, const maps::Point* c, int period, long long times) {
        for (int q = 0; q < period; ++q) {
            const long long visits = walk::visitsOf(q, period, times);
            if (visits == 0) continue;
            long long row, col;
            plot.template locate<Unchecked>(c[q], row, col);
            plot.set(row, col, visits);
        }
    }
};

// Points at.done + 1 to at.done + n of the orbit from `at`, which is left at the point after the
// last one drawn (after fewer where the run was stopped; at.done counts them).
template <class Stepper, class Plotter>
Outcome orbitLoop(const Stepper& st, Position& at, std::int32_t n, const Plotter& plot,
                  Pacer& pacer) {
    if (n <= 0) return Outcome::Done;
    Plotting<Plotter> plotting{plot, {}};
    long long drawn = n;
    // The clock every 16384 points; after every batch where steps are slow (short batches).
    const auto pace = [&](long long done) {
        if constexpr (!walk::SlowOf<Stepper>::value)
            if (((done - 1) & PaceMask) >= walk::Batch) return true;
        if (pacer.tick(done, n)) return true;
        drawn = done;
        return false;
    };
    const walk::Outcome o = walk::walk(st, at.point, at.done + 1LL, n, plotting, pace);
    at.done += static_cast<std::int32_t>(drawn);
    return o == walk::Outcome::Done ? Outcome::Done : Outcome::Stopped;
}

template <class Plotter>
[[gnu::noinline]] void replayColumn(const maps::Params& p, std::int32_t i, const Plotter& plot) {
    fpu::clear();
    const double X = maps::Tapete::x<Checked>(p, i);
    for (std::int32_t j = 1; j <= 1000; ++j) {
        const double Y = maps::Tapete::y<Checked>(p, j);
        if ((maps::Tapete::sum<Checked>(X, Y) & 1) != 0) continue;
        long long row, col;
        plot.template locate<Checked>({X, Y}, row, col);
        plot.set(row, col);
    }
}

// The grid repeats the same 1000 values of Y in every column, and c / d is the same for every
// point: Y, Y * Y and the pixel row of each Y are taken once per run, X, X * X and the pixel
// column once per column. These are the very values the stated order computes, so the picture
// is the same. Faults: the flags are tested after the table and after each column; on a fault
// bit a column is done again checked, computing everything afresh in the stated order, which
// throws at the first faulting operation. A row whose mapping raised a flag is marked, and a
// column that would plot on it is done again checked too.
constexpr long long BadRow = std::numeric_limits<long long>::min();

// Columns at.done + 1 to at.done + n.
template <class Plotter>
Outcome tapete(const maps::Params& p, Position& at, std::int32_t n, const Plotter& plot,
               Pacer& pacer) {
    if (n <= 0) return Outcome::Done;
    using E = xmath::Ext<Unchecked>;
    const E spacing = E(p.c) / E(p.d);
    alignas(64) long double yy[1000];
    alignas(64) long long rows[1000];
    for (int j = 0; j < 1000; ++j) {
        double Y = xmath::toDouble(E(p.b) + spacing * E(static_cast<long double>(j + 1)));
        yy[j] = (E(Y) * E(Y)).v;
        fpu::pin(Y);
        const unsigned short before = fpu::pendingAfter(yy[j]);
        long long row = plot.row(Y);
        if (fpu::pendingAfter(row) && !before) {
            row = BadRow;
            fpu::clear();
        }
        rows[j] = row;
    }
    // Y itself faulted: the first column throws where the stated order does.
    if (fpu::pendingAfter()) replayColumn(p, 1, plot);

    alignas(64) long long shown[1000];
    const long long first = at.done + 1LL, last = at.done + static_cast<long long>(n);
    for (long long i = first; i <= last; ++i) {
        double X = xmath::toDouble(E(p.a) + spacing * E(static_cast<long double>(i)));
        const long double xx = (E(X) * E(X)).v;
        long long col = plot.column(X);
        bool onBadRow = false;
        for (int j = 0; j < 1000; ++j) {
            const long long sum = xmath::trunc64(E(xx) + E(yy[j]));
            const bool even = (sum & 1) == 0;
            shown[j] = even ? rows[j] : -1;
            onBadRow |= even && rows[j] == BadRow;
        }
        if (fpu::pendingAfter(X, col) || onBadRow) {
            replayColumn(p, static_cast<std::int32_t>(i), plot);
        } else {
            for (int j = 0; j < 1000; ++j)
                plot.set(shown[j], col);
        }
        at.done = static_cast<std::int32_t>(i);
        if ((i & 15) == 0 && !pacer.tick(i - first + 1, n)) return Outcome::Stopped;
    }
    return Outcome::Done;
}

} // namespace

double TickStep(double v) {
    if (v < 0.01) return xmath::roundToPow10(v, -3);
    if (v < 0.1) return xmath::roundToPow10(v, -2);
    if (v < 1) return xmath::roundToPow10(v, -1);
    if (v < 10) return xmath::roundToPow10(v, 0);
    if (v < 100) return xmath::roundToPow10(v, 1);
    if (v < 1000) return xmath::roundToPow10(v, 2);
    if (v < 10000) return xmath::roundToPow10(v, 3);
    return v;
}

namespace {

template <Sink To>
Outcome runKind(MapKind kind, const Settings& s, const gfx::Raster& raster, density::HitSink counts,
                Pacer& pacer, Position& at) {
    // Cheap maps keep the pixel mapping on the x87 beside them; maps whose own arithmetic is long
    // leave it to SSE, which works in parallel (see bench/).
    const Plotter<mapping::FastAxisX87, To> x87(raster, counts, s);
    const Plotter<mapping::FastAxisSse, To> sse(raster, counts, s);
    // A degenerate window makes the factors infinite; that is no fault of its own (the exact
    // mapping of the first point raises it), and nothing may be left for the overlay after a run
    // without points.
    fpu::clear();
    const maps::Params p = maps::paramsOf(s);
    Outcome outcome = Outcome::Done;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        const auto& plot = [&]() -> const auto& {
            if constexpr (M::row.longArithmetic)
                return sse;
            else
                return x87;
        }
        ();
        if constexpr (M::family == catalogue::Family::Orbit) {
            if (at.done == 0) at.point = {s.xo, s.yo};
            outcome = orbitLoop(walk::MapStep<M>(map, p), at, s.n, plot, pacer);
        } else if constexpr (M::family == catalogue::Family::Grid) {
            outcome = tapete(p, at, s.n, plot, pacer);
        } else {
            if (at.done == 0) at.point = M::template at<Checked>(1);
            outcome = orbitLoop(CurveStep{}, at, s.n, plot, pacer);
        }
    });
    return outcome;
}

} // namespace

Outcome iterate(MapKind kind, const Settings& s, const gfx::Raster& raster,
                const Progress& onProgress, density::HitCounts* hits, Position* at) {
    fpu::clear();
    Pacer pacer(onProgress);
    Position here = at ? *at : Position{};
    Settings chunk = s;
    // An orbit draws at most 2^31 - 1 points.
    chunk.n = static_cast<std::int32_t>(std::min<long long>(
        s.n, std::numeric_limits<std::int32_t>::max() - static_cast<long long>(here.done)));
    Outcome o;
    if (!hits) {
        o = runKind<Sink::Black>(kind, chunk, raster, {}, pacer, here);
    } else if (catalogue::isGrid(kind)) {
        // The grid of "Tapete" visits the picture all over: its pixels are not listed.
        hits->visitAll();
        o = runKind<Sink::CountsOnly>(kind, chunk, raster, hits->sink(), pacer, here);
    } else {
        o = runKind<Sink::Counts>(kind, chunk, raster, hits->sink(), pacer, here);
    }
    if (at) *at = here;
    return o;
}

} // namespace run
