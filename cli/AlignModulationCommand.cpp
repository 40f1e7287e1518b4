// SPDX-License-Identifier: GPL-3.0-or-later
// align tx-mod|tone-mod|signal-mod|rx-test [FILE.dat] --port DEV --plan PLAN.json
// [--band NAME]... [--field NAME]... [--out OUT.dat] [--write] [--results RESULTS.csv]
// [--backup-dir DIR] [--serial SN] [--operator NAME] [--require-records]:
// reads the radio's calibration window, finds the table's levels from the test set's deviation
// or AF level meter, and keeps, saves or writes (only the fields found) what it found. Each run
// that talks to the radio leaves its record, with the result rows.
#include <array>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/BenchInstruments.h"
#include "align/ModulationAlignment.h"
#include "align/Plan.h"
#include "align/Results.h"
#include "cli/AlignRun.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "cli/TraceOption.h"
#include "data/Backup.h"
#include "ops/Alignments.h"
#include "ops/RadioCommands.h"

namespace dpcli {
namespace {

struct ModulationOptions {
    std::string what;  // "tx-mod", "tone-mod", "signal-mod", "rx-test"
    dp::TableId table = dp::TableId::TxMod;
    AlignOptions common;
    dp::ModulationSelection selection;
};

std::optional<dp::TableId> TableOf(const std::string& what) {
    if (what == "tx-mod") return dp::TableId::TxMod;
    if (what == "tone-mod") return dp::TableId::ToneMod;
    if (what == "signal-mod") return dp::TableId::SignalMod;
    if (what == "rx-test") return dp::TableId::RxTest;
    return std::nullopt;
}

// The plan's section of the table, by its key.
const char* SectionKey(dp::TableId table) {
    switch (table) {
        case dp::TableId::TxMod: return "tx_mod";
        case dp::TableId::ToneMod: return "tone_mod";
        case dp::TableId::SignalMod: return "signal_mod";
        default: return "rx_test";
    }
}

bool HasSection(const dp::Plan& plan, dp::TableId table) {
    switch (table) {
        case dp::TableId::TxMod: return plan.txMod.has_value();
        case dp::TableId::ToneMod: return plan.toneMod.has_value();
        case dp::TableId::SignalMod: return plan.signalMod.has_value();
        default: return plan.rxTest.has_value();
    }
}

bool ParseModulationArgs(const Args& args, ModulationOptions& options, std::string& error) {
    options.what = args.front();
    options.table = *TableOf(options.what);
    const std::string command = "align " + options.what;
    const Args rest(args.begin() + 1, args.end());
    if (!ParseBandFieldOptions(rest, command, options.common, options.selection.bands,
                               options.selection.fields, error))
        return false;
    if (auto wrong = dp::CheckModulationSelection(options.table, options.selection)) {
        error = command + ": " + *wrong;
        return false;
    }
    return true;
}

// One line per value found, on standard output (standard error with --json).
class ConsoleModulationProgress : public dp::AlignProgress {
public:
    explicit ConsoleModulationProgress(bool afLevel) : afLevel_(afLevel) {}
    void Planned(int points, int values) override {
        WriteLine(std::cout, "Aligning " + std::to_string(values) + " values at " +
                                 std::to_string(points) + " points");
    }
    void ValueFound(const dp::AlignRow& row) override {
        char gain[48] = "";
        if (row.oldGain && row.newGain)
            std::snprintf(gain, sizeof gain, " (gain %u -> %u)", *row.oldGain, *row.newGain);
        char line[260];
        std::snprintf(line, sizeof line,
                      "%s %s point %d (%.5f MHz) %s: 0x%04X -> 0x%04X%s, %.3f %s (target %.3f) in "
                      "%d reading%s%s%s",
                      row.table.c_str(), row.band.c_str(), row.point, row.mhz, row.field.c_str(),
                      row.oldValue, row.newValue, gain, row.measured.value_or(0.0),
                      afLevel_ ? "mV" : "kHz", row.target, row.readings,
                      row.readings == 1 ? "" : "s", row.Flagged() ? ", flagged " : "",
                      row.flag.c_str());
        WriteLine(std::cout, line);
    }
    void Resting(std::chrono::milliseconds rest) override {
        WriteLine(std::cout,
                  "Released to rest " + std::to_string(rest.count() / 1000.0).substr(0, 4) + " s");
    }

private:
    bool afLevel_;
};

}  // namespace

bool IsModulationAlignment(const std::string& what) { return TableOf(what).has_value(); }

int RunAlignModulation(const Args& args) {
    ModulationOptions options;
    std::string error;
    if (!ParseModulationArgs(args, options, error)) return Fail(error);
    if (auto unavailable = RecordsUnavailable(options.common.record)) return Fail(*unavailable);
    const std::string command = "align " + options.what;
    const dp::TableId table = options.table;
    Json& result = Result();
    result["table"] = dp::TableName(table);
    result["port"] = options.common.port;
    result["plan"] = options.common.plan;

    // Everything that can be checked is checked before anything is sent.
    dp::Plan plan;
    if (!dp::LoadPlan(options.common.plan, plan, error)) return Fail(command + ": " + error);
    if (!HasSection(plan, table))
        return Fail(command + ": " + options.common.plan + ": " + SectionKey(table) +
                    ": missing (the targets of the " + dp::TableName(table) + " table)");
    const bool receiver = table == dp::TableId::RxTest;
    AlignSession session(command, options.common);
    if (auto failed = session.LoadFiles()) return *failed;
    dp::BenchInstruments& bench = session.bench;
    try {
        bench = dp::ConnectInstruments(plan.instruments, {.generator = true, .modulation = true},
                                       RunTrace());
    } catch (const std::exception& failure) {
        return Fail(command + ": " + failure.what() + "; nothing was keyed");
    }
    if (receiver && !bench.generator)
        return Fail(command + ": instruments.generator: missing; nothing was keyed");
    session.ShowInstruments();
    if (auto failed = session.Open(true)) return *failed;

    // 1. The radio's calibration window, kept as a backup as every Read is.
    if (auto failed = session.Read()) return *failed;

    // 2. The alignment, from FILE's values or the radio's.
    ConsoleModulationProgress shown(receiver);
    const std::array<dp::TableId, 1> tables{table};
    const dp::AlignmentResult aligned = dp::AlignModulationTables(
        session.Radio(), bench, plan, tables, options.selection, shown, session.stop);
    const dp::AlignRun& run = aligned.runs.front();
    session.RecordData().rows = aligned.rows;
    session.RecordData().after = dp::WindowOf(session.Working().ParamImage);
    const dp::ResultColumns& columns = dp::ModulationColumns(table);
    const bool finished = aligned.failure.empty() && !aligned.stopped;
    result["finished"] = finished;
    result["stopped"] = aligned.stopped;
    result["results"] = dp::ResultsJson(run.rows, columns);
    result["summary"] = dp::SummaryJson(run.summary);
    result["written_to_radio"] = false;
    std::cout << dp::SummaryLine(run.summary, dp::TableName(table), "value") << '\n';
    for (const dp::AlignRow& row : run.rows)
        if (row.Flagged())
            std::cout << "Flagged: " << row.table << " " << row.band << " point " << row.point
                      << " " << row.field << " (" << row.flag << ")\n";

    // 3. What was found is kept, after a failure too.
    const std::string notSaved = session.SaveOutputs(run.rows, columns);
    if (auto ended = session.EndUnfinished(aligned.failure, aligned.stopped, notSaved))
        return *ended;

    // 4. The fields found, and nothing beside them: backup of those bytes, the memory writes,
    // the read-back.
    const std::string backupWhat = "before-write-" + options.what;
    const auto writeFields = [&](dp::Radio& aligned, const dp::CommandSafeguards& safeguards) {
        const dp::EntrySpan span = dp::ModulationSpan(table);
        return dp::WriteFieldsCommand(aligned, table, span.offset, span.width, backupWhat.c_str(),
                                      safeguards);
    };
    if (auto failed =
            session.Write("Write", writeFields, "Written, read back and verified", run.rows))
        return *failed;
    return session.Done();
}

}  // namespace dpcli
