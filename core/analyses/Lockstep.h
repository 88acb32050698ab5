// Several orbits' transients stepped in one loop. One orbit's steps form a chain, each waiting on
// the multiplications of the one before; the steps of independent orbits side by side fill the
// processor's pipeline instead. Each lane keeps what its own walk keeps (its point, its step
// number, its escape, its search for a cycle), so every orbit takes exactly the steps it takes
// alone, in its own order of operations; a lane whose transient has ended is handed on and takes
// the next orbit.
//
// The floating-point flags are the processor's, shared by the lanes: a batch of steps that raised
// one is walked again lane by lane, each checked as one orbit's batch is (walk::walk).
#pragma once

#include "AnalysisKernel.h"
#include "Walk.h"

#include <algorithm>

namespace analysis::lockstep {

// Whether the transients of M go in lockstep: not for steps that may take long (an own map's
// formulas of some thousand characters), whose batches one orbit's walk times.
template <class M>
constexpr bool suits = !walk::SlowSteps<M>::value;

// The lanes: as many orbits as the registers keep stepping side by side (measured with
// bench_lockstep.cpp).
constexpr int Lanes = 4;

namespace detail {

template <class M>
struct Lane {
    kernel::Begun<M> b;
    int item = 0;
    long long i = 1; // the next step's number
    walk::CycleSchedule schedule;
    maps::Point trail[walk::LongestCycle];
};

// Steps from..to-1 of a batch of n for the N lanes, from their points x, y; a lane that comes to
// a point beyond the bound stops there (leftAt: the step it stood before, else -1). With Keep the
// points go to the lanes' trails as well.
template <class M, int N, bool Keep>
[[gnu::always_inline]] inline void together(Lane<M>* const* lanes, double* x, double* y,
                                            int* leftAt, int& alive, int from, int to, int n) {
    for (int b = from; b < to && alive > 0; ++b) {
#pragma GCC unroll 8
        for (int l = 0; l < N; ++l) {
            if (leftAt[l] >= 0) continue;
            if (__builtin_expect(kernel::beyond({x[l], y[l]}), 0)) {
                leftAt[l] = b;
                --alive;
                continue;
            }
            if constexpr (Keep) lanes[l]->trail[b - (n - walk::LongestCycle)] = {x[l], y[l]};
            const maps::Point q = lanes[l]->b.stepper->template apply<xmath::Unchecked>(
                {x[l], y[l]}, static_cast<std::int32_t>(lanes[l]->i + b));
            x[l] = q.x, y[l] = q.y;
        }
    }
}

// One orbit's batch of n steps again, every step's flags tested: as walk::walk does after a
// fault. Whether the orbit ended in it (its escape step then set).
template <class M>
bool checked(Lane<M>& lane, int n) {
    const walk::MapStep<M>& st = *lane.b.stepper;
    maps::Point pt = lane.b.pt;
    for (int b = 0; b < n; ++b) {
        if (kernel::beyond(pt)) {
            lane.b.pt = pt;
            lane.b.escapeStep = lane.i + b - 1;
            return true;
        }
        maps::Point q =
            st.template apply<xmath::Unchecked>(pt, static_cast<std::int32_t>(lane.i + b));
        if (fpu::pendingAfter(q.x, q.y)) {
            fpu::clear();
            lane.b.pt = pt;
            lane.b.escapeStep = lane.i + b;
            return true;
        }
        pt = q;
    }
    lane.b.pt = pt;
    return false;
}

// A batch of the N lanes (N at most Lanes); which of them ended their transients in it.
template <class M, int N>
void batch(Lane<M>* const* lanes, long long end, bool* ended) {
    constexpr bool cycles = walk::MapStep<M>::autonomous;
    long long shortest = walk::Batch;
    bool looks = false;
    for (int l = 0; l < N; ++l) {
        shortest = std::min(shortest, end - lanes[l]->i);
        if constexpr (cycles) looks = looks || lanes[l]->schedule.due();
    }
    const int n = static_cast<int>(shortest);
    double x[N], y[N];
    int leftAt[N];
    for (int l = 0; l < N; ++l) {
        x[l] = lanes[l]->b.pt.x, y[l] = lanes[l]->b.pt.y;
        leftAt[l] = -1;
        ended[l] = false;
    }
    int alive = N;
    const int plain = looks ? std::max(0, n - walk::LongestCycle) : n;
    together<M, N, false>(lanes, x, y, leftAt, alive, 0, plain, n);
    if (cycles && looks) together<M, N, true>(lanes, x, y, leftAt, alive, plain, n, n);
    for (int l = 0; l < N; ++l) {
        fpu::pin(x[l]);
        fpu::pin(y[l]);
    }
    const bool faulted = (fpu::statusWord() & fpu::FaultBits) != 0;
    for (int l = 0; l < N; ++l) {
        fpu::pin(x[l]);
        fpu::pin(y[l]);
    }
    if (faulted) {
        // Whose fault it was, lane by lane from the batch's start.
        fpu::clear();
        for (int l = 0; l < N; ++l) {
            Lane<M>& lane = *lanes[l];
            if constexpr (cycles) lane.schedule.next();
            ended[l] = checked(lane, n);
            lane.i += n;
            ended[l] = ended[l] || lane.i == end;
        }
        fpu::clear();
        return;
    }
    for (int l = 0; l < N; ++l) {
        Lane<M>& lane = *lanes[l];
        if (leftAt[l] >= 0) {
            // Beyond the bound: the orbit ended at the point before.
            lane.b.pt = {x[l], y[l]};
            lane.b.escapeStep = lane.i + leftAt[l] - 1;
            ended[l] = true;
            continue;
        }
        lane.b.pt = {x[l], y[l]};
        if constexpr (cycles) {
            const bool due = lane.schedule.due();
            lane.schedule.next();
            if (due && looks) {
                // Come back to a point bit for bit: the rest of the transient goes round the
                // cycle, and ends where it would.
                if (const int period =
                        walk::cycleEnding(lane.trail, std::min(n, walk::LongestCycle), lane.b.pt)) {
                    const maps::Point* c = lane.trail + (walk::LongestCycle - period);
                    const long long rest = end - (lane.i + n);
                    lane.b.pt = c[rest % period];
                    ended[l] = true;
                    continue;
                }
            }
        }
        lane.i += n;
        ended[l] = lane.i == end;
    }
}

} // namespace detail

// The transients of the items 0 … count - 1 in lanes of L: start(item) begins an item's orbit
// (a kernel::Begun), done(item, begun) takes it once its transient has ended (walked to its end,
// escaped, or not begun at all) and returns false to stop; a lane that is done takes the next
// item. Between the batches go(0) may stop the walks. False where they were stopped: the items
// whose transients had not ended are not handed to done().
template <class M, int L = Lanes, class Start, class Done, class Go>
bool transients(int count, const Options& o, Start&& start, Done&& done, const Go& go) {
    using Lane = detail::Lane<M>;
    const long long end = static_cast<long long>(o.transient) + 1;
    Lane store[L];
    Lane* lanes[L];
    int live = 0, next = 0;
    // The next item with a transient to walk into the lane; false where none is left (or done()
    // stopped).
    bool stopped = false;
    const auto fill = [&](Lane& lane) {
        while (next < count && !stopped) {
            const int item = next++;
            lane.b = start(item);
            lane.item = item;
            if (!lane.b.stepper || end <= 1) {
                stopped = !done(item, lane.b);
                continue;
            }
            lane.i = 1;
            lane.schedule = {};
            return true;
        }
        return false;
    };
    while (live < L && fill(store[live])) {
        lanes[live] = &store[live];
        ++live;
    }
    while (live > 0 && !stopped) {
        if (!go(0)) return false;
        bool ended[L];
        switch (live) {
#define ZYRKOLA_LANES(N)                                                                           \
    case N:                                                                                        \
        if constexpr (N <= L) detail::batch<M, N>(lanes, end, ended);                              \
        break;
            ZYRKOLA_LANES(1)
            ZYRKOLA_LANES(2)
            ZYRKOLA_LANES(3)
            ZYRKOLA_LANES(4)
            ZYRKOLA_LANES(5)
            ZYRKOLA_LANES(6)
            ZYRKOLA_LANES(7)
            ZYRKOLA_LANES(8)
#undef ZYRKOLA_LANES
        }
        // The lanes that ended hand their orbits on and take new ones; a lane left without one
        // goes, the last lane taking its place.
        for (int l = live - 1; l >= 0; --l) {
            if (!ended[l]) continue;
            Lane& lane = *lanes[l];
            if (stopped || !done(lane.item, lane.b)) {
                stopped = true;
                break;
            }
            if (!fill(lane)) {
                lanes[l] = lanes[live - 1];
                ended[l] = ended[live - 1];
                --live;
            }
        }
    }
    return !stopped;
}

} // namespace analysis::lockstep
