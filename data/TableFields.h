#pragma once
// The fields of each table's entry, named after their grid columns, with their valid ranges.
// Bytes that no page edits are listed too ("not used"), so that an entry is covered end to end.
#include <cstdint>
#include <span>

#include "data/TableMap.h"

namespace dp {

struct Field {
    const char* name;
    int offset;  // inside the entry
    int width;   // 1 or 2 bytes, little-endian
    std::uint32_t min;
    std::uint32_t max;
};

// Tone Mod and Signal Mod share one 16-byte record: Tone Mod lists bytes 0x0..0xD, Signal Mod
// bytes 0xE and 0xF.
std::span<const Field> TableFields(TableId id);

// Name of the field at `offset` of an entry of table `id`; "" when no field starts there.
const char* FieldName(TableId id, int offset);

// Sql Fine: one signed byte per value; "W SQL" of row r at kSqlFineBase + r, "N SQL" at
// kSqlFineNarrowBase + r.
constexpr std::uint16_t kSqlFineNarrowBase = kSqlFineBase + kSqlFineRows;

// Tone selectors sent with the Tone Mod columns: six 16-bit words from kToneSelectTable.
constexpr int kToneSelectCount = 6;

}  // namespace dp
