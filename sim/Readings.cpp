// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/Readings.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint32_t kTenHzPerMHz = 100000;

// Weights of the made-up receiver: each reading is a sum of these parts.
struct ReadingWeights {
    std::uint32_t perSignalStep;
    std::uint32_t perMHz;  // applied to the frequency in MHz modulo 200
    std::uint32_t rightSide;
    std::uint32_t narrow;
};

// The squelch detector sees less noise on a narrow channel, so its reading shifts more there.
constexpr ReadingWeights kSquelchWeights{40, 4, 0x50, 0x200};
constexpr ReadingWeights kRssiWeights{48, 3, 0x30, 0x10};

std::uint16_t Reading(const ReceiverSetup& setup, const ReadingWeights& w) {
    const auto level = static_cast<std::uint32_t>(std::clamp(setup.signalLevel, 0, 255));
    const std::uint32_t mhz = (setup.frequency10Hz / kTenHzPerMHz) % 200;
    std::uint32_t value = level * w.perSignalStep + mhz * w.perMHz;
    if (setup.side == 1) value += w.rightSide;
    if (setup.bandwidth == 0xFF) value += w.narrow;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, kMaxReading));
}

}  // namespace

std::uint32_t DecodeBcdFrequency(const std::array<std::uint8_t, 4>& point) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value * 10 + (point[i] >> 4);
        value = value * 10 + (point[i] & 0x0F);
    }
    return value;
}

std::uint16_t SquelchReading(const ReceiverSetup& setup) { return Reading(setup, kSquelchWeights); }
std::uint16_t RssiReading(const ReceiverSetup& setup) { return Reading(setup, kRssiWeights); }

}  // namespace sim
