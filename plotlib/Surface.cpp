/*
 * Draws lines, polygons, rectangles, pixels and text into an RGB image with a current pen, fill
 * and font, without antialiasing. Outlines pass through strokePath, which collects pixels, and
 * applyPen, which writes them; raster fills end in fillSpan. While m_vectors is set, outlines,
 * most fills and texts go to that painter and leave the image alone. After a change to the image
 * the drawing methods report the touched area through requestUpdate, which passes the part on the
 * surface to the update handler.
 */
#include "Surface.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gfx {

namespace {

// On/off run lengths of the styled one-pixel pens; the pattern runs on across the segments of
// one outline.
struct DashPattern {
    // The first count entries of runs are used, beginning with an on run, and length must be their
    // sum: 9 + 6 + 3 + 6 = 24 for DashDot.
    int count;
    int runs[6];
    int length;
};
constexpr DashPattern Dash{2, {18, 6}, 24};
constexpr DashPattern Dot{2, {3, 3}, 6};
constexpr DashPattern DashDot{4, {9, 6, 3, 6}, 24};
constexpr DashPattern DashDotDot{6, {9, 3, 3, 3, 3, 3}, 24};

// Null means an unbroken line; strokePath has already turned away the Clear style.
const DashPattern* patternOf(PenStyle s) {
    switch (s) {
    case PenStyle::Dash:
        return &Dash;
    case PenStyle::Dot:
        return &Dot;
    case PenStyle::DashDot:
        return &DashDot;
    case PenStyle::DashDotDot:
        return &DashDotDot;
    default:
        return nullptr;
    }
}

// Wraps the position into one period and walks the runs, of which the even ones are on. DashDot at
// 40: 40 % 24 = 16, less 9 is 7, less 6 is 1, which falls in run 2 of length 3, so the pixel is
// drawn.
bool patternOn(const DashPattern& p, std::uint64_t position) {
    auto pos = static_cast<int>(position % static_cast<std::uint64_t>(p.length));
    for (int i = 0; i < p.count; ++i) {
        if (pos < p.runs[i]) return i % 2 == 0;
        pos -= p.runs[i];
    }
    return false;
}

// 8 x 8 hatch patterns, bit 0x80 is the leftmost column.
constexpr unsigned char Hatches[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00}, // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0xff, 0x08, 0x08, 0x08}, // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // diagonal cross
};

bool fillCovers(FillStyle s, int x, int y) {
    if (s == FillStyle::Solid) return true;
    if (s == FillStyle::Clear) return false;
    // The hatched styles must follow one another in the enum in the order of the Hatches rows. The
    // pattern is tied to the surface's origin, not to the shape, so neighbouring fills join
    // without a seam.
    const int index = static_cast<int>(s) - static_cast<int>(FillStyle::Horizontal);
    return (Hatches[index][y & 7] & (0x80 >> (x & 7))) != 0;
}

