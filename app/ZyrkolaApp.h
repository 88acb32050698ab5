// The application object: every error that escapes an event handler ends up here and is shown in
// the error box (its text and a full stop, the application title as caption); the event loop
// goes on.
#pragma once

#include <QApplication>

class ZyrkolaApp : public QApplication {
  public:
    ZyrkolaApp(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;

    // Shows the error box; tests replace it to see what would be shown.
    static void (*showError)(const QString& text);

  private:
    int m_depth = 0; // handlers running, one inside the other
};

// The stand-ins for the fonts the layout names: Liberation Sans for Arial and MS Sans Serif.
void registerFontStandIns();
