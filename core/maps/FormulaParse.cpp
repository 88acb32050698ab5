// The language of the formulas: a recursive descent over each text into the graph, German errors
// with their place; and the graph written back as text.
#include "Formula.h"

#include "Catalogue.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace formula {

// Hands back an index, not a reference: the vector may move its nodes as it grows, so the rest of
// the code names nodes by index. The parser creates a node after its operands, so the operands it
// gives a node have smaller indexes than the node itself.
std::int32_t Graph::add(const Node& n) {
    nodes.push_back(n);
    return static_cast<std::int32_t>(nodes.size() - 1);
}

namespace {

// One table row serves three readers: reserved() blocks the name for helpers, name() parses the
// call with it, and text() looks the operation up backwards. The argument count is 1 or 2, and
// name() asks for a separator only at 2.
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
// Names are compared exactly, so upper case is different: "X" is no variable and is free as a
// helper name. "xn" is accepted only while the formula for y' is parsed.
constexpr Variable Variables[] = {{"x", Op::X}, {"y", Op::Y}, {"a", Op::A}, {"b", Op::B},
                                  {"c", Op::C}, {"d", Op::D}, {"k", Op::K}, {"xn", Op::Xn}};

// Carries nothing itself. fail() stores place and message in the Parser before throwing, and
// parse() reads them from there, which is why the Parser is declared outside the try block.
class ParseFailed {};

// A name defined before a formula ("t = 1 + x*x;"), and the node of its value.
struct Helper {
    std::string name;
    // An index into the graph that both formulas share, so a helper from x' stays valid in y'.
    // Each use returns this same index; the expression is not copied.
    std::int32_t node;
};

// Plain ASCII ranges, independent of the locale. An umlaut is no letter here and ends up in the
// message for an unexpected character.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Recursive descent over one formula: definitions of helper names, then sums of products of
// powers of signed primaries.
class Parser {
  public:
    // Keeps a view of the text and references to the graph and the helpers, so all three must
    // outlive the parser.
    Parser(std::string_view text, Graph& g, bool inY, std::vector<Helper>& helpers)
        : m_text(text), m_g(g), m_inY(inY), m_helpers(helpers) {}

