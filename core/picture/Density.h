// Hit counts per pixel for the density view, and the shading of a raster by them (the shades and
// their colours are the appearance's, Appearance.h); unvisited pixels are left alone.
#pragma once

#include "Appearance.h"
#include "Surface.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace density {

// What a run writes to: the counts, laid out as the raster's pixels, and the list of pixels that
// have been hit, each once, so that clearing and shading cost what was visited and not the size
// of the picture.
struct HitSink {
    std::uint32_t* counts;
    std::uint32_t* visited;
    std::size_t* visitedCount;

    // Without a branch: whether a pixel is new follows no pattern the processor could learn.
    void add(qsizetype pixel) const {
        const std::uint32_t c = counts[pixel];
        visited[*visitedCount] = static_cast<std::uint32_t>(pixel);
        *visitedCount += c == 0;
        counts[pixel] = c + (c != 0xFFFFFFFFu);
    }
    // `times` hits at once.
    void add(qsizetype pixel, long long times) const {
        const std::uint32_t c = counts[pixel];
        if (c == 0) visited[(*visitedCount)++] = static_cast<std::uint32_t>(pixel);
        counts[pixel] = static_cast<std::uint32_t>(
            std::min<unsigned long long>(c + static_cast<unsigned long long>(times), 0xFFFFFFFFu));
    }
    // For a raster whose pixels need not be listed (HitCounts::visitAll).
    void count(qsizetype pixel) const {
        const std::uint32_t c = counts[pixel];
        counts[pixel] = c + (c != 0xFFFFFFFFu);
    }
};

class HitCounts {
  public:
    // Counts for a raster of this size, all zero. The buffers are allocated again only when the
    // size changes.
    void reset(const gfx::Raster& r);
    HitSink sink() { return {m_counts.data(), m_visited.data(), &m_visitedCount}; }
    std::uint32_t at(int x, int y) const {
        return m_counts[static_cast<std::size_t>(y * m_stride + x)];
    }
    void set(int x, int y, std::uint32_t count);
    // The pixels hit since the reset, each once, in the order of their first hit (none listed
    // after visitAll).
    std::size_t visitedCount() const { return m_visitedCount; }
    const std::uint32_t* visited() const { return m_visited.data(); }
    // Treats every pixel as visited, so that the run need not list them: for pictures that are
    // visited all over, where clearing and shading go through the whole raster anyway.
    void visitAll() { m_allVisited = true; }
    // The memory the counts hold.
    std::size_t bytes() const {
        return (m_counts.capacity() + m_visited.capacity() + m_table.capacity()) *
               sizeof(std::uint32_t);
    }

    // How the counts are shaded; the counts stay as they are.
    void setAppearance(Appearance a);
    Appearance appearance() const { return m_appearance; }

    // Writes the shade of every visited pixel into the raster (of the counts' size), and with a
    // dark scale black into every other pixel.
    void shade(const gfx::Raster& r);
    // The same at the end of a run; the counts stay for shading again.
    void finish(const gfx::Raster& r) { shade(r); }
    // During a run: shades again when the last shading is long enough ago that shading costs
    // at most a twentieth of the run's time.
    void shadeIfDue(const gfx::Raster& r);

  private:
    std::uint32_t darkestCount(std::uint32_t largest) const;
    void prepare(std::uint32_t most, std::uint32_t largest);
    bool dense() const { return m_allVisited || m_visitedCount * 8 > m_counts.size(); }
    std::uint32_t pixelOf(std::uint32_t count) const;
    void shadeInOrder(const gfx::Raster& r) const;
    void shadeScattered(const gfx::Raster& r);

    std::vector<std::uint32_t> m_counts;
    std::vector<std::uint32_t> m_visited;
    std::size_t m_visitedCount = 0;
    bool m_allVisited = false;
    int m_width = 0, m_height = 0;
    qsizetype m_stride = 0;

    // thresholds[k]: the least count whose shade is k or darker.
    std::array<std::uint32_t, Lightest + 1> m_thresholds{};
    static constexpr std::uint32_t TableSize = 1u << 16;
    std::vector<std::uint32_t> m_table; // pixel of each count below TableSize
    std::uint32_t m_most = 0, m_largest = 0;
    Appearance m_appearance, m_prepared;
    std::uint32_t m_palette[Lightest + 1] = {};

    QElapsedTimer m_sinceShading;
    qint64 m_shadingNs = 0;
};

} // namespace density
