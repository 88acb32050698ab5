/*
 * Builds the two text lines for a picture from its settings: the x and y intervals, and the
 * iteration settings with those parameters that the kind uses. Two separate tables over the kind
 * number decide whether the start point and how many parameters appear.
 */
#include "CanvasTexts.h"

#include "NumText.h"

namespace {
QString real(double v) {
    return QString::fromStdString(numtext::formatReal(v));
}

// Independent of the parameter count: kind 5 has four parameters but no start point, kinds 2 and 6
// the reverse.
bool showsStart(int kind) {
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
        return true;
    default:
        return false;
    }
}

// How many of a, b, c, d the entry shows.
int shownParameters(int kind) {
    // The count is a prefix of a, b, c, d: 2 means a and b, so c can't appear without b.
    switch (kind) {
    case 0:
    case 1:
    case 12:
        return 1;
    case 3:
    case 9:
    case 11:
        return 2;
    case 4:
        return 3;
    case 5:
    case 7:
    case 10:
        return 4;
    default:
        return 0;
    }
}
} // namespace

QString intervalText(const QString& name, const Settings& s) {
    return name + QStringLiteral("      x:  [ ") + real(s.xa) + QStringLiteral(" ; ") + real(s.xe) +
           QStringLiteral(" ]") + QStringLiteral("    y:  [ ") + real(s.ya) +
           QStringLiteral(" ; ") + real(s.ye) + QStringLiteral(" ]");
}

QString parameterText(int kind, const Settings& s) {
    QString text = QStringLiteral("n=") + QString::fromStdString(numtext::formatInt(s.n));
    text += QStringLiteral("     ");
    if (showsStart(kind))
        text += QStringLiteral("xo=") + real(s.xo) + QStringLiteral("   yo=") + real(s.yo);
    // Both gaps are added even when no start point stands between them.
    text += QStringLiteral("     ");
    const int shown = shownParameters(kind);
    const double values[4] = {s.a, s.b, s.c, s.d};
    // The separating blanks belong to the labels from b on, so the text never ends in a separator
    // after a parameter.
    const char* labels[4] = {"a = ", "   b = ", "   c = ", "   d = "};
    for (int i = 0; i < shown; ++i)
        text += QLatin1String(labels[i]) + real(values[i]);
    return text;
}
