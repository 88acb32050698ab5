// How hit counts look: a visited pixel gets a shade that darkens with the logarithm of its count,
// from a light one for one hit to the darkest for the most visited pixel. The shades are grey, or
// a colour map; the contrast takes a high percentile of the counts for the darkest instead of the
// largest. The density view and the orbit diagram shade alike.
#pragma once

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace density {

// The grey of a single hit; the most visited pixel is black.
constexpr int Lightest = 208;

// The grey (0 to Lightest) of a pixel hit `count` times when the most visited one has `most`.
int shadeOf(std::uint32_t count, std::uint32_t most);
// The same below a most visited pixel of more than one hit, whose logarithm is given.
inline int shadeBelow(std::uint32_t count, double logMost) {
    const double level = Lightest * (1 - std::log(static_cast<double>(count)) / logMost);
    return static_cast<int>(std::lround(std::max(0.0, level)));
}
// The pixel (0xAARRGGBB) of a grey level.
inline std::uint32_t grey(int g) {
    const auto v = static_cast<std::uint32_t>(g);
    return 0xFF000000u | v << 16 | v << 8 | v;
}

// The colours of the shades: grey as ever, three perceptually uniform colour maps light to dark
// on the white picture, and one dark to light on black.
enum class Scale { Grey, Inferno, Viridis, Magma, Glow };
constexpr int ScaleCount = 5;
// Which count is the darkest: the largest, or the 99th or 95th percentile of the visited pixels'
// counts (above it, all are darkest).
enum class Contrast { Normal, High, Highest };
constexpr int ContrastCount = 3;

struct Appearance {
    Scale scale = Scale::Grey;
    Contrast contrast = Contrast::Normal;
    bool operator==(const Appearance& o) const {
        return scale == o.scale && contrast == o.contrast;
    }
};

// Names in files and on the command line, and in the menu.
const char* scaleName(Scale s);
const char* contrastName(Contrast c);
bool scaleNamed(const QString& name, Scale& out);
bool contrastNamed(const QString& name, Contrast& out);
QString germanScaleName(Scale s);
QString germanContrastName(Contrast c);

// The colour of shade k (0, the darkest, to Lightest, a single hit) on this scale: on white the
// entry k of the colour map; on black (Glow) the entry glowIndex(k) of inferno, from 255 for the
// darkest shade down to GlowFaintest for a single hit.
std::uint32_t colourOf(int shade, Scale s);
constexpr int GlowFaintest = 48;
int glowIndex(int shade);
// Whether the unvisited pixels are black instead of left as they are.
inline bool darkBackground(Scale s) {
    return s == Scale::Glow;
}

} // namespace density
