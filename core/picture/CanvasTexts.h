// The two lines of text the window writes onto the picture: the plot window with the map's name,
// and the depth, start values and parameters of the current settings.
#pragma once

#include "MapRow.h"
#include "Settings.h"

#include <QString>

// name is the list text of the selected entry, empty with none selected.
QString intervalText(const QString& name, const Settings& s);

// kind is the selected entry, -1 with none.
QString parameterText(MapKind kind, const Settings& s);
