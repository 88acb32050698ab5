/*
 * Maps each Value to its name and its Settings member through two parallel tables, and decides
 * when two pictures count as the same.
 */
#include "Picture.h"

#include <cstring>

namespace {
// Both tables are indexed by the enum's number, so their order must follow Value: Value::Xo is 4
// and gives "xo" and Settings::xo.
constexpr const char* Names[ValueCount] = {"a", "b", "c", "d", "xo", "yo"};
constexpr double Settings::*Members[ValueCount] = {&Settings::a, &Settings::b,  &Settings::c,
                                                   &Settings::d, &Settings::xo, &Settings::yo};
} // namespace

const char* valueName(Value v) {
    return Names[static_cast<int>(v)];
}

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

namespace {
// Compares bits, not values: 0.0 and -0.0 differ, while a NaN equals a NaN of the same bits, which
// == would deny.
bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

bool AddedOrbit::operator==(const AddedOrbit& o) const {
    return same(xo, o.xo) && same(yo, o.yo) && points == o.points;
}

bool samePicture(const Picture& a, const Picture& b) {
    const Settings &s = a.settings, &t = b.settings;
    for (const double Settings::*m :
         {&Settings::xa, &Settings::xe, &Settings::ya, &Settings::ye, &Settings::xo, &Settings::yo,
          &Settings::a, &Settings::b, &Settings::c, &Settings::d})
        if (!same(s.*m, t.*m)) return false;
    // Point counts are compared as resolved: points 0 with n 500 matches points 500 with n 500.
    // Shades matter only when density is on.
    return a.kind == b.kind && s.n == t.n && a.axes == b.axes && a.grid == b.grid &&
           a.density == b.density && a.ownPoints() == b.ownPoints() && a.added == b.added &&
           (!a.density || a.appearance == b.appearance);
}
