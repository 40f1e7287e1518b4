// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Alignments.h"

#include <exception>

#include "instr/AudioGenerator.h"
#include "instr/SignalGenerator.h"
#include "ops/OperationRecord.h"
#include "ops/RecordRows.h"

namespace dp {
namespace {

// The end of the last run, and the outcome of all of them.
void Conclude(AlignmentResult& result) {
    // A run without a note leaves an earlier run's note standing, and a later note replaces it.
    // The loop covers every run because a finished run can carry one too.
    for (const AlignRun& run : result.runs)
        if (!run.generatorMayBeOnAt.empty()) result.generatorMayBeOnAt = run.generatorMayBeOnAt;
    // The table loops end at the first unfinished run, so only the last can be unfinished, and its
    // failure and stop speak for the whole. With no runs, both keep their initial values.
    if (!result.runs.empty() && !result.runs.back().finished) {
        result.failure = result.runs.back().failure;
        result.stopped = result.runs.back().stopped;
    }
    // Judged from the rows as well, so callers fill result.rows before calling Conclude.
    result.outcome = AlignmentOutcome(!result.failure.empty(), result.stopped, result.rows);
}

}  // namespace

// Joins copies of the runs' rows in the order the tables were run.
std::vector<AlignRow> AlignmentResult::AlignRows() const {
    std::vector<AlignRow> rows;
    for (const AlignRun& run : runs) rows.insert(rows.end(), run.rows.begin(), run.rows.end());
    return rows;
}

// Needs bench.meter, plan.power and plan.instruments.meter, which are dereferenced unchecked; the
// generator goes on as a plain pointer and may be null.
AlignmentResult AlignPowerTable(Radio& radio, const BenchInstruments& bench, const Plan& plan,
                                const PowerSelection& selection, AlignProgress& progress,
                                const AlignStop& stop, const StartHistory& history) {
    AlignmentResult result;
    // Handed to the run in place of the caller's progress; the result's rows are read back from it
    // afterwards.
    ReadingsKept kept(progress);
    result.tables = {TableId::Power};
    result.runs.push_back(AlignPower(radio, *bench.meter, bench.generator.get(), *plan.power,
                                     *plan.instruments.meter, selection, history, kept, stop));
    result.rows = kept.Rows();
    Conclude(result);
    return result;
}

// Runs the tables in the order given, up to the first that does not finish. For RxTuning, Sql,
// Rssi with Sql unfinished, the result lists two tables and two runs, and Rssi is never started.
AlignmentResult AlignReceiverTables(Radio& radio, const BenchInstruments& bench, const Plan& plan,
                                    std::span<const TableId> tables,
                                    const ReceiverSelection& selection, AlignProgress& progress,
                                    const AlignStop& stop, const StartHistory& history) {
    AlignmentResult result;
    ReadingsKept kept(progress);
    for (const TableId table : tables) {
        // Listed before its run, so an unfinished table is named too and tables and runs match
        // index for index.
        result.tables.push_back(table);
        // Every other id goes to AlignThresholds, where Sql picks plan.sql and anything else
        // plan.rssi; callers must pass receiver tables only.
        if (table == TableId::RxTuning)
            result.runs.push_back(AlignRxTuning(radio, *bench.generator, *bench.audio,
                                                *plan.rxTuning, *plan.instruments.generator,
                                                selection, history, kept, stop));
        else
            result.runs.push_back(AlignThresholds(
                radio, *bench.generator, table == TableId::Sql ? *plan.sql : *plan.rssi,
                *plan.instruments.generator, selection, kept, stop));
        if (!result.runs.back().finished) break;
    }
    result.rows = kept.Rows();
    Conclude(result);
    // The runs' guards have switched it off already; once more for certain, a silent test set
    // included.
    try {
        bench.generator->SetOutput(false);
        // Reached only when SetOutput did not throw; otherwise the note taken over by Conclude
        // stays.
        result.generatorMayBeOnAt.clear();  // confirmed off after all
    } catch (const std::exception& off) {
        // An earlier failure or a stop keeps its own outcome; only a run that went through
        // otherwise is turned into a failure here.
        if (result.failure.empty() && !result.stopped) {
            result.failure = std::string("the generator's output may still be on: ") + off.what();
            result.outcome = Outcome::AlignFailed;
        }
    }
    return result;
}

namespace {

using ModulationRun = AlignRun (*)(TableId, Radio&, ModulationRig&, const Plan&,
                                   const ModulationSelection&, AlignProgress&, const AlignStop&);

// Aligning and verifying differ only in runTable, so both share the table order, the early end and
// the final switching off.
AlignmentResult RunModulationTables(ModulationRun runTable, Radio& radio,
                                    const BenchInstruments& bench, const Plan& plan,
                                    std::span<const TableId> tables,
                                    const ModulationSelection& selection, AlignProgress& progress,
                                    const AlignStop& stop) {
    AlignmentResult result;
    ReadingsKept kept(progress);
    // The first two instruments must be present; the signal generator is optional and may be null,
    // hence the check before it is switched off below.
    ModulationRig rig{*bench.modulation, *bench.audioGenerator, bench.generator.get()};
    for (const TableId table : tables) {
        result.tables.push_back(table);
        result.runs.push_back(runTable(table, radio, rig, plan, selection, kept, stop));
        if (!result.runs.back().finished) break;
    }
    result.rows = kept.Rows();
    Conclude(result);
    // The runs have switched them off already; once more for certain, a silent test set
    // included.
    try {
        bench.audioGenerator->SetOutput(false);
        if (bench.generator) bench.generator->SetOutput(false);
    } catch (const std::exception& off) {
        if (result.failure.empty() && !result.stopped) {
            // The text names no particular generator, as either call above may have thrown.
            result.failure = std::string("a generator's output may still be on: ") + off.what();
            result.outcome = Outcome::AlignFailed;
        }
    }
    return result;
}

}  // namespace

AlignmentResult AlignModulationTables(Radio& radio, const BenchInstruments& bench, const Plan& plan,
                                      std::span<const TableId> tables,
                                      const ModulationSelection& selection, AlignProgress& progress,
                                      const AlignStop& stop) {
    return RunModulationTables(AlignModulation, radio, bench, plan, tables, selection, progress,
                               stop);
}

AlignmentResult VerifyModulationTables(Radio& radio, const BenchInstruments& bench,
                                       const Plan& plan, std::span<const TableId> tables,
                                       const ModulationSelection& selection,
                                       AlignProgress& progress, const AlignStop& stop) {
    AlignmentResult result = RunModulationTables(MeasureModulation, radio, bench, plan, tables,
                                                 selection, progress, stop);
    // Relabels only the collected rows, after the outcome was settled; the rows inside each run,
    // which AlignRows returns, are untouched.
    for (ResultRow& row : result.rows) row.phase = kPhaseVerify;
    return result;
}

}  // namespace dp
