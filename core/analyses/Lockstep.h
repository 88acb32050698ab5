// Several orbits stepped in one loop. One orbit's steps form a chain, each waiting on the
// multiplications of the one before; the steps of independent orbits side by side fill the
// processor's pipeline instead. Each lane keeps what its own walk keeps (its point, its step
// number, its visitor's state, its escape, its search for a cycle), so every orbit takes exactly
// the steps it takes alone (walk::walk), in its own order of operations; a lane whose walk has
// ended is handed on and takes the next orbit.
//
// The floating-point flags are the processor's, shared by the lanes: a batch of steps that raised
// one is walked again lane by lane, each checked as one orbit's batch is.
//
// Two stages: the transients (nothing carried along, the most lanes), then the analysed steps
// with their tangent vectors (fewer lanes: the vectors take registers).
#pragma once

#include "AnalysisKernel.h"
#include "OwnMaps.h"
#include "Walk.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

namespace analysis::lockstep {

// Whether the orbits of this map go in lockstep: an own map's only where its formulas have code
// and are short, since a step of formulas of some thousand characters may take a millisecond
// (one orbit's walk times its batches for those, so that a stop comes soon).
template <class M>
bool suits(const M& map) {
    if constexpr (maps::isTyped<M>) {
        const ownmaps::Parts parts = ownmaps::partsOf(*map.own);
        return parts.code && parts.code->hasJacobian() &&
               parts.map->graph.nodes.size() <= ownmaps::ShortFormula;
    } else {
        (void)map;
        return true;
    }
}

// The lanes of each stage, measured with bench_lockstep.cpp: four orbits for the transients;
// for the analysed steps, whose tangent vectors and Jacobians fill the x87's registers and
// pipes, two, which overlap one orbit's chain of steps and tangents with the other's (a chaotic
// plane of Henon, Gingerbreadman or Martin (Organ) in 0.58 of one orbit's time at a time, with
// one lane 0.74), except for Eiffel, whose two lanes of steps, tangents and areas spill out of
// the registers (its chaotic plane 0.88 with two, 0.81 with one). Own maps in their generated
// code (ownAnalysedLanes()) two where their steps wait on long operations; one orbit at a time
// they go in the batches of their generated code, which carry the tangents in the registers.
constexpr int TransientLanes = 4;
template <class M>
constexpr int analysedLanes = maps::isTyped<M> || std::is_same_v<M, maps::Eiffel> ? 1 : 2;

namespace detail {

// One lane's walk of the steps i ... end - 1 with its visitor, as walk::walk walks them.
template <class M, class V>
struct Segment {
    const walk::MapStep<M>* st = nullptr;
    V* v = nullptr;
    typename V::Local local{};
    maps::Point pt{};
    long long i = 0, end = 0;
    walk::CycleSchedule schedule;
    walk::Outcome outcome = walk::Outcome::Done;
    walk::Round* round = nullptr; // where a cycle the walk goes round is left
    maps::Point trail[walk::LongestCycle];

