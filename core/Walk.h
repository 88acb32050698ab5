// The walk along an orbit that the run and the analyses share. The steps go in batches whose
// floating-point flags are tested once, since reading them waits for every x87 operation in
// flight. A batch that raised a fault, or that its visitor wants to see exactly, is walked again
// with every operation checked, which throws fpu::FpError at the first faulting one.
#pragma once

#include "Fpu.h"
#include "Maps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace walk {

constexpr int Batch = 256;

enum class Outcome { Done, Stopped };

// An orbit map with the constants of one run; the constants are taken checked, so a fault in
// them throws before the first step.
template <class M>
struct MapStep {
    static constexpr bool autonomous = M::row.autonomous;
    typename M::Constants constants;
    explicit MapStep(const maps::Params& p) : constants(M::template prepare<xmath::Checked>(p)) {}
    template <class K>
    maps::Point apply(maps::Point p, std::int32_t k) const {
        return M::template step<K>(constants, p, k);
    }
};

inline bool samePoint(maps::Point a, maps::Point b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Walks `count` steps from pt, numbered from `first`, and leaves pt at the point after the last.
// The visitor keeps what changes at every step in a Local, which the walk holds in a variable of
// its own, so that it stays in registers, and gives back at the end (also when the walk throws):
//   Local local()            the state to start from; keep(const Local&) takes it back;
//   template <class K> void at(Local&, maps::Point p, int b)  sees the point before step
//       first + b of the batch (K is Checked in the replay, where it may throw);
//   bool settle(Local&, int n)  the batch of n steps raised no fault; false asks for the replay;
//   void undo()              before that replay: forgets what the unchecked batch left beyond
//       the Local, which the walk sets back itself;
//   void still(Local&, maps::Point p, long long times)  only where Visitor::skipsFixedPoints:
//       the orbit of an autonomous map has reached a point that it maps onto itself, bit for
//       bit, so every remaining step sees p again; the walk ends there.
// pace(stepsDone) between batches returns false to stop the walk.
template <class Stepper, class Visitor, class Pace>
Outcome walk(const Stepper& st, maps::Point& at, long long first, long long count, Visitor& v,
             Pace&& pace) {
    // A local point, which the visitor's stores cannot alias, stays in registers.
    maps::Point pt = at;
    auto local = v.local();
    const auto leave = [&](Outcome o) {
        at = pt;
        v.keep(local);
        return o;
    };
    const long long end = first + count;
    try {
        for (long long i = first; i < end; i += Batch) {
            const int n = static_cast<int>(std::min<long long>(Batch, end - i));
            const maps::Point start = pt;
            const auto startLocal = local;
            for (int b = 0; b < n - 1; ++b) {
                v.template at<xmath::Unchecked>(local, pt, b);
                pt = st.template apply<xmath::Unchecked>(pt, static_cast<std::int32_t>(i + b));
            }
            // The last step apart, to keep the point before it.
            const maps::Point before = pt;
            v.template at<xmath::Unchecked>(local, pt, n - 1);
            pt = st.template apply<xmath::Unchecked>(pt, static_cast<std::int32_t>(i + n - 1));
            if (fpu::pendingAfter(pt.x, pt.y) || !v.settle(local, n)) {
                v.undo();
                local = startLocal;
                fpu::clear();
                pt = start;
                for (int b = 0; b < n; ++b) {
                    v.template at<xmath::Checked>(local, pt, b);
                    pt = st.template apply<xmath::Checked>(pt, static_cast<std::int32_t>(i + b));
                }
            } else if constexpr (Visitor::skipsFixedPoints && Stepper::autonomous) {
                if (samePoint(before, pt)) {
                    if (end > i + n) v.still(local, pt, end - (i + n));
                    return leave(Outcome::Done);
                }
            }
            if (!pace(i + n - first)) return leave(Outcome::Stopped);
        }
    } catch (...) {
        leave(Outcome::Done);
        throw;
    }
    return leave(Outcome::Done);
}

} // namespace walk
