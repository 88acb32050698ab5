// What an orbit is: escaping, periodic (with its cycle and multipliers), chaotic or neither, and
// its two Lyapunov exponents, from the settings of the main window, in the run's own 80-bit
// arithmetic, so that the analysed orbit is the one the window draws. T transient steps from
// (xo, yo), then K analysed steps. A plain function of plain data: the window, the command line,
// the parameter plane and the orbit diagram call it alike.
#pragma once

#include "Depth.h"
#include "Maps.h"
#include "Settings.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace analysis {

// The depth of one analysis (the orbit analysis of the window looks at K = 100,000 steps), and
// how much of it is wanted.
struct Options : Depth {
    // What goes beyond the class, the period, lambda1 and its error: the second exponent, the
    // mean of ln|det J|, the running estimates, the cycle and its multipliers. The parameter
    // plane and the orbit diagram leave it out; the rest is the same bit for bit either way.
    bool full = true;

    Options() { steps = 100000; }
    explicit Options(const Depth& d, bool full = true) : Depth(d), full(full) {}
};

// An orbit is beyond this once |x| or |y| exceeds it.
constexpr double EscapeBound = 1e10;
constexpr int LargestPeriod = 64;
// lambda1's error comes from the means of this many batches of the K steps, each at least two
// steps long: with fewer steps there is no error.
constexpr int ErrorBatches = 20;

// The classes, decided in this order: escape; periodic (the orbit's end lies on a cycle, refined
// by Newton's method, within the tolerance); chaotic (lambda1 above the threshold by twice its
// error, the orbit bounded); converging (an attracting cycle near the orbit's end, not reached
// yet); quasiperiodic (a bounded orbit whose area does not grow and whose lambda1 is zero within
// the threshold, twice its error included); undecided, with the reason.
enum class OrbitClass : std::uint8_t {
    Escape,
    Periodic,
    Chaotic,
    Quasiperiodic,
    Converging,
    Undecided
};
constexpr int ClassCount = 6;

// Why an orbit is undecided: the error of lambda1 is too large for a statement; the orbit (or
// its area) still grows; it contracts, but no cycle near it was found; too few steps for an
// error; the parameter sits where a cycle loses its stability (a cycle near the orbit has a
// multiplier of modulus 1).
enum class Doubt : std::uint8_t { None, LargeError, Growing, NoSettling, FewSteps, Bifurcation };
constexpr int DoubtCount = 6;
// The reason as the data files write it: "large-error", "growing" ...; "" for none.
const char* doubtName(Doubt d);

// The class as the command line and the data files write it, and in German (short, for a
// legend).
const char* className(OrbitClass c);
QString germanClassName(OrbitClass c);

// An eigenvalue of a cycle's Jacobian product, and for a real one its eigenvector (unit
// length; 0, 0 for a complex pair): the direction in which the cycle attracts or repels at its
// first point.
struct Multiplier {
    double re = 0, im = 0;
    double dx = 0, dy = 0;
};

// Running estimates of the exponents after `step` analysed steps.
struct Estimate {
    std::int64_t step;
    double lambda1, lambda2;
};

// The kind of a cycle by its multipliers: a node, a saddle, a focus (a complex pair), a centre,
// or not hyperbolic (a multiplier of modulus 1), each with a flip where a multiplier is negative.
enum class CycleKind : std::uint8_t {
    None,
    StableNode,
    UnstableNode,
    Saddle,
    StableFocus,
    UnstableFocus,
    Centre,
    NonHyperbolic,
};
struct CycleType {
    CycleKind kind = CycleKind::None;
    bool flip = false;
    bool operator==(const CycleType& o) const { return kind == o.kind && flip == o.flip; }
};

struct Result {
    OrbitClass orbitClass = OrbitClass::Undecided;
    int period = 0;               // the smallest period, when periodic; converging: the one ahead
    Doubt doubt = Doubt::None;    // undecided: why
    CycleType cycleType;          // periodic and converging: the kind of the cycle
    bool transientChaos = false;  // chaotic in the first half of the K steps, settling after
    std::int64_t escapeStep = -1; // the step whose point is beyond the bound or faulted
    // Natural logarithms per step; NaN for an escape. -infinity where a tangent vector was
    // mapped onto nothing (a step through a point where the map is singular). Of a periodic
    // orbit those of its cycle: ln of its multipliers' moduli over the period.
    double lambda1 = 0, lambda2 = 0;
    // The error of each exponent: the standard error of the batch means, or half the difference
    // between the first and the second half of the K steps where that is larger; NaN with fewer
    // than 2 * ErrorBatches steps; 0 for a periodic orbit's. The lean analysis carries one
    // tangent vector: its lambda2 is the mean of ln |det J| less lambda1.
    double lambda1Error = 0, lambda2Error = 0;
    // The mean of ln|det J| along the same steps: lambda1 + lambda2 up to rounding (the
    // finite-time exponents'), and its error.
    double detLogMean = 0, detLogError = 0;
    // Periodic: the cycle refined by Newton from the orbit's end, the p points before it in the
    // orbit's order (the full analysis only).
    std::vector<maps::Point> cycle;
    // Periodic and converging: the eigenvalues of the product of the cycle's p Jacobians.
    std::array<Multiplier, 2> multipliers{};
    std::vector<Estimate> running; // at about 20 steps per decade
    std::int32_t transient = 0, steps = 0;
    maps::Point end{}; // where the orbit is after its last step (or where it escaped)
};

// What the window says of the class: "periodisch, Periode 2", "konvergiert gegen einen Zyklus
// der Periode 4, noch nicht erreicht", "unentschieden (der Fehler von λ1 ist zu groß)" ...
QString label(const Result& r);
// Why an orbit is undecided, in German ("der Fehler von λ1 ist zu groß").
QString doubtLabel(Doubt d);

// Empty for an orbit map; else why there is no analysis, in German.
QString refusal(MapKind kind);

// The analysis of entry kind's orbit with the settings; kind must be an orbit map. A set cancel
// flag ends it early (the result is then of no use).
Result analyse(MapKind kind, const Settings& s, const Options& o,
               const std::atomic<bool>* cancel = nullptr);

// The Kaplan-Yorke dimension of a chaotic orbit: 1 + lambda1 / |lambda2| while lambda1 + lambda2
// is negative, else 2; and its error from those of the exponents (0 where it is 2).
double kaplanYorke(double lambda1, double lambda2);
double kaplanYorkeError(double lambda1, double lambda2, double error1, double error2);

// The kind of a cycle by its multipliers, and in German ("stabiler Knoten", "Sattel", ...).
CycleType cycleTypeOf(const std::array<Multiplier, 2>& m);
QString cycleTypeText(CycleType t);
// A multiplier as the windows write it: "-1,92" or "0,5 − 0,3 i".
QString multiplierText(const Multiplier& m);
inline QString cycleType(const std::array<Multiplier, 2>& m) {
    return cycleTypeText(cycleTypeOf(m));
}

} // namespace analysis
