// What the catalogue says of one map or curve besides its formulas: the list text, the name the
// command line takes, the preset, which inputs the preset switches on and which parameters the
// formulas read.
#pragma once

#include "Settings.h"

#include <cstdint>
#include <optional>

// A map: an entry of the chooser (from 0, in the order of the list), an own map (from
// ownmaps::FirstKind), or -1 for none.
using MapKind = int;

namespace catalogue {

// Orbits of a map share the run's loop and can be analysed; the grid and the curve have loops
// of their own.
enum class Family { Orbit, Grid, Curve };

// Inputs a preset switches on; the others of these six are switched off.
enum PresetInput : unsigned { InA = 1, InB = 2, InC = 4, InD = 8, InXo = 16, InYo = 32 };

// Parameters the formulas read.
enum Uses : unsigned { UsesA = 1, UsesB = 2, UsesC = 4, UsesD = 8 };

struct Preset {
    std::int32_t n;
    double xa, xe, ya, ye;
    std::optional<double> xo, yo, a, b, c, d; // empty: left as it is
    unsigned enabled;
};

struct Row {
    const char* name;      // the list text
    const char* shortName; // lower case, for the command line
    Preset preset;
    unsigned uses;
    int shownParameters;          // how many of a, b, c, d the parameter text writes
    bool longArithmetic;          // sine, cosine or exp: the run maps pixels in SSE beside it
    bool autonomous = true;       // the step does not depend on its number
    const char* notice = nullptr; // what a box says when the entry is chosen, if anything
    // Its parameter plane by lambda1 at first: by class and period it is nearly one colour.
    bool planeByLambda = false;
};

} // namespace catalogue
