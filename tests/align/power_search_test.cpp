// SPDX-License-Identifier: GPL-3.0-or-later
// The level search on transmitter curves of known shape: each case's flag and byte follow from
// the curve, whatever path the search takes, and it never reads outside the byte's range nor
// more often than allowed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "align/PowerSearch.h"
#include "align/Results.h"
#include "tests/support/CaseName.h"

namespace {

// A saturating DAC-to-power curve: `maxW` approached as the byte grows, `knee` the byte where
// it bends over.
std::function<double(int)> Curve(double maxW, double knee) {
    // Captures by value, because the returned function outlives maxW and knee.
    return [=](int byte) {
        const double x = byte / knee;
        // Power rises with the byte, so each target has a single crossing. At byte = knee it is 1
        // - 1/e of maxW, about 63 %. Byte 0 would give 0 W, which has no finite dBm value.
        return dp::WattsToDbm(maxW * (1.0 - std::exp(-x * x)));
    };
}

// Each case gives a curve, a goal and a start, with the flag the curve's shape forces. Targets are
// in watts here and converted to dBm for the search, while the tolerance is in dB.
struct SearchCase {
    const char* name;
    double maxW;
    double knee;
    double targetW;
    double toleranceDb;
    int maxReadings;
    int startByte;
    dp::SearchFlag flag;
};
using dptest::PrintTo;

class LevelSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(LevelSearch, ResultFollowsFromTheCurve) {
    const SearchCase& c = GetParam();
    const auto curve = Curve(c.maxW, c.knee);
    dp::SearchGoal goal;
    goal.targetDbm = dp::WattsToDbm(c.targetW);
    goal.toleranceDb = c.toleranceDb;
    goal.maxReadings = c.maxReadings;
    int calls = 0;
    std::set<int> tried;
    // The start carries no slope, so the search has to learn the curve from its own readings.
    // Every call reports one reading, which is why the outcome's count must equal the number of
    // calls.
    const dp::SearchOutcome outcome =
        dp::SearchLevel(goal, {c.startByte, std::nullopt}, [&](int byte) {
            ++calls;
            EXPECT_GE(byte, 1);
            EXPECT_LE(byte, 255);
            tried.insert(byte);
            return dp::Measured{curve(byte), 1};
        });
    EXPECT_EQ(outcome.flag, c.flag) << dp::SearchFlagName(outcome.flag) << " at " << outcome.byte;
    EXPECT_LE(calls, c.maxReadings);
    EXPECT_EQ(outcome.readings, calls);
    // The kept byte must have been measured, not just extrapolated, and the reported level must be
    // the one read there.
    EXPECT_TRUE(tried.count(outcome.byte));
    EXPECT_DOUBLE_EQ(outcome.dbm, curve(outcome.byte));
    const double miss = std::abs(curve(outcome.byte) - goal.targetDbm);
    switch (c.flag) {
        case dp::SearchFlag::None: EXPECT_LE(miss, c.toleranceDb); break;
        // In the step case 1.3 W falls between byte 30 (1.255 W, 0.15 dB low) and byte 31 (1.338
        // W, 0.13 dB high). Both miss by more than 0.02 dB, so 31 is kept.
        case dp::SearchFlag::Step: {
            // The neighbours bracket the target; the one kept is the closer.
            const int other =
                curve(outcome.byte) < goal.targetDbm ? outcome.byte + 1 : outcome.byte - 1;
            EXPECT_TRUE(tried.count(other));
            EXPECT_GT(miss, c.toleranceDb);
            EXPECT_LE(miss, std::abs(curve(other) - goal.targetDbm));
            // One of the two lies below the target and the other does not, which proves that no
            // byte between them was left untried.
            EXPECT_NE(curve(other) < goal.targetDbm, curve(outcome.byte) < goal.targetDbm);
            break;
        }
        // The target's place against half of maxW tells which end is expected. A target of 25 W on
        // a 20 W curve ends at 255; 1 W on the 5000 W curve, which already gives about 12.5 W at
        // byte 1, ends at 1.
        case dp::SearchFlag::Unreachable:
            EXPECT_EQ(outcome.byte, c.targetW > c.maxW / 2 ? 255 : 1);
            break;
        // With the readings used up, the result must be the closest of the bytes tried, though a
        // closer one may exist.
        case dp::SearchFlag::MaxReadings: {
            for (int byte : tried) EXPECT_LE(miss, std::abs(curve(byte) - goal.targetDbm)) << byte;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    PowerSearch, LevelSearch,
    testing::Values(
        SearchCase{"high_on_the_flat_part", 32, 150, 25, 0.2, 8, 128, dp::SearchFlag::None},
        SearchCase{"low_on_the_steep_part", 32, 150, 1, 0.2, 8, 128, dp::SearchFlag::None},
        SearchCase{"start_far_below", 40, 120, 20, 0.2, 8, 1, dp::SearchFlag::None},
        SearchCase{"start_far_above", 40, 120, 5, 0.2, 8, 255, dp::SearchFlag::None},
        SearchCase{"step_larger_than_tolerance", 32, 150, 1.3, 0.02, 12, 128, dp::SearchFlag::Step},
        SearchCase{"above_saturation", 20, 90, 25, 0.2, 8, 128, dp::SearchFlag::Unreachable},
        SearchCase{"below_byte_one", 5000, 20, 1, 0.2, 8, 128, dp::SearchFlag::Unreachable},
        SearchCase{"readings_run_out", 32, 150, 5, 0.01, 2, 250, dp::SearchFlag::MaxReadings}),
    dptest::CaseName{});

TEST(PowerSearch, SlopeOfThePreviousPointSavesReadings) {
    const auto curve = Curve(30, 140);
    dp::SearchGoal goal;
    goal.targetDbm = dp::WattsToDbm(10);
    int first = 0;
    const dp::SearchOutcome before = dp::SearchLevel(goal, {60, std::nullopt}, [&](int byte) {
        ++first;
        return dp::Measured{curve(byte), 1};
    });
    ASSERT_EQ(before.flag, dp::SearchFlag::None);
    ASSERT_TRUE(before.slopeDbPerByte);
    // The next point's curve is a little lower: its guess is the last result, its first step
    // the slope seen there.
    const auto next = Curve(28, 142);
    // If the first search ended on byte 89, the lower curve gives about 9.1 W there, 0.41 dB short
    // of 10 W, and its target is near byte 94. One reading at the guess and one after a step along
    // the known slope are enough.
    int second = 0;
    const dp::SearchOutcome after =
        dp::SearchLevel(goal, {before.byte, before.slopeDbPerByte}, [&](int byte) {
            ++second;
            return dp::Measured{next(byte), 1};
        });
    EXPECT_EQ(after.flag, dp::SearchFlag::None);
    EXPECT_LE(second, 2);
    EXPECT_LE(second, first);
}

TEST(PowerSearch, DroopReReadsCountAgainstTheReadings) {
    const auto curve = Curve(30, 140);
    dp::SearchGoal goal;
    // On this curve no byte comes within 0.01 dB of 10 W: the nearest, 89, misses by about 0.012
    // dB. The search therefore cannot stop early on tolerance.
    goal.targetDbm = dp::WattsToDbm(10);
    goal.toleranceDb = 0.01;
    goal.maxReadings = 6;
    int calls = 0;
    const dp::SearchOutcome outcome = dp::SearchLevel(goal, {20, std::nullopt}, [&](int byte) {
        ++calls;
        // Each call says it took two readings, so the six allowed are spent after three calls.
        return dp::Measured{curve(byte), 2};
    });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(outcome.readings, 6);
}

// No points give no guess, and one point gives its own byte. Two points give a line: 4 bytes over
// 4 units is 1 per unit, so 146 gets 124 + 6 = 130. In the last case 12.5 per unit would reach
// 375, which is held to 255.
TEST(PowerSearch, GuessFollowsTheSlopeOverThePoints) {
    EXPECT_EQ(dp::GuessFromPrevious({}, 150.0), std::nullopt);
    EXPECT_EQ(dp::GuessFromPrevious({{136.0, 120}}, 140.0), 120);
    EXPECT_EQ(dp::GuessFromPrevious({{136.0, 120}, {140.0, 124}}, 146.0), 130);
    EXPECT_EQ(dp::GuessFromPrevious({{136.0, 200}, {140.0, 250}}, 150.0), 255);
}

}  // namespace
