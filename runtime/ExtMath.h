// Extended-precision arithmetic with fault detection. Ext<K> wraps an x87 long double; with the
// policy Checked every operation tests the flags right after itself, so the first faulting
// operation throws; with Unchecked the same formulas compile to bare arithmetic and the caller
// tests the flags once for a whole stretch (and replays it Checked on a hit).
#pragma once

#include "Fpu.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace xmath {

struct Checked {
    static void after(long double& v) {
        unsigned short sw;
        asm volatile("fnstsw %0" : "=a"(sw), "+t"(v));
        if (sw & fpu::FaultBits) fpu::raise(sw);
    }
    static void after(double& v) {
        unsigned short sw;
        asm volatile("fnstsw %0" : "=a"(sw), "+m"(v));
        if (sw & fpu::FaultBits) fpu::raise(sw);
    }
    static void after(long long& v) {
        unsigned short sw;
        asm volatile("fnstsw %0" : "=a"(sw), "+r"(v));
        if (sw & fpu::FaultBits) fpu::raise(sw);
    }
};

struct Unchecked {
    static void after(long double&) {}
    static void after(double&) {}
    static void after(long long&) {}
};

template <class K>
struct Ext {
    long double v;
    Ext() : v(0) {}
    Ext(long double x) : v(x) {}
};

template <class K>
inline Ext<K> operator+(Ext<K> a, Ext<K> b) {
    long double r = a.v + b.v;
    K::after(r);
    return r;
}
template <class K>
inline Ext<K> operator-(Ext<K> a, Ext<K> b) {
    long double r = a.v - b.v;
    K::after(r);
    return r;
}
template <class K>
inline Ext<K> operator*(Ext<K> a, Ext<K> b) {
    long double r = a.v * b.v;
    K::after(r);
    return r;
}
template <class K>
inline Ext<K> operator/(Ext<K> a, Ext<K> b) {
    long double r = a.v / b.v;
    K::after(r);
    return r;
}

// Stores a value: rounding to double, an overflow beyond the double range.
template <class K>
inline double toDouble(Ext<K> a) {
    double d = static_cast<double>(a.v);
    K::after(d);
    return d;
}

// Rounds to the nearest 64-bit integer, ties to even; out of range is an invalid operation.
template <class K>
inline long long round64(Ext<K> a) {
    long long r;
    asm("fistpll %0" : "=m"(r) : "t"(a.v) : "st");
    K::after(r);
    return r;
}

// Truncates toward zero to a 64-bit integer; out of range is an invalid operation.
template <class K>
inline long long trunc64(Ext<K> a) {
    long long r;
    asm("fisttpll %0" : "=m"(r) : "t"(a.v) : "st");
    K::after(r);
    return r;
}

inline long double absX(long double v) {
    return std::fabs(v);
}

template <class K>
inline Ext<K> abs(Ext<K> a) {
    return absX(a.v);
}

template <class K>
inline Ext<K> sqrt(Ext<K> a) {
    long double r = a.v;
    asm("fsqrt" : "+t"(r));
    K::after(r);
    return r;
}

// -1, 0 or +1 from the bits alone: +0 and -0 give 0. Branch-free, since the sign of an orbit's
// coordinate is as good as random. The maps take the sign of a stored double, whose bits the
// widened value shares.
inline int signOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int negative = static_cast<int>(bits >> 63);
    const int nonzero = (bits << 1) != 0;
    return (1 - 2 * negative) * nonzero;
}

constexpr long double TwoPow63 = 9223372036854775808.0L;

// The processor's sine and cosine; an argument of magnitude 2^63 or more gives 0.
template <class K>
inline Ext<K> sin(Ext<K> a) {
    if (!(absX(a.v) < TwoPow63)) return 0.0L;
    long double r = a.v;
    asm("fsin" : "+t"(r));
    K::after(r);
    return r;
}

template <class K>
inline Ext<K> cos(Ext<K> a) {
    if (!(absX(a.v) < TwoPow63)) return 0.0L;
    long double r = a.v;
    asm("fcos" : "+t"(r));
    K::after(r);
    return r;
}

// e^z as 2^(z*log2 e): integer and fraction part of the power, f2xm1 on the fraction, fscale by
// the integer; beyond the extended range an overflow.
template <class K>
inline Ext<K> exp(Ext<K> a) {
    long double r = a.v;
    asm("fldl2e\n\t"
        "fmulp\n\t"
        "fld %%st(0)\n\t"
        "frndint\n\t"
        "fsubr %%st, %%st(1)\n\t"
        "fxch %%st(1)\n\t"
        "f2xm1\n\t"
        "fld1\n\t"
        "faddp\n\t"
        "fscale\n\t"
        "fstp %%st(1)"
        : "+t"(r)
        :
        : "st(1)", "st(2)");
    K::after(r);
    return r;
}

// 10^k as a double: exact for k >= 0, and for k < 0 the double nearest to 10^k (from the
// reciprocal formed at extended precision).
inline double powerOfTen(int k) {
    long double p = 1;
    for (int i = 0; i < (k < 0 ? -k : k); ++i)
        p *= 10;
    return static_cast<double>(k < 0 ? 1 / p : p);
}

// v rounded to a multiple of 10^k (k from -3 to 3): the quotient by the factor kept at extended
// precision, rounded to a whole number with ties to even, multiplied back and stored as double.
template <class K = Checked>
inline double roundToPow10(double v, int k) {
    const Ext<K> f = powerOfTen(k);
    const Ext<K> q = Ext<K>(v) / f;
    const long long m = round64(q);
    return toDouble(Ext<K>(static_cast<long double>(m)) * f);
}

} // namespace xmath
