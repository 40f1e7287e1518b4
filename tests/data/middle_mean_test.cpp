// SPDX-License-Identifier: GPL-3.0-or-later
// The middle value the alignment's starts are taken from: the median of few values, the mean of
// the middle half of many, never moved by one stray value.
#include <gtest/gtest.h>

#include <vector>

#include "data/MiddleMean.h"
#include "tests/support/CaseName.h"

namespace {

struct MiddleCase {
    const char* name;
    std::vector<double> values;
    double middle;
};
using dptest::PrintTo;

class Middle : public testing::TestWithParam<MiddleCase> {};

TEST_P(Middle, IsTheMeanOfTheMiddleHalf) {
    EXPECT_DOUBLE_EQ(dp::MiddleMean(GetParam().values), GetParam().middle);
}

INSTANTIATE_TEST_SUITE_P(
    MiddleMean, Middle,
    testing::Values(MiddleCase{"none", {}, 0.0}, MiddleCase{"one", {7}, 7.0},
                    MiddleCase{"two", {4, 6}, 5.0},
                    // Three or four: the median, a stray value at either end cut.
                    MiddleCase{"three_with_a_stray", {40, 200, 42}, 42.0},
                    MiddleCase{"four", {46, 40, 44, 42}, 43.0},
                    // Eight: the middle four, and the fraction the bytes do not have.
                    MiddleCase{"eight", {30, 31, 31, 32, 31, 32, 90, 0}, 31.25},
                    MiddleCase{"unsorted_with_two_strays", {500, 10, 11, 12, 11, -400}, 11.0}),
    dptest::CaseName{});

}  // namespace
