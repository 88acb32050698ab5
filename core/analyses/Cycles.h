// Every cycle of period 1 ... P of an autonomous map within a region: found by the stabilising
// transformations of Schmelcher and Diakonos in the form of Davidchack and Lai (seeded from a
// grid over the region and from the points of the cycles of period p - 1), polished by Newton on
// the whole orbit at once in the x87's 80 bits (the map itself, no step rounded to doubles), each
// orbit once (the same points in the same cyclic order), with its multipliers and kind.
#pragma once

#include "Analysis.h"
#include "Maps.h"
#include "Picture.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <vector>

namespace cycles {

// The longest period a search goes to.
constexpr int LongestPeriod = 20;

// Where the cycles are looked for: every point of a cycle lies within it.
struct Region {
    double xa = 0, xe = 0, ya = 0, ye = 0;
    bool holds(maps::WidePoint p) const;
};

struct Orbit {
    int period = 0;
    // In the order of the orbit, from the point with the smallest x (then y).
    std::vector<maps::WidePoint> points;
    std::array<analysis::Multiplier, 2> multipliers{};
    analysis::CycleType type;
    bool stable = false; // every multiplier of modulus below 1
    // The largest |f(x_k) - x_k+1| / (1 + |x_k+1|) around the orbit, in the larger coordinate.
    double residual = 0;
};

struct Found {
    int longest = 0;
    std::vector<Orbit> orbits;          // by period, then by their first points
    std::vector<int> counts;            // the orbits of period p at p - 1
    std::vector<long> fixedPoints;      // the fixed points of f^p its own search found, at p - 1
    std::vector<long> fixedPointsKnown; // the sum over d | p of d times the orbits of period d
    bool complete = false;              // not cancelled
    // Every search found the fixed points of f^p that the orbits of the divisors give.
    bool consistent() const { return fixedPoints == fixedPointsKnown; }
};

// Why the cycles of this map up to period P cannot be looked for; empty where they can.
QString refusal(MapKind kind, int longest);

// The region of the settings' plot window.
Region regionOf(const Settings& s);

// The search; `threads` as for pool::forEach. A cancelled search is not complete.
Found search(MapKind kind, const Settings& s, int longest, const Region& region, int threads,
             const std::atomic<bool>& cancel);

// The data of the cycles: a row per point with the orbit's number (1, 2, ... in the list), its
// period, the point's place in it, x and y; as CSV or as a NumPy array.
QByteArray dataOf(const Found& f, bool numpy);

// The orbit among `orbits` with a point nearest to p (in the larger coordinate), and that point's
// index; -1 where there are none.
std::pair<int, int> nearest(const std::vector<Orbit>& orbits, maps::Point p);

} // namespace cycles
