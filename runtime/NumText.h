// Number texts as the program shows and reads them: general real format with 15 significant
// digits, a locale-dependent decimal separator, and the strict parsing rules of the input fields.
// Nothing here touches the C library's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace numtext {

// The separator the program currently uses; the window hands it in from the system locale.
char decimalSeparator();
void setDecimalSeparator(char sep);

// 15 significant digits, fixed notation for 1E-4 <= |v| < 1E15, else "d,dddE-x"; "0", "INF",
// "-INF", "NAN".
std::string formatReal(long double v, char sep);
inline std::string formatReal(long double v) {
    return formatReal(v, decimalSeparator());
}

// The same with fewer significant digits, for readouts that need no more.
std::string formatReal(long double v, char sep, int significant);

std::string formatInt(long long v);

// Blanks (spaces only) around, sign, digits with an optional separator, optional exponent.
// False for anything else, for an empty text and for values beyond the double range.
bool parseReal(std::string_view text, char sep, double& out);
inline bool parseReal(std::string_view text, double& out) {
    return parseReal(text, decimalSeparator(), out);
}

// Leading spaces, sign, decimal digits or hexadecimal after "$", "x", "X", "0x", "0X"; nothing
// after the digits; the value must fit a 32-bit signed integer.
bool parseInt(std::string_view text, std::int32_t& out);

// The shortest text that reads back as the same double, with '.' whatever the locale; and the
// reading of such a text (any form std::from_chars takes, an optional leading '+', nothing after
// it, finite). The data files and the settings format use them.
std::string roundTrip(double v);
bool parseRoundTrip(std::string_view text, double& out);

// A number of the readouts and pictures of the analyses: few digits (6 unless asked), the
// window's decimal separator.
inline std::string shortNumber(long double v, int significant = 6) {
    return formatReal(v, decimalSeparator(), significant);
}

// The value with the fewest significant decimal digits within `tolerance` of v (v itself where
// the tolerance is not positive and finite): what a click on a pixel of that half-width means.
double shortestWithin(double v, double tolerance);

} // namespace numtext
