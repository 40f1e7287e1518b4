// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line's statistics of one table: per point and field, across the sets written to radios,
// the count, mean, standard deviation, least and greatest value, and the rate of flagged result
// rows, so that a drifting batch of parts shows. Only what an operation wrote counts: a write's
// whole set, Write Power's power table, a station run's aligned points; each radio once a day,
// by its last write that day.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/TableMap.h"
#include "records/RecordStore.h"

namespace dp {

struct PointFieldStats {
    std::string band;
    int point = 0;  // from 1
    std::string field;
    std::size_t count = 0;   // values: one per radio and day
    std::size_t radios = 0;  // the distinct radios they came from
    double mean = 0;
    double deviation = 0;  // sample standard deviation; 0 with one value
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::int64_t resultRows = 0;     // alignment rows of this point and field
    std::optional<double> flagRate;  // flagged rows over rows; empty without rows
};

// `band` empty: every band of the table, else one of its bands as the table spells it;
// `station` empty: every station. Band order, then point, then the field schema's order; only
// the points and fields some write wrote.
std::vector<PointFieldStats> LineStats(RecordStore& store, TableId table,
                                       const std::string& band = {}, const std::string& since = {},
                                       const std::string& station = {});

}  // namespace dp
