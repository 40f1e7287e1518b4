// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results of an alignment: one row per value found (a Power level at a point, a receiver
// setting), the summary line, and the same rows as CSV and JSON. The rows are generic; each
// alignment names its columns (what its field, target and readings are) in ResultColumns.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dp {

struct AlignRow {
    std::string table;  // "Power"
    std::string band;   // "450M"
    int point = 0;      // counted from 1
    double mhz = 0.0;
    std::string field;  // the level or setting: "Mid 1"
    double target = 0.0;
    double tolerance = 0.0;
    std::uint32_t oldValue = 0;
    std::uint32_t newValue = 0;
    std::optional<double> measured;     // in the target's unit (watts for Power)
    std::optional<double> measuredDbm;  // the same reading in dBm, where it is a power
    int readings = 0;
    std::int64_t keyUpMs = 0;  // keyed while this value was searched
    std::string flag;          // "" within tolerance, else "step", "unreachable", ...
    // Readings taken again after a longer wait, because they contradicted the value's change
    // (the meter had not settled yet).
    int rereads = 0;
    // Where the value lies in the image, and its width in bytes (little-endian).
    std::uint16_t address = 0;
    int valueBytes = 1;
    // The gain code that goes with the value (a fine value's step), where it has one.
    std::optional<std::uint32_t> oldGain{};
    std::optional<std::uint32_t> newGain{};
    std::optional<std::uint16_t> gainAddress{};  // one byte

    bool Flagged() const { return !flag.empty(); }
};

// Column names of an alignment's rows, in CSV and JSON.
struct ResultColumns {
    const char* field = "level";
    const char* target = "target_w";
    const char* tolerance = "tolerance_db";
    const char* oldValue = "old";
    const char* newValue = "new";
    const char* measured = "measured_w";
    const char* measuredDbm = "measured_dbm";  // nullptr: the alignment has no such column
    int valueBytes = 1;  // the JSON writes old and new as "0x1B" strings of this width
    // The gain code columns; nullptr: the alignment has none.
    const char* oldGain = nullptr;
    const char* newGain = nullptr;
};
constexpr ResultColumns kPowerColumns{};

struct AlignSummary {
    int values = 0;   // rows
    int flagged = 0;  // rows with a flag
    std::map<std::string, int> flags;
    int readings = 0;
    int mostReadings = 0;  // of one row
    std::chrono::milliseconds keyUp{0};
    std::chrono::milliseconds duration{0};
    double ReadingsPerValue() const { return values > 0 ? double(readings) / values : 0.0; }
};

// Where the run's time went, for the figures: each part summed over the run.
struct AlignTimes {
    std::chrono::milliseconds settle{0};      // waiting for the output to settle
    std::chrono::milliseconds reading{0};     // meter readings
    std::chrono::milliseconds radio{0};       // exchanges with the radio
    std::chrono::milliseconds meterSetup{0};  // loss and frequency correction
    std::chrono::milliseconds rest{0};        // released for the plan's rests
    int records = 0;                          // records sent to the radio
    int recordBytes = 0;                      // their bytes on the wire, acknowledgements included
    int rests = 0;
    std::vector<std::chrono::milliseconds> keyUpPerPoint;
};

struct AlignRun {
    std::vector<AlignRow> rows;  // every value found, in order, also after a failure
    AlignSummary summary;
    bool finished = false;  // every selected value was searched
    bool stopped = false;   // a stop was asked for
    std::string failure;    // one line: what failed and where; empty otherwise
    // The generator's URL when its output could not be confirmed off on the way out.
    std::string generatorMayBeOnAt;
    AlignTimes times;
    bool AnyFlagged() const { return summary.flagged > 0; }
};

AlignSummary Summarize(const std::vector<AlignRow>& rows, std::chrono::milliseconds duration);
// "Power: 616 levels aligned, 3 flagged (2 step, 1 unreachable); 1402 readings, 2.28 per level
// (most 6); key-up 412.7 s; 9 min 31 s". `what` names the table, `unit` one value.
std::string SummaryLine(const AlignSummary& summary, const std::string& what = "Power",
                        const std::string& unit = "level");

// The rows as CSV: a header of the column names, then one line per row.
std::string ResultsCsv(const std::vector<AlignRow>& rows,
                       const ResultColumns& columns = kPowerColumns);
// Writes ResultsCsv to `path`; false with the system's text in `error`.
bool SaveResultsCsv(const std::filesystem::path& path, const std::vector<AlignRow>& rows,
                    std::string& error, const ResultColumns& columns = kPowerColumns);

nlohmann::ordered_json RowJson(const AlignRow& row, const ResultColumns& columns = kPowerColumns);
nlohmann::ordered_json ResultsJson(const std::vector<AlignRow>& rows,
                                   const ResultColumns& columns = kPowerColumns);
// "values", "flagged", "flags" {name: count}, "readings", "readings_per_value",
// "most_readings", "key_up_ms", "duration_ms".
nlohmann::ordered_json SummaryJson(const AlignSummary& summary);

// Watts and dBm (1 mW = 0 dBm); no power reads as -100 dBm rather than minus infinity.
double WattsToDbm(double watts);
double DbmToWatts(double dbm);

}  // namespace dp
