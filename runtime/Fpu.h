// Floating-point fault detection: invalid operation, division by zero and overflow are read from
// the x87 status flags (where all checked arithmetic of the program runs) and turned into an
// FpError carrying the program's German message. Underflow and inexact results never count.
#pragma once

#include <exception>

namespace fpu {

enum class Fault { Invalid, DivByZero, Overflow };

class FpError : public std::exception {
  public:
    explicit FpError(Fault fault) : m_fault(fault) {}
    Fault fault() const { return m_fault; }
    const char* what() const noexcept override;

  private:
    Fault m_fault;
};

// x87 status word bits of the three faults.
constexpr unsigned short InvalidBit = 0x01;
constexpr unsigned short ZeroDivBit = 0x04;
constexpr unsigned short OverflowBit = 0x08;
constexpr unsigned short FaultBits = InvalidBit | ZeroDivBit | OverflowBit;

// Clears every sticky flag (x87 and SSE); called when a handler starts and before a replay.
void clear();

// Throws the fault of the status word; with several bits up (only possible where a stretch was
// tested as a whole) the order invalid, division, overflow is used.
[[noreturn]] void raise(unsigned short statusWord);

inline unsigned short statusWord() {
    unsigned short sw;
    asm volatile("fnstsw %0" : "=a"(sw)::"memory");
    return sw;
}

// Compiler barriers that pin a value: everything that produced it happens before, everything
// that uses it after. GCC does not model the floating-point flags, so these keep computations
// from being moved across a flag test.
inline void pin(long double& v) {
    asm volatile("" : "+t"(v));
}
inline void pin(double& v) {
    asm volatile("" : "+x"(v));
}
inline void pin(long long& v) {
    asm volatile("" : "+r"(v));
}

// Tests the flags once, after the computations of the given values and before their uses.
template <class... T>
inline unsigned short pendingAfter(T&... values) {
    (pin(values), ...);
    const unsigned short sw = statusWord();
    (pin(values), ...);
    return sw & FaultBits;
}

} // namespace fpu
