// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding a level value, with the gain code beside it where it has one: the monotone search
// (MonotoneSearch.h) over the value, with readings proportional to it (a deviation, an audio
// level). When the value would have to leave its range, or the outer tenth at either end of it,
// the gain code moves one step towards the target and the search goes on; at the last code
// the whole range is open. A target no code reaches is flagged "range"; a setting that reads
// nothing at the top of every code is flagged "no-reading".
#include <functional>
#include <optional>
#include <vector>

#include "align/MonotoneSearch.h"

namespace dp {

enum class LevelFlag {
    None,
    Step,         // two neighbouring values bracket the target, neither within tolerance
    Range,        // no value of any code reaches the target
    MaxReadings,  // the readings ran out: the closest setting is kept
    NoReading,    // nothing to read even at the top: the setting is left as it was
};
// "", "step", "range", "max-readings", "no-reading": the flag as the results write it.
const char* LevelFlagName(LevelFlag flag);

struct LevelSetting {
    int code = 0;  // the gain code; 0 where the value has none
    int value = 0;
    bool operator==(const LevelSetting&) const = default;
};

struct LevelGoal {
    double target = 0.0;
    double tolerance = 0.0;  // in the reading's unit
    int maxReadings = 10;
    int highest = 0;  // the value's range is 0..highest
    // The gain codes; lowestCode == highestCode: the value has no gain code.
    int lowestCode = 0;
    int highestCode = 0;
    double codeStepRatio = 1.0;  // the reading's ratio between neighbouring codes
    double noSignal = 0.0;       // a reading at or below this is no signal
};

struct LevelOutcome {
    LevelSetting setting;  // the start again when flagged no-reading
    double reading = 0.0;  // at the setting
    int readings = 0;
    LevelFlag flag = LevelFlag::None;
    std::vector<std::pair<LevelSetting, double>> path;  // every setting read, in order
};

// One reading at a setting; the caller sends what changed and waits for it to settle.
using MeasureLevel = std::function<double(const LevelSetting& setting)>;

LevelOutcome SearchSteppedLevel(const LevelGoal& goal, const LevelSetting& start,
                                const MeasureLevel& measure);

}  // namespace dp
