#include "Density.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace density {

namespace {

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

void HitCounts::setAppearance(Appearance a) {
    m_appearance = a;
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
// and a table for the counts below TableSize (up to the largest, which may lie beyond the
// darkest count `most`) make the shading a look-up.
void HitCounts::prepare(std::uint32_t most, std::uint32_t largest) {
    if (most == m_most && largest == m_largest && m_prepared == m_appearance && !m_table.empty())
        return;
    m_most = most;
    m_largest = largest;
    m_prepared = m_appearance;
    for (int k = 0; k <= Lightest; ++k)
        m_palette[k] = colourOf(k, m_appearance.scale);
    m_table.resize(TableSize);
    const std::uint32_t limit = std::min<std::uint32_t>(largest, TableSize - 1);
    // Few counts: straight from the formula.
    if (most < Lightest) {
        for (std::uint32_t c = 1; c <= limit; ++c)
            m_table[c] = m_palette[shadeOf(std::min(c, most), most)];
        for (int k = 0; k <= Lightest; ++k) {
            std::uint32_t c = 1;
            while (c < most && shadeOf(c, most) > k)
                ++c;
            m_thresholds[static_cast<std::size_t>(k)] = c;
        }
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
    for (std::uint32_t c = 1; c <= limit; ++c) {
        while (k > 0 && c >= m_thresholds[static_cast<std::size_t>(k - 1)])
            --k;
        m_table[c] = m_palette[k];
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
    return m_palette[lo];
}

// The count that gets the darkest shade: the largest, or a high percentile of the visited
// pixels' counts.
std::uint32_t HitCounts::darkestCount(std::uint32_t largest) const {
    if (m_appearance.contrast == Contrast::Normal || largest <= 1) return largest;
    std::vector<std::uint32_t> counts;
    if (dense()) {
        counts.reserve(m_counts.size());
        for (const std::uint32_t c : m_counts)
            if (c != 0) counts.push_back(c);
    } else {
        counts.reserve(m_visitedCount);
        for (std::size_t i = 0; i < m_visitedCount; ++i)
            counts.push_back(m_counts[m_visited[i]]);
    }
    if (counts.empty()) return largest;
    const double share = m_appearance.contrast == Contrast::High ? 0.99 : 0.95;
    const auto at =
        counts.begin() +
        static_cast<std::ptrdiff_t>(std::floor(share * static_cast<double>(counts.size() - 1)));
    std::nth_element(counts.begin(), at, counts.end());
    return std::max<std::uint32_t>(*at, 1);
}

void HitCounts::shade(const gfx::Raster& r) {
    QElapsedTimer cost;
    cost.start();
    // Many visited pixels are quicker in the order of memory than in the order of their visits.
    const bool inOrder = dense();
    std::uint32_t largest = 0;
    if (inOrder) {
        largest = ::density::largest(m_counts.data(), m_counts.size());
    } else {
        for (std::size_t i = 0; i < m_visitedCount; ++i)
            largest = std::max(largest, m_counts[m_visited[i]]);
    }
    if (r.stride == m_stride && r.height == m_height) {
        if (darkBackground(m_appearance.scale))
            for (int y = 0; y < r.height; ++y)
                std::fill(r.bits + y * r.stride, r.bits + y * r.stride + r.width, 0xFF000000u);
        if (largest > 0) {
            const std::uint32_t most = darkestCount(largest);
            // A few visited pixels are quicker one by one than through the table, which costs
            // some thousand logarithms (fewer for small counts).
            const std::size_t tableCost = most < Lightest ? most : 4 * Lightest;
            if (!inOrder && most > 1 && m_visitedCount < tableCost &&
                m_appearance == Appearance{}) {
                const double logMost = std::log(static_cast<double>(most));
                for (std::size_t i = 0; i < m_visitedCount; ++i) {
                    const std::uint32_t pixel = m_visited[i];
                    r.bits[pixel] = grey(shadeBelow(m_counts[pixel], logMost));
                }
            } else {
                prepare(most, largest);
                if (inOrder)
                    shadeInOrder(r);
                else
                    shadeScattered(r);
            }
        }
    }
    m_shadingNs = cost.nsecsElapsed();
    m_sinceShading.start();
}

// The visited pixels lie all over the picture: their counts and pixels are fetched ahead, so that
// the waits for memory overlap.
void HitCounts::shadeScattered(const gfx::Raster& r) {
    constexpr std::size_t Ahead = 16;
    for (std::size_t i = 0; i < m_visitedCount; ++i) {
        if (i + Ahead < m_visitedCount) {
            const std::uint32_t later = m_visited[i + Ahead];
            __builtin_prefetch(&m_counts[later]);
            __builtin_prefetch(&r.bits[later], 1);
        }
        const std::uint32_t pixel = m_visited[i];
        r.bits[pixel] = pixelOf(m_counts[pixel]);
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
