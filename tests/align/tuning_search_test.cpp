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

// SINAD against the tuning value: `falloffDb` lost `width` steps from `optimum`, as a parabola
// in dB (a detuned front end) or, with `resonance`, as a resonance that flattens into its tails;
// never below a floor of hiss. `noiseDb` adds a deterministic disturbance of up to that much.
struct Curve {
    int optimum;
    double peakDb = 30.0;
    double width = 120.0;
    double falloffDb = 10.0;
    bool resonance = false;
    double noiseDb = 0.0;

    double operator()(int value) const {
        const double x = (value - optimum) / width;
        const double lost =
            resonance ? 10.0 * std::log10(1.0 + x * x * (std::pow(10.0, falloffDb / 10) - 1))
                      : falloffDb * x * x;
        const double noise = noiseDb * std::sin(value * 12.9898 + optimum * 78.233);
        return std::max(2.0, peakDb - lost) + noise;
    }
};

struct TuningCase {
    const char* name;
    Curve curve;
    int start;
    int window;
    int maxReadings;
    int within;  // steps from the optimum the result may lie
    const char* flag;
    bool widened;
};
using dptest::PrintTo;

class Tuning : public testing::TestWithParam<TuningCase> {};

TEST_P(Tuning, FindsThePeakOrFlagsWhy) {
    const TuningCase& c = GetParam();
    dp::TuningGoal goal;
    goal.window = c.window;
    goal.maxReadings = c.maxReadings;
    std::set<int> read;
    bool twice = false;
    const dp::TuningOutcome outcome = dp::SearchTuning(goal, c.start, [&](int value) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 0x3FF);
        twice |= !read.insert(value).second;
        return c.curve(value);
    });
    EXPECT_FALSE(twice);
    EXPECT_LE(outcome.readings, c.maxReadings);
    EXPECT_EQ(outcome.readings, static_cast<int>(read.size()));
    EXPECT_EQ(outcome.path.size(), read.size());
    EXPECT_STREQ(outcome.Flag(), c.flag);
    EXPECT_EQ(outcome.widened, c.widened);
    EXPECT_LE(std::abs(outcome.value - c.curve.optimum), c.within)
        << "found " << outcome.value << " after " << outcome.readings << " readings";
    // The result was read, and what it read is what is reported.
    EXPECT_EQ(read.count(outcome.value), 1u);
    EXPECT_DOUBLE_EQ(outcome.sinadDb, c.curve(outcome.value));
    // Every value read lies within the window, or the one beyond it when it was widened.
    const int reach = c.window * (c.widened ? 2 : 1);
    for (int value : read) EXPECT_LE(std::abs(value - std::clamp(c.start, 0, 0x3FF)), reach);
}

constexpr Curve kNarrow{.optimum = 0, .width = 20, .falloffDb = 14, .resonance = true};
Curve At(int optimum, Curve shape = {0}) {
    shape.optimum = optimum;
    return shape;
}
Curve Noisy(int optimum, double noiseDb) {
    Curve curve{optimum};
    curve.noiseDb = noiseDb;
    return curve;
}
Curve Peak(int optimum, double peakDb) {
    Curve curve{optimum};
    curve.peakDb = peakDb;
    return curve;
}

INSTANTIATE_TEST_SUITE_P(
    TuningSearch, Tuning,
    testing::Values(
        TuningCase{"at_the_start", At(500), 500, 64, 16, 1, "", false},
        TuningCase{"off_to_the_left", At(457), 500, 64, 16, 1, "", false},
        TuningCase{"off_to_the_right", At(541), 500, 64, 16, 1, "", false},
        // The best of the coarse values on the window's edge widens it, the peak inside or not.
        TuningCase{"near_the_edge", At(551), 500, 64, 16, 1, "", true},
        // A reading's noise of 0.2 dB is what a step of 17 changes near the peak: the fit
        // still places it within a few.
        TuningCase{"noisy", Noisy(488, 0.2), 500, 64, 16, 4, "", false},
        TuningCase{"noisy_off", Noisy(541, 0.2), 500, 64, 16, 4, "", false},
        TuningCase{"narrow_resonance", At(523, kNarrow), 500, 64, 16, 2, "", false},
        TuningCase{"narrow_resonance_between", At(484, kNarrow), 500, 64, 16, 2, "", false},
        // Beyond the window: the best on its edge moves the search once, a window further.
        TuningCase{"beyond_the_left_edge", At(400), 500, 64, 16, 1, "", true},
        TuningCase{"beyond_the_right_edge", At(610), 500, 64, 16, 1, "", true},
        // Too far even for that: the best stays on the edge, flagged.
        TuningCase{"far_beyond", At(200), 500, 64, 16, 172, "edge", true},
        // The range ends at 0 and 0x3FF: no wrap-around, the peak at the end is flagged.
        TuningCase{"peak_at_zero", At(0, kNarrow), 20, 64, 16, 0, "edge", false},
        TuningCase{"near_zero", At(14), 40, 64, 16, 1, "", false},
        TuningCase{"peak_at_the_top", At(0x3FF, kNarrow), 0x3F0, 64, 16, 0, "edge", false},
        TuningCase{"start_above_the_range", At(0x3D0), 0x500, 64, 16, 1, "", false},
        TuningCase{"weak_peak", Peak(480, 9), 500, 64, 16, 1, "weak", false},
        TuningCase{"few_readings", At(470), 500, 64, 5, 32, "max-readings", false},
        TuningCase{"small_window", At(503), 500, 4, 16, 0, "", false}),
    dptest::CaseName{});

TEST(TuningSearch, ReadingsPerPointStayNearTenForAWindowOf64) {
    // Wherever the peak lies inside the window, the search closes on it in about ten readings.
    dp::TuningGoal goal;
    int total = 0;
    int points = 0;
    for (int offset = -60; offset <= 60; offset += 5) {
        const dp::TuningOutcome outcome = dp::SearchTuning(goal, 500, Noisy(500 + offset, 0.15));
        EXPECT_LE(std::abs(outcome.value - (500 + offset)), 3) << offset;
        EXPECT_STREQ(outcome.Flag(), "") << offset;
        total += outcome.readings;
        ++points;
    }
    EXPECT_LE(double(total) / points, 10.0);
}

struct StartCase {
    const char* name;
    std::optional<int> lastResult;
    std::optional<int> storedAtLast;
    int storedHere;
    int start;
};

class Start : public testing::TestWithParam<StartCase> {};

TEST_P(Start, FollowsTheLastResultAlongTheStoredTable) {
    const StartCase& c = GetParam();
    EXPECT_EQ(dp::TuningStart(c.lastResult, c.storedAtLast, c.storedHere), c.start);
}

INSTANTIATE_TEST_SUITE_P(
    TuningSearch, Start,
    testing::Values(StartCase{"stored", std::nullopt, std::nullopt, 0x200, 0x200},
                    StartCase{"stored_out_of_range", std::nullopt, std::nullopt, 0x400, 0x200},
                    // Moved as the stored table moves from that point to this one.
                    StartCase{"moved_up", 300, 320, 340, 320},
                    StartCase{"moved_down", 300, 340, 320, 280},
                    StartCase{"stored_here_garbage", 300, 320, 0xFFFF, 300},
                    StartCase{"stored_there_garbage", 300, 0x8000, 320, 300},
                    StartCase{"clamped_at_the_top", 1000, 100, 300, 0x3FF},
                    StartCase{"clamped_at_zero", 20, 300, 100, 0}),
    dptest::CaseName{});

}  // namespace
