// The application object. Handlers show their arithmetic faults themselves (handleFaults in
// Faults.h); any other error that escapes an event handler ends up here as the last resort and is
// shown in the error box; the event loop goes on.
#pragma once

#include "Faults.h"

#include <QApplication>

class QTranslator;

class ZyrkolaApp : public QApplication {
  public:
    ZyrkolaApp(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;

    // Qt's own texts (a field's context menu, the buttons of standard dialogs, the names of keys)
    // in German, where Qt's translations are installed; false where they are not.
    bool installQtTranslations();

  private:
    int m_depth = 0; // handlers running, one inside the other
    QTranslator* m_qtTranslator = nullptr;
};
