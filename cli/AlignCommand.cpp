// SPDX-License-Identifier: GPL-3.0-or-later
// align power [FILE.dat] --port DEV --plan PLAN.json [--band NAME]... [--level NAME]...
// [--out OUT.dat] [--write] [--results RESULTS.csv] [--backup-dir DIR] [--serial SN]
// [--operator NAME] [--require-records]: reads the radio's Power table, finds every chosen level
// with the plan's power meter, and keeps, saves or writes what it found. Each run that talks to the
// radio leaves its record, with the result rows.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Plan.h"
#include "align/PlanReader.h"
#include "align/PowerAlignment.h"
#include "align/Results.h"
#include "cli/AlignHistory.h"
#include "cli/AlignRun.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "cli/RadioRecord.h"
#include "cli/RadioSession.h"
#include "cli/SignalWatch.h"
#include "cli/TraceOption.h"
#include "data/Backup.h"
#include "data/ParamFile.h"
#include "instr/InstrumentError.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "ops/Alignments.h"
#include "ops/RadioCommands.h"
#include "records/RecordSets.h"

namespace dpcli {
namespace {

struct PowerOptions {
    AlignOptions common;
    dp::PowerSelection selection;
};

bool ParseAlignArgs(const Args& args, PowerOptions& options, std::string& error) {
    if (args.empty() || args.front() != "power") {
        error =
            "align needs what to align: align "
            "power|sql|rssi|rx-tuning|receiver|tx-mod|tone-mod|signal-mod|rx-test ... (see "
            "debugparam-cli align --help)";
        return false;
    }
    ParsedArgs parsed;
    const Args rest(args.begin() + 1, args.end());
    if (!ParseAlignOptions(rest, "align power", {"band", "level"}, options.common, parsed, error))
        return false;
    for (const auto& [name, value] : parsed.options) {
        if (name == "band") options.selection.bands.push_back(value);
        if (name == "level") options.selection.levels.push_back(value);
    }
    if (auto wrong = dp::CheckPowerSelection(options.selection)) {
        error = *wrong;
        return false;
    }
    return true;
}

// One line per level found, and the rests, on standard output (standard error with --json).
class ConsoleAlignProgress : public dp::AlignProgress {
public:
    void Planned(int points, int values) override {
        WriteLine(std::cout, "Aligning " + std::to_string(values) + " levels at " +
                                 std::to_string(points) + " points");
    }
    void ValueFound(const dp::AlignRow& row) override {
        char line[200];
        std::snprintf(line, sizeof line,
                      "%s point %d (%.5f MHz) %s: 0x%02X -> 0x%02X, %.3f W (target %.3f W) in %d "
                      "reading%s%s%s",
                      row.band.c_str(), row.point, row.mhz, row.field.c_str(), row.oldValue,
                      row.newValue, row.measured.value_or(0.0), row.target, row.readings,
                      row.readings == 1 ? "" : "s", row.Flagged() ? ", flagged " : "",
                      row.flag.c_str());
        WriteLine(std::cout, line);
    }
    void Resting(std::chrono::milliseconds rest) override {
        WriteLine(std::cout,
                  "Released to rest " + std::to_string(rest.count() / 1000.0).substr(0, 4) + " s");
    }
};

std::string PlanFailure(const std::string& text) { return "align power: " + text; }

}  // namespace

int RunAlign(const Args& args) {
    if (!args.empty() && (args.front() == "sql" || args.front() == "rssi" ||
                          args.front() == "rx-tuning" || args.front() == "receiver"))
        return RunAlignReceiver(args);
    if (!args.empty() && IsModulationAlignment(args.front())) return RunAlignModulation(args);
    PowerOptions options;
    std::string error;
    if (!ParseAlignArgs(args, options, error)) return Fail(error);
    if (auto unavailable = RecordsUnavailable(options.common.record)) return Fail(*unavailable);
    Json& result = Result();
    result["table"] = "Power";
    result["port"] = options.common.port;
    result["plan"] = options.common.plan;

    // Everything that can be checked is checked before anything is sent.
    dp::Plan plan;
    if (!dp::LoadPlan(options.common.plan, plan, error)) return Fail(PlanFailure(error));
    if (!plan.power)
        return Fail(
            PlanFailure(options.common.plan + ": power: missing (the targets of the Power table)"));
    AlignSession session("align power", options.common);
    if (auto failed = session.LoadFiles()) return *failed;
    try {
        session.bench = dp::ConnectInstruments(plan.instruments, {.meter = true, .generator = true},
                                               RunTrace());
    } catch (const std::exception& failure) {
        return Fail(std::string("align power: ") + failure.what() + "; nothing was keyed");
    }
    session.ShowInstruments();
    if (auto failed = session.Open(true)) return *failed;

    // 1. The radio's calibration window, kept as a backup as every Read is.
    if (auto failed = session.Read()) return *failed;

    // 2. The alignment, from FILE's bytes or the radio's.
    ConsoleAlignProgress shown;
    const dp::TableId searched[]{dp::TableId::Power};
    const dp::StartHistory history =
        LoadStartHistory(plan.history, searched, options.common.record.serial);
    const dp::AlignmentResult aligned = dp::AlignPowerTable(
        session.Radio(), session.bench, plan, options.selection, shown, session.stop, history);
    const dp::AlignRun& run = aligned.runs.front();
    session.RecordData().rows = aligned.rows;
    session.RecordData().after = dp::WindowOf(session.Working().ParamImage);
    session.GeneratorMayBeOn(run.generatorMayBeOnAt);
    // The run's guard has switched the generator's output off already, errors swallowed: an
    // instrument that stopped answering must not cost the results.
    result["finished"] = run.finished;
    result["stopped"] = run.stopped;
    result["results"] = dp::ResultsJson(run.rows);
    result["summary"] = dp::SummaryJson(run.summary);
    result["written_to_radio"] = false;
    std::cout << dp::SummaryLine(run.summary) << '\n';
    for (const dp::AlignRow& row : run.rows)
        if (row.Flagged())
            std::cout << "Flagged: " << row.band << " point " << row.point << " " << row.field
                      << " (" << row.flag << ")\n";

    // 3. What was found is kept, after a failure too.
    const std::string notSaved = session.SaveOutputs(run.rows, dp::kPowerColumns);
    if (auto ended = session.EndUnfinished(run.failure, run.stopped, notSaved)) return *ended;

    // 4. Write Power: backup of the radio's table, the write, the read-back.
    if (auto failed = session.Write("Write Power", dp::WritePowerCommand,
                                    "Write Power: written, read back and verified", run.rows))
        return *failed;
    return session.Done();
}

}  // namespace dpcli
