// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/SteppedSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dp {
namespace {

// The readings allowed have been taken: the search ends with the closest setting seen.
struct ReadingsSpent {};

}  // namespace

// The return after the switch covers a value outside the enumeration.
const char* LevelFlagName(LevelFlag flag) {
    switch (flag) {
        case LevelFlag::None: return "";
        case LevelFlag::Step: return "step";
        case LevelFlag::Range: return "range";
        case LevelFlag::MaxReadings: return "max-readings";
        case LevelFlag::NoReading: return "no-reading";
    }
    return "";
}

// Each round of the loop either returns or moves the gain code one step and reads again. A
// proportional guess from the last reading comes first: when it falls outside the code's range the
// code moves, otherwise SearchMonotone looks for the value within the code. Readings are counted
// over the whole search, across codes.
LevelOutcome SearchSteppedLevel(const LevelGoal& goal, const LevelSetting& start,
                                const MeasureLevel& measure) {
    LevelOutcome outcome;
    const double target = goal.target;
    const auto miss = [&](double reading) { return std::fabs(reading - target); };
    const auto read = [&](const LevelSetting& setting) {
        // A setting read just before is not read again: nothing has changed since.
        if (!outcome.path.empty() && outcome.path.back().first == setting)
            return outcome.path.back().second;
        // This can be thrown from inside SearchMonotone too; the catch at the end of the function
        // turns it into a result.
        if (outcome.readings >= goal.maxReadings) throw ReadingsSpent{};
        const double reading = measure(setting);
        ++outcome.readings;
        outcome.path.emplace_back(setting, reading);
        return reading;
    };
    const auto finish = [&](const LevelSetting& setting, double reading, LevelFlag flag) {
        outcome.setting = setting;
        outcome.reading = reading;
        outcome.flag = flag;
        return outcome;
    };
    // Searches the readings of all codes tried, the earliest winning a tie. The path must hold a
    // reading, so maxReadings has to be at least 1.
    const auto closest = [&](LevelFlag flag) {
        const auto best = std::min_element(
            outcome.path.begin(), outcome.path.end(),
            [&](const auto& a, const auto& b) { return miss(a.second) < miss(b.second); });
        return finish(best->first, best->second, flag);
    };
    const bool stepped = goal.highestCode > goal.lowestCode;
    // With highest 255 the outer tenth is 25. For codes 0..3 that leaves 0..230 at code 0, 25..230
    // at codes 1 and 2, and 25..255 at code 3, since there is no code beyond the ends to hand over
    // to. Without gain codes it is zero.
    const int outerTenth = stepped ? goal.highest / 10 : 0;
    const auto lowOf = [&](int code) { return code == goal.lowestCode ? 0 : outerTenth; };
    const auto highOf = [&](int code) {
        return code == goal.highestCode ? goal.highest : goal.highest - outerTenth;
    };

    try {
        LevelSetting setting{std::clamp(start.code, goal.lowestCode, goal.highestCode),
                             std::clamp(start.value, 0, goal.highest)};
        double reading = read(setting);
        if (reading <= goal.noSignal) {
            // Nothing at the stored setting: the top of everything tells a silent output from
            // one that is only turned down.
            setting = {goal.highestCode, goal.highest};
            reading = read(setting);
            // The setting returned is the start as the caller gave it, before clamping, while the
            // reading is the one at the top.
            if (reading <= goal.noSignal) return finish(start, reading, LevelFlag::NoReading);
        }
        // Since the code cannot reverse, the loop ends after at most highestCode - lowestCode
        // moves, even when two codes would each point to the other.
        int direction = 0;  // the way the code has moved: it does not turn back
        for (;;) {
            if (miss(reading) <= goal.tolerance) return finish(setting, reading, LevelFlag::None);
            const int low = lowOf(setting.code);
            const int high = highOf(setting.code);
            // What a reading proportional to the value asks for.
            const double wanted = reading > goal.noSignal && setting.value > 0
                                      ? setting.value * target / reading
                                      : std::numeric_limits<double>::infinity();
            // If 200 reads 2.0 and the target is 3.0, wanted is 300, above a high of 230. With a
            // ratio of 2 the next code starts at 150. An infinite wanted, from no signal or a
            // value of 0, lands on the next code's upper bound.
            if (wanted > high && setting.code < goal.highestCode && direction >= 0) {
                direction = 1;
                ++setting.code;
                setting.value = static_cast<int>(
                    std::lround(std::clamp(wanted / goal.codeStepRatio, double(lowOf(setting.code)),
                                           double(highOf(setting.code)))));
                reading = read(setting);
                continue;
            }
            // The mirror case: a wanted of 10 below a low of 25 becomes 20 one code down, raised
            // to 25 unless that is the lowest code.
            if (wanted < low && setting.code > goal.lowestCode && direction <= 0) {
                direction = -1;
                --setting.code;
                setting.value = static_cast<int>(
                    std::lround(std::clamp(wanted * goal.codeStepRatio, double(lowOf(setting.code)),
                                           double(highOf(setting.code)))));
                reading = read(setting);
                continue;
            }
            // This code it is: the search over its value, the whole range open when the code
            // may not move on.
            const bool mayRise = setting.code < goal.highestCode && direction >= 0;
            const bool mayFall = setting.code > goal.lowestCode && direction <= 0;
            MonotoneGoal search;
            search.target = target;
            search.tolerance = goal.tolerance;
            // The inner search gets no limit of its own because read enforces the shared one.
            search.maxReadings = std::numeric_limits<int>::max();
            // A bound keeps its outer tenth closed just where the code may still move that way.
            // After a step up, for example, mayFall is false and the values down to 0 are open.
            search.lowest = mayFall ? low : 0;
            search.highest = mayRise ? high : goal.highest;
            const int code = setting.code;
            MonotoneStart from;
            from.value = std::isfinite(wanted)
                             ? static_cast<int>(std::lround(std::clamp(
                                   wanted, double(search.lowest), double(search.highest))))
                             : search.highest;
            // Reading per unit of value: 2.0 at 100 gives 0.02. It is left unset when either is
            // zero, as no ratio can be taken then.
            if (setting.value > 0 && reading > 0) from.slope = reading / setting.value;
            const MonotoneOutcome found = SearchMonotone(
                search, from,
                [&](int value) {
                    return MonotoneMeasured{read({code, value})};
                },
                ProportionalSlope);
            setting = {code, found.value};
            reading = found.reading;
            if (found.flag == SearchFlag::None) return finish(setting, reading, LevelFlag::None);
            if (found.flag == SearchFlag::Step) return finish(setting, reading, LevelFlag::Step);
            // Unreachable within this code's range.
            if (reading < target && mayRise) {
                direction = 1;
                ++setting.code;
                // Scaled from the value the inner search ended on, not from wanted: 230 with a
                // ratio of 2 goes on at 115.
                setting.value = static_cast<int>(std::lround(
                    std::clamp(setting.value / goal.codeStepRatio, double(lowOf(setting.code)),
                               double(highOf(setting.code)))));
                reading = read(setting);
                continue;
            }
            if (reading > target && mayFall) {
                direction = -1;
                --setting.code;
                setting.value = static_cast<int>(std::lround(
                    std::clamp(setting.value * goal.codeStepRatio, double(lowOf(setting.code)),
                               double(highOf(setting.code)))));
                reading = read(setting);
                continue;
            }
            // The code has no move left towards the target, so the best of everything read stands.
            return closest(LevelFlag::Range);
        }
    } catch (const ReadingsSpent&) {
        return closest(LevelFlag::MaxReadings);
    }
}

}  // namespace dp
