// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a typed frequency becomes: megahertz read like the C library's strtod, times 100000 by
// exact decimal multiplication, truncated to 10 Hz units, replaced by the band's lower limit
// when outside the band on either side, snapped down to the 5 kHz / 6.25 kHz grid, and printed
// in megahertz with "%3.5f".
#include <cstdint>
#include <string>
#include <string_view>

#include "data/BandPlan.h"

namespace dp {

// Steps of the channel grid in 10 Hz units.
constexpr std::uint32_t kStep5kHz = 500;
constexpr std::uint32_t kStep6k25Hz = 625;

// Down to the nearer grid point below f; equal remainders take the 5 kHz point.
std::uint32_t SnapFrequency(std::uint32_t f);

// The frequency in 10 Hz units that the typed text stands for on `band`.
std::uint32_t FreqFromTyped(std::string_view typed, const Band& band);
// 10 Hz units as megahertz, "%3.5f" (14625000 -> "146.25000").
std::string FreqMHzText(std::uint32_t tenHz);

}  // namespace dp
