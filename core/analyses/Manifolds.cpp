#include "Manifolds.h"

#include "AnalysisKernel.h"
#include "Catalogue.h"
#include "Fpu.h"
#include "Npy.h"
#include "NumText.h"
#include "Pool.h"
#include "WideStep.h"

#include <cmath>

namespace manifolds {

namespace {

using maps::Point;
using maps::WidePoint;

// The first piece of a branch: this far from the cycle's point along the eigenvector (relative to
// the point's size), where the linearisation is exact to the doubles.
constexpr double Start = 1e-7;
// The steps along the curve grown so far (in its segments) between the smallest, below which a
// point is taken as it is (unresolved), and a whole segment.
constexpr double SmallestStep = 1e-12;
constexpr int InverseIterations = 30;
// Below this distance (in pixels) from the point before a point is taken whatever its turn.
constexpr double FinestApart = 0.01;

using widestep::rounded;
constexpr auto wide = widestep::widened;

// The map at 80 bits with f^q and, by Newton, its preimages, for one thread.
template <class M>
struct Stepper : widestep::WideStep<M> {
    using widestep::WideStep<M>::step;
    using widestep::WideStep<M>::jacobian;
    bool forward(Point z, int q, Point& out) const {
        WidePoint w = wide(z);
        for (int k = 0; k < q; ++k)
            w = step(w);
        out = rounded(w);
        return std::isfinite(out.x) && std::isfinite(out.y) && !analysis::kernel::beyond(out);
    }
    // The point y near `guess` with f(y) = z.
    bool inverse(WidePoint z, WidePoint guess, WidePoint& y) const {
        y = guess;
        const long double size = 1 + std::max(std::fabs(z.x), std::fabs(z.y));
        for (int i = 0; i < InverseIterations; ++i) {
            const WidePoint fy = step(y);
            const long double rx = fy.x - z.x, ry = fy.y - z.y;
            if (!std::isfinite(rx) || !std::isfinite(ry)) return false;
            if (std::max(std::fabs(rx), std::fabs(ry)) <= 1e-16L * size) return true;
            const maps::Jacobian J = jacobian(y, fy);
            const long double det = J.xx * J.yy - J.xy * J.yx;
            if (!(det != 0) || !std::isfinite(det)) return false;
            y = {y.x - (J.yy * rx - J.xy * ry) / det, y.y - (J.xx * ry - J.yx * rx) / det};
            if (!std::isfinite(y.x) || !std::isfinite(y.y) || analysis::kernel::beyond(rounded(y)))
                return false;
        }
        // Converged as far as the 80 bits allow, or not at all.
        const WidePoint fy = step(y);
        return std::max(std::fabs(fy.x - z.x), std::fabs(fy.y - z.y)) <= 1e-12L * size;
    }
    // f^-q(z) through q preimages, each from the one of the point before (chain[k] is the
    // preimage after q - k inverse steps); the chain follows.
    bool backward(Point z, std::vector<WidePoint>& chain, Point& out) const {
        std::vector<WidePoint> next(chain.size());
        WidePoint w = wide(z);
        for (std::size_t k = chain.size(); k-- > 0;) {
            if (!inverse(w, chain[k], next[k])) return false;
            w = next[k];
        }
        out = rounded(w);
        if (!std::isfinite(out.x) || !std::isfinite(out.y) || analysis::kernel::beyond(out))
            return false;
        chain = std::move(next);
        return true;
    }
};

double turn(Point a, Point b, Point c, const Options& o) {
    const double ux = (b.x - a.x) * o.pixelsX, uy = (b.y - a.y) * o.pixelsY;
    const double vx = (c.x - b.x) * o.pixelsX, vy = (c.y - b.y) * o.pixelsY;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (lu == 0 || lv == 0) return 0;
    return std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0));
}

