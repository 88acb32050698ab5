/*
 * Turns the two formulas for x' and y' into one graph of nodes, appends their partial derivatives
 * and computes values from it. parse runs the parser over both texts, x' first, and then the
 * differentiator. Both only append, and a node is added after its operands, so evaluate needs just
 * one pass in index order with one scratch value per node. step runs the nodes of x', hands the
 * new x on and runs those of y'; jacobian runs the whole graph, derivatives included.
 */
#include "Formula.h"

#include "Catalogue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace formula {

// The returned index stays valid while the graph grows; a reference into nodes does not, because
// push_back may move them. Code that appends therefore works with indices or copies.
std::int32_t Graph::add(const Node& n) {
    nodes.push_back(n);
    return static_cast<std::int32_t>(nodes.size() - 1);
}

namespace {

// The parser looks entries up by name and text looks them up by op, so one row serves both
// directions. With two arguments the parser demands a separator and a second operand.
struct Function {
    const char* name;
    Op op;
    int arguments;
};
constexpr Function Functions[] = {
    {"sin", Op::Sin, 1},   {"cos", Op::Cos, 1},     {"tan", Op::Tan, 1},   {"atan", Op::Atan, 1},
    {"exp", Op::Exp, 1},   {"ln", Op::Ln, 1},       {"sqrt", Op::Sqrt, 1}, {"abs", Op::Abs, 1},
    {"sign", Op::Sign, 1}, {"floor", Op::Floor, 1}, {"min", Op::Min, 2},   {"max", Op::Max, 2},
};

struct Variable {
    const char* name;
    Op op;
};
constexpr Variable Variables[] = {{"x", Op::X}, {"y", Op::Y}, {"a", Op::A}, {"b", Op::B},
                                  {"c", Op::C}, {"d", Op::D}, {"k", Op::K}, {"xn", Op::Xn}};

// Carries nothing: fail stores the message in the parser first, and the exception only unwinds the
// recursion up to parse.
class ParseFailed {};

// Recursive descent over one formula: sums of products of powers of signed primaries.
class Parser {
  public:
    // The parser keeps a view of the text and a reference to the graph, so both must outlive it.
    // inY says that the formula is the one for y', where xn is allowed.
    Parser(std::string_view text, Graph& g, bool inY) : m_text(text), m_g(g), m_inY(inY) {}

    std::int32_t formula() {
        skipBlanks();
        if (m_at == m_text.size()) fail(1, "Die Formel ist leer");
        const std::int32_t n = sum(0);
        skipBlanks();
        // sum stops at the first character it cannot use, so text left over here is an error. In
        // \"x+1)\" that is the bracket, in \"2 x\" the x after a missing operator.
        if (m_at < m_text.size()) {
            if (m_text[m_at] == ')') fail(position(), "Eine ')' zu viel");
            fail(position(), "Hier erwartet die Formel ein Rechenzeichen, nicht " + shown());
        }
        return n;
    }
    const Error& error() const { return m_error; }
    bool usedXn() const { return m_usedXn; }

