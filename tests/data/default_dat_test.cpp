// SPDX-License-Identifier: GPL-3.0-or-later
// The generated Default.dat beside the binaries: a sound reference set.
#include <gtest/gtest.h>

#include "data/Frequency.h"
#include "data/ParamFile.h"
#include "data/TableFields.h"
#include "data/TableMap.h"
#include "data/Validation.h"

namespace {

// Reads Default.dat from the binaries' folder afresh for each test and holds its contents against
// the program's own rules: signature, validation, band limits and field ranges. The expected
// limits come from the table descriptions in the data library, so a change to a table there is
// checked against the generated file as well.
class DefaultDat : public testing::Test {
protected:
    void SetUp() override {
        const dp::FileResult read = dp::ReadParamFile(DP_BIN_DIR "/Default.dat", file);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // judge contents that were not read.
        ASSERT_TRUE(read.ok) << read.message;
    }
    dp::ParamFileContents file;
};

TEST_F(DefaultDat, IsAFullParameterFileWithTheSignature) {
    EXPECT_EQ(file.length, dp::kParamFileSize);
    EXPECT_EQ(dp::CheckSignature(file.freqBlock), dp::SignatureMatch::Full);
}

// The file's image stands in as both the working data and the defaults, and DefaultLoaded is set
// by hand because nothing here goes through a loader.
TEST_F(DefaultDat, NeedsNoRepair) {
    dp::CalibData data;
    data.FreqBlock = file.freqBlock;
    data.ParamImage = file.image;
    data.DefaultImage = file.image;
    data.DefaultLoaded = true;
    EXPECT_TRUE(dp::ValidateImage(data).empty());
}

TEST_F(DefaultDat, EveryPointIsInsideItsBandOnTheChannelGrid) {
    for (dp::TableId id : dp::kAllTables) {
        const dp::BandTable& table = dp::CalibTable(id);
        for (std::size_t b = 0; b < table.bands.size(); ++b) {
            for (int p = 0; p < table.counts[b]; ++p) {
                SCOPED_TRACE(std::string(dp::TableName(id)) + " " + table.bands[b].name +
                             " point " + std::to_string(p));
                // Points are four bytes apart, so point 2 of a band lies 8 bytes after the band's
                // base.
                const auto units = dp::ReadFreqPoint(
                    file.freqBlock, static_cast<std::uint16_t>(table.freqBases[b] + 4 * p));
                ASSERT_TRUE(units.has_value());
                EXPECT_GE(*units, table.bands[b].lower);
                EXPECT_LE(*units, table.bands[b].upper);
                // Units are 10 Hz, so the grid is 5 kHz or 6.25 kHz: 14500625 (145.00625 MHz)
                // leaves 125 modulo 500 but 0 modulo 625, and passes.
                EXPECT_TRUE(*units % 500 == 0 || *units % 625 == 0) << *units;
                if (p > 0) {
                    const auto previous = dp::ReadFreqPoint(
                        file.freqBlock,
                        static_cast<std::uint16_t>(table.freqBases[b] + 4 * (p - 1)));
                    // Points must rise strictly, so duplicates fail too. Dereferencing previous is
                    // fine: the pass before this one asserted that the same point has a value.
                    EXPECT_GT(*units, *previous);
                }
            }
        }
    }
}

TEST_F(DefaultDat, EveryFieldIsInItsRange) {
    for (dp::TableId id : dp::kAllTables) {
        const dp::BandTable& table = dp::CalibTable(id);
        for (std::size_t b = 0; b < table.bands.size(); ++b)
            for (int p = 0; p < table.counts[b]; ++p)
                for (const dp::Field& f : dp::TableFields(id)) {
                    // A field's address is the band's image base, plus the point number times the
                    // entry size, plus the field's offset within the entry. Both limits below are
                    // inclusive.
                    const auto value =
                        dp::ReadLE(file.image,
                                   static_cast<std::uint16_t>(table.imageBases[b] +
                                                              p * table.entrySize + f.offset),
                                   f.width);
                    EXPECT_GE(value, f.min) << dp::TableName(id) << ' ' << f.name;
                    EXPECT_LE(value, f.max) << dp::TableName(id) << ' ' << f.name;
                }
    }
}

// Selectors are two bytes each and need only be non-zero; the DTMF code must fit in one hex digit.
TEST_F(DefaultDat, CarriesToneSelectorsAndADtmfDigit) {
    for (int i = 0; i < dp::kToneSelectCount; ++i)
        EXPECT_NE(
            dp::ReadLE(file.freqBlock, static_cast<std::uint16_t>(dp::kToneSelectTable + 2 * i), 2),
            0u)
            << i;
    EXPECT_LE(file.freqBlock[dp::kDtmfCode], 0xF);
}

}  // namespace
