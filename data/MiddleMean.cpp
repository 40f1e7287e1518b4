// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/MiddleMean.h"

#include <algorithm>

namespace dp {

// Sorts its own copy, leaving the caller's order alone, then averages the values between the cut
// ends.
double MiddleMean(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // Eight values lose two at each end, three lose one; one or two lose none, so the divisor
    // stays above zero.
    const std::size_t cut = values.size() >= 3 ? std::max<std::size_t>(values.size() / 4, 1) : 0;
    double sum = 0.0;
    for (std::size_t i = cut; i < values.size() - cut; ++i) sum += values[i];
    return sum / static_cast<double>(values.size() - 2 * cut);
}

}  // namespace dp
