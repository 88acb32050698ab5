// The graph of a typed map evaluated in the run's 80-bit arithmetic, in the order written: one
// step, and the Jacobian.
#include "Formula.h"

#include "FormulaFunctions.h"

#include <cmath>
#include <limits>
#include <vector>

namespace formula {

namespace {

// The value of node i from the values of its operands.
template <class K>
[[gnu::always_inline]] inline void evaluateNode(const Graph& g, const Inputs& in, std::int32_t i,
                                                xmath::Ext<K>* v) {
    using E = xmath::Ext<K>;
    // For functions that return a plain long double: K::after sees the result before it is stored,
    // so K's handling of faults covers them too.
    const auto checked = [](long double r) {
        K::after(r);
        return E(r);
    };
    {
        const Node& n = g.nodes[static_cast<std::size_t>(i)];
        const E a = n.a >= 0 ? v[n.a] : E();
        const E b = n.b >= 0 ? v[n.b] : E();
        // inputOf counts from Op::X into the table of Inputs members, so the enum and the table
        // must keep the same order.
        if (isInput(n.op)) {
            v[i] = in.*inputOf(n.op);
            return;
        }
        switch (n.op) {
        case Op::Number:
            v[i] = n.value;
            break;
        case Op::Neg:
            v[i] = -a.v;
            break;
        case Op::Add:
            v[i] = a + b;
            break;
        case Op::Sub:
            v[i] = a - b;
            break;
        case Op::Mul:
            v[i] = a * b;
            break;
        case Op::Div:
            v[i] = a / b;
            break;
        case Op::PowInt: {
            // x^n as x*x*...*x from the left, 1/(x^-n) for a negative n.
            const int n2 = n.power < 0 ? -n.power : n.power;
            // r starts as the base, so x^4 takes three products, ((x*x)*x)*x; grouping them
            // otherwise could change the last bits. x^-2 is 1/(x*x), and a power of 0 gives 1
            // whatever the base.
            E r = n2 == 0 ? E(1) : a;
            for (int j = 1; j < n2; ++j)
                r = r * a;
            v[i] = n.power < 0 ? E(1) / r : r;
            break;
        }
        case Op::Pow:
            v[i] = checked(functions::pow(a.v, b.v));
            break;
        case Op::Sin:
            v[i] = xmath::sin(a);
            break;
        case Op::Cos:
            v[i] = xmath::cos(a);
            break;
        case Op::Tan:
            v[i] = checked(std::tan(a.v));
            break;
        case Op::Atan:
            v[i] = checked(std::atan(a.v));
            break;
        case Op::Exp:
            v[i] = xmath::exp(a);
            break;
        case Op::Ln:
            v[i] = checked(functions::ln(a.v));
            break;
        case Op::Sqrt:
            v[i] = xmath::sqrt(a);
            break;
        case Op::Abs:
            v[i] = xmath::abs(a);
            break;
        case Op::Sign:
            // Zero gives 0, and so does NaN, which fails both comparisons.
            v[i] = a.v > 0 ? 1.0L : a.v < 0 ? -1.0L : 0.0L;
            break;
        case Op::Floor:
            v[i] = checked(std::floor(a.v));
            break;
        case Op::Min:
            v[i] = checked(functions::min(a.v, b.v));
            break;
        case Op::Max:
            v[i] = checked(functions::max(a.v, b.v));
            break;
        case Op::PickMin:
            // Both candidates have been evaluated already; this only chooses. On a tie c is taken,
            // the derivative of a, just as functions::min returns a when the two are equal.
            v[i] = b.v < a.v ? v[n.d] : v[n.c];
            break;
        case Op::PickMax:
            v[i] = b.v > a.v ? v[n.d] : v[n.c];
            break;
        default: // the inputs, taken above
            break;
        }
    }
}

} // namespace

template <class K>
void evaluate(const Graph& g, const Inputs& in, std::int32_t first, std::int32_t last,
              xmath::Ext<K>* v) {
    for (std::int32_t i = first; i <= last; ++i)
        evaluateNode(g, in, i, v);
}

template <class K>
maps::Point step(const Map& m, const maps::Params& p, maps::Point pt, std::int32_t k,
                 xmath::Ext<K>* scratch) {
    // xn is a placeholder 0 until x' is known, so the nodes up to m.x must not read it.
    Inputs in{pt.x, pt.y, p.a, p.b, p.c, p.d, static_cast<long double>(k), 0};
    // The nodes of x' come first, those of y' after them.
    evaluate(m.graph, in, 0, m.x, scratch);
    const double xn = xmath::toDouble(scratch[m.x]);
    in.xn = xn;
    // Goes on from m.x + 1, so the values already in scratch serve y' too. Nodes after m.y, such
    // as those of the derivatives, are left out.
    evaluate(m.graph, in, m.x + 1, m.y, scratch);
    return {xn, xmath::toDouble(scratch[m.y])};
}

maps::WidePoint stepWide(const Map& m, const maps::Params& p, maps::WidePoint pt, std::int32_t k,
                         xmath::Ext<xmath::Checked>* scratch) {
    Inputs in{pt.x, pt.y, p.a, p.b, p.c, p.d, static_cast<long double>(k), 0};
    evaluate(m.graph, in, 0, m.x, scratch);
    // Passed on unrounded, where step passes on the double, so y' can differ from step's in its
    // last digits.
    in.xn = scratch[m.x].v;
    evaluate(m.graph, in, m.x + 1, m.y, scratch);
    return {in.xn, scratch[m.y].v};
}

maps::Jacobian jacobian(const Map& m, const maps::Params& p, maps::Point pt, maps::Point next,
                        std::int32_t k, xmath::Ext<xmath::Unchecked>* scratch) {
    // next.x must be the x that the step from pt stored: it serves as xn, so that all nodes can be
    // evaluated in one pass. next.y is not read.
    const Inputs in{pt.x, pt.y, p.a, p.b, p.c, p.d, static_cast<long double>(k), next.x};
    // The formulas' own nodes are evaluated again as well, because derivatives use them, as that
    // of exp(u) uses the exp node.
    evaluate(m.graph, in, 0, m.jacobianEnd, scratch);
    const auto at = [&](std::int32_t n) { return scratch[static_cast<std::size_t>(n)].v; };
    return {at(m.dxdx), at(m.dxdy), at(m.dydx), at(m.dydy)};
}

maps::Jacobian jacobian(const Map& m, const maps::Params& p, maps::Point pt, maps::Point next,
                        std::int32_t k) {
    std::vector<xmath::Ext<xmath::Unchecked>> v(m.graph.nodes.size());
    return jacobian(m, p, pt, next, k, v.data());
}

long double determinant(const Map& m, const maps::Params& p) {
    if (!m.constantDeterminant) return std::numeric_limits<long double>::quiet_NaN();
    // The values of this thread's last determinant serve again: only the determinant's own
    // nodes are read, each after it is written (a grid asks for one at every pixel).
    thread_local std::vector<xmath::Ext<xmath::Unchecked>> v;
    // Only grows, since one buffer serves maps of different sizes on this thread.
    if (v.size() < m.graph.nodes.size()) v.resize(m.graph.nodes.size());
    // The zeros for x, y, k and xn are never read: constantDeterminant holds only where no node
    // the determinant needs depends on them.
    const Inputs in{0, 0, p.a, p.b, p.c, p.d, 0, 0};
    for (const std::int32_t i : m.determinantNodes)
        evaluateNode(m.graph, in, i, v.data());
    return v[static_cast<std::size_t>(m.determinant)].v;
}

// The template bodies are in this source file, so other files can link only to the kinds
// instantiated here; a new K needs its own lines for evaluate and step.
template void evaluate(const Graph&, const Inputs&, std::int32_t, std::int32_t,
                       xmath::Ext<xmath::Unchecked>*);
template void evaluate(const Graph&, const Inputs&, std::int32_t, std::int32_t,
                       xmath::Ext<xmath::Checked>*);
template maps::Point step(const Map&, const maps::Params&, maps::Point, std::int32_t,
                          xmath::Ext<xmath::Unchecked>*);
template maps::Point step(const Map&, const maps::Params&, maps::Point, std::int32_t,
                          xmath::Ext<xmath::Checked>*);

} // namespace formula
