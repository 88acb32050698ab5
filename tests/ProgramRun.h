// The program itself, run as users run it from a shell, for the tests of its command line.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

struct Result {
    int code;
    QString out, err;
};

// The program with these arguments; its standard output into a file where one is named, its
// address space limited where a limit is given.
inline Result zyrkola(const QStringList& args, const QString& outFile = {},
                      rlim_t addressSpace = 0) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    if (!outFile.isEmpty()) p.setStandardOutputFile(outFile);
    if (addressSpace > 0)
        p.setChildProcessModifier([addressSpace] {
            const rlimit l{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &l);
        });
    p.start(QStringLiteral(ZYRKOLA_BINARY), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}
