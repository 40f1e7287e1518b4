// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a plan will do, told before any instrument or radio is touched: per section the bands,
// values and targets it aligns and the time it is expected to take, and the settings that
// disagree with one another (a keying limit shorter than a point's readings, an instrument's
// time-out shorter than its settling). The plan has been parsed: every key is valid on its own.
#include <chrono>
#include <string>
#include <vector>

#include "align/Limits.h"
#include "align/Plan.h"

namespace dp {

struct PlanStep {
    std::string section;  // "power", "rx_tuning", ...
    std::vector<std::string> lines;
    std::chrono::milliseconds expected{0};  // the section's run, without history
};

struct PlanReview {
    std::vector<std::string> instruments;  // "meter: tcp://...", one per instrument
    std::vector<PlanStep> steps;           // in the order the alignments run them
    std::vector<std::string> warnings;     // each names its keys
    std::chrono::milliseconds Expected() const;
};

PlanReview ReviewPlan(const Plan& plan);
// Adds a warning for each target the limits file would fail: a Power target outside its
// level's range, Rx Tuning's weak threshold below the SINAD a good radio must reach.
void ReviewAgainstLimits(const Plan& plan, const Limits& limits, PlanReview& review);

}  // namespace dp
