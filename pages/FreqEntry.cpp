// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/FreqEntry.h"

#include <charconv>
#include <cmath>

#include "pages/DecimalMultiply.h"

namespace dp {
namespace {

// Megahertz as the C library's strtod reads them (0 when nothing is read), without the
// process locale: the point is always '.'.
double ReadMHz(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    auto res = std::from_chars(text.data() + i, text.data() + text.size(), value,
                               std::chars_format::general);
    if (res.ec == std::errc::invalid_argument) return 0.0;
    if (res.ec == std::errc::result_out_of_range) return HUGE_VAL;
    return value;
}

constexpr double kTenHzPerMHz = 100000.0;
constexpr double kMHzPerTenHz = 0.00001;

}  // namespace

std::uint32_t SnapFrequency(std::uint32_t f) {
    std::uint32_t r5 = f % kStep5kHz;
    std::uint32_t r6 = f % kStep6k25Hz;
    return r5 > r6 ? f - r6 : f - r5;
}

std::uint32_t FreqFromTyped(std::string_view typed, const Band& band) {
    double tenHz = std::trunc(DecimalMultiply(ReadMHz(typed), kTenHzPerMHz));
    // Outside the band on either side (or no number at all): the band's lower limit.
    if (!(tenHz >= band.lower && tenHz <= band.upper)) return band.lower;
    auto f = static_cast<std::uint32_t>(tenHz);
    if (f % kStep5kHz != 0 && f % kStep6k25Hz != 0) f = SnapFrequency(f);
    return f;
}

std::string FreqMHzText(std::uint32_t tenHz) {
    double mhz = DecimalMultiply(static_cast<double>(tenHz), kMHzPerTenHz);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, mhz, std::chars_format::fixed, 5);
    return std::string(buf, res.ptr);
}

}  // namespace dp
