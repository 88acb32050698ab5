// The walk along an orbit that the run and the analyses share. The steps go in batches whose
// floating-point flags are tested once, since reading them waits for every x87 operation in
// flight. A batch that raised a fault, or that its visitor wants to see exactly, is walked again
// with every operation checked, which throws fpu::FpError at the first faulting one.
//
// On Intel processors an x87 operation on an infinity, a NaN or a subnormal costs a microcode
// assist of about a microsecond. The analyses' visitors are bounded: a batch is left before the
// first step from a point beyond their bound, so an orbit on its way to infinity never steps
// there. An autonomous orbit that repeats a point bit for bit repeats everything after it: the
// walk hands the rest of its steps to the visitor as that cycle, without stepping.
#pragma once

#include "Fpu.h"
#include "Maps.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace walk {

constexpr int Batch = 256;
// The longest cycle the walk looks for at the end of a batch, and the steps on a cycle that the
// walk hands to its visitor at once.
constexpr int LongestCycle = 64;
constexpr long long CyclePart = 1 << 16;

enum class Outcome { Done, Stopped };

// Whether a step of M may take long (an own map's formulas of some thousand characters: a
// millisecond or more): then the walk times its batches and keeps each near a millisecond, so
// that the pace between them comes often enough to stop within a tenth of a second.
template <class M, class = void>
struct SlowSteps : std::false_type {};
template <class M>
struct SlowSteps<M, std::void_t<decltype(M::slowSteps)>> : std::bool_constant<M::slowSteps> {};
// The time a batch of such steps aims at.
constexpr std::chrono::microseconds BatchTime{1000};

// An orbit map with the constants of one run; the constants are taken checked, so a fault in
// them throws before the first step.
template <class M>
struct MapStep {
    static constexpr bool autonomous = M::row.autonomous;
    static constexpr bool slow = SlowSteps<M>::value;
    // The batch that takes about BatchTime, for slow steps, found as the walks go.
    mutable int batch = slow ? 8 : Batch;
    typename M::Constants constants;
    explicit MapStep(const maps::Params& p) : constants(M::template prepare<xmath::Checked>(p)) {}
    // For a map whose value carries what it is (an own map's formulas).
    MapStep(const M& map, const maps::Params& p)
        : constants(map.template prepare<xmath::Checked>(p)) {}
    template <class K>
    maps::Point apply(maps::Point p, std::int32_t k) const {
        return M::template step<K>(constants, p, k);
    }
};

inline bool samePoint(maps::Point a, maps::Point b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether a stepper's steps may be slow (its map's SlowSteps; other steppers: no).
template <class Stepper, class = void>
struct SlowOf : std::false_type {};
template <class Stepper>
struct SlowOf<Stepper, std::void_t<decltype(Stepper::slow)>> : std::bool_constant<Stepper::slow> {};

// The shortest cycle that ends at pt: the period p with trail[LongestCycle - p] == pt, p at most
// `longest`; 0 for none. Apart from the walk, which it would only slow down.
[[gnu::noinline]] inline int cycleEnding(const maps::Point* trail, int longest, maps::Point pt) {
    for (int period = 1; period <= longest; ++period)
        if (samePoint(trail[LongestCycle - period], pt)) return period;
    return 0;
}

