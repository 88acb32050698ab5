#include "Density.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace density {

namespace {

std::uint32_t grey(int g) {
    const auto v = static_cast<std::uint32_t>(g);
    return 0xFF000000u | v << 16 | v << 8 | v;
}

// Shading costs at most this share of a run.
constexpr qint64 CostShare = 20;

// The largest count, four at a time (SSE2 has no unsigned maximum: compare with the sign bit
// flipped).
std::uint32_t largest(const std::uint32_t* counts, std::size_t n) {
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    __m128i best = flip; // 0, flipped
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i)), flip);
        const __m128i greater = _mm_cmpgt_epi32(v, best);
        best = _mm_or_si128(_mm_and_si128(greater, v), _mm_andnot_si128(greater, best));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(best, flip));
    std::uint32_t most = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i)
        most = std::max(most, counts[i]);
    return most;
}

} // namespace

namespace {
// The shade of a count below a most visited pixel of more than one hit, whose logarithm is given.
int shadeBelow(std::uint32_t count, double logMost) {
    const double level = Lightest * (1 - std::log(static_cast<double>(count)) / logMost);
    return static_cast<int>(std::lround(std::max(0.0, level)));
}
} // namespace

int shadeOf(std::uint32_t count, std::uint32_t most) {
    if (count == 0 || most <= 1) return Lightest;
    return shadeBelow(count, std::log(static_cast<double>(most)));
}

void HitCounts::reset(const gfx::Raster& r) {
    const auto size = static_cast<std::size_t>(std::max(r.height, 0)) *
                      static_cast<std::size_t>(std::max<qsizetype>(r.stride, 0));
    if (r.width != m_width || r.height != m_height || r.stride != m_stride) {
        m_counts.assign(size, 0);
        m_visited.assign(size + 1, 0); // add() writes one beyond the last visited pixel
        m_width = r.width;
        m_height = r.height;
        m_stride = r.stride;
    } else if (dense()) {
        std::fill(m_counts.begin(), m_counts.end(), 0u);
    } else {
        for (std::size_t i = 0; i < m_visitedCount; ++i) {
            if (i + 16 < m_visitedCount) __builtin_prefetch(&m_counts[m_visited[i + 16]], 1);
            m_counts[m_visited[i]] = 0;
        }
    }
    m_visitedCount = 0;
    m_allVisited = false;
    m_most = 0;
    m_shadingNs = 0;
    m_sinceShading.start();
}

void HitCounts::set(int x, int y, std::uint32_t count) {
    const qsizetype pixel = y * m_stride + x;
    if (count != 0 && m_counts[static_cast<std::size_t>(pixel)] == 0)
        m_visited[m_visitedCount++] = static_cast<std::uint32_t>(pixel);
    m_counts[static_cast<std::size_t>(pixel)] = count;
}

// The shade falls with the count, so each shade k is reached from one count on; those counts
// and a table for the counts below TableSize make the shading a look-up.
void HitCounts::prepare(std::uint32_t most) {
    if (most == m_most && !m_table.empty()) return;
    m_most = most;
    m_table.resize(TableSize);
    // Few counts: straight from the formula.
    if (most < Lightest) {
        for (std::uint32_t c = 1; c <= most; ++c)
            m_table[c] = grey(shadeOf(c, most));
        return;
    }
    const double logMost = std::log(static_cast<double>(most));
    for (int k = 0; k <= Lightest; ++k) {
        // shadeOf(c) <= k exactly when log c > log most * (1 - (k + 1/2) / Lightest).
        const double edge = std::exp(logMost * (1 - (k + 0.5) / Lightest));
        double t = std::floor(edge) + 1;
        t = std::clamp(t, 1.0, static_cast<double>(most) + 1);
        auto c = static_cast<std::uint32_t>(t);
        // Settle the rounding of exp and log against the formula itself.
        while (c > 1 && shadeBelow(c - 1, logMost) <= k)
            --c;
        while (c <= most && shadeBelow(c, logMost) > k)
            ++c;
        m_thresholds[static_cast<std::size_t>(k)] = c;
    }
    int k = Lightest;
    const std::uint32_t limit = std::min<std::uint32_t>(most, TableSize - 1);
    for (std::uint32_t c = 1; c <= limit; ++c) {
        while (k > 0 && c >= m_thresholds[static_cast<std::size_t>(k - 1)])
            --k;
        m_table[c] = grey(k);
    }
}