// Pixels of one line segment, end pixel left out: step k along the major axis, the minor
// coordinate is k * minor / major rounded half away from the start. Only the steps whose major
// coordinate lies on the image are visited, so far-away lines cost nothing.
template <class Visit>
void rasterSegment(QPoint a, QPoint b, int w, int h, Visit visit) {
    // Differences are taken in 64 bits, since two int coordinates can lie further apart than an
    // int holds.
    const long long dx = static_cast<long long>(b.x()) - a.x();
    const long long dy = static_cast<long long>(b.y()) - a.y();
    const auto adx = static_cast<std::uint64_t>(std::llabs(dx));
    const auto ady = static_cast<std::uint64_t>(std::llabs(dy));
    const bool xMajor = adx >= ady;
    const std::uint64_t major = xMajor ? adx : ady;
    const std::uint64_t minor = xMajor ? ady : adx;
    if (major == 0) return;
    const int sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const long long start = xMajor ? a.x() : a.y();
    const long long startMinor = xMajor ? a.y() : a.x();
    const long long limit = xMajor ? w : h;

    // Steps k with 0 <= start + sMajor * k < limit.
    long long kLo, kHi;
    // Solved for k: going up from start = -5 on a width of 100, k runs from 5 to 104; going down
    // from start = 120, from 21 to 120.
    if (sMajor > 0) {
        kLo = -start;
        kHi = limit - 1 - start;
    } else {
        kLo = start - (limit - 1);
        kHi = start;
    }
    kLo = std::max<long long>(kLo, 0);
    // Stopping at major - 1 leaves out the end pixel, which the next segment of an outline draws
    // as its start.
    kHi = std::min<long long>(kHi, static_cast<long long>(major) - 1);
    for (long long k = kLo; k <= kHi; ++k) {
        const std::uint64_t q = static_cast<std::uint64_t>(k) * minor;
        // Whole part and rounded remainder are taken apart, so that doubling cannot overflow. From
        // (0,0) to (4,2), k = 1 gives q = 2 and off = 0 + (4 + 4) / 8 = 1: the half step goes away
        // from the start.
        const std::uint64_t off = q / major + (2 * (q % major) + major) / (2 * major);
        const long long m = start + sMajor * k;
        const long long n = startMinor + sMinor * static_cast<long long>(off);
        // Only the major coordinate is known to be on the image here; the visitor has to check the
        // minor one.
        visit(static_cast<std::uint64_t>(k), xMajor ? m : n, xMajor ? n : m);
    }
}

} // namespace

// A negative size is already in pixels. A positive one is converted at 96 pixels to the inch, with
// 36 added to round to nearest: 10 points give 996 / 72 = 13. Zero gives 1.
int pointsToPixels(int points) {
    if (points < 0) return -points;
    return std::max(1, (points * 96 + 36) / 72);
}

// The image keeps at least one pixel; the surface's own size may be 0 wide or high.
Surface::Surface(QSize size)
    : m_size(size.expandedTo(QSize(0, 0))),
      m_image(m_size.expandedTo(QSize(1, 1)), QImage::Format_RGB32) {
    m_image.fill(Qt::white);
}

// The same size keeps the drawing; any other replaces the image by a white one. No update is
// requested here.
void Surface::resize(QSize size) {
    size = size.expandedTo(QSize(0, 0));
    if (size == m_size) return;
    m_size = size;
    m_image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_image.fill(Qt::white);
}

void Surface::erase() {
    m_image.fill(Qt::white);
    requestUpdate(clipRect());
}

Raster Surface::raster() {
    // The size is set from m_size because the image has at least one pixel even where the surface
    // is 0 wide or high.
    Raster r = rasterOf(m_image);
    r.width = m_size.width();
    r.height = m_size.height();
    return r;
}

void Surface::setUpdateHandler(std::function<void(const QRect&)> handler) {
    m_onUpdate = std::move(handler);
}

void Surface::setTextObserver(std::function<void(int, int, const QString&)> observer) {
    m_onText = std::move(observer);
}

// The handler is called at once, and never with an empty rectangle.
void Surface::requestUpdate(const QRect& rect) {
    const QRect r = rect.intersected(clipRect());
    if (m_onUpdate && !r.isEmpty()) m_onUpdate(r);
}

// Choosing a colour ends the Clear style, while setting Clear resets the colour to white. For an
// unfilled shape the style must therefore be set after the colour.
void Surface::setFillColor(Color c) {
    m_fillColor = c;
    if (m_fillStyle == FillStyle::Clear) m_fillStyle = FillStyle::Solid;
}

void Surface::setFillStyle(FillStyle s) {
    m_fillStyle = s;
    if (s == FillStyle::Clear) m_fillColor = White;
}

void Surface::setFontName(const QString& name) {
    m_fontName = name;
    m_fontValid = false;
}

void Surface::setFontSize(int points) {
    m_fontSize = points;
    m_fontValid = false;
}

