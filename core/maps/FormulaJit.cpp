#include "FormulaJit.h"

#include "FormulaFunctions.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace formula {

namespace {

// The operations the code leaves to a function of ours, as the graph's evaluation does them:
// each on its slot (two slots for two operands), the result in the first.
extern "C" void zyrkolaFormulaTan(long double* v) {
    *v = std::tan(*v);
}
extern "C" void zyrkolaFormulaAtan(long double* v) {
    *v = std::atan(*v);
}
extern "C" void zyrkolaFormulaLn(long double* v) {
    *v = functions::ln(*v);
}
extern "C" void zyrkolaFormulaSign(long double* v) {
    *v = *v > 0 ? 1.0L : *v < 0 ? -1.0L : 0.0L;
}
extern "C" void zyrkolaFormulaFloor(long double* v) {
    *v = std::floor(*v);
}
extern "C" void zyrkolaFormulaPow(long double* v) {
    v[0] = functions::pow(v[0], v[1]);
}
extern "C" void zyrkolaFormulaMin(long double* v) {
    v[0] = functions::min(v[0], v[1]);
}
extern "C" void zyrkolaFormulaMax(long double* v) {
    v[0] = functions::max(v[0], v[1]);
}

// The derivatives of min and max: of the four slots a, b, du, dv, the derivative min or max
// takes.
extern "C" void zyrkolaFormulaPickMin(long double* v) {
    v[0] = v[1] < v[0] ? v[3] : v[2];
}
extern "C" void zyrkolaFormulaPickMax(long double* v) {
    v[0] = v[1] > v[0] ? v[3] : v[2];
}

using Helper = void (*)(long double*);

Helper helperOf(Op op) {
    switch (op) {
    case Op::Tan:
        return zyrkolaFormulaTan;
    case Op::Atan:
        return zyrkolaFormulaAtan;
    case Op::Ln:
        return zyrkolaFormulaLn;
    case Op::Sign:
        return zyrkolaFormulaSign;
    case Op::Floor:
        return zyrkolaFormulaFloor;
    case Op::Pow:
        return zyrkolaFormulaPow;
    case Op::Min:
        return zyrkolaFormulaMin;
    case Op::Max:
        return zyrkolaFormulaMax;
    default:
        return nullptr;
    }
}

constexpr int Registers = 8;
// The deepest tree the code is written for: the writer descends a tree by recursion, and a
// deeper one (a chain of many hundred operations) is left to the graph's evaluation, which walks
// the nodes in a loop, so that no formula needs much of the machine's stack.
constexpr int DeepestTree = 200;

// The depth of every node's tree (1 for a leaf), in the graph's order.
std::vector<int> depthsOf(const Graph& g) {
    std::vector<int> depth(g.nodes.size(), 1);
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
        const Node& n = g.nodes[i];
        for (const std::int32_t o : {n.a, n.b, n.c, n.d})
            if (o >= 0) depth[i] = std::max(depth[i], depth[static_cast<std::size_t>(o)] + 1);
    }
    return depth;
}
// The map's trees with each value computed by several equal subtrees (the derivatives repeat
// the formulas' parts, and a formula may repeat itself) as one node: the code then shares what
// it shares of one node (the same operations on the same values, so the same bits).
Map canonical(const Map& m) {
    Map c;
    std::vector<std::int32_t> to(m.graph.nodes.size(), -1);
    std::unordered_map<std::string, std::int32_t> seen;
    seen.reserve(m.graph.nodes.size());
    for (std::size_t i = 0; i < m.graph.nodes.size(); ++i) {
        Node n = m.graph.nodes[i];
        for (std::int32_t* o : {&n.a, &n.b, &n.c, &n.d})
            if (*o >= 0) *o = to[static_cast<std::size_t>(*o)];
        std::string key(1, static_cast<char>(n.op));
        if (n.op == Op::Number) key.append(reinterpret_cast<const char*>(&n.value), 10);
        if (n.op == Op::PowInt) key.append(reinterpret_cast<const char*>(&n.power), 4);
        for (const std::int32_t o : {n.a, n.b, n.c, n.d})
            key.append(reinterpret_cast<const char*>(&o), 4);
        const auto [at, added] = seen.try_emplace(std::move(key), -1);
        if (added) at->second = c.graph.add(n);
        to[i] = at->second;
    }
    const auto root = [&](std::int32_t n) { return n < 0 ? n : to[static_cast<std::size_t>(n)]; };
    c.x = root(m.x), c.y = root(m.y);
    c.dxdx = root(m.dxdx), c.dxdy = root(m.dxdy), c.dydx = root(m.dydx), c.dydy = root(m.dydy);
    return c;
}

// The costly operations, which are worth a slot's store and loads where several trees take
// them.
bool costly(Op op) {
    switch (op) {
    case Op::Div:
    case Op::PowInt:
    case Op::Pow:
    case Op::Sin:
    case Op::Cos:
    case Op::Tan:
    case Op::Atan:
    case Op::Exp:
    case Op::Ln:
    case Op::Sqrt:
    case Op::Sign:
    case Op::Floor:
    case Op::Min:
    case Op::Max:
    case Op::PickMin:
    case Op::PickMax:
        return true;
    default:
        return false;
    }
}
// Whether the step takes an operation that waits long for its result (a division, a root, a
// sine, cosine, exp, ln, a power ...): the analysed steps go in lanes then.
bool hasLongOperation(const Map& m) {
    const Graph& g = m.graph;
    std::vector<unsigned char> seen(g.nodes.size(), 0);
    std::vector<std::int32_t> open{m.x, m.y};
    while (!open.empty()) {
        const std::int32_t n = open.back();
        open.pop_back();
        if (n < 0 || seen[static_cast<std::size_t>(n)]) continue;
        seen[static_cast<std::size_t>(n)] = 1;
        const Node& x = g.nodes[static_cast<std::size_t>(n)];
        // Of the costly ones, those that take a division or the processor's long operations.
        const bool comparison = x.op == Op::Sign || x.op == Op::Floor || x.op == Op::Min ||
                                x.op == Op::Max || x.op == Op::PickMin || x.op == Op::PickMax;
        if (costly(x.op) && !comparison && (x.op != Op::PowInt || x.power < 0)) return true;
        for (const std::int32_t o : {x.a, x.b, x.c, x.d})
            open.push_back(o);
    }
    return false;
}

// The most bytes of code for the step, its Jacobian and the batches.
constexpr std::size_t LargestJacobian = std::size_t(4) << 20;
// Where the spill slots begin, after the frame.
constexpr std::int32_t SlotsAt = static_cast<std::int32_t>(sizeof(Frame) + 15) / 16 * 16;

// Writes the code of the two formulas: an x87 stack machine over the graph's trees (operands
// with the larger need of registers first), spilling to the frame's slots where the eight
// registers do not hold a subtree, and emptying them around calls.
class Emitter {
  public:
    explicit Emitter(const Graph& g) : m_g(g), m_need(g.nodes.size(), 0) {
        for (std::size_t i = 0; i < g.nodes.size(); ++i)
            m_need[i] = needOf(static_cast<std::int32_t>(i));
    }

