// The registry of the analyses: one row each, with everything the rest of the program needs to
// know of it besides its window: its command line (option, options, help, defaults, run: its
// computation, picture and data), its view in a settings file, and for an analysis that is a
// picture of pixels or columns, what its window, tiles and merge need (GridAnalysis). A new
// analysis is its view in core/model/Views.h, its computation in core/analyses, its row here
// and its row among the windows (app/views/AnalysisWindows.cpp).
#pragma once

#include "GridAnalysis.h"
#include "SettingsFile.h"
#include "Task.h"

#include <QJsonObject>

#include <cstdint>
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
    // The window, tiles and merge of a grid analysis; nullptr for another.
    const GridAnalysis* grid = nullptr;
};

// Each defined beside its command line.
extern const Row OrbitAnalysisRow, PlaneRow, DiagramRow, BasinsRow, CyclesRow, ManifoldsRow;
// The grid analyses of the rows, each beside its row.
const GridAnalysis& planeGrid();
const GridAnalysis& diagramGrid();
const GridAnalysis& basinsGrid();

// In the order of --help.
const std::vector<const Row*>& rows();

// The grid analysis whose tiles are of this kind; nullptr for none.
const GridAnalysis* gridOfTile(std::uint32_t kind);

} // namespace analyses