// Walks `count` steps from `at`, numbered from `first`, and leaves `at` at the point after the
// last (after fewer where the pace stopped it).
// The visitor keeps what changes at every step in a Local, which the walk holds in a variable of
// its own, so that it stays in registers, and gives back at the end (also when the walk throws):
//   Local local()            the state to start from; keep(const Local&) takes it back;
//   template <class K> void at(Local&, maps::Point p, int b)  sees the point before step
//       first + b of the batch (K is Checked in the replay, where it may throw);
//   bool settle(Local&, int n)  the batch of n steps raised no fault; false asks for the replay;
//   void undo()              before that replay: forgets what the unchecked batch left beyond
//       the Local, which the walk sets back itself;
//   static constexpr bool bounded, static bool beyond(maps::Point p): where bounded, a batch
//       that comes to a point beyond() is left before stepping from it and walked again
//       checked; at<Checked> then sees that point (and throws, as a bounded visitor does);
//   static constexpr bool skipsCycles, and where it is true
//   void cycle(Local&, const maps::Point* c, int p, long long times)  the orbit of an autonomous
//       map has come back to a point bit for bit: it is at c[0], and the next `times` steps
//       see c[0], c[1], ..., c[p - 1], c[0], ... (all mapped without a fault before); the walk
//       hands the rest of its steps over in such parts, with the pace between them.
// pace(stepsDone) between batches returns false to stop the walk.
template <class Stepper, class Visitor, class Pace>
Outcome walk(const Stepper& st, maps::Point& at, long long first, long long count, Visitor& v,
             Pace&& pace) {
    constexpr bool cycles = Visitor::skipsCycles && Stepper::autonomous;
    // A local point, which the visitor's stores cannot alias, stays in registers.
    maps::Point pt = at;
    auto local = v.local();
    const auto leave = [&](Outcome o) {
        at = pt;
        v.keep(local);
        return o;
    };
    // The last points of the batch, where cycles are looked for: trail[k] is the point
    // LongestCycle - k steps before the batch's end.
    maps::Point trail[cycles ? LongestCycle : 1];
    const long long end = first + count;
    // Slow steps go in shorter batches, as many as take about BatchTime.
    constexpr bool timed = SlowOf<Stepper>::value;
    int batch = Batch;
    if constexpr (timed) batch = st.batch;
    try {
        for (long long i = first; i < end;) {
            const int n = static_cast<int>(std::min<long long>(batch, end - i));
            [[maybe_unused]] const auto began =
                timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
            const maps::Point start = pt;
            const auto startLocal = local;
            bool left = false;
            for (int b = 0; b < n; ++b) {
                if constexpr (Visitor::bounded) {
                    if (__builtin_expect(Visitor::beyond(pt), 0)) {
                        left = true;
                        break;
                    }
                }
                if constexpr (cycles) {
                    const int k = b - (n - LongestCycle);
                    if (k >= 0) trail[k] = pt;
                }
                v.template at<xmath::Unchecked>(local, pt, b);
                pt = st.template apply<xmath::Unchecked>(pt, static_cast<std::int32_t>(i + b));
            }
            if (left || fpu::pendingAfter(pt.x, pt.y) || !v.settle(local, n)) {
                v.undo();
                local = startLocal;
                fpu::clear();
                pt = start;
                for (int b = 0; b < n; ++b) {
                    v.template at<xmath::Checked>(local, pt, b);
                    pt = st.template apply<xmath::Checked>(pt, static_cast<std::int32_t>(i + b));
                }
            } else if constexpr (cycles) {
                // The shortest cycle that ends here: pt is the point `period` steps before.
                if (const int period = cycleEnding(trail, std::min(n, LongestCycle), pt)) {
                    // The rest in parts, with the pace between them, since a visitor may take
                    // its time over each step.
                    maps::Point* c = trail + (LongestCycle - period);
                    for (long long done = i + n; done < end;) {
                        const long long part = std::min(end - done, CyclePart);
                        v.cycle(local, c, period, part);
                        std::rotate(c, c + part % period, c + period);
                        pt = c[0];
                        done += part;
                        if (!pace(done - first)) return leave(Outcome::Stopped);
                    }
                    return leave(Outcome::Done);
                }
            }
            if constexpr (timed) {
                const double took =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                const double aim = std::chrono::duration<double>(BatchTime).count();
                batch = std::clamp(static_cast<int>(n * aim / std::max(took, 1e-9)), 1, Batch);
                st.batch = batch;
            }
            i += n;
            if (!pace(i - first)) return leave(Outcome::Stopped);
        }
    } catch (...) {
        leave(Outcome::Done);
        throw;
    }
    return leave(Outcome::Done);
}

// How often the point c[q] of a cycle of period p comes in `times` steps that start at c[0].
inline long long visitsOf(int q, int p, long long times) {
    return times / p + (q < times % p ? 1 : 0);
}

} // namespace walk
