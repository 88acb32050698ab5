/*
 * Shows a prepared picture in a widget of fixed size and turns the mouse on it into signals.
 * setImage and fitInto both end in applyFit, which settles the part shown, the scale and the
 * widget's size; painting, partial repaints and mouse positions all rest on that scale. A left
 * press with Ctrl follows the mouse until release, while one without becomes a frame as soon as a
 * move leaves the first pixel, and otherwise stays a click.
 */
#include "PlotView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

PlotView::PlotView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::CrossCursor);
}

// Rounds up, so a screen at 1.25 gets 2 picture pixels to one; the 1e-6 keeps a ratio a hair above
// 2 from becoming 3.
int PlotView::pixelRatio() const {
    return std::clamp(static_cast<int>(std::ceil(devicePixelRatioF() - 1e-6)), 1, 4);
}

void PlotView::setImage(const QImage& image, QSize plot) {
    m_image = image;
    m_plot = plot;
    applyFit();
}

void PlotView::fitInto(QSize room, QSize part) {
    m_room = room;
    m_part = part;
    applyFit();
}

void PlotView::applyFit() {
    const QSize whole = naturalSize();
    m_shown = whole;
    // The part never cuts into the plot nor exceeds the picture: with a picture of 900x700 and a
    // plot of 700x700, a part of 600x600 becomes 700x700, and a room of 350x500 then gives the
    // scale 0.5.
    if (m_part.isValid()) m_shown = m_part.expandedTo(m_plot).boundedTo(whole);
    m_scale = 1;
    if (m_room.isValid() && !m_shown.isEmpty())
        m_scale = std::min({1.0, static_cast<double>(m_room.width()) / m_shown.width(),
                            static_cast<double>(m_room.height()) / m_shown.height()});
    // onPicture divides by the scale, so a room without width must not make it 0.
    m_scale = std::max(m_scale, 0.05);
    setFixedSize(std::max(1, static_cast<int>(std::floor(m_shown.width() * m_scale))),
                 std::max(1, static_cast<int>(std::floor(m_shown.height() * m_scale))));
    update();
}

void PlotView::changed(const QRect& r) {
    if (m_scale == 1) return update(r);
    // Smooth scaling blends neighbouring pixels, hence the extra pixel around: (10, 10, 5, 5) at
    // scale 0.5 repaints (4, 4, 5, 5).
    update(QRectF(r.x() * m_scale, r.y() * m_scale, r.width() * m_scale, r.height() * m_scale)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1));
}

// Floor, not a plain cast: -0.5 must become -1, outside the plot, and not pixel 0.
QPoint PlotView::onPicture(QPointF widget) const {
    return {static_cast<int>(std::floor(widget.x() / m_scale)),
            static_cast<int>(std::floor(widget.y() / m_scale))};
}

void PlotView::setMark(Mark kind, QPointF at, std::vector<QPointF> orbit) {
    m_mark = kind;
    m_markAt = at;
    m_orbit = std::move(orbit);
    update();
}

void PlotView::dropFrame() {
    m_framing = m_pressed = false;
    update();
}

QPoint PlotView::clamped(QPoint p) const {
    return {std::clamp(p.x(), 0, m_plot.width() - 1), std::clamp(p.y(), 0, m_plot.height() - 1)};
}

void PlotView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const qreal k = m_image.devicePixelRatio();
    if (m_scale == 1) {
        // Copies just the exposed part; the source is in device pixels, so x = 10 reads from 20
        // where k is 2.
        const QRect r = e->rect();
        p.drawImage(QRectF(r), m_image,
                    QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k));
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The painter stays scaled for the marks below, which are given in the picture's units;
        // the cosmetic pens keep their width.
        p.scale(m_scale, m_scale);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(m_shown)), m_image,
                    QRectF(QPointF(0, 0), QSizeF(m_shown) * k));
    }
    p.setClipRect(QRect(QPoint(0, 0), m_plot));
    for (const QPointF& q : m_orbit)
        p.fillRect(QRectF(q.x() - 1, q.y() - 1, 2, 2), Qt::black);
    if (m_mark == Mark::Cross) {
        QPen pen(QColor(0xff, 0x00, 0xff), 2);
        pen.setCosmetic(true);
        p.setPen(pen);
        const QPointF c = m_markAt;
        p.drawLine(c + QPointF(-8, 0), c + QPointF(8, 0));
        p.drawLine(c + QPointF(0, -8), c + QPointF(0, 8));
    } else if (m_mark == Mark::Line) {
        QPen pen(QColor(0xff, 0x00, 0xff), 1);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawLine(QPointF(m_markAt.x(), 0), QPointF(m_markAt.x(), m_plot.height()));
    }
    if (m_framing) {
        QPen pen(Qt::black, 1, Qt::DotLine);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawRect(QRect(m_from, m_to).normalized());
    }
}

void PlotView::mousePressEvent(QMouseEvent* e) {
    const QPoint at = onPicture(e->position());
    if (e->button() != Qt::LeftButton || !inPlot(at)) return;
    m_pressed = true;
    m_following = e->modifiers() & Qt::ControlModifier;
    m_framing = false;
    m_from = m_to = at;
    if (m_following) emit followed(at);
}

void PlotView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = onPicture(e->position());
    if (inPlot(at)) emit hovered(at);
    if (!m_pressed || !(e->buttons() & Qt::LeftButton)) return;
    if (m_following) {
        emit followed(clamped(at));
        return;
    }
    m_to = at;
    // Stays true once set, so a drag that returns to its first pixel no longer counts as a click.
    m_framing = m_framing || m_to != m_from;
    update();
}

void PlotView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_pressed) return;
    m_pressed = false;
    const QPoint at = onPicture(e->position());
    if (m_following) return;
    if (!m_framing) {
        if (at == m_from) emit clicked(at);
        return;
    }
    m_framing = false;
    update();
    // As in the main window: a frame drawn right and down is accepted.
    if (m_from.x() < at.x() && m_from.y() < at.y()) emit framed(QRect(m_from, clamped(at)));
}

void PlotView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (m_framing) {
            // This clears m_pressed too, so the rest of the drag and its release do nothing.
            dropFrame();
            return;
        }
        emit escape();
        return;
    }
    QWidget::keyPressEvent(e);
}

void PlotView::contextMenuEvent(QContextMenuEvent* e) {
    if (m_pressed) return; // a right click during a left drag belongs to the drag
    emit menuRequested(clamped(onPicture(e->pos())), e->globalPos());
}
