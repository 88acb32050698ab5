// The iteration run without a window: tick steps, and the loops of the chooser's entries that
// plot into a raster. A fault ends the run with fpu::FpError; no point after it is set.
#pragma once

#include "Density.h"
#include "Maps.h"
#include "Settings.h"
#include "Surface.h"

#include <cstdint>
#include <functional>

namespace run {

// The tick step for a tenth v of an interval: one significant digit between 0.001 and 10000.
double TickStep(double v);

// Called every few tens of milliseconds with the share of the run done so far (0 to 1); a run
// whose callback returns false stops there, keeping the points set so far.
using Progress = std::function<bool(double done)>;

enum class Outcome { Done, Stopped };

// Where a run stands: how many points (for "Tapete" columns) it has drawn, and the point the next
// one comes from.
struct Position {
    maps::Point point{};
    std::int32_t done = 0;
};

// Runs entry kind (0 to 12; any other runs nothing) with the settings, setting black pixels in
// the raster; with hits (reset for this raster) it adds a hit to the count of each point's pixel
// instead, saturating at 2^32 - 1, and leaves the raster alone.
// With `at`, a run that has drawn points goes on from there for s.n more, as if it had never
// stopped; at the end (also when stopped) `at` says where it stands. The points of one orbit are
// numbered with 32 bits: it draws at most 2^31 - 1 of them. A fault leaves `at` as it was.
Outcome iterate(MapKind kind, const Settings& s, const gfx::Raster& raster,
                const Progress& onProgress = {}, density::HitCounts* hits = nullptr,
                Position* at = nullptr);

} // namespace run
