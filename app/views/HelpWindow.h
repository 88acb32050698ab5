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

class QAction;

// The keys every analysis window has: Ctrl+W closes it, as a document window closes; F1 shows
// its keys and mouse actions in a HelpWindow made the first time.
QAction* addCloseAction(QWidget* window);
QAction* addHelpAction(QWidget* window, const QString& title, HelpWindow::Rows rows);
