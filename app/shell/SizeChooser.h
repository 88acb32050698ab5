// Beneath the file dialog of "Bild speichern": the size the picture is saved at, the window's
// (the picture exactly as shown), twice or three times it, or width and height typed.
#pragma once

#include <QSize>
#include <QWidget>

class QComboBox;
class QLineEdit;

class SizeChooser : public QWidget {
    Q_OBJECT
  public:
    explicit SizeChooser(QSize shown, QWidget* parent = nullptr);
    // The size chosen; empty where the typed one is no size of 1 to `largest` pixels a side.
    QSize size(int largest) const;

    QComboBox* choice;
    QLineEdit *width, *height;

  private:
    QSize m_shown;
};
