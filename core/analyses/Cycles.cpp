#include "Cycles.h"

#include "AnalysisKernel.h"
#include "Catalogue.h"
#include "Fpu.h"
#include "Npy.h"
#include "NumText.h"
#include "Pool.h"
#include "WideStep.h"

#include <algorithm>
#include <cmath>

namespace cycles {

namespace {

using maps::WidePoint;

// A 2 x 2 matrix: xx, xy, yx, yy.
using Matrix = std::array<long double, 4>;

Matrix product(const maps::Jacobian& J, const Matrix& m) {
    return {J.xx * m[0] + J.xy * m[2], J.xx * m[1] + J.xy * m[3], J.yx * m[0] + J.yy * m[2],
            J.yx * m[1] + J.yy * m[3]};
}

long double size(WidePoint p) {
    return 1 + std::max(std::fabs(p.x), std::fabs(p.y));
}
long double apart(WidePoint a, WidePoint b) {
    return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
}
bool lessPoint(WidePoint a, WidePoint b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}
using widestep::rounded;

// Solves m z = r; false where m is singular.
bool solve(const Matrix& m, long double rx, long double ry, long double& zx, long double& zy) {
    const long double det = m[0] * m[3] - m[1] * m[2];
    if (!(det != 0) || !std::isfinite(det)) return false;
    zx = (m[3] * rx - m[1] * ry) / det;
    zy = (m[0] * ry - m[2] * rx) / det;
    return std::isfinite(zx) && std::isfinite(zy);
}

// The eight transformations of Schmelcher and Diakonos in the plane: the orthogonal matrices
// with one entry of +1 or -1 in every row and column (given transposed, as they are used).
constexpr std::array<Matrix, 8> Transformations{{{1, 0, 0, 1},
                                                 {1, 0, 0, -1},
                                                 {-1, 0, 0, 1},
                                                 {-1, 0, 0, -1},
                                                 {0, 1, 1, 0},
                                                 {0, 1, -1, 0},
                                                 {0, -1, 1, 0},
                                                 {0, -1, -1, 0}}};

// Davidchack and Lai's step x + (beta |g| C^T - G)^-1 g: Newton's where g is small, stabilised
// by C far from the cycle. Two values of beta: with one alone Henon's period 20 lacks orbits.
constexpr long double Betas[] = {1, 10};
constexpr int SearchIterations = 80;
// A fixed point of f^p is taken to Newton's polish where g is this small.
constexpr long double Caught = 1e-10L;
// A step of the search this small (relative) ends it too.
constexpr long double Settled = 1e-14L;
// The polish ends at this residual (the 80 bits' rounding, a little more where the map's terms
// cancel).
constexpr long double Polished = 1e-18L;
constexpr int PolishIterations = 12;
// A polished orbit whose residual is still beyond this has not converged.
constexpr long double Converged = 1e-12L;
// det(I - M) = (1 - m1)(1 - m2) this near 0: a multiplier at +1.
constexpr long double NotIsolated = 1e-9L;
// Two orbits are one where every point of one lies this near to its point of the other, in
// their cyclic order.
constexpr long double SameOrbit = 1e-10L;
// The grid of seeds over the region.
constexpr int SeedGrid = 32;

// The map's step at 80 bits with f^p, for one thread.
template <class M>
struct Stepper : widestep::WideStep<M> {
    using widestep::WideStep<M>::step;
    using widestep::WideStep<M>::jacobian;
    // f^p(z) and the product of the Jacobians along it; false where the orbit leaves the bound.
    bool around(WidePoint z, int p, WidePoint& end, Matrix& m) const {
        m = {1, 0, 0, 1};
        for (int q = 0; q < p; ++q) {
            const WidePoint next = step(z);
            if (!std::isfinite(next.x) || !std::isfinite(next.y) ||
                analysis::kernel::beyond(rounded(next)))
                return false;
            m = product(jacobian(z, next), m);
            z = next;
        }
        end = z;
        return std::isfinite(m[0] + m[1] + m[2] + m[3]);
    }
};

// The search from one seed with one transformation: a fixed point of f^p, or false.
template <class M>
bool searchFrom(const Stepper<M>& s, WidePoint x, int p, const Matrix& ct, long double beta,
                const Region& wide, WidePoint& found) {
    for (int i = 0; i < SearchIterations; ++i) {
        WidePoint end;
        Matrix m;
        if (!s.around(x, p, end, m)) return false;
        const long double gx = end.x - x.x, gy = end.y - x.y;
        const long double g = std::hypot(gx, gy);
        if (g <= Caught * size(x)) {
            found = x;
            return true;
        }
        const long double b = beta * g;
        const Matrix a{b * ct[0] - (m[0] - 1), b * ct[1] - m[1], b * ct[2] - m[2],
                       b * ct[3] - (m[3] - 1)};
        long double dx, dy;
        if (!solve(a, gx, gy, dx, dy)) return false;
        x = {x.x + dx, x.y + dy};
        if (!wide.holds(x)) return false;
        // A step this small is the rounding of f^p magnified by its multipliers (a cycle long
        // or strongly unstable enough that g stays above Caught): the point is a fixed point.
        if (std::max(std::fabs(dx), std::fabs(dy)) <= Settled * size(x)) {
            found = x;
            return true;
        }
    }
    return false;
}

// The orbit of period p through x polished by Newton on all its points at once: f(x_k) - x_k+1
// = 0 around the orbit, solved through the product of the Jacobians (the corrections follow the
// orbit from that of its first point). False where it does not converge.
template <class M>
bool polish(const Stepper<M>& s, std::vector<WidePoint>& x, Orbit& o) {
    const int p = static_cast<int>(x.size());
    std::vector<WidePoint> image(x.size());
    std::vector<maps::Jacobian> J(x.size());
    long double residual = 0;
    Matrix m{1, 0, 0, 1};
    for (int iteration = 0;; ++iteration) {
        residual = 0;
        m = {1, 0, 0, 1};
        long double rx = 0, ry = 0;
        for (int k = 0; k < p; ++k) {
            const auto K = static_cast<std::size_t>(k);
            image[K] = s.step(x[K]);
            if (!std::isfinite(image[K].x) || !std::isfinite(image[K].y)) return false;
            J[K] = s.jacobian(x[K], image[K]);
            const WidePoint to = x[static_cast<std::size_t>((k + 1) % p)];
            residual = std::max(residual, apart(image[K], to) / size(to));
            const long double fx = image[K].x - to.x, fy = image[K].y - to.y;
            const long double nx = J[K].xx * rx + J[K].xy * ry + fx;
            ry = J[K].yx * rx + J[K].yy * ry + fy;
            rx = nx;
            m = product(J[K], m);
        }
        if (!std::isfinite(residual)) return false;
        if (residual <= Polished || iteration == PolishIterations) break;
        // (I - M) dx_0 = r, then dx_k+1 = J_k dx_k + F_k.
        long double dx, dy;
        if (!solve({1 - m[0], -m[1], -m[2], 1 - m[3]}, rx, ry, dx, dy)) return false;
        for (int k = 0; k < p; ++k) {
            const auto K = static_cast<std::size_t>(k);
            const WidePoint to = x[static_cast<std::size_t>((k + 1) % p)];
            const long double fx = image[K].x - to.x, fy = image[K].y - to.y;
            const long double nx = J[K].xx * dx + J[K].xy * dy + fx;
            const long double ny = J[K].yx * dx + J[K].yy * dy + fy;
            x[K] = {x[K].x + dx, x[K].y + dy};
            dx = nx, dy = ny;
        }
    }
    if (!(residual <= Converged)) return false;
    // A multiplier at +1: no isolated cycle (a curve of them, a ring of a centre where f^p is
    // the identity), which Newton cannot pin down.
    const long double trace = m[0] + m[3], det = m[0] * m[3] - m[1] * m[2];
    if (std::fabs(1 - trace + det) <= NotIsolated * (1 + std::fabs(trace) + std::fabs(det)))
        return false;
    const auto first = std::min_element(x.begin(), x.end(), lessPoint);
    std::rotate(x.begin(), first, x.end());
    o.period = p;
    o.points = x;
    o.residual = static_cast<double>(residual);
    const long double mm[2][2] = {{m[0], m[1]}, {m[2], m[3]}};
    o.multipliers = analysis::kernel::multipliersOf(mm);
    o.type = analysis::cycleTypeOf(o.multipliers);
    o.stable =
        std::hypot(o.multipliers[0].re, o.multipliers[0].im) < analysis::kernel::Attracting &&
        std::hypot(o.multipliers[1].re, o.multipliers[1].im) < analysis::kernel::Attracting;
    return true;
}

// The prime orbit through a fixed point x of f^p: its smallest period, its points polished.
template <class M>
bool orbitThrough(const Stepper<M>& s, WidePoint x, int p, Orbit& o) {
    std::vector<WidePoint> points{x};
    WidePoint z = x;
    for (int q = 1; q < p; ++q) {
        z = s.step(z);
        points.push_back(z);
    }
    int period = p;
    for (int d = 1; d < p; ++d)
        if (p % d == 0 && apart(points[static_cast<std::size_t>(d)], x) <= 1e-8L * size(x)) {
            period = d;
            break;
        }
    points.resize(static_cast<std::size_t>(period));
    return polish(s, points, o);
}

// Whether b is a, the same points in the same cyclic order.
bool sameOrbit(const Orbit& a, const Orbit& b) {
    if (a.period != b.period) return false;
    const std::size_t p = a.points.size();
    std::size_t shift = 0;
    long double best = apart(a.points[0], b.points[0]);
    for (std::size_t j = 1; j < p; ++j)
        if (const long double d = apart(a.points[0], b.points[j]); d < best) best = d, shift = j;
    for (std::size_t k = 0; k < p; ++k)
        if (apart(a.points[k], b.points[(k + shift) % p]) > SameOrbit * size(a.points[k]))
            return false;
    return true;
}

// Adds o to the orbits where it is not among them yet; whether it was new.
bool addOrbit(std::vector<Orbit>& orbits, Orbit&& o) {
    for (const Orbit& a : orbits)
        if (sameOrbit(a, o)) return false;
    orbits.push_back(std::move(o));
    return true;
}

bool orbitLess(const Orbit& a, const Orbit& b) {
    if (a.period != b.period) return a.period < b.period;
    return lessPoint(a.points.front(), b.points.front());
}

template <class M>
Found searchMap(const M& map, const Settings& s, int longest, const Region& region, int threads,
                const std::atomic<bool>& cancel) {
    Found f;
    f.longest = longest;
    const maps::Params params = maps::paramsOf(s);
    const pool::FpuControl control = pool::FpuControl::current();
    const long double w = region.xe - region.xa, h = region.ye - region.ya;
    // Where a search may wander before it is given up: the region widened by its size.
    const Region wide{static_cast<double>(region.xa - w), static_cast<double>(region.xe + w),
                      static_cast<double>(region.ya - h), static_cast<double>(region.ye + h)};
    std::vector<WidePoint> grid;
    for (int j = 0; j < SeedGrid; ++j)
        for (int i = 0; i < SeedGrid; ++i)
            grid.push_back(
                {region.xa + w * (i + 0.5L) / SeedGrid, region.ya + h * (j + 0.5L) / SeedGrid});
    std::vector<Orbit> all;
    for (int p = 1; p <= longest; ++p) {
        // The grid, every point of the cycles of periods p - 1 and p - 2 (after Davidchack and
        // Lai), and one point of each cycle whose period divides p, so that the search finds
        // every fixed point of f^p known so far: then one that a later search finds among them
        // shows that this search missed it.
        std::vector<WidePoint> seeds = grid;
        for (const Orbit& o : all) {
            if (o.period == p - 1 || o.period == p - 2)
                seeds.insert(seeds.end(), o.points.begin(), o.points.end());
            if (o.period < p - 2 && p % o.period == 0) seeds.push_back(o.points.front());
        }
        std::vector<std::vector<Orbit>> fromSeed(seeds.size());
        pool::forEach(static_cast<int>(seeds.size()), threads, control, cancel, [&](int i) {
            try {
                const Stepper<M> st{{walk::MapStep<M>(map, params)}};
                for (const long double beta : Betas)
                    for (const Matrix& ct : Transformations) {
                        WidePoint x;
                        Orbit o;
                        fpu::clear();
                        if (searchFrom(st, seeds[static_cast<std::size_t>(i)], p, ct, beta, wide,
                                       x) &&
                            orbitThrough(st, x, p, o) &&
                            std::all_of(o.points.begin(), o.points.end(),
                                        [&](WidePoint q) { return region.holds(q); }))
                            addOrbit(fromSeed[static_cast<std::size_t>(i)], std::move(o));
                    }
            } catch (const fpu::FpError&) {
                // The map has no value there (an own map's formulas): no cycle from this seed.
            }
            fpu::clear();
        });
        if (cancel) return f;
        std::vector<Orbit> found;
        for (std::vector<Orbit>& some : fromSeed)
            for (Orbit& o : some)
                addOrbit(found, std::move(o));
        long double fixed = 0;
        for (const Orbit& o : found)
            fixed += o.period;
        f.fixedPoints.push_back(static_cast<long>(fixed));
        // A cycle of a divisor's period that its own search missed joins the list.
        for (Orbit& o : found)
            addOrbit(all, std::move(o));
    }
    std::sort(all.begin(), all.end(), orbitLess);
    f.counts.assign(static_cast<std::size_t>(longest), 0);
    for (const Orbit& o : all)
        ++f.counts[static_cast<std::size_t>(o.period - 1)];
    for (int p = 1; p <= longest; ++p) {
        long known = 0;
        for (int d = 1; d <= p; ++d)
            if (p % d == 0)
                known += static_cast<long>(d) * f.counts[static_cast<std::size_t>(d - 1)];
        f.fixedPointsKnown.push_back(known);
    }
    f.orbits = std::move(all);
    f.complete = true;
    return f;
}

} // namespace

bool Region::holds(maps::WidePoint p) const {
    return p.x >= std::min(xa, xe) && p.x <= std::max(xa, xe) && p.y >= std::min(ya, ye) &&
           p.y <= std::max(ya, ye);
}

QString refusal(MapKind kind, int longest) {
    if (longest < 1 || longest > LongestPeriod)
        return QStringLiteral("die Periode muss zwischen 1 und %1 liegen").arg(LongestPeriod);
    QString no;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        const QString name = QString::fromUtf8(catalogue::entryName(kind));
        if constexpr (M::family != catalogue::Family::Orbit)
            no = QStringLiteral("%1 ist eine Kurve, keine Abbildung: sie hat keine Zyklen.")
                     .arg(name);
        else if constexpr (!maps::HasCycles<M>::value)
            no = QStringLiteral("%1 hängt von der Schrittzahl ab: ein Zyklus kehrt dort nicht "
                                "wieder.")
                     .arg(name);
    });
    return no;
}

