// A figure for print: a picture's pixels as an image at full resolution with what was drawn as
// vectors (lines, texts) laid over them, as a PDF page of the picture's size at 96 pixels to the
// inch.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPicture>

namespace figure {

// The vectors in the image's pixel coordinates, recorded by a QPainter on the QPicture.
QByteArray pdf(const QImage& pixels, const QPicture& vectors);

} // namespace figure
