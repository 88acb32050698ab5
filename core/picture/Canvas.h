// Drawing on CurrentCanvas as the window draws: clearing, the tick steps and the overlay of a
// run, the two text lines. The window's handlers, the scene and the command line call these.
#pragma once

#include "Run.h"
#include "Settings.h"
#include "Surface.h"

#include <cstdint>

namespace render {

// Number texts on the picture take the decimal separator of the system's locale.
void useSystemDecimalSeparator();

// The stand-ins for the fonts the program names: Liberation Sans for Arial and MS Sans Serif.
void registerFontStandIns();

// The canvas state of the paint area right after the program has started.
void startCanvas(gfx::Surface& surface);

// Fills the whole canvas with white (leaves a white solid pen and a solid fill).
void clearCanvas();

struct RunTimes {
    run::Outcome outcome = run::Outcome::Done;
    std::uint32_t startTicks = 0;
    std::uint32_t elapsedMs = 0;
};

// The tick steps of the window of s into s.dx and s.dy.
void setTickSteps(Settings& s);
// The overlay of a run: axes with ticks, and the grid, for the window and tick steps of s.
void drawOverlay(const Settings& s, bool grid);

void writeIntervalText(MapKind kind, const Settings& s);
void writeParameterText(MapKind kind, const Settings& s);

} // namespace render
