/*
 * Ties each Value to its name and its Settings member through two tables indexed by the enum's
 * number, so their order must follow the enum.
 */
#include "Value.h"

#include "Catalogue.h"

#include <cmath>
#include <cstring>

namespace {
constexpr const char* Names[ValueCount] = {"a", "b", "c", "d", "xo", "yo"};
constexpr double Settings::*Members[ValueCount] = {&Settings::a, &Settings::b,  &Settings::c,
                                                   &Settings::d, &Settings::xo, &Settings::yo};
} // namespace

const char* valueName(Value v) {
    return Names[static_cast<int>(v)];
}

// The match is exact, so "A" or "XO" gives nullopt.
std::optional<Value> valueNamed(const char* name) {
    for (int i = 0; i < ValueCount; ++i)
        if (std::strcmp(name, Names[i]) == 0) return static_cast<Value>(i);
    return std::nullopt;
}

double& valueIn(Settings& s, Value v) {
    return s.*Members[static_cast<int>(v)];
}

double valueOf(const Settings& s, Value v) {
    return s.*Members[static_cast<int>(v)];
}

std::vector<Value> axesOf(MapKind kind) {
    std::vector<Value> axes;
    // Bit i of uses stands for the parameter numbered i: binary 101 gives a, c, xo, yo.
    const unsigned uses = catalogue::row(kind).uses;
    for (int i = 0; i < 4; ++i)
        if (uses & (1u << i)) axes.push_back(static_cast<Value>(i));
    axes.push_back(Value::Xo);
    axes.push_back(Value::Yo);
    return axes;
}

Range defaultRange(const Settings& s, Value axis) {
    if (axis == Value::Xo) return {s.xa, s.xe};
    if (axis == Value::Yo) return {s.ya, s.ye};
    const double v = valueOf(s, axis);
    // fabs keeps from below to when the value is negative: -1.4 gives half 0.7 and the range -2.1
    // to -0.7.
    const double half = v == 0 ? 1 : std::fabs(v) / 2;
    return {v - half, v + half};
}