  private:
    [[noreturn]] void fail(int at, std::string message) {
        m_error = {at, std::move(message)};
        throw ParseFailed();
    }
    // Counted from 1 and in bytes.
    int position() const { return static_cast<int>(m_at) + 1; }
    void skipBlanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t'))
            ++m_at;
    }
    // The character at the position, as the user sees it (a whole UTF-8 sequence).
    std::string shown() const {
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence. For a multiplication cross, C3 97,
        // the 97 is taken along, so the message does not show half a character.
        std::size_t end = m_at + 1;
        while (end < m_text.size() && (static_cast<unsigned char>(m_text[end]) & 0xC0) == 0x80)
            ++end;
        return "'" + std::string(m_text.substr(m_at, end - m_at)) + "'";
    }
    bool take(char c) {
        // Blanks are consumed even if c does not follow, so a position reported after a failed
        // take points at the next real character.
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    void deeper(int depth) {
        // Bounds the recursion: a long run of '(' or '-' ends in a message instead of using up the
        // stack.
        if (depth > DeepestNesting)
            fail(position(), "Die Formel ist zu tief geschachtelt (höchstens " +
                                 std::to_string(DeepestNesting) + " Ebenen)");
    }
    // An operand of -1 means that there is none; evaluate and text test for it.
    std::int32_t node(Op op, std::int32_t a = -1, std::int32_t b = -1) {
        Node n{op};
        n.a = a, n.b = b;
        return m_g.add(n);
    }

    // depth: how many parentheses, function calls, signs and exponents enclose the part.
    std::int32_t sum(int depth) {
        deeper(depth);
        // The loop groups from the left: 7-2-1 becomes (7-2)-1 = 4, since each new node takes the
        // result so far as its left operand.
        std::int32_t left = product(depth);
        for (;;) {
            if (take('+'))
                left = node(Op::Add, left, product(depth));
            else if (take('-'))
                left = node(Op::Sub, left, product(depth));
            else
                return left;
        }
    }
    std::int32_t product(int depth) {
        // Operands are signed powers, so 2*-3 needs no brackets. Like sum this groups from the
        // left: 8/4/2 is 1.
        std::int32_t left = signedPower(depth);
        for (;;) {
            if (take('*'))
                left = node(Op::Mul, left, signedPower(depth));
            else if (take('/'))
                left = node(Op::Div, left, signedPower(depth));
            else
                return left;
        }
    }
    // -x^2 is -(x^2), as written on paper.
    std::int32_t signedPower(int depth) {
        deeper(depth);
        // A sign counts as a level of nesting, because each one costs a call. A leading '+' leaves
        // no node behind.
        if (take('-')) return node(Op::Neg, signedPower(depth + 1));
        if (take('+')) return signedPower(depth + 1);
        return power(depth);
    }
    // x^y^z is x^(y^z); a whole-number exponent is repeated multiplication, exactly as x*x.
    std::int32_t power(int depth) {
        // The base is a primary without a sign, so the square of a negative value has to be
        // written (-x)^2.
        const std::int32_t base = primary(depth);
        if (!take('^')) return base;
        skipBlanks();
        const std::size_t exponentAt = m_at;
        // Reading the exponent as a signed power permits x^-2 and groups x^y^z from the right.
        const std::int32_t exponent = signedPower(depth + 1);
        const Node& e = m_g.nodes[static_cast<std::size_t>(exponent)];
        const Node* number = &e;
        bool negative = false;
        // Looks through one minus sign: the exponent of x^-2 is Neg over the number 2, which gives
        // the power -2.
        if (e.op == Op::Neg) {
            number = &m_g.nodes[static_cast<std::size_t>(e.a)];
            negative = true;
        }
        // Only a literal whole number up to 64 qualifies, which bounds the multiplications in
        // evaluate. x^0.5, x^65 and x^2^3, whose exponent is itself a power node, become Op::Pow.
        if (number->op == Op::Number && number->value == std::floor(number->value) &&
            std::fabs(number->value) <= 64) {
            // The exponent's own nodes stay in the graph without a user: x^2 gives x, 2 and
            // PowInt, with the last as the root. The value has to be read through number before
            // the add below, which may move the nodes.
            Node n{Op::PowInt};
            n.a = base;
            n.power = static_cast<std::int32_t>(negative ? -number->value : number->value);
            return m_g.add(n);
        }
        (void)exponentAt;
        return node(Op::Pow, base, exponent);
    }
    std::int32_t primary(int depth) {
        skipBlanks();
        if (m_at >= m_text.size()) fail(position(), "Die Formel endet mitten in einem Ausdruck");
        const char c = m_text[m_at];
        if (c == '(') {
            // Remembered so that a missing ')' is reported at the bracket it belongs to, not at
            // the end of the text.
            const int open = position();
            ++m_at;
            const std::int32_t inner = sum(depth + 1);
            if (!take(')')) fail(open, "Zu dieser '(' fehlt die ')'");
            return inner;
        }
        if ((c >= '0' && c <= '9') || c == '.') return number();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return name(depth);
        fail(position(),
             "Hier erwartet die Formel eine Zahl, einen Namen oder '(', nicht " + shown());
    }
    // Digits with '.' or ',' between digits, an optional exponent; read in 80 bits.
    std::int32_t number() {
        const int at = position();
        std::string digits;
        const auto isDigit = [&](std::size_t i) {
            return i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9';
        };
        while (isDigit(m_at))
            digits += m_text[m_at++];
        // A comma counts as a decimal sign only directly between digits: min(1,5;2) has the
        // arguments 1.5 and 2, whereas in min(1, 5) the blank makes the comma a separator. A '.'
        // may also begin or end a number.
        if (m_at < m_text.size() &&
            (m_text[m_at] == '.' ||
             (m_text[m_at] == ',' && !digits.empty() && isDigit(m_at + 1)))) {
            digits += '.';
            ++m_at;
            while (isDigit(m_at))
                digits += m_text[m_at++];
        }
        if (digits == ".") fail(at, "Ein Punkt ohne Ziffern ist keine Zahl");
        // An 'e' belongs to the number only if digits follow, possibly after a sign: 2e3 is 2000.
        // In 2e+x the number ends at 2, and formula then refuses the 'e' for want of an operator.
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            std::size_t i = m_at + 1;
            if (i < m_text.size() && (m_text[i] == '+' || m_text[i] == '-')) ++i;
            if (isDigit(i)) {
                digits += 'e';
                digits += m_text.substr(m_at + 1, i - m_at - 1);
                m_at = i;
                while (isDigit(m_at))
                    digits += m_text[m_at++];
            }
        }
        long double v = 0;
        // from_chars ignores the locale and knows only '.', which is why a comma was rewritten
        // above.
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (res.ec == std::errc::result_out_of_range || !std::isfinite(v))
            fail(at, "Die Zahl " + digits + " ist zu groß");
        if (res.ec != std::errc() || res.ptr != digits.data() + digits.size())
            fail(at, "Die Zahl " + digits + " lässt sich nicht lesen");
        Node n{Op::Number};
        n.value = v;
        return m_g.add(n);
    }
    std::int32_t name(int depth) {
        // The whole word is read before it is looked up, so xn is not taken for x, and sinx is an
        // unknown name. Upper and lower case differ.
        const int at = position();
        std::string word;
        while (m_at < m_text.size() &&
               ((m_text[m_at] >= 'a' && m_text[m_at] <= 'z') ||
                (m_text[m_at] >= 'A' && m_text[m_at] <= 'Z') ||
                (m_text[m_at] >= '0' && m_text[m_at] <= '9') || m_text[m_at] == '_'))
            word += m_text[m_at++];
        for (const Function& f : Functions) {
            if (word != f.name) continue;
            if (!take('('))
                fail(position(), word + " braucht ihr Argument in Klammern: " + word + "(...)");
            const std::int32_t first = sum(depth + 1);
            std::int32_t second = -1;
            if (f.arguments == 2) {
                if (!take(';') && !take(','))
                    fail(position(), word + " braucht zwei Argumente, getrennt durch ';' oder ','");
                second = sum(depth + 1);
            }
            if (!take(')')) {
                // take has already stepped over the separator, so one is subtracted to point at
                // it.
                if (f.arguments == 1 && (take(',') || take(';')))
                    fail(position() - 1, word + " nimmt nur ein Argument");
                fail(position(), "Hier fehlt die ')' von " + word);
            }
            return node(f.op, first, second);
        }
        // The constants become plain number nodes, so their derivatives vanish and the rules for 0
        // and 1 apply to them as to typed numbers.
        if (word == "pi") {
            Node n{Op::Number};
            n.value = maps::Pi;
            return m_g.add(n);
        }
        if (word == "e") {
            Node n{Op::Number};
            n.value = 2.71828182845904523536028747135266250L;
            return m_g.add(n);
        }
        for (const Variable& v : Variables) {
            if (word != v.name) continue;
            // Within the formula for x' the new x is not known yet, so the name is refused there.
            if (v.op == Op::Xn && !m_inY)
                fail(at, "xn, das neue x, gibt es nur in der Formel für y'");
            if (v.op == Op::Xn) m_usedXn = true;
            return node(v.op);
        }
        fail(at, "Unbekannter Name '" + word + "'");
    }

