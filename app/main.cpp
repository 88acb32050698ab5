// Zyrkola: explore two-dimensional discrete dynamical systems.

#include "TForm1.h"
#include "ZyrkolaApp.h"

#include <QIcon>

#include <cstdio>
#include <cstdlib>

namespace {
// Without a display Qt would abort with several lines about platform plugins; say it in one.
void startupMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type != QtFatalMsg) return;
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "zyrkola: cannot open a window on the display \"%s\"\n",
                 display ? display : "");
    std::_Exit(2);
}
} // namespace

int main(int argc, char** argv) {
    const bool named = std::getenv("QT_QPA_PLATFORM") || std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    if (!named && (!display || !*display)) {
        std::fprintf(stderr, "zyrkola: no display: DISPLAY is not set; start it in a graphical "
                             "session\n");
        return 2;
    }
    const QtMessageHandler previous = qInstallMessageHandler(startupMessages);
    ZyrkolaApp app(argc, argv);
    qInstallMessageHandler(previous);
    app.setWindowIcon(QIcon(QStringLiteral(":/zyrkola.xpm")));

    TForm1 form;
    form.show();
    return app.exec() == 0 ? 0 : 1;
}
