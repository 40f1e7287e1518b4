// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the Rx Tuning value with the most SINAD. Near its peak SINAD in dB falls off as a
// parabola of the detuning, so flat that a reading's noise hides a step or two: rather than
// compare single readings, the search fits a parabola (least squares) through the readings of
// the peak's top and takes its vertex.
//   bracket: three values half a window apart around the start (the expected peak); while the
//            best of the values read is the outermost on one side, one more beyond it at twice
//            the distance of its neighbour (the search follows a rising edge, widening) until
//            a lower value lies on either side of the best, or the best is the range's end;
//            then the larger of the best's two gaps halved until both are at most a half
//            window, so that the fit sees the peak's top and not its tails;
//   vertex:  the fit (over every reading within 6 dB of the best) gives a vertex; a window
//            either side of it is read and the fit taken again; once more at the refitted
//            vertex when it lies outside those two.
// When every reading is hiss (no rise anywhere), the search looks further out on both sides in
// turn before it calls the point weak. Values stay within lowest..highest (no wrap-around); the
// search knows nothing of the receiver: it only asks for readings.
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
    int value = 0;           // the value found
    double sinadDb = 0.0;    // its SINAD: the fit's at the vertex, at least the best reading
    int readings = 0;        // SINAD readings taken
    bool weak = false;       // the peak's SINAD is below the goal's minimum
    bool edge = false;       // the best lies at the end of the range
    bool widened = false;    // the search went beyond the first three values
    bool exhausted = false;  // the readings ran out before the peak was fitted
    std::vector<TuningReading> path;  // every value read and its SINAD, in order

    // "edge", "weak", "max-readings" or "": the one flag of the point, most telling first.
    const char* Flag() const;
};

// SINAD in dB at `value` (the caller sets it in the radio, waits, reads). May throw; the
// exception passes through.
using MeasureSinad = std::function<double(int value)>;

TuningOutcome SearchTuning(const TuningGoal& goal, int start, const MeasureSinad& measure);

// Where a point's search starts without the line's history: the band's last result moved as
// the stored table moves from that point to this one (the table's shape holds from unit to unit
// better than two results' slope, which each point's own spread makes jump); with no earlier
// result, or a stored value outside 0..highest, the result or the stored value alone; the middle
// of the range when there is neither.
int TuningStart(std::optional<int> lastResult, std::optional<int> storedAtLast, int storedHere,
                int highest = 0x3FF);

}  // namespace dp
