// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the value whose reading is the target, where the reading grows with the value: a
// secant step over the value, kept inside the bracket of values already seen below and above
// the target, and bisection when a step would leave it. The readings may be in any unit in
// which the curve is smooth (dBm for a power, kHz for a deviation, mV for a level). The search
// knows nothing of what it aligns: it only asks for readings.
#include <functional>
#include <optional>
#include <vector>

namespace dp {

// Why a value's result is not within tolerance; None when it is.
enum class SearchFlag {
    None,
    Step,         // two neighbouring values bracket the target, neither within tolerance
    Unreachable,  // the lowest value reads above the target, or the highest below it
    MaxReadings,  // the readings ran out: the closest value is kept
};

struct MonotoneGoal {
    double target = 0.0;
    double tolerance = 0.0;  // in the reading's unit
    int maxReadings = 8;
    int lowest = 0;  // the value's range
    int highest = 255;
    double flatSlope = 0.0;  // at or below this (reading per value) no secant is drawn
};

struct MonotoneStart {
    int value = 0;                // the best guess
    std::optional<double> slope;  // reading per value seen before, if any
};

struct MonotoneReading {
    int value = 0;
    double reading = 0.0;
};

struct MonotoneOutcome {
    int value = 0;
    double reading = 0.0;  // its reading
    int readings = 0;      // as counted by the measure function
    SearchFlag flag = SearchFlag::None;
    std::optional<double> slope;        // near the result, for the next search's first step
    std::vector<MonotoneReading> path;  // every value tried and what it read, in order
};

// What one value reads, and how many readings that took (a re-read counts two).
struct MonotoneMeasured {
    double reading = 0.0;
    int readings = 1;
};
using MeasureValue = std::function<MonotoneMeasured(int value)>;
// The slope to step with while none has been seen: from the reading at hand.
using NominalSlope = std::function<double(const MonotoneReading& reading)>;

// Runs the search. `measure` may throw; the exception passes through.
MonotoneOutcome SearchMonotone(const MonotoneGoal& goal, const MonotoneStart& start,
                               const MeasureValue& measure, const NominalSlope& nominal);

// The nominal slope of a reading proportional to its value (a gain, a level): through zero.
double ProportionalSlope(const MonotoneReading& reading);

}  // namespace dp
