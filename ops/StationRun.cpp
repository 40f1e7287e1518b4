// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/StationRun.h"

#include <optional>

#include "align/FlaggedValues.h"
#include "align/RunSupport.h"
#include "data/Buffers.h"
#include "link/LinkFailure.h"
#include "ops/Alignments.h"
#include "ops/OperationRecord.h"
#include "records/RecordSets.h"

namespace dp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBackupBeforeStation = "before-write-station";

// Decides which aligner and which verifier a step gets and whether it needs the modulation role.
// Rx Test belongs here although it is measured in mV and needs the generator as well.
bool IsModulationTable(TableId table) {
    return table == TableId::TxMod || table == TableId::ToneMod || table == TableId::SignalMod ||
           table == TableId::RxTest;
}

// Carries one run through Read, every Align, Write and every Verify. The parts share the radio's
// ParamImage: Read fills it, and each alignment works on what the one before left there. A part
// that cannot go on calls Ended and returns false, and Body then returns at once, leaving the rows
// and times gathered so far in result_. The constructor's arguments are held by reference and must
// outlive the runner.
class StationRunner {
public:
    StationRunner(Radio& radio, BenchInstruments& bench, const StationRequest& request,
                  StationProgress& progress, const AlignStop& stop)
        : radio_(radio), bench_(bench), request_(request), progress_(progress), stop_(stop) {}

    StationResult Run() {
        const auto begin = Clock::now();
        Body();
        // Taken before the generator is switched off below, so that step is not counted.
        result_.duration = Since(begin);
        // Whatever way the run ended, the generator's output is off once more for certain.
        if (bench_.generator) {
            // Caught here because an exception leaving Run would take the whole result with it.
            try {
                bench_.generator->SetOutput(false);
            } catch (const std::exception& off) {
                // An earlier failure keeps its outcome and text, since it tells why the run ended.
                // The verdict goes in either case: a run that had reached PASS ends as
                // InstrumentFailed with none.
                if (result_.failure.empty())
                    Ended(Outcome::InstrumentFailed,
                          std::string("the generator's output may still be on: ") + off.what());
                result_.verdict.clear();
            }
        }
        return result_;
    }

private:
    // One read, an alignment and a verification for each step, and the write if asked for: three
    // steps with a write make 1 + 6 + 1 = 8 parts, without it 7. Must match the calls of Part that
    // a complete run makes.
    int Parts() const {
        return 1 + 2 * static_cast<int>(request_.steps.size()) + (request_.write ? 1 : 0);
    }
    // The index passed on starts at 0, so a run of 8 parts reports 0 to 7.
    void Part(const std::string& phase, const std::string& step) {
        progress_.PartStarted(phase, step, part_++, Parts());
    }
    // Called as soon as the work returns and before its outcome is examined, so a part that failed
    // or was stopped still has its time listed.
    void Timed(const std::string& phase, const std::string& step, Clock::time_point start) {
        result_.times.push_back({phase, step, Since(start)});
    }
    // Only notes the ending; the caller must still return false to stop the run. The verdict is
    // left alone, and as Body sets it last, it stays empty for a run that ends early.
    void Ended(Outcome outcome, const std::string& failure) {
        result_.outcome = outcome;
        result_.failure = failure;
    }

    // The order matters: all steps are aligned before the single write, and verification waits
    // until that write is done, so it measures the final values of every table.
    void Body() {
        if (!Read()) return;
        for (const StationStep& step : request_.steps)
            if (!Align(step)) return;
        // Taken before the write, so a run whose write fails still records what was aligned. A run
        // that ends during alignment has no such set.
        result_.after = WindowOf(radio_.data.ParamImage);
        if (request_.write && !Write()) return;
        for (const StationStep& step : request_.steps)
            if (!Verify(step)) return;
        bool flagged = false;
        for (const AlignRow& row : result_.alignRows) flagged |= row.Flagged();
        // Outcome and verdict answer different questions: a value outside its limits with nothing
        // flagged gives Done with FAIL, while a flagged value gives Flagged with FAIL.
        Ended(flagged ? Outcome::Flagged : Outcome::Done, "");
        result_.verdict = result_.FlaggedRows().empty() && result_.FailedRows().empty()
                              ? kVerdictPass
                              : kVerdictFail;
    }