    void prologue() {
        byte(0x53);                // push rbx
        bytes({0x48, 0x89, 0xFB}); // mov rbx, rdi
    }
    void epilogue() {
        byte(0x5B); // pop rbx
        byte(0xC3); // ret
    }
    // The value of the tree at n, on top of `used` values below.
    void emit(std::int32_t n, int used) {
        // Past the limit the code is only finished, to be thrown away.
        if (m_code.size() > m_limit) return;
        if (!m_pinned.empty()) {
            // A value the registers hold below (a Jacobian's entry computed before): a copy.
            if (const int at = m_pinned[static_cast<std::size_t>(n)]; at >= 0) {
                bytes({0xD9, static_cast<unsigned char>(0xC0 + used - 1 - at)}); // fld st(i)
                return;
            }
        }
        const int shared = m_shared.empty() ? -1 : m_shared[static_cast<std::size_t>(n)];
        if (shared < 0) return emitTree(n, used);
        // A costly value that several trees of a batch's step take: computed where it comes
        // first and kept in a slot of its own for the others (the same bits).
        if (m_computed[static_cast<std::size_t>(n)]) return loadSlot(m_slotBase + shared);
        emitTree(n, used);
        if (m_computed[static_cast<std::size_t>(n)]) return;
        if (used + 2 <= Registers) {
            bytes({0xD9, 0xC0}); // fld st0
            storeSlot(m_slotBase + shared);
        } else {
            storeSlot(m_slotBase + shared);
            loadSlot(m_slotBase + shared);
        }
        m_computed[static_cast<std::size_t>(n)] = 1;
    }
    void emitTree(std::int32_t n, int used) {
        if (used > 0 && need(n) + used > Registers) {
            // The values below to the slots, the tree on empty registers, the values back under it.
            const int first = spill(used);
            emit(n, 0);
            const int result = m_next++;
            storeSlot(result);
            restore(first, used);
            loadSlot(result);
            m_next = first;
            return;
        }
        const Node& x = node(n);
        if (isInput(x.op) && x.op != Op::K) {
            // The frame's doubles in the order of the inputs; xn is x' as stored.
            static constexpr std::size_t At[] = {offsetof(Frame, x),
                                                 offsetof(Frame, y),
                                                 offsetof(Frame, a),
                                                 offsetof(Frame, b),
                                                 offsetof(Frame, c),
                                                 offsetof(Frame, d),
                                                 0,
                                                 offsetof(Frame, outX)};
            // In a batch the point and x' are the batch's: x, y at the cursor, x' after them; in
            // lanes the lane's, and its own parameters.
            if (m_inBatch && (x.op == Op::X || x.op == Op::Y || x.op == Op::Xn)) {
                const std::size_t lane = m_lane < 0 ? 0 : static_cast<std::size_t>(16 * m_lane);
                const std::size_t next =
                    m_lane < 0 ? 16 : 16 * static_cast<std::size_t>(m_laneCount);
                const std::size_t at = x.op == Op::X   ? lane
                                       : x.op == Op::Y ? lane + 8
                                                       : next + lane;
                modrmOn(0xDD, 0, Cursor, at); // fld qword
                return;
            }
            if (m_lane >= 0) {
                const auto p = static_cast<std::size_t>(x.op) - static_cast<std::size_t>(Op::A);
                loadDouble(offsetof(Frame, laneParams) +
                           sizeof(double) * (4 * static_cast<std::size_t>(m_lane) + p));
                return;
            }
            loadDouble(At[static_cast<int>(x.op) - static_cast<int>(Op::X)]);
            return;
        }
        switch (x.op) {
        case Op::Number:
            loadConstant(x.value);
            return;
        case Op::K:
            modrm(0xDB, 0,
                  m_lane < 0 ? offsetof(Frame, k)
                             : offsetof(Frame, laneK) + 4 * static_cast<std::size_t>(m_lane));
            return;
        case Op::Neg:
            emit(x.a, used);
            bytes({0xD9, 0xE0}); // fchs
            return;
        case Op::Abs:
            emit(x.a, used);
            bytes({0xD9, 0xE1}); // fabs
            return;
        case Op::Sqrt:
            emit(x.a, used);
            bytes({0xD9, 0xFA}); // fsqrt
            return;
        case Op::Sin:
        case Op::Cos:
            emit(x.a, used);
            sineOrCosine(x.op == Op::Sin);
            return;
        case Op::Exp:
            emit(x.a, used);
            exponential();
            return;
        case Op::PowInt:
            emit(x.a, used);
            powInt(x.power);
            return;
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div: {
            // The operand that needs more registers first; a on top or b on top, the operation
            // is a op b either way.
            const bool bFirst = need(x.b) > need(x.a);
            const bool aOnTop = two(bFirst ? x.b : x.a, bFirst ? x.a : x.b, used) == !bFirst;
            static const unsigned char aBelow[] = {0xC1, 0xE9, 0xC9, 0xF9}; // st1 = st1 op st0
            static const unsigned char aAbove[] = {0xC1, 0xE1, 0xC9, 0xF1}; // st1 = st0 op st1
            const int which = x.op == Op::Add ? 0 : x.op == Op::Sub ? 1 : x.op == Op::Mul ? 2 : 3;
            bytes({0xDE, aOnTop ? aAbove[which] : aBelow[which]});
            return;
        }
        case Op::Pow:
        case Op::Min:
        case Op::Max:
            // The helper takes a below b.
            if (two(x.a, x.b, used)) bytes({0xD9, 0xC9}); // fxch
            call(helperOf(x.op), used, 2);
            return;
        case Op::PickMin:
        case Op::PickMax: {
            // Each operand to its slot as soon as it is computed, then the helper on the four.
            const int args = m_next;
            m_next += 4;
            const std::int32_t operands[] = {x.a, x.b, x.c, x.d};
            for (int i = 0; i < 4; ++i) {
                emit(operands[i], used);
                storeSlot(args + i);
            }
            m_next = args;
            callOnSlots(x.op == Op::PickMin ? zyrkolaFormulaPickMin : zyrkolaFormulaPickMax, used,
                        args, 4);
            return;
        }
        default:
            emit(x.a, used);
            call(helperOf(x.op), used, 1);
            return;
        }
    }
    // Stores st0 as a double into the frame and pops it.
    void storeDouble(std::size_t offset) { modrm(0xDD, 3, offset); }
    void storeExtended(std::size_t offset) { modrm(0xDB, 7, offset); } // fstp tbyte

    // What a batch takes along with its steps: nothing, each step's Jacobian, or an analysis's
    // tangent vector (and the area's product) carried through the Jacobians.
    enum class Along { Nothing, Jacobians, Tangents, BothTangents };

