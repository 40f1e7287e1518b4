// SPDX-License-Identifier: GPL-3.0-or-later
// ports [--probe], read [--port DEV...|--all] --out FILE.dat|--out-dir DIR, write-power FILE.dat
// [--port DEV...|--all]: the port search, the Read command and Write Power for scripts and
// production lines, on one radio or several at once.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "cli/RadioPorts.h"
#include "cli/RadioRecord.h"
#include "cli/SignalWatch.h"
#include "cli/TraceOption.h"
#include "data/Backup.h"
#include "data/Buffers.h"
#include "data/FileWrite.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "link/LinkUi.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "link/SerialPort.h"
#include "ops/OperationRecord.h"
#include "ops/RadioCommands.h"

namespace dpcli {
namespace {

constexpr int kExitNoRadio = 1;  // ports --probe: no port answered

// Default.dat has to be there: Read validates against it, Open repairs from it.
std::optional<std::string> LoadDefaultSet(dp::CalibData& data,
                                          const std::optional<std::string>& defaultFile) {
    if (!defaultFile) {
        const std::filesystem::path& programDefault = Folders().DefaultFile;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(programDefault, ec)) {
            return "no Default.dat (" + programDefault.string() + "); give one with --default";
        }
    }
    const dp::FileResult loaded = LoadDefault(data, defaultFile);
    if (!loaded.ok) return loaded.message;
    return std::nullopt;
}

// The backup folder: --backup-dir, or backups/ in the data folder.
std::filesystem::path BackupFolderOption(const ParsedArgs& parsed) {
    if (auto dir = parsed.Option("backup-dir")) return *dir;
    return dp::BackupFolder(Folders().DataFolder);
}

// "block 0xF8A0 (151 of 286): 11 of 12 reply bytes within 2500 ms", or the status alone when
// no exchange was tried.
std::string FailureDetail(const dp::CommandOutcome& outcome) {
    const std::string detail = dp::DescribeLinkFailure(outcome.failure);
    return detail.empty() ? dp::LinkStatusText(outcome.status) : detail;
}

std::optional<std::string> CheckOutputFolder(const std::filesystem::path& folder) {
    if (auto refused = dp::RefusedSharedLink(folder)) return folder.string() + ": " + *refused;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return folder.string() + ": " +
               (std::filesystem::exists(folder, ec) ? "is not a folder" : "does not exist");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write in " + folder.string() + ": " + dp::SystemErrorText(errno);
    return std::nullopt;
}

// Why backups cannot be kept in `folder` (made when missing): checked before the radio is
// read, as the output is. A file or an unwritable folder on its way, a link another user
// planted in a shared folder, or too little room for one backup.
std::optional<std::string> CheckBackupFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    if (auto refused = dp::RefusedSharedLink(folder))
        return "Cannot use the backup folder " + folder.string() + ": " + *refused;
    // The folder, or the nearest folder above it that exists and in which it will be made.
    fs::path existing = folder;
    std::error_code ec;
    while (!fs::exists(fs::status(existing, ec)) && existing.has_relative_path() &&
           existing.has_parent_path() && existing.parent_path() != existing)
        existing = existing.parent_path();
    if (!fs::exists(fs::status(existing, ec))) existing = ".";
    const bool there = existing == folder;
    const std::string what =
        (there ? "Cannot write in the backup folder " : "Cannot make the backup folder ") +
        folder.string() + ": ";
    if (!fs::is_directory(fs::status(existing, ec)))
        return there ? "Cannot use the backup folder " + folder.string() + ": it is not a folder"
                     : what + existing.string() + " is not a folder";
    if (::access(existing.c_str(), W_OK | X_OK) != 0) return what + dp::SystemErrorText(errno);
    struct statvfs room {};
    if (::statvfs(existing.c_str(), &room) == 0) {
        // Root may also use the blocks kept back for it.
        const auto blocks = ::geteuid() == 0 ? room.f_bfree : room.f_bavail;
        const auto bytes = static_cast<std::uintmax_t>(blocks) * room.f_frsize;
        if (bytes < dp::kParamFileSize)
            return what + "no room for a backup (" + std::to_string(bytes) + " bytes free)";
    }
    return std::nullopt;
}

std::vector<std::string> PortNames(const std::vector<RadioPort>& radios) {
    std::vector<std::string> names;
    for (const RadioPort& radio : radios) names.push_back(radio.name);
    return names;
}

using RadioCommand = dp::CommandOutcome (*)(dp::Radio&, const dp::CommandSafeguards&);

