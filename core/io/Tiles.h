// Tiles of a grid analysis's view (bands of a plane's rows, of a diagram's columns), computed
// apart (by GNU parallel, a job array) and merged into the picture and data of the whole. A tile
// file holds the whole view as the settings format writes it, its band, and the band's cells as
// its analysis writes them, with a checksum over everything; every pixel of a band has exactly
// the values of the whole run.
#pragma once

#include "GridAnalysis.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace tiles {

// The index-th (from 1) of count bands of `size` rows or columns: from first up to end.
struct Band {
    int index = 0, count = 0, first = 0, end = 0;
};
Band bandOf(int index, int count, int size);

// The tile of a band computed by its analysis: header, cells, checksum.
QByteArray tileOf(const GridAnalysis& g, const GridComputation& band, const Band& b);
// The same from the band's cells as its analysis writes them.
QByteArray tileOf(const GridAnalysis& g, const Picture& p, const Band& b, const QByteArray& cells);

// Which file a tile is, and as it was when it was read first: a merge reads each tile several
// times, and a tile replaced or written to in between is refused.
struct Identity {
    qint64 device = -1, inode = -1, size = -1, modified = -1;
    bool operator==(const Identity& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified == o.modified;
    }
};

// What a tile file says of itself, checked: its checksum, its band against its view.
struct Header {
    QByteArray path;
    Identity identity;
    const GridAnalysis* analysis = nullptr;
    Band band;
    QByteArray json; // the whole view, as settings
    Picture picture; // read from json
    qint64 payloadAt = 0, payloadSize = 0;
};
// Empty, or why the file is no usable tile (in German, naming the file).
QString readHeader(const QByteArray& path, Header& h);

// The cells of a tile, read again from its file and checked again, in pieces of cellBytes each
// (a pixel, a column). Empty, or why not.
QString eachCell(const Header& h, qint64 cellBytes, const std::function<void(const char*)>& cell);
// "…" is damaged: for a cell whose values are beyond their kinds.
QString damaged(const Header& h);

// The little-endian pieces of the cells.
inline void put32(QByteArray& b, std::uint32_t v) {
    char c[4];
    std::memcpy(c, &v, 4);
    b.append(c, 4);
}
inline void putDouble(QByteArray& b, double v) {
    char c[8];
    std::memcpy(c, &v, 8);
    b.append(c, 8);
}
inline std::uint32_t get32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline double getDouble(const char* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace tiles
