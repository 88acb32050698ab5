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
//
// A map with a loop of its own for a batch (an own map's generated code) takes the batch's
// unchecked steps there, with no call per step, and the visitor sees their points after it; an
// analysis's tangents may go through that loop too.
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

// Escaped: a bounded visitor's orbit ended, at a fault or beyond its bound (see walk()).
enum class Outcome { Done, Stopped, Escaped };

// Whether a step of M may take long (an own map's formulas of some thousand characters: a
// millisecond or more; M::quickSteps(constants) says where they do not): then the walk times its
// batches and keeps each near a millisecond, so that the pace between them comes often enough to
// stop within a tenth of a second.
template <class M, class = void>
struct SlowSteps : std::false_type {};
template <class M>
struct SlowSteps<M, std::void_t<decltype(M::slowSteps)>> : std::bool_constant<M::slowSteps> {};
// The time a batch of such steps aims at.
constexpr std::chrono::microseconds BatchTime{1000};

// Whether a map has a loop of its own for a batch of steps (M::batches, M::batch).
template <class M, class = void>
struct OwnBatches : std::false_type {};
template <class M>
struct OwnBatches<M, std::void_t<decltype(&M::batches)>> : std::true_type {};

// An orbit map with the constants of one run; the constants are taken checked, so a fault in
// them throws before the first step.
template <class M>
struct MapStep {
    static constexpr bool autonomous = M::row.autonomous;
    static constexpr bool slow = SlowSteps<M>::value;
    // The batch that takes about BatchTime, for slow steps, found as the walks go.
    mutable int batch = slow ? 8 : Batch;
    typename M::Constants constants;
    // Whether the walk times its batches: for slow steps, unless the map finds its own quick
    // after all (an own map's short formulas).
    bool timed = slow;
    explicit MapStep(const maps::Params& p) : constants(M::template prepare<xmath::Checked>(p)) {
        settle();
    }
    // For a map whose value carries what it is (an own map's formulas).
    MapStep(const M& map, const maps::Params& p)
        : constants(map.template prepare<xmath::Checked>(p)) {
        settle();
    }
    void settle() {
        if constexpr (slow) {
            timed = !M::quickSteps(constants);
            if (!timed) batch = Batch;
        }
    }
    template <class K>
    maps::Point apply(maps::Point p, std::int32_t k) const {
        return M::template step<K>(constants, p, k);
    }

    // Whether the map takes a batch's unchecked steps in one loop of its own (an own map's
    // generated code; see maps::Typed::batch), and that loop.
    static constexpr bool batched = OwnBatches<M>::value;
    bool batches() const {
        if constexpr (batched)
            return M::batches(constants);
        else
            return false;
    }
    const maps::Point* ownBatch(maps::Point start, std::int32_t k, int n, bool bounded,
                                double bound, bool jacobians, int& taken,
                                const maps::Jacobian*& J) const {
        if constexpr (batched) {
            return M::batch(constants, start, k, n, bounded, bound, jacobians, taken, J);
        } else {
            (void)start, (void)k, (void)n, (void)bounded, (void)bound, (void)jacobians;
            taken = 0;
            J = nullptr;
            return nullptr;
        }
    }
    bool tangentBatches(bool both) const {
        if constexpr (batched) {
            return M::tangentBatches(constants, both);
        } else {
            (void)both;
            return false;
        }
    }
    const maps::Point* ownBatch(maps::Point start, std::int32_t k, int n, bool bounded,
                                double bound, const maps::BatchTangents& t, int& taken) const {
        if constexpr (batched) {
            return M::batch(constants, start, k, n, bounded, bound, t, taken);
        } else {
            (void)start, (void)k, (void)n, (void)bounded, (void)bound, (void)t;
            taken = 0;
            return nullptr;
        }
    }
};

