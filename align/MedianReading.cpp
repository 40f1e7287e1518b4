// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/MedianReading.h"

#include <algorithm>

namespace dp {

// Reduces repeated readings to one value and a flag. An empty optional counts as acknowledged
// without a value. SettledReadings takes the last three when LastThreeAgree accepts them,
// otherwise all, and MedianOfReadings does the arithmetic for both.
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
    // Set before the early return, so a list of nothing but empty readings is still flagged; later
    // flags never replace this one.
    if (outcome.acknowledged > 0) outcome.flag = ReadingFlag::NoReading;
    if (values.empty()) return outcome;

    std::sort(values.begin(), values.end());
    outcome.spread = values.back() - values.front();
    const std::size_t middle = values.size() / 2;
    // An even count rounds the half up: 10 and 13 give (10 + 13 + 1) / 2 = 12, while
    // outcome.median keeps 11.5.
    const int median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle] + 1) / 2;
    outcome.median = values.size() % 2 == 1 ? double(values[middle])
                                            : (values[middle - 1] + values[middle]) / 2.0;
    // Above `highest`, outcome.value is left unset even if NoReading keeps its place as the flag.
    if (median > highest) {
        if (outcome.flag == ReadingFlag::None) outcome.flag = ReadingFlag::Range;
        return outcome;
    }
    outcome.value = static_cast<std::uint16_t>(median);
    if (outcome.flag == ReadingFlag::None && outcome.spread > maxSpread)
        outcome.flag = ReadingFlag::Spread;
    return outcome;
}

bool LastThreeAgree(const std::vector<std::optional<std::uint16_t>>& readings, int maxSpread) {
    constexpr std::size_t kAgreeing = 3;
    if (readings.size() < kAgreeing) return false;
    const auto last = readings.end() - kAgreeing;
    // Must come before the comparison below, which dereferences the optionals.
    if (!std::all_of(last, readings.end(), [](const auto& reading) { return reading.has_value(); }))
        return false;
    const auto [low, high] = std::minmax_element(last, readings.end());
    // Two dereferences: the iterator, then the optional. Readings 40, 42, 41 agree from a
    // maxSpread of 2 up.
    return **high - **low <= maxSpread;
}

ReadingsOutcome SettledReadings(const std::vector<std::optional<std::uint16_t>>& readings,
                                int maxSpread, int highest) {
    if (!LastThreeAgree(readings, maxSpread)) return MedianOfReadings(readings, maxSpread, highest);
    const std::vector<std::optional<std::uint16_t>> agreeing(readings.end() - 3, readings.end());
    ReadingsOutcome outcome = MedianOfReadings(agreeing, maxSpread, highest);
    // The agreeing three hold no empty reading, so the count is taken again over the whole list;
    // an early miss still flags the outcome, though the value comes from the last three.
    outcome.acknowledged = static_cast<int>(
        std::count_if(readings.begin(), readings.end(), [](const auto& r) { return !r; }));
    if (outcome.acknowledged > 0) outcome.flag = ReadingFlag::NoReading;
    return outcome;
}

}  // namespace dp