    std::string_view m_text;
    Graph& m_g;
    bool m_inY;
    std::size_t m_at = 0;
    Error m_error;
    bool m_usedXn = false;
};

// The derivatives of the graph's nodes by x and by y, with the chain rule through xn (whose
// derivatives are those of x'); made simple where an operand is 0 or 1.
class Differentiator {
  public:
    // The two indices are the derivatives of x' in the same graph. For x' itself -1 will do,
    // because the parser admits no xn there and they are never read.
    Differentiator(Graph& g, std::int32_t dXnDx, std::int32_t dXnDy)
        : m_g(g), m_dXn{dXnDx, dXnDy} {}

    // by is 0 for x and 1 for y. Each node is derived once per variable and then taken from the
    // memo, so shared parts do not multiply the work.
    std::int32_t of(std::int32_t n, int by) {
        // Derivatives can grow far beyond the formula; parse catches this exception and turns it
        // into a message.
        if (m_g.nodes.size() > MostNodes) throw std::length_error("formula");
        auto& memo = m_memo[by];
        if (static_cast<std::size_t>(n) < memo.size() && memo[static_cast<std::size_t>(n)] >= 0)
            return memo[static_cast<std::size_t>(n)];
        const std::int32_t d = derive(n, by);
        // The size is tested only now, because the nested calls within derive may have enlarged
        // the memo.
        if (memo.size() <= static_cast<std::size_t>(n))
            memo.resize(static_cast<std::size_t>(n) + 1, -1);
        memo[static_cast<std::size_t>(n)] = d;
        return d;
    }

