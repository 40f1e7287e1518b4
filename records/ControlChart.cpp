// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/ControlChart.h"

#include <cmath>

namespace dp {

// Computes the mean and the average step between neighbouring values, derives the control limits
// from them, then goes through the values again to collect the indices that lie outside. The steps
// compare neighbours, so the caller must pass the values in time order. An empty input gives a
// default chart, and a single value gives a mean without control limits.
IndividualsChart ChartIndividuals(const std::vector<double>& values,
                                  const std::optional<CharacteristicLimits>& limits) {
    IndividualsChart chart;
    if (values.empty()) return chart;
    for (double value : values) chart.mean += value / static_cast<double>(values.size());
    if (values.size() >= 2) {
        double ranges = 0;
        for (std::size_t i = 1; i < values.size(); ++i)
            ranges += std::abs(values[i] - values[i - 1]);
        chart.meanMovingRange = ranges / static_cast<double>(values.size() - 1);
        // Values 10, 12, 11 have mean 11 and steps 2 and 1, hence a mean range of 1.5 and limits
        // 14.99 and 7.01.
        chart.upperControl = chart.mean + kMovingRangeFactor * *chart.meanMovingRange;
        chart.lowerControl = chart.mean - kMovingRangeFactor * *chart.meanMovingRange;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        const bool beyondControl = (chart.upperControl && v > *chart.upperControl) ||
                                   (chart.lowerControl && v < *chart.lowerControl);
        const bool beyondLimits = limits && ((limits->lower && v < *limits->lower) ||
                                             (limits->upper && v > *limits->upper));
        if (beyondControl || beyondLimits) chart.outside.push_back(i);
    }
    return chart;
}

}  // namespace dp
