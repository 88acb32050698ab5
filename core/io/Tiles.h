// Tiles of a plane (bands of rows) or of a diagram (bands of columns), computed apart (by GNU
// parallel, a job array) and merged into the picture and data of the whole. A tile file holds
// the whole view as the settings format writes it, its band, and the band's cells, with a
// checksum over everything; every pixel of a band has exactly the values of the whole run.
#pragma once

#include "Plane.h"
#include "Diagram.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace tiles {

enum class Kind : std::uint32_t { Plane = 1, Diagram = 2 };

// The index-th (from 1) of count bands of `size` rows or columns: from first up to end.
struct Band {
    int index = 0, count = 0, first = 0, end = 0;
};
Band bandOf(int index, int count, int size);

QByteArray planeTile(const plane::Plane& plane, const Band& b);
QByteArray diagramTile(const diagram::Diagram& d, const Band& b);

// What a tile file says of itself, checked: its checksum, its band against its view.
struct Header {
    QByteArray path;
    Kind kind = Kind::Plane;
    Band band;
    QByteArray json; // the whole view, as settings
    Picture picture; // read from json
    qint64 payloadAt = 0, payloadSize = 0;
};
// Empty, or why the file is no usable tile (in German, naming the file).
QString readHeader(const QByteArray& path, Header& h);

// The rows of a plane's tiles (in the order of their bands), read again from their files and
// checked again, a row at a time: row(y, cells) with the row's width() cells. Empty, or why not.
QString eachRow(const std::vector<Header>& tiles, int width,
                const std::function<void(int, const plane::Cell*)>& row);
// Fills the tile's band of the whole diagram from its file (read again, checked again).
QString fill(const Header& h, diagram::Diagram& d);

} // namespace tiles
