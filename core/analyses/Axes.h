// Axes beside an analysis's picture: ticks at round steps (1, 2 or 5 times a power of ten) with
// their values (decimal separator as the locale says), and the axis's name. They are drawn in bands
// beside the data, never over it, so the data area stays what it is.
#pragma once

#include "Picture.h"

#include <QPainter>
#include <QRect>
#include <QString>

#include <vector>

namespace axes {

// The room the axes take: a band below the data and one at its right.
constexpr int BandHeight = 34;
constexpr int BandWidth = 64;

// The tick values in the range (either way round), at most `most` of them (at least 2 ticks
// wide apart), in increasing order; the step between them in `step`.
std::vector<double> ticks(Range r, int most, double* step = nullptr);
// A tick's text: as many decimals as the step needs, with the separator of the number texts
// (the locale's: a comma in German).
QString tickText(double v, double step);

// A horizontal axis along the top edge of `band`, the range from its left to its right pixel
// (as the pixels of the data above it, `pixels` of them), with the name at its right end.
void drawBelow(QPainter& p, QRect band, int pixels, Range r, const QString& name);
// A vertical axis along the left edge of `band`, r.to at its top pixel and r.from at the bottom
// one (as the rows of the data beside it, `pixels` of them), the name at its top.
void drawRight(QPainter& p, QRect band, int pixels, Range r, const QString& name);

// A plot of `plot` pixels at the image's top left with its axes in the bands below and right of
// it (the image `image` wide) and a legend strip right of them, cleared with its dividing line and
// the painter ready for the legend's text (Arial 12 px, black); the strip.
QRect drawPlotFrame(QPainter& p, QSize image, QSize plot, Range horizontal, Range vertical,
                    const QString& horizontalName, const QString& verticalName);

} // namespace axes
