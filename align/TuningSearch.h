// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the Rx Tuning value with the most SINAD, coarse to fine. Near its peak SINAD in dB
// falls off as a parabola of the detuning, so flat that a reading's noise hides a step or two:
// rather than compare single readings, the search fits a parabola (least squares) through the
// readings of the peak's top and reads at its vertex, halving the spacing until it stays.
//   coarse: five values at -window, -window/2, 0, +window/2, +window from the start;
//   widened once: when the best is the window's outer value, two more a half window apart
//           beyond it (the peak then lies on the edge still: flagged "edge");
//   fine:   the vertex of the fit over the readings within 6 dB of the best, and a half
//           spacing either side of it; refit; again with half the spacing while the vertex
//           moves by more than a quarter of it.
// Values stay within lowest..highest (no wrap-around); the search knows nothing of the
// receiver: it only asks for readings.
#include <functional>
#include <optional>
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

    // "edge", "weak", "max-readings" or "": the one flag of the point, most telling first (a
    // peak beyond the window reads weak as well).
    const char* Flag() const;
};

// SINAD in dB at `value` (the caller sets it in the radio, waits, reads). May throw; the
// exception passes through.
using MeasureSinad = std::function<double(int value)>;

TuningOutcome SearchTuning(const TuningGoal& goal, int start, const MeasureSinad& measure);

// Where a point's search starts: the band's last result moved as the stored table moves from
// that point to this one (the table's shape holds from unit to unit better than two results'
// slope, which each point's own spread makes jump); with no earlier result, or a stored value
// outside 0..highest, the result or the stored value alone; the middle of the range when there
// is neither.
int TuningStart(std::optional<int> lastResult, std::optional<int> storedAtLast, int storedHere,
                int highest = 0x3FF);

}  // namespace dp
