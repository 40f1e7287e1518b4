// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small line of station runs over two days and two stations, with the figures worked out by
// hand beside it: SN-2 fails at A on day 1 and passes its retest at B on day 2, SN-4 fails
// once above the upper limit. Around them the records the line's figures must leave out: a
// run still "started", a run without a serial, another command, and the align rows of a run.
#include <string>
#include <vector>

#include "records/Record.h"
#include "records/RecordStore.h"

namespace dptest {

inline constexpr const char* kDay1 = "2026-12-01";
inline constexpr const char* kDay2 = "2026-12-02";

// Power 450M point 1 High: the verify value of each radio's last run, and its limits.
inline constexpr double kLowerLimit = 36.0;
inline constexpr double kUpperLimit = 38.5;

inline dp::ResultRow VerifyRow(const std::string& table, const std::string& field, double value,
                               std::optional<double> lower, std::optional<double> upper) {
    dp::ResultRow row;
    row.table = table;
    row.band = "450M";
    row.point = 1;
    row.field = field;
    row.measured = value;
    row.unit = table == "Power" ? "dBm" : "dB";
    row.minimum = lower;
    row.maximum = upper;
    row.pass = (!lower || value >= *lower) && (!upper || value <= *upper);
    row.phase = dp::kPhaseVerify;
    return row;
}

inline dp::Record StationRun(const std::string& serial, const std::string& time,
                             const std::string& station, const std::string& verdict, double power,
                             double sinad) {
    dp::Record record;
    record.uid = dp::NewRecordUid();
    record.timeUtc = time;
    record.station = station;
    record.operatorName = "ana";
    record.programVersion = "2.0.6.1";
    record.port = "/dev/ttyUSB0";
    record.serial = serial;
    record.command = dp::kStationCommand;
    record.outcome = "done";
    record.verdict = verdict;
    record.limitsVersion = "line-7";
    dp::ResultRow aligned = VerifyRow("Power", "High", power + 5, kLowerLimit, kUpperLimit);
    aligned.phase = "align";
    record.rows = {aligned, VerifyRow("Power", "High", power, kLowerLimit, kUpperLimit),
                   VerifyRow("Rx Tuning", "SINAD", sinad, 12.0, std::nullopt)};
    return record;
}

// The records of the line, oldest first.
inline std::vector<dp::Record> StationLineRecords() {
    const std::string d1 = kDay1, d2 = kDay2;
    std::vector<dp::Record> records{
        StationRun("SN-1", d1 + "T08:00:00.000Z", "A", "PASS", 37.0, 14.0),
        StationRun("SN-2", d1 + "T09:00:00.000Z", "A", "FAIL", 35.0, 13.0),
        StationRun("SN-2", d2 + "T08:00:00.000Z", "B", "PASS", 37.4, 15.0),
        StationRun("SN-3", d2 + "T09:00:00.000Z", "B", "PASS", 36.8, 16.0),
        StationRun("SN-4", d2 + "T10:00:00.000Z", "A", "FAIL", 39.0, 11.0),
    };
    dp::Record unfinished = StationRun("SN-5", d2 + "T11:00:00.000Z", "A", "", 20.0, 1.0);
    unfinished.outcome = dp::kOutcomeStarted;
    dp::Record unnamed = StationRun("", d2 + "T11:30:00.000Z", "A", "FAIL", 20.0, 1.0);
    dp::Record other = StationRun("SN-1", d2 + "T12:00:00.000Z", "A", "", 20.0, 1.0);
    other.command = "align power";
    records.push_back(unfinished);
    records.push_back(unnamed);
    records.push_back(other);
    return records;
}

inline void StoreStationLine(dp::RecordStore& store) {
    for (dp::Record record : StationLineRecords()) store.Put(record);
}

}  // namespace dptest
