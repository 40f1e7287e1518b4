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

// The Tx Mod page's value records (mode 0x20); they do not follow the column order.
constexpr std::uint8_t kSubMicGain = 0x10;  // 1 byte: MIC step code
constexpr std::uint8_t kSubMicFine = 0x11;  // 2 bytes
constexpr std::uint8_t kSubLimit = 0x12;    // 2 bytes
constexpr std::uint8_t kSubModGain = 0x13;  // 1 byte: MOD step code
constexpr std::uint8_t kSubModFine = 0x14;  // 2 bytes

// The Tone Mod page's records (mode 0x20).
constexpr std::uint8_t kSubToneSelect = 0x01;  // 2 bytes from ToneSelectTable: a CTCSS tone
constexpr std::uint8_t kSubDcsSelect = 0x02;   // 2 bytes from ToneSelectTable: the DCS code
constexpr std::uint8_t kSubToneLevel = 0x15;   // 2 bytes: level with the selected tone
constexpr std::uint8_t kSubDcsLevel = 0x16;    // 2 bytes: level with the DCS code
constexpr std::uint8_t kSubMev = 0x19;         // 1 byte: MEV
constexpr std::uint8_t kToneSelectorLength = 2;

// The Signal Mod page's records (mode 0x20).
constexpr std::uint8_t kSubDtmfCode = 0x03;   // 1 byte from FreqBlock 0xFD0: the DTMF digit
constexpr std::uint8_t kSubDtmfLevel = 0x17;  // 1 byte
constexpr std::uint8_t kSub1750Level = 0x18;  // 1 byte
constexpr std::uint8_t kDtmfCodeLength = 1;

// The Rx Test page's value records (mode 0x30).
constexpr std::uint8_t kSubDiscGain = 0x10;   // 1 byte: DISC step code
constexpr std::uint8_t kSubDiscFine = 0x11;   // 2 bytes
constexpr std::uint8_t kSubAudioGain = 0x12;  // 1 byte: AUDIO step code
constexpr std::uint8_t kSubAudioFine = 0x13;  // 2 bytes

}  // namespace dp