inline bool samePoint(maps::Point a, maps::Point b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether a visitor may end the walk itself (a basin's orbit that has landed on its attractor):
// then finished(local) is asked after every step.
template <class Visitor, class = void>
struct FinishesOf : std::false_type {};
template <class Visitor>
struct FinishesOf<Visitor, std::void_t<decltype(Visitor::finishes)>>
    : std::bool_constant<Visitor::finishes> {};

// Whether a stepper's steps may be slow (its map's SlowSteps; other steppers: no).
template <class Stepper, class = void>
struct SlowOf : std::false_type {};
template <class Stepper>
struct SlowOf<Stepper, std::void_t<decltype(Stepper::slow)>> : std::bool_constant<Stepper::slow> {};

// The shortest cycle that ends at pt: the period p with trail[LongestCycle - p] == pt, p at most
// `longest`; 0 for none. Apart from the walk, which it would only slow down; the bits of x first,
// which the compiler compares several at a time.
[[gnu::noinline]] inline int cycleEnding(const maps::Point* trail, int longest, maps::Point pt) {
    std::uint64_t x, y;
    std::memcpy(&x, &pt.x, 8);
    std::memcpy(&y, &pt.y, 8);
    for (int period = 1; period <= longest; ++period) {
        std::uint64_t tx;
        std::memcpy(&tx, &trail[LongestCycle - period].x, 8);
        if (tx != x) continue;
        std::uint64_t ty;
        std::memcpy(&ty, &trail[LongestCycle - period].y, 8);
        if (ty == y) return period;
    }
    return 0;
}

// Which batches look for a cycle at their end: every one at first, then, as the walk goes on
// without finding one, every second, fourth … up to every sixteenth. A cycle found later is the
// same cycle; only the steps before it are walked in vain, at most 16 batches' worth.
class CycleSchedule {
  public:
    bool due() const { return m_wait == 0; }
    void next() {
        if (m_wait > 0) {
            --m_wait;
            return;
        }
        ++m_looked;
        const int gap = m_looked < 16    ? 1
                        : m_looked < 32  ? 2
                        : m_looked < 64  ? 4
                        : m_looked < 128 ? 8
                                         : 16;
        m_wait = gap - 1;
    }

  private:
    int m_looked = 0, m_wait = 0;
};

// Whether a visitor asks for the Jacobians of the steps it sees (an analysis's tangents): a
// map's batch then takes them along (static constexpr bool tangents), and hands each to
// at(Local&, maps::Point p, int b, const maps::Jacobian& J) with the point p it led to. Or,
// where the map's batch can carry the tangents that maps::BatchTangents batchTangents(Local&)
// points to, it carries them through the steps itself, and at(Local&, maps::Point p, int b,
// Carried) sees p with the tangents already through the step that led to it.
struct Carried {};
template <class Visitor, class = void>
struct TangentsOf : std::false_type {};
template <class Visitor>
struct TangentsOf<Visitor, std::void_t<decltype(Visitor::tangents)>>
    : std::bool_constant<Visitor::tangents> {};

// Whether a bounded visitor's beyond() is the box test |x| or |y| above `bound` (or NaN), which
// a map's own batch can take (static constexpr double bound).
template <class Visitor, class = void>
struct BoxOf : std::false_type {};
template <class Visitor>
struct BoxOf<Visitor, std::void_t<decltype(Visitor::bound)>> : std::true_type {};

// Whether the steps of a batch may go in the map's own loop: where the map has one, and the
// visitor neither finishes by itself (which it would have to be asked after every step) nor
// has a bound the loop does not know.
template <class Stepper, class Visitor, class = void>
struct BatchedFor : std::false_type {};
template <class Stepper, class Visitor>
struct BatchedFor<Stepper, Visitor, std::enable_if_t<Stepper::batched>>
    : std::bool_constant<!FinishesOf<Visitor>::value &&
                         (!Visitor::bounded || BoxOf<Visitor>::value)> {};

// Steps from..to-1 of a batch of n from step number i by the map's own loop, then shown to the
// visitor in their order, as steps() does them.
template <bool Keep, class Stepper, class Visitor>
[[gnu::always_inline]] inline int
batched(const Stepper& st, Visitor& v, typename Visitor::Local& local, maps::Point& pt, int from,
        int to, long long i, maps::Point* trail, int n, bool& left) {
    double bound = 0;
    if constexpr (Visitor::bounded) bound = Visitor::bound;
    int taken = 0;
    if (from >= to) return from;
    if constexpr (TangentsOf<Visitor>::value) {
        const maps::BatchTangents t = v.batchTangents(local);
        if (st.tangentBatches(t.second != nullptr)) {
            // The first point's step was the batch's before: its tangent follows here.
            if constexpr (Visitor::bounded) {
                if (Visitor::beyond(pt)) {
                    left = true;
                    return from;
                }
            }
            if constexpr (Keep) trail[from - (n - LongestCycle)] = pt;
            v.template at<xmath::Unchecked>(local, pt, from);
            const maps::Point* p = st.ownBatch(pt, static_cast<std::int32_t>(i + from), to - from,
                                               Visitor::bounded, bound, t, taken);
            for (int j = 1; j < taken; ++j) {
                if constexpr (Keep) trail[from + j - (n - LongestCycle)] = p[j];
                v.template at<xmath::Unchecked>(local, p[j], from + j, Carried{});
            }
            pt = p[taken];
            left = taken < to - from;
            return from + taken;
        }
    }
    const maps::Jacobian* J = nullptr;
    const maps::Point* p =
        st.ownBatch(pt, static_cast<std::int32_t>(i + from), to - from, Visitor::bounded, bound,
                    TangentsOf<Visitor>::value, taken, J);
    int j = 0;
    if constexpr (TangentsOf<Visitor>::value) {
        // The steps' Jacobians with their ends: the first end's step was the batch's before.
        if (J && taken > 0) {
            if constexpr (Keep) trail[from - (n - LongestCycle)] = p[0];
            v.template at<xmath::Unchecked>(local, p[0], from);
            // A loop of its own, with no call in it: the tangents stay in registers.
            for (j = 1; j < taken; ++j) {
                if constexpr (Keep) trail[from + j - (n - LongestCycle)] = p[j];
                v.template at<xmath::Unchecked>(local, p[j], from + j, J[j - 1]);
            }
        }
    }
    for (; j < taken; ++j) {
        if constexpr (Keep) trail[from + j - (n - LongestCycle)] = p[j];
        v.template at<xmath::Unchecked>(local, p[j], from + j);
    }
    pt = p[taken];
    left = taken < to - from;
    return from + taken;
}

// Steps from..to-1 of a batch of n from step number i unchecked, from pt, which is left at the
// point reached; `left` where a bounded visitor's bound stopped them first. With Keep the points
// go to the trail as well. The coordinates are kept apart, so that they stay in registers across
// the steps instead of going through memory as a pair.
template <bool Keep, class Stepper, class Visitor>
[[gnu::always_inline]] inline int
steps(const Stepper& st, Visitor& v, typename Visitor::Local& local, maps::Point& pt, int from,
      int to, long long i, maps::Point* trail, int n, bool& left, bool& ended) {
    if constexpr (BatchedFor<Stepper, Visitor>::value)
        if (st.batches()) return batched<Keep>(st, v, local, pt, from, to, i, trail, n, left);
    double x = pt.x, y = pt.y;
    int b = from;
    for (; b < to; ++b) {
        if constexpr (Visitor::bounded) {
            if (__builtin_expect(Visitor::beyond({x, y}), 0)) {
                left = true;
                break;
            }
        }
        if constexpr (Keep) trail[b - (n - LongestCycle)] = {x, y};
        v.template at<xmath::Unchecked>(local, {x, y}, b);
        const maps::Point q =
            st.template apply<xmath::Unchecked>({x, y}, static_cast<std::int32_t>(i + b));
        x = q.x, y = q.y;
        if constexpr (FinishesOf<Visitor>::value) {
            if (__builtin_expect(v.finished(local), 0)) {
                ended = true;
                ++b;
                break;
            }
        }
    }
    pt = {x, y};
    return b;
}

// The batch of n steps from step number i walked again from pt with every step checked, as the
// walk does after a fault: Escaped where the orbit ends in it (at a fault or beyond a bounded
// visitor's bound, as escape() says), Stopped where the visitor finished, else Done with pt at
// the point reached. Throws the fault where the visitor is not bounded.
template <class Stepper, class Visitor>
Outcome again(const Stepper& st, Visitor& v, typename Visitor::Local& local, maps::Point& pt,
              long long i, int n) {
    if constexpr (Visitor::bounded) {
        for (int b = 0; b < n; ++b) {
            if (Visitor::beyond(pt)) {
                v.escape(local, i + b, false);
                return Outcome::Escaped;
            }
            v.template at<xmath::Checked>(local, pt, b);
            maps::Point q =
                st.template apply<xmath::Unchecked>(pt, static_cast<std::int32_t>(i + b));
            if (fpu::pendingAfter(q.x, q.y)) {
                v.escape(local, i + b, true);
                return Outcome::Escaped;
            }
            pt = q;
            if constexpr (FinishesOf<Visitor>::value)
                if (v.finished(local)) return Outcome::Stopped;
        }
    } else {
        for (int b = 0; b < n; ++b) {
            v.template at<xmath::Checked>(local, pt, b);
            pt = st.template apply<xmath::Checked>(pt, static_cast<std::int32_t>(i + b));
        }
    }
    return Outcome::Done;
}

// An autonomous orbit has come back to pt, the point `period` steps before it at the end of the
// trail: the steps from number `from` up to `end` go round that cycle, handed to the visitor in
// parts with the pace between them (a visitor may take its time over each step); pt is left
// where they end. Stopped where the pace stopped it, else Done.
template <class Visitor, class Pace>
Outcome roundTheCycle(Visitor& v, typename Visitor::Local& local, maps::Point& pt,
                      maps::Point* trail, int period, long long from, long long end,
                      long long first, Pace& pace) {
    maps::Point* c = trail + (LongestCycle - period);
    for (long long done = from; done < end;) {
        const long long part = std::min(end - done, CyclePart);
        v.cycle(local, c, period, part);
        std::rotate(c, c + part % period, c + period);
        pt = c[0];
        done += part;
        if (!pace(done - first)) return Outcome::Stopped;
    }
    return Outcome::Done;
}

// The cycle an autonomous orbit has come to, as roundTheCycle() leaves it: its points at the end
// of a trail, the one the orbit stands on first. A walk that goes on from there may go round it
// at once (roundTheCycle), without stepping.
struct Round {
    int period = 0; // 0: none known
    maps::Point trail[LongestCycle];
    void take(const maps::Point* from, int p) {
        period = p;
        std::copy(from + (LongestCycle - p), from + LongestCycle, trail + (LongestCycle - p));
    }
};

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
//       that comes to a point beyond() is left before stepping from it, and walked again
//       only where a fault flag is pending;
//   void escape(Local&, long long step, bool fault), where bounded: the orbit ends, where
//       `fault` at step number `step` (at() saw the point before it), else at the point before
//       step number `step`, which is beyond (at() saw the points before it, and the batch's
//       points before it were settled or seen checked); the walk then returns Outcome::Escaped,
//       `at` left at the last point the visitor saw or the point beyond;
//   static constexpr bool skipsCycles, and where it is true
//   void cycle(Local&, const maps::Point* c, int p, long long times)  the orbit of an autonomous
//       map has come back to a point bit for bit: it is at c[0], and the next `times` steps
//       see c[0], c[1], ..., c[p - 1], c[0], ... (all mapped without a fault before); the walk
//       hands the rest of its steps over in such parts, with the pace between them.
//   static constexpr bool finishes, and where it is true bool finished(const Local&): asked after
//       every step; true ends the walk there (Outcome::Stopped), once the steps before are
//       known to have raised no fault;
// pace(stepsDone) between batches returns false to stop the walk.
// Where the walk ends by going round a cycle and `round` is given, it is left there.
template <class Stepper, class Visitor, class Pace>
Outcome walk(const Stepper& st, maps::Point& at, long long first, long long count, Visitor& v,
             Pace&& pace, Round* round = nullptr) {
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
    bool timed = false;
    if constexpr (SlowOf<Stepper>::value) timed = st.timed;
    int batch = Batch;
    if constexpr (SlowOf<Stepper>::value)
        if (timed) batch = st.batch;
    CycleSchedule schedule;
    try {
        for (long long i = first; i < end;) {
            const int n = static_cast<int>(std::min<long long>(batch, end - i));
            [[maybe_unused]] const auto began =
                timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
            const maps::Point start = pt;
            const auto startLocal = local;
            bool left = false;
            // The steps of the batch; where it looks for a cycle, the last LongestCycle of them
            // keep their points (in a loop of their own, which the others are spared).
            const bool looks = cycles && schedule.due();
            const int plain = looks ? std::max(0, n - LongestCycle) : n;
            // The steps taken: n, or fewer where the bound was met or the visitor finished.
            bool ended = false;
            int taken = steps<false>(st, v, local, pt, 0, plain, i, trail, n, left, ended);
            if constexpr (cycles) {
                if (!left && !ended)
                    taken = steps<true>(st, v, local, pt, taken, n, i, trail, n, left, ended);
                schedule.next();
            }
            const bool faulted = fpu::pendingAfter(pt.x, pt.y);
            if constexpr (FinishesOf<Visitor>::value) {
                if (ended && !faulted && v.settle(local, taken)) return leave(Outcome::Stopped);
            }
            if constexpr (Visitor::bounded) {
                // Beyond the bound with no fault before: the steps up to it are known.
                if (left && !faulted && v.settle(local, taken)) {
                    v.escape(local, i + taken, false);
                    return leave(Outcome::Escaped);
                }
            }
            if (left || ended || faulted || !v.settle(local, n)) {
                v.undo();
                local = startLocal;
                fpu::clear();
                pt = start;
                if (const Outcome o = again(st, v, local, pt, i, n); o != Outcome::Done)
                    return leave(o);
            } else if constexpr (cycles) {
                if (looks) {
                    // The shortest cycle that ends here: pt is the point `period` steps before.
                    if (const int period = cycleEnding(trail, std::min(n, LongestCycle), pt)) {
                        const Outcome o =
                            roundTheCycle(v, local, pt, trail, period, i + n, end, first, pace);
                        if (round && o == Outcome::Done) round->take(trail, period);
                        return leave(o);
                    }
                }
            }
            if (SlowOf<Stepper>::value && timed) {
                const double took =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                const double aim = std::chrono::duration<double>(BatchTime).count();
                batch = std::clamp(static_cast<int>(n * aim / std::max(took, 1e-9)), 1, Batch);
                if constexpr (SlowOf<Stepper>::value) st.batch = batch;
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
