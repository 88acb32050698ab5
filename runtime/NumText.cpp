/*
 * Turns numbers into text and back on top of std::to_chars and std::from_chars, with the decimal
 * separator handled by hand. formatReal leaves the rounding to to_chars, then takes the scientific
 * text apart and lays its digits out anew. parseReal goes the other way and rebuilds the input as
 * a fraction with a power of ten for from_chars. The parsers write their result only on success,
 * so the caller's old value survives a false.
 */
#include "NumText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace numtext {

namespace {
char g_separator = '.';

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

char decimalSeparator() {
    return g_separator;
}
void setDecimalSeparator(char sep) {
    g_separator = sep;
}

std::string formatReal(long double v, char sep) {
    return formatReal(v, sep, 15);
}

std::string formatReal(long double v, char sep, int significant) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    // Catches -0 as well, which would otherwise come out as "-0".
    if (v == 0) return "0";

    // Scientific with 14 digits after the point is exactly "rounded to 15 significant digits";
    // its exponent is that of the rounded value.
    char buf[64];
    auto res =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, significant - 1);
    // A double next to the largest one would round up beyond the double range, and its text
    // would not read back: such values keep their first 15 digits, rounded toward zero.
    constexpr long double Largest = std::numeric_limits<double>::max();
    if (std::fabs(v) <= Largest) {
        double back = 0;
        // At 15 digits the largest double, 1.7976931348623157e308, becomes 1.79769313486232e+308,
        // which is out of range; cutting the longer text gives 1.79769313486231e+308 instead.
        if (std::from_chars(buf, res.ptr, back).ec == std::errc::result_out_of_range ||
            std::isinf(back)) {
            res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 20);
            const std::string_view longer(buf, static_cast<std::size_t>(res.ptr - buf));
            const std::size_t mark = longer.find('e');
            // one digit, the point, the other digits
            const std::size_t cut = longer.find('.') + static_cast<std::size_t>(significant);
            std::string kept(longer.substr(0, cut));
            kept += longer.substr(mark);
            std::copy(kept.begin(), kept.end(), buf);
            res.ptr = buf + kept.size();
        }
    }
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    std::string out;
    std::size_t pos = 0;
    if (sci[pos] == '-') {
        out += '-';
        ++pos;
    }
    std::string digits;
    for (; pos < sci.size() && sci[pos] != 'e'; ++pos)
        if (isDigit(sci[pos])) digits += sci[pos];
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a '+' after the 'e' is skipped as well.
    std::from_chars(sci.data() + pos + (sci[pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exponent);
    // Trailing zeros carry nothing once the exponent is known; the layout below puts back those an
    // integer needs.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    // The bounds do not move with the number of digits: 1234567 at 6 digits has digits 123457 and
    // exponent 6, and is filled up to 1234570.
    if (exponent >= -4 && exponent <= 14) {
        if (exponent < 0) {
            out += '0';
            out += sep;
            // 0.00012 has digits 12 and exponent -4, so three zeros follow the separator.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto intLen = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= intLen) {
                out += digits;
                out.append(intLen - digits.size(), '0');
            } else {
                out.append(digits, 0, intLen);
                out += sep;
                out.append(digits, intLen, std::string::npos);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += sep;
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

std::string formatInt(long long v) {
    return std::to_string(v);
}

// The digits on both sides of the separator go into one string, and the count of integer digits
// remembers where it stood. A lone separator reads as 0, and an 'e' without digits as exponent 0.
bool parseReal(std::string_view text, char sep, double& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    std::string mantissa;
    std::size_t intDigits = 0;
    for (; i < n && isDigit(text[i]); ++i, ++intDigits)
        mantissa += text[i];
    bool hasSeparator = false;
    if (i < n && text[i] == sep) {
        hasSeparator = true;
        ++i;
        for (; i < n && isDigit(text[i]); ++i)
            mantissa += text[i];
    }
    if (mantissa.empty() && !hasSeparator) return false;

    // The exponent saturates far beyond any count of digits a text can have, so that however
    // many digits stand before it, the scale below comes out right.
    constexpr long long ExponentBound = 1'000'000'000'000'000'000LL;
    long long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        for (; i < n && isDigit(text[i]); ++i)
            if (exponent < ExponentBound) exponent = exponent * 10 + (text[i] - '0');
        if (expNegative) exponent = -exponent;
    }
    while (i < n && text[i] == ' ')
        ++i;
    if (i != n) return false;

    const auto firstNonZero = mantissa.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        out = negative ? -0.0 : 0.0;
        return true;
    }

    // With ',' as separator, "0,0025" gives mantissa 00025, one integer digit and three leading
    // zeros, so scale is 1 - 3 = -2 and the text becomes 0.25e-2; "12,5e3" becomes 0.125e5.
    std::string normal = "0.";
    normal.append(mantissa, firstNonZero, std::string::npos);
    // The value is 0.<digits> * 10^scale; keep the exponent small enough for from_chars.
    const long long scale =
        static_cast<long long>(intDigits) - static_cast<long long>(firstNonZero) + exponent;
    // The fraction is at least 0.1, so the value here is 10^400 or more, far beyond a double;
    // below -400 it lies under the smallest subnormal and reads as a signed zero.
    if (scale > 400) return false;
    if (scale < -400) {
        out = negative ? -0.0 : 0.0;
        return true;
    }
    normal += 'e';
    normal += std::to_string(scale);

    double value = 0;
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // from_chars reports too large and too small with the same code; the sign of scale tells them
    // apart.
    if (res.ec == std::errc::result_out_of_range) {
        if (scale > 0) return false;
        value = 0; // below the smallest subnormal
    } else if (res.ec != std::errc() || std::isinf(value)) {
        return false;
    }
    out = negative ? -value : value;
    return true;
}

bool parseInt(std::string_view text, std::int32_t& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    unsigned base = 10;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }

    // The magnitude is collected without its sign, and the negative side reaches one further:
    // -2147483648 passes, while 2147483648 and $FFFFFFFF do not.
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < n; ++i, ++digits) {
        const int d = base == 16 ? hexValue(text[i]) : (isDigit(text[i]) ? text[i] - '0' : -1);
        if (d < 0) return false;
        value = value * base + static_cast<unsigned>(d);
        // Testing after each digit keeps value below 2^31 * 16 + 16, well inside 64 bits however
        // long the text is.
        if (value > limit) return false;
    }
    if (digits == 0) return false;
    // Negated in 64 bits, since 2147483648 has no 32-bit signed form to start from.
    out = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                             : static_cast<std::int64_t>(value));
    return true;
}

