// What the analysis windows show of a picture: one view per analysis, plain data that settings
// files, saved pictures, the command line and the windows share.
#pragma once

#include "Depth.h"
#include "Value.h"

#include <variant>

// How the plane colours its pixels: by class and period, by lambda1, or by lambda1 + lambda2 (the
// growth of areas).
enum class PlaneColouring { ByClass, ByLambda1, ByArea };

// The parameter plane: every pixel a pair of values of two axes, the other settings those of the
// picture.
struct PlaneView {
    Value p = Value::A, q = Value::B;
    Range pRange, qRange; // p at the left and the right edge, q at the bottom and the top edge
    Depth depth;
    PlaneColouring colouring = PlaneColouring::ByClass;
    int width = 701, height = 701; // of the plane; the legend comes beside it
};

// The orbit diagram: every column a value of p, the points of its orbit up the column.
struct DiagramView {
    Value p = Value::A;
    Range pRange;   // at the left and the right edge
    bool y = false; // the orbit's y upwards instead of its x
    Range vRange;   // at the bottom and the top edge
    Depth depth;
    bool follow = false;           // each column starts where the one to its left ended
    int width = 701, height = 701; // of the diagram; the strip of lambda1 comes below it
};

// The basins of attraction: every pixel a pair of start values (xo to the right, yo upwards), the
// parameters those of the picture.
struct BasinsView {
    Range pRange, qRange; // xo at the left and the right edge, yo at the bottom and the top edge
    Depth depth;
    bool fast = false; // an orbit that comes to a pixel of an earlier pass takes its label
    int width = 701, height = 701; // of the basins; the legend comes beside them
};

// The cycles up to a period within a region of the plot window, and where a saddle is chosen,
// its manifolds: over the main picture.
struct CyclesView {
    int longest = 8;
    Range x, y;          // the region
    bool saddle = false; // a saddle is chosen: the one with a point nearest (sx, sy)
    double sx = 0, sy = 0;
    double length = 0; // of each branch of its manifolds
};

// The orbit analysis of the picture's orbit: its transient and its analysed steps.
struct OrbitAnalysisView {
    std::int32_t transient = 1000, steps = 100000;
};

// The views of the analyses; a new analysis adds its view here and its row to the registry.
using AnalysisView =
    std::variant<PlaneView, DiagramView, BasinsView, CyclesView, OrbitAnalysisView>;
