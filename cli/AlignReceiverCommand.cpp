// SPDX-License-Identifier: GPL-3.0-or-later
// align sql|rssi|rx-tuning|receiver [FILE.dat] --port DEV --plan PLAN.json [--band NAME]...
// [--field NAME]... [--out OUT.dat] [--write] [--results RESULTS.csv] [--backup-dir DIR]
// [--serial SN] [--require-records]:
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
#include "align/RecordRows.h"
#include "align/Results.h"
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
#include "records/RecordSets.h"

namespace dpcli {
namespace {

// A signal leaves the run this long to end the test mode, switch the generator off and save.
constexpr std::chrono::milliseconds kSignalGrace{15000};
constexpr const char* kBackupBeforeWriteReceiver = "before-write-receiver";

struct ReceiverOptions {
    std::string what;  // "sql", "rssi", "rx-tuning", "receiver"
    std::optional<std::string> file;
    std::string port;
    std::string plan;
    dp::ReceiverSelection selection;
    std::optional<std::string> out;
    std::optional<std::string> results;
    std::optional<std::string> backupDir;
    bool write = false;
    RecordOptions record;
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
    ParsedArgs parsed;
    const Args rest(args.begin() + 1, args.end());
    if (!ParseArgs(rest,
                   {"port", "plan", "band", "field", "out", "results", "backup-dir", "serial"},
                   parsed, error, {"write", "require-records"}, {"band", "field"}))
        return false;
    if (auto wrong = ChooseRecordOptions(parsed, false, options.record)) {
        error = command + ": " + *wrong;
        return false;
    }
    if (parsed.positional.size() > 1) {
        error = command + " takes at most one FILE.dat";
        return false;
    }
    if (!parsed.positional.empty()) options.file = parsed.positional.front();
    options.port = parsed.Option("port").value_or("");
    options.plan = parsed.Option("plan").value_or("");
    if (options.port.empty() || options.plan.empty()) {
        error = command + " needs --port DEV and --plan PLAN.json";
        return false;
    }
    for (const auto& [name, value] : parsed.options) {
        if (name == "band") options.selection.bands.push_back(value);
        if (name == "field") options.selection.fields.push_back(value);
    }
    if (auto wrong = dp::CheckReceiverSelection(TablesOf(options.what), options.selection)) {
        error = command + ": " + *wrong;
        return false;
    }
    options.out = parsed.Option("out");
    options.results = parsed.Option("results");
    options.backupDir = parsed.Option("backup-dir");
    options.write = parsed.Flag("write");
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
    if (auto unavailable = RecordsUnavailable(options.record)) return Fail(*unavailable);
    const std::string command = "align " + options.what;
    Json& result = Result();
    result["port"] = options.port;
    result["plan"] = options.plan;

    // Everything that can be checked is checked before anything is sent.
    dp::Plan plan;
    if (!dp::LoadPlan(options.plan, plan, error)) return Fail(command + ": " + error);
    std::vector<dp::TableId> tables;
    for (const dp::TableId table : TablesOf(options.what)) {
        const bool present = table == dp::TableId::Sql    ? plan.sql.has_value()
                             : table == dp::TableId::Rssi ? plan.rssi.has_value()
                                                          : plan.rxTuning.has_value();
        if (present) tables.push_back(table);
    }
    if (tables.empty())
        return Fail(command + ": " + options.plan + ": " +
                    (options.what == "sql"         ? "sql: missing (the levels of the SQL table)"
                     : options.what == "rssi"      ? "rssi: missing (the levels of the RSSI table)"
                     : options.what == "rx-tuning" ? "rx_tuning: missing (the Rx Tuning search)"
                                                   : "no receiver section (sql, rssi, rx_tuning)"));
    result["tables"] = Json::array();
    for (const dp::TableId table : tables) result["tables"].push_back(dp::TableName(table));
    const bool tuning = tables.front() == dp::TableId::RxTuning;
    for (const auto& path : {options.out, options.results})
        if (path)
            if (auto unwritable = CheckOutputFile(*path)) return Fail(*unwritable);
    auto loaded = std::make_unique<dp::CalibData>();
    if (const dp::FileResult defaults = LoadDefault(*loaded, std::nullopt); !defaults.ok)
        return Fail(defaults.message);
    std::unique_ptr<dp::CalibData> fromFile;
    if (options.file) {
        fromFile = std::make_unique<dp::CalibData>(*loaded);
        const dp::FileResult opened = dp::OpenParamFile(*fromFile, *options.file);
        if (!opened.ok) return Fail(DescribeFailure(*options.file, opened));
        result["file"] = *options.file;
    }

