// The animated GIF through giflib: each frame with a palette of its own, fitted to it. A frame of
// at most 256 colours keeps every pixel; one of more gets the 256 of a median cut, each pixel the
// nearest of them. A frame holds only the rectangle that changed since the one before. The frame's
// LZW code is our own (giflib frames it).
#include "Encoders.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace film {

namespace {

int writeBytes(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<Output*>(gif->UserData);
    return out->write(reinterpret_cast<const char*>(data), size) ? size : 0;
}

QString gifError(int code) {
    const char* text = GifErrorString(code);
    return QStringLiteral("Das GIF lässt sich nicht schreiben: %1")
        .arg(text ? QString::fromLatin1(text) : QString::number(code));
}

struct Weighted {
    QRgb colour;
    long count;
};

int channel(QRgb c, int axis) {
    return axis == 0 ? qRed(c) : axis == 1 ? qGreen(c) : qBlue(c);
}

// At most 256 colours for the histogram: all of them where there are no more, else the weighted
// means of the boxes of a median cut (the box with the widest channel split at its median).
std::vector<QRgb> paletteOf(std::vector<Weighted> colours) {
    std::sort(colours.begin(), colours.end(),
              [](const Weighted& a, const Weighted& b) { return a.colour < b.colour; });
    std::vector<QRgb> palette;
    if (colours.size() <= 256) {
        for (const Weighted& w : colours)
            palette.push_back(w.colour);
        return palette;
    }
    struct Box {
        std::size_t from, to; // in colours
        int axis = 0, width = 0;
    };
    const auto measure = [&](Box& b) {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (std::size_t i = b.from; i < b.to; ++i)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], channel(colours[i].colour, a));
                hi[a] = std::max(hi[a], channel(colours[i].colour, a));
            }
        b.width = -1;
        for (int a = 0; a < 3; ++a)
            if (hi[a] - lo[a] > b.width) {
                b.width = hi[a] - lo[a];
                b.axis = a;
            }
    };
    std::vector<Box> boxes{{0, colours.size()}};
    measure(boxes[0]);
    while (boxes.size() < 256) {
        const auto widest =
            std::max_element(boxes.begin(), boxes.end(),
                             [](const Box& a, const Box& b) { return a.width < b.width; });
        if (widest->width <= 0 || widest->to - widest->from < 2) break;
        Box b = *widest;
        std::sort(colours.begin() + static_cast<long>(b.from),
                  colours.begin() + static_cast<long>(b.to),
                  [axis = b.axis](const Weighted& x, const Weighted& y) {
                      return channel(x.colour, axis) < channel(y.colour, axis);
                  });
        long total = 0;
        for (std::size_t i = b.from; i < b.to; ++i)
            total += colours[i].count;
        std::size_t middle = b.from;
        for (long seen = 0; middle < b.to - 1 && seen + colours[middle].count <= total / 2;
             ++middle)
            seen += colours[middle].count;
        middle = std::clamp(middle, b.from + 1, b.to - 1);
        Box left{b.from, middle}, right{middle, b.to};
        measure(left);
        measure(right);
        *widest = left;
        boxes.push_back(right);
    }
    for (const Box& b : boxes) {
        double sum[3] = {}, n = 0;
        for (std::size_t i = b.from; i < b.to; ++i) {
            for (int a = 0; a < 3; ++a)
                sum[a] += static_cast<double>(channel(colours[i].colour, a)) * colours[i].count;
            n += static_cast<double>(colours[i].count);
        }
        palette.push_back(qRgb(static_cast<int>(std::lround(sum[0] / n)),
                               static_cast<int>(std::lround(sum[1] / n)),
                               static_cast<int>(std::lround(sum[2] / n))));
    }
    return palette;
}

// A frame's palette, and each of its colours' entry in it: the colours themselves where there are
// at most 256, else the nearest of the median cut's.
struct Fitted {
    std::vector<QRgb> palette;
    std::vector<GifByteType> entryOf;
};
Fitted fitted(const std::vector<Weighted>& colours) {
    Fitted f;
    f.entryOf.resize(colours.size());
    if (colours.size() <= 256) {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            f.palette.push_back(colours[i].colour);
            f.entryOf[i] = static_cast<GifByteType>(i);
        }
        return f;
    }
    f.palette = paletteOf(colours);
    for (std::size_t k = 0; k < colours.size(); ++k) {
        const QRgb c = colours[k].colour;
        long best = -1;
        for (std::size_t i = 0; i < f.palette.size(); ++i) {
            const QRgb p = f.palette[i];
            const long dr = qRed(c) - qRed(p), dg = qGreen(c) - qGreen(p), db = qBlue(c) - qBlue(p);
            const long d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < best) {
                best = d;
                f.entryOf[k] = static_cast<GifByteType>(i);
            }
        }
    }
    return f;
}

