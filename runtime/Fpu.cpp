/*
 * Turns x87 status bits into a thrown FpError with its German message, and resets the sticky
 * flags.
 */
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
    std::feclearexcept(FE_ALL_EXCEPT);
    asm volatile("fnclex" ::: "memory");
}

// Callers test the flags first: a word without fault bits would still throw, as Overflow.
void raise(unsigned short statusWord) {
    if (statusWord & InvalidBit) throw FpError(Fault::Invalid);
    if (statusWord & ZeroDivBit) throw FpError(Fault::DivByZero);
    throw FpError(Fault::Overflow);
}

} // namespace fpu