    dp::BenchInstruments bench;
    try {
        bench = dp::ConnectInstruments(plan.instruments, {.generator = true, .audio = tuning},
                                       RunTrace());
    } catch (const std::exception& failure) {
        return Fail(command + ": " + failure.what() + "; nothing was keyed");
    }
    if (!bench.generator)
        return Fail(command + ": instruments.generator: missing; nothing was keyed");
    Json& instruments = result["instruments"] = Json::array();
    for (const std::string& line : bench.Describe()) {
        std::cout << line << '\n';
        instruments.push_back(line);
    }

    ConsoleUi ui(ConsoleLayout{});
    RadioRecord record(command, options.port, options.record);
    if (auto refused = record.Begin()) return Fail(*refused);
    if (options.out)
        record.SetFile(*options.out);
    else if (options.file)
        record.SetFile(*options.file);
    // Ends the run with its record: `outcome` as read, write and write-power name theirs.
    const auto end = [&](const char* outcome, const std::string& message) {
        record.Finish(ui, outcome, message);
        return Fail(message);
    };
    std::shared_ptr<dp::SerialPort> port;
    if (!OpenCommandPort(options.port, true, port, error)) return end("not_opened", error);
    dp::LinkState link;
    link.ModeNames.FillDefaults();
    link.Publish(port, options.port);
    dp::AlignStop stop;
    dp::AlignStop done;  // set once the run has let go and kept its results
    const RadioReleaseGuard release(link);
    const SignalStopHook onSignal(
        [&] { stop.Request(); },
        [&](std::chrono::milliseconds grace) { return !done.WaitFor(grace); }, kSignalGrace);
    struct DoneOnExit {
        dp::AlignStop& done;
        ~DoneOnExit() { done.Request(); }
    } doneOnExit{done};

    // 1. The radio's calibration window, kept as a backup as every Read is.
    dp::CommandSafeguards safeguards;
    safeguards.backupFolder = options.backupDir ? std::filesystem::path(*options.backupDir)
                                                : dp::BackupFolder(Folders().DataFolder);
    dp::Radio reading{*loaded, link, ui};
    ui.BeginTask("Read");
    const dp::CommandOutcome read = dp::ReadCommand(reading, safeguards);
    ui.EndTask();
    if (!read) {
        RecordLinkFailure(read.failure);
        return end(read.backupError.empty() ? "link_failed" : "backup_failed",
                   "Read failed: " + dp::DescribeLinkFailure(read.failure) +
                       (read.backupError.empty() ? "" : read.backupError) + "; nothing was keyed");
    }
    // What the radio held, as the backup keeps it (before validation repaired anything).
    std::optional<dp::WindowBytes> held;
    if (!read.backup.empty()) held = dp::WindowOfFile(read.backup);
    record.Data().before = held ? *held : dp::WindowOf(loaded->ParamImage);
    if (!read.backup.empty()) {
        std::cout << "Backup " << read.backup.string() << '\n';
        result["backup"] = read.backup.string();
    }

