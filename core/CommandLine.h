// Pictures from the command line: the options, their checks and the rendering into a PNG, with
// the same code and the same pixels as the window. Needs a QGuiApplication (for the fonts) and
// no display.
#pragma once

#include <QStringList>

#include <cstdio>

namespace commandline {

enum ExitCode { Ok = 0, UsageError = 2, Fault = 3, CannotWrite = 4 };

// True when the arguments ask for the command line rather than the window: any option with
// two dashes.
bool wanted(const QStringList& args);

// Runs the command line; what it prints goes to out and err.
int run(const QStringList& args, std::FILE* out, std::FILE* err);

} // namespace commandline
