// A figure for print: a picture's pixels as an image at full resolution with what was drawn as
// vectors (lines, texts) laid over them, as a PDF page or an SVG drawing of the picture's size
// at 96 pixels to the inch.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPicture>
#include <QString>

#include <optional>

namespace figure {

enum class Kind { Pdf, Svg };

// The figure a file's name asks for by its suffix (.pdf, .svg), if any.
std::optional<Kind> kindOf(const QByteArray& name);
std::optional<Kind> kindOf(const QString& name);

// The vectors in the image's pixel coordinates, recorded by a QPainter on the QPicture.
QByteArray pdf(const QImage& pixels, const QPicture& vectors);
QByteArray svg(const QImage& pixels, const QPicture& vectors);
QByteArray encode(Kind kind, const QImage& pixels, const QPicture& vectors);

} // namespace figure
