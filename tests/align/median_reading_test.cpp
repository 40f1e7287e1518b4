// SPDX-License-Identifier: GPL-3.0-or-later
// The median of a field's readings and its flag, over a table of reading sets.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "align/MedianReading.h"
#include "tests/support/CaseName.h"

namespace {

using Readings = std::vector<std::optional<std::uint16_t>>;
constexpr int kMaxSpread = 20;
constexpr int kHighest = 0x3FFF;

struct MedianCase {
    const char* name;
    Readings readings;
    std::optional<std::uint16_t> value;
    int spread;
    dp::ReadingFlag flag;
};
using dptest::PrintTo;

class Median : public testing::TestWithParam<MedianCase> {};

TEST_P(Median, ValueAndFlagFollowFromTheReadings) {
    const MedianCase& c = GetParam();
    const dp::ReadingsOutcome outcome = dp::MedianOfReadings(c.readings, kMaxSpread, kHighest);
    EXPECT_EQ(outcome.value, c.value);
    EXPECT_EQ(outcome.spread, c.spread);
    EXPECT_EQ(outcome.flag, c.flag) << dp::ReadingFlagName(outcome.flag);
    int acknowledged = 0;
    for (const auto& reading : c.readings) acknowledged += reading ? 0 : 1;
    EXPECT_EQ(outcome.acknowledged, acknowledged);
    EXPECT_EQ(outcome.values, static_cast<int>(c.readings.size()) - acknowledged);
}

constexpr auto kNone = dp::ReadingFlag::None;
INSTANTIATE_TEST_SUITE_P(
    MedianReading, Median,
    testing::Values(
        MedianCase{"one", {0x1234}, 0x1234, 0, kNone},
        // A spike does not move the median; the spread is still within the plan's allowance.
        MedianCase{"odd_unsorted", {1010, 995, 1003}, 1003, 15, kNone},
        MedianCase{"even_rounds_half_up", {100, 103, 101, 110}, 102, 10, kNone},
        MedianCase{"spread_flagged", {1000, 1021, 1005}, 1005, 21, dp::ReadingFlag::Spread},
        MedianCase{"spread_at_the_allowance", {1000, 1020, 1005}, 1005, 20, kNone},
        // The acknowledgement alone is no reading: the others decide, the field is flagged.
        MedianCase{
            "acknowledged_once", {500, std::nullopt, 520}, 510, 20, dp::ReadingFlag::NoReading},
        MedianCase{"acknowledged_only",
                   {std::nullopt, std::nullopt},
                   std::nullopt,
                   0,
                   dp::ReadingFlag::NoReading},
        MedianCase{"none", {}, std::nullopt, 0, kNone},
        // A 14-bit field cannot hold the reading: nothing is stored.
        MedianCase{
            "above_the_field", {0x4000, 0x4002, 0x3FF0}, std::nullopt, 18, dp::ReadingFlag::Range},
        MedianCase{"top_of_the_field", {0x3FFF, 0x3FFF, 0x4005}, 0x3FFF, 6, kNone}),
    dptest::CaseName{});

TEST(MedianReading, NoReadingComesBeforeSpreadAndRange) {
    const auto both = dp::MedianOfReadings({100, std::nullopt, 900}, kMaxSpread, kHighest);
    EXPECT_EQ(both.flag, dp::ReadingFlag::NoReading);
    EXPECT_EQ(both.value, 500);
    const auto range = dp::MedianOfReadings({0x5000, 0x4000, 0x6000}, kMaxSpread, kHighest);
    EXPECT_EQ(range.flag, dp::ReadingFlag::Range);
    EXPECT_EQ(range.median, 0x5000);
}

// Readings taken one by one as a run takes them: where it stops, and what it stores.
struct SettleCase {
    const char* name;
    Readings offered;  // what the radio would answer, in order
    int maxReadings;
    std::size_t taken;
    std::optional<std::uint16_t> value;
    dp::ReadingFlag flag;
};

class Settle : public testing::TestWithParam<SettleCase> {};

TEST_P(Settle, ReadingsStopOnceThreeAgree) {
    const SettleCase& c = GetParam();
    Readings taken;
    for (int n = 0; n < c.maxReadings && n < static_cast<int>(c.offered.size()); ++n) {
        taken.push_back(c.offered[n]);
        if (dp::LastThreeAgree(taken, kMaxSpread)) break;
    }
    EXPECT_EQ(taken.size(), c.taken);
    const dp::ReadingsOutcome outcome = dp::SettledReadings(taken, kMaxSpread, kHighest);
    EXPECT_EQ(outcome.value, c.value);
    EXPECT_EQ(outcome.flag, c.flag) << dp::ReadingFlagName(outcome.flag);
}

INSTANTIATE_TEST_SUITE_P(
    MedianReading, Settle,
    testing::Values(
        SettleCase{"first_three_agree", {1000, 1010, 1004, 2000, 2000}, 5, 3, 1004, kNone},
        // A first reading taken while the receiver still moves is left behind.
        SettleCase{"settling_first", {700, 1000, 1010, 1004, 2000}, 5, 4, 1004, kNone},
        // Three in a row that agree with a spike before them: the spike does not count.
        SettleCase{"spike_then_agreement", {1000, 1500, 1001, 1003, 1002}, 5, 5, 1002, kNone},
        // Never three in a row: every reading taken, the median of all, flagged.
        SettleCase{
            "never_agree", {1000, 1100, 1000, 1100, 1000}, 5, 5, 1000, dp::ReadingFlag::Spread},
        // An acknowledgement-only answer breaks a run of three and flags the field.
        SettleCase{"acknowledged_between",
                   {1000, std::nullopt, 1001, 1002, 1003},
                   5,
                   5,
                   1002,
                   dp::ReadingFlag::NoReading},
        // Fewer readings allowed than three: all of them, as before.
        SettleCase{"two_allowed", {1000, 1004, 1002}, 2, 2, 1002, kNone}),
    dptest::CaseName{});

}  // namespace