  private:
    std::int32_t number(long double v) {
        Node n{Op::Number};
        n.value = v;
        return m_g.add(n);
    }
    bool isNumber(std::int32_t n, long double v) const {
        const Node& x = m_g.nodes[static_cast<std::size_t>(n)];
        return x.op == Op::Number && x.value == v;
    }
    std::int32_t make(Op op, std::int32_t a, std::int32_t b = -1) {
        Node n{op};
        n.a = a, n.b = b;
        return m_g.add(n);
    }
    // Dropping zeros here and in the helpers below keeps the graph small: 3*x by x would be 0*x +
    // 3*1 and comes out as the node 3.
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
    std::int32_t mul(std::int32_t a, std::int32_t b) {
        // The result is 0 without regard to the other factor, even where that would be infinite or
        // NaN when evaluated.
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
    std::int32_t powInt(std::int32_t a, std::int32_t power) {
        // With these two cases x^2 derives to 2*x: the factor 2, powInt(x, 1) = x, and the inner
        // derivative 1 dropped by mul.
        if (power == 1) return a;
        if (power == 0) return number(1);
        Node n{Op::PowInt};
        n.a = a;
        n.power = power;
        return m_g.add(n);
    }

    std::int32_t derive(std::int32_t i, int by) {
        // A copy, not a reference: the recursive calls append nodes and may move the vector while
        // n is still in use.
        const Node n = m_g.nodes[static_cast<std::size_t>(i)];
        const auto d = [&](std::int32_t operand) { return of(operand, by); };
        switch (n.op) {
        case Op::Number:
        case Op::A:
        case Op::B:
        case Op::C:
        case Op::D:
        case Op::K:
        // Sign and Floor are constant between their jumps; the derivative counts as 0 at the jumps
        // as well.
        case Op::Sign:
        case Op::Floor:
            return number(0);
        case Op::X:
            return number(by == 0 ? 1 : 0);
        case Op::Y:
            return number(by == 1 ? 1 : 0);
        case Op::Xn:
            // This is the chain rule: xn depends on x and y as x' does, so its derivative is the
            // existing node of x'.
            return m_dXn[by];
        case Op::Neg:
            return neg(d(n.a));
        case Op::Add:
            return add(d(n.a), d(n.b));
        case Op::Sub:
            return sub(d(n.a), d(n.b));
        case Op::Mul:
            // The original operands are used again by index, so the product rule copies no part of
            // the formula.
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
            // Where the exponent is constant, dv is 0 and the term with the logarithm drops out of
            // the sum: x^0.5 gives x^0.5 * (0.5/x). The Ln node has been appended all the same and
            // stays without a user.
            const std::int32_t inner = add(mul(dv, make(Op::Ln, n.a)), div(mul(n.b, du), n.a));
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
            // The derivative of exp contains exp itself, so node i is used again; Sqrt below does
            // the same with u'/(2*sqrt u).
            return mul(i, d(n.a));
        case Op::Ln:
            return div(d(n.a), n.a);
        case Op::Sqrt:
            return div(d(n.a), mul(number(2), i));
        case Op::Abs:
            // As Sign yields 0 at 0, so does the derivative of abs.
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
            // Min and Max become a choice that compares the operands a and b again and yields c,
            // the derivative of a, or d, that of b.
            Node p{n.op == Op::Min ? Op::PickMin : Op::PickMax};
            p.a = n.a, p.b = n.b, p.c = du, p.d = dv;
            return m_g.add(p);
        }
        }
        return number(0);
    }

    Graph& m_g;
    std::int32_t m_dXn[2];
    std::vector<std::int32_t> m_memo[2];
};

} // namespace