    // The slots of a batch's step (share()): the trees in the order the loop takes them, x', y',
    // the Jacobian's entries (for the tangent, and again for the area).
    void shareStep(const Map& m, Along along) {
        std::vector<std::int32_t> roots{m.x, m.y};
        if (along != Along::Nothing)
            for (const std::int32_t e : {m.dxdx, m.dxdy, m.dydx, m.dydy})
                roots.push_back(e);
        const bool tangents = along == Along::Tangents || along == Along::BothTangents;
        const bool both = along == Along::BothTangents;
        if (tangents)
            for (const std::int32_t e : {m.dxdx, m.dydy, m.dxdy, m.dydx})
                roots.push_back(e);
        if (both)
            for (const std::int32_t e : {m.dxdx, m.dxdy, m.dydx, m.dydy})
                roots.push_back(e);
        // The tangents take the entries again (the area, the second tangent): each that takes
        // some operations, a costly one, or more registers than are free beside the tangents is
        // computed once (a slot's store and load cost about as much as a few products).
        std::vector<std::int32_t> entries;
        if (tangents) {
            const std::int32_t all[] = {m.dxdx, m.dxdy, m.dydx, m.dydy};
            for (int i = 0; i < 4; ++i)
                if (operations(all[i], WorthASlot) >= WorthASlot ||
                    !fitsAbove(all[i], both ? 4 : 2, i))
                    entries.push_back(all[i]);
        }
        share(roots, entries);
    }
    // The loop of a batch (CompiledStep::batch): the orbit's point at a cursor into the points,
    // each step writing its point after the one it starts from, and before each step the bound's
    // test on the point's bits, which takes no floating-point operation (and so raises no flag,
    // and costs nothing on a NaN).
    void batch(const Map& m, Along along) {
        m_inBatch = true;
        shareStep(m, along);
        const bool tangents = along == Along::Tangents || along == Along::BothTangents;
        const bool both = along == Along::BothTangents;
        // r13 the Jacobians or the tangent.
        loopPrologue();
        bytes({0x4C, 0x8B, 0xAB}); // mov r13, [rbx + disp32]
        dword(static_cast<std::int32_t>(tangents ? offsetof(Frame, tangent)
                                                 : offsetof(Frame, jacobians)));
        // The tangent stays in the two lowest registers throughout, x below y; the second one
        // below it.
        const int kept = both ? 4 : tangents ? 2 : 0;
        if (both) {
            second(0xDB, 5, 0);  // fld tbyte [second]
            second(0xDB, 5, 16); // fld tbyte [second + 16]
        }
        if (kept) {
            modrmOn(0xDB, 5, Jacobians, 0);  // fld tbyte [r13]
            modrmOn(0xDB, 5, Jacobians, 16); // fld tbyte [r13 + 16]
        }
        const std::size_t loop = m_code.size();
        bytes({0x4D, 0x39, 0xFC}); // cmp r12, r15
        std::vector<std::size_t> toDone;
        toDone.push_back(jump({0x0F, 0x8D})); // jge done
        for (const unsigned char at : {0x00, 0x08}) {
            bytes({0x48, 0x8B, 0x45, at});        // mov rax, [rbp + at]
            bytes({0x48, 0x01, 0xC0});            // add rax, rax: the sign bit out
            bytes({0x4C, 0x39, 0xF0});            // cmp rax, r14
            toDone.push_back(jump({0x0F, 0x87})); // ja done
        }
        emit(m.x, kept);
        modrmOn(0xDD, 3, Cursor, 16); // fstp qword [rbp + 16]
        emit(m.y, kept);
        modrmOn(0xDD, 3, Cursor, 24); // fstp qword [rbp + 24]
        if (along == Along::Jacobians) {
            const std::int32_t entries[] = {m.dxdx, m.dxdy, m.dydx, m.dydy};
            for (int i = 0; i < 4; ++i) {
                // An entry that is a number stands in the Jacobians once for all (fixed()).
                if (node(entries[i]).op == Op::Number) continue;
                emit(entries[i], 0);
                modrmOn(0xDB, 7, Jacobians, static_cast<std::size_t>(16 * i)); // fstp tbyte
            }
            bytes({0x49, 0x83, 0xC5, 0x40}); // add r13, 64
        }
        if (tangents) {
            // The tangent takes the step's Jacobian where the step's end is one the batch shows
            // (before the last step's end, which the next batch shows first).
            bytes({0x4C, 0x89, 0xE0});                   // mov rax, r12
            bytes({0x48, 0xFF, 0xC0});                   // inc rax
            bytes({0x4C, 0x39, 0xF8});                   // cmp rax, r15
            const std::size_t last = jump({0x0F, 0x8D}); // jge last
            tangentStep(m, kept);
            land(last);
        }
        bytes({0x48, 0x83, 0xC5, 0x10});    // add rbp, 16
        modrm(0xFF, 0, offsetof(Frame, k)); // inc dword [rbx + k]
        bytes({0x49, 0xFF, 0xC4});          // inc r12
        bytes({0xE9});                      // jmp loop
        dword(static_cast<std::int32_t>(static_cast<std::int64_t>(loop) -
                                        static_cast<std::int64_t>(m_code.size() + 4)));
        for (const std::size_t at : toDone)
            land(at);
        if (kept) {
            modrmOn(0xDB, 7, Jacobians, 16); // fstp tbyte [r13 + 16]
            modrmOn(0xDB, 7, Jacobians, 0);  // fstp tbyte [r13]
        }
        if (both) {
            second(0xDB, 7, 16); // fstp tbyte [second + 16]
            second(0xDB, 7, 0);  // fstp tbyte [second]
        }
        loopEpilogue();
        m_inBatch = false;
        m_shared.clear();
        m_next = 0;
    }
    // The steps of Frame::Lanes orbits side by side (CompiledStep::lanes): a round steps each
    // lane once, in its order, from its point at the cursor (the lanes' points one after the
    // other) to the next round's place; a lane beyond the bound takes no step and ends the steps
    // after that round.
    void lanes(const Map& m) {
        m_inBatch = true;
        share({m.x, m.y}, {});
        loopPrologue();
        bytes({0x45, 0x31, 0xED}); // xor r13d, r13d: no lane has ended
        const std::size_t loop = m_code.size();
        bytes({0x4D, 0x39, 0xFC});                   // cmp r12, r15
        const std::size_t done = jump({0x0F, 0x8D}); // jge done
        for (int l = 0; l < Frame::Lanes; ++l) {
            m_lane = l;
            std::fill(m_computed.begin(), m_computed.end(), 0);
            std::vector<std::size_t> toEnded;
            for (const int at : {16 * l, 16 * l + 8}) {
                bytes({0x48, 0x8B, 0x45, static_cast<unsigned char>(at)}); // mov rax, [rbp + at]
                bytes({0x48, 0x01, 0xC0});                                 // add rax, rax
                bytes({0x4C, 0x39, 0xF0});                                 // cmp rax, r14
                toEnded.push_back(jump({0x0F, 0x87}));                     // ja ended
            }
            emit(m.x, 0);
            modrmOn(0xDD, 3, Cursor, static_cast<std::size_t>(16 * (Frame::Lanes + l)));
            emit(m.y, 0);
            modrmOn(0xDD, 3, Cursor, static_cast<std::size_t>(16 * (Frame::Lanes + l) + 8));
            const std::size_t next = jump({0xE9});
            for (const std::size_t at : toEnded)
                land(at);
            bytes({0x44, 0x89, 0xA3}); // mov [rbx + disp32], r12d: the round it ended in
            dword(static_cast<std::int32_t>(offsetof(Frame, laneTaken) + 4 * l));
            bytes({0x41, 0xBD, 0x01, 0x00, 0x00, 0x00}); // mov r13d, 1
            land(next);
        }
        m_lane = -1;
        bytes({0x48, 0x83, 0xC5, static_cast<unsigned char>(16 * Frame::Lanes)}); // add rbp
        for (int l = 0; l < Frame::Lanes; ++l)
            modrm(0xFF, 0, offsetof(Frame, laneK) + 4 * static_cast<std::size_t>(l)); // inc
        bytes({0x49, 0xFF, 0xC4});                                                    // inc r12
        bytes({0x45, 0x85, 0xED});                    // test r13d, r13d
        const std::size_t ended = jump({0x0F, 0x85}); // jnz done
        bytes({0xE9});                                // jmp loop
        dword(static_cast<std::int32_t>(static_cast<std::int64_t>(loop) -
                                        static_cast<std::int64_t>(m_code.size() + 4)));
        land(done);
        land(ended);
        loopEpilogue();
        m_inBatch = false;
        m_shared.clear();
        m_next = 0;
    }
    // Analysed orbits side by side (CompiledStep::analysedLanes): a round steps every lane, then
    // tests the lanes' new points against the bound and, where none is beyond, takes each lane's
    // tangent (from its place in memory onto the empty registers and back) through its step's
    // Jacobian, as the lean batch does. Where one is beyond, the others take their tangents'
    // steps and one step more (the round that shows their points), and the rounds end. Each lane
    // keeps its step's shared values in slots of its own: its tangent's step comes after the
    // other lanes' steps.
    void analysedLanes(const Map& m) {
        constexpr int N = Frame::AnalysedLanes;
        m_inBatch = true;
        m_laneCount = N;
        // As many pins as fit beside the entries.
        std::vector<std::int32_t> pins;
        bool onStack = false;
        for (int most = MostPins; most >= 0 && !onStack; --most) {
            pins = pinsFor(m, most);
            onStack = entriesFit(m, pins);
        }
        if (onStack)
            share({m.x, m.y, m.dxdx, m.dxdy, m.dydx, m.dydy}, {}, [&] {
                std::vector<std::int32_t> once = pins;
                once.insert(once.end(), {m.dxdx, m.dxdy, m.dydx, m.dydy});
                return once;
            }());
        else
            shareStep(m, Along::Tangents);
        const int perLane = m_next;
        m_next = perLane * N;
        // Which shared values the code has computed so far, for each lane (the lane being
        // written has its own in m_computed).
        std::vector<std::vector<unsigned char>> computed(N, m_computed);
        int current = -1;
        const auto toLane = [&](int l) {
            if (current >= 0) computed[static_cast<std::size_t>(current)].swap(m_computed);
            m_computed.swap(computed[static_cast<std::size_t>(l)]);
            current = l;
            m_lane = l;
            m_slotBase = perLane * l;
            const std::size_t pointer = sizeof(void*) * static_cast<std::size_t>(l);
            m_tangentExponentAt = offsetof(Frame, laneTangentExponent) + pointer;
            m_areaAt = offsetof(Frame, laneArea) + pointer;
            m_areaExponentAt = offsetof(Frame, laneAreaExponent) + pointer;
        };
        const auto freshRound = [&] {
            for (auto& c : computed)
                std::fill(c.begin(), c.end(), 0);
            std::fill(m_computed.begin(), m_computed.end(), 0);
        };
        const auto stepOf = [&](int l) {
            toLane(l);
            const auto at = static_cast<std::size_t>(16 * (N + l));
            emit(m.x, 0);
            modrmOn(0xDD, 3, Cursor, at); // fstp qword: x'
            emit(m.y, 0);
            modrmOn(0xDD, 3, Cursor, at + 8); // fstp qword: y'
        };
        const auto tangentPointer = [&](int l) {
            bytes({0x48, 0x8B, 0x83}); // mov rax, [rbx + disp32]
            dword(static_cast<std::int32_t>(offsetof(Frame, laneTangent) +
                                            sizeof(void*) * static_cast<std::size_t>(l)));
        };
        const auto tangentOf = [&](int l) {
            toLane(l);
            if (onStack) return tangentOnEntries(m, pins, [&] { tangentPointer(l); });
            entriesFirst(m, 2, 0);
            tangentPointer(l);
            bytes({0xDB, 0x28});       // fld tbyte [rax]
            bytes({0xDB, 0x68, 0x10}); // fld tbyte [rax + 16]
            tangentStep(m, 2);
            tangentPointer(l);
            bytes({0xDB, 0x78, 0x10}); // fstp tbyte [rax + 16]
            bytes({0xDB, 0x38});       // fstp tbyte [rax]
        };
        // The cursor and the lanes' step numbers on to the next round.
        const auto nextRound = [&] {
            bytes({0x48, 0x83, 0xC5, static_cast<unsigned char>(16 * N)}); // add rbp
            for (int l = 0; l < N; ++l)
                modrm(0xFF, 0, offsetof(Frame, laneK) + 4 * static_cast<std::size_t>(l)); // inc
        };
        // Code for lane l that runs only where its bit in r13d (beyond the bound) is clear.
        const auto unlessBeyond = [&](int l, const auto& code) {
            bytes({0x41, 0xF7, 0xC5}); // test r13d, imm32
            dword(1 << l);
            const std::size_t skip = jump({0x0F, 0x85}); // jnz skip
            code();
            land(skip);
        };
        loopPrologue();
        const std::size_t loop = m_code.size();
        bytes({0x4D, 0x39, 0xFC});                           // cmp r12, r15
        std::vector<std::size_t> toDone{jump({0x0F, 0x8D})}; // jge done
        freshRound();
        for (int l = 0; l < N; ++l)
            stepOf(l);
        std::vector<std::vector<unsigned char>> stepped = computed;
        stepped[static_cast<std::size_t>(current)] = m_computed;
        // The last round's ends are the next call's first points: their tangents' steps follow
        // there.
        bytes({0x4C, 0x89, 0xE0});                   // mov rax, r12
        bytes({0x48, 0xFF, 0xC0});                   // inc rax
        bytes({0x4C, 0x39, 0xF8});                   // cmp rax, r15
        const std::size_t last = jump({0x0F, 0x8D}); // jge last
        bytes({0x45, 0x31, 0xED});                   // xor r13d, r13d: no lane beyond
        for (int l = 0; l < N; ++l) {
            const auto at = static_cast<unsigned char>(16 * (N + l));
            bytes({0x48, 0x8B, 0x45, at});                 // mov rax, [rbp + at]: x'
            bytes({0x48, 0x01, 0xC0});                     // add rax, rax: the sign bit out
            bytes({0x4C, 0x39, 0xF0});                     // cmp rax, r14
            const std::size_t beyond = jump({0x0F, 0x87}); // ja beyond
            bytes({0x48, 0x8B, 0x45, static_cast<unsigned char>(at + 8)}); // y'
            bytes({0x48, 0x01, 0xC0});                                     // add rax, rax
            bytes({0x4C, 0x39, 0xF0});                                     // cmp rax, r14
            const std::size_t within = jump({0x0F, 0x86});                 // jbe within
            land(beyond);
            bytes({0x41, 0x83, 0xCD, static_cast<unsigned char>(1 << l)}); // or r13d, imm8
            land(within);
        }
        bytes({0x45, 0x85, 0xED});                         // test r13d, r13d
        const std::size_t someBeyond = jump({0x0F, 0x85}); // jnz someBeyond
        for (int l = 0; l < N; ++l)
            tangentOf(l);
        nextRound();
        bytes({0x49, 0xFF, 0xC4}); // inc r12
        bytes({0xE9});             // jmp loop
        dword(static_cast<std::int32_t>(static_cast<std::int64_t>(loop) -
                                        static_cast<std::int64_t>(m_code.size() + 4)));
        // A lane beyond the bound: the others' tangents through this round's steps, and the
        // round that shows their points.
        land(someBeyond);
        computed = stepped;
        m_computed = stepped[static_cast<std::size_t>(current)];
        for (int l = 0; l < N; ++l)
            unlessBeyond(l, [&] { tangentOf(l); });
        nextRound();
        freshRound();
        for (int l = 0; l < N; ++l)
            unlessBeyond(l, [&] { stepOf(l); });
        bytes({0x44, 0x89, 0xE0}); // mov eax, r12d
        bytes({0xFF, 0xC0});       // inc eax: the round whose point is beyond
        for (int l = 0; l < N; ++l) {
            bytes({0x41, 0xF7, 0xC5}); // test r13d, imm32
            dword(1 << l);
            const std::size_t within = jump({0x0F, 0x84}); // jz within
            bytes({0x89, 0x83});                           // mov [rbx + disp32], eax
            dword(static_cast<std::int32_t>(offsetof(Frame, laneTaken) + 4 * l));
            land(within);
        }
        bytes({0x49, 0x83, 0xC4, 0x02}); // add r12, 2
        toDone.push_back(jump({0xE9}));
        land(last);
        bytes({0x49, 0xFF, 0xC4}); // inc r12
        for (const std::size_t at : toDone)
            land(at);
        loopEpilogue();
        m_inBatch = false;
        m_shared.clear();
        m_next = 0;
        m_lane = -1;
        m_laneCount = Frame::Lanes;
        m_slotBase = 0;
        m_tangentExponentAt = offsetof(Frame, tangentExponent);
        m_areaAt = offsetof(Frame, area);
        m_areaExponentAt = offsetof(Frame, areaExponent);
    }
    // A loop's frame: rbx the frame, rbp the cursor into the points, r14 the bound, r15 the
    // count, r12 the steps (or rounds) taken; six pushes and eight bytes keep the stack aligned
    // for calls. The epilogue returns r12.
    void loopPrologue() {
        for (const unsigned char r : {0x53, 0x55})
            byte(r); // push rbx, push rbp
        for (const unsigned char r : {0x54, 0x55, 0x56, 0x57})
            bytes({0x41, r});            // push r12 ... r15
        bytes({0x48, 0x83, 0xEC, 0x08}); // sub rsp, 8
        bytes({0x48, 0x89, 0xFB});       // mov rbx, rdi
        bytes({0x48, 0x8B, 0xAB});       // mov rbp, [rbx + disp32]
        dword(static_cast<std::int32_t>(offsetof(Frame, points)));
        bytes({0x4C, 0x8B, 0xB3}); // mov r14, [rbx + disp32]
        dword(static_cast<std::int32_t>(offsetof(Frame, bound)));
        bytes({0x4C, 0x63, 0xBB}); // movsxd r15, dword [rbx + disp32]
        dword(static_cast<std::int32_t>(offsetof(Frame, count)));
        bytes({0x45, 0x31, 0xE4}); // xor r12d, r12d
    }
    void loopEpilogue() {
        bytes({0x44, 0x89, 0xE0});       // mov eax, r12d
        bytes({0x48, 0x83, 0xC4, 0x08}); // add rsp, 8
        for (const unsigned char r : {0x5F, 0x5E, 0x5D, 0x5C})
            bytes({0x41, r}); // pop r15 ... r12
        for (const unsigned char r : {0x5D, 0x5B, 0xC3})
            byte(r); // pop rbp, pop rbx, ret
    }
    std::size_t size() const { return m_code.size(); }
    void limit(std::size_t bytes) { m_limit = bytes; }

