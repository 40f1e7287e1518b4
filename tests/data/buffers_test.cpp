// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian access to the buffers, the band lists, and frequency points.
#include <gtest/gtest.h>

#include "data/BandPlan.h"
#include "data/Buffers.h"
#include "data/Frequency.h"

namespace {

TEST(BufferAccess, ReadsAndWritesLittleEndian) {
    dp::ImageBuffer image{};
    dp::WriteLE(image, 0xF800, 4, 0x11223344);
    EXPECT_EQ(image[0xF800], 0x44);
    EXPECT_EQ(image[0xF803], 0x11);
    EXPECT_EQ(dp::ReadLE(image, 0xF800, 1), 0x44u);
    EXPECT_EQ(dp::ReadLE(image, 0xF800, 2), 0x3344u);
    EXPECT_EQ(dp::ReadLE(image, 0xF800, 4), 0x11223344u);
    // A narrow write touches only its own bytes.
    dp::WriteLE(image, 0xF801, 1, 0xABCD);
    EXPECT_EQ(dp::ReadLE(image, 0xF800, 4), 0x1122CD44u);
}

// An access that would run past the end of a buffer continues at its start.
TEST(BufferAccess, WrapsAtTheEndOfEachBuffer) {
    dp::ImageBuffer image{};
    dp::WriteLE(image, 0xFFFE, 4, 0xA1B2C3D4);
    EXPECT_EQ(image[0xFFFE], 0xD4);
    EXPECT_EQ(image[0xFFFF], 0xC3);
    EXPECT_EQ(image[0x0000], 0xB2);
    EXPECT_EQ(image[0x0001], 0xA1);
    EXPECT_EQ(dp::ReadLE(image, 0xFFFE, 4), 0xA1B2C3D4u);

    dp::FreqBlockBuffer block{};
    dp::WriteLE(block, 0x0FFF, 2, 0xBEEF);
    EXPECT_EQ(block[0x0FFF], 0xEF);
    EXPECT_EQ(block[0x0000], 0xBE);
    // Offsets beyond the block's 4096 bytes stay inside it as well.
    dp::WriteLE(block, 0x1004, 1, 0x5A);
    EXPECT_EQ(block[0x0004], 0x5A);
    EXPECT_EQ(dp::ReadLE(block, 0xFFFF, 2), 0xBEEFu);
}

TEST(BandLists, NamesAndLimits) {
    const char* names11[] = {"30M",  "50M",  "66M",    "AM",     "150M L", "150M R",
                             "250M", "350M", "450M L", "450M R", "850M"};
    for (std::size_t i = 0; i < dp::BandList11.size(); ++i)
        EXPECT_STREQ(dp::BandList11[i].name, names11[i]);
    EXPECT_EQ(dp::BandList11[3].upper, 13399500u);
    EXPECT_EQ(dp::BandList11[7].upper, 39999500u);
    // "850M" starts at 75 MHz.
    EXPECT_EQ(dp::BandList11[10].lower, 7500000u);
    EXPECT_EQ(dp::BandList11[10].upper, 95000000u);

    // BandList9: the side-less bands take the limits of their BandList11 twins.
    const int twinIn11[] = {0, 1, 2, 3, 4, 6, 7, 8, 10};
    const char* names9[] = {"30M", "50M", "66M", "AM", "150M", "250M", "350M", "450M", "850M"};
    for (std::size_t i = 0; i < dp::BandList9.size(); ++i) {
        EXPECT_STREQ(dp::BandList9[i].name, names9[i]);
        EXPECT_EQ(dp::BandList9[i].lower, dp::BandList11[twinIn11[i]].lower) << names9[i];
        EXPECT_EQ(dp::BandList9[i].upper, dp::BandList11[twinIn11[i]].upper) << names9[i];
    }
    for (int i = 0; i < 11; ++i) EXPECT_EQ(dp::IsRightSideBand(i), i == 5 || i == 9);
}

TEST(FrequencyPoint, PackedBcdInTenHertzUnits) {
    dp::FreqBlockBuffer block{};
    dp::WriteFreqPoint(block, 0x300, 14625000);  // 146.25000 MHz
    EXPECT_EQ(dp::ReadLE(block, 0x300, 4), 0x14625000u);
    EXPECT_EQ(block[0x300], 0x00);
    EXPECT_EQ(block[0x303], 0x14);
    EXPECT_EQ(dp::ReadFreqPoint(block, 0x300), 14625000u);
    EXPECT_EQ(dp::FormatMHz(14625000), "146.25000");
    EXPECT_EQ(dp::FormatMHz(7500000), "75.00000");
    EXPECT_EQ(dp::FormatMHz(95000000), "950.00000");
}

TEST(FrequencyPoint, NonDecimalNibbleIsNoFrequency) {
    for (std::uint32_t word : {0x1462500Au, 0xF0000000u, 0x0000A000u, 0xFFFFFFFFu})
        EXPECT_FALSE(dp::BcdToUnits(word).has_value()) << std::hex << word;
    EXPECT_EQ(dp::BcdToUnits(0x99999999u), 99999999u);
    EXPECT_EQ(dp::BcdToUnits(0), 0u);
}

}  // namespace