std::variant<std::shared_ptr<const Map>, Failure> parse(std::string_view xText,
                                                        std::string_view yText) {
    auto m = std::make_shared<Map>();
    // x' has to come first: step relies on its nodes filling the graph from 0 to m.x, with those
    // of y' directly behind.
    for (const bool inY : {false, true}) {
        const std::string_view text = inY ? yText : xText;
        if (text.size() > LongestText)
            return Failure{
                {static_cast<int>(LongestText) + 1,
                 "Die Formel ist zu lang (höchstens " + std::to_string(LongestText) + " Zeichen)"},
                inY};
        Parser p(text, m->graph, inY);
        try {
            (inY ? m->y : m->x) = p.formula();
        } catch (const ParseFailed&) {
            return Failure{p.error(), inY};
        }
        m->usesXn = m->usesXn || p.usedXn();
    }
    // Looking at the parsed nodes is enough, since derivatives append no input nodes, only numbers
    // and operations.
    for (const Node& n : m->graph.nodes) {
        if (n.op == Op::A) m->uses |= catalogue::UsesA;
        if (n.op == Op::B) m->uses |= catalogue::UsesB;
        if (n.op == Op::C) m->uses |= catalogue::UsesC;
        if (n.op == Op::D) m->uses |= catalogue::UsesD;
        if (n.op == Op::K) m->usesK = true;
    }
    try {
        Differentiator dx(m->graph, -1, -1);
        m->dxdx = dx.of(m->x, 0);
        m->dxdy = dx.of(m->x, 1);
        // A second differentiator, because only now are the derivatives of x' known that stand in
        // for those of xn.
        Differentiator dy(m->graph, m->dxdx, m->dxdy);
        m->dydx = dy.of(m->y, 0);
        m->dydy = dy.of(m->y, 1);
    } catch (const std::length_error&) {
        // The size belongs to no single place in the text, so the message is put at the start of
        // the first formula.
        return Failure{{1, "Die Ableitungen der Formeln werden zu groß"}, false};
    }
    return std::shared_ptr<const Map>(std::move(m));
}

