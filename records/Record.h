// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One record of a radio operation: who did what to which radio, how it ended, and the
// calibration window before and after. The sets are stored once each, under their SHA-256.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dp {

// The calibration window's bytes, [kWindowStart, kWindowEnd) of ParamImage.
using WindowBytes = std::vector<std::uint8_t>;

// What a result row was measured for: setting the field, or checking it afterwards.
constexpr const char* kPhaseAlign = "align";
constexpr const char* kPhaseVerify = "verify";

// One result row of a measurement at one point of one field: what an alignment found and set,
// or what a verification measured against the row's limits.
struct ResultRow {
    std::string table;                     // "Power", as data/'s TableName writes it
    std::string band;                      // "450M"
    int point = 0;                         // from 1
    std::string field;                     // "High"
    std::optional<double> target;          // what the alignment aimed at, in `unit`
    std::optional<std::int64_t> oldValue;  // the field's value before
    std::optional<std::int64_t> newValue;  // the value it set
    std::optional<double> measured;        // the measurement at the new value, in `unit`
    std::vector<double> readings;          // the readings the measurement was made of
    std::string flag;                      // empty, or why the point needs a look
    std::string unit{};                    // "dBm", "W", "kHz", "mV", "dB", "counts", "code"
    std::optional<double> minimum{};       // the row's limits, inclusive; none: open end
    std::optional<double> maximum{};
    std::optional<bool> pass{};       // measured within the limits; none: not judged
    std::string phase = kPhaseAlign;  // kPhaseAlign or kPhaseVerify
};

struct Record {
    std::int64_t id = 0;  // given by the store
    std::string uid;      // unique across the line: a record queued on a station is sent once
    std::string timeUtc;  // "2026-12-25T11:18:54.123Z"
    std::string station;
    std::string operatorName;
    std::string programVersion;
    std::string port;
    std::string serial;         // empty when not known
    std::string command;        // "read", "write", "write-power", "align power", ...
    std::string outcome;        // "done", or what went wrong ("link_failed", ...); "started" while
                                // a record made before the radio was touched waits for its end
    std::string error;          // the one-line failure; empty when done
    std::string file;           // the parameter file saved or written
    std::string verdict;        // "", "PASS" or "FAIL": the radio judged against a limits file
    std::string limitsVersion;  // the limits file's version and the SHA-256 of its bytes
    std::string limitsSha256;
    std::optional<WindowBytes> before;
    std::optional<WindowBytes> after;
    std::string beforeSha256;  // set by the store (or when read back)
    std::string afterSha256;
    std::vector<ResultRow> rows;
};

constexpr const char* kOutcomeDone = "done";
// Finished, with rows that need a look: its set is as much the radio's as a done one's.
constexpr const char* kOutcomeFlagged = "flagged";
constexpr const char* kOutcomeStarted = "started";
constexpr const char* kStationCommand = "station";
constexpr const char* kVerdictPass = "PASS";
constexpr const char* kVerdictFail = "FAIL";

}  // namespace dp
