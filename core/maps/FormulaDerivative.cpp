// The Jacobian of a typed map: its formulas differentiated node by node in the graph.
#include "Formula.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace formula {

namespace {

// The derivatives of the graph's nodes by x and by y, with the chain rule through xn (whose
// derivatives are those of x'); made simple where an operand is 0 or 1.
class Differentiator {
  public:
    // dXnDx and dXnDy are nodes of the same graph, or -1 while x' itself is being derived. x' must
    // then hold no xn, since its derivative would be -1, which the memo reads as not derived yet.
    Differentiator(Graph& g, std::int32_t dXnDx, std::int32_t dXnDy)
        : m_g(g), m_dXn{dXnDx, dXnDy} {}

    // dxdx * dydy - dxdy * dydx, made simple as the derivatives are.
    std::int32_t determinant(const Map& m) { return sub(mul(m.dxdx, m.dydy), mul(m.dxdy, m.dydx)); }

    // The derivative of node n by x (0) or y (1). The operands' derivatives come first, from a
    // stack of our own rather than by recursion, so that however deep the graph (a chain of a
    // thousand products) the machine's stack stays small.
    std::int32_t of(std::int32_t n, int by) {
        if (known(n, by)) return m_memo[by][static_cast<std::size_t>(n)];
        // A node stays on the stack below the operands it waits for and is looked at again once
        // they are done. For x*y the product pushes x and y, each is derived and popped, and then
        // the product is derived.
        std::vector<std::int32_t> stack{n};
        while (!stack.empty()) {
            const std::int32_t i = stack.back();
            // An operand shared by several nodes, or used twice by one as in x*x, can be pushed
            // more than once; the later copies are dropped here.
            if (known(i, by)) {
                stack.pop_back();
                continue;
            }
            bool ready = true;
            for (const std::int32_t o : operandsToDerive(i))
                if (o >= 0 && !known(o, by)) {
                    stack.push_back(o);
                    ready = false;
                }
            if (!ready) continue;
            stack.pop_back();
            // Tested before each derive, which adds only a handful of nodes, so the graph can pass
            // MostNodes by a few but no further. differentiate turns the exception into false.
            if (m_g.nodes.size() > MostNodes) throw std::length_error("formula");
            const std::int32_t d = derive(i, by); // its operands' are known: no recursion
            auto& memo = m_memo[by];
            if (memo.size() <= static_cast<std::size_t>(i))
                memo.resize(static_cast<std::size_t>(i) + 1, -1);
            memo[static_cast<std::size_t>(i)] = d;
        }
        return m_memo[by][static_cast<std::size_t>(n)];
    }

  private:
    bool known(std::int32_t n, int by) const {
        const auto& memo = m_memo[by];
        return static_cast<std::size_t>(n) < memo.size() && memo[static_cast<std::size_t>(n)] >= 0;
    }
    // The operands whose derivatives the derivative of node i takes.
    std::array<std::int32_t, 4> operandsToDerive(std::int32_t i) const {
        const Node& n = m_g.nodes[static_cast<std::size_t>(i)];
        switch (n.op) {
        case Op::Number:
        case Op::A:
        case Op::B:
        case Op::C:
        case Op::D:
        case Op::K:
        case Op::Sign:
        case Op::Floor:
        case Op::X:
        case Op::Y:
        case Op::Xn:
            return {-1, -1, -1, -1};
        case Op::PickMin:
        case Op::PickMax:
            return {n.a, n.b, n.c, n.d};
        default:
            return {n.a, n.b, -1, -1};
        }
    }

