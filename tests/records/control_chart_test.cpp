// SPDX-License-Identifier: GPL-3.0-or-later
// The individuals chart: its mean, mean moving range and control limits worked out by hand, and
// the values it marks, beyond a control limit or beyond the characteristic's own limits.
#include <gtest/gtest.h>

#include "records/ControlChart.h"

namespace {

TEST(IndividualsChart, LimitsAreTheMeanAndTwoPointSixSixMeanMovingRanges) {
    // Moving ranges 1, 2, 1, 0: mean 1; mean 10.4.
    const dp::IndividualsChart chart = dp::ChartIndividuals({10, 11, 9, 10, 10}, std::nullopt);
    EXPECT_DOUBLE_EQ(chart.mean, 10.0);
    ASSERT_TRUE(chart.meanMovingRange);
    EXPECT_DOUBLE_EQ(*chart.meanMovingRange, 1.0);
    EXPECT_DOUBLE_EQ(*chart.upperControl, 12.66);
    EXPECT_DOUBLE_EQ(*chart.lowerControl, 7.34);
    EXPECT_TRUE(chart.outside.empty());
}

TEST(IndividualsChart, MarksValuesBeyondControlOrBeyondTheLimits) {
    // Twenty steady values around 10 and one jump: beyond the control limits, not the limits.
    std::vector<double> values;
    for (int i = 0; i < 20; ++i) values.push_back(i % 2 ? 10.1 : 9.9);
    values.push_back(12.0);
    const dp::IndividualsChart jump =
        dp::ChartIndividuals(values, dp::CharacteristicLimits{5.0, 15.0});
    EXPECT_EQ(jump.outside, std::vector<std::size_t>{20});

    // Within control but below the lower limit (open above).
    const dp::IndividualsChart low =
        dp::ChartIndividuals({4.0, 6.0, 4.0, 6.0}, dp::CharacteristicLimits{4.5, std::nullopt});
    EXPECT_EQ(low.outside, (std::vector<std::size_t>{0, 2}));

    const dp::IndividualsChart one = dp::ChartIndividuals({3.0}, std::nullopt);
    EXPECT_DOUBLE_EQ(one.mean, 3.0);
    EXPECT_FALSE(one.upperControl);
    EXPECT_TRUE(dp::ChartIndividuals({}, std::nullopt).outside.empty());
}

}  // namespace
