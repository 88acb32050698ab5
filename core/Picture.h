// Everything that decides a picture: the entry, the settings and the switches of the overlay
// and of the density view. Saved with a picture, read back by the window and the command line.
#pragma once

#include "Settings.h"

struct Picture {
    int kind = 0; // entry of the chooser, -1 for none
    Settings settings;
    bool axes = false;
    bool grid = false;
    bool density = false;
};
