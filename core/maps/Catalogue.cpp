/*
 * Carries values between presets and settings: applying a preset overwrites n, xa, xe, ya and ye
 * without condition, the others only where it holds a value.
 */
#include "Catalogue.h"

namespace catalogue {

void apply(const Preset& p, Settings& s) {
    s.n = p.n;
    s.xa = p.xa;
    s.xe = p.xe;
    s.ya = p.ya;
    s.ye = p.ye;
    if (p.xo) s.xo = *p.xo;
    if (p.yo) s.yo = *p.yo;
    if (p.a) s.a = *p.a;
    if (p.b) s.b = *p.b;
    if (p.c) s.c = *p.c;
    if (p.d) s.d = *p.d;
}

void applyPreset(MapKind kind, Settings& s) {
    apply(row(kind).preset, s);
}

Preset presetOf(const Settings& s) {
    return {s.n, s.xa, s.xe, s.ya, s.ye, s.xo, s.yo, s.a, s.b, s.c, s.d, 0};
}

} // namespace catalogue