// Computes the nodes first to last, both included. v is indexed by node, so it needs at least last
// + 1 elements, and operands before first must already hold values for the same inputs.
template <class K>
void evaluate(const Graph& g, const Inputs& in, std::int32_t first, std::int32_t last,
              xmath::Ext<K>* v) {
    using E = xmath::Ext<K>;
    // Passes results of standard library functions through K::after before they are stored.
    const auto checked = [](long double r) {
        K::after(r);
        return E(r);
    };
    for (std::int32_t i = first; i <= last; ++i) {
        const Node& n = g.nodes[static_cast<std::size_t>(i)];
        const E a = n.a >= 0 ? v[n.a] : E();
        const E b = n.b >= 0 ? v[n.b] : E();
        if (isInput(n.op)) {
            v[i] = in.*inputOf(n.op);
            continue;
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
            // x^0 is 1 for every x, 0 included. For x^3 the loop runs twice: a*a, then that times
            // a.
            E r = n2 == 0 ? E(1) : a;
            for (int j = 1; j < n2; ++j)
                r = r * a;
            v[i] = n.power < 0 ? E(1) / r : r;
            break;
        }
        case Op::Pow:
            v[i] = checked(std::pow(a.v, b.v));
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
            v[i] = checked(std::log(a.v));
            break;
        case Op::Sqrt:
            v[i] = xmath::sqrt(a);
            break;
        case Op::Abs:
            v[i] = xmath::abs(a);
            break;
        case Op::Sign:
            // Both zeros give 0, and so does NaN, as neither comparison holds for it.
            v[i] = a.v > 0 ? 1.0L : a.v < 0 ? -1.0L : 0.0L;
            break;
        case Op::Floor:
            v[i] = checked(std::floor(a.v));
            break;
        case Op::Min:
            // b is taken only if it is strictly smaller, so a tie keeps a, as does a NaN in either
            // operand.
            v[i] = b.v < a.v ? b : a;
            break;
        case Op::Max:
            v[i] = b.v > a.v ? b : a;
            break;
        case Op::PickMin:
            // The same comparison as in Min, so the derivative belongs to the operand that Min
            // chose, also in a tie.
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

// scratch needs room for the nodes up to m.y; the derivatives behind them are not computed here.
template <class K>
maps::Point step(const Map& m, const maps::Params& p, maps::Point pt, std::int32_t k,
                 xmath::Ext<K>* scratch) {
    Inputs in{pt.x, pt.y, p.a, p.b, p.c, p.d, static_cast<long double>(k), 0};
    // The nodes of x' come first, those of y' after them.
    evaluate(m.graph, in, 0, m.x, scratch);
    // The new x is rounded to double before y' sees it, so y' works with exactly the value
    // returned in the point, not with the longer one in scratch.
    const double xn = xmath::toDouble(scratch[m.x]);
    in.xn = xn;
    evaluate(m.graph, in, m.x + 1, m.y, scratch);
    return {xn, xmath::toDouble(scratch[m.y])};
}

// next must be the image of pt for the same k, since its x serves as xn in y' and its derivatives.
// scratch needs one element for every node of the graph.
maps::Jacobian jacobian(const Map& m, const maps::Params& p, maps::Point pt, maps::Point next,
                        std::int32_t k, xmath::Ext<xmath::Unchecked>* scratch) {
    const Inputs in{pt.x, pt.y, p.a, p.b, p.c, p.d, static_cast<long double>(k), next.x};
    evaluate(m.graph, in, 0, static_cast<std::int32_t>(m.graph.nodes.size()) - 1, scratch);
    const auto at = [&](std::int32_t n) { return scratch[static_cast<std::size_t>(n)].v; };
    return {at(m.dxdx), at(m.dxdy), at(m.dydx), at(m.dydy)};
}

maps::Jacobian jacobian(const Map& m, const maps::Params& p, maps::Point pt, maps::Point next,
                        std::int32_t k) {
    // Allocates on each call; the overload above lets a caller that loops keep one buffer.
    std::vector<xmath::Ext<xmath::Unchecked>> v(m.graph.nodes.size());
    return jacobian(m, p, pt, next, k, v.data());
}

// Brackets surround every operation, so the grouping shows without rules of precedence: x+2*y is
// written (x+(2*y)).
std::string text(const Graph& g, std::int32_t i) {
    const Node& n = g.nodes[static_cast<std::size_t>(i)];
    const auto t = [&](std::int32_t j) { return text(g, j); };
    switch (n.op) {
    case Op::Number: {
        char buf[64];
        // Without a format, to_chars writes the shortest digits that read back as the same value,
        // whatever the locale.
        const auto res = std::to_chars(buf, buf + sizeof buf, n.value);
        return std::string(buf, res.ptr);
    }
    case Op::Neg:
        return "(-" + t(n.a) + ")";
    case Op::Add:
        return "(" + t(n.a) + "+" + t(n.b) + ")";
    case Op::Sub:
        return "(" + t(n.a) + "-" + t(n.b) + ")";
    case Op::Mul:
        return "(" + t(n.a) + "*" + t(n.b) + ")";
    case Op::Div:
        return "(" + t(n.a) + "/" + t(n.b) + ")";
    case Op::PowInt:
        return "(" + t(n.a) + "^" + std::to_string(n.power) + ")";
    case Op::Pow:
        return "(" + t(n.a) + "^" + t(n.b) + ")";
    case Op::PickMin:
        // Shows the comparison as evaluate makes it: b<a yields d, otherwise c. The parser does
        // not read this notation, which arises only in derivatives.
        return "(" + t(n.b) + "<" + t(n.a) + "?" + t(n.d) + ":" + t(n.c) + ")";
    case Op::PickMax:
        return "(" + t(n.b) + ">" + t(n.a) + "?" + t(n.d) + ":" + t(n.c) + ")";
    default:
        break;
    }
    for (const Variable& v : Variables)
        if (v.op == n.op) return v.name;
    // Two arguments are separated by ';', because a comma directly between digits would be read as
    // a decimal sign: min(1;2) stays two numbers.
    for (const Function& f : Functions)
        if (f.op == n.op)
            return std::string(f.name) + "(" + t(n.a) + (n.b >= 0 ? ";" + t(n.b) : "") + ")";
    return "?";
}

// The template bodies stand in this source file, so other files can link only to the instances
// listed here; a further policy needs its own lines for evaluate and step.
template void evaluate(const Graph&, const Inputs&, std::int32_t, std::int32_t,
                       xmath::Ext<xmath::Unchecked>*);
template void evaluate(const Graph&, const Inputs&, std::int32_t, std::int32_t,
                       xmath::Ext<xmath::Checked>*);
template maps::Point step(const Map&, const maps::Params&, maps::Point, std::int32_t,
                          xmath::Ext<xmath::Unchecked>*);
template maps::Point step(const Map&, const maps::Params&, maps::Point, std::int32_t,
                          xmath::Ext<xmath::Checked>*);

} // namespace formula
