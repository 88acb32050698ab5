/*
 * Draws styled lines and filled-head arrows on the surface bound to the calling thread. InitCanvas
 * must run first on each thread, since the other functions dereference CurrentCanvas without a
 * null check. Attributes set while drawing stay on the surface, so callers that need the old ones
 * must save and restore them.
 */
#include "UGrafikK.h"

#include <cstdint>

namespace UGrafikK {

thread_local gfx::Surface* CurrentCanvas = nullptr;

namespace {
// Pixel coordinates wrap like 32-bit machine integers do.
int wrapAdd(int a, int b) {
    // Unsigned addition wraps modulo 2^32, whereas signed overflow would be undefined behaviour.
    return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A negative width is ignored by the surface, which leaves the previous width in force.
void setPen(gfx::Color colour, int width, gfx::PenStyle penStyle) {
    CurrentCanvas->setPenColor(colour);
    CurrentCanvas->setPenWidth(width);
    CurrentCanvas->setPenStyle(penStyle);
}

// The outline takes the pen colour and style already set; pen width 1 and a clear fill remain
// afterwards.
void head(const std::vector<QPoint>& points, gfx::Color colour, gfx::FillStyle fillStyle) {
    CurrentCanvas->setPenWidth(1);
    CurrentCanvas->setFillColor(colour);
    CurrentCanvas->setFillStyle(fillStyle);
    CurrentCanvas->polygon(points);
    CurrentCanvas->setFillStyle(gfx::FillStyle::Clear);
}
} // namespace

void InitCanvas(gfx::Surface& paintArea) {
    CurrentCanvas = &paintArea;
    CurrentCanvas->setPenColor(gfx::Black);
    CurrentCanvas->setPenWidth(1);
    CurrentCanvas->setPenStyle(gfx::PenStyle::Solid);
    CurrentCanvas->setPenMode(gfx::PenMode::Copy);
    CurrentCanvas->setFillColor(gfx::Red);
    CurrentCanvas->setFillStyle(gfx::FillStyle::DiagCross);
    CurrentCanvas->setFontColor(gfx::Blue);
    CurrentCanvas->setFontName(QStringLiteral("Arial"));
    CurrentCanvas->setFontSize(12);
    CurrentCanvas->setFontStyle(gfx::Bold);
}

int CanvasWidth() {
    const QRect clip = CurrentCanvas->clipRect();
    // QRect::right() is the last column inside, hence the + 1: width 400 gives 399 + 1 - 0 = 400.
    return clip.right() + 1 - clip.left();
}

int CanvasHeight() {
    const QRect clip = CurrentCanvas->clipRect();
    return clip.bottom() + 1 - clip.top();
}

void DrawLine(int x1, int y1, int x2, int y2, gfx::Color colour, int width,
              gfx::PenStyle penStyle) {
    setPen(colour, width, penStyle);
    CurrentCanvas->moveTo(x1, y1);
    CurrentCanvas->lineTo(x2, y2);
}

void ArrowRight(int x1, int xTip, int y, gfx::Color colour, int width, gfx::PenStyle penStyle,
                gfx::FillStyle fillStyle, int length, int halfWidth) {
    setPen(colour, width, penStyle);
    // The shaft stops where the head begins: tip 200 and length 10 give base 190.
    const int base = wrapAdd(xTip, -length);
    DrawLine(x1, y, base, y, colour, width, penStyle);
    head({QPoint(xTip, y), QPoint(base, wrapAdd(y, -halfWidth)),
          QPoint(base, wrapAdd(y, halfWidth))},
         colour, fillStyle);
}

void ArrowUp(int x, int yStart, int yTip, gfx::Color colour, int width, gfx::PenStyle penStyle,
             gfx::FillStyle fillStyle, int length, int halfWidth) {
    setPen(colour, width, penStyle);
    // Rows grow downwards, so the base lies below the tip: tip 20 and length 10 give row 30.
    const int base = wrapAdd(yTip, length);
    DrawLine(x, yStart, x, base, colour, width, penStyle);
    head({QPoint(x, yTip), QPoint(wrapAdd(x, -halfWidth), base),
          QPoint(wrapAdd(x, halfWidth), base)},
         colour, fillStyle);
}

} // namespace UGrafikK