std::string roundTrip(double v) {
    char buf[64];
    // The shortest form of a double needs at most 24 characters, so the buffer cannot run out.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

double shortestWithin(double v, double tolerance) {
    if (!std::isfinite(v) || !(tolerance > 0) || !std::isfinite(tolerance)) return v;
    char buf[64];
    // Stops at the first digit count that lands close enough: 0.4987 with tolerance 0.002 gives
    // 0.5 at one digit, with 0.0005 it gives 0.499 at three. 17 digits reproduce any double.
    for (int digits = 1; digits <= 17; ++digits) {
        const auto res =
            std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1);
        double r = 0;
        std::from_chars(buf, res.ptr, r);
        if (std::fabs(r - v) <= tolerance) return r;
    }
    return v;
}

bool parseRoundTrip(std::string_view text, double& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no plus sign; a text may still carry one, before the digits.
    if (first != last && *first == '+') {
        ++first;
        // Without this "+-1" would pass, as from_chars takes the minus itself.
        if (first != last && (*first == '-' || *first == '+')) return false;
    }
    double v = 0;
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    // from_chars also reads "inf" and "nan", hence the finite test; the end test refuses trailing
    // characters, even a blank.
    if (res.ec != std::errc() || res.ptr != last || !std::isfinite(v)) return false;
    out = v;
    return true;
}

} // namespace numtext
