// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text forms of grid cells and editors, with the reading rules of the C library's scanf
// ("%X", "%d") and the printing of "%X" and "%d", independent of the process locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dp {

// "%X": leading blanks, an optional sign, an optional "0x", then hexadecimal digits as far as
// they go. nullopt when no digit was read. A minus sign negates modulo 2^32, as scanf does;
// digits beyond 32 bits keep the low 32 bits.
std::optional<std::uint32_t> ScanHex(std::string_view text);
// "%d": leading blanks, an optional sign, decimal digits as far as they go; saturates at the
// limits of int32. nullopt when no digit was read.
std::optional<std::int32_t> ScanDecimal(std::string_view text);

std::string PrintHex(std::uint32_t value);  // "%X": upper case, no leading zeros
std::string PrintDecimal(std::int32_t value);

// A FreqBlock point word (packed BCD of 10 Hz units) as shown: "%X", then a '.' five
// characters before the end, or at the front when the word has five digits or fewer
// (0x14625000 -> "146.25000", 0 -> ".0").
std::string FreqWordText(std::uint32_t word);
// Every '.' removed, the rest read with "%X"; nullopt when no number was read.
std::optional<std::uint32_t> FreqWordFromText(std::string_view text);

// Text shown for a value that a page checks on filling and finds above its column's range.
inline constexpr std::string_view kOutOfRangeText = "0*";

}  // namespace dp
