// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the level byte whose output is the target: the monotone search (MonotoneSearch.h)
// over the byte with readings in dB. The search knows nothing of the transmitter: it only asks
// for readings.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "align/MonotoneSearch.h"

namespace dp {
// "", "step", "unreachable", "max-readings": the flag as the results write it.
const char* SearchFlagName(SearchFlag flag);

struct SearchGoal {
    double targetDbm = 0.0;
    double toleranceDb = 0.2;
    int maxReadings = 8;
    int lowest = 1;  // the byte's range
    int highest = 255;
};

struct SearchStart {
    int byte = 128;                        // the best guess
    std::optional<double> slopeDbPerByte;  // what the previous point's search saw, if any
};

struct SearchReading {
    int byte = 0;
    double dbm = 0.0;
};

struct SearchOutcome {
    int byte = 0;
    double dbm = 0.0;  // its reading
    int readings = 0;  // as counted by the measure function
    SearchFlag flag = SearchFlag::None;
    // The slope near the result (dB per byte), for the next point's first step.
    std::optional<double> slopeDbPerByte;
    std::vector<SearchReading> path;  // every byte tried and what it read, in order
};

// What one byte reads, in dBm, and how many readings that took (a droop re-read counts two).
struct Measured {
    double dbm = 0.0;
    int readings = 1;
};
using MeasureByte = std::function<Measured(int byte)>;

// Runs the search. `measure` may throw; the exception passes through.
SearchOutcome SearchLevel(const SearchGoal& goal, const SearchStart& start,
                          const MeasureByte& measure);

// The first guess at a point from the results of the same level at earlier points of the band:
// the last result moved by the slope of the two before (over their frequencies); nullopt with
// no earlier result.
std::optional<int> GuessFromPrevious(const std::vector<std::pair<double, int>>& mhzAndByte,
                                     double mhz, int lowest = 1, int highest = 255);

// A slope to start from when nothing has been measured: output power growing with the square of
// the byte (the DAC drives a voltage), i.e. 20 log10 per byte.
double NominalSlopeDbPerByte(int byte);

}  // namespace dp
