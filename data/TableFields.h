// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The field schema: every field of each table's entry, written once. Validation, the text and
// command-line reports and the pages' value columns all read it. Bytes that no page edits are
// listed too ("not used", no header), so that an entry is covered end to end.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "data/TableMap.h"

namespace dp {

// What ValidateImage does with a value above the field's maximum.
enum class AboveMax {
    Kept,         // not checked
    FromDefault,  // DefaultImage's bytes put back (the repaired value is not checked again)
};

struct Field {
    const char* name;
    int offset;  // inside the entry
    int width;   // 1 or 2 bytes, little-endian
    std::uint32_t min;
    std::uint32_t max;
    const char* header = "";  // the page's column header; "" for bytes no page shows
    AboveMax aboveMax = AboveMax::Kept;
};

namespace fields {

constexpr AboveMax kChecked = AboveMax::FromDefault;

inline constexpr std::array<Field, 4> kPower{{
    {"Low", 0, 1, 0x01, 0xFF, "Low (0-FF)"},
    {"Mid 2", 1, 1, 0x01, 0xFF, "Mid 2 (0-FF)"},
    {"Mid 1", 2, 1, 0x01, 0xFF, "Mid 1 (0-FF)"},
    {"High", 3, 1, 0x01, 0xFF, "High (0-FF)"},
}};

// Its bands without points ("30M", "50M", "66M", "850M") are not checked: they have no entries.
inline constexpr std::array<Field, 1> kRxTuning{{
    {"Adjust", 0, 2, 0, 0x3FF, "Adjust (0-3FF)", kChecked},
}};

inline constexpr std::array<Field, 5> kTxMod{{
    {"MIC Gain", 0, 1, 0, 7, "MIC Gain db", kChecked},
    {"MOD Gain", 1, 1, 0, 7, "MOD Gain db", kChecked},
    {"MIC Fine", 2, 2, 0, 0x2A73, "MIC Fine (0-2A73)", kChecked},
    {"MOD Fine", 4, 2, 0, 0x2A73, "MOD Fine (0-2A73)", kChecked},
    {"Limit Ctrl", 6, 2, 0, 0x3FFF, "Limit Ctrl (0-3FFF)", kChecked},
}};

// Tone Mod and Signal Mod share one 16-byte record (ToneModRecord): Tone Mod lists bytes
// 0x0..0xD, Signal Mod bytes 0xE and 0xF.
inline constexpr std::array<Field, 8> kToneMod{{
    {"67.0", 0x0, 2, 0, 0x3FFF, "67.0 (0-3FFF)", kChecked},
    {"91.5", 0x2, 2, 0, 0x3FFF, "91.5 (0-3FFF)", kChecked},
    {"154.1", 0x4, 2, 0, 0x3FFF, "154.1 (0-3FFF)", kChecked},
    {"192.8", 0x6, 2, 0, 0x3FFF, "192.8 (0-3FFF)", kChecked},
    {"254.1", 0x8, 2, 0, 0x3FFF, "254.1 (0-3FFF)", kChecked},
    {"023N", 0xA, 2, 0, 0x3FFF, "023N (0-3FFF)", kChecked},
    {"MEV", 0xC, 1, 0, 0xFF, "MEV  (0-FF)"},
    {"not used", 0xD, 1, 0, 0xFF},
}};

inline constexpr std::array<Field, 2> kSignalMod{{
    {"DTMF", 0xE, 1, 0, 0xFF, "DTMF (0-FF)"},
    {"1750", 0xF, 1, 0, 0xFF, "1750 (0-FF)"},
}};

inline constexpr std::array<Field, 5> kRxTest{{
    {"DISC Gain", 0, 1, 0, 7, "DISC Gain db", kChecked},
    {"AUDIO Gain", 1, 1, 0, 7, "AUDIO Gain db", kChecked},
    {"DISC Fine", 2, 2, 0, 0x2A73, "DISC FIne (0-2A73)", kChecked},
    {"AUDIO Fine", 4, 2, 0, 0x2A73, "AUDIO Fine (0-2A73)", kChecked},
    {"not used", 6, 2, 0, 0xFFFF},
}};

inline constexpr std::array<Field, 4> kSql{{
    {"W SQL1", 0, 2, 0, 0x3FFF, "W SQL1 (0-3FFF)", kChecked},
    {"W SQL9", 2, 2, 0, 0x3FFF, "W SQL9 (0-3FFF)", kChecked},
    {"N SQL1", 4, 2, 0, 0x3FFF, "N SQL1 (0-3FFF)", kChecked},
    {"N SQL9", 6, 2, 0, 0x3FFF, "N SQL9 (0-3FFF)", kChecked},
}};

inline constexpr std::array<Field, 2> kRssi{{
    {"RSSI1", 0, 2, 0, 0x3FFF, "RSSI1 (0-3FFF)", kChecked},
    {"RSSI9", 2, 2, 0, 0x3FFF, "RSSI9 (0-3FFF)", kChecked},
}};

}  // namespace fields

std::span<const Field> TableFields(TableId id);

// The field called `name` of a schema; naming a field that does not exist does not compile.
consteval const Field& FieldNamed(std::span<const Field> fields, std::string_view name) {
    for (const Field& field : fields)
        if (field.name == name) return field;
    throw std::logic_error("no such field");
}

// Name of the field at `offset` of an entry of table `id`; "" when no field starts there.
const char* FieldName(TableId id, int offset);

// Sql Fine: one signed byte per value, -64..63; "W SQL" of row r at kSqlFineBase + r, "N SQL"
// at kSqlFineNarrowBase + r.
constexpr std::uint16_t kSqlFineNarrowBase = kSqlFineBase + kSqlFineRows;
constexpr const char* kSqlFineWideName = "W SQL";
constexpr const char* kSqlFineNarrowName = "N SQL";
constexpr std::int32_t kSqlFineMin = -64;
constexpr std::int32_t kSqlFineMax = 63;

// Tone selectors sent with the Tone Mod columns: six 16-bit words from kToneSelectTable.
constexpr int kToneSelectCount = 6;

}  // namespace dp
