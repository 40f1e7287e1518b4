// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How capable each characteristic of the line is against its limits: over the verify values
// of each radio's last station run, the sample's mean and standard deviation, Cp and Cpk (one
// sided when a limit is open), and how many values lie outside the limits.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/StationRuns.h"

namespace dp {

class RecordStore;

// A characteristic's limits, inclusive; an empty end is open.
struct CharacteristicLimits {
    std::optional<double> lower;
    std::optional<double> upper;
};

// The limits for a table, band and field; nullopt when the limits name none.
using LimitsLookup = std::function<std::optional<CharacteristicLimits>(
    const std::string& table, const std::string& band, const std::string& field)>;

struct CapabilityFigures {
    Characteristic characteristic;
    std::string unit;
    std::int64_t count = 0;
    double mean = 0;
    std::optional<double> sd;  // sample standard deviation (n - 1); none below two values
    double min = 0;
    double max = 0;
    std::optional<double> lsl;
    std::optional<double> usl;
    std::optional<double> cp;   // both limits and a deviation above zero
    std::optional<double> cpk;  // at least one limit and a deviation above zero
    std::int64_t outside = 0;   // values below lsl or above usl
};

// The figures of one summary against its limits; `outside` as counted by the store.
CapabilityFigures CapabilityOf(const VerifySummary& summary,
                               const std::optional<CharacteristicLimits>& limits,
                               std::int64_t outside);

// Every characteristic of `table` (and `band`: any case; empty: all) over the radios that
// `filter` keeps, in table, band, point and field order. Throws RecordsError.
std::vector<CapabilityFigures> LineCapability(RecordStore& store, const StationRunFilter& filter,
                                              const std::string& table, const std::string& band,
                                              const LimitsLookup& limits);

}  // namespace dp
