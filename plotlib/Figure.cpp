/*
 * Turns a picture into the bytes of a PDF or SVG file in memory, and tells from a file name's
 * suffix which of the two is wanted. Both writers take their size from the image's
 * device-independent size, draw the image first and replay the vectors over it, so that lines and
 * texts end up on top.
 */
#include "Figure.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace figure {

std::optional<Kind> kindOf(const QByteArray& name) {
    const QByteArray lower = name.toLower();
    if (lower.endsWith(".pdf")) return Kind::Pdf;
    if (lower.endsWith(".svg")) return Kind::Svg;
    return std::nullopt;
}

std::optional<Kind> kindOf(const QString& name) {
    return kindOf(name.toUtf8());
}

QByteArray pdf(const QImage& pixels, const QPicture& vectors) {
    const QSize size = pixels.deviceIndependentSize().toSize();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Zyrkola"));
    writer.setResolution(96);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Page sizes are in points, 72 to the inch: 640 pixels give 640 * 72 / 96 = 480 points.
    // ExactMatch keeps the size from snapping to a standard paper format.
    writer.setPageSize(QPageSize(QSizeF(size.width() * 72.0 / 96, size.height() * 72.0 / 96),
                                 QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter p(&writer);
    p.drawImage(QRect(QPoint(0, 0), size), pixels);
    p.drawPicture(QPoint(0, 0), vectors);
    // Ending the painter completes the document in the buffer, so it has to come before bytes is
    // returned.
    p.end();
    return bytes;
}

} // namespace figure

namespace figure {

QByteArray svg(const QImage& pixels, const QPicture& vectors) {
    const QSize size = pixels.deviceIndependentSize().toSize();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator writer;
    writer.setOutputDevice(&buffer);
    writer.setSize(size);
    writer.setViewBox(QRect(QPoint(0, 0), size));
    writer.setResolution(96);
    writer.setTitle(QStringLiteral("Zyrkola"));
    QPainter p(&writer);
    p.drawImage(QRect(QPoint(0, 0), size), pixels);
    p.drawPicture(QPoint(0, 0), vectors);
    p.end();
    return bytes;
}

QByteArray encode(Kind kind, const QImage& pixels, const QPicture& vectors) {
    return kind == Kind::Svg ? svg(pixels, vectors) : pdf(pixels, vectors);
}

} // namespace figure
