// A picture as the window draws it, on CurrentCanvas: clearing, the run with its overlay, the two
// text lines. The window's handlers and the command line call the same functions.
#pragma once

#include "Density.h"
#include "Picture.h"
#include "Run.h"

#include <QImage>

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

void writeIntervalText(int kind, const Settings& s);
void writeParameterText(int kind, const Settings& s);

struct TextLines {
    bool interval = false;
    bool parameters = false;
};

// The whole picture on a fresh canvas of the given size, as the window shows it after a run and
// the text buttons. The picture's settings get the tick steps of the run.
QImage renderPicture(Picture& picture, QSize size, TextLines texts = {});

} // namespace render
