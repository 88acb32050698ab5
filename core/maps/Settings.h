// The values a run reads: plot window, start values, parameters, iteration depth and the tick
// steps of the last run. The window reads and writes them directly; nothing validates them.
#pragma once

#include <cstdint>

struct Settings {
    double xa = 0, xe = 0, ya = 0, ye = 0;
    double xo = 0, yo = 0;
    double a = 0, b = 0, c = 0, d = 0;
    std::int32_t n = 0;
    double dx = 0, dy = 0;
};

extern Settings IterationSettings;
