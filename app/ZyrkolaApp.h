// The application object: every error that escapes an event handler ends up here and is shown in
// the error box (its text and a full stop, the application title as caption); the event loop
// goes on.
#pragma once

#include <QApplication>

class QTranslator;

class ZyrkolaApp : public QApplication {
  public:
    ZyrkolaApp(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;

    // Qt's own texts (a field's context menu, the buttons of standard dialogs) in the language of
    // the system, where Qt's translations are installed; false where they are not.
    bool installQtTranslations();

    // Shows the error box; tests replace it to see what would be shown.
    static void (*showError)(const QString& text);

  private:
    int m_depth = 0; // handlers running, one inside the other
    QTranslator* m_qtTranslator = nullptr;
};
