// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/PowerSearch.h"

#include <algorithm>
#include <cmath>

namespace dp {
namespace {

// Below this the readings are taken as flat: no secant through them.
constexpr double kFlatDbPerByte = 1e-4;

// Looks for the byte whose reading lies closest to a target in dBm, on the premise that the output
// rises with the byte. SearchLevel asks its measure function for one byte at a time, keeps the
// nearest readings on both sides of the target, and picks the next byte by slope or by halving.
// SlopeBetween supplies the slope and needs two different bytes, as it divides by their distance;
// NominalSlopeDbPerByte fills in until a slope is known. GuessFromPrevious is for the caller, who
// turns earlier results into a starting byte.
double SlopeBetween(const SearchReading& a, const SearchReading& b) {
    return (b.dbm - a.dbm) / static_cast<double>(b.byte - a.byte);
}

}  // namespace

const char* SearchFlagName(SearchFlag flag) {
    switch (flag) {
        case SearchFlag::None: return "";
        case SearchFlag::Step: return "step";
        case SearchFlag::Unreachable: return "unreachable";
        case SearchFlag::MaxReadings: return "max-readings";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new flag is missing above.
    return "";
}

// The derivative of 20 log10(byte), about 8.69 / byte: 0.087 dB per byte at 100, 0.87 at 10. The
// max avoids a division by zero.
double NominalSlopeDbPerByte(int byte) { return 20.0 / std::log(10.0) / std::max(byte, 1); }

SearchOutcome SearchLevel(const SearchGoal& goal, const SearchStart& start,
                          const MeasureByte& measure) {
    SearchOutcome outcome;
    const double target = goal.targetDbm;
    const auto miss = [&](const SearchReading& reading) { return std::abs(reading.dbm - target); };
    // The highest byte seen below the target and the lowest seen above it.
    std::optional<SearchReading> below;
    std::optional<SearchReading> above;
    std::optional<double> slope;
    // A flat or falling slope is ignored, as dividing by it would send the first step far off or
    // the wrong way.
    if (start.slopeDbPerByte && *start.slopeDbPerByte > kFlatDbPerByte)
        slope = start.slopeDbPerByte;

    const auto finish = [&](const SearchReading& reading, SearchFlag flag) {
        outcome.byte = reading.byte;
        outcome.dbm = reading.dbm;
        outcome.flag = flag;
        // The slope across the bracket is preferred: 36.8 dBm at 100 and 37.2 at 104 give 0.1.
        // Otherwise the last slope is passed on, which after a hit on the first reading is the one
        // start brought.
        if (below && above)
            outcome.slopeDbPerByte = SlopeBetween(*below, *above);
        else
            outcome.slopeDbPerByte = slope;
        if (outcome.slopeDbPerByte && !(*outcome.slopeDbPerByte > kFlatDbPerByte))
            outcome.slopeDbPerByte.reset();
        return outcome;
    };

    int byte = std::clamp(start.byte, goal.lowest, goal.highest);
    // A secant on a strongly bent curve can creep along one end of the bracket: when two steps
    // in a row have not halved it, the next is a bisection.
    int markedWidth = 0;
    int stepsSinceHalved = 0;
    for (;;) {
        const Measured measured = measure(byte);
        // At least one is counted per pass, so the limit is reached even if measure reports zero.
        outcome.readings += std::max(1, measured.readings);
        const SearchReading reading{byte, measured.dbm};
        const bool hasPrevious = !outcome.path.empty();
        const SearchReading previous = hasPrevious ? outcome.path.back() : SearchReading{};
        outcome.path.push_back(reading);
        if (miss(reading) <= goal.toleranceDb) return finish(reading, SearchFlag::None);

        // A reading that contradicts an older bound (the output drooped, or noise on a flat
        // curve) takes its place: the newest reading is the one to trust.
        if (reading.dbm < target) {
            // These updates keep below->byte under above->byte whenever both are set; the width
            // and the halving further down rely on it.
            if (!below || byte >= below->byte) below = reading;
            if (above && above->byte <= byte) above.reset();
        } else {
            if (!above || byte <= above->byte) above = reading;
            if (below && below->byte >= byte) below.reset();
        }
        // Tested after the tolerance, so an end byte that is close enough is not flagged.
        if (reading.dbm < target && byte == goal.highest)
            return finish(reading, SearchFlag::Unreachable);
        if (reading.dbm > target && byte == goal.lowest)
            return finish(reading, SearchFlag::Unreachable);
        // For a target of 37.0, 36.7 at byte 100 and 37.4 at 101 miss by 0.3 and 0.4, so 100 is
        // kept. A tie goes to the lower byte.
        if (below && above && above->byte - below->byte == 1)
            return finish(miss(*below) <= miss(*above) ? *below : *above, SearchFlag::Step);
        if (outcome.readings >= goal.maxReadings) {
            const auto closest =
                std::min_element(outcome.path.begin(), outcome.path.end(),
                                 [&](const auto& a, const auto& b) { return miss(a) < miss(b); });
            return finish(*closest, SearchFlag::MaxReadings);
        }

        if (hasPrevious && previous.byte != byte) {
            const double seen = SlopeBetween(previous, reading);
            // A flat or falling pair is noise or drift, so the earlier slope stays.
            if (seen > kFlatDbPerByte) slope = seen;
        }
        const double step = slope.value_or(NominalSlopeDbPerByte(byte));
        // At byte 100 reading 36.5 with a target of 37.0 and 0.1 dB per byte, the aim is 105.
        const double aim = byte + (target - reading.dbm) / step;
        // A missing bound is set one outside the range, so that the end bytes can still be chosen.
        const int low = below ? below->byte : goal.lowest - 1;
        const int high = above ? above->byte : goal.highest + 1;
        // Clamped before rounding, so that even a huge aim fits an int.
        int next = static_cast<int>(
            std::lround(std::clamp(aim, double(goal.lowest), double(goal.highest))));
        bool bisect = next <= low || next >= high;
        if (below && above) {
            const int width = high - low;
            // From a marked width of 40, widths of 30 and then 28 are two steps without halving,
            // so the second forces a bisection and 28 becomes the new mark. A width of 20 would
            // have reset the count.
            if (markedWidth == 0 || 2 * width <= markedWidth) {
                markedWidth = width;
                stepsSinceHalved = 0;
            } else if (++stepsSinceHalved >= 2) {
                bisect = true;
                markedWidth = width;
                stepsSinceHalved = 0;
            }
        }
        // With both bounds set the width is at least 2 here, so the middle lies strictly between
        // them.
        if (bisect) next = (low + high) / 2;
        if (next == byte) next += reading.dbm < target ? 1 : -1;
        byte = std::clamp(next, goal.lowest, goal.highest);
    }
}

std::optional<int> GuessFromPrevious(const std::vector<std::pair<double, int>>& mhzAndByte,
                                     double mhz, int lowest, int highest) {
    if (mhzAndByte.empty()) return std::nullopt;
    const auto& last = mhzAndByte.back();
    double guess = last.second;
    if (mhzAndByte.size() >= 2) {
        const auto& before = mhzAndByte[mhzAndByte.size() - 2];
        // Two results at one frequency give no slope; the last byte is then used unchanged.
        // Otherwise 100 at 440 MHz and 110 at 450 MHz give 120 at 460 MHz.
        if (last.first != before.first)
            guess +=
                (last.second - before.second) / (last.first - before.first) * (mhz - last.first);
    }
    return std::clamp(static_cast<int>(std::lround(guess)), lowest, highest);
}

}  // namespace dp
