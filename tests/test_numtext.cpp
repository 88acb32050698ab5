/*
 * Checks the conversion between numbers and their text with tables of inputs and expected results.
 * Reals are written and read with both a comma and a point as separator, integers are read in
 * decimal and hexadecimal, and a value is shortened within a tolerance. The readers return whether
 * the text is valid and deliver the number through a reference, so values are compared only after
 * success. One test chains writer and reader at the top of the double range, where rounding up
 * would give a text that cannot be read back.
 */
#include "NumText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The value is a long double so that literals with the L suffix keep their extra digits where that
// type is wider than double.
struct FormatCase {
    long double value;
    const char* comma;
    const char* point;
};

TEST(NumText, FormatsRealsInTheGeneralFormat) {
    // The rows straddle the limits of plain notation: 1e-4 and fifteen whole digits stay plain,
    // 1e-5 and 1e15 take an exponent. The choice follows the rounding to 15 digits:
    // 999999999999999.5 becomes 1E15, while 99999999999999.96 becomes 100000000000000. Negative
    // zero loses its sign.
    const FormatCase cases[] = {
        {-0.1L, "-0,1", "-0.1"},
        {1.5, "1,5", "1.5"},
        {200000, "200000", "200000"},
        {1e-5, "1E-5", "1E-5"},
        {1e-4, "0,0001", "0.0001"},
        {1e15, "1E15", "1E15"},
        {999999999999999.0, "999999999999999", "999999999999999"},
        {1.0 / 3.0, "0,333333333333333", "0.333333333333333"},
        {2.5e20, "2,5E20", "2.5E20"},
        {0.0, "0", "0"},
        {-0.0, "0", "0"},
        {std::numeric_limits<double>::infinity(), "INF", "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
        {0.02, "0,02", "0.02"},
        {-118, "-118", "-118"},
        {1.684, "1,684", "1.684"},
        {0.00012345678901234567L, "0,000123456789012346", "0.000123456789012346"},
        {99999999999999.96L, "100000000000000", "100000000000000"},
        {2.5e-324, "4,94065645841247E-324", "4.94065645841247E-324"},
        {999999999999999.5L, "1E15", "1E15"},
        {-2147483648.0L, "-2147483648", "-2147483648"},
        // Rounding the largest doubles would leave the double range: toward zero instead.
        {1.7976931348623157e308, "1,79769313486231E308", "1.79769313486231E308"},
        {-1.7976931348623157e308, "-1,79769313486231E308", "-1.79769313486231E308"},
        {1.7976931348623151e308, "1,79769313486231E308", "1.79769313486231E308"},
        {1.7976931348623149e308, "1,79769313486231E308", "1.79769313486231E308"},
        {1.2345678901234567e308, "1,23456789012346E308", "1.23456789012346E308"},
        {4.9406564584124654e-324, "4,94065645841247E-324", "4.94065645841247E-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numtext::formatReal(c.value, ','), c.comma) << double(c.value);
        EXPECT_EQ(numtext::formatReal(c.value, '.'), c.point) << double(c.value);
    }
    // Fewer digits for the readouts of the analyses.
    EXPECT_EQ(numtext::formatReal(0.4193606052690629, ',', 6), "0,419361");
    // Three digits give 1.00E-5, and the trailing zeros are dropped.
    EXPECT_EQ(numtext::formatReal(-1.0031978782939814e-05, ',', 3), "-1E-5");
    EXPECT_EQ(numtext::formatReal(1.2345678e-7, ',', 4), "1,235E-7");
    // Rounding to nearest would give 1.80E308, above the largest double, so the digits are cut
    // instead.
    EXPECT_EQ(numtext::formatReal(1.7976931348623157e308, ',', 3), "1,79E308");
}

struct ParseCase {
    const char* text; // written with ',' as separator; the '.' variant swaps the two
    bool valid;
    double value;
};

// Both characters are exchanged in one pass; two successive replacements would merge them. The
// invalid "1.5" thus becomes "1,5", still wrong when the separator is a point.
std::string swapSeparators(const char* text) {
    std::string s(text);
    for (char& c : s)
        c = c == ',' ? '.' : (c == '.' ? ',' : c);
    return s;
}

TEST(NumText, ParsesRealsByTheFieldRules) {
    // Outer spaces are accepted, tabs are not. A lone separator counts as zero and an empty
    // exponent as none, but "E5" lacks a mantissa. Too small is valid and too large is not: 2e-324
    // lies below half the smallest double and gives 0, 2,5e-324 lies above it and rounds up.
    const ParseCase cases[] = {
        {"1,5", true, 1.5},
        {" 2,5 ", true, 2.5},
        {"  -0,1", true, -0.1},
        {"+3", true, 3},
        {",", true, 0},
        {"5,", true, 5},
        {",5", true, 0.5},
        {"2,5E3", true, 2500},
        {"2,5e-3", true, 0.0025},
        {"1E", true, 1},
        {"1E+", true, 1},
        {",E5", true, 0},
        {"1e-400", true, 0},
        {"3e-324", true, 4.9406564584124654e-324},
        {"2e-324", true, 0},
        {"2,5e-324", true, 4.9406564584124654e-324},
        {"1,7976931348623157E308", true, 1.7976931348623157e308},
        {"0,0000000000000000000001E330", true, 1e308},
        {"", false, 0},
        {" ", false, 0},
        {"1E400", false, 0},
        {"1,8E308", false, 0},
        {"1.5", false, 0},
        {"1,5,", false, 0},
        {"1 5", false, 0},
        {"1\t", false, 0},
        {"\t1", false, 0},
        {"E5", false, 0},
        {"-", false, 0},
        {"1,000,5", false, 0},
        {"0x10", false, 0},
        {"1E5x", false, 0},
        {"--1", false, 0},
    };
    for (const auto& c : cases) {
        for (const char sep : {',', '.'}) {
            const std::string text = sep == ',' ? std::string(c.text) : swapSeparators(c.text);
            // No row expects this value, so a success that leaves v unwritten fails.
            double v = -12345;
            EXPECT_EQ(numtext::parseReal(text, sep, v), c.valid) << '"' << text << '"';
            if (c.valid) {
                EXPECT_EQ(v, c.value) << text;
            }
        }
    }
    double v = 7;
    ASSERT_TRUE(numtext::parseReal("-0", ',', v));
    // Zero equals negative zero, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(v == 0 && std::signbit(v));
}

TEST(NumText, TheProgramReadsItsOwnTextsOfTheLargestDoubles) {
    double d = std::numeric_limits<double>::max();
    for (int i = 0; i < 5; ++i, d = std::nextafter(d, 0.0))
        for (const double v : {d, -d}) {
            double back = 0;
            ASSERT_TRUE(numtext::parseReal(numtext::formatReal(v, ','), ',', back)) << v;
            // Fifteen digits cannot tell these neighbouring doubles apart, so the texts are
            // compared, not the numbers.
            EXPECT_EQ(numtext::formatReal(back, ','), numtext::formatReal(v, ','));
        }
}

TEST(NumText, LongTextsGiveTheValueOfTheirShortForm) {
    // The exponents nearly cancel this many zeros: 12 followed by 10000001 zeros, times 10 to the
    // -10000000, is 120. Digits or exponent judged alone would seem out of range.
    constexpr std::size_t Digits = 10'000'001;
    const std::string zeros(Digits, '0');
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"1" + zeros + "E-10000001", 1},      {"0," + zeros + "25E10000001", 0.25},
        {"12" + zeros + "E-10000000", 1.2e2}, {"1" + zeros + "E-10000000", 10},
        {"0," + zeros + "1E-5", 0},           {"1" + zeros, 0}, // beyond the double range
    };
    for (const auto& c : cases) {
        double v = -1;
        const bool ok = numtext::parseReal(c.text, ',', v);
        // Only the bare one with its zeros must be refused. The message shows the last 12
        // characters instead of millions.
        EXPECT_EQ(ok, c.text != "1" + zeros) << c.text.substr(c.text.size() - 12);
        EXPECT_EQ(ok ? v : c.value, c.value) << c.text.substr(c.text.size() - 12);
    }
}