void Surface::setFontStyle(unsigned styles) {
    m_fontStyle = styles & (Bold | Italic | Underline | StrikeOut);
    m_fontValid = false;
}

// Built on first use after a change of name, size or style, each of which drops m_fontValid. The
// size is set in pixels, so text does not depend on the resolution of the device painted on.
const QFont& Surface::font() const {
    if (!m_fontValid) {
        m_font = QFont(m_fontName);
        m_font.setPixelSize(pointsToPixels(m_fontSize));
        m_font.setBold(m_fontStyle & Bold);
        m_font.setItalic(m_fontStyle & Italic);
        m_font.setUnderline(m_fontStyle & Underline);
        m_font.setStrikeOut(m_fontStyle & StrikeOut);
        m_font.setStyleStrategy(QFont::NoAntialias);
        m_font.setHintingPreference(QFont::PreferFullHinting);
        m_fontValid = true;
    }
    return m_font;
}

// A one-pixel pen writes the given pixels without a bounds check, so they must lie on the surface,
// as strokePath ensures. The caller's vector is changed in the process.
void Surface::applyPen(std::vector<QPoint>& pixels) {
    if (pixels.empty()) return;
    const int w = m_size.width();
    const int h = m_size.height();
    if (m_penWidth > 1) {
        // A wide pen stamps a square around each pixel of the path.
        std::vector<QPoint> wide;
        wide.reserve(pixels.size() * static_cast<std::size_t>(m_penWidth));
        // An odd width is centred, an even one reaches one pixel further right and down: width 3
        // gives -1 to 1, width 4 gives -1 to 2.
        const int lo = -(m_penWidth - 1) / 2;
        const int hi = m_penWidth / 2;
        for (const QPoint& p : pixels)
            for (int oy = lo; oy <= hi; ++oy)
                for (int ox = lo; ox <= hi; ++ox) {
                    const int x = p.x() + ox;
                    const int y = p.y() + oy;
                    if (x >= 0 && y >= 0 && x < w && y < h) wide.emplace_back(x, y);
                }
        pixels.swap(wide);
    }
    // Each pixel once, so that the inverting mode never cancels itself inside one outline.
    std::sort(pixels.begin(), pixels.end(), [](const QPoint& a, const QPoint& b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    // unique removes only neighbours that are equal, so it depends on the sort before it.
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());

    const QRgb colour = toQRgb(m_penColor);
    QRect touched;
    for (const QPoint& p : pixels) {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(p.y()));
        // The exclusive or flips the three colour bytes and keeps the top one. Drawing the same
        // outline a second time restores the pixels.
        line[p.x()] = m_penMode == PenMode::Not ? (line[p.x()] ^ 0x00FFFFFFu) : colour;
        touched |= QRect(p, QSize(1, 1));
    }
    requestUpdate(touched);
}

