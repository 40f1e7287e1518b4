// SPDX-License-Identifier: GPL-3.0-or-later
// The Rx Tuning peak search on SINAD curves of known shape: where the peak lies against the
// starting value and the window decides the result and its flag, whatever path the search
// takes; it never reads outside 0..0x3FF, never reads a value twice, never more often than
// allowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

#include "align/TuningSearch.h"
#include "tests/support/CaseName.h"

namespace {

// A resonance: SINAD falls off either side of `optimum` over `width` steps, down to a floor of
// noise. `ripple` adds a deterministic disturbance of up to that many dB per value.
std::function<double(int)> Resonance(int optimum, double peakDb, double width,
                                     double ripple = 0.0) {
    return [=](int value) {
        const double x = (value - optimum) / width;
        const double wobble = ripple * std::sin(value * 12.9898) * 0.5;
        return std::max(2.0, peakDb - 10.0 * std::log10(1.0 + x * x)) + wobble;
    };
}

struct TuningCase {
    const char* name;
    int optimum;
    double peakDb;
    double width;
    int start;
    int window;
    int maxReadings;
    int within;  // steps from the optimum the result may lie
    const char* flag;
    bool widened;
    double ripple = 0.0;
};
using dptest::PrintTo;

class Tuning : public testing::TestWithParam<TuningCase> {};

TEST_P(Tuning, FindsThePeakOrFlagsWhy) {
    const TuningCase& c = GetParam();
    dp::TuningGoal goal;
    goal.window = c.window;
    goal.maxReadings = c.maxReadings;
    const auto curve = Resonance(c.optimum, c.peakDb, c.width, c.ripple);
    std::set<int> read;
    bool twice = false;
    const dp::TuningOutcome outcome = dp::SearchTuning(goal, c.start, [&](int value) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 0x3FF);
        twice |= !read.insert(value).second;
        return curve(value);
    });
    EXPECT_FALSE(twice);
    EXPECT_LE(outcome.readings, c.maxReadings);
    EXPECT_EQ(outcome.readings, static_cast<int>(read.size()));
    EXPECT_EQ(outcome.path.size(), read.size());
    EXPECT_STREQ(outcome.Flag(), c.flag);
    EXPECT_EQ(outcome.widened, c.widened);
    EXPECT_LE(std::abs(outcome.value - c.optimum), c.within)
        << "found " << outcome.value << " after " << outcome.readings << " readings";
    EXPECT_DOUBLE_EQ(outcome.sinadDb, curve(outcome.value));
    // The best of what was read is the result.
    for (const dp::TuningReading& reading : outcome.path)
        EXPECT_LE(reading.sinadDb, outcome.sinadDb);
    // Every value read lies within the window, or the one beyond it when it was widened.
    const int reach = c.window * (c.widened ? 2 : 1);
    for (int value : read) EXPECT_LE(std::abs(value - std::clamp(c.start, 0, 0x3FF)), reach);
}

INSTANTIATE_TEST_SUITE_P(
    TuningSearch, Tuning,
    testing::Values(
        TuningCase{"at_the_start", 500, 30, 12, 500, 64, 16, 2, "", false},
        TuningCase{"off_to_the_left", 470, 30, 12, 500, 64, 16, 2, "", false},
        TuningCase{"off_to_the_right", 551, 30, 12, 500, 64, 16, 2, "", false},
        TuningCase{"narrow_peak", 523, 28, 3, 500, 64, 16, 2, "", false},
        TuningCase{"broad_peak", 480, 26, 40, 500, 64, 16, 3, "", false},
        // Beyond the window: the best on its edge moves the search once, a window further.
        TuningCase{"beyond_the_left_edge", 400, 30, 12, 500, 64, 24, 2, "", true},
        TuningCase{"beyond_the_right_edge", 610, 30, 12, 500, 64, 24, 2, "", true},
        // Two searches take more than the usual budget: the best so far is kept, flagged.
        TuningCase{"beyond_the_edge_budget", 400, 30, 12, 500, 64, 16, 8, "max-readings", true},
        // Too far even for that: the best stays on the edge, flagged.
        TuningCase{"far_beyond", 200, 30, 60, 500, 64, 32, 172, "edge", true},
        // The range ends at 0 and 0x3FF: no wrap-around, the peak at the end is flagged.
        TuningCase{"peak_at_zero", 0, 30, 12, 20, 64, 16, 0, "edge", false},
        TuningCase{"near_zero", 6, 30, 12, 40, 64, 16, 2, "", false},
        TuningCase{"peak_at_the_top", 0x3FF, 30, 12, 0x3F0, 64, 16, 0, "edge", false},
        TuningCase{"start_above_the_range", 0x3F8, 30, 12, 0x500, 64, 16, 2, "", false},
        TuningCase{"weak_peak", 480, 9, 12, 500, 64, 16, 2, "weak", false},
        TuningCase{"few_readings", 470, 30, 12, 500, 64, 5, 20, "max-readings", false},
        TuningCase{"small_window", 503, 30, 12, 500, 4, 16, 0, "", false},
        TuningCase{"noisy", 488, 30, 12, 500, 64, 16, 3, "", false, 0.3}),
    dptest::CaseName{});

TEST(TuningSearch, ReadingsPerPointStayNearTenForAWindowOf64) {
    // The search's cost does not depend on where the peak is inside the window:
    // ~log(129)/log(1.618) readings, never the budget.
    dp::TuningGoal goal;
    int most = 0;
    for (int offset = -48; offset <= 48; offset += 4) {
        const auto curve = Resonance(500 + offset, 30, 10);
        const dp::TuningOutcome outcome = dp::SearchTuning(goal, 500, curve);
        EXPECT_LE(std::abs(outcome.value - (500 + offset)), 2) << offset;
        most = std::max(most, outcome.readings);
    }
    EXPECT_LE(most, 12);
}

struct StartCase {
    const char* name;
    std::vector<std::pair<double, int>> earlier;
    double mhz;
    int storedHere;
    std::optional<int> storedPrevious;
    int start;
};

class Start : public testing::TestWithParam<StartCase> {};

TEST_P(Start, FollowsThePreviousResults) {
    const StartCase& c = GetParam();
    EXPECT_EQ(dp::TuningStart(c.earlier, c.mhz, c.storedHere, c.storedPrevious), c.start);
}

INSTANTIATE_TEST_SUITE_P(
    TuningSearch, Start,
    testing::Values(
        StartCase{"stored", {}, 150.0, 0x200, std::nullopt, 0x200},
        StartCase{"stored_out_of_range", {}, 150.0, 0x400, std::nullopt, 0x200},
        // One result: moved as the stored table moves from that point to this one.
        StartCase{"one_result", {{140.0, 300}}, 150.0, 340, 320, 320},
        StartCase{"one_result_stored_garbage", {{140.0, 300}}, 150.0, 0xFFFF, 320, 300},
        // Two: along their slope over frequency.
        StartCase{"slope", {{140.0, 300}, {145.0, 310}}, 155.0, 0, 0, 330},
        StartCase{"slope_clamped_at_the_top", {{140.0, 900}, {145.0, 1000}}, 160.0, 0, 0, 0x3FF},
        StartCase{"slope_clamped_at_zero", {{140.0, 100}, {145.0, 20}}, 160.0, 0, 0, 0}),
    dptest::CaseName{});

}  // namespace
