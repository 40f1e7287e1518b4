// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/PowerSearch.h"

#include <algorithm>
#include <cmath>

namespace dp {
namespace {

// Below this the readings are taken as flat: no secant through them.
constexpr double kFlatDbPerByte = 1e-4;

}  // namespace

const char* SearchFlagName(SearchFlag flag) {
    switch (flag) {
        case SearchFlag::None: return "";
        case SearchFlag::Step: return "step";
        case SearchFlag::Unreachable: return "unreachable";
        case SearchFlag::MaxReadings: return "max-readings";
    }
    // Reached only by a value outside the enumerators; it reads the same as no flag.
    return "";
}

double NominalSlopeDbPerByte(int byte) { return 20.0 / std::log(10.0) / std::max(byte, 1); }

// Translates the goal for the general search, with bytes as its values and dBm as its readings,
// and translates the outcome back.
SearchOutcome SearchLevel(const SearchGoal& goal, const SearchStart& start,
                          const MeasureByte& measure) {
    MonotoneGoal monotone;
    monotone.target = goal.targetDbm;
    monotone.tolerance = goal.toleranceDb;
    monotone.maxReadings = goal.maxReadings;
    monotone.lowest = goal.lowest;
    monotone.highest = goal.highest;
    monotone.flatSlope = kFlatDbPerByte;
    const MonotoneOutcome found = SearchMonotone(
        monotone, {start.byte, start.slopeDbPerByte},
        [&](int byte) {
            const Measured measured = measure(byte);
            return MonotoneMeasured{measured.dbm, measured.readings};
        },
        [](const MonotoneReading& reading) { return NominalSlopeDbPerByte(reading.value); });
    SearchOutcome outcome;
    outcome.byte = found.value;
    outcome.dbm = found.reading;
    outcome.readings = found.readings;
    outcome.flag = found.flag;
    outcome.slopeDbPerByte = found.slope;
    for (const MonotoneReading& reading : found.path)
        outcome.path.push_back({reading.value, reading.reading});
    return outcome;
}

std::optional<int> GuessFromPrevious(const std::vector<std::pair<double, int>>& mhzAndByte,
                                     double mhz, int lowest, int highest) {
    if (mhzAndByte.empty()) return std::nullopt;
    const auto& last = mhzAndByte.back();
    double guess = last.second;
    if (mhzAndByte.size() >= 2) {
        const auto& before = mhzAndByte[mhzAndByte.size() - 2];
        // Bytes 100 at 400 MHz and 110 at 410 MHz give 110 + 10 / 10 * 10 = 120 at 420 MHz. Two
        // results at one frequency have no slope, so the last byte stands unmoved.
        if (last.first != before.first)
            guess +=
                (last.second - before.second) / (last.first - before.first) * (mhz - last.first);
    }
    // Rounded before clamping, so an extrapolation past the range starts at its nearest end.
    return std::clamp(static_cast<int>(std::lround(guess)), lowest, highest);
}

}  // namespace dp
