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
// never below a floor of hiss. With `detector`, the receiver's detector instead: SINAD is
// 10 log10(1 + S/N), which sinks into the hiss at 0 dB far from the peak. `noiseDb` adds a
// deterministic disturbance of up to that much.
struct Curve {
    int optimum;
    double peakDb = 30.0;
    double width = 120.0;
    double falloffDb = 10.0;
    bool resonance = false;
    double noiseDb = 0.0;
    bool detector = false;

    double Clean(int value) const {
        const double x = (value - optimum) / width;
        const double lost =
            resonance ? 10.0 * std::log10(1.0 + x * x * (std::pow(10.0, falloffDb / 10) - 1))
                      : falloffDb * x * x;
        if (detector) return 10.0 * std::log10(1.0 + std::pow(10.0, (peakDb - lost) / 10.0));
        return std::max(2.0, peakDb - lost);
    }
    double operator()(int value) const {
        return Clean(value) + noiseDb * std::sin(value * 12.9898 + optimum * 78.233);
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
    EXPECT_GE(outcome.value, 0);
    EXPECT_LE(outcome.value, 0x3FF);
    // What is reported is the curve's SINAD at the value found, to within the fit's error; a
    // narrow resonance, which no parabola describes, reads its best.
    const double best =
        std::max_element(outcome.path.begin(), outcome.path.end(),
                         [](const auto& a, const auto& b) { return a.sinadDb < b.sinadDb; })
            ->sinadDb;
    EXPECT_GE(outcome.sinadDb, best);
    if (!c.curve.resonance) {
        EXPECT_NEAR(outcome.sinadDb, c.curve.Clean(outcome.value), 0.5 + c.curve.noiseDb)
            << "at " << outcome.value;
    }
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
// A receiver's detector 17 dB above its hiss at the peak, as at a threshold level.
Curve Receiver(int optimum) {
    return Curve{.optimum = optimum, .peakDb = 17, .noiseDb = 0.15, .detector = true};
}

INSTANTIATE_TEST_SUITE_P(
    TuningSearch, Tuning,
    testing::Values(
        TuningCase{"at_the_start", At(500), 500, 64, 16, 1, "", false},
        TuningCase{"off_to_the_left", At(457), 500, 64, 16, 1, "", true},
        TuningCase{"off_to_the_right", At(541), 500, 64, 16, 1, "", true},
        TuningCase{"inside_the_first_three", At(510), 500, 64, 16, 1, "", false},
        // A reading's noise of 0.2 dB is what a step of 17 changes near the peak: the fit
        // still places it within a few.
        TuningCase{"noisy", Noisy(488, 0.2), 500, 64, 16, 4, "", false},
        TuningCase{"noisy_off", Noisy(541, 0.2), 500, 64, 16, 4, "", true},
        TuningCase{"narrow_resonance", At(523, kNarrow), 500, 64, 16, 2, "", true},
        TuningCase{"narrow_resonance_between", At(484, kNarrow), 500, 64, 16, 2, "", true},
        // Far beyond the window the search follows the rising edge, widening, and still ends
        // on the peak.
        TuningCase{"150_below", Receiver(350), 500, 64, 16, 4, "", true},
        TuningCase{"150_above", Receiver(650), 500, 64, 16, 4, "", true},
        TuningCase{"400_above", At(900), 500, 64, 16, 2, "", true},
        // So far off that the first readings are all hiss: the search looks further out.
        TuningCase{"in_the_hiss", Receiver(100), 500, 64, 16, 4, "", true},
        // The range ends at 0 and 0x3FF: no wrap-around, the peak at the end is flagged.
        TuningCase{"peak_at_zero", At(0, kNarrow), 20, 64, 16, 0, "edge", false},
        TuningCase{"peak_below_zero", At(-100), 100, 64, 16, 100, "edge", true},
        TuningCase{"near_zero", At(14), 40, 64, 16, 1, "", true},
        TuningCase{"peak_at_the_top", At(0x3FF, kNarrow), 0x3F0, 64, 16, 0, "edge", false},
        TuningCase{"start_above_the_range", At(0x3D0), 0x500, 64, 16, 1, "", true},
        // Bracketed, and too little SINAD at the peak: weak. No signal anywhere: weak too.
        TuningCase{"weak_peak", Peak(480, 9), 500, 64, 16, 1, "weak", true},
        TuningCase{"no_signal", Peak(480, -30), 500, 64, 16, 600, "weak", true},
        TuningCase{"few_readings", At(470), 500, 64, 5, 32, "max-readings", true},
        TuningCase{"small_window", At(503), 500, 4, 16, 1, "", true}),
    dptest::CaseName{});

// Where the start comes from the line's history the peak lies within a few steps of it: five
// readings, six at most, place it.
TEST(TuningSearch, AStartNearThePeakTakesAtMostSixReadings) {
    dp::TuningGoal goal;
    for (int offset = -12; offset <= 12; offset += 3) {
        const dp::TuningOutcome outcome = dp::SearchTuning(goal, 500, Receiver(500 + offset));
        EXPECT_LE(outcome.readings, 6) << offset;
        EXPECT_LE(std::abs(outcome.value - (500 + offset)), 4) << offset;
        EXPECT_STREQ(outcome.Flag(), "") << offset;
    }
}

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
