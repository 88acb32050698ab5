#include "Fpu.h"

#include <cfenv>

namespace fpu {

const char* FpError::what() const noexcept {
    switch (m_fault) {
    case Fault::Invalid:
        return "Ungültige Gleitkommaoperation";
    case Fault::DivByZero:
        return "Gleitkommadivision durch Null";
    case Fault::Overflow:
        break;
    }
    return "Gleitkommaüberlauf";
}

void clear() {
    // The SSE unit's flags where one is up, then the x87's: the same as feclearexcept, which
    // stores and loads the x87's whole environment for it, a few hundred times slower.
    unsigned int csr = 0;
    asm volatile("stmxcsr %0" : "=m"(csr)::"memory");
    if (csr & FE_ALL_EXCEPT) {
        csr &= ~static_cast<unsigned int>(FE_ALL_EXCEPT);
        asm volatile("ldmxcsr %0" ::"m"(csr) : "memory");
    }
    asm volatile("fnclex" ::: "memory");
}

// Callers test the flags first: a word without fault bits would still throw, as Overflow.
void raise(unsigned short statusWord) {
    if (statusWord & InvalidBit) throw FpError(Fault::Invalid);
    if (statusWord & ZeroDivBit) throw FpError(Fault::DivByZero);
    throw FpError(Fault::Overflow);
}

} // namespace fpu
