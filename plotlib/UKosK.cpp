#include "UKosK.h"

#include "Mapping.h"
#include "NumText.h"
#include "UGrafikK.h"

#include <algorithm>
#include <cmath>

using UGrafikK::CanvasHeight;
using UGrafikK::CanvasWidth;
using UGrafikK::CurrentCanvas;

namespace UKosK {

namespace {

using Checked = xmath::Checked;

// A loop never walks more steps than this from the origin towards a far window; beyond it, it
// starts at the multiple of the step next to the window.
constexpr long double MaxWalk = 1e6L;
// An axis whose window holds more steps than this gets no ticks and no grid lines: they would
// paint every column many times over and take seconds.
constexpr long double MaxStepsInWindow = 1000;
constexpr long MaxIterations = 2'200'000;

// Pixel values far outside the surface are pulled in to a value still far outside, so that
// nothing wraps around onto the surface and offsets cannot overflow.
int pix(long long v) {
    constexpr long long Far = 1LL << 30;
    return static_cast<int>(std::clamp(v, -Far, Far));
}

bool axisUsable(long double step, long double a, long double b) {
    return step > 0 && std::fabs(b - a) / step <= MaxStepsInWindow;
}

// g runs from start in steps of step (direction +1 or -1) while more(g) holds, each value
// accumulated by addition; the walk stops when the value no longer changes.
template <class More, class Visit>
void walk(long double start, long double step, int direction, long double nearEdge, More more,
          Visit visit) {
    long double g = start;
    if (direction * (nearEdge - start) / step > MaxWalk)
        g = direction * std::floor(direction * nearEdge / step) * step;
    for (long i = 0; i < MaxIterations && more(g); ++i) {
        visit(g);
        const long double next = direction > 0 ? g + step : g - step;
        if (next == g) break;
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
    if (axisUsable(dx, xa, xe)) {
        const auto vertical = [&](long double g) {
            const long long c = ScreenX(g, xa, xe);
            if (c >= 0 && c < CanvasWidth()) line(pix(c), 0, pix(c), CanvasHeight());
        };
        walk(
            0, dx, +1, std::min(xa, xe), [&](long double g) { return g < xe; }, vertical);
        walk(
            -dx, dx, -1, std::max(xa, xe), [&](long double g) { return g > xa; }, vertical);
    }
    if (axisUsable(dy, ya, ye)) {
        const auto horizontal = [&](long double g) {
            const long long r = ScreenY(g, ya, ye);
            if (r >= 0 && r < CanvasHeight()) line(0, pix(r), CanvasWidth(), pix(r));
        };
        walk(
            0, dy, +1, std::min(ya, ye), [&](long double g) { return g < ye; }, horizontal);
        walk(
            -dy, dy, -1, std::max(ya, ye), [&](long double g) { return g > ya; }, horizontal);
    }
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
    // with their label; they are walked through without drawing.
    const long long margin = 32LL * CurrentCanvas->textHeight(QStringLiteral("0"));
    const auto near = [margin](long long v, int size) { return v > -margin && v < size + margin; };

    if (axisUsable(dx, xa, xe)) {
        const auto xTick = [&](long double g) {
            const long long c = ScreenX(g, xa, xe);
            const int r = pix(ScreenY(0, ya, ye));
            if (!near(c, CanvasWidth())) return;
            line(pix(c), r - 3, pix(c), r + 3);
            TickLabel(pix(c), r, true, g);
        };
        walk(
            -dx, dx, -1, std::max(xa, xe), [&](long double g) { return g > xa; }, xTick);
        walk(
            dx, dx, +1, std::min(xa, xe),
            [&](long double g) { return g < WorldX(CanvasWidth() - ArrowLength + 1, xa, xe); },
            xTick);
    }
    if (axisUsable(dy, ya, ye)) {
        const auto yTick = [&](long double g) {
            const int c = pix(ScreenX(0, xa, xe));
            const long long r = ScreenY(g, ya, ye);
            if (!near(r, CanvasHeight())) return;
            line(c - 3, pix(r), c + 3, pix(r));
            TickLabel(c, pix(r), false, g);
        };
        walk(
            -dy, dy, -1, std::max(ya, ye), [&](long double g) { return g > ya; }, yTick);
        walk(
            dy, dy, +1, std::min(ya, ye),
            [&](long double g) { return g < WorldY(ArrowLength, ya, ye); }, yTick);
    }
}

void XAxisName(const QString& text, long double xa, long double xe, long double ya,
               long double ye) {
    const int w = CurrentCanvas->textWidth(text);
    const int h = CurrentCanvas->textHeight(text);
    CurrentCanvas->textOut(pix(ScreenX(xe, xa, xe)) - 3 - w, pix(ScreenY(0, ya, ye)) - 5 - h, text);
}

void YAxisName(const QString& text, long double xa, long double xe, long double ya,
               long double ye) {
    CurrentCanvas->textOut(pix(ScreenX(0, xa, xe)) + 10, pix(ScreenY(ye, ya, ye)), text);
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
    UGrafikK::ArrowRight(pix(ScreenX(xa, xa, xe)), pix(ScreenX(xe, xa, xe)),
                         pix(ScreenY(0, ya, ye)), gfx::Black, 1, gfx::PenStyle::Solid,
                         gfx::FillStyle::Solid, ArrowLength, ArrowHalfWidth);
    XAxisName(xName, xa, xe, ya, ye);
    UGrafikK::ArrowUp(pix(ScreenX(0, xa, xe)), pix(ScreenY(ya, ya, ye)), pix(ScreenY(ye, ya, ye)),
                      gfx::Black, 1, gfx::PenStyle::Solid, gfx::FillStyle::Solid, ArrowLength,
                      ArrowHalfWidth);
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