    std::int32_t number(long double v) {
        Node n{Op::Number};
        n.value = v;
        return m_g.add(n);
    }
    // Matches only a literal Number node. A parameter that happens to be 0 or 1 does not match, so
    // the simplified graph holds for other parameter values too.
    bool isNumber(std::int32_t n, long double v) const {
        const Node& x = m_g.nodes[static_cast<std::size_t>(n)];
        return x.op == Op::Number && x.value == v;
    }
    std::int32_t make(Op op, std::int32_t a, std::int32_t b = -1) {
        Node n{op};
        n.a = a, n.b = b;
        return m_g.add(n);
    }
    std::int32_t add(std::int32_t a, std::int32_t b) {
        if (isNumber(a, 0)) return b;
        if (isNumber(b, 0)) return a;
        return make(Op::Add, a, b);
    }
    std::int32_t sub(std::int32_t a, std::int32_t b) {
        if (isNumber(b, 0)) return a;
        if (isNumber(a, 0)) return neg(b);
        return make(Op::Sub, a, b);
    }
    // A factor of 0 wins whatever the other factor is, so the term stays 0 even at points where
    // the other would be infinite or NaN.
    std::int32_t mul(std::int32_t a, std::int32_t b) {
        if (isNumber(a, 0) || isNumber(b, 0)) return number(0);
        if (isNumber(a, 1)) return b;
        if (isNumber(b, 1)) return a;
        return make(Op::Mul, a, b);
    }
    std::int32_t div(std::int32_t a, std::int32_t b) {
        if (isNumber(a, 0)) return number(0);
        if (isNumber(b, 1)) return a;
        return make(Op::Div, a, b);
    }
    std::int32_t neg(std::int32_t a) {
        if (isNumber(a, 0)) return a;
        return make(Op::Neg, a);
    }
    // Power 1 gives the base itself, so the derivative of x^2 by x, built as (2 * x^1) * 1,
    // shrinks to 2 * x.
    std::int32_t powInt(std::int32_t a, std::int32_t power) {
        if (power == 1) return a;
        if (power == 0) return number(1);
        Node n{Op::PowInt};
        n.a = a;
        n.power = power;
        return m_g.add(n);
    }

    std::int32_t derive(std::int32_t i, int by) {
        // A copy, not a reference: the rules below add nodes, and the growing vector may move its
        // elements while n is still being read.
        const Node n = m_g.nodes[static_cast<std::size_t>(i)];
        const auto d = [&](std::int32_t operand) { return of(operand, by); };
        switch (n.op) {
        case Op::Number:
        case Op::A:
        case Op::B:
        case Op::C:
        case Op::D:
        case Op::K:
        case Op::Sign:
        case Op::Floor:
            return number(0);
        case Op::X:
            return number(by == 0 ? 1 : 0);
        case Op::Y:
            return number(by == 1 ? 1 : 0);
        case Op::Xn:
            return m_dXn[by];
        case Op::Neg:
            return neg(d(n.a));
        case Op::Add:
            return add(d(n.a), d(n.b));
        case Op::Sub:
            return sub(d(n.a), d(n.b));
        case Op::Mul:
            return add(mul(d(n.a), n.b), mul(n.a, d(n.b)));
        case Op::Div:
            return div(sub(mul(d(n.a), n.b), mul(n.a, d(n.b))), mul(n.b, n.b));
        case Op::PowInt: {
            const std::int32_t du = d(n.a);
            if (isNumber(du, 0)) return du;
            const std::int32_t k = number(static_cast<long double>(n.power));
            return mul(mul(k, powInt(n.a, n.power - 1)), du);
        }
        case Op::Pow: {
            // u^v * (v' ln u + v u' / u)
            const std::int32_t du = d(n.a), dv = d(n.b);
            if (isNumber(du, 0) && isNumber(dv, 0)) return number(0);
            const std::int32_t inner = add(mul(dv, make(Op::Ln, n.a)), div(mul(n.b, du), n.a));
            // Node i is the power itself, so its value is used again. For x^b by x, inner is b/x;
            // at x = 2, b = 3 that gives 8 * 1.5 = 12, the same as 3 * 2^2.
            return mul(i, inner);
        }
        case Op::Sin:
            return mul(make(Op::Cos, n.a), d(n.a));
        case Op::Cos:
            return neg(mul(make(Op::Sin, n.a), d(n.a)));
        case Op::Tan:
            return div(d(n.a), powInt(make(Op::Cos, n.a), 2));
        case Op::Atan:
            return div(d(n.a), add(number(1), mul(n.a, n.a)));
        case Op::Exp:
            return mul(i, d(n.a));
        case Op::Ln:
            return div(d(n.a), n.a);
        case Op::Sqrt:
            return div(d(n.a), mul(number(2), i));
        case Op::Abs:
            return mul(make(Op::Sign, n.a), d(n.a));
        case Op::Min:
        case Op::Max:
        case Op::PickMin:
        case Op::PickMax: {
            const std::int32_t du = d(n.a), dv = d(n.b);
            if (n.op == Op::PickMin || n.op == Op::PickMax) {
                // The derivative of a piecewise choice: the same choice of the derivatives.
                Node p{n.op};
                p.a = n.a, p.b = n.b, p.c = d(n.c), p.d = d(n.d);
                return m_g.add(p);
            }
            Node p{n.op == Op::Min ? Op::PickMin : Op::PickMax};
            // c goes with a and d with b, as evaluateNode picks them. For min(x, 1) by x the node
            // is PickMin(x, 1, 1, 0): at x = 0.5 it gives 1, at x = 3 it gives 0.
            p.a = n.a, p.b = n.b, p.c = du, p.d = dv;
            return m_g.add(p);
        }
        }
        return number(0);
    }

