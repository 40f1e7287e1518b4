// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/CellRules.h"

#include "pages/CellText.h"

namespace dp {
namespace {

// Turns a field's stored value into cell text and typed text back into a value to store. A column
// with items stores an item's position, and the cell form plays no part. Any other column stores a
// number, which passes through ParseCell and PrintCell to the scanners and printers of CellText.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool BeginsWithIgnoringCase(std::string_view item, std::string_view text) {
    if (text.size() > item.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (FoldCase(item[i]) != FoldCase(text[i])) return false;
    return true;
}

}  // namespace

std::optional<std::int64_t> ParseCell(std::string_view text, CellForm form) {
    if (form == CellForm::SignedDecimal) {
        if (auto v = ScanDecimal(text)) return *v;
        return std::nullopt;
    }
    if (auto v = ScanHex(text)) return static_cast<std::int64_t>(*v);
    return std::nullopt;
}

std::string PrintCell(std::int64_t value, CellForm form) {
    if (form == CellForm::SignedDecimal) return PrintDecimal(static_cast<std::int32_t>(value));
    return PrintHex(static_cast<std::uint32_t>(value));
}

std::string StoredCellText(const ValueColumn& column, std::uint32_t raw, CellForm form,
                           bool checkStored) {
    if (!column.items.empty()) {
        const std::size_t code = raw < column.items.size() ? raw : 0;
        return column.items[code];
    }
    std::int64_t value = raw;
    if (form == CellForm::SignedDecimal) {
        const int bits = 8 * column.width;
        // A set top bit marks a negative number in the field's width: with width 1, raw 0xFE has
        // bit 7 set, so 254 - 256 gives -2.
        if (raw & (1u << (bits - 1))) value -= std::int64_t{1} << bits;
    }
    // The lower limit counts in the signed form only; a hexadecimal value below lo is still
    // printed as a number.
    if (checkStored &&
        (value > column.hi || (form == CellForm::SignedDecimal && value < column.lo))) {
        return std::string(kOutOfRangeText);
    }
    return PrintCell(value, form);
}

int FirstItemBeginningWith(const std::vector<const char*>& items, std::string_view text) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (BeginsWithIgnoringCase(items[i], text)) return static_cast<int>(i);
    return -1;
}

std::optional<std::uint32_t> CommittedValue(const ValueColumn& column, std::string_view text,
                                            CellForm form) {
    if (!column.items.empty()) {
        const int code = FirstItemBeginningWith(column.items, text);
        // Empty text begins every item, so it yields code 0, not 0xFF.
        return code < 0 ? 0xFFu : static_cast<std::uint32_t>(code);
    }
    // A negative number wraps to two's complement: -2 becomes 0xFFFFFFFE, whose low bytes
    // StoredCellText sign-extends again.
    if (auto value = ParseCell(text, form)) return static_cast<std::uint32_t>(*value);
    return std::nullopt;
}

}  // namespace dp
