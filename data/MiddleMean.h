// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A middle value of several that one stray value does not move: the mean of the middle half
// (a quarter, at least one, cut from either end once there are three). Of few values it is
// their median; of many it keeps the fraction that a median of whole numbers loses, which
// matters where a start a byte off costs another reading.
#include <vector>

namespace dp {

// 0 for no values.
double MiddleMean(std::vector<double> values);

}  // namespace dp