    Graph& m_g;
    std::int32_t m_dXn[2];
    // By direction, then by node: the index of the derivative's node, or -1. Each Differentiator
    // has its own, because the derivatives of xn differ between them.
    std::vector<std::int32_t> m_memo[2];
};

} // namespace

// On false the map is left half done: the nodes added so far stay in the graph, and some
// derivative indices may be set. Run it once per map, as determinantNodes is only appended to.
bool differentiate(Map& m) {
    try {
        Differentiator dx(m.graph, -1, -1);
        m.dxdx = dx.of(m.x, 0);
        m.dxdy = dx.of(m.x, 1);
        // x' has to be derived first: y' may read xn, and the chain rule then needs the nodes of
        // dxdx and dxdy.
        Differentiator dy(m.graph, m.dxdx, m.dxdy);
        m.dydx = dy.of(m.y, 0);
        m.dydy = dy.of(m.y, 1);
        // Simplifying can return an earlier node, so the last one needed is not always dydy.
        m.jacobianEnd = std::max({m.dxdx, m.dxdy, m.dydx, m.dydy});
        // The determinant as the last nodes: the same everywhere where it reads no input but the
        // parameters.
        m.determinant = dy.determinant(m);
        // One forward pass is enough, as operands come before their use. The test goes by
        // structure: a determinant in which x would cancel, as in x - x, still counts as reading
        // x.
        std::vector<bool> reads(m.graph.nodes.size(), false);
        for (std::size_t i = 0; i < m.graph.nodes.size(); ++i) {
            const Node& n = m.graph.nodes[i];
            bool r = n.op == Op::X || n.op == Op::Y || n.op == Op::K || n.op == Op::Xn;
            for (const std::int32_t o : {n.a, n.b, n.c, n.d})
                if (o >= 0) r = r || reads[static_cast<std::size_t>(o)];
            reads[i] = r;
        }
        m.constantDeterminant = !reads[static_cast<std::size_t>(m.determinant)];
        if (m.constantDeterminant) {
            std::vector<bool> needed(m.graph.nodes.size(), false);
            needed[static_cast<std::size_t>(m.determinant)] = true;
            // Backward, so that a node's need is settled before its operands are reached. For x' =
            // 1 - a*x^2 + y, y' = b*x the determinant shrinks to -b, and only the nodes of b and
            // its negation are marked.
            for (std::int32_t i = m.determinant; i >= 0; --i) {
                if (!needed[static_cast<std::size_t>(i)]) continue;
                const Node& n = m.graph.nodes[static_cast<std::size_t>(i)];
                for (const std::int32_t o : {n.a, n.b, n.c, n.d})
                    if (o >= 0) needed[static_cast<std::size_t>(o)] = true;
            }
            for (std::int32_t i = 0; i <= m.determinant; ++i)
                if (needed[static_cast<std::size_t>(i)]) m.determinantNodes.push_back(i);
        }
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace formula
