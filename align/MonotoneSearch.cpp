// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/MonotoneSearch.h"

#include <algorithm>
#include <cmath>

namespace dp {
namespace {

// Finds the whole number whose reading lies within tolerance of a target, for readings that rise
// with the value. Each pass of SearchMonotone measures one value, updates the nearest bounds below
// and above the target, tests the reasons to stop and then picks the next value by secant or
// bisection. SlopeBetween supplies the secant's slope and needs two different values, as it
// divides by their distance. ProportionalSlope is an estimate a caller can pass in for use before
// a slope has been seen.
double SlopeBetween(const MonotoneReading& a, const MonotoneReading& b) {
    return (b.reading - a.reading) / static_cast<double>(b.value - a.value);
}

}  // namespace

double ProportionalSlope(const MonotoneReading& reading) {
    return reading.reading / std::max(reading.value, 1);
}

MonotoneOutcome SearchMonotone(const MonotoneGoal& goal, const MonotoneStart& start,
                               const MeasureValue& measure, const NominalSlope& nominal) {
    MonotoneOutcome outcome;
    const double target = goal.target;
    const double flat = goal.flatSlope;
    const auto miss = [&](const MonotoneReading& reading) {
        return std::abs(reading.reading - target);
    };
    // The highest value seen below the target and the lowest seen above it.
    std::optional<MonotoneReading> below;
    std::optional<MonotoneReading> above;
    std::optional<double> slope;
    if (start.slope && *start.slope > flat) slope = start.slope;

    const auto finish = [&](const MonotoneReading& reading, SearchFlag flag) {
        outcome.value = reading.value;
        outcome.reading = reading.reading;
        outcome.flag = flag;
        if (below && above)
            outcome.slope = SlopeBetween(*below, *above);
        else
            outcome.slope = slope;
        // Written as a negated comparison so that a NaN slope is dropped too and does not reach
        // the next search.
        if (outcome.slope && !(*outcome.slope > flat)) outcome.slope.reset();
        return outcome;
    };

    int value = std::clamp(start.value, goal.lowest, goal.highest);
    // A secant on a strongly bent curve can creep along one end of the bracket: when two steps
    // in a row have not halved it, the next is a bisection.
    int markedWidth = 0;
    int stepsSinceHalved = 0;
    for (;;) {
        const MonotoneMeasured measured = measure(value);
        // Counting at least one per pass makes sure the reading limit ends the loop even if
        // measure reports zero.
        outcome.readings += std::max(1, measured.readings);
        const MonotoneReading reading{value, measured.reading};
        const bool hasPrevious = !outcome.path.empty();
        const MonotoneReading previous = hasPrevious ? outcome.path.back() : MonotoneReading{};
        outcome.path.push_back(reading);
        if (miss(reading) <= goal.tolerance) return finish(reading, SearchFlag::None);

        // A reading that contradicts an older bound (the output drifted, or noise on a flat
        // curve) takes its place: the newest reading is the one to trust.
        if (reading.reading < target) {
            if (!below || value >= below->value) below = reading;
            if (above && above->value <= value) above.reset();
        } else {
            if (!above || value <= above->value) above = reading;
            // If 100 was the lower bound and 90 now reads above the target, the bound at 100 is
            // dropped; otherwise the bracket would be upside down.
            if (below && below->value >= value) below.reset();
        }
        if (reading.reading < target && value == goal.highest)
            return finish(reading, SearchFlag::Unreachable);
        if (reading.reading > target && value == goal.lowest)
            return finish(reading, SearchFlag::Unreachable);
        // No whole number is left between the bounds, so the closer one wins, and a tie goes to
        // the lower.
        if (below && above && above->value - below->value == 1)
            return finish(miss(*below) <= miss(*above) ? *below : *above, SearchFlag::Step);
        if (outcome.readings >= goal.maxReadings) {
            const auto closest =
                std::min_element(outcome.path.begin(), outcome.path.end(),
                                 [&](const auto& a, const auto& b) { return miss(a) < miss(b); });
            return finish(*closest, SearchFlag::MaxReadings);
        }

        if (hasPrevious && previous.value != value) {
            const double seen = SlopeBetween(previous, reading);
            if (seen > flat) slope = seen;
        }
        // nominal is called even when a slope is known, because the argument of value_or is
        // evaluated first.
        double step = slope.value_or(nominal(reading));
        if (!(step > flat)) step = 0;
        // A missing bound stands one outside the range, so that both ends can still be tried. With
        // none in 0..255, bisection starts at (-1 + 256) / 2 = 127.
        const int low = below ? below->value : goal.lowest - 1;
        const int high = above ? above->value : goal.highest + 1;
        bool bisect = step == 0;
        int next = value;
        if (!bisect) {
            // From 100 reading 2.5, with target 3.0 and slope 0.02, the aim is 125. Clamping
            // before rounding keeps a huge step from overflowing the integer.
            const double aim = value + (target - reading.reading) / step;
            next = static_cast<int>(
                std::lround(std::clamp(aim, double(goal.lowest), double(goal.highest))));
            bisect = next <= low || next >= high;
        }
        if (below && above) {
            const int width = high - low;
            // From a marked width of 40, steps that leave 35 and then 30 have both failed to reach
            // 20, so the second forces a bisection.
            if (markedWidth == 0 || 2 * width <= markedWidth) {
                markedWidth = width;
                stepsSinceHalved = 0;
            } else if (++stepsSinceHalved >= 2) {
                bisect = true;
                markedWidth = width;
                stepsSinceHalved = 0;
            }
        }
        if (bisect) next = (low + high) / 2;
        if (next == value) next += reading.reading < target ? 1 : -1;
        value = std::clamp(next, goal.lowest, goal.highest);
    }
}

}  // namespace dp