// `command` on one radio as the console task `task`: its progress while it runs, the Prompt's
// last text when it ends. The outcome is kept in `result`.
const dp::CommandOutcome& RunTask(const char* task, RadioCommand command, dp::CalibData& data,
                                  const dp::CommandSafeguards& safeguards, dp::LinkState& link,
                                  ConsoleUi& ui, PortResult& result) {
    dp::Radio radio{data, link, ui};
    ui.BeginTask(task);
    result.outcome.emplace(command(radio, safeguards));
    ui.EndTask();
    return *result.outcome;
}

// Read on one radio: the window read, validated from the loaded set and saved as `out`, with a
// backup of what was read.
void ReadRadio(const dp::CalibData& loaded, const dp::CommandSafeguards& safeguards,
               const std::filesystem::path& out, dp::LinkState& link, ConsoleUi& ui,
               PortResult& result, RadioRecord& record) {
    auto data = std::make_unique<dp::CalibData>(loaded);
    const dp::CommandOutcome& outcome =
        RunTask("Read", dp::ReadCommand, *data, safeguards, link, ui, result);
    dp::TakeTransferSets(outcome, data->ParamImage, dp::Transfer::Read, record.Data());
    result.details["file"] = nullptr;
    // --verify: the second read brought the same bytes (null: not asked for).
    result.details["verified"] =
        safeguards.readTwice ? Json(outcome.status == dp::kLinkOk) : Json(nullptr);
    if (outcome.status != dp::kLinkOk)
        return result.Fail(
            ui, dp::Outcome::LinkFailed,
            (outcome.failure.Failed() && outcome.failure.cause != dp::LinkFailure::Cause::NoPort
                 ? "Read failed at " + FailureDetail(outcome)
                 : "Read failed: " + FailureDetail(outcome)) +
                "; nothing was saved");
    // Fields out of range were replaced from the default set, as Open and validate do.
    Json& repairs = result.details["repairs"] = Json::array();
    for (const dp::Repair& repair : outcome.repairs) repairs.push_back(RepairJson(repair));
    if (!outcome.repairs.empty())
        ui.Result("Repaired " + std::to_string(outcome.repairs.size()) +
                  (outcome.repairs.size() == 1 ? " field" : " fields") +
                  " out of range from the default set");
    const dp::FileResult saved = dp::SaveParamFileAs(*data, out);
    if (!saved.ok) return result.Fail(ui, dp::Outcome::NotSaved, DescribeFailure(out, saved));
    result.details["file"] = out.string();
    record.SetFile(out);
    ui.Result("Saved " + out.string());
    if (!outcome.backupError.empty())
        return result.Fail(ui, dp::Outcome::BackupFailed, outcome.backupError);
    ui.Result("Backup " + outcome.backup.string());
}

// The first byte the radio did not keep: "address", "expected", "found", "differing_bytes", and
// where it is ("table", "band", "point", "field"; null outside the tables).
Json DifferenceJson(const dp::WriteDifference& difference) {
    Json json = Json::object();
    json["address"] = Hex(difference.address, 2);
    json["expected"] = Hex(difference.expected, 1);
    json["found"] = Hex(difference.found, 1);
    json["differing_bytes"] = difference.differingBytes;
    json["table"] = nullptr;
    json["band"] = nullptr;
    json["point"] = nullptr;
    json["field"] = nullptr;
    if (const auto& where = difference.where) {
        json["table"] = dp::TableName(where->table);
        json["band"] = where->bandName;
        json["point"] = where->point;
        json["field"] = where->fieldName;
    }
    return json;
}

// The memory-write records Write Power sends.
std::size_t PowerRecords() {
    std::size_t records = 0;
    for (const dp::ImageRange& range : dp::PowerTableRanges())
        records += static_cast<std::size_t>(dp::RecordsOfRange(range.start, range.end));
    return records;
}

