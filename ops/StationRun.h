// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station run, for the command line and the window alike: the radio read (its copy kept as a
// backup), each step aligned on the result of the one before with the instruments opened once,
// everything aligned written at once behind one backup and one read-back (a value the alignment
// did not find keeps what the radio held), then every value of the steps' bands verified
// against the limits, and a verdict: PASS when every verified value with a limit is within it
// and no value is flagged.
// The front end opens the port and the instruments, shows the progress, stores the record
// (FillStationRecord) and makes the report.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Limits.h"
#include "align/Plan.h"
#include "align/Results.h"
#include "align/Verification.h"
#include "link/Radio.h"
#include "ops/Outcome.h"
#include "ops/RadioCommands.h"
#include "ops/StationSteps.h"
#include "records/Record.h"

namespace dp {

struct StationRequest {
    std::vector<StationStep> steps;
    const Plan* plan = nullptr;
    const Limits* limits = nullptr;
    bool write = true;  // false: aligned and verified in the buffers only
    // The backup folder and label; `stop` ends the Read early. The write always runs to its end
    // and its read-back (verify is set for it).
    CommandSafeguards safeguards;
};

// What a front end shows while the run goes; the alignment's and verification's own progress
// comes through AlignProgress.
class StationProgress : public AlignProgress {
public:
    // `phase`: "read", "align", "write", "verify"; `step` empty for read and write. `index` of
    // `count` counts every part of the run (read, each alignment, write, each verification).
    virtual void PartStarted(const std::string& phase, const std::string& step, int index,
                             int count) {
        (void)phase;
        (void)step;
        (void)index;
        (void)count;
    }
};

// How long each part of the run took.
struct StationPartTime {
    std::string phase;  // "read", "align", "write", "verify"
    std::string step;   // "power", ...; empty for read and write
    std::chrono::milliseconds duration{0};
};

struct StationResult {
    // Done, Flagged (finished with a flagged value), or why the run could not finish: Stopped,
    // LinkFailed, BackupFailed, NotKept, AlignFailed, InstrumentFailed (the verification's
    // instruments).
    Outcome outcome = Outcome::Stopped;
    std::string failure;  // one line; empty when the run finished
    std::string verdict;  // kVerdictPass, kVerdictFail (records/Record.h); empty: not finished
    std::vector<AlignRow> alignRows;
    std::vector<ResultRow> alignRecordRows;  // the same with the readings each was made of
    std::vector<VerifyRow> verifyRows;
    std::vector<StationPartTime> times;
    std::filesystem::path readBackup;   // the copy of what the radio held
    std::filesystem::path writeBackup;  // the radio's tables before the write
    bool written = false;               // written and read back
    std::optional<WindowBytes> before;  // the radio's window as read
    std::optional<WindowBytes> after;   // as aligned (and written)
    std::chrono::milliseconds duration{0};

    bool Finished() const { return outcome == Outcome::Done || outcome == Outcome::Flagged; }
    // The rows that decide a FAIL: flagged alignments and verified values outside their limits.
    std::vector<const AlignRow*> FlaggedRows() const;
    std::vector<const VerifyRow*> FailedRows() const;
};

// The roles the steps need: the meter for power, the generator for the receiver (and to be sure
// it is off while transmitting), the audio analyzer for Rx Tuning.
InstrumentRoles StationRoles(const std::vector<StationStep>& steps);

// Runs the station on `radio` (its buffers hold the default set; the port is open). `bench`
// holds the roles of StationRoles.
StationResult RunStation(Radio& radio, BenchInstruments& bench, const StationRequest& request,
                         StationProgress& progress, const AlignStop& stop);

// The record's sets, rows (phase align with their readings, phase verify with unit, limits and
// pass), outcome, error, verdict and the limits' version and SHA-256.
void FillStationRecord(const StationResult& result, const Limits& limits, Record& record);

}  // namespace dp
