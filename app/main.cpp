// Zyrkola: explore two-dimensional discrete dynamical systems. Without options it opens its
// window; with options (see --help) it draws a picture into a PNG without one.

#include "CommandLine.h"
#include "PictureActions.h"
#include "Pool.h"
#include "Render.h"
#include "TForm1.h"
#include "ZyrkolaApp.h"

#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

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

// The command line prints only its own texts.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "zyrkola: %s\n", text.toLocal8Bit().constData());
        std::abort();
    }
}

int commandLine(int argc, char** argv, const commandline::Arguments& args) {
    qInstallMessageHandler(quiet);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    render::registerFontStandIns();
    render::useSystemDecimalSeparator();
    return commandline::run(args, stdout, stderr);
}

} // namespace

int main(int argc, char** argv) {
    commandline::Arguments args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (commandline::wanted(args)) return commandLine(argc, argv, args);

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
    app.installQtTranslations();

    TForm1 form;
    form.show();
    // A file named on the command line (Qt's own options are gone from argv by now) opens as
    // "Einstellungen öffnen …" opens it, once the window is there.
    if (argc > 1) {
        const QByteArray file(argv[1]);
        QTimer::singleShot(
            0, &form, [&form, file] { handleFaults([&] { form.pictureActions().open(file); }); });
    }
    const int code = app.exec() == 0 ? 0 : 1;
    // The analyses still computing stop within a batch of steps.
    pool::finishAll();
    return code;
}
