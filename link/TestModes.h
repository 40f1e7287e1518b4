// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The radio's test modes: the command byte of every record a page sends (ModeNames gives their
// names), and the two values of the test and PTT records (sub 0xFD, 0xFE).
#include <cstdint>

namespace dp {

constexpr std::uint8_t kModeTxMod = 0x20;     // "Tx Mod": Tx Mod, Tone Mod and Signal Mod pages
constexpr std::uint8_t kModeAnalogRx = 0x30;  // "Analog Rx": Rx Test page
constexpr std::uint8_t kModePower = 0x40;     // "Power"
constexpr std::uint8_t kModeRxTuning = 0x41;  // "Rx Tuning"
constexpr std::uint8_t kModeSqlRssi = 0x42;   // "Sql/Rssi": SQL and RSSI pages

constexpr std::uint8_t kTestStart = 0x00;
constexpr std::uint8_t kTestEnd = 0xFF;

// The Sql/Rssi mode's reading queries ('W' 0x42 sub 0x00), answered with a reading.
constexpr std::uint8_t kSubSqlReading = 0x21;
constexpr std::uint8_t kSubRssiReading = 0x22;

// The Power mode's level record ('W' 0x40 sub 0x22, 1 byte): the level byte the radio keys at.
constexpr std::uint8_t kSubPowerLevel = 0x22;

}  // namespace dp
