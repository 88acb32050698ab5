#include "UKosK.h"

#include "Mapping.h"
#include "NumText.h"
#include "UGrafikK.h"

#include <algorithm>
#include <cmath>
#include <limits>

using UGrafikK::CanvasHeight;
using UGrafikK::CanvasWidth;
using UGrafikK::CurrentCanvas;

namespace UKosK {

namespace {

using Checked = xmath::Checked;

// A loop that would walk more steps than this from the origin to a far window starts at the
// multiple of the step next to the window instead.
constexpr long double MaxWalk = 1e7L;
// An axis whose window holds more steps than this gets its ticks and grid lines only as far as
// the first pass of each loop: they would paint every column many times over and take seconds.
constexpr long double MaxStepsInWindow = 1000;

// Pixel values far outside the surface are pulled in to a value still far outside, so that
// nothing wraps around onto the surface and offsets cannot overflow.
int pix(long long v) {
    constexpr long long Far = 1LL << 30;
    return static_cast<int>(std::clamp(v, -Far, Far));
}

// More steps in the window than MaxStepsInWindow (only asked of a positive step, so that the
// test itself raises no flag).
bool crowded(long double a, long double b, long double step) {
    return step > 0 && std::fabs(b - a) / step > MaxStepsInWindow;
}

// The world values whose ticks and lines can be seen, with a margin of `margin` pixels: outside
// them a tick's mark and label lie off the surface. Found without faults (the overlay's own
// arithmetic raises those); a window that gives no finite range hides nothing.
struct Visible {
    long double lo = -std::numeric_limits<long double>::infinity();
    long double hi = std::numeric_limits<long double>::infinity();
};

Visible visibleX(long double xa, long double xe, long long margin) {
    Visible v;
    const int w = CanvasWidth();
    const long double a = mapping::worldX<xmath::Unchecked>(static_cast<int>(-margin), xa, xe, w);
    const long double b =
        mapping::worldX<xmath::Unchecked>(static_cast<int>(w + margin), xa, xe, w);
    fpu::clear();
    if (xa < xe && std::isfinite(a) && std::isfinite(b) && a < b) v = {a, b};
    return v;
}

Visible visibleY(long double ya, long double ye, long long margin) {
    Visible v;
    const int h = CanvasHeight();
    const long double a =
        mapping::worldY<xmath::Unchecked>(static_cast<int>(h + margin), ya, ye, h);
    const long double b = mapping::worldY<xmath::Unchecked>(static_cast<int>(-margin), ya, ye, h);
    fpu::clear();
    if (ya < ye && std::isfinite(a) && std::isfinite(b) && a < b) v = {a, b};
    return v;
}

// One loop of the overlay: g := start; while g < bound (walking up) or g > bound (walking down):
// visit(g, true); g := g +/- step. Every value is built by addition from the one before.
// - Where the loop could not end (the step is not positive) or would paint every column many
//   times over (`crowded`), only the first pass's mappings are made, by visit(g, false), so that
//   they fault where the loop would, and nothing is drawn.
// - A walk of more than MaxWalk steps from start to the window's near edge starts at the multiple
//   of the step next to that edge.
// - Values before the visible range are passed over with the additions alone, and the loop ends
//   past it, since nothing of those values could be seen.
template <class Visit>
void walk(long double start, long double step, int direction, long double bound,
          long double nearEdge, bool crowded, const Visible& visible, Visit visit) {
    const auto more = [&](long double g) { return direction > 0 ? g < bound : g > bound; };
    long double g = start;
    if (!(step > 0) || crowded) {
        if (more(g)) visit(g, false);
        return;
    }
    if (direction * (nearEdge - start) / step > MaxWalk)
        g = direction * std::floor(direction * nearEdge / step) * step;
    // A value so large that the step no longer changes it ends the stretch as well.
    if (direction > 0) {
        for (long double next = g + step; g < visible.lo && g < bound && next != g; next = g + step)
            g = next;
    } else {
        for (long double next = g - step; g > visible.hi && g > bound && next != g; next = g - step)
            g = next;
    }
    while (more(g)) {
        visit(g, true);
        const long double next = direction > 0 ? g + step : g - step;
        if (next == g || (direction > 0 ? next > visible.hi : next < visible.lo)) break;
        g = next;
    }
}

void line(int x1, int y1, int x2, int y2) {
    CurrentCanvas->moveTo(x1, y1);
    CurrentCanvas->lineTo(x2, y2);
}

} // namespace

long long ScreenX(long double x, long double xa, long double xe) {
    return mapping::screenX<Checked>(x, xa, xe, CanvasWidth());
}

long long ScreenY(long double y, long double ya, long double ye) {
    return mapping::screenY<Checked>(y, ya, ye, CanvasHeight());
}

long double WorldX(int px, long double xa, long double xe) {
    return mapping::worldX<Checked>(px, xa, xe, CanvasWidth());
}

long double WorldY(int py, long double ya, long double ye) {
    return mapping::worldY<Checked>(py, ya, ye, CanvasHeight());
}

void PlotPoint(gfx::Color colour, long double x, long double y, long double xa, long double xe,
               long double ya, long double ye) {
    const long long row = ScreenY(y, ya, ye);
    const long long column = ScreenX(x, xa, xe);
    if (column >= 0 && column < CanvasWidth() && row >= 0 && row < CanvasHeight())
        CurrentCanvas->setPixel(static_cast<int>(column), static_cast<int>(row), colour);
}

void DrawGrid(long double xa, long double xe, long double ya, long double ye, long double dx,
              long double dy) {
    const gfx::Color oldColour = CurrentCanvas->penColor();
    CurrentCanvas->setPenColor(gfx::Silver);
    const bool crowdedX = crowded(xa, xe, dx);
    const bool crowdedY = crowded(ya, ye, dy);
    const Visible columns = visibleX(xa, xe, 1);
    const Visible rows = visibleY(ya, ye, 1);
    const auto vertical = [&](long double g, bool draw) {
        const long long c = ScreenX(g, xa, xe);
        if (draw && c >= 0 && c < CanvasWidth()) line(pix(c), 0, pix(c), CanvasHeight());
    };
    walk(0, dx, +1, xe, std::min(xa, xe), crowdedX, columns, vertical);
    walk(-dx, dx, -1, xa, std::max(xa, xe), crowdedX, columns, vertical);
    const auto horizontal = [&](long double g, bool draw) {
        const long long r = ScreenY(g, ya, ye);
        if (draw && r >= 0 && r < CanvasHeight()) line(0, pix(r), CanvasWidth(), pix(r));
    };
    walk(0, dy, +1, ye, std::min(ya, ye), crowdedY, rows, horizontal);
    walk(-dy, dy, -1, ya, std::max(ya, ye), crowdedY, rows, horizontal);
    CurrentCanvas->setPenColor(oldColour);
}

void TickLabel(int px, int py, bool isXAxis, long double value) {
    const char sep = numtext::decimalSeparator();
    std::string s = numtext::formatReal(value, sep);
    if (s.find(sep) == std::string::npos && s.find('E') == std::string::npos) {
        s += sep;
        s += '0';
    }
    const QString text = QString::fromStdString(s);
    if (isXAxis) {
        const int w = CurrentCanvas->textWidth(text);
        CurrentCanvas->textOut(px - w / 2, py + 5, text);
    } else {
        const int w = CurrentCanvas->textWidth(text);
        const int h = CurrentCanvas->textHeight(text);
        CurrentCanvas->textOut(px - w - 8, py - h / 2, text);
    }
}

void DrawTicks(long double xa, long double xe, long double ya, long double ye, long double dx,
               long double dy) {
    CurrentCanvas->setPenColor(gfx::Black);
    // Ticks far beyond the surface along their axis can neither show their mark nor reach it
    // with their label.
    const long long margin = 32LL * CurrentCanvas->textHeight(QStringLiteral("0"));
    const auto near = [margin](long long v, int size) { return v > -margin && v < size + margin; };
    const bool crowdedX = crowded(xa, xe, dx);
    const bool crowdedY = crowded(ya, ye, dy);
    const Visible columns = visibleX(xa, xe, 2 * margin);
    const Visible rows = visibleY(ya, ye, 2 * margin);

    const auto xTick = [&](long double g, bool draw) {
        const long long c = ScreenX(g, xa, xe);
        const int r = pix(ScreenY(0, ya, ye));
        if (!draw || !near(c, CanvasWidth())) return;
        line(pix(c), r - 3, pix(c), r + 3);
        TickLabel(pix(c), r, true, g);
    };
    walk(-dx, dx, -1, xa, std::max(xa, xe), crowdedX, columns, xTick);
    // The bound of the positive ticks is the same world value at every test.
    walk(dx, dx, +1, WorldX(CanvasWidth() - ArrowLength + 1, xa, xe), std::min(xa, xe), crowdedX,
         columns, xTick);

    const auto yTick = [&](long double g, bool draw) {
        const int c = pix(ScreenX(0, xa, xe));
        const long long r = ScreenY(g, ya, ye);
        if (!draw || !near(r, CanvasHeight())) return;
        line(c - 3, pix(r), c + 3, pix(r));
        TickLabel(c, pix(r), false, g);
    };
    walk(-dy, dy, -1, ya, std::max(ya, ye), crowdedY, rows, yTick);
    walk(dy, dy, +1, WorldY(ArrowLength, ya, ye), std::min(ya, ye), crowdedY, rows, yTick);
}

// Mappings that are arguments of one call are taken into variables first, in the order of the
// arguments, so that the first fault is that of the first argument.
void XAxisName(const QString& text, long double xa, long double xe, long double ya,
               long double ye) {
    const int w = CurrentCanvas->textWidth(text);
    const int h = CurrentCanvas->textHeight(text);
    const int x = pix(ScreenX(xe, xa, xe)) - 3 - w;
    const int y = pix(ScreenY(0, ya, ye)) - 5 - h;
    CurrentCanvas->textOut(x, y, text);
}

void YAxisName(const QString& text, long double xa, long double xe, long double ya,
               long double ye) {
    const int x = pix(ScreenX(0, xa, xe)) + 10;
    const int y = pix(ScreenY(ye, ya, ye));
    CurrentCanvas->textOut(x, y, text);
}

void DrawKOS(int fontSize, bool withTicks, bool withGrid, long double xa, long double xe,
             long double ya, long double ye, long double dx, long double dy, const QString& xName,
             const QString& yName) {
    const gfx::Color penColour = CurrentCanvas->penColor();
    const int penWidth = CurrentCanvas->penWidth();
    CurrentCanvas->setPenColor(gfx::Black);
    CurrentCanvas->setPenWidth(1);

    const int fontSizeBefore = CurrentCanvas->fontSize();
    const QString fontName = CurrentCanvas->fontName();
    const unsigned fontStyle = CurrentCanvas->fontStyle();
    const gfx::Color fontColour = CurrentCanvas->fontColor();
    CurrentCanvas->setFontSize(fontSize);
    CurrentCanvas->setFontColor(gfx::Black);
    CurrentCanvas->setFontName(QStringLiteral("Arial"));
    CurrentCanvas->setFontStyle(gfx::Bold);

    if (withGrid) DrawGrid(xa, xe, ya, ye, dx, dy);
    const int xStart = pix(ScreenX(xa, xa, xe));
    const int xTip = pix(ScreenX(xe, xa, xe));
    const int xRow = pix(ScreenY(0, ya, ye));
    UGrafikK::ArrowRight(xStart, xTip, xRow, gfx::Black, 1, gfx::PenStyle::Solid,
                         gfx::FillStyle::Solid, ArrowLength, ArrowHalfWidth);
    XAxisName(xName, xa, xe, ya, ye);
    const int yColumn = pix(ScreenX(0, xa, xe));
    const int yStart = pix(ScreenY(ya, ya, ye));
    const int yTip = pix(ScreenY(ye, ya, ye));
    UGrafikK::ArrowUp(yColumn, yStart, yTip, gfx::Black, 1, gfx::PenStyle::Solid,
                      gfx::FillStyle::Solid, ArrowLength, ArrowHalfWidth);
    YAxisName(yName, xa, xe, ya, ye);
    if (withTicks) DrawTicks(xa, xe, ya, ye, dx, dy);

    CurrentCanvas->setPenColor(penColour);
    CurrentCanvas->setPenWidth(penWidth);
    CurrentCanvas->setFontName(fontName);
    CurrentCanvas->setFontStyle(fontStyle);
    CurrentCanvas->setFontSize(fontSizeBefore);
    CurrentCanvas->setFontColor(fontColour);
}

} // namespace UKosK
