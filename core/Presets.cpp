/*
 * Holds the chooser's texts and starting values in two tables and copies one preset into a
 * Settings. The entry number indexes both tables, so their rows have to stay in the same order.
 * The count and the window are replaced each time, while a start value or parameter that a row
 * leaves empty keeps what the settings held.
 */
#include "Presets.h"

const std::array<const char*, AttractorCount> AttractorNames = {"Peitgen",
                                                                "Henon",
                                                                "Gingerbreadman",
                                                                "Eiffel",
                                                                "Martin (Organ)",
                                                                "Tapete",
                                                                "Massenpunktbewegung",
                                                                "Lineares System",
                                                                "Lissajous",
                                                                "Martin2",
                                                                "Toda",
                                                                "Mira",
                                                                "Henon2 (sincos)"};

namespace {
// Stands for an empty optional in the table, which differs from 0: a 0 there is a value that gets
// stored.
constexpr std::nullopt_t keep = std::nullopt;
}

// clang-format off
const std::array<Preset, AttractorCount> Presets = {{
    //  n       xa     xe    ya     ye    xo    yo    a      b      c     d
    {200000, -0.1,  1.5,  -0.1,  1.5,  0.5,  0.5,  1.6,   keep,  keep, keep, InA | InXo | InYo},
    {200000, -1.5,  1.5,  -0.5,  0.5,  0,    0,    1.4,   keep,  keep, keep, InA | InXo | InYo},
    {900000, -4,    10,   -4,    10,   2.4,  -1.7, keep,  keep,  keep, keep, InXo | InYo},
    {200000, -0.5,  1.5,  -0.5,  1.5,  0.4,  0.5,  1.684, 1.684, keep, keep, InA | InB | InXo | InYo},
    {900000, -950,  950,  -950,  950,  0,    0,    21,    -67,   -118, keep, InA | InB | InC | InXo | InYo},
    {1000,   -20,   80,   -25,   80,   keep, keep, -15,   -20,   90,   1000, InA | InB | InC | InD},
    {3000,   -40,   40,   -40,   40,   1,    0,    keep,  keep,  keep, keep, InXo | InYo},
    {200000, -0.3,  0.5,  -0.3,  0.5,  0.5,  0.5,  0,     1,     -1,   -1,   InA | InB | InC | InD | InXo | InYo},
    {30000,  -1.1,  1.1,  -1.1,  1.1,  keep, keep, keep,  keep,  keep, keep, 0},
    {200000, -250,  250,  -250,  250,  0,    0,    1.29,  2.91,  keep, keep, InA | InB | InXo | InYo},
    {300000, -0.1,  0.1,  -1,    1,    1,    0,    0.02,  0.02,  503,  0,    InA | InB | InC | InD | InXo | InYo},
    {20000,  -0.1,  0.1,  -0.1,  0.1,  0.1,  0.1,  -0.4,  0.99,  keep, keep, InA | InB | InXo | InYo},
    {20000,  -1,    1,    -1,    1,    0.05, 0.4,  91.3,  keep,  keep, keep, InA | InXo | InYo},
}};
// clang-format on

const char* entryName(int kind) {
    // The range test comes first because -1 cast to size_t would be a huge index, which operator[]
    // does not check.
    return isEntry(kind) ? AttractorNames[static_cast<std::size_t>(kind)] : "";
}

void applyPreset(int kind, Settings& s) {
    // at() throws std::out_of_range for a kind outside the table, -1 included, before anything in
    // s has changed.
    const Preset& p = Presets.at(static_cast<std::size_t>(kind));
    s.n = p.n;
    s.xa = p.xa;
    s.xe = p.xe;
    s.ya = p.ya;
    s.ye = p.ye;
    // Each test asks whether the optional holds a value, not whether it is nonzero: Henon stores
    // its xo of 0, sets a to 1.4 and leaves b, c and d alone.
    if (p.xo) s.xo = *p.xo;
    if (p.yo) s.yo = *p.yo;
    if (p.a) s.a = *p.a;
    if (p.b) s.b = *p.b;
    if (p.c) s.c = *p.c;
    if (p.d) s.d = *p.d;
}