// Write Power on one radio: its Power table backed up, `loaded`'s written, read back and
// compared.
void WritePowerRadio(const dp::CalibData& loaded, const dp::CommandSafeguards& safeguards,
                     const std::filesystem::path& file, dp::LinkState& link, ConsoleUi& ui,
                     PortResult& result, RadioRecord& record) {
    auto data = std::make_unique<dp::CalibData>(loaded);
    const dp::CommandOutcome& outcome =
        RunTask("Write Power", dp::WritePowerCommand, *data, safeguards, link, ui, result);
    record.SetFile(file);
    dp::TakeTransferSets(outcome, data->ParamImage, dp::Transfer::Write, record.Data());
    // Read back and found as written (null: --no-verify).
    result.details["verified"] = safeguards.verify ? Json(outcome.verified) : Json(nullptr);
    if (!outcome.backup.empty()) ui.Result("Backup " + outcome.backup.string());
    if (!outcome.backupError.empty())
        return result.Fail(ui, dp::Outcome::BackupFailed, outcome.backupError);
    if (outcome.stopped && outcome.status == dp::kLinkOk) {
        result.details["records_written"] = outcome.recordsWritten;
        return result.Fail(ui, dp::Outcome::Stopped, dp::DescribeStop(outcome));
    }
    if (outcome.status != dp::kLinkOk) {
        const std::string what = outcome.failedStep == "verify"
                                     ? "Write Power written, but not read back: "
                                     : "Write Power failed: ";
        return result.Fail(
            ui, dp::Outcome::LinkFailed,
            what + dp::LinkStatusText(outcome.status) + " at " + FailureDetail(outcome));
    }
    result.details["records"] = PowerRecords();
    result.details["difference"] =
        outcome.difference ? DifferenceJson(*outcome.difference) : Json(nullptr);
    if (outcome.difference)
        return result.Fail(ui, dp::Outcome::NotKept, dp::DescribeDifference(*outcome.difference));
    ui.Result("Write Power: " + std::to_string(PowerRecords()) + " records written from " +
              file.string() + (outcome.verified ? ", read back and verified" : ""));
}

// The radios and record options of `command`; the error line when they do not go together or
// --require-records cannot be met.
std::optional<std::string> ChooseRadiosAndRecord(const std::string& command,
                                                 const ParsedArgs& parsed, RadioChoice& choice,
                                                 RecordOptions& recordOptions) {
    if (auto wrong = ChooseRadios(parsed, choice)) return command + ": " + *wrong;
    if (auto wrong = ChooseRecordOptions(parsed, choice.Several(), recordOptions))
        return command + ": " + *wrong;
    return RecordsUnavailable(recordOptions);
}

// What a port command does with one radio, its record begun.
using RecordedStep = std::function<void(std::size_t index, const dp::CommandSafeguards& safeguards,
                                        dp::LinkState& link, ConsoleUi& ui, PortResult& result,
                                        RadioRecord& record)>;

// Serves each radio with `step` under its own record of `command` and its own backup label
// (when several are served), the radios that could not be reached recorded too; then the
// summary line for several radios. The run's exit status.
int ServeRecorded(const char* command, const char* label, const std::vector<RadioPort>& radios,
                  const dp::CommandSafeguards& safeguards, const RecordOptions& recordOptions,
                  const RecordedStep& step) {
    const std::vector<std::string> stems = PortFileStems(PortNames(radios));
    const std::vector<PortResult> results = ServeRadios(
        radios,
        [&](std::size_t index, dp::LinkState& link, ConsoleUi& ui, PortResult& result) {
            dp::CommandSafeguards own = safeguards;
            if (radios.size() > 1) own.backupLabel = stems[index];
            RadioRecord record(command, radios[index].name, recordOptions);
            if (auto refused = record.Begin())
                return result.Fail(ui, dp::Outcome::NotRecorded, *refused);
            step(index, own, link, ui, result, record);
            record.Finish(ui, result);
        },
        [&](std::size_t index, ConsoleUi& ui, PortResult& result) {
            RadioRecord(command, radios[index].name, recordOptions).Finish(ui, result);
        });
    if (radios.size() > 1) WriteLine(std::cout, SummaryLine(label, results));
    return WorstStatus(results);
}

}  // namespace

int RunPorts(const Args& args) {
    bool probe = false;
    for (const std::string& arg : args) {
        if (arg != "--probe") return Fail("ports: unexpected argument " + arg);
        probe = true;
    }
    const std::vector<std::string> ports = dp::ListSerialPorts();
    Result()["listed"] = ports;
    Result()["probe"] = probe;
    if (!probe) {
        for (const std::string& port : ports) std::cout << port << '\n';
        return kExitOk;
    }
    dp::LinkState link;
    link.Trace = RunTrace();
    dp::ProbeReport report;
    const bool found = dp::ProbePortsOnce(link, ports, nullptr, report);
    Json& probes = Result()["probes"] = Json::array();
    for (const dp::PortProbe& probe : report)
        probes.push_back({{"port", probe.name},
                          {"answered", probe.outcome == dp::PortProbe::Outcome::Answered},
                          {"text", dp::DescribeProbe(probe)}});
    Result()["found"] = found ? Json(link.PortName()) : Json(nullptr);
    if (!found) {
        Result()["no_permission"] = dp::NoPortOpenedForPermission(report);
        std::cerr << "debugparam-cli: " << NoRadioReport(ports.size(), report) << '\n';
        return kExitNoRadio;
    }
    std::cout << link.PortName() << '\n';
    return kExitOk;
}