    std::vector<unsigned char> finish(std::size_t& spillCount) {
        spillCount = static_cast<std::size_t>(m_slots);
        // The constants after the code, 16-byte aligned; their loads point there.
        while (m_code.size() % 16)
            byte(0xCC);
        const std::size_t pool = m_code.size();
        for (const auto& [at, index] : m_constantLoads) {
            const std::int64_t target = static_cast<std::int64_t>(pool + 16 * index);
            const std::int32_t rel =
                static_cast<std::int32_t>(target - static_cast<std::int64_t>(at + 4));
            std::memcpy(&m_code[at], &rel, 4);
        }
        for (const long double v : m_constants) {
            unsigned char b[16] = {};
            std::memcpy(b, &v, 10);
            m_code.insert(m_code.end(), b, b + 16);
        }
        return std::move(m_code);
    }

  private:
    // Whether the Jacobian's entry i (xx, xy, yx, yy) fits in the registers above `kept` values
    // and the partial sums applyJacobian() holds beside it.
    bool fitsAbove(std::int32_t e, int kept, int i) const {
        static constexpr int Above[] = {0, 1, 1, 2};
        return need(e) + kept + Above[i] <= Registers;
    }
    // The operations of the tree at n written out, counted up to `most` (which a costly one
    // takes at once).
    static constexpr int WorthASlot = 6;
    // The most values kept in the registers while the Jacobian's entries are computed.
    static constexpr int MostPins = 3;
    int operations(std::int32_t n, int most) const {
        const Node& x = node(n);
        if (isInput(x.op) || x.op == Op::Number) return 0;
        if (costly(x.op)) return most;
        int count = 1;
        for (const std::int32_t o : {x.a, x.b, x.c, x.d})
            if (o >= 0 && count < most) count += operations(o, most - count);
        return std::min(count, most);
    }
    // Which costly nodes the trees from these roots (each written out in full) take more than
    // once: those get a slot each, the first ones, and the spills come after them. A node's
    // operands come before it in the graph, so the counts (which stop at 2) are final when a node
    // is reached from the last; a shared node's own operands are counted once.
    // Nodes computed `once` (values the registers hold for the trees that take them) count once.
    void share(const std::vector<std::int32_t>& roots, const std::vector<std::int32_t>& always,
               const std::vector<std::int32_t>& once = {}) {
        std::vector<unsigned char> uses(m_g.nodes.size(), 0);
        std::int32_t last = 0;
        for (const std::int32_t r : roots) {
            auto& u = uses[static_cast<std::size_t>(r)];
            u = static_cast<unsigned char>(std::min(2, u + 1));
            last = std::max(last, r);
        }
        m_shared.assign(m_g.nodes.size(), -1);
        m_computed.assign(m_g.nodes.size(), 0);
        int slots = 0;
        for (std::int32_t i = last; i >= 0; --i) {
            const auto at = static_cast<std::size_t>(i);
            if (uses[at] == 0) continue;
            const Node& n = m_g.nodes[at];
            const bool shared =
                uses[at] >= 2 && n.op != Op::Number &&
                (costly(n.op) || std::find(always.begin(), always.end(), i) != always.end());
            if (shared) m_shared[at] = slots++;
            const bool single = shared || std::find(once.begin(), once.end(), i) != once.end();
            for (const std::int32_t o : {n.a, n.b, n.c, n.d}) {
                if (o < 0) continue;
                auto& u = uses[static_cast<std::size_t>(o)];
                u = static_cast<unsigned char>(std::min(2, u + (single ? 1 : uses[at])));
            }
        }
        m_next = slots;
    }

