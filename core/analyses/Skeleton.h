// The skeleton of an attractor over the main picture, not part of it (as the added orbits'
// crosses): the cycles as markers (the shape by their kind, the colour by their period), one of
// them marked with its points joined in their order, and the manifolds of a saddle as curves
// (unstable red, stable blue), with the points the growth could not resolve. The window and the
// command line draw it alike.
#pragma once

#include "Cycles.h"
#include "Manifolds.h"

#include <QColor>
#include <QPainter>
#include <QSize>

#include <vector>

namespace skeleton {

// How a cycle's points are marked: by its period, its kind and whether it attracts.
struct Marker {
    int period = 0; // 0: unknown (a ring)
    analysis::CycleType type;
    bool stable = false;
    QRgb colour = 0; // 0: the period's colour (magenta for none)
};
// A marker centred on c, of radius r.
void drawMarker(QPainter& p, QPointF c, const Marker& m, double r);

struct Skeleton {
    std::vector<cycles::Orbit> cycles;
    int marked = -1; // the orbit marked among them, or none
    std::vector<manifolds::Branch> branches;
    bool empty() const { return cycles.empty() && branches.empty(); }
};

// The colour of a period's markers: ten that are told apart, in turn.
QColor periodColour(int period);
constexpr QRgb UnstableColour = 0xFFD62728u, StableColour = 0xFF1F77B4u;

// Draws the skeleton over a picture of `size` pixels that shows the plot window of s.
void draw(QPainter& p, const Skeleton& k, const Settings& s, QSize size);

// The saddle among the cycles nearest to a point (in pixels of the view), or -1.
int nearestSaddle(const std::vector<cycles::Orbit>& orbits, maps::Point p, const Settings& s,
                  QSize size);

// What the manifolds grow to by default: five times the plot window's width and height.
double defaultLength(const Settings& s);
// The spacing of the manifolds' points: a pixel of the view.
manifolds::Options optionsFor(const Settings& s, QSize size, double length);

} // namespace skeleton
