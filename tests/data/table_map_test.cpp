// SPDX-License-Identifier: GPL-3.0-or-later
// The computed base tables against the memory map of the radio and the pages' band tables.
#include <gtest/gtest.h>

#include <vector>

#include "data/TableMap.h"

namespace {

using dp::TableId;
using Bases = std::vector<std::uint16_t>;

// Checks the table layout returned by dp::CalibTable in two ways: against addresses written out by
// hand, and against rules for the layout as a whole. A BandTable keeps parallel vectors, so one
// index gives a band's name, entry count, image base and FreqBlock base. An image entry takes
// entrySize bytes and a FreqBlock entry takes 4, and the tests derive the end of a band from that.
// The extent and overlap tests complement each other: equal byte totals without overlap leave no
// gap in a range. A last test compares the Sql fine row names.
struct Expected {
    TableId table;
    std::vector<int> counts;
    int entrySize;
    Bases image;
    Bases freq;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Expected; a failure then shows the table's name instead of a raw byte dump.
void PrintTo(const Expected& e, std::ostream* os) { *os << dp::TableName(e.table); }

class TableMapTest : public testing::TestWithParam<Expected> {};

TEST_P(TableMapTest, BasesMatchTheMemoryMap) {
    const Expected& want = GetParam();
    const dp::BandTable& table = dp::CalibTable(want.table);
    EXPECT_EQ(table.counts, want.counts);
    EXPECT_EQ(table.entrySize, want.entrySize);
    // The tests below index the other vectors by position in bands, so the lengths have to agree.
    EXPECT_EQ(table.bands.size(), want.counts.size());
    EXPECT_EQ(table.imageBases, want.image);
    EXPECT_EQ(table.freqBases, want.freq);
}

// In a chain, a base is the previous base plus count times entry size: Power has 14 entries of 4
// bytes at 0xF400, so the next band starts at 0xF400 + 56 = 0xF438. Sql band 5 lies apart at
// 0xFC50, and band 6 follows band 4 directly: 0xFB78 + 3 * 8 = 0xFB90. ToneMod and SignalMod share
// their image bases but not their FreqBlock bases.
INSTANTIATE_TEST_SUITE_P(
    AllTables, TableMapTest,
    testing::Values(
        Expected{TableId::Power,
                 {14, 8, 23, 0, 21, 21, 26, 41, 0},
                 4,
                 {0xF400, 0xF438, 0xF458, 0, 0xF4B4, 0xF508, 0xF55C, 0xF5C4, 0},
                 {0xD00, 0xD38, 0xD58, 0, 0xDB4, 0xE08, 0xE5C, 0xEC4, 0}},
        Expected{
            TableId::RxTuning,
            {0, 0, 0, 3, 6, 6, 5, 9, 13, 13, 0},
            2,
            {0xF700, 0xF704, 0xF708, 0xF726, 0xF710, 0xFC24, 0xF71C, 0xF730, 0xF742, 0xFC30, 0},
            {0x200, 0x208, 0x210, 0x21C, 0x228, 0x240, 0x258, 0x26C, 0x290, 0x2C4, 0x2F8}},
        Expected{TableId::TxMod,
                 {3, 3, 3, 0, 6, 5, 6, 9, 0},
                 8,
                 {0xF800, 0xF818, 0xF830, 0, 0xF848, 0xF878, 0xF8A0, 0xF8D0, 0},
                 {0x300, 0x30C, 0x318, 0, 0x324, 0x33C, 0x350, 0x368, 0}},
        Expected{TableId::ToneMod,
                 {3, 3, 3, 0, 6, 5, 6, 9, 0},
                 16,
                 {0xF918, 0xF948, 0xF978, 0, 0xF9A8, 0xFA08, 0xFA58, 0xFAB8, 0},
                 {0x400, 0x40C, 0x418, 0, 0x424, 0x43C, 0x450, 0x468, 0}},
        Expected{TableId::SignalMod,
                 {3, 3, 3, 0, 6, 5, 6, 9, 0},
                 16,
                 {0xF918, 0xF948, 0xF978, 0, 0xF9A8, 0xFA08, 0xFA58, 0xFAB8, 0},
                 {0x500, 0x50C, 0x518, 0, 0x524, 0x53C, 0x550, 0x568, 0}},
        Expected{TableId::RxTest,
                 std::vector<int>(9, 1),
                 8,
                 {0xF760, 0xF768, 0xF770, 0xF778, 0xF780, 0xF788, 0xF790, 0xF798, 0xF7A0},
                 {0x600, 0x604, 0x608, 0x60C, 0x610, 0x614, 0x618, 0x61C, 0x620}},
        Expected{TableId::Sql,
                 {1, 1, 2, 2, 3, 3, 3, 3, 5, 5, 3},
                 8,
                 {0xFB48, 0xFB50, 0xFB58, 0xFB68, 0xFB78, 0xFC50, 0xFB90, 0xFBA8, 0xFBC0, 0xFC68,
                  0xFBE8},
                 {0x700, 0x704, 0x708, 0x710, 0x718, 0x724, 0x730, 0x73C, 0x748, 0x75C, 0x770}},
        Expected{TableId::Rssi,
                 std::vector<int>(11, 1),
                 4,
                 {0xFC00, 0xFC04, 0xFC08, 0xFC0C, 0xFC10, 0xFCA0, 0xFC14, 0xFC18, 0xFC1C, 0xFCA4,
                  0xFC20},
                 {0x800, 0x804, 0x808, 0x80C, 0x810, 0x814, 0x818, 0x81C, 0x820, 0x824, 0x828}}),
    [](const testing::TestParamInfo<Expected>& info) {
        // A GoogleTest name may not contain spaces, so they are taken out of the table name.
        std::string name = dp::TableName(info.param.table);
        std::erase(name, ' ');
        return name;
    });

// Each table's entries stay inside its documented image range and its FreqBlock area.
struct Extent {
    TableId table;
    // End addresses are exclusive: the last filled Power band starts at 0xF5C4 with 41 entries of
    // 4 bytes and ends at 0xF668.
    std::uint16_t imageBegin, imageEnd, rightBegin, rightEnd;  // right: 0 when none
    std::uint16_t freqBegin, freqEnd;
};

TEST(TableMapExtent, EntriesStayInsideTheirRanges) {
    const std::vector<Extent> extents{
        {TableId::Power, 0xF400, 0xF668, 0, 0, 0xD00, 0xF68},
        {TableId::RxTuning, 0xF710, 0xF75C, 0xFC24, 0xFC4A, 0x200, 0x2F8},
        {TableId::TxMod, 0xF800, 0xF918, 0, 0, 0x300, 0x38C},
        {TableId::ToneMod, 0xF918, 0xFB48, 0, 0, 0x400, 0x48C},
        {TableId::SignalMod, 0xF918, 0xFB48, 0, 0, 0x500, 0x58C},
        {TableId::RxTest, 0xF760, 0xF7A8, 0, 0, 0x600, 0x624},
        {TableId::Sql, 0xFB48, 0xFC00, 0xFC50, 0xFC90, 0x700, 0x77C},
        {TableId::Rssi, 0xFC00, 0xFC24, 0xFCA0, 0xFCA8, 0x800, 0x82C},
    };
    for (const Extent& e : extents) {
        SCOPED_TRACE(dp::TableName(e.table));
        const dp::BandTable& t = dp::CalibTable(e.table);
        int imageBytes = 0;
        int freqBytes = 0;
        for (std::size_t b = 0; b < t.bands.size(); ++b) {
            // A band without entries may have base 0, which lies outside the ranges.
            if (t.counts[b] == 0) continue;
            const int begin = t.imageBases[b];
            const int end = begin + t.counts[b] * t.entrySize;
            // A band must fit wholly into one range; it may not be split between left and right.
            const bool inLeft = begin >= e.imageBegin && end <= e.imageEnd;
            const bool inRight = e.rightEnd != 0 && begin >= e.rightBegin && end <= e.rightEnd;
            EXPECT_TRUE(inLeft || inRight) << t.bands[b].name;
            EXPECT_GE(t.freqBases[b], e.freqBegin);
            EXPECT_LE(t.freqBases[b] + 4 * t.counts[b], e.freqEnd);
            imageBytes += end - begin;
            freqBytes += 4 * t.counts[b];
        }
        // Chained tables fill their ranges exactly; Rx Tuning keeps room in both buffers
        // (0xF72C..0xF72F, and FreqBlock points of bands it does not show).
        if (e.table != TableId::RxTuning) {
            // Without a right range its term is 0. For Rssi, 11 entries of 4 bytes make 44, which
            // is 36 on the left plus 8 on the right.
            EXPECT_EQ(imageBytes, (e.imageEnd - e.imageBegin) + (e.rightEnd - e.rightBegin));
            EXPECT_EQ(freqBytes, e.freqEnd - e.freqBegin);
        }
    }
}

TEST(TableMapExtent, NoTwoBandsShareBytes) {
    for (TableId id : dp::kAllTables) {
        const dp::BandTable& t = dp::CalibTable(id);
        for (std::size_t a = 0; a < t.bands.size(); ++a)
            for (std::size_t b = a + 1; b < t.bands.size(); ++b) {
                if (t.counts[a] == 0 || t.counts[b] == 0) continue;
                const int aEnd = t.imageBases[a] + t.counts[a] * t.entrySize;
                const int bEnd = t.imageBases[b] + t.counts[b] * t.entrySize;
                // Either order will do in the image, since bases there need not rise with the band
                // index: Sql band 5 is at 0xFC50 and band 6 at 0xFB90.
                EXPECT_TRUE(aEnd <= t.imageBases[b] || bEnd <= t.imageBases[a])
                    << dp::TableName(id) << ' ' << t.bands[a].name << '/' << t.bands[b].name;
                const int aFreqEnd = t.freqBases[a] + 4 * t.counts[a];
                // Checked in one direction only, so this also requires FreqBlock bases to rise
                // with the band index.
                EXPECT_LE(aFreqEnd, t.freqBases[b]) << dp::TableName(id) << ' ' << t.bands[a].name;
            }
    }
}

TEST(TableMapSqlFine, RowNamesAreBandList9ThenTheRightSides) {
    // A wrong size has to stop the test here, before rows are read by index.
    ASSERT_EQ(dp::SqlFineRowNames.size(), static_cast<std::size_t>(dp::kSqlFineRows));
    for (std::size_t r = 0; r < dp::BandList9.size(); ++r)
        EXPECT_STREQ(dp::SqlFineRowNames[r], dp::BandList9[r].name);
    EXPECT_STREQ(dp::SqlFineRowNames[9], "150M R");
    EXPECT_STREQ(dp::SqlFineRowNames[10], "450M R");
}

}  // namespace