    // 2. The alignments, from FILE's values or the radio's, each table after the other; the
    // first that does not finish ends the run.
    dp::CalibData& working = fromFile ? *fromFile : *loaded;
    dp::Radio radio{working, link, ui};
    ConsoleReceiverProgress shown;
    dp::ReadingsKept progress(shown);
    std::vector<dp::AlignRow> rows;
    Json& summaries = result["summaries"] = Json::object();
    std::string failure;
    bool stopped = false;
    bool anyFlagged = false;
    const auto begin = std::chrono::steady_clock::now();
    for (const dp::TableId table : tables) {
        const dp::AlignRun run =
            table == dp::TableId::RxTuning
                ? dp::AlignRxTuning(radio, *bench.generator, *bench.audio, *plan.rxTuning,
                                    *plan.instruments.generator, options.selection, progress, stop)
                : dp::AlignThresholds(
                      radio, *bench.generator, table == dp::TableId::Sql ? *plan.sql : *plan.rssi,
                      *plan.instruments.generator, options.selection, progress, stop);
        rows.insert(rows.end(), run.rows.begin(), run.rows.end());
        summaries[dp::TableName(table)] = dp::SummaryJson(run.summary);
        std::cout << dp::SummaryLine(run.summary, dp::TableName(table),
                                     table == dp::TableId::RxTuning ? "point" : "field")
                  << '\n';
        anyFlagged |= run.AnyFlagged();
        if (!run.finished) {
            failure = run.failure;
            stopped = run.stopped;
            break;
        }
    }
    // The runs' guards have switched it off already; once more for certain, a silent test set
    // included.
    try {
        bench.generator->SetOutput(false);
    } catch (const std::exception& off) {
        if (failure.empty() && !stopped)
            failure = std::string("the generator's output may still be on: ") + off.what();
    }
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    const bool finished = failure.empty() && !stopped;
    record.Data().rows = progress.Rows();
    record.Data().after = dp::WindowOf(working.ParamImage);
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
    std::string notSaved;  // the first output that could not be saved
    if (options.results) {
        if (!dp::SaveResultsCsv(*options.results, rows, error, dp::kReceiverColumns)) {
            notSaved = error;
        } else {
            RecordWritten(*options.results);
            std::cout << "Results " << *options.results << '\n';
        }
    }
    if (options.out) {
        const dp::FileResult saved = dp::SaveParamFileAs(working, *options.out);
        if (!saved.ok) {
            if (!notSaved.empty()) Fail(notSaved);
            notSaved = DescribeFailure(*options.out, saved);
        } else {
            RecordWritten(*options.out);
            std::cout << "Saved " << *options.out << '\n';
        }
    }
    if ((!failure.empty() || stopped) && !notSaved.empty()) Fail(notSaved);
    if (!failure.empty())
        return end("align_failed",
                   command + " stopped: " + failure + "; nothing was written to the radio");
    if (stopped)
        return end("stopped",
                   command + " stopped before the end; nothing was written to the radio");
    if (!notSaved.empty()) return end("not_saved", notSaved);

    // 4. Store All of the aligned tables' pages: backup of the radio's tables, the memory
    // writes, the read-back.
    if (options.write) {
        safeguards.verify = true;
        ui.BeginTask("Write");
        const dp::CommandOutcome written =
            dp::WriteTablesCommand(radio, tables, kBackupBeforeWriteReceiver, safeguards);
        ui.EndTask();
        if (!written.backup.empty()) std::cout << "Backup " << written.backup.string() << '\n';
        if (!written) {
            RecordLinkFailure(written.failure);
            if (written.difference)
                return end("not_kept", dp::DescribeDifference(*written.difference));
            return end(written.backupError.empty() ? "link_failed" : "backup_failed",
                       "Write failed: " + (written.backupError.empty()
                                               ? dp::DescribeLinkFailure(written.failure)
                                               : written.backupError));
        }
        result["written_to_radio"] = true;
        std::cout << "Written, read back and verified\n";
    }
    record.Finish(ui, dp::kOutcomeDone, "");
    return anyFlagged ? kExitDiffer : kExitOk;
}

}  // namespace dpcli
