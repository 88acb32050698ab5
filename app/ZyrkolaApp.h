// The application object. Handlers show their arithmetic faults themselves (handleFaults); any
// other error that escapes an event handler ends up here as the last resort and is shown in the
// error box (its text and a full stop, the application title as caption); the event loop goes on.
#pragma once

#include "Fpu.h"

#include <QApplication>

#include <new>

class QTranslator;

class ZyrkolaApp : public QApplication {
  public:
    ZyrkolaApp(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;

    // Qt's own texts (a field's context menu, the buttons of standard dialogs, the names of keys)
    // in German, where Qt's translations are installed; false where they are not.
    bool installQtTranslations();

    // Shows the error box; tests replace it to see what would be shown.
    static void (*showError)(const QString& text);
    // The error box for an error that ended a handler: its text and a full stop (an allocation
    // that failed says so in German).
    static void showErrorOf(const std::exception& e);

  private:
    int m_depth = 0; // handlers running, one inside the other
    QTranslator* m_qtTranslator = nullptr;
};

// Runs a handler; an arithmetic fault ends it and shows the error box from here, so that no
// fault unwinds through Qt's code. Every slot and event handler that can fault goes through it.
template <class Handler>
void handleFaults(Handler&& handler) {
    try {
        handler();
    } catch (const fpu::FpError& e) {
        ZyrkolaApp::showErrorOf(e);
    } catch (const std::bad_alloc& e) {
        ZyrkolaApp::showErrorOf(e);
    }
}
