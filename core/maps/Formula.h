// A map typed by the user: two formulas x' = ..., y' = ... over x, y, the parameters a, b, c, d,
// the step number k and (in y' only) xn, the new x as stored. Parsed into a graph of operations,
// evaluated strictly in the order written in the run's 80-bit arithmetic, each new coordinate
// stored to double as the built-in maps store theirs, so that Henon typed as a formula gives
// Henon's orbit bit for bit. The Jacobian comes from differentiating the graph.
//
// A formula is data: its length and nesting are bounded, every error is a German message with
// its position, and nothing a user types can crash, hang or exhaust the program.
#pragma once

#include "ExtMath.h"
#include "Maps.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace formula {

// At most this many characters in one formula, and this many levels of nesting.
constexpr std::size_t LongestText = 2000;
constexpr int DeepestNesting = 60;
// At most this many operations with the derivatives: beyond, the formula is refused.
constexpr std::size_t MostNodes = 200000;

enum class Op : std::uint8_t {
    Number,
    X,
    Y,
    A,
    B,
    C,
    D,
    K,
    Xn,
    Neg,
    Add,
    Sub,
    Mul,
    Div,
    PowInt,
    Pow,
    Sin,
    Cos,
    Tan,
    Atan,
    Exp,
    Ln,
    Sqrt,
    Abs,
    Sign,
    Floor,
    Min,
    Max,
    // Derivatives of min and max: the derivative of the argument that min or max takes.
    PickMin,
    PickMax,
};

struct Node {
    Op op;
    long double value = 0;                       // Number
    std::int32_t power = 0;                      // PowInt
    std::int32_t a = -1, b = -1, c = -1, d = -1; // operands by index, earlier in the list
};

// A graph of operations in the order they are evaluated: every operand comes before its use.
struct Graph {
    std::vector<Node> nodes;
    // What one formula is: its last node of several.
    std::int32_t add(const Node& n);
};

// Where a formula went wrong: 1-based position in its text, and the German message.
struct Error {
    int position = 0;
    std::string message;
};

// Two formulas, parsed and differentiated.
struct Map {
    Graph graph;
    std::int32_t x = -1, y = -1;                             // x' and y'
    std::int32_t dxdx = -1, dxdy = -1, dydx = -1, dydy = -1; // the Jacobian
    std::int32_t jacobianEnd = -1;                           // the last node the Jacobian needs
    // Its determinant, after the Jacobian's nodes; whether it reads no input but the parameters
    // (Henon's -0.3, a map that keeps areas).
    std::int32_t determinant = -1;
    bool constantDeterminant = false;
    // Where it is constant, the nodes it is computed from, in their order (the determinant last).
    std::vector<std::int32_t> determinantNodes;
    unsigned uses = 0;  // a, b, c, d as catalogue::UsesA ...
    bool usesK = false; // the step number
    bool usesXn = false;
};

// The map of the two formulas, or the first error (in x' before y'; inY says in which).
struct Failure {
    Error error;
    bool inY = false;
};
std::variant<std::shared_ptr<const Map>, Failure> parse(std::string_view xText,
                                                        std::string_view yText);

// The derivatives of x' and y' by x and y into the map's graph (the Jacobian's nodes); false
// where they would pass MostNodes.
bool differentiate(Map& m);

// The values the operations work on, in the order of Op::X ... Op::Xn.
struct Inputs {
    long double x, y, a, b, c, d, k, xn;
};
// Whether the operation reads an input, and which.
constexpr bool isInput(Op op) {
    return op >= Op::X && op <= Op::Xn;
}
constexpr long double Inputs::*InputOf[] = {&Inputs::x, &Inputs::y, &Inputs::a, &Inputs::b,
                                            &Inputs::c, &Inputs::d, &Inputs::k, &Inputs::xn};
constexpr long double Inputs::*inputOf(Op op) {
    return InputOf[static_cast<int>(op) - static_cast<int>(Op::X)];
}

// Evaluates the nodes first ... last of the graph into values (indexed as the nodes), whose
// operands must have values already.
template <class K>
void evaluate(const Graph& g, const Inputs& in, std::int32_t first, std::int32_t last,
              xmath::Ext<K>* values);

// One step of the map: x' stored to double, then y' with xn that stored x'. scratch holds a
// value for each node of the graph.
template <class K>
maps::Point step(const Map& m, const maps::Params& p, maps::Point pt, std::int32_t k,
                 xmath::Ext<K>* scratch);
// The same at 80 bits: nothing stored to double (xn is x' as it is); a fault throws.
maps::WidePoint stepWide(const Map& m, const maps::Params& p, maps::WidePoint pt, std::int32_t k,
                         xmath::Ext<xmath::Checked>* scratch);

// The Jacobian at pt, where the step led to next.
maps::Jacobian jacobian(const Map& m, const maps::Params& p, maps::Point pt, maps::Point next,
                        std::int32_t k = 0);
// The same with a value for each node of the graph in scratch.
maps::Jacobian jacobian(const Map& m, const maps::Params& p, maps::Point pt, maps::Point next,
                        std::int32_t k, xmath::Ext<xmath::Unchecked>* scratch);

// The determinant of the Jacobian with these parameters where it is the same at every point;
// NaN where it is not.
long double determinant(const Map& m, const maps::Params& p);

// The graph as text (for tests and messages): fully parenthesised.
std::string text(const Graph& g, std::int32_t node);

} // namespace formula
