// SPDX-License-Identifier: GPL-3.0-or-later
// Result rows as CSV and JSON, and the summary counted from them.
#include <gtest/gtest.h>

#include "align/Results.h"

namespace {

// The rows are filled by position, so they depend on the field order of AlignRow, which is not the
// CSV column order: rereads comes last here but before key_up_ms there. The first row leaves it
// out and gets 0.
std::vector<dp::AlignRow> TwoRows() {
    dp::AlignRow ok{"Power", "450M", 3,    440.125, "Mid 1", 8.0, 0.2,
                    0x80,    0x86,   8.05, 39.06,   2,       350, ""};
    dp::AlignRow flagged{"Power", "450M", 3,     440.125, "High", 20.0,          0.2, 0xF0,
                         0xFF,    17.5,   42.43, 4,       600,    "unreachable", 1};
    return {ok, flagged};
}

TEST(Results, CsvHasAHeaderAndARowPerValue) {
    const std::string csv = dp::ResultsCsv(TwoRows());
    // Register values given in hex come out in decimal, 0x86 as 134. An empty flag leaves the line
    // ending in a comma.
    EXPECT_EQ(csv,
              "table,band,point,mhz,level,target_w,tolerance_db,old,new,measured_w,measured_dbm,"
              "readings,rereads,key_up_ms,flag\n"
              "Power,450M,3,440.12500,Mid 1,8.0000,0.200,128,134,8.0500,39.060,2,0,350,\n"
              "Power,450M,3,440.12500,High,20.0000,0.200,240,255,17.5000,42.430,4,1,600,"
              "unreachable\n");
}

TEST(Results, SummaryCountsReadingsFlagsAndKeyUp) {
    // The duration passed in is the whole run's, 75000 ms or 1 min 15 s. Key-up is summed from the
    // rows: 350 + 600 = 950 ms, printed as 0.9 s. Six readings over two values give 3.00 per
    // level.
    const dp::AlignSummary summary = dp::Summarize(TwoRows(), std::chrono::milliseconds(75000));
    EXPECT_EQ(summary.values, 2);
    EXPECT_EQ(summary.flagged, 1);
    EXPECT_EQ(summary.readings, 6);
    EXPECT_EQ(summary.mostReadings, 4);
    EXPECT_EQ(summary.keyUp.count(), 950);
    EXPECT_EQ(dp::SummaryLine(summary),
              "Power: 2 levels aligned, 1 flagged (1 unreachable); 6 readings, 3.00 per level "
              "(most 4); key-up 0.9 s; 1 min 15 s");
    const auto json = dp::SummaryJson(summary);
    EXPECT_EQ(json["flags"]["unreachable"], 1);
    EXPECT_EQ(dp::ResultsJson(TwoRows())[1]["flag"], "unreachable");
    // A row without a flag has null in JSON, not an empty string.
    EXPECT_TRUE(dp::ResultsJson(TwoRows())[0]["flag"].is_null());
    EXPECT_EQ(dp::ResultsJson(TwoRows())[1]["rereads"], 1);
}

}  // namespace