template <class M>
Branch growBranch(const M& map, const Settings& s, const cycles::Orbit& saddle, bool stable,
                  int side, const Options& o, const std::atomic<bool>& cancel) {
    Branch b;
    b.stable = stable;
    b.side = side;
    const Stepper<M> st{{walk::MapStep<M>(map, maps::paramsOf(s))}};
    const analysis::Multiplier& m = saddle.multipliers[stable ? 1 : 0];
    // f^q keeps the branch on its side: q twice the period where the multiplier is negative.
    const int q = saddle.period * (m.re < 0 ? 2 : 1);
    const Point x0 = rounded(saddle.points.front());
    const double size = 1 + std::max(std::fabs(x0.x), std::fabs(x0.y));
    const double sign = side == 1 ? 1 : -1;
    const Point first{x0.x + sign * Start * size * m.dx, x0.y + sign * Start * size * m.dy};
    // The preimages of the point before: first those of the cycle's own points.
    std::vector<WidePoint> chain(static_cast<std::size_t>(q));
    for (int k = 0; k < q; ++k)
        chain[static_cast<std::size_t>(k)] =
            saddle.points[static_cast<std::size_t>(k % saddle.period)];
    Point image;
    std::vector<WidePoint> accepted = chain;
    const auto map_ = [&](Point z, Point& out) {
        try {
            if (!stable) return st.forward(z, q, out);
            accepted = chain;
            return st.backward(z, accepted, out);
        } catch (const fpu::FpError&) {
            // An own map's formulas have no value there: the branch ends.
            fpu::clear();
            return false;
        }
    };
    if (!map_(first, image)) return b;
    chain = accepted;
    std::vector<Point>& w = b.points;
    w = {x0, first, image};
    b.length = std::hypot(first.x - x0.x, first.y - x0.y) +
               std::hypot(image.x - first.x, image.y - first.y);
    // Where on the curve the next point's origin lies: segment index plus fraction.
    double at = 1, h = 0.25;
    std::size_t reference = 1;
    while (b.length < o.length && static_cast<long>(w.size()) < MostPoints) {
        if ((w.size() & 255) == 0 && cancel.load(std::memory_order_relaxed)) break;
        const double to = std::min(at + h, static_cast<double>(w.size() - 1));
        const auto j = static_cast<std::size_t>(to);
        const double t = to - static_cast<double>(j);
        const Point from = j + 1 < w.size() ? Point{w[j].x + t * (w[j + 1].x - w[j].x),
                                                    w[j].y + t * (w[j + 1].y - w[j].y)}
                                            : w[j];
        Point c;
        if (!map_(from, c)) break;
        // The turn is taken against the last segment long enough to have a direction.
        const Point last = w.back(), before = w[reference];
        const double apart = std::hypot((c.x - last.x) * o.pixelsX, (c.y - last.y) * o.pixelsY);
        const double angle = turn(before, last, c, o);
        // A turn within less than a hundredth of a pixel is a fold the picture cannot show: the
        // point is taken, and counted.
        const bool turns = angle > MaxTurn && apart >= FinestApart;
        if ((apart > 1 || turns) && h > SmallestStep) {
            h /= 2;
            continue;
        }
        if (apart > 1 || angle > MaxTurn) b.unresolved.push_back(c);
        if (stable) chain = accepted;
        b.length += std::hypot(c.x - last.x, c.y - last.y);
        if (apart >= FinestApart) reference = w.size() - 1;
        w.push_back(c);
        at = to;
        if (apart < 0.25 && angle < MaxTurn / 4) h = std::min(2 * h, 1.0);
    }
    return b;
}

} // namespace

QByteArray dataOf(const std::vector<Branch>& branches, bool numpy) {
    long long rows = 0;
    for (const Branch& b : branches)
        rows += static_cast<long long>(b.points.size());
    QByteArray out =
        numpy ? npy::header({{"manifold", "<U8"}, {"branch", "<i4"}, {"x", "<f8"}, {"y", "<f8"}},
                            {rows})
              : QByteArray("manifold,branch,x,y\n");
    for (const Branch& b : branches) {
        const char* name = b.stable ? "stable" : "unstable";
        for (const maps::Point q : b.points) {
            if (numpy) {
                npy::putUnicode(out, QLatin1String(name), 8);
                npy::put<std::int32_t>(out, b.side);
                npy::put(out, q.x);
                npy::put(out, q.y);
            } else {
                out += QByteArray(name) + ',' + QByteArray::number(b.side) + ',' +
                       QByteArray::fromStdString(numtext::roundTrip(q.x)) + ',' +
                       QByteArray::fromStdString(numtext::roundTrip(q.y)) + '\n';
            }
        }
    }
    return out;
}

QString refusal(const cycles::Orbit& o) {
    if (o.type.kind != analysis::CycleKind::Saddle)
        return QStringLiteral("Der Zyklus ist kein Sattel (%1): nur ein Sattel hat eine stabile "
                              "und eine instabile Mannigfaltigkeit.")
            .arg(analysis::cycleTypeText(o.type));
    return {};
}

std::vector<Branch> grow(MapKind kind, const Settings& s, const cycles::Orbit& saddle,
                         const Options& o, const std::atomic<bool>& cancel) {
    std::vector<Branch> branches(4);
    if (!refusal(saddle).isEmpty()) return branches;
    catalogue::visit(kind, [&](auto map) {
        using M = decltype(map);
        if constexpr (M::family == catalogue::Family::Orbit && maps::HasCycles<M>::value) {
            pool::forEach(4, 4, pool::FpuControl::current(), cancel, [&](int i) {
                try {
                    branches[static_cast<std::size_t>(i)] =
                        growBranch(map, s, saddle, i >= 2, i % 2 + 1, o, cancel);
                } catch (const fpu::FpError&) {
                    // An own map's formulas have no value there: the branch ends.
                }
            });
        }
    });
    fpu::clear();
    return branches;
}

} // namespace manifolds