    // The tangent (x, y in the two lowest registers) through the step's Jacobian, as the analyses
    // take it: w = J v, a power of two taken out where |wx| + |wy| leaves [Small, Big], and the
    // area's product by |det J| where the frame has one; the same operations in the same order,
    // and the same comparisons (ordered ones raise the invalid flag on a NaN, the test for zero
    // does not).
    void tangentStep(const Map& m, int kept) {
        entriesFirst(m, kept, kept);
        applyJacobian(m, kept);
        pairInRange(m_tangentExponentAt);
        // The area, where it varies.
        bytes({0x48, 0x8B, 0x83}); // mov rax, [rbx + disp32]
        dword(static_cast<std::int32_t>(m_areaAt));
        bytes({0x48, 0x85, 0xC0});                   // test rax, rax
        const std::size_t none = jump({0x0F, 0x84}); // jz none
        emit(m.dxdx, kept);
        emit(m.dydy, kept + 1);
        bytes({0xDE, 0xC9}); // fmulp: xx * yy
        emit(m.dxdy, kept + 1);
        emit(m.dydx, kept + 2);
        bytes({0xDE, 0xC9}); // fmulp: xy * yx
        bytes({0xDE, 0xE9}); // fsubp: xx * yy - xy * yx
        areaTimes();
        land(none);
        if (kept < 4) return;
        // The second tangent on top, through the same Jacobian; every few steps it loses its
        // part along the first.
        swapPairs();
        applyJacobian(m, kept);
        pairInRange(offsetof(Frame, secondExponent));
        bytes({0x48, 0x8B, 0x83}); // mov rax, [rbx + disp32]: the step's number
        dword(static_cast<std::int32_t>(offsetof(Frame, step)));
        bytes({0x48, 0x8B, 0x00});                     // mov rax, [rax]
        bytes({0x4C, 0x01, 0xE0});                     // add rax, r12
        bytes({0x48, 0xFF, 0xC0});                     // inc rax
        bytes({0xA8, 0x07});                           // test al, 7
        const std::size_t notDue = jump({0x0F, 0x85}); // jnz notDue
        orthogonalise();
        land(notDue);
        swapPairs();
    }
    // Whether the Jacobian's entries fit in the registers one above the other, each taking those
    // before it from the registers (an entry is often part of a later one: the derivatives of y'
    // take those of x' through xn), with the pinned values (pins) in the registers below them,
    // computed first; an entry that is a number or an input comes last (its load needs no room
    // while the others are computed).
    bool entriesFit(const Map& m, const std::vector<std::int32_t>& pins) {
        const std::vector<int> needs = m_need;
        bool fit = true;
        placeEntries(m, pins, [&](std::int32_t n, int below, int) {
            fit = fit && need(n) + below <= Registers;
        });
        m_need = needs;
        return fit;
    }
    // The pins and the entries in the order entriesFit() takes them, each with the number of
    // values below it and which of them it is (-1 for a pin) to `place`, each pinned once placed
    // (m_pinned and m_need as they are then); m_pinned empty after.
    template <class Place>
    void placeEntries(const Map& m, const std::vector<std::int32_t>& pins, const Place& place) {
        std::vector<std::pair<std::int32_t, int>> order;
        for (const std::int32_t p : pins)
            order.emplace_back(p, -1);
        const std::int32_t entries[] = {m.dxdx, m.dxdy, m.dydx, m.dydy};
        for (const bool leaves : {false, true})
            for (int i = 0; i < 4; ++i)
                if (isLeaf(entries[i]) == leaves) order.emplace_back(entries[i], i);
        m_pinned.assign(m_g.nodes.size(), -1);
        for (std::size_t i = 0; i < order.size(); ++i) {
            pinnedNeeds();
            place(order[i].first, static_cast<int>(i), order[i].second);
            auto& at = m_pinned[static_cast<std::size_t>(order[i].first)];
            if (at < 0) at = static_cast<int>(i);
        }
        m_pinned.clear();
    }
    bool isLeaf(std::int32_t n) const {
        const Op op = node(n).op;
        return op == Op::Number || (isInput(op) && op != Op::K);
    }
    // The values that the entries, written out, take most often (weighed by their operations),
    // at most `most`, in the graph's order: each is worth a register of its own while the entries
    // are computed.
    std::vector<std::int32_t> pinsFor(const Map& m, int most) const {
        const std::int32_t entries[] = {m.dxdx, m.dxdy, m.dydx, m.dydy};
        std::vector<unsigned char> once(m_g.nodes.size(), 0);
        std::int32_t last = 0;
        for (const std::int32_t e : entries) {
            once[static_cast<std::size_t>(e)] = 1;
            last = std::max(last, e);
        }
        std::vector<std::int32_t> pins;
        for (int p = 0; p < most; ++p) {
            // How often each node is written out, an entry or a pin taken from the registers
            // where a later tree takes it (so once); the counts stop at a large number.
            constexpr long long Most = 1 << 20;
            std::vector<long long> times(m_g.nodes.size(), 0);
            for (std::int32_t i = last; i >= 0; --i) {
                const auto at = static_cast<std::size_t>(i);
                if (once[at]) times[at] = 1;
                if (times[at] == 0) continue;
                const Node& n = m_g.nodes[at];
                for (const std::int32_t o : {n.a, n.b, n.c, n.d})
                    if (o >= 0) {
                        auto& t = times[static_cast<std::size_t>(o)];
                        t = std::min(Most, t + times[at]);
                    }
            }
            std::int32_t best = -1;
            long long saved = 0;
            for (std::int32_t i = 0; i <= last; ++i) {
                const auto at = static_cast<std::size_t>(i);
                if (once[at] || times[at] < 2 || isLeaf(i)) continue;
                const long long s = (times[at] - 1) * operations(i, WorthASlot);
                if (s > saved) saved = s, best = i;
            }
            if (best < 0) break;
            once[static_cast<std::size_t>(best)] = 1;
            pins.push_back(best);
        }
        std::sort(pins.begin(), pins.end());
        return pins;
    }
    // The registers each tree needs where the pinned values are in registers already.
    void pinnedNeeds() {
        for (std::size_t i = 0; i < m_g.nodes.size(); ++i)
            m_need[i] = m_pinned[i] >= 0 ? 1 : needOf(static_cast<std::int32_t>(i));
    }
    // The tangent (loaded by load(), which leaves its pointer in rax) through the step's
    // Jacobian on an empty stack where entriesFit(pins): the pins and the four entries computed
    // into the registers, the pins dropped, the area's product from the entries, then the
    // tangent on top of them, each entry multiplied in its place; the same operations as
    // tangentStep() (products and sums with their operands exchanged, which gives the same
    // bits), with no entry through memory.
    template <class Load>
    void tangentOnEntries(const Map& m, const std::vector<std::int32_t>& pins, const Load& load) {
        // The registers' values, st0 first: the entries, the pins (Other), what the code puts on
        // them.
        enum Value { Xx, Xy, Yx, Yy, Vx, Vy, Other };
        std::vector<Value> stack;
        const std::vector<int> needs = m_need;
        placeEntries(m, pins, [&](std::int32_t n, int below, int entry) {
            emit(n, below);
            stack.insert(stack.begin(), entry < 0 ? Other : static_cast<Value>(entry));
        });
        m_need = needs;
        const auto st = [&](Value v) {
            return static_cast<unsigned char>(std::find(stack.begin(), stack.end(), v) -
                                              stack.begin());
        };
        const auto copy = [&](Value v) { // fld st(i)
            bytes({0xD9, static_cast<unsigned char>(0xC0 + st(v))});
            stack.insert(stack.begin(), Other);
        };
        const auto pop = [&] { stack.erase(stack.begin()); };
        // The pins out from under the entries: the top entry over the highest pin, each time.
        for (std::size_t p = 0; p < pins.size(); ++p) {
            const unsigned char i = st(Other);
            bytes({0xDD, static_cast<unsigned char>(0xD8 + i)}); // fstp st(i)
            stack[i] = stack[0];
            pop();
        }
        // The area, where it varies.
        bytes({0x48, 0x8B, 0x83}); // mov rax, [rbx + disp32]
        dword(static_cast<std::int32_t>(m_areaAt));
        bytes({0x48, 0x85, 0xC0});                   // test rax, rax
        const std::size_t none = jump({0x0F, 0x84}); // jz none
        copy(Xx);
        bytes({0xD8, static_cast<unsigned char>(0xC8 + st(Yy))}); // fmul st0, st(i): xx * yy
        copy(Xy);
        bytes({0xD8, static_cast<unsigned char>(0xC8 + st(Yx))}); // fmul st0, st(i): xy * yx
        bytes({0xDE, 0xE9});                                      // fsubp: xx * yy - xy * yx
        pop();
        areaTimes();
        pop();
        land(none);
        load();
        bytes({0xDB, 0x28});       // fld tbyte [rax]: vx
        bytes({0xDB, 0x68, 0x10}); // fld tbyte [rax + 16]: vy
        stack.insert(stack.begin(), {Vy, Vx});
        // Each entry times its component in its place: fmulp st(i), st0.
        const auto times = [&](Value entry) {
            bytes({0xDE, static_cast<unsigned char>(0xC8 + st(entry))});
            pop();
        };
        copy(Vx);
        times(Yx); // yx * vx
        copy(Vy);
        times(Yy); // yy * vy
        times(Xy); // xy * vy
        times(Xx); // xx * vx
        // The sums: wy = yx * vx + yy * vy, wx = xx * vx + xy * vy, wx below wy.
        const auto sum = [&](Value top, Value into) {
            if (const unsigned char i = st(top); i != 0) {
                bytes({0xD9, static_cast<unsigned char>(0xC8 + i)}); // fxch st(i)
                std::swap(stack[0], stack[i]);
            }
            bytes({0xDE, static_cast<unsigned char>(0xC0 + st(into))}); // faddp st(i), st0
            pop();
        };
        sum(Yy, Yx);
        sum(Xy, Xx);
        if (st(Xx) == 0) bytes({0xD9, 0xC9}); // fxch: wx below wy
        pairInRange(m_tangentExponentAt);
        load();
        bytes({0xDB, 0x78, 0x10}); // fstp tbyte [rax + 16]
        bytes({0xDB, 0x38});       // fstp tbyte [rax]
    }
    // The entries of the Jacobian (which the tangents take more than once) that would not fit in
    // the registers above `kept` values and the partial sums: first, on top of `used` values,
    // into their slots (instead of the kept values to slots and back).
    void entriesFirst(const Map& m, int kept, int used) {
        const std::int32_t entries[] = {m.dxdx, m.dxdy, m.dydx, m.dydy};
        for (int i = 0; i < 4; ++i) {
            const std::int32_t e = entries[i];
            const auto at = static_cast<std::size_t>(e);
            if (m_shared[at] < 0 || m_computed[at]) continue;
            if (fitsAbove(e, kept, i)) continue;
            emitTree(e, used);
            storeSlot(m_slotBase + m_shared[at]);
            m_computed[at] = 1;
        }
    }
    // The top pair (x below y, `kept` values in all) through the step's Jacobian: w = J v.
    void applyJacobian(const Map& m, int kept) {
        emit(m.dxdx, kept);
        bytes({0xD8, 0xCA}); // fmul st0, st2: xx * vx
        emit(m.dxdy, kept + 1);
        bytes({0xD8, 0xCA}); // fmul st0, st2: xy * vy
        bytes({0xDE, 0xC1}); // faddp: wx
        emit(m.dydx, kept + 1);
        bytes({0xD8, 0xCB}); // fmul st0, st3: yx * vx
        emit(m.dydy, kept + 2);
        bytes({0xD8, 0xCB}); // fmul st0, st3: yy * vy
        bytes({0xDE, 0xC1}); // faddp: wy
        bytes({0xDD, 0xDA}); // fstp st2
        bytes({0xDD, 0xDA}); // fstp st2: wx below wy
    }
    // A power of two out of the top pair where |x| + |y| leaves the range.
    void pairInRange(std::size_t exponentAt) {
        bytes({0xD9, 0xC1}); // fld st1
        bytes({0xD9, 0xE1}); // fabs
        bytes({0xD9, 0xC1}); // fld st1
        bytes({0xD9, 0xE1}); // fabs
        bytes({0xDE, 0xC1}); // faddp: |x| + |y|
        inRange(exponentAt, [&](long double factor) {
            loadConstant(factor);
            bytes({0xDC, 0xCA}); // fmul st2, st0
            bytes({0xDC, 0xC9}); // fmul st1, st0
            bytes({0xDD, 0xD8}); // fstp st0
        });
    }
    // The two pairs of the top four exchanged.
    void swapPairs() {
        bytes({0xD9, 0xCA, 0xD9, 0xC9, 0xD9, 0xCB, 0xD9, 0xC9}); // fxch st2, st1, st3, st1
    }
    // The second tangent (on top, the first below it) without its part along the first: as the
    // analysis does, nothing where the first is zero.
    void orthogonalise() {
        bytes({0xD9, 0xC3});                         // fld st3: v1x
        bytes({0xD8, 0xC8});                         // fmul st0, st0
        bytes({0xD9, 0xC3});                         // fld st3: v1y
        bytes({0xD8, 0xC8});                         // fmul st0, st0
        bytes({0xDE, 0xC1});                         // faddp: n1
        bytes({0xD9, 0xEE});                         // fldz
        bytes({0xDF, 0xE9});                         // fucomip: 0 against n1, quiet
        const std::size_t nan = jump({0x0F, 0x8A});  // jp nan
        const std::size_t zero = jump({0x0F, 0x84}); // je zero
        land(nan);
        bytes({0xD9, 0xC4}); // fld st4: v1x
        bytes({0xD8, 0xCB}); // fmul st0, st3: v1x * v2x
        bytes({0xD9, 0xC4}); // fld st4: v1y
        bytes({0xD8, 0xCB}); // fmul st0, st3: v1y * v2y
        bytes({0xDE, 0xC1}); // faddp
        bytes({0xDE, 0xF1}); // fdivrp: along = (v1 . v2) / n1
        bytes({0xD9, 0xC0}); // fld st0
        bytes({0xD8, 0xCD}); // fmul st0, st5: along * v1x
        bytes({0xDE, 0xEB}); // fsubp st3: v2x - along * v1x
        bytes({0xD8, 0xCB}); // fmul st0, st3: along * v1y
        bytes({0xDE, 0xE9}); // fsubp st1: v2y - along * v1y
        pairInRange(offsetof(Frame, secondExponent));
        const std::size_t done = jump({0xE9});
        land(zero);
        bytes({0xDD, 0xD8}); // fstp st0: n1
        land(done);
    }
    // An x87 operation on the tbyte at the frame's pointer to the second tangent, plus offset.
    void second(unsigned char opcode, int reg, unsigned char offset) {
        bytes({0x48, 0x8B, 0x83}); // mov rax, [rbx + disp32]
        dword(static_cast<std::int32_t>(offsetof(Frame, second)));
        bytes({opcode, static_cast<unsigned char>(0x40 | (reg << 3)), offset}); // [rax + disp8]
    }
    // The value v on top of the stack, popped (a copy of what is kept below it, or the kept
    // value itself): where v > Big, scale(Small) and the exponent at the frame's pointer up by
    // the power; where v < Small and v != 0, scale(Big) and the exponent down.
    template <class Scale>
    void inRange(std::size_t exponentAt, const Scale& scale) {
        using maps::RangeBig, maps::RangeSmall;
        loadConstant(RangeBig);
        bytes({0xD9, 0xC9});                        // fxch: v on top, Big below
        bytes({0xDB, 0xF1});                        // fcomi st0, st1
        const std::size_t big = jump({0x0F, 0x87}); // ja big
        bytes({0xDD, 0xD9});                        // fstp st1: v alone
        loadConstant(RangeSmall);
        bytes({0xDF, 0xF1});                          // fcomip: Small against v
        const std::size_t small = jump({0x0F, 0x87}); // ja small
        bytes({0xDD, 0xD8});                          // fstp st0
        const std::size_t kept = jump({0xE9});
        land(big);
        bytes({0xDD, 0xD8}); // fstp st0
        bytes({0xDD, 0xD8}); // fstp st0
        scale(RangeSmall);
        exponent(exponentAt, 0);
        const std::size_t scaled = jump({0xE9});
        land(small);
        bytes({0xD9, 0xEE});                         // fldz
        bytes({0xDF, 0xE9});                         // fucomip: 0 against v, quiet
        bytes({0xDD, 0xD8});                         // fstp st0
        const std::size_t zero = jump({0x0F, 0x84}); // je zero
        scale(RangeBig);
        exponent(exponentAt, 5);
        land(kept);
        land(scaled);
        land(zero);
    }
    // add (sub where op is 5) qword [pointer at the frame's offset], RangeExponent.
    void exponent(std::size_t offset, int op) {
        bytes({0x48, 0x8B, 0x83}); // mov rax, [rbx + disp32]
        dword(static_cast<std::int32_t>(offset));
        bytes({0x48, 0x81, static_cast<unsigned char>(op << 3)}); // add/sub qword [rax], imm32
        dword(maps::RangeExponent);
    }
    // The area's product by |det J| (on top, popped), a power of two taken out where it leaves
    // its range.
    void areaTimes() {
        bytes({0xD9, 0xE1}); // fabs
        area(0xDB, 5);       // fld tbyte [area]
        bytes({0xDE, 0xC9}); // fmulp: the product by it
        bytes({0xD9, 0xC0}); // fld st0
        inRange(m_areaExponentAt, [&](long double factor) {
            loadConstant(factor);
            bytes({0xDE, 0xC9}); // fmulp
        });
        area(0xDB, 7); // fstp tbyte [area]
    }
    // An x87 operation on the tbyte at the area's pointer.
    void area(unsigned char opcode, int reg) {
        bytes({0x48, 0x8B, 0x83}); // mov rax, [rbx + disp32]
        dword(static_cast<std::int32_t>(m_areaAt));
        bytes({opcode, static_cast<unsigned char>(reg << 3)}); // [rax]
    }

