// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a station run's report says, gathered from the run and its record: who, where, when and
// with what (identities, files with their SHA-256, instruments), the verdict, one line per
// value of each table and band (the alignment's old and new value beside the verification's
// measurement and limits), and the time of each part. The report library lays it out; it
// holds no layout itself.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "align/Limits.h"
#include "ops/StationRun.h"
#include "records/Record.h"

namespace dp {

struct StationReportLine {
    int point = 0;
    double mhz = 0.0;
    std::string field;
    std::optional<std::uint32_t> oldValue, newValue;  // nullopt: not aligned in this run
    int valueDigits = 2;                              // hex digits the table's values take
    std::optional<double> measured;                   // the verification's
    std::string unit;
    std::optional<double> min, max;
    std::optional<bool> pass;
    std::string flag;  // the alignment's flag
    bool Failed() const { return pass == false; }
    bool Flagged() const { return !flag.empty(); }
};

struct StationReportBand {
    std::string table;  // "Power"
    std::string band;
    std::vector<StationReportLine> lines;
};

struct StationReportFile {
    std::string path;
    std::string sha256;
};

struct StationReport {
    std::string verdict;  // "PASS", "FAIL", or "" when the run could not finish
    std::string outcome;  // the outcome's name
    std::string failure;
    std::string serial;
    std::string station;
    std::string operatorName;
    std::string dateUtc;  // "2027-01-03 22:41:07 UTC"
    std::string programVersion;
    StationReportFile plan;
    StationReportFile limits;
    std::string limitsVersion;
    std::vector<std::string> instruments;  // "meter: URL (*IDN? reply)"
    bool written = false;
    std::vector<StationReportBand> bands;  // in the order the run went
    std::vector<StationPartTime> times;
    std::chrono::milliseconds duration{0};
};

// The report of `result`, with the identities from `record` (serial, station, operator, time,
// program version), the plan file and its digest, and the limits.
StationReport MakeStationReport(const StationResult& result, const Record& record,
                                const StationReportFile& plan, const Limits& limits,
                                const std::vector<std::string>& instruments);

// The file's absolute path and the SHA-256 of its bytes (empty when it cannot be read).
StationReportFile DescribeFile(const std::filesystem::path& file);

// "SN-20270103T224107Z": the reports' file name without its extension, from the serial and the
// record's time ("2027-01-03T22:41:07.123Z"). Characters a file name cannot hold become '_'.
std::string StationReportName(const std::string& serial, const std::string& timeUtc);

}  // namespace dp
