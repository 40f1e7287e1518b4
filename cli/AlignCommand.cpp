// SPDX-License-Identifier: GPL-3.0-or-later
// align power [FILE.dat] --port DEV --plan PLAN.json [--band NAME]... [--level NAME]...
// [--out OUT.dat] [--write] [--results RESULTS.csv] [--backup-dir DIR] [--serial SN]
// [--require-records]: reads the radio's Power table, finds every chosen level with the plan's
// power meter, and keeps, saves or writes what it found. Each run that talks to the radio leaves
// its record, with the result rows.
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
#include "instr/InstrumentError.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "records/RecordSets.h"

namespace dpcli {
namespace {

// A signal leaves the run this long to un-key, switch the generator off and save what it found.
constexpr std::chrono::milliseconds kSignalGrace{15000};

struct AlignOptions {
    std::optional<std::string> file;
    std::string port;
    std::string plan;
    dp::PowerSelection selection;
    std::optional<std::string> out;
    std::optional<std::string> results;
    std::optional<std::string> backupDir;
    bool write = false;
    RecordOptions record;
};

bool ParseAlignArgs(const Args& args, AlignOptions& options, std::string& error) {
    if (args.empty() || args.front() != "power") {
        error =
            "align needs what to align: align power|sql|rssi|rx-tuning|receiver ... (see "
            "debugparam-cli align --help)";
        return false;
    }
    ParsedArgs parsed;
    const Args rest(args.begin() + 1, args.end());
    if (!ParseArgs(rest,
                   {"port", "plan", "band", "level", "out", "results", "backup-dir", "serial"},
                   parsed, error, {"write", "require-records"}, {"band", "level"}))
        return false;
    if (auto wrong = ChooseRecordOptions(parsed, false, options.record)) {
        error = "align power: " + *wrong;
        return false;
    }
    if (parsed.positional.size() > 1) {
        error = "align power takes at most one FILE.dat";
        return false;
    }
    if (!parsed.positional.empty()) options.file = parsed.positional.front();
    options.port = parsed.Option("port").value_or("");
    options.plan = parsed.Option("plan").value_or("");
    if (options.port.empty() || options.plan.empty()) {
        error = "align power needs --port DEV and --plan PLAN.json";
        return false;
    }
    for (const auto& [name, value] : parsed.options) {
        if (name == "band") options.selection.bands.push_back(value);
        if (name == "level") options.selection.levels.push_back(value);
    }
    if (auto wrong = dp::CheckPowerSelection(options.selection)) {
        error = *wrong;
        return false;
    }
    options.out = parsed.Option("out");
    options.results = parsed.Option("results");
    options.backupDir = parsed.Option("backup-dir");
    options.write = parsed.Flag("write");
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
    AlignOptions options;
    std::string error;
    if (!ParseAlignArgs(args, options, error)) return Fail(error);
    if (auto unavailable = RecordsUnavailable(options.record)) return Fail(*unavailable);
    Json& result = Result();
    result["table"] = "Power";
    result["port"] = options.port;
    result["plan"] = options.plan;

    // Everything that can be checked is checked before anything is sent.
    dp::Plan plan;
    if (!dp::LoadPlan(options.plan, plan, error)) return Fail(PlanFailure(error));
    if (!plan.power)
        return Fail(
            PlanFailure(options.plan + ": power: missing (the targets of the Power table)"));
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
        bench = dp::ConnectInstruments(plan.instruments, {.meter = true, .generator = true},
                                       RunTrace());
    } catch (const std::exception& failure) {
        return Fail(std::string("align power: ") + failure.what() + "; nothing was keyed");
    }
    Json& instruments = result["instruments"] = Json::array();
    for (const std::string& line : bench.Describe()) {
        std::cout << line << '\n';
        instruments.push_back(line);
    }

    ConsoleUi ui(ConsoleLayout{});
    RadioRecord record("align power", options.port, options.record);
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
    // A signal that the run does not answer within its grace still finds the output off.
    std::optional<GeneratorOffGuard> generatorOff;
    if (bench.generator) generatorOff.emplace(*bench.generator);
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

    // 2. The alignment, from FILE's bytes or the radio's.
    dp::CalibData& working = fromFile ? *fromFile : *loaded;
    dp::Radio radio{working, link, ui};
    ConsoleAlignProgress shown;
    dp::ReadingsKept progress(shown);
    const dp::AlignRun run =
        dp::AlignPower(radio, *bench.meter, bench.generator.get(), *plan.power,
                       *plan.instruments.meter, options.selection, progress, stop);
    record.Data().rows = progress.Rows();
    record.Data().after = dp::WindowOf(working.ParamImage);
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
    std::string notSaved;  // the first output that could not be saved
    if (options.results) {
        if (!dp::SaveResultsCsv(*options.results, run.rows, error)) {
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
    if (!run.failure.empty()) {
        if (!notSaved.empty()) Fail(notSaved);
        return end("align_failed",
                   "align power stopped: " + run.failure + "; nothing was written to the radio");
    }
    if (run.stopped) {
        if (!notSaved.empty()) Fail(notSaved);
        return end("stopped",
                   "align power stopped before the end; nothing was written to the radio");
    }
    if (!notSaved.empty()) return end("not_saved", notSaved);

    // 4. Write Power: backup of the radio's table, the write, the read-back.
    if (options.write) {
        safeguards.verify = true;
        ui.BeginTask("Write Power");
        const dp::CommandOutcome written = dp::WritePowerCommand(radio, safeguards);
        ui.EndTask();
        if (!written.backup.empty()) std::cout << "Backup " << written.backup.string() << '\n';
        if (!written) {
            RecordLinkFailure(written.failure);
            if (written.difference)
                return end("not_kept", dp::DescribeDifference(*written.difference));
            return end(written.backupError.empty() ? "link_failed" : "backup_failed",
                       "Write Power failed: " + (written.backupError.empty()
                                                     ? dp::DescribeLinkFailure(written.failure)
                                                     : written.backupError));
        }
        result["written_to_radio"] = true;
        std::cout << "Write Power: written, read back and verified\n";
    }
    record.Finish(ui, dp::kOutcomeDone, "");
    return run.AnyFlagged() ? kExitDiffer : kExitOk;
}

}  // namespace dpcli
