// "Eigene Abbildung …": the user's own map typed as two formulas, with its name, window, start,
// parameters and depth; a few textbook maps ready to pick. "Übernehmen" checks the formulas and
// the numbers, shows an error at its place in its field, and hands a valid map to the window.
#pragma once

#include "OwnMaps.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;

class OwnMapDialog : public QDialog {
    Q_OBJECT
  public:
    explicit OwnMapDialog(QWidget* parent);

    // The fields of a map's definition (its home in the numbers).
    void show(const ownmaps::Definition& d);
    // The example of that index (0 is Lozi).
    static const ownmaps::Definition& example(int i);
    static int exampleCount();

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* xField() const { return m_x; }
    QLineEdit* yField() const { return m_y; }
    QLabel* problemLabel() const { return m_problem; }
    // Checks and, where all is well, raises applied.
    void apply();

  signals:
    // A valid map: its number and its definition.
    void applied(MapKind kind);

  private:
    QLineEdit* m_name;
    QLineEdit* m_x;
    QLineEdit* m_y;
    // xa, xe, ya, ye, xo, yo, a, b, c, d
    std::array<QLineEdit*, 10> m_numbers;
    QLineEdit* m_n;
    QComboBox* m_examples;
    QLabel* m_problem;
};
