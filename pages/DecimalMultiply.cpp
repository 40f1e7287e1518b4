// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/DecimalMultiply.h"

#include <charconv>
#include <cmath>
#include <string>

namespace dp {
namespace {

// value = mantissa * 10^exponent
struct Decimal {
    __int128 mantissa = 0;
    int exponent = 0;
};

// A double keeps any decimal of up to 15 significant digits, so rounding to 15 recovers the number
// as typed.
constexpr int kSignificantDigits = 15;

Decimal ToDecimal(double x) {
    Decimal d;
    if (x == 0.0) return d;
    char buf[64];
    // The precision counts digits after the point, hence one less than the significant digits.
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                             kSignificantDigits - 1);
    const char* p = buf;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // The point is skipped, which makes the mantissa an integer: 146.00625 prints as
    // 1.46006250000000e+02 and becomes 146006250000000 with exponent 2 - 14 = -12.
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') d.mantissa = d.mantissa * 10 + (*p - '0');
    }
    int exp10 = 0;
    // std::from_chars rejects a leading '+', so it is stepped over; a '-' is left for it to read.
    if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp10);
    d.exponent = exp10 - (kSignificantDigits - 1);
    if (negative) d.mantissa = -d.mantissa;
    return d;
}

double ToDouble(const Decimal& d) {
    if (d.mantissa == 0) return 0.0;
    unsigned __int128 m = d.mantissa < 0 ? -static_cast<unsigned __int128>(d.mantissa)
                                         : static_cast<unsigned __int128>(d.mantissa);
    // Built by hand, as std::to_string has no overload for 128-bit integers.
    std::string digits;
    while (m != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    }
    std::string text = (d.mantissa < 0 ? "-" : "") + digits + "e" + std::to_string(d.exponent);
    double value = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // On a range error from_chars leaves value unchanged, so the decimal's size decides: 30 digits
    // with exponent 300 is huge, with exponent -400 tiny.
    if (res.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest representable end.
        bool huge = static_cast<int>(digits.size()) + d.exponent > 0;
        value = huge ? HUGE_VAL : 0.0;
        if (d.mantissa < 0) value = -value;
    }
    return value;
}

}  // namespace

double DecimalMultiply(double a, double b) {
    // Without this test "inf" and "nan" would yield no digits in ToDecimal and count as zero.
    if (!std::isfinite(a) || !std::isfinite(b)) return std::nan("");
    Decimal x = ToDecimal(a);
    Decimal y = ToDecimal(b);
    // Two 15-digit mantissas give at most 30 digits, well inside 127 bits.
    Decimal product{x.mantissa * y.mantissa, x.exponent + y.exponent};
    return ToDouble(product);
}

}  // namespace dp
