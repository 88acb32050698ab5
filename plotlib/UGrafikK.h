// The program's one drawing surface, CurrentCanvas, with its default attributes and the few
// primitives the overlay builds on: a styled line and arrows pointing right and up.
#pragma once

#include "Surface.h"

namespace UGrafikK {

// One per thread: a thread that draws pictures of its own (the frames of a film) binds its own.
extern thread_local gfx::Surface* CurrentCanvas;

// Binds CurrentCanvas to the paint area's surface and applies the ten defaults in order.
void InitCanvas(gfx::Surface& paintArea);

int CanvasWidth();
int CanvasHeight();

void DrawLine(int x1, int y1, int x2, int y2, gfx::Color colour, int width, gfx::PenStyle penStyle);

// Shaft on row y from column x1 to the base of a head whose tip is at column xTip.
void ArrowRight(int x1, int xTip, int y, gfx::Color colour, int width, gfx::PenStyle penStyle,
                gfx::FillStyle fillStyle, int length, int halfWidth);

// Shaft in column x from row yStart to the base of a head whose tip is at row yTip.
void ArrowUp(int x, int yStart, int yTip, gfx::Color colour, int width, gfx::PenStyle penStyle,
             gfx::FillStyle fillStyle, int length, int halfWidth);

} // namespace UGrafikK
