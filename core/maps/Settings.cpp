/*
 * Gives the header's extern settings their single storage.
 */
#include "Settings.h"

// All zero before any dynamic initialisation runs.
Settings IterationSettings;
