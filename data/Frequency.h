// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frequency points: the frequency in units of 10 Hz as 8 packed-BCD digits, stored as a
// little-endian 32-bit word (the word read as hexadecimal shows the decimal digits).
#include <cstdint>
#include <optional>
#include <string>

#include "data/Buffers.h"

namespace dp {

constexpr int kFreqPointSize = 4;

// 10 Hz units of a packed-BCD word; empty when a nibble is not a decimal digit.
std::optional<std::uint32_t> BcdToUnits(std::uint32_t bcd);
// Packed BCD of a frequency in 10 Hz units (below 10^8, i.e. under 1 GHz).
std::uint32_t UnitsToBcd(std::uint32_t units);

std::optional<std::uint32_t> ReadFreqPoint(const FreqBlockBuffer& block, std::uint16_t offset);
void WriteFreqPoint(FreqBlockBuffer& block, std::uint16_t offset, std::uint32_t units);

// "146.25000": megahertz with five decimals.
std::string FormatMHz(std::uint32_t units);

}  // namespace dp
