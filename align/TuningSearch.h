// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the Rx Tuning value with the most SINAD: a golden-section search over the whole
// values within ±window of the starting value, on the assumption that SINAD has one peak there.
// Each step keeps the part of the bracket that holds the better of its two inner values, so one
// new reading shrinks it by 0.618. When the best lies on the window's edge the peak may lie
// beyond: the search goes on once in a window of the same size beyond that edge. Values stay
// within 0..highest; nothing wraps around. The search knows nothing of the receiver: it only asks
// for readings.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dp {

struct TuningGoal {
    int window = 64;
    int maxReadings = 16;
    double minSinadDb = 12.0;
    int lowest = 0;
    int highest = 0x3FF;
};

struct TuningReading {
    int value = 0;
    double sinadDb = 0.0;
};

struct TuningOutcome {
    int value = 0;                    // the best value read
    double sinadDb = 0.0;             // its SINAD
    int readings = 0;                 // SINAD readings taken
    bool weak = false;                // the best SINAD is below the goal's minimum
    bool edge = false;                // the best is still on the edge of the (widened) window
    bool widened = false;             // the window was moved once beyond an edge
    bool exhausted = false;           // the readings ran out before the bracket closed
    std::vector<TuningReading> path;  // every value read and its SINAD, in order

    // "weak", "edge", "max-readings" or "": the one flag of the point, most telling first.
    const char* Flag() const;
};

// SINAD in dB at `value` (the caller sets it in the radio, waits, reads). May throw; the
// exception passes through.
using MeasureSinad = std::function<double(int value)>;

TuningOutcome SearchTuning(const TuningGoal& goal, int start, const MeasureSinad& measure);

// Where a point's search starts: the previous point's result moved by its slope over frequency
// (from the two before, or with one earlier result the difference of the stored values of the
// two points); with no earlier result the stored value. A stored value outside 0..highest starts
// from the middle of the range. `earlier` holds (MHz, result) of this band's earlier points.
int TuningStart(const std::vector<std::pair<double, int>>& earlier, double mhz, int storedHere,
                std::optional<int> storedPrevious, int highest = 0x3FF);

}  // namespace dp
