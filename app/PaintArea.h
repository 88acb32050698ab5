// The paint area: shows the drawing surface's image, reports mouse events with their shift state,
// and shows the cursor of the custom cursor table that it holds the number of.
#pragma once

#include "Skeleton.h"
#include "Surface.h"
#include "UCursor6.h"

#include <QWidget>

#include <memory>
#include <vector>

// The shift state of a mouse event: modifier keys, buttons held, and the second press of a
// double click.
enum ShiftFlag : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};

class PaintArea : public QWidget, public UCursor6::CursorTarget {
    Q_OBJECT
  public:
    explicit PaintArea(QWidget* parent = nullptr);

    // The tip shown where the mouse rests on the picture.
    static const QString Tip;

    gfx::Surface& surface() { return m_surface; }
    // Small circles over the picture, not part of it: the points of a periodic orbit, which are
    // single pixels otherwise.
    // The first `ofCycle` are a cycle's, marked as the cycles window marks its kind and period;
    // the others get rings.
    // The marks of a cycle (the first ofCycle, with its marker) and of the added orbits that
    // came to a cycle (rings, magenta or each in `colours`, one per mark).
    void setMarks(std::vector<QPoint> at, std::size_t ofCycle = 0, const skeleton::Marker& m = {},
                  std::vector<QRgb> colours = {});
    const std::vector<QPoint>& marks() const { return m_marks; }
    // The skeleton over the picture, drawn for the plot window of s; none: nothing.
    void setSkeleton(std::shared_ptr<const skeleton::Skeleton> k, const Settings& s);
    const skeleton::Skeleton* shownSkeleton() const { return m_skeleton.get(); }
    // The surface's image with the marks and the skeleton over it.
    QImage composed() const;
    void setCursorNumber(int number) override;
    int cursorNumber() const { return m_cursorNumber; }

  signals:
    void mouseDown(Qt::MouseButton button, unsigned shift, int x, int y);
    void mouseMove(unsigned shift, int x, int y);
    void mouseUp(Qt::MouseButton button, unsigned shift, int x, int y);
    void contextMenuRequested(QPoint pos);

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    // First show and every size change: a white area, and the canvas takes this widget's font
    // and its colour as fill colour.
    void eraseAndResetCanvas();

    gfx::Surface m_surface;
    int m_cursorNumber = 0;
    const QCursor* m_shownCursor = nullptr;
    bool m_everShown = false;
    std::vector<QPoint> m_marks;
    std::size_t m_marksOfCycle = 0;
    std::vector<QRgb> m_colours; // of the marks after the cycle's
    skeleton::Marker otherMarker(std::size_t i) const;
    skeleton::Marker m_marker;
    std::shared_ptr<const skeleton::Skeleton> m_skeleton;
    Settings m_skeletonView;
    // Draws the marks and the skeleton.
    void paintOver(QPainter& p) const;
};
