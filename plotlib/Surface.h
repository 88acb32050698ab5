// The drawing surface: a QImage back buffer with a pen, a fill and a font whose attributes persist
// between operations. Lines, outlines and fills are rasterised here pixel by pixel; QPainter is
// used for text only. Every operation reports the rectangle it touched to the update handler.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace gfx {

// 0x00BBGGRR, blue in the high byte.
using Color = std::uint32_t;
constexpr Color Black = 0x000000;
constexpr Color White = 0xFFFFFF;
constexpr Color Red = 0x0000FF;
constexpr Color Blue = 0xFF0000;
constexpr Color Silver = 0xC0C0C0;

enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Clear, InsideFrame };
enum class PenMode { Copy, Not };
enum class FillStyle { Solid, Clear, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };

enum FontStyle : unsigned { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

inline QRgb toQRgb(Color c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline Color fromQRgb(QRgb p) {
    return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}

// Font points to pixels at 96 dots per inch, rounded like the platform does.
int pointsToPixels(int points);

// Direct access to the pixels for the run's inner loop.
struct Raster {
    std::uint32_t* bits;
    qsizetype stride; // in pixels
    int width;
    int height;
};

// The raster of an RGB32 image.
inline Raster rasterOf(QImage& image) {
    return {reinterpret_cast<std::uint32_t*>(image.bits()), image.bytesPerLine() / 4, image.width(),
            image.height()};
}

class Surface {
  public:
    explicit Surface(QSize size = QSize(1, 1));

    // A new size starts with a white image; erase() makes the whole image white. Neither
    // touches an attribute. The size may be 0 wide or high; the image then keeps one pixel that
    // nothing draws on.
    void resize(QSize size);
    void erase();
    const QImage& image() const { return m_image; }
    Raster raster();
    void setUpdateHandler(std::function<void(const QRect&)> handler);
    // Sees every text-out with its position, so that tests can read what was written where.
    void setTextObserver(std::function<void(int, int, const QString&)> observer);
    void requestUpdate(const QRect& rect);

    Color penColor() const { return m_penColor; }
    void setPenColor(Color c) { m_penColor = c; }
    int penWidth() const { return m_penWidth; }
    void setPenWidth(int w) {
        if (w >= 0) m_penWidth = w;
    }
    PenStyle penStyle() const { return m_penStyle; }
    void setPenStyle(PenStyle s) { m_penStyle = s; }
    PenMode penMode() const { return m_penMode; }
    void setPenMode(PenMode m) { m_penMode = m; }

    Color fillColor() const { return m_fillColor; }
    void setFillColor(Color c);
    FillStyle fillStyle() const { return m_fillStyle; }
    void setFillStyle(FillStyle s);

    QString fontName() const { return m_fontName; }
    void setFontName(const QString& name);
    int fontSize() const { return m_fontSize; }
    void setFontSize(int points);
    unsigned fontStyle() const { return m_fontStyle; }
    void setFontStyle(unsigned styles);
    Color fontColor() const { return m_fontColor; }
    void setFontColor(Color c) { m_fontColor = c; }

    QPoint penPos() const { return m_pos; }
    void moveTo(int x, int y) { m_pos = QPoint(x, y); }
    void lineTo(int x, int y);
    void polygon(const std::vector<QPoint>& points);
    void setPixel(int x, int y, Color c);
    Color pixel(int x, int y) const;
    QRect clipRect() const { return QRect(QPoint(0, 0), m_size); }
    void textOut(int x, int y, const QString& text);
    int textWidth(const QString& text) const;
    int textHeight(const QString& text) const;
    void fillRect(const QRect& rect);
    void rectangle(int left, int top, int right, int bottom);

    // A figure: lines, fills and texts go to this painter as vectors (in the image's pixel
    // coordinates) instead of into the image, which keeps the pixels set one by one (the orbit's
    // points); none: everything into the image.
    void setVectorTarget(QPainter* painter) { m_vectors = painter; }
    // Texts with a light halo, legible over a black picture ("Große Darstellung"); off by
    // default.
    void setHalo(bool on) { m_halo = on; }
    bool halo() const { return m_halo; }

  private:
    // The pen and the brush of the vectors as the surface's pen and fill are set.
    QPen vectorPen() const;
    QBrush vectorBrush() const;
    struct Stroke;
    void strokePath(const std::vector<QPoint>& vertices, bool closed);
    void fillSpans(const std::vector<QPoint>& vertices, bool usePenMode);
    void fillSpan(int y, int x0, int x1, bool usePenMode, QRect& touched);
    void applyPen(std::vector<QPoint>& pixels);
    const QFont& font() const;

    QSize m_size;
    QImage m_image;
    std::function<void(const QRect&)> m_onUpdate;
    std::function<void(int, int, const QString&)> m_onText;

    Color m_penColor = Black;
    int m_penWidth = 1;
    PenStyle m_penStyle = PenStyle::Solid;
    PenMode m_penMode = PenMode::Copy;
    Color m_fillColor = White;
    FillStyle m_fillStyle = FillStyle::Solid;
    QString m_fontName = QStringLiteral("Arial");
    int m_fontSize = 8;
    unsigned m_fontStyle = 0;
    Color m_fontColor = Black;
    QPoint m_pos;

    mutable QFont m_font;
    mutable bool m_fontValid = false;
    QPainter* m_vectors = nullptr;
    bool m_halo = false;
    void drawHalo(QPainter& p, int x, int baseline, const QString& text) const;
};

} // namespace gfx
