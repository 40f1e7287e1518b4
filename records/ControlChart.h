// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An individuals chart of one characteristic (its values in time order): the mean, the mean
// moving range, and the control limits mean +- 2.66 x mean moving range, with the values that
// lie outside them or outside the characteristic's own limits.
#include <cstddef>
#include <optional>
#include <vector>

#include "records/LineCapability.h"

namespace dp {

struct IndividualsChart {
    double mean = 0;
    std::optional<double> meanMovingRange;  // none below two values
    std::optional<double> upperControl;
    std::optional<double> lowerControl;
    std::vector<std::size_t> outside;  // indices beyond a control limit or the limits
};

// The factor that turns the mean moving range of two values into three standard deviations.
constexpr double kMovingRangeFactor = 2.66;

IndividualsChart ChartIndividuals(const std::vector<double>& values,
                                  const std::optional<CharacteristicLimits>& limits);

}  // namespace dp
