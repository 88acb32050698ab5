// The small window that F1 opens: every key and mouse action of the main window, the keys taken
// from the window's own actions, so that the list stays true.
#pragma once

#include <QDialog>

class QLabel;

class HelpWindow : public QDialog {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* mainWindow);

    // The rows as shown: what to press or do, and what it does.
    QList<QPair<QString, QString>> rows() const;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    QWidget* m_main;
    QLabel* m_text;
};
