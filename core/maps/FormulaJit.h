// The step of a typed map as x87 machine code, generated when the formula is prepared: the same
// operations in the same order as the graph's evaluation (so the same bits), with the values in
// the x87 registers instead of memory and no dispatch between them. Beside the single step and its
// Jacobian, the walk's batch of steps as one loop (with each step's Jacobian, or with an analysis's
// tangents carried through them). The code lives in memory that is writable while it is written
// and executable after, never both.
#pragma once

#include "Formula.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace formula {

// What the generated code reads and writes; spill slots for deep formulas follow it.
struct alignas(16) Frame {
    double x, y, a, b, c, d;
    std::int32_t k, unused;
    double outX, outY; // x' as stored, then y'
    // A batch of steps (see CompiledStep::batch): the points from the first on, the Jacobians of
    // the steps (none where null), the bound as batchBound(), the most steps to take.
    double* points;
    long double* jacobians;
    std::uint64_t bound;
    std::int32_t count, unused2;
    // An analysis's tangent carried along by a batch (maps::BatchTangents).
    long double* tangent;
    std::int64_t* tangentExponent;
    long double* area;
    std::int64_t* areaExponent;
    long double* second;
    std::int64_t* secondExponent;
    const std::int64_t* step;
    // Orbits in lanes (CompiledStep::lanes): each lane's parameters a, b, c, d, its step number,
    // the round it ended in (-1: none).
    static constexpr int Lanes = 4;
    double laneParams[Lanes][4];
    std::int32_t laneK[Lanes], laneTaken[Lanes];
    // Analysed orbits in lanes (CompiledStep::analysedLanes): each lane's tangent and area, as
    // maps::BatchTangents points to them (no area where it is constant).
    static constexpr int AnalysedLanes = 2;
    long double* laneTangent[AnalysedLanes];
    std::int64_t* laneTangentExponent[AnalysedLanes];
    long double* laneArea[AnalysedLanes];
    std::int64_t* laneAreaExponent[AnalysedLanes];
    // d x'/dx, d x'/dy, d y'/dx, d y'/dy (the Jacobian reads xn from outX)
    alignas(16) long double jacobian[4];
};

class CompiledStep {
  public:
    // The step of the map's two formulas; empty where the processor is not x86-64.
    static std::unique_ptr<CompiledStep> compile(const Map& m);
    ~CompiledStep();
    CompiledStep(const CompiledStep&) = delete;
    CompiledStep& operator=(const CompiledStep&) = delete;

    // The long doubles after the frame that the code may spill to.
    std::size_t spillSlots() const { return m_slots; }
    // One step; `frame` is followed by spillSlots() long doubles, 16-byte aligned.
    void run(Frame* frame) const { m_code(frame); }

    // A frame with its slots, for one thread.
    class Memory {
      public:
        explicit Memory(const CompiledStep& s)
            : m_buffer(1 + (s.spillSlots() * 16 + sizeof(Frame) + 15) / 16) {}
        Frame* frame() { return reinterpret_cast<Frame*>(m_buffer.data()); }

      private:
        struct alignas(16) Block {
            unsigned char bytes[16];
        };
        std::vector<Block> m_buffer;
    };

    // Whether the Jacobian has code too (it has unless its trees grow too large).
    bool hasJacobian() const { return m_jacobian != nullptr; }
    maps::Jacobian jacobian(Memory& memory, const maps::Params& p, maps::Point pt, maps::Point next,
                            std::int32_t k) const {
        Frame* f = memory.frame();
        f->x = pt.x, f->y = pt.y, f->a = p.a, f->b = p.b, f->c = p.c, f->d = p.d, f->k = k;
        f->outX = next.x;
        m_jacobian(f);
        return {f->jacobian[0], f->jacobian[1], f->jacobian[2], f->jacobian[3]};
    }

    maps::Point step(Memory& memory, const maps::Params& p, maps::Point pt, std::int32_t k) const {
        Frame* f = memory.frame();
        f->x = pt.x, f->y = pt.y, f->a = p.a, f->b = p.b, f->c = p.c, f->d = p.d, f->k = k;
        run(f);
        return {f->outX, f->outY};
    }