    bool Read() {
        Part("read", "");
        const auto start = Clock::now();
        const CommandOutcome read = ReadCommand(radio_, request_.safeguards);
        Timed("read", "", start);
        // Stored before the checks, so the backup's path is reported even when the read did not
        // succeed.
        result_.readBackup = read.backup;
        if (read.stopped) {
            Ended(Outcome::Stopped,
                  "stopped while reading the radio; nothing was keyed or written");
            return false;
        }
        if (!read) {
            // A backup error text decides the outcome: with one it is BackupFailed, without one
            // the link is named as the cause.
            Ended(read.backupError.empty() ? Outcome::LinkFailed : Outcome::BackupFailed,
                  "Read failed: " +
                      (read.backupError.empty() ? DescribeLinkFailure(read.failure)
                                                : read.backupError) +
                      "; nothing was keyed");
            return false;
        }
        // What the radio held, as it arrived (before validation repaired anything).
        result_.before = SetRead(read, radio_.data.ParamImage);
        return true;
    }

    bool Align(const StationStep& step) {
        Part("align", step.name);
        const auto start = Clock::now();
        const Plan& plan = *request_.plan;
        // Power and the modulation tables have their own aligners; the rest, Rx Tuning, SQL and
        // RSSI, go to the receiver's. The span presents the step's single table as a list of one.
        const AlignmentResult aligned =
            step.table == TableId::Power
                ? AlignPowerTable(radio_, bench_, plan, PowerSelection{step.bands, {}}, progress_,
                                  stop_)
            : IsModulationTable(step.table)
                ? AlignModulationTables(radio_, bench_, plan, std::span(&step.table, 1),
                                        ModulationSelection{step.bands, {}}, progress_, stop_)
                : AlignReceiverTables(radio_, bench_, plan, std::span(&step.table, 1),
                                      ReceiverSelection{step.bands, {}}, progress_, stop_);
        Timed("align", step.name, start);
        // A value not found is not written: the radio keeps what it held there, and the
        // verification measures that.
        const std::vector<AlignRow> rows = aligned.AlignRows();
        // Must run before the next step, which aligns on this buffer, and before Body copies the
        // window for the record.
        KeepOldWhereFlagged(rows, radio_.data.ParamImage);
        // Rows are added before the outcome is examined, so what a stopped or failed alignment had
        // already found still reaches the report and the record.
        result_.alignRows.insert(result_.alignRows.end(), rows.begin(), rows.end());
        result_.alignRecordRows.insert(result_.alignRecordRows.end(), aligned.rows.begin(),
                                       aligned.rows.end());
        if (aligned.outcome == Outcome::Stopped) {
            Ended(Outcome::Stopped,
                  "stopped while aligning " + step.name + "; nothing was written to the radio");
            return false;
        }
        if (aligned.outcome == Outcome::AlignFailed) {
            Ended(Outcome::AlignFailed, step.name + " stopped: " + aligned.failure +
                                            "; nothing was written to the radio");
            return false;
        }
        return true;
    }

