// SPDX-License-Identifier: GPL-3.0-or-later
// A value not found keeps the radio's old one in what is written; a value found (a step among
// them) goes as found.
#include <gtest/gtest.h>

#include "align/FlaggedValues.h"

namespace {

dp::AlignRow Row(std::uint16_t address, int bytes, std::uint32_t old, std::uint32_t found,
                 const char* flag) {
    dp::AlignRow row;
    row.address = address;
    row.valueBytes = bytes;
    row.oldValue = old;
    row.newValue = found;
    row.flag = flag;
    return row;
}

TEST(FlaggedValues, FlaggedRowsGetTheirOldValueBackOthersKeepWhatWasFound) {
    dp::ImageBuffer image{};
    dp::WriteLE(image, 0x0010, 1, 0xFF);    // found, but unreachable
    dp::WriteLE(image, 0x0011, 1, 0x86);    // found within tolerance
    dp::WriteLE(image, 0x0012, 1, 0x91);    // the closer of two neighbours: as near as can be
    dp::WriteLE(image, 0xF726, 2, 0x0368);  // a 16-bit threshold, its spread too wide
    const std::vector<dp::AlignRow> rows{
        Row(0x0010, 1, 0x7A, 0xFF, "unreachable"), Row(0x0011, 1, 0x80, 0x86, ""),
        Row(0x0012, 1, 0x80, 0x91, "step"), Row(0xF726, 2, 0x0500, 0x0368, "spread")};
    EXPECT_EQ(dp::KeepOldWhereFlagged(rows, image), 2);
    EXPECT_EQ(image[0x0010], 0x7A);
    EXPECT_EQ(image[0x0011], 0x86);
    EXPECT_EQ(image[0x0012], 0x91);
    EXPECT_EQ(dp::ReadLE(image, 0xF726, 2), 0x0500u);
    EXPECT_EQ(image[0xF728], 0);  // nothing past the value's bytes
}

}  // namespace