// The LZW code of a frame's palette indices as GIF has it, for giflib to put into its blocks:
// the dictionary as a table of each code's successor per index (stamped with the dictionary's
// number, so that a clear costs nothing), half giflib's own time on these pictures.
class Lzw {
  public:
    // `symbols`: the palette's entries (a power of two); `minimum`: the code size giflib wrote.
    Lzw(int symbols, int minimum)
        : m_symbols(symbols), m_minimum(minimum), m_clear(1 << minimum),
          m_next(static_cast<std::size_t>(4096) * static_cast<std::size_t>(symbols), 0) {}

    // The code blocks (each a length byte and up to 255 bytes) of these indices.
    const std::vector<GifByteType>& encode(const GifByteType* pixels, std::size_t count) {
        m_out.clear();
        m_bits = 0;
        m_pending = 0;
        restart();
        put(m_clear);
        int current = count ? pixels[0] : 0;
        for (std::size_t i = 1; i < count; ++i) {
            const int symbol = pixels[i];
            const std::size_t at = static_cast<std::size_t>(current) * m_symbols + symbol;
            const std::uint32_t entry = m_next[at];
            if ((entry >> 12) == m_epoch) {
                current = static_cast<int>(entry & 0xfff);
                continue;
            }
            put(current);
            m_next[at] = (m_epoch << 12) | static_cast<std::uint32_t>(++m_last);
            if (m_last >= (1 << m_size)) ++m_size;
            if (m_last == 4095) {
                put(m_clear);
                restart();
            }
            current = symbol;
        }
        put(current);
        put(m_clear);
        m_size = m_minimum + 1;
        put(m_clear + 1);
        if (m_pending > 0) byte(static_cast<GifByteType>(m_bits));
        // Into blocks of at most 255 bytes, each after its length.
        m_blocks.clear();
        for (std::size_t i = 0; i < m_out.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, m_out.size() - i);
            m_blocks.push_back(static_cast<GifByteType>(n));
            m_blocks.insert(m_blocks.end(), m_out.begin() + static_cast<long>(i),
                            m_out.begin() + static_cast<long>(i + n));
        }
        return m_blocks;
    }

  private:
    void restart() {
        // An entry holds its code and the dictionary it belongs to; once the numbers of the
        // dictionaries run out, the table starts empty again.
        if (++m_epoch == (1u << 20)) {
            std::fill(m_next.begin(), m_next.end(), 0u);
            m_epoch = 1;
        }
        m_size = m_minimum + 1;
        m_last = m_clear + 1;
    }
    void put(int code) {
        m_bits |= static_cast<std::uint64_t>(code) << m_pending;
        m_pending += m_size;
        while (m_pending >= 8) {
            byte(static_cast<GifByteType>(m_bits));
            m_bits >>= 8;
            m_pending -= 8;
        }
    }
    void byte(GifByteType b) { m_out.push_back(b); }

    std::size_t m_symbols;
    int m_minimum, m_clear;
    std::vector<std::uint32_t> m_next; // dictionary number << 12 | code
    std::uint32_t m_epoch = 0;
    int m_size = 0, m_last = 0;
    std::uint64_t m_bits = 0;
    int m_pending = 0;
    std::vector<GifByteType> m_out, m_blocks;
};

class GifEncoder : public Encoder {
  public:
    GifEncoder(QSize size, int fps, Output& out) : m_size(size), m_fps(fps), m_out(out) {}
    ~GifEncoder() override {
        if (m_gif) EGifCloseFile(m_gif, nullptr);
    }

