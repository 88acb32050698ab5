// Helper of the MIME test: the MIME type Qt's database (the one desktops share) gives each file.
//
//   mimeof <file>...

#include <QCoreApplication>
#include <QMimeDatabase>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMimeDatabase db;
    for (int i = 1; i < argc; ++i)
        std::printf(
            "%s\n",
            db.mimeTypeForFile(QString::fromLocal8Bit(argv[i])).name().toUtf8().constData());
    return 0;
}
