// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/AlignRun.h"

#include <filesystem>
#include <iostream>
#include <utility>

#include "cli/JsonResult.h"
#include "cli/RadioSession.h"
#include "cli/TraceOption.h"
#include "data/Backup.h"
#include "data/ParamFile.h"
#include "ops/OperationRecord.h"

namespace dpcli {
namespace {

// A signal leaves the run this long to un-key, end the test mode, switch the generator off and
// save what it found.
constexpr std::chrono::milliseconds kSignalGrace{15000};

}  // namespace

bool ParseAlignOptions(const Args& rest, const std::string& command,
                       const std::vector<std::string>& selectors, AlignOptions& options,
                       ParsedArgs& parsed, std::string& error) {
    std::vector<std::string> names{"port", "plan"};
    names.insert(names.end(), selectors.begin(), selectors.end());
    names.insert(names.end(), {"out", "results", "backup-dir"});
    if (!ParseArgs(rest, WithRecordOptions(names), parsed, error, {"write", "require-records"},
                   selectors))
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
    options.out = parsed.Option("out");
    options.results = parsed.Option("results");
    options.backupDir = parsed.Option("backup-dir");
    options.write = parsed.Flag("write");
    return true;
}

AlignSession::AlignSession(std::string command, const AlignOptions& options)
    : command_(std::move(command)), options_(options), ui_(ConsoleLayout{}) {}

AlignSession::~AlignSession() { done_.Request(); }

std::optional<int> AlignSession::LoadFiles() {
    for (const auto& path : {options_.out, options_.results})
        if (path)
            if (auto unwritable = CheckOutputFile(*path)) return Fail(*unwritable);
    loaded_ = std::make_unique<dp::CalibData>();
    if (const dp::FileResult defaults = LoadDefault(*loaded_, std::nullopt); !defaults.ok)
        return Fail(defaults.message);
    if (options_.file) {
        fromFile_ = std::make_unique<dp::CalibData>(*loaded_);
        const dp::FileResult opened = dp::OpenParamFile(*fromFile_, *options_.file);
        if (!opened.ok) return Fail(DescribeFailure(*options_.file, opened));
        Result()["file"] = *options_.file;
    }
    return std::nullopt;
}

void AlignSession::ShowInstruments() {
    Json& instruments = Result()["instruments"] = Json::array();
    for (const std::string& line : bench.Describe()) {
        std::cout << line << '\n';
        instruments.push_back(line);
    }
}

int AlignSession::End(dp::Outcome outcome, const std::string& message) {
    record_->Finish(ui_, outcome, message);
    return Fail(message);
}

std::optional<int> AlignSession::Open(bool generatorOffOnExit) {
    record_.emplace(command_, options_.port, options_.record);
    if (auto refused = record_->Begin()) return Fail(*refused);
    if (options_.out)
        record_->SetFile(*options_.out);
    else if (options_.file)
        record_->SetFile(*options_.file);
    std::string error;
    if (!OpenCommandPort(options_.port, true, port_, error))
        return End(dp::Outcome::NotOpened, error);
    link_.ModeNames.FillDefaults();
    link_.Publish(port_, options_.port);
    release_.emplace(link_);
    if (generatorOffOnExit && bench.generator) generatorOff_.emplace(*bench.generator);
    onSignal_.emplace([this] { stop.Request(); },
                      [this](std::chrono::milliseconds grace) { return !done_.WaitFor(grace); },
                      kSignalGrace);
    return std::nullopt;
}

std::optional<int> AlignSession::Read() {
    safeguards_.backupFolder = options_.backupDir ? std::filesystem::path(*options_.backupDir)
                                                  : dp::BackupFolder(Folders().DataFolder);
    dp::Radio reading{*loaded_, link_, ui_};
    ui_.BeginTask("Read");
    const dp::CommandOutcome read = dp::ReadCommand(reading, safeguards_);
    ui_.EndTask();
    if (!read) {
        RecordLinkFailure(read.failure);
        return End(read.backupError.empty() ? dp::Outcome::LinkFailed : dp::Outcome::BackupFailed,
                   "Read failed: " + dp::DescribeLinkFailure(read.failure) +
                       (read.backupError.empty() ? "" : read.backupError) + "; nothing was keyed");
    }
    // What the radio held, as it arrived (before validation repaired anything): the set the
    // alignment starts from, unless FILE is given.
    record_->Data().before = dp::SetRead(read, loaded_->ParamImage);
    if (!read.backup.empty()) {
        std::cout << "Backup " << read.backup.string() << '\n';
        Result()["backup"] = read.backup.string();
    }
    radio_.emplace(dp::Radio{fromFile_ ? *fromFile_ : *loaded_, link_, ui_});
    return std::nullopt;
}

std::string AlignSession::SaveOutputs(const std::vector<dp::AlignRow>& rows,
                                      const dp::ResultColumns& columns) {
    std::string notSaved;
    if (options_.results) {
        std::string error;
        if (!dp::SaveResultsCsv(*options_.results, rows, error, columns)) {
            notSaved = error;
        } else {
            RecordWritten(*options_.results);
            std::cout << "Results " << *options_.results << '\n';
        }
    }
    if (options_.out) {
        const dp::FileResult saved = dp::SaveParamFileAs(Working(), *options_.out);
        if (!saved.ok) {
            if (!notSaved.empty()) Fail(notSaved);
            notSaved = DescribeFailure(*options_.out, saved);
        } else {
            RecordWritten(*options_.out);
            std::cout << "Saved " << *options_.out << '\n';
        }
    }
    return notSaved;
}

std::optional<int> AlignSession::EndUnfinished(const std::string& failure, bool stopped,
                                               const std::string& notSaved) {
    if ((!failure.empty() || stopped) && !notSaved.empty()) Fail(notSaved);
    if (!failure.empty())
        return End(dp::Outcome::AlignFailed,
                   command_ + " stopped: " + failure + "; nothing was written to the radio");
    if (stopped)
        return End(dp::Outcome::Stopped,
                   command_ + " stopped before the end; nothing was written to the radio");
    if (!notSaved.empty()) return End(dp::Outcome::NotSaved, notSaved);
    return std::nullopt;
}

std::optional<int> AlignSession::Write(const std::string& task, const WriteStep& write,
                                       const std::string& verified) {
    if (!options_.write) return std::nullopt;
    safeguards_.verify = true;
    ui_.BeginTask(task);
    const dp::CommandOutcome written = write(*radio_, safeguards_);
    ui_.EndTask();
    if (!written.backup.empty()) std::cout << "Backup " << written.backup.string() << '\n';
    if (!written) {
        RecordLinkFailure(written.failure);
        if (written.difference)
            return End(dp::Outcome::NotKept, dp::DescribeDifference(*written.difference));
        return End(
            written.backupError.empty() ? dp::Outcome::LinkFailed : dp::Outcome::BackupFailed,
            task + " failed: " +
                (written.backupError.empty() ? dp::DescribeLinkFailure(written.failure)
                                             : written.backupError));
    }
    Result()["written_to_radio"] = true;
    std::cout << verified << '\n';
    return std::nullopt;
}

void AlignSession::UseLoaded() {
    safeguards_.backupFolder = options_.backupDir ? std::filesystem::path(*options_.backupDir)
                                                  : dp::BackupFolder(Folders().DataFolder);
    radio_.emplace(dp::Radio{*loaded_, link_, ui_});
}

void AlignSession::Finish(dp::Outcome outcome, const std::string& error) {
    record_->Finish(ui_, outcome, error);
}

int AlignSession::Done() {
    const dp::Outcome outcome = dp::AlignmentOutcome(false, false, record_->Data().rows);
    record_->Finish(ui_, outcome, "");
    return outcome == dp::Outcome::Flagged ? kExitDiffer : kExitOk;
}

}  // namespace dpcli