    std::int32_t formula() {
        skipBlanks();
        if (m_at == m_text.size()) fail(1, "Die Formel ist leer");
        // Each call consumes one "name = value;" and the loop stops at the first text that has no
        // such form, which must then be the formula itself.
        while (definition()) {
        }
        skipBlanks();
        if (m_at == m_text.size())
            fail(position(), "Nach den Definitionen fehlt die Formel selbst");
        const std::int32_t n = sum(0);
        skipBlanks();
        // sum() stops at the first character it cannot use, so anything left over is an error. A
        // ')' gets its own message because no open parenthesis is waiting for it at this level.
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
    // Counts from 1 and in bytes, not characters: after "x²", which takes three bytes, the next
    // position is 4.
    int position() const { return static_cast<int>(m_at) + 1; }
    // The name that begins at i (letters, digits, '_', not a digit first); empty for none.
    std::string wordAt(std::size_t i) const {
        if (i >= m_text.size() || !isLetter(m_text[i])) return {};
        std::size_t end = i;
        while (end < m_text.size() && (isLetter(m_text[end]) || isDigit(m_text[end])))
            ++end;
        return std::string(m_text.substr(i, end - i));
    }
    // name() looks up functions, constants and variables before helpers, so a helper with one of
    // these names could not be reached. Refusing it at its definition keeps every helper usable.
    bool reserved(const std::string& word) const {
        for (const Function& f : Functions)
            if (word == f.name) return true;
        for (const Variable& v : Variables)
            if (word == v.name) return true;
        return word == "pi" || word == "e" || word == "mod";
    }
    // The pointer goes into the helper vector and holds only until the next definition is added;
    // callers use it at once.
    const Helper* helper(const std::string& word) const {
        for (const Helper& h : m_helpers)
            if (h.name == word) return &h;
        return nullptr;
    }
    // "NAME = EXPR;" at the cursor: its value joins the helpers, seen by what follows and by the
    // formula for y'. False, the cursor unmoved, where the text goes on otherwise.
    bool definition() {
        skipBlanks();
        const std::string word = wordAt(m_at);
        if (word.empty()) return false;
        // Looks ahead with its own index, because a name may also begin the formula: in "t + 1" no
        // '=' follows and the cursor has to stay before "t".
        std::size_t after = m_at + word.size();
        while (after < m_text.size() && (m_text[after] == ' ' || m_text[after] == '\t'))
            ++after;
        if (after >= m_text.size() || m_text[after] != '=') return false;
        const int at = position();
        if (reserved(word))
            fail(at, "'" + word + "' ist schon vergeben und lässt sich nicht neu definieren");
        if (helper(word)) fail(at, "'" + word + "' ist schon definiert");
        m_at = after + 1;
        const std::int32_t value = sum(0);
        if (!take(';')) fail(position(), "Nach der Definition von '" + word + "' fehlt ein ';'");
        // Added only after its value is parsed, so "t = t + 1;" fails with an unknown name instead
        // of referring to itself.
        m_helpers.push_back({word, value});
        return true;
    }
    // After an operand: another one right behind it ("2x", "(a)(b)") is a product without its
    // '*', which the language does not guess.
    void noImplicitProduct(std::size_t begin) {
        skipBlanks();
        if (m_at >= m_text.size()) return;
        const char c = m_text[m_at];
        // A '.' counts as the start of an operand only with a digit behind it, as in "x.5"; a lone
        // point is left to the general message about an unexpected character.
        const bool point = c == '.' && m_at + 1 < m_text.size() && isDigit(m_text[m_at + 1]);
        if (!isLetter(c) && !isDigit(c) && !point && c != '(') return;
        std::string before(m_text.substr(begin, m_at - begin));
        while (!before.empty() && (before.back() == ' ' || before.back() == '\t'))
            before.pop_back();
        std::string next = wordAt(m_at);
        if (next.empty()) {
            std::size_t end = m_at;
            while (end < m_text.size() && (isDigit(m_text[end]) || m_text[end] == '.'))
                ++end;
            next = end > m_at ? std::string(m_text.substr(m_at, end - m_at)) : std::string(1, c);
        }
        fail(position(), "Zwischen '" + before + "' und '" + next +
                             "' fehlt ein Rechenzeichen; ein Produkt schreibt man mit '*': " +
                             before + "*" + next);
    }
    void skipBlanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t'))
            ++m_at;
    }
    // The character at the position, as the user sees it (a whole UTF-8 sequence).
    std::string shown() const {
        // Needs a character at the cursor; both callers have ruled out the end of the text. Bytes
        // of the form 10xxxxxx continue a UTF-8 sequence, so "²" is quoted whole and not cut after
        // its first byte.
        std::size_t end = m_at + 1;
        while (end < m_text.size() && (static_cast<unsigned char>(m_text[end]) & 0xC0) == 0x80)
            ++end;
        return "'" + std::string(m_text.substr(m_at, end - m_at)) + "'";
    }
    // Blanks are skipped even when the character does not match, so an error reported next points
    // at the following visible character.
    bool take(char c) {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Bounds the parser's own recursion, so a text of many '(' or '-' cannot exhaust the stack. A
    // depth equal to the limit is still accepted. Long sums add no depth, since they are read in a
    // loop.
    void deeper(int depth) {
        if (depth > DeepestNesting)
            fail(position(), "Die Formel ist zu tief geschachtelt (höchstens " +
                                 std::to_string(DeepestNesting) + " Ebenen)");
    }
    // An operand of -1 means there is none; text() relies on this to tell one argument from two.
    std::int32_t node(Op op, std::int32_t a = -1, std::int32_t b = -1) {
        Node n{op};
        n.a = a, n.b = b;
        return m_g.add(n);
    }

    // depth: how many parentheses, function calls, signs and exponents enclose the part.
    std::int32_t sum(int depth) {
        deeper(depth);
        std::int32_t left = product(depth);
        for (;;) {
            // The result so far becomes the left operand, so equal ranks group from the left:
            // 7-3-2 is (7-3)-2 = 2.
            if (take('+'))
                left = node(Op::Add, left, product(depth));
            else if (take('-'))
                left = node(Op::Sub, left, product(depth));
            else
                return left;
        }
    }
    std::int32_t product(int depth) {
        skipBlanks();
        std::size_t begin = m_at;
        std::int32_t left = signedPower(depth);
        for (;;) {
            // Checked after every operand, the last one included, so a missing '*' is reported
            // here rather than as a missing ')' or a stray character further out.
            noImplicitProduct(begin);
            const bool times = take('*');
            if (!times && !take('/')) return left;
            skipBlanks();
            begin = m_at;
            // Groups from the left like sum(): 8/4/2 is (8/4)/2 = 1. The right side is a
            // signedPower(), so "2*-x" needs no parentheses.
            left = node(times ? Op::Mul : Op::Div, left, signedPower(depth));
        }
    }
    // -x^2 is -(x^2), as written on paper.
    std::int32_t signedPower(int depth) {
        deeper(depth);
        // The sign encloses the whole power because the recursion reaches power() only after the
        // signs are read. Each sign counts as one level of depth.
        if (take('-')) return node(Op::Neg, signedPower(depth + 1));
        if (take('+')) return signedPower(depth + 1);
        return power(depth);
    }
    // x^y^z is x^(y^z); a whole-number exponent is repeated multiplication, exactly as x*x.
    std::int32_t power(int depth) {
        const std::int32_t base = primary(depth);
        // x² and x³, as written on paper.
        for (const auto& [sign, exponent] : {std::pair{"\u00b2", 2}, std::pair{"\u00b3", 3}})
            if (m_text.substr(m_at, 2) == sign) {
                // Both signs are two bytes in UTF-8. They are compared at the cursor before blanks
                // are skipped, so they must touch their operand, and the function returns without
                // looking for a further '^'.
                m_at += 2;
                Node n{Op::PowInt};
                n.a = base;
                n.power = exponent;
                return m_g.add(n);
            }
        if (!take('^')) return base;
        skipBlanks();
        const std::size_t exponentAt = m_at;
        // Going through signedPower() allows "x^-2" and, since that calls power() again, makes a
        // chain of '^' group from the right.
        const std::int32_t exponent = signedPower(depth + 1);
        // This reference and `number` point into the node vector and hold only until the next
        // add(), so the exponent is read out before the new node is added.
        const Node& e = m_g.nodes[static_cast<std::size_t>(exponent)];
        const Node* number = &e;
        bool negative = false;
        if (e.op == Op::Neg) {
            number = &m_g.nodes[static_cast<std::size_t>(e.a)];
            negative = true;
        }
        // Only a plain number, or one under a single minus, qualifies: "x^-2" gives a Neg over 2
        // and so the power -2, "x^64" still counts, while "x^65" and "x^0.5" become Pow. The
        // exponent's own nodes stay in the graph although the PowInt does not refer to them.
        if (number->op == Op::Number && number->value == std::floor(number->value) &&
            std::fabs(number->value) <= 64) {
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
            // Remembered so that a missing ')' is reported at its '(' and not at the end of the
            // text, where it is noticed.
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
        // A comma is decimal only directly between digits: "1,5" is one number, but in "max(1, 5)"
        // the blank leaves it as the separator. The flag is kept for the error message of the
        // two-argument functions.
        const bool comma =
            m_at < m_text.size() && m_text[m_at] == ',' && !digits.empty() && isDigit(m_at + 1);
        if (m_at < m_text.size() &&
            (m_text[m_at] == '.' ||
             (m_text[m_at] == ',' && !digits.empty() && isDigit(m_at + 1)))) {
            digits += '.';
            // Either sign is stored as '.', the only decimal mark from_chars() reads.
            ++m_at;
            while (isDigit(m_at))
                digits += m_text[m_at++];
        }
        if (digits == ".") fail(at, "Ein Punkt ohne Ziffern ist keine Zahl");
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            // Looks ahead before taking the 'e': without a digit behind it, as in "2e", the letter
            // stays unread and is then reported as a missing operator.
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
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // Out of range either way: beyond the largest long double, or nearer to 0 than the
        // smallest.
        const std::size_t e = digits.find('e');
        // from_chars() gives the same error code for both directions, so the sign of the exponent
        // chooses the wording: "1e-5000" is too near 0, "1e5000" too large.
        const bool tiny = e != std::string::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        if (res.ec == std::errc::result_out_of_range || !std::isfinite(v))
            fail(at, "Die Zahl " + digits + (tiny ? " ist zu nahe an 0" : " ist zu groß"));
        if (res.ec != std::errc() || res.ptr != digits.data() + digits.size())
            fail(at, "Die Zahl " + digits + " lässt sich nicht lesen");
        Node n{Op::Number};
        n.value = v;
        const std::int32_t i = m_g.add(n);
        // `at` counts from 1, hence the -1 for the offset. The text is kept as typed, with its
        // comma, for name() to quote.
        if (comma) m_commaNumber = {i, std::string(m_text.substr(at - 1, m_at - (at - 1)))};
        return i;
    }
    // Takes the longest run of letters, digits and '_', so "xy" is one unknown name and not x
    // times y.
    std::int32_t name(int depth) {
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
                if (!take(';') && !take(',')) {
                    // "max(1,5)": the comma between digits is the decimal one.
                    if (m_commaNumber.first == first) {
                        const std::string& typed = m_commaNumber.second;
                        const std::size_t at = typed.find(',');
                        fail(position(), word + " braucht zwei Argumente; '" + typed +
                                             "' ist eine Zahl mit Dezimalkomma. Zwischen die "
                                             "Argumente gehört ';', etwa " +
                                             word + "(" + typed.substr(0, at) + "; " +
                                             typed.substr(at + 1) + ")");
                    }
                    fail(position(), word + " braucht zwei Argumente, getrennt durch ';' oder ','");
                }
                second = sum(depth + 1);
            }
            if (!take(')')) {
                if (f.arguments == 1 && (take(',') || take(';')))
                    fail(position() - 1, word + " nimmt nur ein Argument");
                fail(position(), "Hier fehlt die ')' von " + word);
            }
            return node(f.op, first, second);
        }
        if (word == "mod") {
            // mod(u; v) = u - v*floor(u/v), the remainder with the sign of v, taken as written.
            if (!take('(')) fail(position(), "mod braucht seine Argumente in Klammern: mod(u; v)");
            const std::int32_t u = sum(depth + 1);
            if (!take(';') && !take(','))
                fail(position(), "mod braucht zwei Argumente, getrennt durch ';' oder ','");
            const std::int32_t v = sum(depth + 1);
            if (!take(')')) fail(position(), "Hier fehlt die ')' von mod");
            // u and v are each used twice by index, not copied. For u = -7 and v = 3 the quotient
            // is about -2.33, its floor -3, and the result -7 + 9 = 2.
            return node(Op::Sub, u, node(Op::Mul, v, node(Op::Floor, node(Op::Div, u, v))));
        }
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
            if (v.op == Op::Xn && !m_inY)
                fail(at, "xn, das neue x, gibt es nur in der Formel für y'");
            // Recorded per parser; parse() merges it into the map's flag. Only y' can get this
            // far, as the check above ends the parse of x'.
            if (v.op == Op::Xn) m_usedXn = true;
            return node(v.op);
        }
        if (const Helper* h = helper(word)) return h->node;
        fail(at, "Unbekannter Name '" + word + "'");
    }