    const Node& node(std::int32_t n) const { return m_g.nodes[static_cast<std::size_t>(n)]; }
    // Two trees on top of `used` values, the first emitted first. Whether the first one ended on
    // top: it does where the second did not fit beside it in the registers and the first waited
    // in a slot meanwhile.
    bool two(std::int32_t first, std::int32_t second, int used) {
        emit(first, used);
        if (need(second) + used + 1 <= Registers) {
            emit(second, used + 1);
            return false;
        }
        const int slot = m_next++;
        storeSlot(slot);
        emit(second, used);
        loadSlot(slot);
        m_next = slot;
        return true;
    }
    int need(std::int32_t n) const { return m_need[static_cast<std::size_t>(n)]; }
    int needOf(std::int32_t n) const {
        const Node& x = node(n);
        const auto of = [&](std::int32_t i) { return m_need[static_cast<std::size_t>(i)]; };
        if (isInput(x.op)) return 1;
        switch (x.op) {
        case Op::Number:
            return 1;
        case Op::Neg:
        case Op::Abs:
        case Op::Sqrt:
            return of(x.a);
        case Op::Sin:
        case Op::Cos:
        case Op::Exp:
            return std::max(of(x.a), 3);
        case Op::PowInt:
            return std::max(of(x.a), 2);
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Pow:
        case Op::Min:
        case Op::Max: {
            const int a = of(x.a), b = of(x.b);
            return std::min(Registers + 1, a == b ? a + 1 : std::max(a, b));
        }
        case Op::PickMin:
        case Op::PickMax:
            return std::max({of(x.a), of(x.b), of(x.c), of(x.d), 1});
        default:
            return std::max(of(x.a), 1);
        }
    }

