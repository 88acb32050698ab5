#include "Render.h"

#include "Figure.h"
#include "Fpu.h"

#include <QPicture>

#include "Scene.h"
#include "UGrafikK.h"

using UGrafikK::CurrentCanvas;

namespace render {

namespace {

// Binds CurrentCanvas to a surface for a scope and gives the old binding back.
class CanvasBinding {
  public:
    // The old binding is saved before startCanvas replaces it.
    explicit CanvasBinding(gfx::Surface& surface) : m_previous(CurrentCanvas) {
        startCanvas(surface);
    }
    ~CanvasBinding() { CurrentCanvas = m_previous; }
    CanvasBinding(const CanvasBinding&) = delete;
    CanvasBinding& operator=(const CanvasBinding&) = delete;

  private:
    gfx::Surface* m_previous;
};

} // namespace

QImage renderPicture(Picture& picture, QSize size, TextLines texts, QPainter* vectors,
                     QString* fault) {
    gfx::Surface surface(size);
    surface.setVectorTarget(vectors);
    surface.setHalo(picture.projector);
    const CanvasBinding binding(surface);
    clearCanvas();
    Settings& s = picture.settings;
    Picture what = picture;
    what.grid = picture.grid && picture.axes;
    scene::Scene drawn;
    try {
        drawn.draw(what, s);
    } catch (const fpu::FpError& e) {
        if (!fault) throw;
        // As the window keeps it: the points drawn before the fault.
        fpu::clear();
        *fault = QString::fromUtf8(e.what());
    }
    if (texts.interval) drawn.writeText({true, picture.kind, s});
    if (texts.parameters) drawn.writeText({false, picture.kind, s});
    return surface.image();
}

QByteArray renderFigure(figure::Kind kind, Picture& picture, QSize size, TextLines texts) {
    // The vectors are recorded while the picture is drawn and laid over its points afterwards.
    QPicture vectors;
    QImage points;
    {
        QPainter recorder(&vectors);
        points = renderPicture(picture, size, texts, &recorder);
    }
    return figure::encode(kind, points, vectors);
}

} // namespace render