    std::string_view m_text;
    Graph& m_g;
    bool m_inY;
    std::vector<Helper>& m_helpers;
    std::size_t m_at = 0;
    Error m_error;
    bool m_usedXn = false;
    // The last number written with a decimal comma: its node and its text.
    std::pair<std::int32_t, std::string> m_commaNumber{-1, {}};
};

} // namespace

// Both texts go into one graph, x' first, and the first error ends the work, so a failure in y'
// means that x' was read without one. The bool in a Failure tells which text the place belongs to.
std::variant<std::shared_ptr<const Map>, Failure> parse(std::string_view xText,
                                                        std::string_view yText) {
    auto m = std::make_shared<Map>();
    std::vector<Helper> helpers; // those of x' are seen in y' too
    for (const bool inY : {false, true}) {
        const std::string_view text = inY ? yText : xText;
        // Tested before any parsing and in bytes. The reported place is the first byte beyond the
        // limit.
        if (text.size() > LongestText)
            return Failure{
                {static_cast<int>(LongestText) + 1,
                 "Die Formel ist zu lang (höchstens " + std::to_string(LongestText) + " Zeichen)"},
                inY};
        Parser p(text, m->graph, inY, helpers);
        try {
            (inY ? m->y : m->x) = p.formula();
        } catch (const ParseFailed&) {
            return Failure{p.error(), inY};
        }
        m->usesXn = m->usesXn || p.usedXn();
    }
    // Runs over all nodes, not just those reached from the two results, so a parameter named only
    // in an otherwise unused helper counts as used. It comes before differentiate(), so the flags
    // depend on the typed formulas alone.
    for (const Node& n : m->graph.nodes) {
        if (n.op == Op::A) m->uses |= catalogue::UsesA;
        if (n.op == Op::B) m->uses |= catalogue::UsesB;
        if (n.op == Op::C) m->uses |= catalogue::UsesC;
        if (n.op == Op::D) m->uses |= catalogue::UsesD;
        if (n.op == Op::K) m->usesK = true;
    }
    // A failure here belongs to no place in the text, so it is reported at position 1 of the
    // formula for x'.
    if (!differentiate(*m))
        return Failure{{1, "Die Ableitungen der Formeln werden zu groß"}, false};
    return std::shared_ptr<const Map>(std::move(m));
}

