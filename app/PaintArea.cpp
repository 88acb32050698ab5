/*
 * Shows the image of a drawing surface and turns mouse events into signals with a combined shift
 * state. Drawing on the surface asks for a repaint through its update handler. Skeleton and marks
 * are painted over the image each time and do not become part of it; composed gives a copy that
 * includes them. A new size starts again with an empty surface.
 */
#include "PaintArea.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

const QString PaintArea::Tip =
    QStringLiteral("Rechtsklick oder F10: Menü mit Speichern, Kopieren, Zurück und mehr\n"
                   "Esc: bricht eine Rechnung ab\n"
                   "F1: alle Tasten und Mausaktionen");

namespace {
// buttons() holds the buttons still down, so a release no longer counts its own button. Shift with
// a left press gives 1 + 8 = 9, and 73 as the second press of a double click.
unsigned shiftOf(const QMouseEvent* e, bool doubleClick) {
    unsigned s = 0;
    const auto mods = e->modifiers();
    if (mods & Qt::ShiftModifier) s |= ssShift;
    if (mods & Qt::AltModifier) s |= ssAlt;
    if (mods & Qt::ControlModifier) s |= ssCtrl;
    const auto buttons = e->buttons();
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    if (doubleClick) s |= ssDouble;
    return s;
}
} // namespace

PaintArea::PaintArea(QWidget* parent) : QWidget(parent), m_surface(QSize(1, 1)) {
    // Qt then does not clear the background, so paintEvent has to cover the whole exposed area;
    // the surface is kept at the widget's size for this.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without it, moves would arrive only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    m_surface.setUpdateHandler([this](const QRect& r) { update(r); });
}

void PaintArea::setCursorNumber(int number) {
    m_cursorNumber = number;
    const QCursor* cursor = UCursor6::customCursor(number);
    // The number is kept even if nothing changes on screen. Numbers without a custom cursor all
    // give null, and the widget then goes back to its inherited cursor.
    if (cursor == m_shownCursor) return;
    m_shownCursor = cursor;
    if (cursor)
        setCursor(*cursor);
    else
        unsetCursor();
}

bool PaintArea::event(QEvent* e) {
    // The hint text the mouse move sets is kept but never shown; the tip tells what is there
    // beyond the window's controls.
    if (e->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), Tip, this);
        return true;
    }
    return QWidget::event(e);
}

void PaintArea::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Copies just the exposed part; the overlays are drawn in full and clipped by Qt.
    p.drawImage(e->rect(), m_surface.image(), e->rect());
    paintOver(p);
}

QImage PaintArea::composed() const {
    // The painter works on a copy, so the surface's own image stays free of the overlays.
    QImage image = m_surface.image().convertToFormat(QImage::Format_ARGB32);
    QPainter p(&image);
    paintOver(p);
    return image;
}

void PaintArea::setSkeleton(std::shared_ptr<const skeleton::Skeleton> k, const Settings& s) {
    // Compared before the members are overwritten. The skeleton counts as the same only if it is
    // the same object, and of the settings only the plot window matters for a repaint.
    const bool same = k == m_skeleton && s.xa == m_skeletonView.xa && s.xe == m_skeletonView.xe &&
                      s.ya == m_skeletonView.ya && s.ye == m_skeletonView.ye;
    m_skeleton = std::move(k);
    m_skeletonView = s;
    if (!same) update();
}

void PaintArea::paintOver(QPainter& p) const {
    if (m_skeleton) skeleton::draw(p, *m_skeleton, m_skeletonView, m_surface.image().size());
    if (m_marks.empty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Marks lie over the skeleton. Half a pixel moves the centre from the corner to the middle:
    // pixel (10, 20) is marked at (10.5, 20.5).
    for (std::size_t i = 0; i < m_marks.size(); ++i)
        skeleton::drawMarker(p, QPointF(m_marks[i]) + QPointF(0.5, 0.5),
                             i < m_marksOfCycle ? m_marker : otherMarker(i), 5);
    p.restore();
}

skeleton::Marker PaintArea::otherMarker(std::size_t i) const {
    skeleton::Marker m;
    // i must not be below m_marksOfCycle, as the difference is unsigned. With three marks of a
    // cycle, mark 5 takes colour 2; past the end of the list the marker keeps its default colour.
    const std::size_t k = i - m_marksOfCycle;
    if (k < m_colours.size()) m.colour = m_colours[k];
    return m;
}

void PaintArea::setMarks(std::vector<QPoint> at, std::size_t ofCycle, const skeleton::Marker& m,
                         std::vector<QRgb> colours) {
    const bool same = at == m_marks && ofCycle == m_marksOfCycle && m.period == m_marker.period &&
                      m.type == m_marker.type && m.stable == m_marker.stable &&
                      m.colour == m_marker.colour && colours == m_colours;
    // Setting the same marks again causes no repaint.
    if (same) return;
    m_marks = std::move(at);
    m_marksOfCycle = ofCycle;
    m_marker = m;
    m_colours = std::move(colours);
    update();
}

void PaintArea::resizeEvent(QResizeEvent*) {
    eraseAndResetCanvas();
}

void PaintArea::showEvent(QShowEvent*) {
    // Only the first show clears the surface; hiding and showing again keeps the picture.
    if (m_everShown) return;
    m_everShown = true;
    eraseAndResetCanvas();
}

void PaintArea::eraseAndResetCanvas() {
    m_surface.resize(size());
    m_surface.erase();
    const QFont f = font();
    m_surface.setFontName(f.family());
    // pointSize() is -1 for a font set in pixels, which is then converted at 96 pixels to 72
    // points. The 48 rounds to the nearest: 13 pixels are 9.75 points and give 10.
    m_surface.setFontSize(f.pointSize() > 0 ? f.pointSize() : (f.pixelSize() * 72 + 48) / 96);
    m_surface.setFontStyle((f.bold() ? gfx::Bold : 0u) | (f.italic() ? gfx::Italic : 0u) |
                           (f.underline() ? gfx::Underline : 0u) |
                           (f.strikeOut() ? gfx::StrikeOut : 0u));
    m_surface.setFontColor(gfx::fromQRgb(palette().color(QPalette::WindowText).rgb()));
    m_surface.setFillColor(gfx::White);
    update();
}

void PaintArea::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit mouseDown(e->button(), shiftOf(e, false), p.x(), p.y());
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so it is
// reported as a press with ssDouble added.
void PaintArea::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit mouseDown(e->button(), shiftOf(e, true), p.x(), p.y());
}

void PaintArea::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit mouseMove(shiftOf(e, false), p.x(), p.y());
}

void PaintArea::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit mouseUp(e->button(), shiftOf(e, false), p.x(), p.y());
}

void PaintArea::contextMenuEvent(QContextMenuEvent* e) {
    // Only a click opens the menu; the menu key would name no point of the picture.
    if (e->reason() == QContextMenuEvent::Mouse) emit contextMenuRequested(e->pos());
}