Region regionOf(const Settings& s) {
    return {s.xa, s.xe, s.ya, s.ye};
}

Found search(MapKind kind, const Settings& s, int longest, const Region& region, int threads,
             const std::atomic<bool>& cancel) {
    Found f;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit && maps::HasCycles<M>::value)
            f = searchMap(map, s, longest, region, threads, cancel);
    });
    fpu::clear();
    return f;
}

QByteArray dataOf(const Found& f, bool numpy) {
    QByteArray out;
    long long rows = 0;
    for (const Orbit& o : f.orbits)
        rows += static_cast<long long>(o.points.size());
    if (numpy)
        out = npy::header(
            {{"cycle", "<i4"}, {"period", "<i4"}, {"point", "<i4"}, {"x", "<f8"}, {"y", "<f8"}},
            {rows});
    else
        out = "cycle,period,point,x,y\n";
    for (std::size_t i = 0; i < f.orbits.size(); ++i) {
        const Orbit& o = f.orbits[i];
        for (std::size_t k = 0; k < o.points.size(); ++k) {
            const double x = static_cast<double>(o.points[k].x),
                         y = static_cast<double>(o.points[k].y);
            if (numpy) {
                npy::put<std::int32_t>(out, static_cast<std::int32_t>(i + 1));
                npy::put<std::int32_t>(out, o.period);
                npy::put<std::int32_t>(out, static_cast<std::int32_t>(k));
                npy::put(out, x);
                npy::put(out, y);
            } else {
                out += QByteArray::number(qint64(i + 1)) + ',' + QByteArray::number(o.period) +
                       ',' + QByteArray::number(qint64(k)) + ',' +
                       QByteArray::fromStdString(numtext::roundTrip(x)) + ',' +
                       QByteArray::fromStdString(numtext::roundTrip(y)) + '\n';
            }
        }
    }
    return out;
}

std::pair<int, int> nearest(const std::vector<Orbit>& orbits, maps::Point p) {
    std::pair<int, int> best{-1, -1};
    long double distance = 0;
    for (std::size_t i = 0; i < orbits.size(); ++i)
        for (std::size_t k = 0; k < orbits[i].points.size(); ++k) {
            const long double d = apart(orbits[i].points[k], {p.x, p.y});
            if (best.first < 0 || d < distance) {
                distance = d;
                best = {static_cast<int>(i), static_cast<int>(k)};
            }
        }
    return best;
}

} // namespace cycles
