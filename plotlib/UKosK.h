// World/pixel mapping on CurrentCanvas, point plotting, and the coordinate-system overlay with
// axes, arrowheads, tick marks with labels and a silver grid.
#pragma once

#include "Surface.h"

#include <QString>

namespace UKosK {

constexpr int ArrowLength = 12;
constexpr int ArrowHalfWidth = 4;

// Width and height are read from CurrentCanvas at every call.
long long ScreenX(long double x, long double xa, long double xe);
long long ScreenY(long double y, long double ya, long double ye);
long double WorldX(int px, long double xa, long double xe);
long double WorldY(int py, long double ya, long double ye);

// Sets the pixel of (x, y); points off the surface, also those whose pixel value lies outside
// the 32-bit range, are left out. A fault in the mapping sets nothing.
void PlotPoint(gfx::Color colour, long double x, long double y, long double xa, long double xe,
               long double ya, long double ye);

void DrawKOS(int fontSize, bool withTicks, bool withGrid, long double xa, long double xe,
             long double ya, long double ye, long double dx, long double dy, const QString& xName,
             const QString& yName);

void DrawGrid(long double xa, long double xe, long double ya, long double ye, long double dx,
              long double dy);
void DrawTicks(long double xa, long double xe, long double ya, long double ye, long double dx,
               long double dy);
void TickLabel(int px, int py, bool isXAxis, long double value);
void XAxisName(const QString& text, long double xa, long double xe, long double ya, long double ye);
void YAxisName(const QString& text, long double xa, long double xe, long double ya, long double ye);

} // namespace UKosK
