#pragma once
// ToneModRecord: the 16-byte entry of every Tone Mod / Signal Mod point (ParamImage 0xF918 to
// 0xFB47), multi-byte fields little-endian. Bytes 0x0..0xC belong to the Tone Mod page, 0xE and
// 0xF to the Signal Mod page; 0xD is not used and no store ever writes it.
#include <cstdint>

namespace dp {

constexpr int kToneModRecordSize = 16;

constexpr std::uint16_t kToneLevel670 = 0x0;   // u16, 0..0x3FFF: level with tone 67.0 Hz
constexpr std::uint16_t kToneLevel915 = 0x2;   // u16: 91.5 Hz
constexpr std::uint16_t kToneLevel1541 = 0x4;  // u16: 154.1 Hz
constexpr std::uint16_t kToneLevel1928 = 0x6;  // u16: 192.8 Hz
constexpr std::uint16_t kToneLevel2541 = 0x8;  // u16: 254.1 Hz
constexpr std::uint16_t kDcsLevel023N = 0xA;   // u16, 0..0x3FFF: level with DCS code 023N
constexpr std::uint16_t kMevByte = 0xC;        // u8, 0..0xFF
constexpr std::uint16_t kDtmfLevel = 0xE;      // u8, 0..0xFF
constexpr std::uint16_t kTone1750Level = 0xF;  // u8, 0..0xFF

// What each page's stores send of a record: Tone Mod bytes 0x0..0xC, Signal Mod 0xE..0xF.
constexpr std::uint16_t kToneModStoreOffset = 0x0;
constexpr int kToneModStoreWidth = 13;
constexpr std::uint16_t kSignalModStoreOffset = kDtmfLevel;
constexpr int kSignalModStoreWidth = 2;

}  // namespace dp
