// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which table, band, point and field an image address belongs to, for messages that name a
// place the way the pages and `diff` do (points counted from 1).
#include <cstdint>
#include <optional>
#include <string>

#include "data/TableMap.h"

namespace dp {

struct TableLocation {
    TableId table;
    int band = 0;         // index into the table's band list
    int point = 0;        // counted from 1
    int entryOffset = 0;  // of the address inside the point's entry
    std::string bandName;
    std::string fieldName;  // "" when no field starts at or covers the offset
};

// The first table (in kAllTables order) whose points cover `address`; nullopt outside them.
std::optional<TableLocation> LocateImageAddress(std::uint16_t address);
// The same within one table.
std::optional<TableLocation> LocateImageAddress(TableId table, std::uint16_t address);

// "Power 30M point 9 (Low)": table, band, point and field.
std::string DescribeLocation(const TableLocation& where);

}  // namespace dp
