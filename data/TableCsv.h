// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calibration tables as comma-separated values (RFC 4180: CR LF line ends, a field that holds a
// comma, a double quote or a line break is quoted with its quotes doubled). One row per point
// and field under a header row:
//   Table,Band,Point,MHz,Field,Value,Value (hex),Default,In range
// Points count from 1; MHz is empty for a point whose frequency is not packed BCD.
#include <span>
#include <string>
#include <string_view>

#include "data/TableWalk.h"

namespace dp {

extern const char* const kTableCsvHeader;

// The tables in the order given, each walked as WalkTable does.
std::string TableCsv(std::span<const TableId> tables, const CalibSet& set,
                     const ImageBuffer& defaults);

// One field of a row, quoted when it has to be.
std::string CsvField(std::string_view text);

}  // namespace dp
