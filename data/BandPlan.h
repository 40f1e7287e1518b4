// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two band lists with their frequency limits (binary integers in units of 10 Hz).
#include <array>
#include <cstdint>
#include <span>

namespace dp {

struct Band {
    const char* name;
    std::uint32_t lower;  // 10 Hz units, inclusive
    std::uint32_t upper;  // 10 Hz units, inclusive
};

using BandList = std::span<const Band>;

// Tables that distinguish the left and right receiver side.
extern const std::array<Band, 11> BandList11;
// Tables without sides.
extern const std::array<Band, 9> BandList9;

// The right-side receiver bands of BandList11, "150M R" and "450M R".
constexpr int kBand150MRight = 5;
constexpr int kBand450MRight = 9;
constexpr bool IsRightSideBand(int indexInBandList11) {
    return indexInBandList11 == kBand150MRight || indexInBandList11 == kBand450MRight;
}

}  // namespace dp
