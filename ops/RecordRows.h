// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An alignment's results as the rows of its record, each value found with the readings its
// measurement was made of: for a search (Power, Rx Tuning) those taken at the value it kept (none
// where Rx Tuning keeps a fitted vertex it did not read), for a table read from the radio (SQL,
// RSSI) every reading whose median it keeps. ReadingsKept sits
// between the alignment and the front end's progress, passes everything on and keeps them.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "align/AlignProgress.h"
#include "align/Results.h"
#include "records/Record.h"

namespace dp {

class ReadingsKept : public AlignProgress {
public:
    explicit ReadingsKept(AlignProgress& shown) : shown_(shown) {}

    void Planned(int points, int values) override;
    void PointStarted(const AlignPoint& point, int pointsDone, int pointsTotal) override;
    void Reading(const AlignPoint& point, const std::string& field, double target,
                 std::uint32_t value, double reading) override;
    void ValueFound(const AlignRow& row) override;
    void Resting(std::chrono::milliseconds rest) override;

    // The rows found so far, in the order they were found.
    const std::vector<ResultRow>& Rows() const { return rows_; }

private:
    using Key =
        std::tuple<std::string, std::string, int, std::string>;  // table, band, point, field
    struct Taken {
        std::uint32_t value;  // the value tried
        double reading;
    };
    AlignProgress& shown_;
    std::map<Key, std::vector<Taken>> readings_;
    std::vector<ResultRow> rows_;
};

// The unit an alignment of `table` measures in: "W" (Power), "dB" (Rx Tuning's SINAD), "counts"
// (SQL and RSSI: the radio's readings; their targets are the generator's level in dBm), "kHz"
// (Tx Mod, Tone Mod, Signal Mod: peak deviation), "mV" (Rx Test: the audio output).
const char* MeasuredUnit(const std::string& table);

// One result row as its record keeps it, in phase "align"; `readings` those taken at the value
// it kept.
ResultRow RecordRow(const AlignRow& row, std::vector<double> readings = {});

}  // namespace dp
