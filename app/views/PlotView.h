// The picture of an analysis window: a back buffer copied in paintEvent, and the mouse on it. A
// left drag is a zoom frame (as in the main window: right and down, Esc drops it), a left press
// and release without moving is a click, a move with the left button and Ctrl held follows the
// mouse; a mark (a cross or a vertical line) shows where the main window stands. In a room smaller
// than the picture it shows the picture smaller (no new computation) and may leave out its right
// part (a legend); its signals speak of the picture's pixels whatever the scale.
#pragma once

#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

class PlotView : public QWidget {
    Q_OBJECT
  public:
    explicit PlotView(QWidget* parent = nullptr);

    // The pixels of the screen to one of a picture (1 where the screen is not scaled): pictures
    // for this view have that many more pixels each way, for sharp text.
    int pixelRatio() const;
    // The whole picture; the plot (where the mouse means values) is its top left part.
    void setImage(const QImage& image, QSize plot);
    QImage& image() { return m_image; }
    QSize plotSize() const { return m_plot; }
    // Repaints a part after the image has been drawn into.
    void changed(const QRect& r);

    // Shows the picture's top left part (all of it where `part` is empty), scaled down as far as
    // the room needs (never up).
    void fitInto(QSize room, QSize part = {});
    // The picture's own size, as the window would need it to show all of it at full size.
    QSize naturalSize() const { return m_image.deviceIndependentSize().toSize(); }
    double scale() const { return m_scale; }

    enum class Mark { None, Cross, Line };
    // With the points of an orbit from the mark, drawn small beneath it.
    void setMark(Mark kind, QPointF at = {}, std::vector<QPointF> orbit = {});
    QPointF markAt() const { return m_markAt; }
    Mark mark() const { return m_mark; }

    // Ends a zoom frame drag without a zoom.
    void dropFrame();
    bool dragging() const { return m_framing; }

    QSize sizeHint() const override { return size(); }

  signals:
    void clicked(QPoint pixel);
    void framed(QRect pixels);
    void followed(QPoint pixel);
    void hovered(QPoint pixel);
    void escape();
    void menuRequested(QPoint pixel, QPoint global);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    bool inPlot(QPoint p) const { return QRect(QPoint(0, 0), m_plot).contains(p); }
    QPoint clamped(QPoint p) const;
    // A position on the widget in the picture's units.
    QPoint onPicture(QPointF widget) const;
    void applyFit();

    QImage m_image;
    QSize m_plot;
    QSize m_room; // empty: no fitting, the whole picture at full size
    QSize m_part;
    QSize m_shown; // the part shown, in the picture's units
    double m_scale = 1;
    Mark m_mark = Mark::None;
    QPointF m_markAt;
    std::vector<QPointF> m_orbit;
    bool m_pressed = false, m_framing = false, m_following = false;
    QPoint m_from, m_to;
};
