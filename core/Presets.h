// The thirteen maps and curves of the chooser and the preset each one loads.
#pragma once

#include "Settings.h"

#include <array>
#include <cstdint>
#include <optional>

constexpr int AttractorCount = 13;

extern const std::array<const char*, AttractorCount> AttractorNames;

// Whether kind is an entry of the chooser (-1 is none).
constexpr bool isEntry(int kind) {
    return kind >= 0 && kind < AttractorCount;
}

// The list text of entry kind, "" for none.
const char* entryName(int kind);

// Inputs a preset switches on; the others of these six are switched off.
enum PresetInput : unsigned { InA = 1, InB = 2, InC = 4, InD = 8, InXo = 16, InYo = 32 };

struct Preset {
    std::int32_t n;
    double xa, xe, ya, ye;
    std::optional<double> xo, yo, a, b, c, d; // empty: left as it is
    unsigned enabled;
};

extern const std::array<Preset, AttractorCount> Presets;

// Stores the values entry kind's preset gives into s and leaves the others as they are.
void applyPreset(int kind, Settings& s);
