// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the line's earlier alignments of one table found, for the searches to start from: per
// band, point and field the middle of the values set by the last alignments of the table on
// other radios (their median, or of many the mean of the middle half: see data/MiddleMean.h).
// Radios of one line are alike, and the newest alignments follow the parts the line builds with
// now.
#include <cstddef>
#include <string>
#include <vector>

#include "records/RecordStore.h"

namespace dp {

struct HistoryQuery {
    std::string table{};         // as the rows name it: "Power", "Rx Tuning"
    std::string serial{};        // this radio's: its own records are left out; empty: none known
    std::string station{};       // only this station's records; empty: every station
    std::string serialPrefix{};  // only radios whose serial starts so; empty: every radio
    std::size_t last = 20;       // alignments looked at, newest first
    std::size_t least = 3;       // a value from fewer alignments is left out
};

struct HistoryValue {
    std::string band;
    int point = 0;  // from 1
    std::string field;
    double value = 0;            // the middle of the values found
    std::size_t alignments = 0;  // how many it was taken over
};

// In the order of the newest alignment's rows. RecordsError when the records cannot be read.
std::vector<HistoryValue> LineHistory(RecordStore& store, const HistoryQuery& query);

}  // namespace dp
