// The registry of the analyses: one row each, with everything the rest of the program needs to
// know of it besides its window: its command line (option, options, help, defaults, run: its
// computation, picture and data), and its view in a settings file. A new analysis is its view in
// Picture.h, its computation in core/analyses, its row here and its window.
#pragma once

#include "SettingsFile.h"
#include "Task.h"

#include <QJsonObject>

#include <vector>

namespace analyses {

struct Row {
    commandline::Task task;
    // The member of a settings file that holds the view; nullptr where the analysis keeps none.
    const char* key;
    bool (*shows)(const Picture& p);
    QJsonObject (*write)(const Picture& p);
    // Reads the view into p; the problem names the member.
    settingsfile::Problem (*read)(const QJsonObject& o, Picture& p);
    // Whether the picture's map can show the view, as the command line would ask it.
    settingsfile::Problem (*fits)(const Picture& p);
};

// In the order of --help.
const std::vector<const Row*>& rows();

} // namespace analyses
