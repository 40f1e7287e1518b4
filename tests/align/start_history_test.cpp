// SPDX-License-Identifier: GPL-3.0-or-later
// Where a search starts from the line's history: the line's value moved by this radio's offset,
// a field's own offset in the band before the band's, rounded into the value's range.
#include <gtest/gtest.h>

#include "align/StartHistory.h"

namespace {

using dp::TableId;

TEST(StartHistory, ValuesAreFoundByTableBandPointAndField) {
    dp::StartHistory history;
    EXPECT_TRUE(history.Empty());
    history.Add(TableId::Power, "150M", 1, "Low", 40.5);
    history.Add(TableId::RxTuning, "150M L", 1, "Adjust", 400);
    EXPECT_EQ(history.Size(), 2u);
    EXPECT_EQ(history.Find(TableId::Power, "150M", 1, "Low"), 40.5);
    EXPECT_EQ(history.Find(TableId::Power, "150M", 2, "Low"), std::nullopt);
    EXPECT_EQ(history.Find(TableId::Power, "150M", 1, "High"), std::nullopt);
    EXPECT_EQ(history.Find(TableId::RxTuning, "150M", 1, "Low"), std::nullopt);
}

TEST(StartHistory, TheRadiosOffsetIsTheMedianOfItsFieldElseOfItsBand) {
    dp::HistoryOffsets offsets;
    EXPECT_EQ(offsets.Offset("150M", "Low"), 0.0);  // nothing found yet
    offsets.Found("150M", "Low", 42, 40);
    offsets.Found("150M", "Low", 43, 40);
    offsets.Found("150M", "Low", 50, 40);  // one far off does not move the median
    offsets.Found("150M", "High", 190, 200);
    EXPECT_EQ(offsets.Offset("150M", "Low"), 3.0);
    EXPECT_EQ(offsets.Offset("150M", "High"), -10.0);
    // A field not found yet in the band takes the band's: 2, 3, 10, -10.
    EXPECT_EQ(offsets.Offset("150M", "Mid 1"), 2.5);
    EXPECT_EQ(offsets.Offset("450M", "Low"), 0.0);  // another band starts afresh
}

TEST(StartHistory, TheStartIsTheLinesValueMovedAndKeptInRange) {
    dp::StartHistory history;
    history.Add(TableId::Power, "150M", 1, "Low", 40.4);
    history.Add(TableId::Power, "150M", 2, "High", 254);
    dp::HistoryOffsets offsets;
    EXPECT_EQ(dp::StartFromHistory(history, offsets, TableId::Power, "150M", 1, "Low", 1, 255), 40);
    offsets.Found("150M", "Low", 45, 40);
    offsets.Found("150M", "High", 260, 250);
    EXPECT_EQ(dp::StartFromHistory(history, offsets, TableId::Power, "150M", 1, "Low", 1, 255), 45);
    EXPECT_EQ(dp::StartFromHistory(history, offsets, TableId::Power, "150M", 2, "High", 1, 255),
              255);
    EXPECT_EQ(dp::StartFromHistory(history, offsets, TableId::Power, "150M", 3, "Low", 1, 255),
              std::nullopt);
}

}  // namespace
