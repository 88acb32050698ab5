#include "Appearance.h"

#include "ColourTables.h"

#include <algorithm>
#include <cmath>

namespace density {

int shadeOf(std::uint32_t count, std::uint32_t most) {
    if (count == 0 || most <= 1) return Lightest;
    return shadeBelow(count, std::log(static_cast<double>(most)));
}

namespace {
constexpr const char* ScaleNames[ScaleCount] = {"grau", "inferno", "viridis", "magma", "glut"};
constexpr const char* ContrastNames[ContrastCount] = {"normal", "hoch", "maximal"};

template <class E, int N>
bool named(const QString& name, const char* const (&names)[N], E& out) {
    for (int i = 0; i < N; ++i)
        if (name == QLatin1String(names[i])) {
            out = static_cast<E>(i);
            return true;
        }
    return false;
}

std::uint32_t fromTable(const float (&table)[256][3], int index) {
    const auto channel = [&](int c) {
        return static_cast<std::uint32_t>(std::lround(table[index][c] * 255.0f));
    };
    return 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
}
} // namespace

const char* scaleName(Scale s) {
    return ScaleNames[static_cast<int>(s)];
}

const char* contrastName(Contrast c) {
    return ContrastNames[static_cast<int>(c)];
}

bool scaleNamed(const QString& name, Scale& out) {
    return named(name, ScaleNames, out);
}

bool contrastNamed(const QString& name, Contrast& out) {
    return named(name, ContrastNames, out);
}

QString germanScaleName(Scale s) {
    switch (s) {
    case Scale::Grey:
        return QStringLiteral("Grau");
    case Scale::Inferno:
        return QStringLiteral("Inferno");
    case Scale::Viridis:
        return QStringLiteral("Viridis");
    case Scale::Magma:
        return QStringLiteral("Magma");
    case Scale::Glow:
        break;
    }
    return QStringLiteral("Glut auf Schwarz");
}

QString germanContrastName(Contrast c) {
    switch (c) {
    case Contrast::Normal:
        return QStringLiteral("Normal: das meistbesuchte Pixel am kräftigsten");
    case Contrast::High:
        return QStringLiteral("Hoch: die meistbesuchten 1 % am kräftigsten");
    case Contrast::Highest:
        break;
    }
    return QStringLiteral("Sehr hoch: die meistbesuchten 5 % am kräftigsten");
}

// On white the shade is the index into a colour map, as it is the grey: the darkest count takes
// its dark end, a single hit the entry Lightest, which still shows on white (the last entries
// are nearly white). On black the other way round, a single hit from GlowFaintest on, which
// still shows on black.
std::uint32_t colourOf(int shade, Scale s) {
    switch (s) {
    case Scale::Grey:
        return grey(shade);
    case Scale::Inferno:
        return fromTable(colourmaps::InfernoTable, shade);
    case Scale::Viridis:
        return fromTable(colourmaps::ViridisTable, shade);
    case Scale::Magma:
        return fromTable(colourmaps::MagmaTable, shade);
    case Scale::Glow:
        break;
    }
    return fromTable(colourmaps::InfernoTable, glowIndex(shade));
}

int glowIndex(int shade) {
    return 255 - static_cast<int>(
                     std::lround(static_cast<double>(255 - GlowFaintest) * shade / Lightest));
}

} // namespace density