QPen Surface::vectorPen() const {
    // At least 1, because Qt takes a width of 0 as a cosmetic pen, which stays one device pixel
    // wide at any scale.
    QPen pen(QColor::fromRgb(toQRgb(m_penColor)), std::max(1, m_penWidth));
    switch (m_penStyle) {
    case PenStyle::Dash:
        pen.setStyle(Qt::DashLine);
        break;
    case PenStyle::Dot:
        pen.setStyle(Qt::DotLine);
        break;
    case PenStyle::DashDot:
        pen.setStyle(Qt::DashDotLine);
        break;
    case PenStyle::DashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    default:
        break;
    }
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

// Hatches become Qt's own patterns here; the bit patterns in Hatches serve the raster only.
QBrush Surface::vectorBrush() const {
    const QColor c = QColor::fromRgb(toQRgb(m_fillColor));
    switch (m_fillStyle) {
    case FillStyle::Clear:
        return Qt::NoBrush;
    case FillStyle::Horizontal:
        return QBrush(c, Qt::HorPattern);
    case FillStyle::Vertical:
        return QBrush(c, Qt::VerPattern);
    case FillStyle::FDiagonal:
        return QBrush(c, Qt::FDiagPattern);
    case FillStyle::BDiagonal:
        return QBrush(c, Qt::BDiagPattern);
    case FillStyle::Cross:
        return QBrush(c, Qt::CrossPattern);
    case FillStyle::DiagCross:
        return QBrush(c, Qt::DiagCrossPattern);
    default:
        return QBrush(c);
    }
}

void Surface::strokePath(const std::vector<QPoint>& vertices, bool closed) {
    if (m_penStyle == PenStyle::Clear || vertices.empty()) return;
    if (m_vectors) {
        // Through the pixel centres, as the raster's line steps through them.
        QPolygonF line;
        for (const QPoint& v : vertices)
            line << QPointF(v) + QPointF(0.5, 0.5);
        m_vectors->setPen(vectorPen());
        m_vectors->setBrush(Qt::NoBrush);
        if (closed)
            m_vectors->drawPolygon(line);
        else
            m_vectors->drawPolyline(line);
        return;
    }
    // Dashes apply to one-pixel pens only; a wider raster pen draws an unbroken line.
    const DashPattern* pattern = m_penWidth > 1 ? nullptr : patternOf(m_penStyle);
    const int w = m_size.width();
    const int h = m_size.height();
    std::vector<QPoint> pixels;
    std::uint64_t position = 0;
    // A closed outline has one segment more, from the last vertex back to the first through the
    // modulo below.
    const std::size_t segments = closed ? vertices.size() : vertices.size() - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const QPoint a = vertices[i];
        const QPoint b = vertices[(i + 1) % vertices.size()];
        rasterSegment(a, b, w, h, [&](std::uint64_t k, long long x, long long y) {
            // Tested while still 64 bits wide, so that the casts to int cannot cut off a far
            // coordinate.
            if (y < 0 || y >= h || x < 0 || x >= w) return;
            if (pattern && !patternOn(*pattern, position + k)) return;
            pixels.emplace_back(static_cast<int>(x), static_cast<int>(y));
        });
        const long long dx = std::llabs(static_cast<long long>(b.x()) - a.x());
        const long long dy = std::llabs(static_cast<long long>(b.y()) - a.y());
        // The full length counts, even where the segment ran off the image, so clipping does not
        // shift the dashes. After a segment of 20 steps the Dash pattern goes on at 20, inside its
        // gap, and starts anew at 24.
        position += static_cast<std::uint64_t>(std::max(dx, dy));
    }
    applyPen(pixels);
}

// The position moves even when the pen draws nothing. Since the end pixel is left out, a following
// lineTo inverts the joint only once in Not mode; the dash pattern starts afresh with each call.
void Surface::lineTo(int x, int y) {
    strokePath({m_pos, QPoint(x, y)}, false);
    m_pos = QPoint(x, y);
}

// Fills columns x0 up to, not including, x1, clipped to the surface. Pixels between the hatch
// lines keep their old colour, though touched grows by the whole span.
void Surface::fillSpan(int y, int x0, int x1, bool usePenMode, QRect& touched) {
    if (y < 0 || y >= m_size.height()) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, m_size.width());
    if (x0 >= x1) return;
    auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
    const QRgb colour = toQRgb(m_fillColor);
    const bool invert = usePenMode && m_penMode == PenMode::Not;
    for (int x = x0; x < x1; ++x)
        if (fillCovers(m_fillStyle, x, y)) line[x] = invert ? (line[x] ^ 0x00FFFFFFu) : colour;
    touched |= QRect(x0, y, x1 - x0, 1);
}

