// The stable and unstable manifolds of a saddle cycle, both branches of each: grown from the
// linearisation at the cycle's first point, every new point the image (unstable) or the preimage
// (stable) of a point of the curve grown so far, so that neighbours stay at most a pixel apart
// and the curve turns at most MaxTurn between segments. Preimages are found by Newton's method on
// the map and its Jacobian, one step at a time from the preimages of the point before, so that
// no inverse map is needed and a map that is not invertible follows the branch nearest the curve.
#pragma once

#include "Cycles.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <vector>

namespace manifolds {

// The largest turn between neighbouring segments, in radians (measured in pixels).
constexpr double MaxTurn = 0.3;
// The most points of one branch.
constexpr long MostPoints = 4'000'000;

struct Options {
    double pixelsX = 1, pixelsY = 1; // pixels per unit of x and of y in the view
    double length = 10;              // the arclength of each branch, in the map's units
};

struct Branch {
    bool stable = false;
    int side = 1; // 1: along the eigenvector, 2: against it
    std::vector<maps::Point> points;
    double length = 0; // its arclength
    // Points that could not meet both the spacing and the turn (the curve folds within less
    // than the doubles resolve); each is marked where it lies.
    std::vector<maps::Point> unresolved;
};

// The data of the branches: a row per point with the manifold ("stable" or "unstable"), the
// branch (1 or 2), x and y, along each branch; as CSV or as a NumPy array.
QByteArray dataOf(const std::vector<Branch>& branches, bool numpy);

// Why a cycle has no manifolds to grow here; empty where it has.
QString refusal(const cycles::Orbit& o);

// The four branches: unstable 1 and 2, stable 1 and 2. A cancelled growth leaves them short.
std::vector<Branch> grow(MapKind kind, const Settings& s, const cycles::Orbit& saddle,
                         const Options& o, const std::atomic<bool>& cancel);

} // namespace manifolds