TEST(NumText, ParsesIntegersByTheDepthFieldRules) {
    struct Case {
        const char* text;
        bool valid;
        std::int32_t value;
    };
    // Unlike reals, integers allow a leading space but no trailing one. A sign precedes the
    // hexadecimal prefix, so "-$10" is -16.
    const Case cases[] = {
        {"200000", true, 200000},
        {" 200000", true, 200000},
        {"-5", true, -5},
        {"+7", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"$FF", true, 255},
        {"xff", true, 255},
        {"X10", true, 16},
        {"0x7FFFFFFF", true, 2147483647},
        {"0X1a", true, 26},
        {"-$10", true, -16},
        {"200000 ", false, 0},
        {"2,5", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"$G", false, 0},
        {"1e3", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t v = -1;
        EXPECT_EQ(numtext::parseInt(c.text, v), c.valid) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace

// A click means its pixel: the value with the fewest digits within half a pixel.
TEST(NumText, TheShortestValueWithinAPixel) {
    // For 1.2345678 and 0.01, 1.2 is 0.035 away and too far, so 1.23 is taken; 0.05 admits 1.2.
    // The comparison is exact: the result must be the very double of the short decimal.
    const struct {
        double v, tolerance, expected;
    } cases[] = {
        {0.35000000001234, 0.0001, 0.35},
        {1.2345678, 0.01, 1.23},
        {1.2345678, 0.05, 1.2},
        {-0.0123456, 0.0005, -0.012},
        {987654.3, 500, 988000},
        {0.5, 1, 0.5}, // one digit already
        {1.4, 0, 1.4}, // no tolerance: the value itself
        {1.4, -1, 1.4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numtext::shortestWithin(c.v, c.tolerance), c.expected) << c.v;
}