    // Whether the walk's batches have code too: the steps in one loop, the orbit passing from
    // one step to the next in the points written, with no call between them.
    bool hasBatch() const { return m_batch != nullptr; }
    bool hasJacobianBatch() const { return m_jacobianBatch != nullptr; }
    // The bound of batch() for points beyond which |x| or |y| exceeds `b` (or is NaN); an
    // orbit that no bound stops takes NoBound.
    static std::uint64_t batchBound(double b);
    static constexpr std::uint64_t NoBound = ~std::uint64_t(0);
    // The entries of the map's Jacobian that are numbers into the n Jacobians that batch() is
    // to write: they are the same at every step.
    static void fixed(const Map& m, maps::Jacobian* jacobians, int n);
    // At most n steps from points[0], step number k first, each step's point written after the
    // one before (points holds n + 1); none from a point beyond the bound. Where `jacobians` is
    // given (hasJacobianBatch()), each step's Jacobian too, four entries a step, as jacobian()
    // gives them, but for the entries that are numbers, which the code leaves as fixed() wrote
    // them. The steps taken.
    int batch(Memory& memory, const maps::Params& p, std::int32_t k, int n, std::uint64_t bound,
              maps::Point* points, long double* jacobians) const {
        Frame* f = memory.frame();
        f->a = p.a, f->b = p.b, f->c = p.c, f->d = p.d, f->k = k;
        f->points = &points->x;
        f->jacobians = jacobians;
        f->bound = bound;
        f->count = n;
        return jacobians ? m_jacobianBatch(f) : m_batch(f);
    }
    // The same, carrying the tangent t through the Jacobians of the steps whose ends the batch
    // shows (all but the last), as the analyses do (where hasTangentBatch(), and with a second
    // tangent hasTangentBatch(true)).
    bool hasTangentBatch(bool both = false) const {
        return (both ? m_bothBatch : m_tangentBatch) != nullptr;
    }
    int batch(Memory& memory, const maps::Params& p, std::int32_t k, int n, std::uint64_t bound,
              maps::Point* points, const maps::BatchTangents& t) const {
        Frame* f = memory.frame();
        f->a = p.a, f->b = p.b, f->c = p.c, f->d = p.d, f->k = k;
        f->points = &points->x;
        f->bound = bound;
        f->count = n;
        f->tangent = t.x;
        f->tangentExponent = t.exponent;
        f->area = t.area;
        f->areaExponent = t.areaExponent;
        f->second = t.second;
        f->secondExponent = t.secondExponent;
        f->step = t.step;
        return t.second ? m_bothBatch(f) : m_tangentBatch(f);
    }

    // The unchecked steps of Frame::Lanes orbits side by side, each with its parameters and its
    // step number k[l]: at most n rounds, each stepping every lane once, from the lanes' points at
    // points[0 ... Lanes - 1] to the next round's after them; a lane whose point is beyond the
    // bound takes no step, its round goes to taken[l], and the rounds end after it (taken[l] is
    // -1 for the others). The rounds taken (where hasLanes()).
    bool hasLanes() const { return m_lanes != nullptr; }
    int lanes(Memory& memory, const maps::Params* p, const std::int32_t* k, int n,
              std::uint64_t bound, maps::Point* points, std::int32_t* taken) const {
        Frame* f = memory.frame();
        for (int l = 0; l < Frame::Lanes; ++l)
            lane(f, l, p[l], k[l]);
        return rounds(m_lanes, f, Frame::Lanes, n, bound, points, taken);
    }

    // Frame::AnalysedLanes analysed orbits side by side, as lanes() takes them, each carrying its
    // tangent t[l] (one, with the area where it varies) through its steps as batch() does: a
    // round steps every lane from its point at points[0 ... AnalysedLanes - 1] to the next
    // round's after them, and the tangents take the round's Jacobians where the next round shows
    // its points (all but the last round's). A lane whose next point is beyond the bound ends
    // there without that tangent's step, its round goes to taken[l] (-1 for the others); the
    // others take one round more, whose end they do not show, and the rounds end. The rounds
    // taken (where hasAnalysedLanes(): the formulas have a long operation, a division, a root, a
    // sine, cosine, exp ..., whose waits the lanes fill).
    bool hasAnalysedLanes() const { return m_analysedLanes != nullptr; }
    int analysedLanes(Memory& memory, const maps::Params* p, const std::int32_t* k, int n,
                      std::uint64_t bound, maps::Point* points, const maps::BatchTangents* t,
                      std::int32_t* taken) const {
        Frame* f = memory.frame();
        for (int l = 0; l < Frame::AnalysedLanes; ++l) {
            lane(f, l, p[l], k[l]);
            f->laneTangent[l] = t[l].x;
            f->laneTangentExponent[l] = t[l].exponent;
            f->laneArea[l] = t[l].area;
            f->laneAreaExponent[l] = t[l].areaExponent;
        }
        return rounds(m_analysedLanes, f, Frame::AnalysedLanes, n, bound, points, taken);
    }

  private:
    CompiledStep() = default;
    // Lane l's parameters and step number into the frame, no round taken yet.
    static void lane(Frame* f, int l, const maps::Params& p, std::int32_t k) {
        f->laneParams[l][0] = p.a, f->laneParams[l][1] = p.b;
        f->laneParams[l][2] = p.c, f->laneParams[l][3] = p.d;
        f->laneK[l] = k;
        f->laneTaken[l] = -1;
    }
    // The rounds of the lanes' code from the points, each lane's end into taken.
    static int rounds(int (*code)(Frame*), Frame* f, int lanes, int n, std::uint64_t bound,
                      maps::Point* points, std::int32_t* taken) {
        f->points = &points->x;
        f->bound = bound;
        f->count = n;
        const int r = code(f);
        for (int l = 0; l < lanes; ++l)
            taken[l] = f->laneTaken[l];
        return r;
    }
    void (*m_code)(Frame*) = nullptr;
    void (*m_jacobian)(Frame*) = nullptr;
    int (*m_batch)(Frame*) = nullptr;
    int (*m_jacobianBatch)(Frame*) = nullptr;
    int (*m_tangentBatch)(Frame*) = nullptr;
    int (*m_bothBatch)(Frame*) = nullptr;
    int (*m_lanes)(Frame*) = nullptr;
    int (*m_analysedLanes)(Frame*) = nullptr;
    void* m_memory = nullptr;
    std::size_t m_size = 0;
    std::size_t m_slots = 0;
};

} // namespace formula
