// The picture of an analysis window: a back buffer copied in paintEvent, and the mouse on it. A
// left drag is a zoom frame (as in the main window: right and down, Esc drops it), a left press
// and release without moving is a click, a move with the left button and Ctrl held follows the
// mouse; a mark (a cross or a vertical line) shows where the main window stands.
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
    void changed(const QRect& r) { update(r); }

    enum class Mark { None, Cross, Line };
    // With the points of an orbit from the mark, drawn small beneath it.
    void setMark(Mark kind, QPointF at = {}, std::vector<QPointF> orbit = {});
    QPointF markAt() const { return m_markAt; }
    Mark mark() const { return m_mark; }

    // Ends a zoom frame drag without a zoom.
    void dropFrame();
    bool dragging() const { return m_framing; }

    QSize sizeHint() const override { return m_image.deviceIndependentSize().toSize(); }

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

    QImage m_image;
    QSize m_plot;
    Mark m_mark = Mark::None;
    QPointF m_markAt;
    std::vector<QPointF> m_orbit;
    bool m_pressed = false, m_framing = false, m_following = false;
    QPoint m_from, m_to;
};