    bool Write() {
        Part("write", "");
        std::vector<TableId> tables;
        for (const StationStep& step : request_.steps) tables.push_back(step.table);
        // The last point where a stop can keep the radio unchanged, as the write itself no longer
        // listens for one.
        if (stop_.Requested()) {
            Ended(Outcome::Stopped, "stopped before the write; nothing was written to the radio");
            return false;
        }
        // Once begun, the write runs to its end and its read-back: a table half written is
        // worse than either the old one or the new one. A stop asked for meanwhile ends the run
        // before the verification.
        CommandSafeguards safeguards = request_.safeguards;
        // Set on a copy, so the request keeps its own settings. It is forced on because the
        // written flag promises a read-back.
        safeguards.verify = true;
        safeguards.stop = nullptr;
        const auto start = Clock::now();
        const CommandOutcome written =
            WriteTablesCommand(radio_, tables, kBackupBeforeStation, safeguards);
        Timed("write", "", start);
        result_.writeBackup = written.backup;
        if (written.stopped) {
            Ended(Outcome::Stopped, DescribeStop(written));
            return false;
        }
        if (!written) {
            // A read-back that differs has its own outcome, NotKept, and is examined before the
            // backup and link causes.
            if (written.difference)
                Ended(Outcome::NotKept, DescribeDifference(*written.difference));
            else
                Ended(written.backupError.empty() ? Outcome::LinkFailed : Outcome::BackupFailed,
                      "Write failed: " + (written.backupError.empty()
                                              ? DescribeLinkFailure(written.failure)
                                              : written.backupError));
            return false;
        }
        // Reached only when the write was neither stopped nor failed; Verify adds this fact to its
        // failure texts.
        result_.written = true;
        return true;
    }

    // Chooses the verifier by table, with SQL and RSSI sharing the last branch. The request must
    // carry limits and the plan sections of its steps, and the bench their instruments, since
    // these are dereferenced here. Power alone takes the generator as a pointer, because
    // StationRoles asks for none when only Power is aligned.
    bool Verify(const StationStep& step) {
        Part("verify", step.name);
        const auto start = Clock::now();
        const Plan& plan = *request_.plan;
        const Limits& limits = *request_.limits;
        VerifyRun run;
        if (IsModulationTable(step.table))
            run = VerifyModulation(step);
        else if (step.table == TableId::Power)
            run = VerifyPower(radio_, *bench_.meter, bench_.generator.get(), *plan.power,
                              *plan.instruments.meter, step.bands, limits, progress_, stop_);
        else if (step.table == TableId::RxTuning)
            run = VerifyRxTuning(radio_, *bench_.generator, *bench_.audio, *plan.rxTuning,
                                 *plan.instruments.generator, step.bands, limits, progress_, stop_);
        else
            run = VerifyThresholds(
                radio_, *bench_.generator, step.table == TableId::Sql ? *plan.sql : *plan.rssi,
                *plan.instruments.generator, step.bands, limits, progress_, stop_);
        Timed("verify", step.name, start);
        // Added before the checks, so values measured ahead of a stop or failure are kept.
        result_.verifyRows.insert(result_.verifyRows.end(), run.rows.begin(), run.rows.end());
        // Tells the operator that the radio already holds the new tables although the run did not
        // finish.
        const std::string written = result_.written ? "; the aligned tables are written" : "";
        if (run.stopped) {
            Ended(Outcome::Stopped, "stopped while verifying " + step.name + written);
            return false;
        }
        if (!run.finished) {
            Ended(run.instrumentFailed ? Outcome::InstrumentFailed : Outcome::LinkFailed,
                  "verifying " + step.name + " stopped: " + run.failure + written);
            return false;
        }
        return true;
    }

