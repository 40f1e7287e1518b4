// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a running alignment tells whoever shows it, as LinkUi does for the radio link: the
// command line prints it, the window's dialog moves it to its thread and shows it. Calls come
// from the thread that runs the alignment.
#include <chrono>
#include <cstdint>
#include <string>

#include "align/Results.h"

namespace dp {

// One frequency point of a table being aligned.
struct AlignPoint {
    std::string table;  // "Power"
    std::string band;
    int bandIndex = 0;  // in the table's band list
    int point = 0;      // counted from 1
    double mhz = 0.0;
};

class AlignProgress {
public:
    virtual ~AlignProgress() = default;
    // Before the first point: how many points and values the run will align.
    virtual void Planned(int points, int values) {
        (void)points;
        (void)values;
    }
    virtual void PointStarted(const AlignPoint& point, int pointsDone, int pointsTotal) {
        (void)point;
        (void)pointsDone;
        (void)pointsTotal;
    }
    // Each reading: the field searched, its target, the value tried and what it read (in the
    // target's unit).
    virtual void Reading(const AlignPoint& point, const std::string& field, double target,
                         std::uint32_t value, double reading) {
        (void)point;
        (void)field;
        (void)target;
        (void)value;
        (void)reading;
    }
    // A value found; the alignment's buffers hold it already.
    virtual void ValueFound(const AlignRow& row) { (void)row; }
    // Released for the plan's rest before keying on.
    virtual void Resting(std::chrono::milliseconds rest) { (void)rest; }
};

}  // namespace dp
