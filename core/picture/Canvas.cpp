/*
 * Prepares the current canvas and draws a picture's overlay and text lines on it. startCanvas
 * hands the surface to UGrafikK and gives it its first font and fill; the other drawing functions
 * work through CurrentCanvas, which must be set by then. setTickSteps stores the steps that
 * drawOverlay later reads from the same settings.
 */
#include "Canvas.h"

#include "CanvasTexts.h"
#include "Catalogue.h"
#include "ExtMath.h"
#include "NumText.h"
#include "Ticks.h"
#include "UGrafikK.h"
#include "UKosK.h"

#include <QFont>
#include <QLocale>

using UGrafikK::CurrentCanvas;

namespace render {

namespace {

// (hi - lo) / 10 at extended precision, stored as double.
double tenth(double hi, double lo) {
    using E = xmath::Ext<xmath::Checked>;
    // The difference is taken in extended precision, so it isn't rounded to double before the
    // division; a window from -2 to 2 gives 0.4.
    return xmath::toDouble((E(hi) - E(lo)) / E(10));
}

void setTextFont() {
    CurrentCanvas->setFontSize(11);
    CurrentCanvas->setFontColor(gfx::Blue);
    CurrentCanvas->setFontStyle(gfx::Bold);
}

} // namespace

void useSystemDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    // The separator is stored as one char, so a longer or non-ASCII one, such as the Arabic
    // U+066B, falls back to a point.
    const bool single = point.size() == 1 && point[0].unicode() < 0x80;
    numtext::setDecimalSeparator(single ? static_cast<char>(point[0].unicode()) : '.');
}

void registerFontStandIns() {
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

void startCanvas(gfx::Surface& surface) {
    UGrafikK::InitCanvas(surface);
    // The font the paint area hands to its canvas when it is first shown.
    surface.setFontName(QStringLiteral("MS Sans Serif"));
    surface.setFontSize(8);
    surface.setFontStyle(0);
    surface.setFontColor(gfx::Black);
    surface.setFillColor(gfx::White);
}

void clearCanvas() {
    // The fill colour is not set here: it stays as startCanvas or later drawing left it.
    CurrentCanvas->setPenColor(gfx::White);
    CurrentCanvas->setPenStyle(gfx::PenStyle::Solid);
    CurrentCanvas->setFillStyle(gfx::FillStyle::Solid);
    CurrentCanvas->fillRect(CurrentCanvas->clipRect());
}

void setTickSteps(Settings& s) {
    s.dx = run::TickStep(tenth(s.xe, s.xa));
    s.dy = run::TickStep(tenth(s.ye, s.ya));
}

// Reads s.dx and s.dy as they are, so setTickSteps has to come first whenever the window has
// changed.
void drawOverlay(const Settings& s, bool grid) {
    UKosK::DrawKOS(9, true, grid, s.xa, s.xe, s.ya, s.ye, s.dx, s.dy, QStringLiteral("x"),
                   QStringLiteral("y"));
}

void writeIntervalText(MapKind kind, const Settings& s) {
    setTextFont();
    CurrentCanvas->textOut(150, 5, intervalText(QString::fromUtf8(catalogue::entryName(kind)), s));
}

void writeParameterText(MapKind kind, const Settings& s) {
    // Placed from the bottom edge, so the line moves with the canvas height: 701 gives y = 676.
    setTextFont();
    CurrentCanvas->textOut(20, UGrafikK::CanvasHeight() - 25, parameterText(kind, s));
}

} // namespace render
