// The analyses' side among the windows: one row per analysis window, read by the main window's
// menu and its F1, by the windows themselves and by the settings files (which views are open). A
// grid analysis needs nothing else of the windows; a new one is one row here.
#pragma once

#include "AnalysisRows.h"
#include "HelpWindow.h"

#include <QKeySequence>
#include <QString>

#include <vector>

struct WindowRow {
    QString menuText; // in the picture's menu: "Parameterebene …"
    QKeySequence key;
    // Its row of the registry; a grid window where that has a grid analysis, else the orbit
    // analysis's window.
    const analyses::Row* core;
    QString viewTip; // the tool tip of a grid window's picture
    // What the mouse does in the window beyond zooming, the readout and the menu; and the same
    // as the main window's F1 lists it.
    HelpWindow::Rows mouseHelp;
    HelpWindow::Rows mainHelp;
};

// In the order of the menu.
const std::vector<WindowRow>& windowRows();
// What the mouse does in the analysis windows, for the main window's F1.
HelpWindow::Rows mainWindowHelp();
