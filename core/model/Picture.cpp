/*
 * Compares pictures either whole, with the real numbers taken bit for bit, or only by map and
 * parameters, with ordinary ==.
 */
#include "Picture.h"

#include <cstring>

namespace {
bool same(double a, double b) {
    // By bits a NaN equals itself, while 0.0 and -0.0 differ.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

bool AddedOrbit::operator==(const AddedOrbit& o) const {
    return same(xo, o.xo) && same(yo, o.yo) && points == o.points;
}

bool sameMapAndParameters(const Picture& a, const Picture& b) {
    const Settings &s = a.settings, &t = b.settings;
    // By value -0.0 matches 0.0, and a NaN parameter matches nothing.
    return a.kind == b.kind && s.a == t.a && s.b == t.b && s.c == t.c && s.d == t.d;
}

bool samePicture(const Picture& a, const Picture& b) {
    const Settings &s = a.settings, &t = b.settings;
    for (const double Settings::*m :
         {&Settings::xa, &Settings::xe, &Settings::ya, &Settings::ye, &Settings::xo, &Settings::yo,
          &Settings::a, &Settings::b, &Settings::c, &Settings::d})
        if (!same(s.*m, t.*m)) return false;
    // With n = 500, points = 0 and points = 500 both give 500 own points and match; the appearance
    // counts only with density on.
    return a.kind == b.kind && s.n == t.n && a.axes == b.axes && a.grid == b.grid &&
           a.density == b.density && a.ownPoints() == b.ownPoints() && a.added == b.added &&
           (!a.density || a.appearance == b.appearance);
}