    void begin(const walk::MapStep<M>& stepper, V& visitor, maps::Point at, long long first,
               long long count, walk::Round& cycle) {
        st = &stepper;
        v = &visitor;
        round = &cycle;
        local = visitor.local();
        pt = at;
        i = first;
        end = first + count;
        schedule = {};
        outcome = walk::Outcome::Done;
    }
};

// The rounds a lane of the generated code took (`ended`, where it came beyond the bound, counted
// off the live lanes with its step in `taken`; else all the rounds).
inline int lastRound(std::int32_t ended, int rounds, int from, int& taken, int& alive) {
    if (ended < 0) return rounds;
    taken = from + ended;
    --alive;
    return ended;
}

// The transients' steps from..to-1 of a batch of n for an own map's lanes, as together() takes
// them, in the generated code's loop of lanes (the transient's visitor sees nothing); -1 where
// the code has none (the lanes' maps are one map).
template <class M, class V, int N, bool Keep>
int ownLanes(Segment<M, V>* const* s, double* x, double* y, int* taken, int& alive, int from,
             int to, int n) {
    const formula::CompiledStep* code = s[0]->st->constants.code;
    if (!code || !code->hasLanes()) return -1;
    for (int l = 1; l < N; ++l)
        if (s[l]->st->constants.code != code) return -1;
    thread_local std::vector<maps::Point> rows;
    rows.resize(static_cast<std::size_t>(N) * static_cast<std::size_t>(to - from + 1));
    maps::Params p[N];
    std::int32_t k[N], ended[N];
    for (int l = 0; l < N; ++l) {
        rows[static_cast<std::size_t>(l)] = {x[l], y[l]};
        p[l] = s[l]->st->constants.p;
        k[l] = static_cast<std::int32_t>(s[l]->i + from);
    }
    const int rounds = code->lanes(*s[0]->st->constants.scratch->memory, p, k, to - from,
                                   formula::CompiledStep::batchBound(V::bound), rows.data(), ended);
    const auto at = [&](int round, int l) { return rows[static_cast<std::size_t>(N * round + l)]; };
    for (int l = 0; l < N; ++l) {
        const int last = lastRound(ended[l], rounds, from, taken[l], alive);
        if constexpr (Keep)
            for (int r = 0; r < last; ++r)
                s[l]->trail[from + r - (n - walk::LongestCycle)] = at(r, l);
        x[l] = at(last, l).x, y[l] = at(last, l).y;
    }
    return from + rounds;
}

// The analysed steps from..to-1 of a batch of n for an own map's lanes, as together() takes
// them, in the generated code's loop of analysed lanes, which carries the lanes' tangents: each
// lane's first point seen here with its tangent's step, the others as the code carried them. -1
// where the code has none, or a lane's first point is beyond the bound (together() takes that
// round itself).
template <class M, class V, int N, bool Keep>
int ownAnalysedLanes(Segment<M, V>* const* s, typename V::Local* local, double* x, double* y,
                     int* taken, int& alive, int from, int to, int n) {
    static_assert(N == formula::Frame::AnalysedLanes);
    const formula::CompiledStep* code = s[0]->st->constants.code;
    if (!code || !code->hasAnalysedLanes() || from >= to) return -1;
    for (int l = 0; l < N; ++l)
        if (s[l]->st->constants.code != code || V::beyond({x[l], y[l]})) return -1;
    thread_local std::vector<maps::Point> rows;
    rows.resize(static_cast<std::size_t>(N) * static_cast<std::size_t>(to - from + 1));
    maps::Params p[N];
    maps::BatchTangents t[N];
    std::int32_t k[N], ended[N];
    for (int l = 0; l < N; ++l) {
        if constexpr (Keep) s[l]->trail[from - (n - walk::LongestCycle)] = {x[l], y[l]};
        s[l]->v->template at<xmath::Unchecked>(local[l], {x[l], y[l]}, from);
        rows[static_cast<std::size_t>(l)] = {x[l], y[l]};
        p[l] = s[l]->st->constants.p;
        k[l] = static_cast<std::int32_t>(s[l]->i + from);
        t[l] = s[l]->v->batchTangents(local[l]);
    }
    const int rounds =
        code->analysedLanes(*s[0]->st->constants.scratch->memory, p, k, to - from,
                            formula::CompiledStep::batchBound(V::bound), rows.data(), t, ended);
    const auto at = [&](int round, int l) { return rows[static_cast<std::size_t>(N * round + l)]; };
    for (int l = 0; l < N; ++l) {
        const int last = lastRound(ended[l], rounds, from, taken[l], alive);
        for (int r = 1; r < last; ++r) {
            if constexpr (Keep) s[l]->trail[from + r - (n - walk::LongestCycle)] = at(r, l);
            s[l]->v->template at<xmath::Unchecked>(local[l], at(r, l), from + r, walk::Carried{});
        }
        x[l] = at(last, l).x, y[l] = at(last, l).y;
    }
    return from + rounds;
}

// Steps from..to-1 of a batch of n for the N lanes, from their points x, y; a lane that comes to
// a point beyond the bound stops there (taken: the step it stood before), one whose visitor
// finishes stops after that step (taken: the steps up to it, finished). Once a lane has stopped
// the batch ends after that step, so that the lane takes a new walk at once instead of idling;
// the steps the other lanes have taken by then. With Keep the points go to the lanes' trails as
// well.
template <class M, class V, int N, bool Keep>
[[gnu::always_inline]] inline int together(Segment<M, V>* const* s, typename V::Local* local,
                                           double* x, double* y, int* taken, bool* finished,
                                           int& alive, int from, int to, int n) {
    if constexpr (maps::isTyped<M> && std::is_same_v<V, kernel::Transient> &&
                  N == formula::Frame::Lanes) {
        if (const int b = ownLanes<M, V, N, Keep>(s, x, y, taken, alive, from, to, n); b >= 0)
            return b;
    }
    if constexpr (maps::isTyped<M> && walk::TangentsOf<V>::value &&
                  N == formula::Frame::AnalysedLanes) {
        if (const int b =
                ownAnalysedLanes<M, V, N, Keep>(s, local, x, y, taken, alive, from, to, n);
            b >= 0)
            return b;
    }
    int b = from;
    while (b < to) {
#pragma GCC unroll 8
        for (int l = 0; l < N; ++l) {
            if (taken[l] >= 0) continue;
            if (__builtin_expect(V::beyond({x[l], y[l]}), 0)) {
                taken[l] = b;
                --alive;
                continue;
            }
            if constexpr (Keep) s[l]->trail[b - (n - walk::LongestCycle)] = {x[l], y[l]};
            s[l]->v->template at<xmath::Unchecked>(local[l], {x[l], y[l]}, b);
            const maps::Point q = s[l]->st->template apply<xmath::Unchecked>(
                {x[l], y[l]}, static_cast<std::int32_t>(s[l]->i + b));
            x[l] = q.x, y[l] = q.y;
            if constexpr (walk::FinishesOf<V>::value) {
                if (__builtin_expect(s[l]->v->finished(local[l]), 0)) {
                    // The visitor ends its walk after this step.
                    taken[l] = b + 1;
                    finished[l] = true;
                    --alive;
                }
            }
        }
        ++b;
        if (alive < N) break;
    }
    return b;
}

// A batch of the N lanes, each as walk::walk takes a batch; which of them ended their walks in it
// (their outcome set). False where the pace stopped a lane that went round a cycle.
template <class M, class V, int N, class Go>
bool batch(Segment<M, V>* const* s, bool* ended, const Go& go) {
    static_assert(V::bounded);
    constexpr bool cycles = V::skipsCycles && walk::MapStep<M>::autonomous;
    long long shortest = walk::Batch;
    bool looks = false;
    for (int l = 0; l < N; ++l) {
        shortest = std::min(shortest, s[l]->end - s[l]->i);
        if constexpr (cycles) looks = looks || s[l]->schedule.due();
    }
    const int most = static_cast<int>(shortest);
    double x[N], y[N];
    int taken[N];
    typename V::Local local[N];
    for (int l = 0; l < N; ++l) {
        x[l] = s[l]->pt.x, y[l] = s[l]->pt.y;
        local[l] = s[l]->local;
        taken[l] = -1;
        ended[l] = false;
    }
    int alive = N;
    // Where a lane looks for a cycle, the last LongestCycle steps keep their points.
    const int plain = looks ? std::max(0, most - walk::LongestCycle) : most;
    bool finished[N] = {};
    // The batch's steps: fewer than `most` where a lane stopped early; then the trails are not
    // complete, and no lane looks for a cycle in this batch.
    int n = together<M, V, N, false>(s, local, x, y, taken, finished, alive, 0, plain, most);
    if (cycles && looks && alive == N)
        n = together<M, V, N, true>(s, local, x, y, taken, finished, alive, plain, most, most);
    if (n < most) looks = false;
    for (int l = 0; l < N; ++l)
        if (taken[l] < 0) taken[l] = n;
    for (int l = 0; l < N; ++l) {
        fpu::pin(x[l]);
        fpu::pin(y[l]);
    }
    const bool faulted = (fpu::statusWord() & fpu::FaultBits) != 0;
    for (int l = 0; l < N; ++l) {
        fpu::pin(x[l]);
        fpu::pin(y[l]);
    }
    for (int l = 0; l < N; ++l) {
        Segment<M, V>& g = *s[l];
        V& v = *g.v;
        const maps::Point start = g.pt;
        [[maybe_unused]] const bool due = g.schedule.due();
        if constexpr (cycles) g.schedule.next();
        // The visitor finished with no fault before.
        if (finished[l] && !faulted && v.settle(local[l], taken[l])) {
            g.pt = {x[l], y[l]};
            g.local = local[l];
            g.outcome = walk::Outcome::Stopped;
            ended[l] = true;
            continue;
        }
        const bool left = !finished[l] && taken[l] < n;
        // Beyond the bound with no fault before: the steps up to it are known.
        if (left && !faulted && v.settle(local[l], taken[l])) {
            g.pt = {x[l], y[l]};
            g.local = local[l];
            v.escape(g.local, g.i + taken[l], false);
            g.outcome = walk::Outcome::Escaped;
            ended[l] = true;
            continue;
        }
        if (left || finished[l] || faulted || !v.settle(local[l], n)) {
            // A fault in the batch, this lane's or another's: this lane's steps again, checked.
            v.undo();
            fpu::clear();
            g.pt = start;
            g.outcome = walk::again(*g.st, v, g.local, g.pt, g.i, n);
            fpu::clear();
            if (g.outcome != walk::Outcome::Done) {
                ended[l] = true;
                continue;
            }
        } else {
            g.pt = {x[l], y[l]};
            g.local = local[l];
            if constexpr (cycles) {
                if (looks && due) {
                    // Come back to a point bit for bit: the rest goes round the cycle.
                    if (const int period =
                            walk::cycleEnding(g.trail, std::min(n, walk::LongestCycle), g.pt)) {
                        // Between its parts the walks may be stopped, and a visitor may have
                        // finished.
                        bool going = true;
                        const auto pace = [&](long long) {
                            going = go(0);
                            if constexpr (walk::FinishesOf<V>::value)
                                return going && !v.finished(g.local);
                            return going;
                        };
                        g.outcome = walk::roundTheCycle(v, g.local, g.pt, g.trail, period, g.i + n,
                                                        g.end, g.i, pace);
                        if (!going) return false;
                        g.round->take(g.trail, period);
                        ended[l] = true;
                        continue;
                    }
                }
            }
        }
        g.i += n;
        ended[l] = g.i == g.end;
    }
    return true;
}

// Walks the lanes' segments in batches until every lane has none left: next(l) gives lane l a
// new segment (false: none is left for it, it goes), ended(l) takes the walk of a lane that
// ended (false stops everything), go(0) between the batches may stop them. False where they were
// stopped.
template <class M, class V, int L, class Next, class Ended, class Go>
bool run(Segment<M, V>* lanes, Next&& next, Ended&& ended, const Go& go) {
    Segment<M, V>* live[L];
    int at[L]; // the lane of each live segment
    int count = 0;
    for (int l = 0; l < L; ++l)
        if (next(l)) {
            live[count] = &lanes[l];
            at[count++] = l;
        }
    while (count > 0) {
        if (!go(0)) return false;
        bool done[L];
        bool going = true;
        switch (count) {
#define ZYRKOLA_LANES(N)                                                                           \
    case N:                                                                                        \
        if constexpr (N <= L) going = batch<M, V, N>(live, done, go);                              \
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
        if (!going) return false;
        // Lanes whose walks ended take new ones; a lane left without one goes, the last live
        // one taking its place (it has been looked at already).
        for (int k = count - 1; k >= 0; --k) {
            if (!done[k]) continue;
            if (!ended(at[k])) return false;
            if (!next(at[k])) {
                live[k] = live[count - 1];
                at[k] = at[count - 1];
                --count;
            }
        }
    }
    return true;
}

} // namespace detail

// The transients of the items 0 … count - 1 in lanes of L: start(item) begins an item's orbit
// (a kernel::Begun), done(item, begun) takes it once its transient has ended (walked to its end,
// escaped, or not begun at all) and returns false to stop; a lane that is done takes the next
// item. Between the batches go(0) may stop the walks. False where they were stopped: the items
// whose transients had not ended are not handed to done().
template <class M, int L = TransientLanes, class Start, class Done, class Go>
bool transients(int count, const Options& o, Start&& start, Done&& done, const Go& go) {
    struct Lane {
        kernel::Begun<M> b;
        int item = 0;
        kernel::Transient t;
    };
    Lane lanes[L];
    detail::Segment<M, kernel::Transient> segments[L];
    int next = 0;
    bool stopped = false;
    const auto take = [&](int l) {
        Lane& lane = lanes[l];
        const detail::Segment<M, kernel::Transient>& s = segments[l];
        lane.b.pt = s.pt;
        lane.b.escapeStep = lane.t.escapeStep;
        return done(lane.item, lane.b);
    };
    const auto fill = [&](int l) {
        while (next < count && !stopped) {
            Lane& lane = lanes[l];
            lane.item = next++;
            lane.b = start(lane.item);
            if (!lane.b.stepper || o.transient <= 0) {
                stopped = !done(lane.item, lane.b);
                continue;
            }
            lane.t = {};
            segments[l].begin(*lane.b.stepper, lane.t, lane.b.pt, 1, o.transient, lane.b.round);
            return true;
        }
        return false;
    };
    return detail::run<M, kernel::Transient, L>(segments, fill, take, go) && !stopped;
}

// The analysed steps and the conclusions of the items 0 … count - 1 whose transients have ended,
// in lanes of L: begun(item) is the item's orbit after its transient (it stays until the item
// is concluded), pointsOf(item) what collects its analysed points, concluded(item, result) takes
// its analysis and returns false to stop. False where they were stopped.
template <class M, class Points, int L = analysedLanes<M>, class BegunOf, class PointsOf,
          class Concluded, class Go>
bool analysed(int count, const Options& o, BegunOf&& begun, PointsOf&& pointsOf,
              Concluded&& concluded, const Go& go) {
    using A = kernel::Analyser<M, false, Points>;
    // One orbit at a time: the walk of one orbit, which needs no lanes; so also where at most one
    // orbit has steps left after its transient (the others escaped in it).
    int left = 0;
    if constexpr (L > 1)
        for (int item = 0; item < count && left < 2; ++item)
            left += begun(item).stepper && begun(item).escapeStep < 0;
    if (L == 1 || left < 2) {
        for (int item = 0; item < count; ++item) {
            Points points = pointsOf(item);
            const Result r = kernel::afterTransient<M, false>(begun(item), o, points, go);
            if (!concluded(item, r)) return false;
        }
        return true;
    }
    struct Lane {
        int item = 0;
        const kernel::Begun<M>* b = nullptr;
        std::optional<Points> points;
        std::optional<A> a;
        std::optional<kernel::AnalysedWalk<M, false, Points>> plan;
        bool active = false; // an item is being walked
        maps::Point pt{};    // where its last segment ended
    };
    Lane lanes[L];
    detail::Segment<M, A> segments[L];
    int next = 0;
    bool stopped = false;
    const auto conclude = [&](Lane& lane, const kernel::Walked& w, maps::Point pt) {
        lane.active = false;
        stopped = !concluded(lane.item, kernel::concluded<M, false, Points>(*lane.b, &*lane.a, w,
                                                                            pt, w.escapeStep, o));
    };
    // The lane's next segment from pt that needs steps (those on a cycle the orbit has come to
    // go round it at once); where none is left, its conclusion.
    const auto segment = [&](int l, maps::Point pt) {
        Lane& lane = lanes[l];
        long long first = 0, steps = 0;
        while (lane.plan->segment(*lane.a, pt, first, steps)) {
            if (lane.plan->round.period == 0) {
                segments[l].begin(*lane.b->stepper, *lane.a, pt, first, steps, lane.plan->round);
                return true;
            }
            if (lane.plan->roundTheCycle(*lane.a, pt, first, steps, go) == walk::Outcome::Stopped) {
                stopped = true;
                lane.active = false;
                return false;
            }
            lane.plan->walked(*lane.a, pt);
        }
        conclude(lane, lane.plan->finish(*lane.a, pt), pt);
        return false;
    };
    // The lane's next segment: its item's, or the first of the next item that has one.
    const auto nextOf = [&](int l) {
        Lane& lane = lanes[l];
        if (lane.active && segment(l, lane.pt)) return true;
        while (next < count && !stopped) {
            lane.item = next++;
            lane.b = &begun(lane.item);
            lane.a.reset();
            lane.points.emplace(pointsOf(lane.item));
            if (!lane.b->stepper || lane.b->escapeStep >= 0) {
                stopped = !concluded(
                    lane.item, kernel::afterTransient<M, false>(*lane.b, o, *lane.points, go));
                continue;
            }
            lane.a.emplace(lane.b->stepper->constants, o.transient, *lane.points);
            lane.a->state.step = o.transient;
            lane.plan.emplace(o, lane.b->round);
            lane.active = true;
            if (segment(l, lane.b->pt)) return true;
        }
        return false;
    };
    // A segment that ended: the walk goes on from its end, or it escaped there.
    const auto ended = [&](int l) {
        Lane& lane = lanes[l];
        const detail::Segment<M, A>& s = segments[l];
        lane.a->keep(s.local);
        lane.pt = s.pt;
        if (s.outcome == walk::Outcome::Escaped)
            conclude(lane, lane.plan->escaped(*lane.a), s.pt);
        else
            lane.plan->walked(*lane.a, s.pt);
        return !stopped;
    };
    return detail::run<M, A, L>(segments, nextOf, ended, go) && !stopped;
}

// Whether an own map's analysed steps go in the lanes of its generated code (where it has them:
// its steps wait on long operations); the items' orbits are of one map.
template <class M>
bool ownAnalysedLanes(const kernel::Begun<M>* begun, int count) {
    for (int i = 0; i < count; ++i)
        if (begun[i].stepper) {
            const formula::CompiledStep* code = begun[i].stepper->constants.code;
            return code && code->hasAnalysedLanes();
        }
    return false;
}

// The analyses of the items 0 … count - 1 in lockstep, a few dozen items at a time (their orbits
// after the transient wait for the second stage): start(item) begins an item's orbit (a
// kernel::Begun), pointsOf(item) what collects its analysed points, concluded(item, result)
// takes its analysis and returns false to stop. False where they were stopped.
template <class M, class Points, class Start, class PointsOf, class Concluded, class Go>
bool analyses(int count, const Options& o, Start&& start, PointsOf&& pointsOf,
              Concluded&& concluded, const Go& go) {
    constexpr int Together = 64;
    std::vector<kernel::Begun<M>> begun(static_cast<std::size_t>(std::min(count, Together)));
    for (int first = 0; first < count; first += Together) {
        const int n = std::min(Together, count - first);
        const auto ended = [&](int i, kernel::Begun<M>& b) {
            begun[static_cast<std::size_t>(i)] = std::move(b);
            return true;
        };
        if (!transients<M>(
                n, o, [&](int i) { return start(first + i); }, ended, go))
            return false;
        const auto begunOf = [&](int i) -> const kernel::Begun<M>& {
            return begun[static_cast<std::size_t>(i)];
        };
        const auto analysedIn = [&](auto lanes) {
            return analysed<M, Points, decltype(lanes)::value>(
                n, o, begunOf, [&](int i) { return pointsOf(first + i); },
                [&](int i, const Result& r) { return concluded(first + i, r); }, go);
        };
        bool going = true;
        if constexpr (maps::isTyped<M>) {
            if (ownAnalysedLanes(begun.data(), n))
                going = analysedIn(std::integral_constant<int, formula::Frame::AnalysedLanes>{});
            else
                going = analysedIn(std::integral_constant<int, 1>{});
        } else {
            going = analysedIn(std::integral_constant<int, analysedLanes<M>>{});
        }
        if (!going) return false;
    }
    return true;
}

} // namespace analysis::lockstep