    void byte(unsigned char b) { m_code.push_back(b); }
    void bytes(std::initializer_list<unsigned char> bs) {
        m_code.insert(m_code.end(), bs.begin(), bs.end());
    }
    void dword(std::int32_t v) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        m_code.insert(m_code.end(), b, b + 4);
    }
    // An x87 memory operation on [rbx + offset].
    void modrm(unsigned char opcode, int reg, std::size_t offset) {
        modrmOn(opcode, reg, 3, offset);
    }
    // The same on [base + offset], base a register's number other than rsp and r12 (which take
    // an index byte).
    void modrmOn(unsigned char opcode, int reg, int base, std::size_t offset) {
        if (base >= 8) byte(0x41); // REX.B
        byte(opcode);
        byte(static_cast<unsigned char>(0x80 | (reg << 3) | (base & 7)));
        dword(static_cast<std::int32_t>(offset));
    }
    // The registers of a batch's cursor into its points and into its Jacobians.
    static constexpr int Cursor = 5;     // rbp
    static constexpr int Jacobians = 13; // r13
    // A jump with a 32-bit distance that land() sets; where that is.
    std::size_t jump(std::initializer_list<unsigned char> opcode) {
        bytes(opcode);
        dword(0);
        return m_code.size() - 4;
    }
    // The jump whose distance is at `at` lands here.
    void land(std::size_t at) {
        const auto rel = static_cast<std::int32_t>(static_cast<std::int64_t>(m_code.size()) -
                                                   static_cast<std::int64_t>(at + 4));
        std::memcpy(&m_code[at], &rel, 4);
    }
    void loadDouble(std::size_t offset) { modrm(0xDD, 0, offset); } // fld qword
    std::size_t slotOffset(int slot) const { return static_cast<std::size_t>(SlotsAt + 16 * slot); }
    void storeSlot(int slot) {
        modrm(0xDB, 7, slotOffset(slot)); // fstp tbyte
        m_slots = std::max(m_slots, slot + 1);
    }
    void loadSlot(int slot) { modrm(0xDB, 5, slotOffset(slot)); } // fld tbyte
    void loadConstant(long double v) {
        // 0 and 1 have loads of their own, and a value that is a double loads as one (a load of
        // ten bytes takes the processor several steps); the same bits each way, and no flag
        // (a double's load raises one for a subnormal, so those stay ten bytes).
        if (sameBits(v, 0.0L)) {
            bytes({0xD9, 0xEE}); // fldz
            return;
        }
        if (sameBits(v, 1.0L)) {
            bytes({0xD9, 0xE8}); // fld1
            return;
        }
        if (const double d = static_cast<double>(v);
            std::isnormal(d) && sameBits(static_cast<long double>(d), v)) {
            loadPooled(d);
            return;
        }
        // A power of two beyond the doubles (the tangents' range) as a double's square or
        // fourth power: products of powers of two in range, so exact, and they raise no flag.
        int e = 0;
        if (std::frexp(v, &e) == 0.5L) {
            for (int squares = 1; squares <= 2; ++squares) {
                const int power = 1 << squares;
                const int root = (e - 1) / power;
                if (root * power != e - 1 || root < -1022 || root > 1023) continue;
                loadPooled(std::ldexp(1.0, root));
                for (int i = 0; i < squares; ++i)
                    bytes({0xD8, 0xC8}); // fmul st0, st0
                return;
            }
        }
        constantAt(v, {0xDB, 0x2D}); // fld tbyte [rip + rel32]
    }
    // A double of the pool.
    void loadPooled(double d) {
        long double stored = 0;
        std::memcpy(&stored, &d, sizeof d);
        constantAt(stored, {0xDD, 0x05}); // fld qword [rip + rel32]
    }
    static bool sameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }
    // A load of the pool's entry of these bytes (a double's in the first eight).
    void constantAt(long double v, std::initializer_list<unsigned char> load) {
        std::size_t index = 0;
        while (index < m_constants.size() && std::memcmp(&m_constants[index], &v, 10) != 0)
            ++index;
        if (index == m_constants.size()) m_constants.push_back(v);
        bytes(load);
        m_constantLoads.emplace_back(m_code.size(), index);
        dword(0);
    }
    // The `used` values below the top go to slots; the first slot's number.
    int spill(int used) {
        const int first = m_next;
        for (int i = 0; i < used; ++i)
            storeSlot(m_next++);
        return first;
    }
    void restore(int first, int used) {
        for (int i = used - 1; i >= 0; --i)
            loadSlot(first + i);
    }
    // The function on the top `operands` values, with `used` values below them: everything to
    // the slots (the registers are empty across a call), the call, everything back.
    void call(Helper helper, int used, int operands) {
        const int args = m_next;
        for (int i = operands - 1; i >= 0; --i)
            storeSlot(args + i);
        callOnSlots(helper, used, args, operands);
    }
    // The function on the `operands` slots from args on, with `used` values in the registers.
    void callOnSlots(Helper helper, int used, int args, int operands) {
        m_next = args + operands;
        const int first = spill(used);
        bytes({0x48, 0x8D, 0xBB}); // lea rdi, [rbx + disp32]
        dword(static_cast<std::int32_t>(slotOffset(args)));
        bytes({0x48, 0xB8}); // mov rax, imm64
        const auto address = reinterpret_cast<std::uintptr_t>(helper);
        for (int i = 0; i < 8; ++i)
            byte(static_cast<unsigned char>(address >> (8 * i)));
        bytes({0xFF, 0xD0}); // call rax
        restore(first, used);
        loadSlot(args);
        m_next = args;
    }
    // The processor's sine or cosine; 0 for |v| >= 2^63 and for NaN, as the built-in maps.
    void sineOrCosine(bool sine) {
        bytes({0xD9, 0xC0}); // fld st0
        bytes({0xD9, 0xE1}); // fabs
        loadConstant(xmath::TwoPow63);
        bytes({0xDF, 0xF1}); // fcomip st, st1: 2^63 against |v|
        bytes({0xDD, 0xD8}); // fstp st0
        bytes({0x77, 0x06}); // ja +6: |v| < 2^63
        bytes({0xDD, 0xD8}); // fstp st0
        bytes({0xD9, 0xEE}); // fldz
        bytes({0xEB, 0x02}); // jmp +2
        bytes({0xD9, static_cast<unsigned char>(sine ? 0xFE : 0xFF)}); // fsin / fcos
    }
    // e^v as the evaluation takes it (xmath::exp): 2^(v log2 e), f2xm1 on the fraction of the
    // power and fscale by its whole part; the same instructions.
    void exponential() {
        bytes({0xD9, 0xEA, 0xDE, 0xC9, 0xD9, 0xC0, 0xD9, 0xFC, 0xDC, 0xE9, 0xD9,
               0xC9, 0xD9, 0xF0, 0xD9, 0xE8, 0xDE, 0xC1, 0xD9, 0xFD, 0xDD, 0xD9});
    }
    // v^n as v*v*...*v from the left, 1/(v^-n) for negative n.
    void powInt(std::int32_t power) {
        const int n = power < 0 ? -power : power;
        if (n == 0) {
            bytes({0xDD, 0xD8}); // fstp st0
            bytes({0xD9, 0xE8}); // fld1
            return;
        }
        if (n > 1) {
            bytes({0xD9, 0xC0}); // fld st0: r = v
            for (int j = 1; j < n; ++j)
                bytes({0xD8, 0xC9}); // fmul st0, st1: r = r * v
            bytes({0xDD, 0xD9});     // fstp st1
        }
        if (power < 0) {
            bytes({0xD9, 0xE8}); // fld1
            bytes({0xDE, 0xF1}); // fdivrp: st1 = st0 / st1 = 1 / r
        }
    }

    const Graph& m_g;
    std::vector<int> m_need;
    std::vector<unsigned char> m_code;
    std::vector<long double> m_constants;
    std::vector<std::pair<std::size_t, std::size_t>> m_constantLoads;
    std::size_t m_limit = std::numeric_limits<std::size_t>::max(); // no code beyond this
    bool m_inBatch = false;         // the point's inputs are the batch's
    int m_lane = -1;                // the lane whose step is written, or -1
    int m_laneCount = Frame::Lanes; // the lanes side by side, the points of a round
    int m_slotBase = 0;             // where the lane's shared values' slots begin
    // The frame's pointers to the tangent's exponent, the area and its exponent.
    std::size_t m_tangentExponentAt = offsetof(Frame, tangentExponent);
    std::size_t m_areaAt = offsetof(Frame, area);
    std::size_t m_areaExponentAt = offsetof(Frame, areaExponent);
    std::vector<int> m_shared;             // a batch's node's own slot, or -1 (none: empty)
    std::vector<int> m_pinned;             // a node's register from the bottom, or -1 (none: empty)
    std::vector<unsigned char> m_computed; // whether the batch's step has computed it yet
    int m_next = 0;                        // the next free slot
    int m_slots = 0;                       // slots used in all
};

} // namespace

