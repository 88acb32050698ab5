// A whole picture as the window shows it, drawn on a fresh canvas: the scene of its orbits, the
// overlay and the text lines. The command line and the kept pictures use it.
#pragma once

#include "Canvas.h"
#include "Figure.h"
#include "Picture.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QString>

namespace render {

struct TextLines {
    bool interval = false;
    bool parameters = false;
};

// The whole picture on a fresh canvas of the given size, as the window shows it after a run and
// the text buttons. The picture's settings get the tick steps of the run. A floating-point fault
// of the run is thrown, or, where `fault` is given, said there, the picture as drawn up to it.
QImage renderPicture(Picture& picture, QSize size, TextLines texts = {},
                     QPainter* vectors = nullptr, QString* fault = nullptr);

// The same as a PDF or SVG figure: the orbit's points as an image at full resolution, the axes,
// ticks, grid and texts above them as vectors (the tick values as text), a page of the
// picture's size at 96 pixels to the inch.
QByteArray renderFigure(figure::Kind kind, Picture& picture, QSize size, TextLines texts = {});

} // namespace render
