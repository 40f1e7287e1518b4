// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A value column of a page's grid: which field of the entry it shows, its range, and what the
// page adds (editor, Enter record, code items). Free of Qt, so that the cell rules (CellRules.h)
// are too.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "data/TableFields.h"

namespace dp {

// How cells print and read their numbers: "%X", or "%d" of the signed field (Sql Fine).
enum class CellForm { Hex, SignedDecimal };

// Grid column 1..n: a field of the entry. An out-of-range or unparsable editor entry becomes
// the column's lo.
struct ValueColumn {
    std::uint16_t offset = 0;  // inside the entry
    int width = 1;             // 1 or 2 bytes, little-endian
    const char* header = "";
    std::int32_t lo = 0;
    std::int32_t hi = 0xFF;
    int editor = 0;        // index into PageDescription::editors
    std::uint8_t sub = 0;  // sub-command of the column's Enter record (live pages)
    // Code column: the item texts, the stored code is the item's position. Filling shows the
    // first item for a code past the list; committing stores the position of the first item
    // that begins with the cell text (ignoring case), 0xFF when none does.
    std::vector<const char*> items{};
};

// The column of a schema field (its offset, width, header and range); the page adds only its
// editor, the sub-command of the column's Enter record and the items of a code column.
inline ValueColumn FieldColumn(const Field& field, int editor = 0, std::uint8_t sub = 0,
                               std::vector<const char*> items = {}) {
    return {.offset = static_cast<std::uint16_t>(field.offset),
            .width = field.width,
            .header = field.header,
            .lo = static_cast<std::int32_t>(field.min),
            .hi = static_cast<std::int32_t>(field.max),
            .editor = editor,
            .sub = sub,
            .items = std::move(items)};
}

// A column for every field of a schema that a page shows (one with a header), in order, all on
// one editor and one sub-command.
inline std::vector<ValueColumn> FieldColumns(std::span<const Field> fields, int editor = 0,
                                             std::uint8_t sub = 0) {
    std::vector<ValueColumn> columns;
    for (const Field& field : fields)
        if (*field.header != '\0') columns.push_back(FieldColumn(field, editor, sub));
    return columns;
}

}  // namespace dp
