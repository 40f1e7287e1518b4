// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/LineYield.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "records/Record.h"

namespace dp {
namespace {

// Counts radios by how their first and last station runs ended. ComputeYield sorts the runs by
// serial and time, treats each stretch of one serial as one radio, and adds it to the group that
// KeyOf derives from its first run. The yields are then ratios of those counts, 0 for a group
// without units.
double Ratio(std::int64_t part, std::int64_t whole) {
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The day is the first ten characters of the UTC time; the line has an empty key, which puts every
// radio in one group.
std::string KeyOf(const StationRun& first, YieldGrouping grouping) {
    switch (grouping) {
        case YieldGrouping::Day: return first.timeUtc.substr(0, 10);
        case YieldGrouping::Station: return first.station;
        case YieldGrouping::Line: break;
    }
    return {};
}

}  // namespace

double YieldGroup::FirstPassYield() const { return Ratio(firstPass, units); }
double YieldGroup::FinalYield() const { return Ratio(finalPass, units); }

std::vector<YieldGroup> ComputeYield(std::vector<StationRun> runs, YieldGrouping grouping) {
    std::sort(runs.begin(), runs.end(), [](const StationRun& a, const StationRun& b) {
        return std::tie(a.serial, a.timeUtc) < std::tie(b.serial, b.timeUtc);
    });
    std::map<std::string, YieldGroup> groups;
    for (std::size_t first = 0; first < runs.size();) {
        std::size_t last = first;
        while (last + 1 < runs.size() && runs[last + 1].serial == runs[first].serial) ++last;
        const std::string key = KeyOf(runs[first], grouping);
        YieldGroup& group = groups[key];
        group.key = key;
        ++group.units;
        group.firstPass += runs[first].verdict == kVerdictPass ? 1 : 0;
        group.finalPass += runs[last].verdict == kVerdictPass ? 1 : 0;
        // Runs at positions 4 to 6 are one radio with 2 retests; a single run is both first and
        // last.
        group.retests += static_cast<std::int64_t>(last - first);
        first = last + 1;
    }
    std::vector<YieldGroup> ordered;
    for (auto& [key, group] : groups) ordered.push_back(group);
    return ordered;
}

}  // namespace dp