// Raster rows are filled between pairs of edge crossings; fewer than three points enclose nothing.
void Surface::fillSpans(const std::vector<QPoint>& v, bool usePenMode) {
    if (m_fillStyle == FillStyle::Clear || v.size() < 3) return;
    if (m_vectors) {
        QPolygonF area;
        // No half pixel is added, unlike in strokePath: the raster fill tests top-left corners, so
        // a square from 0 to 10 covers pixels 0 to 9, the same area as this polygon.
        for (const QPoint& p : v)
            area << QPointF(p);
        m_vectors->setPen(Qt::NoPen);
        m_vectors->setBrush(vectorBrush());
        m_vectors->drawPolygon(area, Qt::OddEvenFill);
        return;
    }
    long long yMin = v[0].y(), yMax = v[0].y();
    for (const QPoint& p : v) {
        yMin = std::min<long long>(yMin, p.y());
        yMax = std::max<long long>(yMax, p.y());
    }
    yMin = std::max<long long>(yMin, 0);
    yMax = std::min<long long>(yMax, m_size.height());
    QRect touched;
    std::vector<double> crossings;
    for (long long y = yMin; y < yMax; ++y) {
        // Even-odd rule; an edge counts for rows from its upper end up to, not including, its
        // lower end; a pixel is inside when its top-left corner is (left edge in, right out).
        crossings.clear();
        for (std::size_t i = 0; i < v.size(); ++i) {
            const QPoint a = v[i];
            const QPoint b = v[(i + 1) % v.size()];
            if (a.y() == b.y()) continue;
            const QPoint top = a.y() < b.y() ? a : b;
            const QPoint bottom = a.y() < b.y() ? b : a;
            if (y < top.y() || y >= bottom.y()) continue;
            // The column where the edge crosses this row, interpolated between its two ends. Level
            // edges were skipped above, so the divisor is not zero.
            crossings.push_back(top.x() + double(y - top.y()) * (bottom.x() - top.x()) /
                                              double(bottom.y() - top.y()));
        }
        std::sort(crossings.begin(), crossings.end());
        // Counting edges by half-open rows gives a closed outline an even number of crossings, so
        // they pair up. Crossings at 2.3 and 5.6 round up to 3 and 6 and fill pixels 3, 4 and 5.
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            const double lo = std::ceil(crossings[i]);
            const double hi = std::ceil(crossings[i + 1]);
            fillSpan(static_cast<int>(y), static_cast<int>(std::max(lo, -1.0)),
                     static_cast<int>(std::min(hi, double(m_size.width()) + 1)), usePenMode,
                     touched);
        }
    }
    requestUpdate(touched);
}

void Surface::polygon(const std::vector<QPoint>& points) {
    // The fill comes first because it also covers pixels on the left and top edges, which the
    // outline then draws over.
    fillSpans(points, true);
    strokePath(points, true);
}

// Writes to the image even while m_vectors is set, and ignores the pen mode. A point off the
// surface is dropped.
void Surface::setPixel(int x, int y, Color c) {
    if (!clipRect().contains(x, y)) return;
    reinterpret_cast<QRgb*>(m_image.scanLine(y))[x] = toQRgb(c);
    requestUpdate(QRect(x, y, 1, 1));
}

// There is no bounds check as in setPixel, so x and y must lie on the image.
Color Surface::pixel(int x, int y) const {
    return fromQRgb(m_image.pixel(x, y));
}

int Surface::textWidth(const QString& text) const {
    return QFontMetrics(font()).horizontalAdvance(text);
}

// The height is that of the font, the same for every text, and matches the cell textOut fills.
int Surface::textHeight(const QString&) const {
    return QFontMetrics(font()).height();
}

// Writes the text in white at the eight neighbouring positions. It leaves the painter's pen white,
// so the caller sets the font colour and draws the text itself afterwards.
void Surface::drawHalo(QPainter& p, int x, int baseline, const QString& text) const {
    if (!m_halo) return;
    p.setPen(QColor(0xff, 0xff, 0xff));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) p.drawText(x + dx, baseline + dy, text);
}

