// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which station runs the line's figures are made of, and what the store gives of them: the
// runs themselves (for the yield), and the verify values of each radio's last run (for the
// capability and the control chart).
#include <cstdint>
#include <string>

namespace dp {

// Empty members filter nothing. `since` and `until` are UTC dates as --since takes them;
// `until` includes its day (or minute). A run counts once it has ended (not "started") and
// names its radio.
struct StationRunFilter {
    std::string since{};
    std::string until{};
    std::string station{};
    std::size_t lastSerials = 0;  // the last N radios by their last run; 0: every radio
};

// One characteristic: a point of a field of a band of a table, as the result rows name them.
struct Characteristic {
    std::string table;
    std::string band;
    int point = 0;
    std::string field;
    friend bool operator==(const Characteristic&, const Characteristic&) = default;
};

// The verify values of one characteristic over the radios' last runs, summed up by the
// database: count, mean, the sum of squared deviations from the mean, least and greatest.
struct VerifySummary {
    Characteristic characteristic;
    std::string unit;
    std::int64_t count = 0;
    double mean = 0;
    double squaredDeviations = 0;
    double min = 0;
    double max = 0;
};

// One verify value in time order (the control chart's point).
struct VerifyValue {
    std::string timeUtc;
    std::string serial;
    double value = 0;
};

}  // namespace dp
