// SPDX-License-Identifier: GPL-3.0-or-later
// The walk of the calibration tables that the chart and the CSV export share, and the CSV text.
#include <gtest/gtest.h>

#include <set>

#include "data/Frequency.h"
#include "data/HexText.h"
#include "data/TableCsv.h"
#include "data/TableWalk.h"

namespace {

// The tables' input as plain memory: frequency points, the unit's image and the default image,
// zeroed so that a test writes just the bytes it is about. Set() pairs the frequency block with
// the image; the defaults go to the walk as a separate argument.
struct Buffers {
    dp::FreqBlockBuffer freqBlock{};
    dp::ImageBuffer image{};
    dp::ImageBuffer defaults{};
    dp::CalibSet Set() const { return {freqBlock, image}; }
};

// The expected number of values is the table's point counts summed, times its fields. Together
// with the check for repeated addresses this also catches a walk that misses one field and yields
// another twice, which the size alone would let through.
TEST(TableWalk, EveryTableCoversEachPointAndFieldOnceInsideTheWindow) {
    const Buffers b;
    for (dp::TableId id : dp::kAllTables) {
        const dp::BandTable& table = dp::CalibTable(id);
        int points = 0;
        for (int count : table.counts) points += count;
        const auto values = dp::WalkTable(id, b.Set(), b.defaults);
        EXPECT_EQ(values.size(), points * dp::TableFields(id).size()) << dp::TableName(id);
        std::set<std::uint16_t> addresses;
        for (const dp::FieldValue& v : values) {
            EXPECT_GE(v.address, dp::kWindowStart) << dp::TableName(id);
            // The end of a field, address + width, may equal kWindowEnd but not pass it: a
            // two-byte field may start at kWindowEnd - 2, not at kWindowEnd - 1.
            EXPECT_LT(v.address + v.field->width, dp::kWindowEnd + 1) << dp::TableName(id);
            EXPECT_TRUE(addresses.insert(v.address).second)
                << dp::TableName(id) << " walks " << dp::HexText(v.address, 2) << " twice";
        }
    }
}

TEST(TableWalk, ReadsValueDefaultFrequencyAndRange) {
    Buffers b;
    // Tx Mod "450M", second point: MIC Gain 8 (above 7), MOD Fine 0x2A73 (the top of its range).
    const dp::BandTable& txMod = dp::CalibTable(dp::TableId::TxMod);
    const int band = 7;
    // Entries of a band lie one after another, so the second point is one entrySize past the
    // band's base.
    const auto entry = static_cast<std::uint16_t>(txMod.imageBases[band] + txMod.entrySize);
    b.image[entry] = 8;
    dp::WriteLE(b.image, entry + 4, 2, 0x2A73);
    dp::WriteLE(b.defaults, entry + 4, 2, 0x1500);
    dp::WriteFreqPoint(b.freqBlock, txMod.freqBases[band] + dp::kFreqPointSize, 44612500);
    // The third point's word is not packed BCD.
    dp::WriteLE(b.freqBlock, txMod.freqBases[band] + 2 * dp::kFreqPointSize, 4, 0x4461250A);

    const auto values = dp::WalkBand(dp::TableId::TxMod, band, b.Set(), b.defaults);
    // Nine points of five fields, point by point: values[point * 5 + field]. Index 5 is point 1's
    // first field, 8 its fourth and 10 the first field of point 2; `point` counts from 0.
    ASSERT_EQ(values.size(), 9u * 5u);
    const dp::FieldValue& micGain = values[5];
    EXPECT_EQ(micGain.point, 1);
    EXPECT_STREQ(micGain.field->name, "MIC Gain");
    EXPECT_EQ(micGain.address, entry);
    EXPECT_EQ(micGain.value, 8u);
    EXPECT_FALSE(micGain.inRange);
    EXPECT_EQ(micGain.frequency, 44612500u);
    const dp::FieldValue& modFine = values[8];
    EXPECT_STREQ(modFine.field->name, "MOD Fine");
    EXPECT_EQ(modFine.value, 0x2A73u);
    EXPECT_EQ(modFine.defaultValue, 0x1500u);
    // The maximum itself still counts as in range.
    EXPECT_TRUE(modFine.inRange);
    EXPECT_EQ(values[10].point, 2);
    // The last digit of 0x4461250A is A, no decimal digit, so the frequency is empty while the
    // point's fields are still walked.
    EXPECT_FALSE(values[10].frequency.has_value());
    // Power's lowest value is 1: a stored 0 is outside its range.
    const auto power = dp::WalkBand(dp::TableId::Power, 0, b.Set(), b.defaults);
    ASSERT_FALSE(power.empty());
    EXPECT_FALSE(power[0].inRange);
}

TEST(TableWalk, BandsWithoutPointsAndOutsideTheListYieldNothing) {
    const Buffers b;
    EXPECT_TRUE(dp::WalkBand(dp::TableId::Power, 3, b.Set(), b.defaults).empty());  // "AM"
    // 9 lies past the last band and -1 before the first; both give an empty result instead of an
    // index into the table's arrays.
    EXPECT_TRUE(dp::WalkBand(dp::TableId::Power, 9, b.Set(), b.defaults).empty());
    EXPECT_TRUE(dp::WalkBand(dp::TableId::Power, -1, b.Set(), b.defaults).empty());
}

TEST(TableCsv, QuotesOnlyWhatNeedsIt) {
    // A comma, a quote, a line feed or a carriage return calls for quotes, and a quote inside is
    // doubled. A space or an empty text does not.
    const std::pair<const char*, const char*> cases[]{
        {"150M L", "150M L"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(dp::CsvField(text), expected) << text;
}

TEST(TableCsv, RssiTableOfAFixture) {
    Buffers b;
    const dp::BandTable& rssi = dp::CalibTable(dp::TableId::Rssi);
    // Frequencies count in steps of 10 Hz: 2500000 is 25.00000 MHz.
    dp::WriteFreqPoint(b.freqBlock, rssi.freqBases[0], 2500000);
    dp::WriteFreqPoint(b.freqBlock, rssi.freqBases[4], 14625000);
    // No valid BCD, so the MHz column of "150M R" stays empty but its rows remain.
    dp::WriteLE(b.freqBlock, rssi.freqBases[5], 4, 0xFFFFFFFF);
    dp::WriteLE(b.image, 0xFC00, 2, 0x1234);
    // 0x4000 is one above the field's maximum of 0x3FFF, hence "no" in the last column.
    dp::WriteLE(b.image, 0xFC02, 2, 0x4000);
    dp::WriteLE(b.defaults, 0xFC00, 2, 0x1000);
    dp::WriteLE(b.image, 0xFCA0, 2, 0x0100);  // "150M R"
    const dp::TableId tables[]{dp::TableId::Rssi};

    std::string expected =
        "Table,Band,Point,MHz,Field,Value,Value (hex),Default,In range\r\n"
        "RSSI,30M,1,25.00000,RSSI1,4660,0x1234,4096,yes\r\n"
        "RSSI,30M,1,25.00000,RSSI9,16384,0x4000,0,no\r\n";
    // Untouched frequency words are zero, which is valid BCD: they print as 0.00000, not as an
    // empty column.
    const char* zeroBands[]{"50M", "66M", "AM"};
    for (const char* band : zeroBands)
        for (const char* field : {"RSSI1", "RSSI9"})
            expected += std::string("RSSI,") + band + ",1,0.00000," + field + ",0,0x0000,0,yes\r\n";
    expected +=
        "RSSI,150M L,1,146.25000,RSSI1,0,0x0000,0,yes\r\n"
        "RSSI,150M L,1,146.25000,RSSI9,0,0x0000,0,yes\r\n"
        "RSSI,150M R,1,,RSSI1,256,0x0100,0,yes\r\n"
        "RSSI,150M R,1,,RSSI9,0,0x0000,0,yes\r\n";
    for (const char* band : {"250M", "350M", "450M L", "450M R", "850M"})
        for (const char* field : {"RSSI1", "RSSI9"})
            expected += std::string("RSSI,") + band + ",1,0.00000," + field + ",0,0x0000,0,yes\r\n";
    // The whole text is compared, so band order, field order and the CRLF after the last row count
    // too.
    EXPECT_EQ(dp::TableCsv(tables, b.Set(), b.defaults), expected);
}

}  // namespace
