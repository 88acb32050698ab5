// The main window's picture as drawn, and what it takes to draw it again without computing a
// point: the picture's own orbit (black, or the shades of its counts), the orbits added in
// colours of their own with a cross at their starts, the overlay above them, and the texts
// written on it.
// It knows where each orbit stands, so that the last one can go on as if it had never stopped.
// Everything is drawn on CurrentCanvas.
#pragma once

#include "Canvas.h"
#include "Density.h"
#include "Picture.h"
#include "Render.h"
#include "Run.h"

#include <QImage>
#include <QSize>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace scene {

// The colours of the added orbits, given out in turn; eight that are told apart easily, also on
// black (0xAARRGGBB, as in the raster).
constexpr std::array<std::uint32_t, 8> OrbitColours = {0xFF1F77B4u, 0xFFD62728u, 0xFF2CA02Cu,
                                                       0xFFFF7F0Eu, 0xFF9467BDu, 0xFF17BECFu,
                                                       0xFFE377C2u, 0xFF8C564Bu};
inline std::uint32_t orbitColour(std::size_t i) {
    return OrbitColours[i % OrbitColours.size()];
}
// The arms of the cross at an added orbit's start, in pixels from its centre.
constexpr int CrossArm = 3;

// A text line written on the picture by its button.
struct Text {
    bool interval = true; // the interval line, else the parameter line
    MapKind kind = 0;
    Settings settings;
};

class Scene {
  public:
    Scene();

    // The picture: its own orbit, on a canvas the caller has cleared, and the overlay, as a run of
    // the window draws them; then its added orbits, and the overlay again above them. s are the
    // live settings, which get the tick steps. A stopped orbit ends the drawing there. A fault
    // throws fpu::FpError and leaves the points before it.
    render::RunTimes draw(const Picture& p, Settings& s, const run::Progress& progress = {});

    // Whether an orbit can be added: the picture is of an orbit map and has room for one more.
    // The pixels of the added orbits that ended on at most `most` pixels (a cycle, or a fixed
    // point), as (x, y) of the picture.
    struct FewPixel {
        int x, y;
        std::uint32_t colour; // the orbit's
    };
    std::vector<FewPixel> fewPixelOrbits(std::size_t most) const;
    bool canAdd() const;
    // An orbit from (xo, yo) of n points over the picture, in the next colour.
    render::RunTimes add(double xo, double yo, std::int32_t n, const run::Progress& progress = {});

    // Whether the last orbit (the picture's own or the last added one) can go on: it ended or
    // was stopped without a fault and has fewer than 2^31 - 1 points.
    bool canGoOn() const;
    // The last orbit goes on for n more points (the density counts too); then the picture is
    // drawn again from what is kept, so that it is the one a single longer run draws.
    render::RunTimes goOn(std::int32_t n, const run::Progress& progress = {});

    // Other shades for the counts; a density picture is drawn again at once.
    void setAppearance(density::Appearance a);
    // Large points or the specified ones; the picture is drawn again at once.
    void setProjector(bool on);
    // Writes a text line on the picture, kept for drawing it again.
    void writeText(const Text& t);
    // Draws the whole picture again from what is kept.
    void compose();

    // The canvas no longer shows the picture (it was cleared without a run): nothing can be
    // added, go on or be drawn again until the next draw.
    void forget() { m_shown = false; }
    bool shown() const { return m_shown; }
    // Every orbit drawn to its end: neither stopped nor ended by a fault.
    bool complete() const;
    // The picture as it was drawn: its settings those of the drawing, with the tick steps.
    const Picture& picture() const { return m_picture; }
    // The text lines written on the picture, as a fresh drawing writes them.
    render::TextLines textLines() const;
    QSize size() const { return m_size; }
    // The hits of a pixel of a density picture.
    std::optional<std::uint32_t> hitsAt(int x, int y) const;
    // About how much memory a copy holds.
    std::size_t bytes() const;

  private:
    struct Orbit {
        run::Position at;
        bool goesOn = false; // no fault so far
        bool ended = false;  // drawn to its last point
    };
    struct Layer {
        Orbit orbit;
        std::uint32_t colour = 0;
        std::vector<std::uint32_t> pixels; // each once
    };

    run::Outcome runOwn(Settings& s, const run::Progress& progress);
    run::Outcome goOnOwn(std::int32_t n, const run::Progress& progress);
    run::Outcome runLayer(std::size_t i, std::int32_t n, const run::Progress& progress);
    void drawOwnOverlay();
    template <class Work>
    void afterwardsComposed(Work work);
    bool dark() const;
    void paintCross(const gfx::Raster& r, std::size_t i) const;
    void paintCrosses(const gfx::Raster& r) const;
    void paintLayer(const gfx::Raster& r, std::size_t i) const;
    void copyBase(const gfx::Raster& r) const;

    Picture m_picture;
    bool m_shown = false;
    QSize m_size;
    Orbit m_own;
    bool m_overlayFailed = false;
    QImage m_base;               // the black picture before the overlay
    density::HitCounts m_hits;   // the counts of a density picture
    std::vector<Layer> m_layers; // one for each of m_picture.added
    std::vector<Text> m_texts;
    // The counts of an added orbit while it runs; copies of a scene share it.
    std::shared_ptr<density::HitCounts> m_scratch;
};

} // namespace scene