// Here x and y are the top left corner of the text's cell; Qt draws from the baseline, hence the
// ascent added below. The observer hears of each text, even one that lies off the surface and is
// not drawn.
void Surface::textOut(int x, int y, const QString& text) {
    if (m_onText) m_onText(x, y, text);
    const QFontMetrics fm(font());
    const int width = fm.horizontalAdvance(text);
    const int height = fm.height();
    // Text far off the image draws nothing; skipping it also keeps the coordinates in range.
    const long long margin = height;
    if (x - margin >= m_size.width() || y - margin >= m_size.height() ||
        static_cast<long long>(x) + width + margin < 0 ||
        static_cast<long long>(y) + height + margin < 0)
        return;
    const QRect cell(x, y, width, height);
    if (m_vectors) {
        if (m_fillStyle == FillStyle::Solid)
            m_vectors->fillRect(cell, QColor::fromRgb(toQRgb(m_fillColor)));
        m_vectors->setFont(font());
        drawHalo(*m_vectors, x, y + fm.ascent(), text);
        m_vectors->setPen(QColor::fromRgb(toQRgb(m_fontColor)));
        m_vectors->drawText(x, y + fm.ascent(), text);
        return;
    }
    QPainter p(&m_image);
    p.setClipRect(clipRect());
    if (m_fillStyle == FillStyle::Solid) p.fillRect(cell, QColor::fromRgb(toQRgb(m_fillColor)));
    p.setFont(font());
    drawHalo(p, x, y + fm.ascent(), text);
    p.setPen(QColor::fromRgb(toQRgb(m_fontColor)));
    p.drawText(x, y + fm.ascent(), text);
    // The painter is finished before the update, as the handler runs at once and may use the
    // image.
    p.end();
    // Widened sideways because glyphs and the halo can reach beyond the advance width.
    requestUpdate(cell.adjusted(-fm.height(), 0, fm.height(), 0));
}

void Surface::fillRect(const QRect& rect) {
    const QRect r = rect.normalized().intersected(clipRect());
    if (m_fillStyle == FillStyle::Clear || r.isEmpty()) return;
    // The whole surface filled is its background, which stays in the image under the points.
    if (m_vectors && r != clipRect()) {
        m_vectors->fillRect(r, vectorBrush());
        return;
    }
    QRect touched;
    // QRect's right and bottom are the last column and row inside, so the span's exclusive end is
    // right + 1. Passing false makes this fill set the colour even in Not mode.
    for (int y = r.top(); y <= r.bottom(); ++y)
        fillSpan(y, r.left(), r.right() + 1, false, touched);
    requestUpdate(touched);
}

// The right and bottom edges are exclusive and the corners may come in any order. For (0, 0, 10,
// 5) the outline runs on columns 0 and 9 and rows 0 and 4, and the fill covers columns 1 to 8 and
// rows 1 to 3. With a one-pixel pen the two never overlap, so Not mode inverts each pixel once.
void Surface::rectangle(int left, int top, int right, int bottom) {
    const int l = std::min(left, right), r = std::max(left, right);
    const int t = std::min(top, bottom), b = std::max(top, bottom);
    if (l == r || t == b) return;
    if (m_fillStyle != FillStyle::Clear && m_vectors) {
        m_vectors->fillRect(QRect(QPoint(l + 1, t + 1), QPoint(r - 2, b - 2)), vectorBrush());
    } else if (m_fillStyle != FillStyle::Clear) {
        QRect touched;
        const int yEnd = std::min(b - 1, m_size.height());
        for (int y = std::max(t + 1, 0); y < yEnd; ++y)
            fillSpan(y, l + 1, r - 1, true, touched);
        requestUpdate(touched);
    }
    strokePath({QPoint(l, t), QPoint(r - 1, t), QPoint(r - 1, b - 1), QPoint(l, b - 1)}, true);
}

} // namespace gfx