    QString open() {
        int error = 0;
        m_gif = EGifOpen(&m_out, writeBytes, &error);
        if (!m_gif) return gifError(error);
        EGifSetGifVersion(m_gif, true);
        if (EGifPutScreenDesc(m_gif, m_size.width(), m_size.height(), 8, 0, nullptr) == GIF_ERROR)
            return gifError(m_gif->Error);
        // Played in a loop, as a film in a talk is.
        static const GifByteType netscape[] = "NETSCAPE2.0";
        static const GifByteType loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(m_gif, 11, netscape) == GIF_ERROR ||
            EGifPutExtensionBlock(m_gif, 3, loop) == GIF_ERROR ||
            EGifPutExtensionTrailer(m_gif) == GIF_ERROR)
            return gifError(m_gif->Error);
        return {};
    }

    QString add(const QImage& image) override {
        // Only the rectangle that changed since the frame before; the rest stays as it was.
        const QRect part = changed(image);
        m_previous = image;
        const int left = part.left(), top = part.top(), w = part.width(), h = part.height();
        // One pass: each pixel's colour numbered in the order of first sight, through a small
        // cache in front of the table (a picture's few colours alternate), and counted.
        std::unordered_map<QRgb, std::uint32_t> number;
        std::vector<Weighted> colours;
        struct Slot {
            QRgb colour = 0;
            std::uint32_t id = 0;
            bool used = false;
        } cache[64];
        m_ids.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        const auto idOf = [&](QRgb c) {
            Slot& slot = cache[(c * 0x9E3779B1u) >> 26];
            if (!slot.used || slot.colour != c) {
                const auto [at, fresh] =
                    number.emplace(c, static_cast<std::uint32_t>(colours.size()));
                if (fresh) colours.push_back({c, 0});
                slot = {c, at->second, true};
            }
            return slot.id;
        };
        // By runs of one colour: counted once a run ends.
        QRgb run = reinterpret_cast<const QRgb*>(image.constScanLine(top))[left] | 0xff000000u;
        std::uint32_t runId = idOf(run);
        long runLength = 0;
        std::uint32_t* id = m_ids.data();
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(top + y)) + left;
            for (int x = 0; x < w; ++x) {
                const QRgb c = line[x] | 0xff000000u;
                if (c != run) {
                    colours[runId].count += runLength;
                    run = c;
                    runId = idOf(c);
                    runLength = 0;
                }
                ++runLength;
                *id++ = runId;
            }
        }
        colours[runId].count += runLength;
        const auto [palette, entryOf] = fitted(colours);

        // The delay in hundredths of a second, rounded so that the film keeps its rate.
        const auto at = [&](long frame) {
            return std::lround(100.0 * static_cast<double>(frame) / m_fps);
        };
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = static_cast<int>(std::max(1L, at(m_frames + 1) - at(m_frames)));
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
            GIF_ERROR)
            return gifError(m_gif->Error);

        int entries = 2;
        while (entries < static_cast<int>(palette.size()))
            entries *= 2;
        std::vector<GifColorType> table(static_cast<std::size_t>(entries), GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < palette.size(); ++i)
            table[i] = {static_cast<GifByteType>(qRed(palette[i])),
                        static_cast<GifByteType>(qGreen(palette[i])),
                        static_cast<GifByteType>(qBlue(palette[i]))};
        ColorMapObject* map = GifMakeMapObject(entries, table.data());
        if (!map) return QStringLiteral("Dafür reicht der Speicher nicht");
        const int put = EGifPutImageDesc(m_gif, left, top, w, h, false, map);
        GifFreeMapObject(map);
        if (put == GIF_ERROR) return gifError(m_gif->Error);
        std::vector<GifByteType> indices(m_ids.size());
        for (std::size_t i = 0; i < m_ids.size(); ++i)
            indices[i] = entryOf[m_ids[i]];
        // The code size giflib wrote for the palette: its bits, at least 2.
        int bits = 1;
        while ((1 << bits) < entries)
            ++bits;
        const int minimum = std::max(2, bits);
        auto& lzw = m_lzw[minimum];
        if (!lzw) lzw = std::make_unique<Lzw>(1 << minimum, minimum);
        const std::vector<GifByteType>& blocks = lzw->encode(indices.data(), indices.size());
        for (std::size_t i = 0; i < blocks.size(); i += blocks[i] + 1u)
            if ((i == 0 ? EGifPutCode(m_gif, minimum, &blocks[i])
                        : EGifPutCodeNext(m_gif, &blocks[i])) == GIF_ERROR)
                return gifError(m_gif->Error);
        if (EGifPutCodeNext(m_gif, nullptr) == GIF_ERROR) return gifError(m_gif->Error);
        ++m_frames;
        return {};
    }

    QString finish() override {
        int error = 0;
        GifFileType* gif = std::exchange(m_gif, nullptr);
        if (EGifCloseFile(gif, &error) == GIF_ERROR) return gifError(error);
        return {};
    }

  private:
    // The bounding rectangle of the pixels that differ from the frame before (the whole frame
    // for the first; one pixel where none differs, since a frame has at least one).
    QRect changed(const QImage& image) const {
        const int w = m_size.width(), h = m_size.height();
        if (m_previous.isNull()) return {0, 0, w, h};
        const auto row = [&](int y) {
            return std::memcmp(image.constScanLine(y), m_previous.constScanLine(y),
                               static_cast<std::size_t>(w) * sizeof(QRgb)) != 0;
        };
        int top = 0, bottom = h - 1;
        while (top < h && !row(top))
            ++top;
        if (top == h) return {0, 0, 1, 1};
        while (!row(bottom))
            --bottom;
        int left = w - 1, right = 0;
        for (int y = top; y <= bottom; ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(m_previous.constScanLine(y));
            for (int x = 0; x < left; ++x)
                if (a[x] != b[x]) {
                    left = x;
                    break;
                }
            for (int x = w - 1; x > right; --x)
                if (a[x] != b[x]) {
                    right = x;
                    break;
                }
        }
        if (right < left) right = left;
        return {left, top, right - left + 1, bottom - top + 1};
    }

    QSize m_size;
    int m_fps;
    Output& m_out;
    GifFileType* m_gif = nullptr;
    long m_frames = 0;
    std::map<int, std::unique_ptr<Lzw>> m_lzw; // by code size
    std::vector<std::uint32_t> m_ids;          // each pixel's colour, numbered
    QImage m_previous;                         // the frame before
};

} // namespace

std::unique_ptr<Encoder> openGifEncoder(QSize size, int fps, Output& out, QString& why) {
    auto encoder = std::make_unique<GifEncoder>(size, fps, out);
    why = encoder->open();
    if (!why.isEmpty()) return nullptr;
    return encoder;
}

} // namespace film
