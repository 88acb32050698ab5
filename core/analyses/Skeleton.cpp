/*
 * Paints cycles and saddle manifolds over a picture and works out the lengths and scales for
 * growing the manifolds. draw takes its positions through pixelOf and lays down the curves first,
 * then the cycles' markers, then the marked cycle on top. drawMarker leaves its pen and brush set
 * on the painter, which draw saves and restores around its calls. nearestSaddle measures in the
 * same pixels.
 */
#include "Skeleton.h"

#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <cmath>

namespace skeleton {

namespace {

// A point of the plot window in the picture's pixels (the pixel centres at whole numbers plus a
// half), as the run maps the orbit's points, without rounding.
QPointF pixelOf(double x, double y, const Settings& s, QSize size) {
    // The window's ends fall on the centres of the first and last columns, hence width - 1: with
    // xa = 0, xe = 10 and 101 columns, x = 5 gives 50 + 0.5. The ends must differ, as they are
    // divided by.
    const double px = (x - s.xa) / (s.xe - s.xa) * (size.width() - 1);
    const double py = (s.ye - y) / (s.ye - s.ya) * (size.height() - 1);
    return {px + 0.5, py + 0.5};
}

bool onPicture(QPointF p, QSize size) {
    // The margin keeps markers whose centre lies just outside but whose edge still shows.
    constexpr double Margin = 20;
    return p.x() > -Margin && p.y() > -Margin && p.x() < size.width() + Margin &&
           p.y() < size.height() + Margin;
}

} // namespace

QColor periodColour(int period) {
    // Neither the red nor the blue of the manifolds.
    static constexpr std::array<QRgb, 10> colours{
        0xFF2CA02Cu, 0xFFFF7F0Eu, 0xFF9467BDu, 0xFF17BECFu, 0xFFE377C2u,
        0xFF8C564Bu, 0xFFBCBD22u, 0xFF7F7F7Fu, 0xFF006400u, 0xFFB8860Bu};
    // Period 11 takes the colour of period 1 again. The period must be at least 1, since 0 would
    // give the index -1.
    return QColor::fromRgba(colours[static_cast<std::size_t>((period - 1) % 10)]);
}

void draw(QPainter& p, const Skeleton& k, const Settings& s, QSize size) {
    if (k.empty() || !(s.xa != s.xe) || !(s.ya != s.ye) || size.width() < 2 || size.height() < 2)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const manifolds::Branch& b : k.branches) {
        // The curve as the picture shows it: a point where it is half a pixel from the one
        // before, in pieces that lie on the picture.
        p.setPen(QPen(QColor::fromRgba(b.stable ? StableColour : UnstableColour), 1.2));
        QPolygonF line;
        const auto flush = [&] {
            if (line.size() > 1) p.drawPolyline(line);
            line.clear();
        };
        for (std::size_t i = 0; i < b.points.size(); ++i) {
            const QPointF c = pixelOf(b.points[i].x, b.points[i].y, s, size);
            if (!onPicture(c, size)) {
                // The first point outside still ends the piece, so that the curve runs over the
                // edge instead of stopping short of it.
                if (!line.isEmpty()) line << c;
                flush();
                continue;
            }
            // Coming back in, the piece starts from the point outside, for the same reason.
            if (line.isEmpty() && i > 0)
                line << pixelOf(b.points[i - 1].x, b.points[i - 1].y, s, size);
            // The distance is taken from the last point kept, so short steps add up: at 0.2 pixels
            // each, the third is drawn. The curve's last point is kept however close it is.
            if (line.isEmpty() || i + 1 == b.points.size() ||
                std::hypot(c.x() - line.back().x(), c.y() - line.back().y()) >= 0.5)
                line << c;
        }
        flush();
        p.setPen(QPen(Qt::black, 1));
        for (const maps::Point q : b.unresolved) {
            const QPointF c = pixelOf(q.x, q.y, s, size);
            p.drawLine(c + QPointF(-2, -2), c + QPointF(2, 2));
            p.drawLine(c + QPointF(-2, 2), c + QPointF(2, -2));
        }
    }
    for (std::size_t i = 0; i < k.cycles.size(); ++i) {
        // Left for the end, so that no other marker covers it.
        if (static_cast<int>(i) == k.marked) continue;
        const cycles::Orbit& o = k.cycles[i];
        for (const maps::WidePoint q : o.points) {
            const QPointF c = pixelOf(static_cast<double>(q.x), static_cast<double>(q.y), s, size);
            if (onPicture(c, size)) drawMarker(p, c, {o.period, o.type, o.stable}, 3.5);
        }
    }
    if (k.marked >= 0 && k.marked < static_cast<int>(k.cycles.size())) {
        const cycles::Orbit& o = k.cycles[static_cast<std::size_t>(k.marked)];
        QPolygonF around;
        for (const maps::WidePoint q : o.points)
            around << pixelOf(static_cast<double>(q.x), static_cast<double>(q.y), s, size);
        // A cycle of one point has nothing to join. Otherwise the first point is repeated to close
        // the loop.
        if (around.size() > 1) {
            around << around.front();
            p.setPen(QPen(Qt::white, 3));
            p.drawPolyline(around);
            p.setPen(QPen(periodColour(o.period), 1.2, Qt::DashLine));
            p.drawPolyline(around);
        }
        for (const QPointF c : around)
            drawMarker(p, c, {o.period, o.type, o.stable}, 6);
    }
    p.restore();
}

