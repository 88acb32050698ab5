// "Bereich …" of an analysis window: the ranges of both axes typed as numbers, in the main
// window's number format (decimal comma). Return computes; a text that is no number, or a range
// that is empty, is said in the dialog, which stays open with the field to mend.
#pragma once

#include "ZoomHistory.h"

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;

class RangeDialog : public QDialog {
    Q_OBJECT
  public:
    // names: of the horizontal and of the vertical axis.
    RangeDialog(QWidget* parent, const QString& horizontal, const QString& vertical,
                const PlotWindow& now);

    // The fields: horizontal from, to; vertical from, to.
    QLineEdit* field(int i) const { return m_fields[static_cast<std::size_t>(i)]; }
    // What the fields hold, once accepted.
    PlotWindow ranges() const { return m_ranges; }
    // What is wrong with the fields; empty when nothing is.
    QString problem() const;

    void accept() override;

  private:
    QString m_names[2];
    std::array<QLineEdit*, 4> m_fields;
    QLabel* m_problem;
    PlotWindow m_ranges;
};
