// "Zyrkola – Bifurkationsdiagramm": how the orbit of the main window's map changes as one of its
// parameters moves, with lambda1 in a strip below. A click puts a column's value into the main
// window and runs there; a vertical line marks the main window's value.
#pragma once

#include "AnalysisWindow.h"
#include "Diagram.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;

class DiagramWindow : public AnalysisWindow {
    Q_OBJECT
  public:
    explicit DiagramWindow(MainWindowLink& main);

    // A diagram of the main window's entry and settings as they are now, with its defaults.
    void startFromMainWindow();
    // Shows and computes the diagram of this picture (its diagram set).
    // False, with the error box, where it would take too much memory.
    bool showDiagram(const Picture& p);
    const Picture& shown() const { return m_picture; }
    const diagram::Diagram* diagram() const { return m_diagram.get(); }
    // The value of a column into the main window, and a run there.
    void takeOver(QPoint pixel);

    bool complete() const override { return m_diagram && !busy() && m_diagram->complete(); }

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

  private:
    // The view shown; set once the window shows one.
    DiagramView& shownDiagram() { return *m_picture.view<DiagramView>(); }
    const DiagramView& shownDiagram() const { return *m_picture.view<DiagramView>(); }
    void compute();
    void showMark();
    void fillControls();
    void readControls();

    Picture m_picture;
    std::shared_ptr<diagram::Diagram> m_diagram;
    std::shared_ptr<std::atomic<int>> m_columnsDone;
    int m_drawn = -1;
    QComboBox* m_p;
    QComboBox* m_coordinate;
    QLineEdit* m_transient;
    QLineEdit* m_steps;
    QCheckBox* m_follow;
    bool m_filling = false;
};