// A marker: a filled disc for an attracting cycle, a ring for a repelling node or focus, a
// square turned on its corner for a saddle, a triangle for a neutral one; outlined in white.
// Unknown kinds (an added orbit that came to rest) get a ring.
void drawMarker(QPainter& p, QPointF c, const Marker& o, double r) {
    // Only 0 means that no colour is given, so black has to come with its alpha set, as
    // 0xFF000000.
    const QColor colour = o.colour       ? QColor::fromRgb(o.colour)
                          : o.period > 0 ? periodColour(o.period)
                                         : QColor(0xff, 0x00, 0xff);
    using analysis::CycleKind;
    QPainterPath path;
    switch (o.type.kind) {
    case CycleKind::StableNode:
    case CycleKind::StableFocus:
    case CycleKind::UnstableNode:
    case CycleKind::UnstableFocus:
        path.addEllipse(c, r, r);
        break;
    case CycleKind::Saddle:
        path.moveTo(c + QPointF(0, -r * 1.3));
        path.lineTo(c + QPointF(r * 1.3, 0));
        path.lineTo(c + QPointF(0, r * 1.3));
        path.lineTo(c + QPointF(-r * 1.3, 0));
        path.closeSubpath();
        break;
    case CycleKind::None:
        path.addEllipse(c, r, r);
        break;
    default:
        path.moveTo(c + QPointF(0, -r * 1.2));
        path.lineTo(c + QPointF(r * 1.1, r * 0.8));
        path.lineTo(c + QPointF(-r * 1.1, r * 0.8));
        path.closeSubpath();
        break;
    }
    // The white goes down 3 wide and the colour 1.5 wide over it, which leaves 0.75 of white on
    // either side. The fill follows the stable flag, not the kind.
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(QPen(colour, 1.5));
    p.setBrush(o.stable ? QBrush(colour) : QBrush(Qt::NoBrush));
    p.drawPath(path);
}

int nearestSaddle(const std::vector<cycles::Orbit>& orbits, maps::Point at, const Settings& s,
                  QSize size) {
    int best = -1;
    double distance = 0;
    const QPointF c = pixelOf(at.x, at.y, s, size);
    for (std::size_t i = 0; i < orbits.size(); ++i) {
        if (orbits[i].type.kind != analysis::CycleKind::Saddle) continue;
        for (const maps::WidePoint q : orbits[i].points) {
            const QPointF d =
                pixelOf(static_cast<double>(q.x), static_cast<double>(q.y), s, size) - c;
            const double r = std::hypot(d.x(), d.y());
            // At equal distances the earlier cycle stays.
            if (best < 0 || r < distance) best = static_cast<int>(i), distance = r;
        }
    }
    return best;
}

double defaultLength(const Settings& s) {
    // A window of 4 by 2 gives 5 * (4 + 2) = 30, whichever way round its ends are.
    return 5 * (std::fabs(s.xe - s.xa) + std::fabs(s.ye - s.ya));
}

manifolds::Options optionsFor(const Settings& s, QSize size, double length) {
    manifolds::Options o;
    // Pixels per unit of the plot, the scale of pixelOf without its sign: 701 columns over 4 units
    // give 175.
    o.pixelsX = (size.width() - 1) / std::fabs(s.xe - s.xa);
    o.pixelsY = (size.height() - 1) / std::fabs(s.ye - s.ya);
    o.length = length;
    return o;
}

} // namespace skeleton
