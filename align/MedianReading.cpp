// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/MedianReading.h"

#include <algorithm>

namespace dp {

// Turns the repeated readings of one field into a value to store, its statistics and one flag.
// Empty readings are only counted; the others are sorted for the spread and the median. A flag
// once set is kept, so the order of the tests below is the order of precedence.
const char* ReadingFlagName(ReadingFlag flag) {
    switch (flag) {
        case ReadingFlag::None: return "";
        case ReadingFlag::NoReading: return "no-reading";
        case ReadingFlag::Spread: return "spread";
        case ReadingFlag::Range: return "range";
    }
    return "";
}

ReadingsOutcome MedianOfReadings(const std::vector<std::optional<std::uint16_t>>& readings,
                                 int maxSpread, int highest) {
    ReadingsOutcome outcome;
    std::vector<int> values;
    for (const std::optional<std::uint16_t>& reading : readings) {
        if (reading)
            values.push_back(*reading);
        else
            ++outcome.acknowledged;
    }
    outcome.values = static_cast<int>(values.size());
    if (outcome.acknowledged > 0) outcome.flag = ReadingFlag::NoReading;
    if (values.empty()) return outcome;

    std::sort(values.begin(), values.end());
    outcome.spread = values.back() - values.front();
    const std::size_t middle = values.size() / 2;
    // The stored median is a whole number and the reported one keeps its half: 10 and 13 give (10
    // + 13 + 1) / 2 = 12 here and 11.5 in outcome.median.
    const int median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle] + 1) / 2;
    outcome.median = values.size() % 2 == 1 ? double(values[middle])
                                            : (values[middle - 1] + values[middle]) / 2.0;
    // Tested before the cast to 16 bits; value stays nullopt, though the median and spread are
    // already filled in.
    if (median > highest) {
        if (outcome.flag == ReadingFlag::None) outcome.flag = ReadingFlag::Range;
        return outcome;
    }
    outcome.value = static_cast<std::uint16_t>(median);
    // A wide spread only flags the field: its value is still set.
    if (outcome.flag == ReadingFlag::None && outcome.spread > maxSpread)
        outcome.flag = ReadingFlag::Spread;
    return outcome;
}

}  // namespace dp
