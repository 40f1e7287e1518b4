// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of a value cell, without widgets: what it shows for the stored bytes of its field,
// how a typed number is read and printed in the page's form, and what committing its text
// stores. CCalibPage applies them to its grid and editors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/ValueColumn.h"

namespace dp {

// A number in the page's form: "%X", or "%d" (CellForm::SignedDecimal); nullopt when no digit
// was read.
std::optional<std::int64_t> ParseCell(std::string_view text, CellForm form);
std::string PrintCell(std::int64_t value, CellForm form);

// The text of a cell whose field holds `raw`: a code column's item (the first for a code past
// the list); otherwise the number, sign-extended in the signed form, or kOutOfRangeText when
// checkStored and the value lies outside the column's range.
std::string StoredCellText(const ValueColumn& column, std::uint32_t raw, CellForm form,
                           bool checkStored);

// Position of the first item that begins with `text`, ignoring case; -1 when none does.
int FirstItemBeginningWith(const std::vector<const char*>& items, std::string_view text);

// What committing a cell's text stores in its field: a code column's item position (0xFF when
// no item begins with the text), else the number read; nullopt leaves the field as it is.
std::optional<std::uint32_t> CommittedValue(const ValueColumn& column, std::string_view text,
                                            CellForm form);

}  // namespace dp