    // The modulation tables read once more at their stored values, each row judged.
    VerifyRun VerifyModulation(const StationStep& step) {
        // The measurements come back as alignment rows and are copied into verification rows, so
        // that they are judged and recorded like those of the other tables.
        const AlignmentResult measured =
            VerifyModulationTables(radio_, bench_, *request_.plan, std::span(&step.table, 1),
                                   ModulationSelection{step.bands, {}}, progress_, stop_);
        VerifyRun run;
        for (const AlignRow& row : measured.AlignRows()) {
            VerifyRow verified;
            verified.table = row.table;
            verified.band = row.band;
            verified.point = row.point;
            verified.mhz = row.mhz;
            verified.field = row.field;
            verified.value = row.newValue;
            // A flagged row hands on no measurement, whatever number it carries, so that number is
            // not judged against the limits.
            verified.measured = row.Flagged() ? std::nullopt : row.measured;
            verified.unit = step.table == TableId::RxTest ? "mV" : "kHz";
            verified.readings = row.readings;
            // Needs the fields above filled in, and must precede the push_back, which copies the
            // row.
            JudgeRow(verified, *request_.limits);
            run.rows.push_back(verified);
        }
        run.stopped = measured.outcome == Outcome::Stopped;
        run.failure = measured.outcome == Outcome::AlignFailed ? measured.failure : "";
        // Flagged rows do not make the run unfinished; only a stop or a failure text does.
        run.finished = !run.stopped && run.failure.empty();
        return run;
    }

    Radio& radio_;
    BenchInstruments& bench_;
    const StationRequest& request_;
    StationProgress& progress_;
    const AlignStop& stop_;
    StationResult result_;
    int part_ = 0;
};

// Old value, target and flag are not set, as they belong to the alignment's row. The phase tells
// the two apart when the same value appears twice in a record.
ResultRow VerifyRecordRow(const VerifyRow& row) {
    ResultRow kept;
    kept.phase = kPhaseVerify;
    kept.table = row.table;
    kept.band = row.band;
    kept.point = row.point;
    kept.field = row.field;
    kept.newValue = row.value;
    kept.measured = row.measured;
    kept.unit = row.unit;
    kept.minimum = row.min;
    kept.maximum = row.max;
    kept.pass = row.pass;
    return kept;
}

}  // namespace

// The pointers lead into alignRows, so they hold only while this result exists and its rows are
// not changed.
std::vector<const AlignRow*> StationResult::FlaggedRows() const {
    std::vector<const AlignRow*> rows;
    for (const AlignRow& row : alignRows)
        if (row.Flagged()) rows.push_back(&row);
    return rows;
}

// Points into verifyRows, with the same limit on how long the pointers hold.
std::vector<const VerifyRow*> StationResult::FailedRows() const {
    std::vector<const VerifyRow*> rows;
    for (const VerifyRow& row : verifyRows)
        if (row.Failed()) rows.push_back(&row);
    return rows;
}

// Joins the needs of all steps: Power with SQL asks for meter and generator, and Rx Test alone for
// generator and modulation. Repeated steps change nothing.
InstrumentRoles StationRoles(const std::vector<StationStep>& steps) {
    InstrumentRoles roles;
    for (const StationStep& step : steps) {
        if (step.table == TableId::Power) roles.meter = true;
        if (step.table == TableId::RxTuning) roles.audio = true;
        if (step.table == TableId::RxTuning || step.table == TableId::Sql ||
            step.table == TableId::Rssi || step.table == TableId::RxTest)
            roles.generator = true;
        if (IsModulationTable(step.table)) roles.modulation = true;
    }
    return roles;
}

StationResult RunStation(Radio& radio, BenchInstruments& bench, const StationRequest& request,
                         StationProgress& progress, const AlignStop& stop) {
    StationRunner runner(radio, bench, request, progress, stop);
    return runner.Run();
}

// Fills only what the run itself decides; serial, station, operator and time stay as the caller
// set them.
void FillStationRecord(const StationResult& result, const Limits& limits, Record& record) {
    record.outcome = OutcomeName(result.outcome);
    record.verdict = result.verdict;
    record.limitsVersion = limits.version;
    record.limitsSha256 = limits.sha256;
    record.error = result.failure;
    record.before = result.before;
    record.after = result.after;
    // Assigning replaces rows already in the record, so filling it twice does not double them.
    // Alignment rows come first, verification rows after.
    record.rows = result.alignRecordRows;
    for (const VerifyRow& row : result.verifyRows) record.rows.push_back(VerifyRecordRow(row));
}

}  // namespace dp