std::unique_ptr<CompiledStep> CompiledStep::compile(const Map& formulas) {
#if defined(__x86_64__)
    const Map m = canonical(formulas);
    const std::vector<int> depth = depthsOf(m.graph);
    const auto tooDeep = [&](std::int32_t n) {
        return depth[static_cast<std::size_t>(n)] > DeepestTree;
    };
    if (tooDeep(m.x) || tooDeep(m.y)) return nullptr;
    Emitter e(m.graph);
    // Helper names make the graph's trees shared: written out, they may grow without end
    // (t1 = x*x; t2 = t1*t1; ...); the graph's evaluation, which takes each node once, stands in
    // for the step then.
    e.limit(LargestJacobian);
    e.prologue();
    e.emit(m.x, 0);
    e.storeDouble(offsetof(Frame, outX));
    e.emit(m.y, 0);
    e.storeDouble(offsetof(Frame, outY));
    e.epilogue();
    if (e.size() > LargestJacobian) return nullptr;
    // The Jacobian after it, unless its trees (the graph's shared derivatives written out) grow
    // too large; the graph's evaluation stands in for it then.
    const std::size_t jacobianAt = e.size();
    e.limit(LargestJacobian);
    e.prologue();
    const std::int32_t entries[] = {m.dxdx, m.dxdy, m.dydx, m.dydy};
    const std::size_t into[] = {offsetof(Frame, jacobian), offsetof(Frame, jacobian) + 16,
                                offsetof(Frame, jacobian) + 32, offsetof(Frame, jacobian) + 48};
    bool withJacobian = !(tooDeep(m.dxdx) || tooDeep(m.dxdy) || tooDeep(m.dydx) || tooDeep(m.dydy));
    for (int i = 0; i < 4 && withJacobian; ++i) {
        e.emit(entries[i], 0);
        e.storeExtended(into[i]);
        withJacobian = e.size() <= LargestJacobian;
    }
    e.epilogue();
    // The batches' loops after them, as far as they fit.
    const std::size_t batchAt = e.size();
    e.batch(m, Emitter::Along::Nothing);
    const bool withBatch = e.size() <= LargestJacobian;
    const std::size_t jacobianBatchAt = e.size();
    if (withBatch && withJacobian) e.batch(m, Emitter::Along::Jacobians);
    const bool withJacobianBatch = withBatch && withJacobian && e.size() <= LargestJacobian;
    const std::size_t tangentBatchAt = e.size();
    if (withJacobianBatch) e.batch(m, Emitter::Along::Tangents);
    const bool withTangentBatch = withJacobianBatch && e.size() <= LargestJacobian;
    const std::size_t bothBatchAt = e.size();
    if (withTangentBatch) e.batch(m, Emitter::Along::BothTangents);
    const bool withBothBatch = withTangentBatch && e.size() <= LargestJacobian;
    const std::size_t lanesAt = e.size();
    if (withBatch) e.lanes(m);
    const bool withLanes = withBatch && e.size() <= LargestJacobian;
    const std::size_t analysedLanesAt = e.size();
    if (withTangentBatch && withLanes && hasLongOperation(m)) e.analysedLanes(m);
    const bool withAnalysedLanes =
        withTangentBatch && withLanes && hasLongOperation(m) && e.size() <= LargestJacobian;
    std::size_t spillCount = 0;
    const std::vector<unsigned char> code = e.finish(spillCount);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (code.size() + page - 1) / page * page;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    std::memcpy(memory, code.data(), code.size());
    if (mprotect(memory, size, PROT_READ | PROT_EXEC) != 0) {
        munmap(memory, size);
        return nullptr;
    }
    std::unique_ptr<CompiledStep> s(new CompiledStep);
    s->m_memory = memory;
    s->m_size = size;
    s->m_slots = spillCount;
    s->m_code = reinterpret_cast<void (*)(Frame*)>(memory);
    const auto at = [&](std::size_t offset) { return static_cast<char*>(memory) + offset; };
    if (withJacobian) s->m_jacobian = reinterpret_cast<void (*)(Frame*)>(at(jacobianAt));
    if (withBatch) s->m_batch = reinterpret_cast<int (*)(Frame*)>(at(batchAt));
    if (withJacobianBatch)
        s->m_jacobianBatch = reinterpret_cast<int (*)(Frame*)>(at(jacobianBatchAt));
    if (withTangentBatch) s->m_tangentBatch = reinterpret_cast<int (*)(Frame*)>(at(tangentBatchAt));
    if (withBothBatch) s->m_bothBatch = reinterpret_cast<int (*)(Frame*)>(at(bothBatchAt));
    if (withLanes) s->m_lanes = reinterpret_cast<int (*)(Frame*)>(at(lanesAt));
    if (withAnalysedLanes)
        s->m_analysedLanes = reinterpret_cast<int (*)(Frame*)>(at(analysedLanesAt));
    return s;
#else
    (void)formulas;
    return nullptr;
#endif
}

void CompiledStep::fixed(const Map& m, maps::Jacobian* jacobians, int n) {
    const auto number = [&](std::int32_t e) -> const Node* {
        const Node& x = m.graph.nodes[static_cast<std::size_t>(e)];
        return x.op == Op::Number ? &x : nullptr;
    };
    const Node* entries[] = {number(m.dxdx), number(m.dxdy), number(m.dydx), number(m.dydy)};
    for (int j = 0; j < n; ++j) {
        long double* e = &jacobians[j].xx;
        for (int i = 0; i < 4; ++i)
            if (entries[i]) e[i] = entries[i]->value;
    }
}

std::uint64_t CompiledStep::batchBound(double b) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &b, sizeof bits);
    return bits << 1;
}

CompiledStep::~CompiledStep() {
    if (m_memory) munmap(m_memory, m_size);
}

} // namespace formula
