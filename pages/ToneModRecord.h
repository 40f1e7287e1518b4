// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ToneModRecord: the 16-byte entry of every Tone Mod / Signal Mod point (ParamImage 0xF918 to
// 0xFB47), its fields in the schema (fields::kToneMod, fields::kSignalMod). Bytes 0x0..0xC
// belong to the Tone Mod page, 0xE and 0xF to the Signal Mod page; 0xD is not used and no store
// ever writes it.
#include <cstdint>

#include "data/TableFields.h"

namespace dp {

// What each page's stores send of a record: from its first field to the end of its last one.
constexpr Field kToneModFirst = FieldNamed(fields::kToneMod, "67.0");
constexpr Field kToneModLast = FieldNamed(fields::kToneMod, "MEV");
constexpr std::uint16_t kToneModStoreOffset = kToneModFirst.offset;
constexpr int kToneModStoreWidth = kToneModLast.offset + kToneModLast.width - kToneModFirst.offset;

constexpr Field kSignalModFirst = FieldNamed(fields::kSignalMod, "DTMF");
constexpr Field kSignalModLast = FieldNamed(fields::kSignalMod, "1750");
constexpr std::uint16_t kSignalModStoreOffset = kSignalModFirst.offset;
constexpr int kSignalModStoreWidth =
    kSignalModLast.offset + kSignalModLast.width - kSignalModFirst.offset;

static_assert(kToneModStoreWidth == 13 && kSignalModStoreOffset == 0xE);

}  // namespace dp