int RunRead(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, WithRecordOptions({"port", "out", "out-dir", "default", "backup-dir"}),
                   parsed, error, {"verify", "all", "require-records"}, {"port"}))
        return Fail("read: " + error);
    if (!parsed.positional.empty())
        return Fail("read: unexpected argument " + parsed.positional[0]);
    RadioChoice choice;
    RecordOptions recordOptions;
    if (auto wrong = ChooseRadiosAndRecord("read", parsed, choice, recordOptions))
        return Fail(*wrong);
    const std::optional<std::string> out = parsed.Option("out");
    const std::optional<std::string> outDir = parsed.Option("out-dir");
    if (out && outDir) return Fail("read: --out and --out-dir do not go together");
    if (choice.Several() && !outDir)
        return Fail("read of several radios needs --out-dir DIR (a file for each port)");
    if (!out && !outDir) return Fail("read needs --out FILE.dat or --out-dir DIR");
    // Reading takes six seconds: a file that cannot be written is refused before.
    if (out)
        if (auto unwritable = CheckOutputFile(*out)) return Fail(*unwritable);
    if (outDir)
        if (auto unwritable = CheckOutputFolder(*outDir)) return Fail(*unwritable);
    dp::CommandSafeguards safeguards;
    safeguards.backupFolder = BackupFolderOption(parsed);
    safeguards.readTwice = parsed.Flag("verify");
    if (auto unusable = CheckBackupFolder(safeguards.backupFolder)) return Fail(*unusable);

    auto loaded = std::make_unique<dp::CalibData>();
    if (auto failure = LoadDefaultSet(*loaded, parsed.Option("default"))) return Fail(*failure);
    if (out)
        Result()["out"] = *out;
    else
        Result()["out_dir"] = *outDir;
    Result()["ports"] = Json::array();
    std::vector<RadioPort> radios;
    if (auto none = FindRadios(choice, radios)) return Fail(*none);
    const std::vector<std::string> stems = PortFileStems(PortNames(radios));
    std::vector<std::filesystem::path> files;
    for (const std::string& stem : stems) {
        files.push_back(out ? std::filesystem::path(*out)
                            : std::filesystem::path(*outDir) / (stem + ".dat"));
        if (auto unwritable = CheckOutputFile(files.back())) return Fail(*unwritable);
    }

    return ServeRecorded(
        "read", "Read", radios, safeguards, recordOptions,
        [&](std::size_t index, const dp::CommandSafeguards& own, dp::LinkState& link, ConsoleUi& ui,
            PortResult& result, RadioRecord& record) {
            ReadRadio(*loaded, own, files[index], link, ui, result, record);
        });
}

int RunWritePower(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, WithRecordOptions({"port", "default", "backup-dir"}), parsed, error,
                   {"no-backup", "no-verify", "all", "require-records"}, {"port"}))
        return Fail("write-power: " + error);
    if (parsed.positional.size() != 1) return Fail("write-power needs exactly one FILE.dat");
    RadioChoice choice;
    RecordOptions recordOptions;
    if (auto wrong = ChooseRadiosAndRecord("write-power", parsed, choice, recordOptions))
        return Fail(*wrong);
    const std::filesystem::path file = parsed.positional[0];
    dp::CommandSafeguards safeguards;
    if (!parsed.Flag("no-backup")) safeguards.backupFolder = BackupFolderOption(parsed);
    safeguards.verify = !parsed.Flag("no-verify");
    if (!safeguards.backupFolder.empty())
        if (auto unusable = CheckBackupFolder(safeguards.backupFolder))
            return Fail(*unusable + "; nothing was written.");
    // A signal stops every radio's write at a record, so that each can say what it wrote.
    safeguards.stop = &StopRequested();

    auto loaded = std::make_unique<dp::CalibData>();
    if (auto failure = LoadDefaultSet(*loaded, parsed.Option("default"))) return Fail(*failure);
    const dp::FileResult opened = dp::OpenParamFile(*loaded, file);
    if (!opened.ok) return Fail(DescribeFailure(file, opened));
    Result()["file"] = file.string();
    Result()["ports"] = Json::array();
    std::vector<RadioPort> radios;
    if (auto none = FindRadios(choice, radios)) return Fail(*none);
    const StopOnSignal stoppable;
    return ServeRecorded("write-power", "Write Power", radios, safeguards, recordOptions,
                         [&](std::size_t, const dp::CommandSafeguards& own, dp::LinkState& link,
                             ConsoleUi& ui, PortResult& result, RadioRecord& record) {
                             WritePowerRadio(*loaded, own, file, link, ui, result, record);
                         });
}

}  // namespace dpcli
