// "Zyrkola – Parameterebene": where the main window's map is periodic, chaotic or escapes, over
// two of its values. A click puts a pixel's values into the main window and runs its orbit
// there; with Ctrl held the main window follows the mouse; a cross marks the main window's pair.
#pragma once

#include "AnalysisWindow.h"
#include "Plane.h"

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;

class AtlasWindow : public AnalysisWindow {
    Q_OBJECT
  public:
    explicit AtlasWindow(MainWindowLink& main);

    // A plane of the main window's entry and settings as they are now, default axes and ranges.
    void startFromMainWindow();
    // Shows and computes the plane of this picture (its plane set); false, with the error box,
    // where it would take too much memory.
    bool showPlane(const Picture& p);
    const Picture& shown() const { return m_picture; }
    const plane::Plane* plane() const { return m_plane.get(); }
    // The values of a pixel into the main window, and a run there.
    void takeOver(QPoint pixel);

    QAction* diagramHereAction;

    // The picture of the orbit diagram over the horizontal axis, the vertical one fixed at the
    // value of this pixel; empty where the horizontal axis is no parameter.
    std::optional<Picture> diagramAt(QPoint pixel) const;

  signals:
    void diagramWanted(const Picture& p);

  public:
    bool complete() const override { return m_plane && !busy() && m_plane->complete(); }

  protected:
    PlotWindow ranges() const override;
    void setRanges(const PlotWindow& w) override;
    PlotWindow homeRanges() const override;
    Picture picture() const override { return m_picture; }
    QImage savedImage() const override;
    void writeData(files::SafeFile& out, bool npy) const override;
    void poll() override;
    void recompute() override { compute(); }
    QString readoutAt(QPoint pixel) const override;
    QPair<QString, QString> axisNames() const override;
    void fitTo(QSize room) override;
    void recomputeWithMain() override;
    QList<QPair<QString, QString>> ownMouseHelp() const override;
    QString fileName() const override;
    void menuAt(QPoint pixel) override;

  private:
    // The view shown; set once the window shows one.
    PlaneView& shownPlane() { return *m_picture.view<PlaneView>(); }
    const PlaneView& shownPlane() const { return *m_picture.view<PlaneView>(); }
    void compute();
    void drawNewRows();
    void redraw();
    void showMark();
    void fillControls();
    void readControls();

    Picture m_picture;
    std::shared_ptr<plane::Plane> m_plane;
    std::shared_ptr<std::atomic<int>> m_rowsDone;
    int m_rowsInAll = 1;
    std::vector<int> m_shown; // the stride each row is shown at
    qint64 m_legendAt = 0;
    QComboBox* m_p;
    QComboBox* m_q;
    QComboBox* m_colour;
    QLineEdit* m_transient;
    QLineEdit* m_steps;
    bool m_filling = false;
    QPoint m_menuPixel;
};
