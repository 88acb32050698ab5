// Hit counts per pixel for the density view, and their shades: a visited pixel gets a grey that
// darkens with the logarithm of its count, from a light grey for one hit to black for the most
// visited pixel; unvisited pixels are left alone.
#pragma once

#include "Surface.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace density {

// The grey of a single hit; the most visited pixel is black.
constexpr int Lightest = 208;

// The grey (0 to Lightest) of a pixel hit `count` times when the most visited one has `most`.
int shadeOf(std::uint32_t count, std::uint32_t most);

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
    // Treats every pixel as visited, so that the run need not list them: for pictures that are
    // visited all over, where clearing and shading go through the whole raster anyway.
    void visitAll() { m_allVisited = true; }

    // Writes the shade of every visited pixel into the raster (of the counts' size).
    void shade(const gfx::Raster& r);
    // The same at the end of a run, leaving the counts cleared for the next one.
    void finish(const gfx::Raster& r);
    // During a run: shades again when the last shading is long enough ago that shading costs
    // at most a twentieth of the run's time.
    void shadeIfDue(const gfx::Raster& r);

  private:
    void shade(const gfx::Raster& r, bool clear);
    void prepare(std::uint32_t most);
    bool dense() const { return m_allVisited || m_visitedCount * 8 > m_counts.size(); }
    std::uint32_t pixelOf(std::uint32_t count) const;
    void shadeInOrder(const gfx::Raster& r) const;
    void shadeScattered(const gfx::Raster& r, bool clear);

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
    std::uint32_t m_most = 0;

    QElapsedTimer m_sinceShading;
    qint64 m_shadingNs = 0;
};

} // namespace density
