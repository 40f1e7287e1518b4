// SPDX-License-Identifier: GPL-3.0-or-later
// The stepped level search on curves of known shape: a reading proportional to the fine value
// times a gain that rises 3.2 dB per code (code 0 muted where the list starts with "mute").
// Each case's flag and setting follow from the curve, whatever path the search takes, and it
// never reads outside the ranges, inside the outer tenth of a code that is not the last, nor
// more often than allowed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "align/SteppedSearch.h"
#include "tests/support/CaseName.h"

namespace {

const double kStep = std::pow(10.0, 3.2 / 20.0);
constexpr int kFineTop = 0x2A73;

struct SteppedCase {
    const char* name;
    double perValue;  // reading per fine unit at code 0 (or with no code)
    bool muteAtZero;  // code 0 reads nothing
    bool stepped;     // the value has gain codes 0..7
    double bend;      // 0: straight; else the reading saturates: r / (1 + bend * r)
    double target;
    int maxReadings;
    dp::LevelSetting start;
    dp::LevelFlag flag;
    int code;  // the code found (-1: any)
};
using dptest::PrintTo;

double Reading(const SteppedCase& c, const dp::LevelSetting& s) {
    if (c.muteAtZero && s.code == 0) return 0.0;
    const double straight = c.perValue * s.value * std::pow(kStep, s.code);
    return c.bend > 0 ? straight / (1.0 + c.bend * straight) : straight;
}

class SteppedSearch : public testing::TestWithParam<SteppedCase> {};

TEST_P(SteppedSearch, SettingFollowsFromTheCurve) {
    const SteppedCase& c = GetParam();
    dp::LevelGoal goal;
    goal.target = c.target;
    goal.tolerance = c.target * 0.02;
    goal.maxReadings = c.maxReadings;
    goal.highest = c.stepped ? kFineTop : 0x3FFF;
    goal.highestCode = c.stepped ? 7 : 0;
    goal.codeStepRatio = kStep;
    goal.noSignal = c.target * 0.05;
    int readings = 0;
    const dp::LevelOutcome outcome =
        dp::SearchSteppedLevel(goal, c.start, [&](const dp::LevelSetting& s) {
            ++readings;
            EXPECT_GE(s.code, 0);
            EXPECT_LE(s.code, goal.highestCode);
            EXPECT_GE(s.value, 0);
            EXPECT_LE(s.value, goal.highest);
            return Reading(c, s);
        });
    EXPECT_EQ(outcome.flag, c.flag) << dp::LevelFlagName(outcome.flag);
    EXPECT_EQ(outcome.readings, readings);
    EXPECT_LE(readings, c.maxReadings);
    if (c.code >= 0) {
        EXPECT_EQ(outcome.setting.code, c.code);
    }
    if (c.flag == dp::LevelFlag::None) {
        EXPECT_NEAR(Reading(c, outcome.setting), c.target, goal.tolerance);
        EXPECT_DOUBLE_EQ(outcome.reading, Reading(c, outcome.setting));
    }
    if (c.flag == dp::LevelFlag::NoReading) {
        EXPECT_EQ(outcome.setting, c.start);
    }
    // A code that could still move was never driven into its outer tenths.
    if (c.stepped)
        for (const auto& [setting, reading] : outcome.path)
            if (setting.code > 0 && setting.code < 7) {
                EXPECT_GE(setting.value, kFineTop / 10) << setting.code;
                EXPECT_LE(setting.value, kFineTop - kFineTop / 10) << setting.code;
            }
}

INSTANTIATE_TEST_SUITE_P(
    Curves, SteppedSearch,
    testing::Values(
        // 3 kHz within the stored code's reach.
        SteppedCase{"within_the_stored_code",
                    1.5e-4,
                    true,
                    true,
                    0,
                    3.0,
                    10,
                    {5, 0x1500},
                    dp::LevelFlag::None,
                    5},
        // More than the fine can give at the stored code: the code rises.
        SteppedCase{
            "code_rises", 1.5e-4, true, true, 0, 12.0, 10, {5, 0x1500}, dp::LevelFlag::None, 6},
        // A tenth of what the stored setting gives: the code falls, code by code.
        SteppedCase{
            "code_falls", 1.5e-4, true, true, 0, 0.5, 10, {5, 0x1500}, dp::LevelFlag::None, 3},
        // Muted at the stored code: the top shows a signal, and the search goes on from there.
        SteppedCase{
            "muted_start", 1.5e-4, true, true, 0, 3.0, 10, {0, 0x1500}, dp::LevelFlag::None, 7},
        // Beyond the highest code at the top of its fine value.
        SteppedCase{"beyond_every_code",
                    1.5e-4,
                    true,
                    true,
                    0,
                    50.0,
                    12,
                    {5, 0x1500},
                    dp::LevelFlag::Range,
                    7},
        // Below the inner range of code 0: at the last code the outer tenth is open.
        SteppedCase{"outer_tenth_of_the_last_code",
                    1.5e-4,
                    false,
                    true,
                    0,
                    0.1,
                    10,
                    {1, 0x1500},
                    dp::LevelFlag::None,
                    0},
        // Nothing to read at any setting.
        SteppedCase{
            "silent", 0.0, false, true, 0, 3.0, 10, {4, 0x1400}, dp::LevelFlag::NoReading, -1},
        // A level without a gain code, over its whole range.
        SteppedCase{
            "no_gain_code", 1e-4, false, false, 0, 0.75, 10, {0, 0x0900}, dp::LevelFlag::None, 0},
        // A strongly bent curve and two readings: the closest setting is kept.
        SteppedCase{"readings_run_out",
                    1e-3,
                    false,
                    false,
                    0.3,
                    3.0,
                    2,
                    {0, 0x0100},
                    dp::LevelFlag::MaxReadings,
                    0},
        // Steps of the value coarser than the tolerance: two neighbours bracket the target.
        SteppedCase{
            "coarse_steps", 3.0 / 20.5, false, false, 0, 3.0, 20, {0, 50}, dp::LevelFlag::Step, 0}),
    dptest::CaseName{});

}  // namespace
