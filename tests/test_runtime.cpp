/*
 * Pins down the arithmetic beneath the maps: which operations report a fault and with which text,
 * how values are rounded, and what the elementary functions return at their limits. The checked
 * form turns a fault into a message, while the unchecked form leaves a processor flag that the
 * caller reads and clears. The last test swaps the clock source for a fake to check elapsed time
 * across the 32-bit wrap.
 */
#include "ExtMath.h"
#include "Fpu.h"
#include "Ticks.h"

#include "FaultOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using C = xmath::Ext<xmath::Checked>;

// Values the compiler cannot see, so nothing is folded at compile time.
volatile long double vZero = 0, vOne = 1, vHuge = 1e4000L, vTwo63 = 9223372036854775808.0L;
volatile double vMaxDouble = 1.7976931348623157e308;

TEST(Faults, EachFaultCarriesItsMessage) {
    EXPECT_EQ(faultOf([] { (void)(C(vOne) / C(vZero)); }), "Gleitkommadivision durch Null");
    EXPECT_EQ(faultOf([] { (void)(C(vZero) / C(vZero)); }), "Ungültige Gleitkommaoperation");
    // 1e4000 is finite in the extended format but far beyond double, so the conversion overflows.
    EXPECT_EQ(faultOf([] { (void)xmath::toDouble(C(vHuge)); }), "Gleitkommaüberlauf");
    EXPECT_EQ(faultOf([] { (void)xmath::round64(C(vTwo63)); }), "Ungültige Gleitkommaoperation");
    EXPECT_EQ(faultOf([] { (void)xmath::trunc64(C(-vTwo63 * 2)); }),
              "Ungültige Gleitkommaoperation");
    EXPECT_EQ(faultOf([] { (void)(C(vHuge) * C(vHuge) * C(vHuge)); }), "Gleitkommaüberlauf");
}

TEST(Faults, TheFirstFaultOfAnExpressionWins) {
    // 1/0 is infinite, and rounding infinity to an integer is invalid: division reported.
    EXPECT_EQ(faultOf([] { (void)xmath::round64(C(vOne) / C(vZero) * C(vOne)); }),
              "Gleitkommadivision durch Null");
    // An overflow to infinity, then infinity minus infinity.
    EXPECT_EQ(faultOf([] {
                  // The first product, 1e8000, already exceeds the extended limit of about
                  // 1.2e4932, so the overflow precedes the invalid subtraction.
                  const C inf = C(vHuge) * C(vHuge) * C(vHuge);
                  (void)(inf - inf);
              }),
              "Gleitkommaüberlauf");
}

TEST(Faults, UnderflowAndInexactNeverCount) {
    EXPECT_EQ(faultOf([] { (void)xmath::toDouble(C(1e-4000L) * C(vOne)); }), "");
    EXPECT_EQ(faultOf([] { (void)xmath::toDouble(C(vOne) / C(3)); }), "");
    EXPECT_EQ(faultOf([] { (void)xmath::toDouble(C(vMaxDouble)); }), "");
}

TEST(Faults, TheUncheckedFormRaisesTheFlagForTheCallerToTest) {
    fpu::clear();
    using U = xmath::Ext<xmath::Unchecked>;
    long double r = (U(vOne) / U(vZero)).v;
    EXPECT_EQ(fpu::pendingAfter(r), fpu::ZeroDivBit);
    fpu::clear();
    // The result is still infinite; only the flags count, not the value.
    EXPECT_EQ(fpu::pendingAfter(r), 0);
}

TEST(ExtMath, RoundsToAPowerOfTen) {
    struct Case {
        double v;
        int k;
        double expected;
    };
    // Ties go to the even multiple: 25 at 10^1 gives 20, and both 0.0015 and 0.0025 give 0.002.
    const Case cases[] = {
        {0.95, -1, 0.9},     {2.5, 0, 2},      {3.5, 0, 4},      {25, 1, 20},
        {0.16, -1, 0.2},     {10.5, 1, 10},    {190, 2, 200},    {9999, 3, 10000},
        {0.0006, -3, 0.001}, {0.0005, -3, 0},  {-0.3, -3, -0.3}, {1.5e-3, -3, 0.002},
        {2.5e-3, -3, 0.002}, {-0.1, -3, -0.1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xmath::roundToPow10(c.v, c.k), c.expected) << c.v << " at 10^" << c.k;
    // Scaling gives 1e17 * 100 = 1e19, which no signed 64-bit integer holds.
    EXPECT_EQ(faultOf([] { (void)xmath::roundToPow10(1e17, -2); }),
              "Ungültige Gleitkommaoperation");
}

TEST(ExtMath, Primitives) {
    EXPECT_EQ(xmath::signOf(-0.0), 0);
    EXPECT_EQ(xmath::signOf(0.0), 0);
    EXPECT_EQ(xmath::signOf(-4.9406564584124654e-324), -1);
    EXPECT_EQ(xmath::signOf(3.0), 1);
    EXPECT_EQ(xmath::trunc64(C(-2.9L)), -2);
    EXPECT_EQ(xmath::round64(C(2.5L)), 2);
    EXPECT_EQ(xmath::round64(C(-3.5L)), -4);
    // At a magnitude of 2^63 both functions return 0, even the cosine, and raise no fault.
    EXPECT_EQ(xmath::sin(C(vTwo63)).v, 0);
    EXPECT_EQ(xmath::cos(C(-vTwo63)).v, 0);
    EXPECT_NEAR(static_cast<double>(xmath::sin(C(0.5L)).v), std::sin(0.5), 1e-16);
    EXPECT_NEAR(static_cast<double>(xmath::cos(C(0.5L)).v), std::cos(0.5), 1e-16);
    // The ratio measures relative error, since exp(-700) is about 1e-304. Neighbours of 1.0 are at
    // least 1.1e-16 away, so within 1e-17 the ratio must round to exactly 1.
    for (const long double z : {1.0L, -1.5L, 0.0L, 20.25L, -700.0L, 709.5L})
        EXPECT_NEAR(static_cast<double>(xmath::exp(C(z)).v / std::exp(z)), 1.0, 1e-17) << double(z);
    EXPECT_EQ(xmath::exp(C(0.0L)).v, 1.0L);
    EXPECT_EQ(faultOf([] { (void)xmath::exp(C(vOne * 12000)); }), "Gleitkommaüberlauf");
    // exp(710) is about 2.2e308: it fits the extended format and overflows only on conversion to
    // double.
    EXPECT_EQ(faultOf([] { (void)xmath::toDouble(xmath::exp(C(vOne * 710))); }),
              "Gleitkommaüberlauf");
    EXPECT_EQ(faultOf([] { (void)xmath::exp(C(-vOne * 12000)); }), "");
}

std::uint32_t fakeNow = 0;
std::uint32_t fakeTicks() {
    return fakeNow;
}

TEST(Ticks, ReplaceableAndWrapping) {
    ticks::setSource(fakeTicks);
    fakeNow = 0xFFFFFF00u;
    const std::uint32_t start = ticks::now();
    fakeNow = 0x00000010u;
    // Unsigned subtraction works across the wrap: 0x100 ticks up to zero plus 0x10 after it.
    EXPECT_EQ(ticks::now() - start, 0x110u);
    // The source is global, so the fake must be taken out again before other code reads the clock.
    ticks::setSource(nullptr);
    const std::uint32_t a = ticks::now();
    EXPECT_LE(ticks::now() - a, 1000u);
}

} // namespace
