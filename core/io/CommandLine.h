// The command line: pictures, analyses and the list of maps without a window, with the same
// code and the same numbers and pixels as the window. Needs a QGuiApplication (for the fonts)
// and no display. Arguments are the bytes the program was given, so that every file name
// works; every message is German and starts with "zyrkola: ".
#pragma once

#include "Task.h"

#include <QByteArray>

#include <cstdio>
#include <optional>
#include <vector>

namespace commandline {

// True when the arguments ask for the command line rather than the window: any option with
// two dashes.
bool wanted(const Arguments& args);

// Runs the command line; what it prints goes to out and err.
int run(const Arguments& args, std::FILE* out, std::FILE* err);

// The entry a --map value names: its index, its list text or its short name, in any letter
// case, or a beginning of one of them that only one entry has. Empty, with the reason, if none.
std::optional<MapKind> mapOf(const QByteArray& text, QString* why = nullptr);

} // namespace commandline
