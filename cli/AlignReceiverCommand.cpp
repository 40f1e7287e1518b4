// SPDX-License-Identifier: GPL-3.0-or-later
// align sql|rssi|rx-tuning|receiver [FILE.dat] --port DEV --plan PLAN.json [--band NAME]...
// [--field NAME]... [--out OUT.dat] [--write] [--results RESULTS.csv] [--backup-dir DIR]
// [--serial SN] [--operator NAME] [--require-records]:
// reads the radio's calibration window, finds the receiver's values from the plan's signal
// generator (and, for Rx Tuning, its audio analyzer), and keeps, saves or writes what it found.
// receiver runs Rx Tuning, then SQL, then RSSI (each section the plan has), in one run. Each run
// that talks to the radio leaves its record, with the result rows.
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/BenchInstruments.h"
#include "align/Plan.h"
#include "align/ReceiverAlignment.h"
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
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "ops/Alignments.h"
#include "ops/RadioCommands.h"
#include "records/RecordSets.h"

namespace dpcli {
namespace {

constexpr const char* kBackupBeforeWriteReceiver = "before-write-receiver";

struct ReceiverOptions {
    std::string what;  // "sql", "rssi", "rx-tuning", "receiver"
    AlignOptions common;
    dp::ReceiverSelection selection;
};

// The tables `what` aligns, in the order they run.
std::vector<dp::TableId> TablesOf(const std::string& what) {
    if (what == "sql") return {dp::TableId::Sql};
    if (what == "rssi") return {dp::TableId::Rssi};
    if (what == "rx-tuning") return {dp::TableId::RxTuning};
    return {dp::TableId::RxTuning, dp::TableId::Sql, dp::TableId::Rssi};
}

bool ParseReceiverArgs(const Args& args, ReceiverOptions& options, std::string& error) {
    options.what = args.front();
    const std::string command = "align " + options.what;
    const Args rest(args.begin() + 1, args.end());
    if (!ParseBandFieldOptions(rest, command, options.common, options.selection.bands,
                               options.selection.fields, error))
        return false;
    if (auto wrong = dp::CheckReceiverSelection(TablesOf(options.what), options.selection)) {
        error = command + ": " + *wrong;
        return false;
    }
    return true;
}

// One line per value found, on standard output (standard error with --json).
class ConsoleReceiverProgress : public dp::AlignProgress {
public:
    void Planned(int points, int values) override {
        WriteLine(std::cout, "Aligning " + std::to_string(values) + " values at " +
                                 std::to_string(points) + " points");
    }
    void ValueFound(const dp::AlignRow& row) override {
        char line[240];
        const bool tuning = row.table == dp::TableName(dp::TableId::RxTuning);
        if (tuning)
            std::snprintf(line, sizeof line,
                          "%s %s point %d (%.5f MHz) %s: 0x%03X -> 0x%03X, SINAD %.2f dB in %d "
                          "readings%s%s",
                          row.table.c_str(), row.band.c_str(), row.point, row.mhz,
                          row.field.c_str(), row.oldValue, row.newValue, row.measured.value_or(0),
                          row.readings, row.Flagged() ? ", flagged " : "", row.flag.c_str());
        else
            std::snprintf(line, sizeof line,
                          "%s %s point %d (%.5f MHz) %s: 0x%04X -> 0x%04X, median of %d readings "
                          "at %.1f dBm%s%s",
                          row.table.c_str(), row.band.c_str(), row.point, row.mhz,
                          row.field.c_str(), row.oldValue, row.newValue, row.readings, row.target,
                          row.Flagged() ? ", flagged " : "", row.flag.c_str());
        WriteLine(std::cout, line);
    }
};

}  // namespace

int RunAlignReceiver(const Args& args) {
    ReceiverOptions options;
    std::string error;
    if (!ParseReceiverArgs(args, options, error)) return Fail(error);
    if (auto unavailable = RecordsUnavailable(options.common.record)) return Fail(*unavailable);
    const std::string command = "align " + options.what;
    Json& result = Result();
    result["port"] = options.common.port;
    result["plan"] = options.common.plan;

    // Everything that can be checked is checked before anything is sent.
    dp::Plan plan;
    if (!dp::LoadPlan(options.common.plan, plan, error)) return Fail(command + ": " + error);
    std::vector<dp::TableId> tables;
    for (const dp::TableId table : TablesOf(options.what)) {
        const bool present = table == dp::TableId::Sql    ? plan.sql.has_value()
                             : table == dp::TableId::Rssi ? plan.rssi.has_value()
                                                          : plan.rxTuning.has_value();
        if (present) tables.push_back(table);
    }
    if (tables.empty())
        return Fail(command + ": " + options.common.plan + ": " +
                    (options.what == "sql"         ? "sql: missing (the levels of the SQL table)"
                     : options.what == "rssi"      ? "rssi: missing (the levels of the RSSI table)"
                     : options.what == "rx-tuning" ? "rx_tuning: missing (the Rx Tuning search)"
                                                   : "no receiver section (sql, rssi, rx_tuning)"));
    result["tables"] = Json::array();
    for (const dp::TableId table : tables) result["tables"].push_back(dp::TableName(table));
    const bool tuning = tables.front() == dp::TableId::RxTuning;
    AlignSession session(command, options.common);
    if (auto failed = session.LoadFiles()) return *failed;
    dp::BenchInstruments& bench = session.bench;
    try {
        bench = dp::ConnectInstruments(plan.instruments, {.generator = true, .audio = tuning},
                                       RunTrace());
    } catch (const std::exception& failure) {
        return Fail(command + ": " + failure.what() + "; nothing was keyed");
    }
    if (!bench.generator)
        return Fail(command + ": instruments.generator: missing; nothing was keyed");
    session.ShowInstruments();
    if (auto failed = session.Open(false)) return *failed;

    // 1. The radio's calibration window, kept as a backup as every Read is.
    if (auto failed = session.Read()) return *failed;

    // 2. The alignments, from FILE's values or the radio's, each table after the other; the
    // first that does not finish ends the run.
    const auto begin = std::chrono::steady_clock::now();
    ConsoleReceiverProgress shown;
    const dp::StartHistory history =
        LoadStartHistory(plan.history, tables, options.common.record.serial);
    const dp::AlignmentResult aligned = dp::AlignReceiverTables(
        session.Radio(), bench, plan, tables, options.selection, shown, session.stop, history);
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    Json& summaries = result["summaries"] = Json::object();
    for (std::size_t i = 0; i < aligned.runs.size(); ++i) {
        const dp::TableId table = aligned.tables[i];
        summaries[dp::TableName(table)] = dp::SummaryJson(aligned.runs[i].summary);
        std::cout << dp::SummaryLine(aligned.runs[i].summary, dp::TableName(table),
                                     table == dp::TableId::RxTuning ? "point" : "field")
                  << '\n';
    }
    const std::vector<dp::AlignRow> rows = aligned.AlignRows();
    session.GeneratorMayBeOn(aligned.generatorMayBeOnAt);
    const std::string& failure = aligned.failure;
    const bool stopped = aligned.stopped;
    const bool finished = failure.empty() && !stopped;
    session.RecordData().rows = aligned.rows;
    session.RecordData().after = dp::WindowOf(session.Working().ParamImage);
    result["finished"] = finished;
    result["stopped"] = stopped;
    result["results"] = dp::ResultsJson(rows, dp::kReceiverColumns);
    result["summary"] = dp::SummaryJson(dp::Summarize(rows, duration));
    result["written_to_radio"] = false;
    for (const dp::AlignRow& row : rows)
        if (row.Flagged())
            std::cout << "Flagged: " << row.table << " " << row.band << " point " << row.point
                      << " " << row.field << " (" << row.flag << ")\n";

    // 3. What was found is kept, after a failure too.
    const std::string notSaved = session.SaveOutputs(rows, dp::kReceiverColumns);
    if (auto ended = session.EndUnfinished(failure, stopped, notSaved)) return *ended;

    // 4. Store All of the aligned tables' pages: backup of the radio's tables, the memory
    // writes, the read-back.
    const auto writeTables = [&](dp::Radio& aligned, const dp::CommandSafeguards& safeguards) {
        return dp::WriteTablesCommand(aligned, tables, kBackupBeforeWriteReceiver, safeguards);
    };
    if (auto failed = session.Write("Write", writeTables, "Written, read back and verified", rows))
        return *failed;
    return session.Done();
}

}  // namespace dpcli
