// The values an analysis can vary (the four parameters and the two start values), the ranges it
// varies them over, and which of them a map reads.
#pragma once

#include "MapRow.h"
#include "Settings.h"

#include <optional>
#include <vector>

enum class Value { A, B, C, D, Xo, Yo };
constexpr int ValueCount = 6;

// "a", "b", "c", "d", "xo", "yo".
const char* valueName(Value v);
// The value of that name, if any.
std::optional<Value> valueNamed(const char* name);
double& valueIn(Settings& s, Value v);
double valueOf(const Settings& s, Value v);
// a, b, c or d (a start value is none).
constexpr bool isParameter(Value v) {
    return static_cast<int>(v) < 4;
}

struct Range {
    double from = 0, to = 1;
};

// The values of a map that an analysis can vary: the parameters it reads, xo and yo.
std::vector<Value> axesOf(MapKind kind);
// The range an axis starts with: a parameter from half its value below to half above (1 either
// side of 0), a start value over the plot window.
Range defaultRange(const Settings& s, Value axis);
