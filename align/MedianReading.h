// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One threshold from several readings of the radio at the same generator level: their median,
// so that one reading taken while the receiver still settles, or one noise spike, does not
// become the stored value. Readings that disagree too much, or a radio that answers a query with
// only its acknowledgement, flag the field.
#include <cstdint>
#include <optional>
#include <vector>

namespace dp {

enum class ReadingFlag {
    None,
    NoReading,  // at least one query was answered with the acknowledgement only
    Spread,     // highest minus lowest reading is above the plan's max_spread
    Range,      // the median is above the field's highest value: nothing is stored
};
// "", "no-reading", "spread", "range": the flag as the results write it.
const char* ReadingFlagName(ReadingFlag flag);

struct ReadingsOutcome {
    // The value to store; nullopt when no query gave a reading or the median is out of range.
    std::optional<std::uint16_t> value;
    std::optional<double> median;  // of the readings taken, also when it is out of range
    int values = 0;                // readings that carried a value
    int acknowledged = 0;          // queries answered with the acknowledgement only
    int spread = 0;                // highest minus lowest of the readings with a value
    ReadingFlag flag = ReadingFlag::None;
};

// `readings`: one entry per query; nullopt where the radio answered with the acknowledgement
// only. The median of an even count is the mean of the middle two, rounded half up. A field has
// one flag: no reading before range before spread.
ReadingsOutcome MedianOfReadings(const std::vector<std::optional<std::uint16_t>>& readings,
                                 int maxSpread, int highest);

// Readings taken one after the other stop as soon as the last three carry a value each and lie
// within maxSpread of one another: the receiver has settled, more readings would only repeat it.
bool LastThreeAgree(const std::vector<std::optional<std::uint16_t>>& readings, int maxSpread);
// The field's value from readings taken so: the median of the last three when they agree, else
// that of all of them. A query answered with the acknowledgement only flags the field either way.
ReadingsOutcome SettledReadings(const std::vector<std::optional<std::uint16_t>>& readings,
                                int maxSpread, int highest);

}  // namespace dp
