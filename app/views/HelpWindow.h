// The small window that F1 opens: every key and mouse action of a window, the keys taken from
// the window's own actions, so that the list stays true.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QLabel;

class HelpWindow : public QDialog {
    Q_OBJECT
  public:
    using Rows = QList<QPair<QString, QString>>;

    // `fixed`: what the mouse and the keys without an action of their own do, listed first.
    HelpWindow(QWidget* window, const QString& title, Rows fixed);

    // The rows as shown: what to press or do, and what it does.
    Rows rows() const;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    QWidget* m_window;
    Rows m_fixed;
    QLabel* m_text;
};
