// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values the virtual radio's receiver "measures" while a test signal is fed in. They are
// made up, but deterministic: the same frequency, side, bandwidth and signal level always give
// the same reading, and a stronger signal always reads higher. Every reading fits the 14-bit
// range of the calibration tables (0..0x3FFF).
#include <array>
#include <cstdint>

namespace sim {

inline constexpr std::uint16_t kMaxReading = 0x3FFF;

struct ReceiverSetup {
    std::uint32_t frequency10Hz = 0;  // decoded frequency point
    std::uint8_t side = 0;            // 1 right, anything else left
    std::uint8_t bandwidth = 0;       // 0xFF narrow, anything else wide
    int signalLevel = 0;              // 0..255
};

// A frequency point as sent: packed BCD digits in a little-endian 32-bit word. A nibble above
// 9 counts with its own value, so any four bytes decode to some number.
std::uint32_t DecodeBcdFrequency(const std::array<std::uint8_t, 4>& point);

std::uint16_t SquelchReading(const ReceiverSetup& setup);
std::uint16_t RssiReading(const ReceiverSetup& setup);

}  // namespace sim
