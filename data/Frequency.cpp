// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Frequency.h"

#include <cstdio>

namespace dp {

std::optional<std::uint32_t> BcdToUnits(std::uint32_t bcd) {
    std::uint32_t units = 0;
    // Highest digit first, so 0x14625000 becomes 14625000; eight digits cannot overflow 32 bits.
    for (int shift = 28; shift >= 0; shift -= 4) {
        const std::uint32_t digit = (bcd >> shift) & 0xF;
        if (digit > 9) return std::nullopt;
        units = units * 10 + digit;
    }
    return units;
}

std::uint32_t UnitsToBcd(std::uint32_t units) {
    std::uint32_t bcd = 0;
    // Lowest digit first, for eight rounds: a ninth digit is dropped, so 123456789 gives
    // 0x23456789.
    for (int shift = 0; shift < 32; shift += 4) {
        bcd |= (units % 10) << shift;
        units /= 10;
    }
    return bcd;
}

std::optional<std::uint32_t> ReadFreqPoint(const FreqBlockBuffer& block, std::uint16_t offset) {
    return BcdToUnits(ReadLE(block, offset, kFreqPointSize));
}

void WriteFreqPoint(FreqBlockBuffer& block, std::uint16_t offset, std::uint32_t units) {
    WriteLE(block, offset, kFreqPointSize, UnitsToBcd(units));
}

std::string FormatMHz(std::uint32_t units) {
    char text[16];
    // Padding keeps the fraction's leading zeros: 14605000 splits into 146 and 5000, giving
    // "146.05000". Even the largest 32-bit value needs only 12 bytes.
    std::snprintf(text, sizeof text, "%u.%05u", units / 100000, units % 100000);
    return text;
}

}  // namespace dp