// Each operation gets its own parentheses, so the text needs no rules of precedence. A node shared
// by several others is written out in full at each use, which can make the text much longer than
// the graph.
std::string text(const Graph& g, std::int32_t i) {
    const Node& n = g.nodes[static_cast<std::size_t>(i)];
    const auto t = [&](std::int32_t j) { return text(g, j); };
    switch (n.op) {
    case Op::Number: {
        char buf[64];
        // Without a precision, to_chars() writes the shortest digits that read back to exactly the
        // same long double, and these fit the buffer.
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
        // The parser creates neither this operation nor PickMax and does not read the '?' form
        // back. When the comparison is false, the part after ':' is the one chosen, which includes
        // a comparison with NaN.
        return "(" + t(n.b) + "<" + t(n.a) + "?" + t(n.d) + ":" + t(n.c) + ")";
    case Op::PickMax:
        return "(" + t(n.b) + ">" + t(n.a) + "?" + t(n.d) + ":" + t(n.c) + ")";
    default:
        break;
    }
    for (const Variable& v : Variables)
        if (v.op == n.op) return v.name;
    // Arguments are separated by ';' because "min(1,5)" would be read back as the single number
    // 1.5.
    for (const Function& f : Functions)
        if (f.op == n.op)
            return std::string(f.name) + "(" + t(n.a) + (n.b >= 0 ? ";" + t(n.b) : "") + ")";
    return "?";
}

} // namespace formula
