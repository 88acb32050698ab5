/*
 * Computes round tick values for a range and draws the two axes around a plot. The drawing
 * functions ask ticks for values and their step, place each value with pixelOf and label it
 * through tickText, which needs that same step to choose its decimals. drawPlotFrame clears the
 * bands, draws both axes in them and hands back the legend strip to its caller.
 */
#include "Axes.h"

#include "NumText.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace axes {

std::vector<double> ticks(Range r, int most, double* stepOut) {
    const double lo = std::min(r.from, r.to), hi = std::max(r.from, r.to);
    std::vector<double> out;
    // The negated comparison also catches NaN. `stepOut` stays unwritten here, so callers set
    // their step beforehand.
    if (!(hi > lo) || !std::isfinite(hi - lo) || most < 2) return out;
    // The smallest round step that gives at most `most` ticks.
    const double raw = (hi - lo) / (most - 1);
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= raw) {
            step = f * power;
            break;
        }
    // A range so narrow beside its values that steps no longer add up: its ends alone.
    if (!(step > 1e-12 * std::max(std::fabs(lo), std::fabs(hi)))) {
        out = {lo, hi};
        if (stepOut) *stepOut = hi - lo;
        return out;
    }
    const double first = std::ceil(lo / step);
    // Multiplying a whole index by the step keeps rounding errors from adding up; the size limit
    // ends the loop in any case.
    for (double i = first; out.size() < static_cast<std::size_t>(most) + 1; ++i) {
        double v = i * step;
        // The tolerance keeps a last tick that rounding has pushed just past the end.
        if (v > hi + step * 1e-9) break;
        if (std::fabs(v) < step * 1e-9) v = 0;
        out.push_back(v);
    }
    if (stepOut) *stepOut = step;
    return out;
}

QString tickText(double v, double step) {
    // A step of 0.05 gives ceil(1.30) = 2 decimals, one of 20 gives none. The 1e-9 stops a rounded
    // logarithm from adding a decimal at exact powers of ten.
    const int decimals =
        step > 0 ? std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 15) : 6;
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0; // no "-0"
    QString text = QString::number(v, 'f', decimals);
    // QString::number writes a '.' whatever the locale, so the separator is put in afterwards.
    text.replace(QLatin1Char('.'), QLatin1Char(numtext::decimalSeparator()));
    text.replace(QLatin1Char('-'), QChar(0x2212));
    return text;
}

namespace {

QFont axisFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    return font;
}

// Where a value falls among `pixels` pixels from `at` (the first) to `at + pixels - 1`.
double pixelOf(double v, double first, double last, int pixels) {
    // Dividing by the signed difference lets `first` be the larger end. With 101 pixels, 5 in 0 to
    // 10 falls on pixel 50.
    return (v - first) / (last - first) * (pixels - 1);
}

} // namespace

void drawBelow(QPainter& p, QRect band, int pixels, Range r, const QString& name) {
    p.save();
    p.setFont(axisFont());
    const QFontMetrics fm(p.font());
    const int nameWidth = fm.horizontalAdvance(name) + 8;
    // About one tick per 80 pixels.
    double step = 0;
    const std::vector<double> values = ticks(r, pixels / 60 + 2, &step);
    p.setPen(Qt::black);
    p.drawLine(band.left(), band.top(), band.left() + pixels - 1, band.top());
    // Far enough left that the first label passes the gap test.
    int lastRight = band.left() - 1000;
    for (const double v : values) {
        const int x = band.left() + static_cast<int>(std::lround(pixelOf(v, r.from, r.to, pixels)));
        p.drawLine(x, band.top(), x, band.top() + 4);
        const QString text = tickText(v, step);
        const int w = fm.horizontalAdvance(text);
        const int left = std::clamp(x - w / 2, band.left(), band.left() + pixels - w);
        // The tick mark is already drawn; only a label that would crowd its neighbour or reach
        // into the name's room is dropped.
        if (left <= lastRight + 6 || left + w > band.left() + pixels - nameWidth) continue;
        p.drawText(left, band.top() + 5 + fm.ascent(), text);
        lastRight = left + w;
    }
    QFont bold = p.font();
    bold.setItalic(true);
    p.setFont(bold);
    p.drawText(band.left() + pixels - nameWidth + 6, band.top() + 5 + fm.ascent(), name);
    p.restore();
}

void drawRight(QPainter& p, QRect band, int pixels, Range r, const QString& name) {
    p.save();
    p.setFont(axisFont());
    const QFontMetrics fm(p.font());
    double step = 0;
    const std::vector<double> values = ticks(r, pixels / 30 + 2, &step);
    p.setPen(Qt::black);
    p.drawLine(band.left(), band.top(), band.left(), band.top() + pixels - 1);
    const int nameBottom = band.top() + fm.height();
    QFont italic = p.font();
    italic.setItalic(true);
    for (const double v : values) {
        // The ends are swapped because y grows downwards, which puts r.to at the top.
        const int y = band.top() + static_cast<int>(std::lround(pixelOf(v, r.to, r.from, pixels)));
        p.drawLine(band.left(), y, band.left() + 4, y);
        const int baseline =
            std::clamp(y + fm.ascent() / 2 - 1, band.top() + fm.ascent(), band.top() + pixels - 1);
        // Leaves out numbers that would run into the name at the top, but keeps their tick marks.
        if (baseline - fm.ascent() < nameBottom + 2) continue;
        p.drawText(band.left() + 7, baseline, tickText(v, step));
    }
    p.setFont(italic);
    p.drawText(band.left() + 7, band.top() + fm.ascent(), name);
    p.restore();
}

QRect drawPlotFrame(QPainter& p, QSize image, QSize plot, Range horizontal, Range vertical,
                    const QString& horizontalName, const QString& verticalName) {
    const int w = plot.width(), h = plot.height();
    p.fillRect(QRect(0, h, image.width(), BandHeight), Qt::white);
    p.fillRect(QRect(w, 0, BandWidth, h), Qt::white);
    drawBelow(p, QRect(0, h, w, BandHeight), w, horizontal, horizontalName);
    drawRight(p, QRect(w, 0, BandWidth, h), h, vertical, verticalName);
    const int legendLeft = w + BandWidth;
    const QRect strip(legendLeft, 0, image.width() - legendLeft, image.height());
    p.fillRect(strip, Qt::white);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(strip.topLeft(), strip.bottomLeft());
    // The axis functions restore the painter, whereas the font and pen set from here on are meant
    // to stay for the caller's legend text.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::black);
    return strip;
}

} // namespace axes
