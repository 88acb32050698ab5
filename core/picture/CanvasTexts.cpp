/*
 * Builds the two text lines as plain strings, without touching a canvas. The kind decides which
 * parts of the parameter line appear; n is always written.
 */
#include "CanvasTexts.h"

#include "Catalogue.h"
#include "NumText.h"

namespace {
QString real(double v) {
    return QString::fromStdString(numtext::formatReal(v));
}

// The grid and the curve have no start values.
bool showsStart(MapKind kind) {
    return catalogue::isOrbit(kind);
}

// How many of a, b, c, d the entry shows.
int shownParameters(MapKind kind) {
    // isMap is asked first, so a catalogue row is looked up only for a map; other kinds show no
    // parameters.
    return catalogue::isMap(kind) ? catalogue::row(kind).shownParameters : 0;
}
} // namespace

QString intervalText(const QString& name, const Settings& s) {
    return name + QStringLiteral("      x:  [ ") + real(s.xa) + QStringLiteral(" ; ") + real(s.xe) +
           QStringLiteral(" ]") + QStringLiteral("    y:  [ ") + real(s.ya) +
           QStringLiteral(" ; ") + real(s.ye) + QStringLiteral(" ]");
}

QString parameterText(MapKind kind, const Settings& s) {
    QString text = QStringLiteral("n=") + QString::fromStdString(numtext::formatInt(s.n));
    text += QStringLiteral("     ");
    if (showsStart(kind))
        text += QStringLiteral("xo=") + real(s.xo) + QStringLiteral("   yo=") + real(s.yo);
    // Both runs of blanks are added even when the start values are left out, so the parameters
    // then follow n after ten blanks.
    text += QStringLiteral("     ");
    const int shown = shownParameters(kind);
    const double values[4] = {s.a, s.b, s.c, s.d};
    // The later labels carry their own leading blanks, which separate them from the value before.
    // The loop takes the first `shown` entries, at most four: 2 writes a and b.
    const char* labels[4] = {"a = ", "   b = ", "   c = ", "   d = "};
    for (int i = 0; i < shown; ++i)
        text += QLatin1String(labels[i]) + real(values[i]);
    return text;
}
