// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line's yield over its station runs: how many radios passed their first station run, and
// how many passed in the end. Each radio counts once, in the group (day or station) of its
// first station run, so that the groups add up to the line.
#include <cstdint>
#include <string>
#include <vector>

namespace dp {

// One finished station run, as the store gives it.
struct StationRun {
    std::string serial;
    std::string timeUtc;
    std::string station;
    std::string verdict;  // "PASS", "FAIL", or empty when the run ended before its verdict
};

enum class YieldGrouping { Line, Day, Station };

struct YieldGroup {
    std::string key;  // "" for the line, the UTC day "2026-12-25", or the station
    std::int64_t units = 0;
    std::int64_t firstPass = 0;
    std::int64_t finalPass = 0;
    std::int64_t retests = 0;  // station runs beyond each radio's first
    double FirstPassYield() const;
    double FinalYield() const;
};

// `runs` in any order. Groups in key order; no group for the line when there are no runs.
std::vector<YieldGroup> ComputeYield(std::vector<StationRun> runs, YieldGrouping grouping);

}  // namespace dp
