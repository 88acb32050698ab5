// The file dialogs and the boxes about files that every window of the program shares: one
// folder to start in (where a file was last saved or opened, never where a save failed), types
// guessed by name only, and the German words for what went wrong.
#pragma once

#include "SettingsFile.h"

#include <QString>

class QFileIconProvider;
class QWidget;

namespace filedialogs {

// Icons and types by name alone: the dialog never reads a file to show a folder.
QFileIconProvider* namesOnly();

// The folder the next dialog starts in.
QString folder();
void remember(const QString& path);

// A name to save to, with suggestedName preselected and suffix added where the name has none;
// empty if the user cancelled. `extra` (the caller's) is shown beneath the dialog's rows.
QString askSave(QWidget* parent, const QString& title, const QString& filter,
                const QString& suggestedName, const QString& suffix, QWidget* extra = nullptr);
// An existing file to open; empty if the user cancelled.
QString askOpen(QWidget* parent, const QString& title, const QString& filter);

// What went wrong with the file, in German; empty for no problem.
QString problemText(const QString& path, const settingsfile::Problem& problem);
// The same in a box; false where there was a problem.
bool report(QWidget* parent, const QString& path, const settingsfile::Problem& problem);

} // namespace filedialogs
