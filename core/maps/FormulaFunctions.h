// The functions of the formula language that have a domain, as the graph's evaluation and the
// compiled code both take them: outside its domain a function raises the x87 fault that its
// value stands for (division by zero for a pole such as ln 0, invalid operation beyond, such as
// ln of a negative number), as the arithmetic itself does, so that it is the map's fault,
// whichever way the step was taken. The C library's functions raise some of these in SSE's
// flags only, which the program does not read.
#pragma once

#include <cmath>
#include <limits>

namespace formula::functions {

// Each by an x87 operation on values the compiler cannot know.
inline void raiseInvalid() {
    volatile long double zero = 0;
    long double r = zero / zero;
    asm volatile("" : "+t"(r));
}
inline void raiseDivisionByZero() {
    volatile long double zero = 0;
    long double r = 1 / zero;
    asm volatile("" : "+t"(r));
}
inline void raiseOverflow() {
    volatile long double big = std::numeric_limits<long double>::max();
    long double r = big * big;
    asm volatile("" : "+t"(r));
}

// ln x: x > 0; ln 0 is a pole, below an invalid operation.
inline long double ln(long double x) {
    if (std::isnan(x) || x < 0) {
        raiseInvalid();
        return std::numeric_limits<long double>::quiet_NaN();
    }
    if (x == 0) {
        raiseDivisionByZero();
        return -std::numeric_limits<long double>::infinity();
    }
    return std::log(x);
}

// a^b for an exponent that is no whole number written in the formula: a negative base with an
// exponent that is no whole number is invalid, 0 to a negative power a pole, a finite power
// beyond the range an overflow.
inline long double pow(long double a, long double b) {
    if (std::isnan(a) || std::isnan(b) || (a < 0 && std::isfinite(b) && b != std::floor(b))) {
        raiseInvalid();
        return std::numeric_limits<long double>::quiet_NaN();
    }
    if (a == 0 && b < 0) {
        raiseDivisionByZero();
        return std::numeric_limits<long double>::infinity();
    }
    const long double r = std::pow(a, b);
    if (!std::isfinite(r) && std::isfinite(a) && std::isfinite(b)) raiseOverflow();
    return r;
}

// min and max: a NaN (which only a fault makes) is an invalid operation, as a comparison that
// signals would make it.
inline long double min(long double a, long double b) {
    if (std::isnan(a) || std::isnan(b)) {
        raiseInvalid();
        return std::numeric_limits<long double>::quiet_NaN();
    }
    return b < a ? b : a;
}
inline long double max(long double a, long double b) {
    if (std::isnan(a) || std::isnan(b)) {
        raiseInvalid();
        return std::numeric_limits<long double>::quiet_NaN();
    }
    return b > a ? b : a;
}

} // namespace formula::functions
