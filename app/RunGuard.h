// Keeps the window a well-behaved desktop window while a run blocks its handlers: the run hands
// over every few tens of milliseconds, and then repaints, the window manager's ping and close
// requests are served, Esc stops the run, and every other input is held back. What was held back
// is handed on in the order it came once the handler that ran has returned.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <deque>
#include <memory>

class QWidget;
class QKeyEvent;

class RunGuard : public QObject {
    Q_OBJECT
  public:
    RunGuard(QWidget* window, QWidget* paintArea, QWidget* quitButton);
    ~RunGuard() override;

    // For the length of one run. A run started while another goes on (from a timer that fired
    // while the first served the window) changes nothing: the outer scope keeps the guard.
    class Scope {
      public:
        explicit Scope(RunGuard& guard);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        RunGuard& m_guard;
        bool m_nested;
    };

    bool running() const { return m_running; }
    // Ends the run at its next look at the clock, as Esc does.
    void stop() {
        if (m_running) m_stop = true;
    }

    // The run's progress callback: shows the picture so far, serves the window; false once the
    // run is to stop.
    bool progress(double done);

    // Hands on the input held back during runs; called when no handler is running any more.
    static void handOnHeldInput();

    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    struct Held {
        QPointer<QWindow> window;
        std::unique_ptr<QEvent> event;
    };

    void replay(Held& held);
    bool triggersShortcut(QWindow* window, const QKeyEvent& key);

    QWidget* m_window;
    QWidget* m_paintArea;
    QWidget* m_quitButton;
    QString m_title;
    bool m_running = false;
    bool m_stop = false;
    bool m_showsProgress = false;
    QElapsedTimer m_clock;
    std::deque<Held> m_held;
    bool m_handingOn = false;
};
