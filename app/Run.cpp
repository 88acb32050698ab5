/*
 * Draws one map into a raster as single black pixels. iterate copies what the run needs out of the
 * settings and hands it to a loop: orbitLoop feeds each point into the next step, while tapete and
 * curve compute each point from its index alone. The loops calculate with Unchecked and ask once
 * per point whether a fault is pending. If one is, a replay function repeats just that point with
 * Checked, so an exception comes from the exact operation that failed. Between points the loops
 * let a Pacer call the progress callback.
 */
#include "Run.h"

#include "Maps.h"
#include "Mapping.h"
#include "Ticks.h"

namespace run {

namespace {

using xmath::Checked;
using xmath::Unchecked;

constexpr std::uint32_t BlackPixel = 0xFF000000u;
constexpr std::uint32_t RepaintMs = 40;
constexpr long long PaceMask = 0x3FFF; // look at the clock every 16384 points

// The run's PlotPoint: the window and the raster stay the same for the whole run, so they are
// taken once; a pixel value off the raster (also beyond 32 bits) sets nothing.
struct Plotter {
    gfx::Raster r;
    long double xa, xe, ya, ye;

    template <class K>
    void locate(maps::Point p, long long& row, long long& col) const {
        row = mapping::screenY<K>(p.y, ya, ye, r.height);
        col = mapping::screenX<K>(p.x, xa, xe, r.width);
    }
    // The casts turn negative values into huge ones, so one comparison per axis covers both ends:
    // column -1 becomes 2^64 - 1 and fails against the width. The stride counts pixels, not bytes.
    void set(long long row, long long col) const {
        if (static_cast<unsigned long long>(col) < static_cast<unsigned long long>(r.width) &&
            static_cast<unsigned long long>(row) < static_cast<unsigned long long>(r.height))
            r.bits[row * r.stride + col] = BlackPixel;
    }
};

// Spaces the progress calls at least RepaintMs apart. It keeps a reference to the callback, which
// must outlive it; an empty callback is never called.
class Pacer {
public:
    explicit Pacer(const std::function<void()>& fn) : m_fn(fn), m_last(ticks::now()) {}
    void tick() {
        if (!m_fn || ticks::now() - m_last < RepaintMs) return;
        m_fn();
        // Read again after the callback, so the time it took does not count towards the next
        // interval.
        m_last = ticks::now();
    }

private:
    const std::function<void()>& m_fn;
    std::uint32_t m_last;
};

// OrbitStep and Henon2Step offer the same apply, so orbitLoop and replayStep work with either; K
// selects checked or unchecked arithmetic.
template <int Kind>
struct OrbitStep {
    maps::Params p;
    template <class K>
    maps::Point apply(maps::Point pt, std::int32_t k) const {
        return maps::step<K, Kind>(p, pt, k);
    }
};

struct Henon2Step {
    maps::Rotation r;
    template <class K>
    maps::Point apply(maps::Point pt, std::int32_t) const {
        return maps::henon2Step<K>(r, pt);
    }
};

// A fault bit came up somewhere in this step: do it again testing after every operation, so the
// first faulting operation throws; the pixel is set only when its mapping went through.
template <class Stepper>
[[gnu::noinline]] maps::Point replayStep(const Stepper& st, maps::Point pt, std::int32_t k,
                                         const Plotter& plot) {
    // The old bits must go first, or the first checked operation would be blamed for them.
    fpu::clear();
    long long row, col;
    plot.locate<Checked>(pt, row, col);
    plot.set(row, col);
    return st.template apply<Checked>(pt, k);
}

template <class Stepper>
void orbitLoop(const Stepper& st, maps::Point pt, std::int32_t n, const Plotter& plot,
               Pacer& pacer) {
    // The counter is wider than n, so the loop also ends when n is the largest 32-bit value. The
    // start point is the first one drawn; the point after the last step is computed but not drawn.
    for (long long i = 1; i <= n; ++i) {
        const auto k = static_cast<std::int32_t>(i);
        long long row, col;
        plot.locate<Unchecked>(pt, row, col);
        maps::Point next = st.template apply<Unchecked>(pt, k);
        if (fpu::pendingAfter(row, col, next.x, next.y)) {
            next = replayStep(st, pt, k, plot);
        } else {
            plot.set(row, col);
        }
        pt = next;
        if ((i & PaceMask) == 0) pacer.tick();
    }
}

[[gnu::noinline]] void replayTapete(const maps::Params& p, std::int32_t i, std::int32_t j,
                                    const Plotter& plot) {
    fpu::clear();
    const double X = maps::tapeteX<Checked>(p, i);
    const double Y = maps::tapeteY<Checked>(p, j);
    if ((maps::tapeteSum<Checked>(X, Y) & 1) != 0) return;
    long long row, col;
    plot.locate<Checked>({X, Y}, row, col);
    plot.set(row, col);
}

void tapete(const maps::Params& p, std::int32_t n, const Plotter& plot, Pacer& pacer) {
    for (long long i = 1; i <= n; ++i) {
        double X = maps::tapeteX<Unchecked>(p, static_cast<std::int32_t>(i));
        for (std::int32_t j = 1; j <= 1000; ++j) {
            double Y = maps::tapeteY<Unchecked>(p, j);
            long long sum = maps::tapeteSum<Unchecked>(X, Y);
            // A point with an odd sum is never located, and the -1 left here makes set skip it.
            long long row = -1, col = -1;
            if ((sum & 1) == 0) plot.locate<Unchecked>({X, Y}, row, col);
            if (fpu::pendingAfter(X, Y, sum, row, col))
                replayTapete(p, static_cast<std::int32_t>(i), j, plot);
            else
                plot.set(row, col);
        }
        if ((i & 15) == 0) pacer.tick();
    }
}

[[gnu::noinline]] void replayCurve(std::int32_t i, const Plotter& plot) {
    fpu::clear();
    const maps::Point q = maps::lissajous<Checked>(i);
    long long row, col;
    plot.locate<Checked>(q, row, col);
    plot.set(row, col);
}

void curve(std::int32_t n, const Plotter& plot, Pacer& pacer) {
    for (long long i = 1; i <= n; ++i) {
        maps::Point q = maps::lissajous<Unchecked>(static_cast<std::int32_t>(i));
        long long row, col;
        plot.locate<Unchecked>(q, row, col);
        if (fpu::pendingAfter(q.x, q.y, row, col))
            replayCurve(static_cast<std::int32_t>(i), plot);
        else
            plot.set(row, col);
        if ((i & PaceMask) == 0) pacer.tick();
    }
}

} // namespace

// Rounds v to its leading digit: 0.034 is below 0.1 and goes to hundredths, 0.03; 347 goes to
// hundreds, 300. From 10000 on, v comes back unchanged.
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

double MiraF(double t) { return maps::MiraF<Checked>(IterationSettings.a, t); }

void iterate(int kind, const Settings& s, const gfx::Raster& raster,
             const std::function<void()>& onProgress) {
    // Bits left from earlier work would send the first point into a needless replay.
    fpu::clear();
    const Plotter plot{raster, s.xa, s.xe, s.ya, s.ye};
    Pacer pacer(onProgress);
    const maps::Params p{s.a, s.b, s.c, s.d};
    const maps::Point start{s.xo, s.yo};
    switch (kind) {
    case 0:
        return orbitLoop(OrbitStep<0>{p}, start, s.n, plot, pacer);
    case 1:
        return orbitLoop(OrbitStep<1>{p}, start, s.n, plot, pacer);
    case 2:
        return orbitLoop(OrbitStep<2>{p}, start, s.n, plot, pacer);
    case 3:
        return orbitLoop(OrbitStep<3>{p}, start, s.n, plot, pacer);
    case 4:
        return orbitLoop(OrbitStep<4>{p}, start, s.n, plot, pacer);
    case 5:
        return tapete(p, s.n, plot, pacer);
    case 6:
        return orbitLoop(OrbitStep<6>{p}, start, s.n, plot, pacer);
    case 7:
        return orbitLoop(OrbitStep<7>{p}, start, s.n, plot, pacer);
    case 8:
        return curve(s.n, plot, pacer);
    case 9:
        return orbitLoop(OrbitStep<9>{p}, start, s.n, plot, pacer);
    case 10:
        return orbitLoop(OrbitStep<10>{p}, start, s.n, plot, pacer);
    case 11:
        return orbitLoop(OrbitStep<11>{p}, start, s.n, plot, pacer);
    case 12:
        // The rotation depends on a alone, so it is computed once, with checks, before the loop
        // starts.
        return orbitLoop(Henon2Step{maps::rotationOf<Checked>(s.a)}, start, s.n, plot, pacer);
    default:
        return;
    }
}

} // namespace run