std::uint32_t HitCounts::pixelOf(std::uint32_t count) const {
    if (count < TableSize) return m_table[count];
    // The darkest shade whose threshold the count reaches.
    int lo = 0, hi = Lightest; // shade hi is always reached
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (count >= m_thresholds[static_cast<std::size_t>(mid)])
            hi = mid;
        else
            lo = mid + 1;
    }
    return grey(lo);
}

void HitCounts::shade(const gfx::Raster& r) {
    shade(r, false);
}

// Clearing what was shaded costs next to nothing while the counts are at hand anyway; the next
// reset then finds nothing to clear.
void HitCounts::finish(const gfx::Raster& r) {
    shade(r, true);
    if (dense()) std::fill(m_counts.begin(), m_counts.end(), 0u);
    m_visitedCount = 0;
    m_allVisited = false;
}

void HitCounts::shade(const gfx::Raster& r, bool clear) {
    QElapsedTimer cost;
    cost.start();
    // Many visited pixels are quicker in the order of memory than in the order of their visits.
    const bool inOrder = dense();
    std::uint32_t most = 0;
    if (inOrder) {
        most = largest(m_counts.data(), m_counts.size());
    } else {
        for (std::size_t i = 0; i < m_visitedCount; ++i)
            most = std::max(most, m_counts[m_visited[i]]);
    }
    if (most > 0 && r.stride == m_stride && r.height == m_height) {
        // A few visited pixels are quicker one by one than through the table, which costs some
        // thousand logarithms (fewer for small counts).
        const std::size_t tableCost = most < Lightest ? most : 4 * Lightest;
        if (!inOrder && most > 1 && m_visitedCount < tableCost) {
            const double logMost = std::log(static_cast<double>(most));
            for (std::size_t i = 0; i < m_visitedCount; ++i) {
                const std::uint32_t pixel = m_visited[i];
                r.bits[pixel] = grey(shadeBelow(m_counts[pixel], logMost));
                if (clear) m_counts[pixel] = 0;
            }
        } else {
            prepare(most);
            if (inOrder)
                shadeInOrder(r);
            else
                shadeScattered(r, clear);
        }
    }
    m_shadingNs = cost.nsecsElapsed();
    m_sinceShading.start();
}

// The visited pixels lie all over the picture: their counts and pixels are fetched ahead, so that
// the waits for memory overlap.
void HitCounts::shadeScattered(const gfx::Raster& r, bool clear) {
    constexpr std::size_t Ahead = 16;
    for (std::size_t i = 0; i < m_visitedCount; ++i) {
        if (i + Ahead < m_visitedCount) {
            const std::uint32_t later = m_visited[i + Ahead];
            __builtin_prefetch(&m_counts[later]);
            __builtin_prefetch(&r.bits[later], 1);
        }
        const std::uint32_t pixel = m_visited[i];
        r.bits[pixel] = pixelOf(m_counts[pixel]);
        if (clear) m_counts[pixel] = 0;
    }
}

// Four pixels at a time and without a branch on whether a pixel was visited, which follows no
// pattern either; counts beyond the table take the slow way.
void HitCounts::shadeInOrder(const gfx::Raster& r) const {
    const std::uint32_t* table = m_table.data();
    const std::uint32_t* counts = m_counts.data();
    std::uint32_t* bits = r.bits;
    const std::size_t n = m_counts.size();
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i));
        const __m128i unvisited = _mm_cmpeq_epi32(c, zero);
        if (_mm_movemask_epi8(unvisited) == 0xFFFF) continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(c, 16), zero)) != 0xFFFF) {
            for (std::size_t k = i; k < i + 4; ++k)
                if (counts[k] != 0) bits[k] = pixelOf(counts[k]);
            continue;
        }
        const __m128i shaded = _mm_setr_epi32(
            static_cast<int>(table[counts[i]]), static_cast<int>(table[counts[i + 1]]),
            static_cast<int>(table[counts[i + 2]]), static_cast<int>(table[counts[i + 3]]));
        auto* out = reinterpret_cast<__m128i*>(bits + i);
        const __m128i old = _mm_loadu_si128(out);
        _mm_storeu_si128(
            out, _mm_or_si128(_mm_and_si128(unvisited, old), _mm_andnot_si128(unvisited, shaded)));
    }
    for (; i < n; ++i)
        if (counts[i] != 0) bits[i] = pixelOf(counts[i]);
}

void HitCounts::shadeIfDue(const gfx::Raster& r) {
    if (m_sinceShading.nsecsElapsed() >= CostShare * m_shadingNs) shade(r);
}

} // namespace density
