#include "Catalogue.h"

namespace catalogue {

void applyPreset(int kind, Settings& s) {
    const Preset& p = row(kind).preset;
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

} // namespace catalogue
