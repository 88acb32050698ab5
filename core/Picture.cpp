/*
 * Ties each Value to its text name and its Settings member through two tables indexed by the
 * enum's number.
 */
#include "Picture.h"

#include <cstring>

namespace {
constexpr const char* Names[ValueCount] = {"a", "b", "c", "d", "xo", "yo"};
// Must keep the order of Names, or a name would reach the wrong member.
constexpr double Settings::*Members[ValueCount] = {&Settings::a, &Settings::b,  &Settings::c,
                                                   &Settings::d, &Settings::xo, &Settings::yo};
} // namespace

const char* valueName(Value v) {
    return Names[static_cast<int>(v)];
}

// Letter case counts: "xo" is found, "XO" is not.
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
