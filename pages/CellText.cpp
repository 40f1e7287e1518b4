// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/CellText.h"

#include <charconv>
#include <limits>

namespace dp {
namespace {

// Reads and prints the numbers of cells and editors without using the locale. Both scanners start
// with SkipBlanksAndSign, stop at the first character that is not a digit and ignore what follows.
// Frequency words take the hexadecimal path in both directions, since each BCD digit is one
// hexadecimal digit; only the point is added or dropped around it.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Skips leading blanks and reads an optional sign; returns the position after them.
std::size_t SkipBlanksAndSign(std::string_view text, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

}  // namespace

std::optional<std::uint32_t> ScanHex(std::string_view text) {
    bool negative = false;
    std::size_t i = SkipBlanksAndSign(text, negative);
    // "0x" is a prefix only when a hexadecimal digit follows; otherwise the 0 is the number.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0) {
        i += 2;
    }
    std::uint32_t value = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        int digit = HexDigit(text[i]);
        if (digit < 0) break;
        // Each digit pushes the older ones up by four bits, so a ninth digit drops the first:
        // "123456789" leaves 0x23456789.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
        any = true;
    }
    if (!any) return std::nullopt;
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::optional<std::int32_t> ScanDecimal(std::string_view text) {
    bool negative = false;
    std::size_t i = SkipBlanksAndSign(text, negative);
    std::int64_t value = 0;
    bool any = false;
    // One past the int32 maximum, so that "-2147483648" keeps its full magnitude until the sign is
    // applied.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at every digit keeps the int64 from overflowing, however long the text is.
        if (value > kLimit) value = kLimit;
        any = true;
    }
    if (!any) return std::nullopt;
    if (negative) value = -value;
    // Only a positive number can still be one too high here; the negative limit already fits.
    if (value > std::numeric_limits<std::int32_t>::max()) {
        value = std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

std::string PrintHex(std::uint32_t value) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
    std::string text(buf, res.ptr);
    for (char& c : text) {
        // std::to_chars writes hexadecimal letters in lower case, while "%X" needs upper case.
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string PrintDecimal(std::int32_t value) { return std::to_string(value); }

std::string FreqWordText(std::uint32_t word) {
    // The point sits five digits before the end: the word is 10 Hz units in BCD.
    constexpr std::size_t kDecimals = 5;
    std::string text = PrintHex(word);
    // No zero is put before the point or used as padding: 0x12500 gives ".12500" and 0x25 gives
    // ".25".
    if (text.size() <= kDecimals) return "." + text;
    text.insert(text.size() - kDecimals, 1, '.');
    return text;
}

std::optional<std::uint32_t> FreqWordFromText(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (c != '.') digits.push_back(c);
    }
    // The point's position carries no weight: "146.25000" and "14625000" both give 0x14625000.
    return ScanHex(digits);
}

}  // namespace dp
