#include "Figure.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace figure {

QByteArray pdf(const QImage& pixels, const QPicture& vectors) {
    const QSize size = pixels.deviceIndependentSize().toSize();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Zyrkola"));
    writer.setResolution(96);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(size.width() * 72.0 / 96, size.height() * 72.0 / 96),
                                 QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter p(&writer);
    p.drawImage(QRect(QPoint(0, 0), size), pixels);
    p.drawPicture(QPoint(0, 0), vectors);
    p.end();
    return bytes;
}

} // namespace figure
