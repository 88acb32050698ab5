// A map's step at the x87's 80 bits, nothing of it stored as a double, and its Jacobian, for one
// thread: what the polish of cycles and the growth of manifolds step with.
#pragma once

#include "Maps.h"
#include "Walk.h"

namespace widestep {

inline maps::Point rounded(maps::WidePoint p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}
inline maps::WidePoint widened(maps::Point p) {
    return {p.x, p.y};
}

template <class M>
struct WideStep {
    walk::MapStep<M> st;
    maps::WidePoint step(maps::WidePoint z) const {
        return M::template step<xmath::Unchecked, maps::WidePoint>(st.constants, z, 0);
    }
    // At the points rounded to doubles, as the map's Jacobian takes them.
    maps::Jacobian jacobian(maps::WidePoint z, maps::WidePoint next) const {
        return maps::jacobianOf<M>(st.constants, rounded(z), rounded(next), 0);
    }
};

} // namespace widestep
