// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/AlignRun.h"

#include <filesystem>
#include <iostream>
#include <utility>

#include "align/FlaggedValues.h"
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

// Carries an align command from its arguments to its exit status. The parsing functions fill
// AlignOptions, and AlignSession then takes LoadFiles, Open and either Read or UseLoaded in that
// order, because Open fills record_ and the last two fill radio_, which the later steps
// dereference. A step that gives std::optional<int> returns nullopt to go on, or the exit status
// of a run that is over. SaveOutputs has to come before Write, which may change the working image.
// Done, or End on a failure, closes the record and settles the status.
bool ParseAlignOptions(const Args& rest, const std::string& command,
                       const std::vector<std::string>& selectors, AlignOptions& options,
                       ParsedArgs& parsed, std::string& error) {
    // These names take a value. The selectors are also passed to ParseArgs as repeatable, so
    // --band may come twice while a second --port is an error.
    std::vector<std::string> names{"port", "plan"};
    names.insert(names.end(), selectors.begin(), selectors.end());
    names.insert(names.end(), {"out", "results", "backup-dir"});
    if (!ParseArgs(rest, WithRecordOptions(names), parsed, error,
                   {"write", "write-flagged", "require-records"}, selectors))
        return false;
    if (auto wrong = ChooseRecordOptions(parsed, false, options.record)) {
        error = command + ": " + *wrong;
        return false;
    }
    if (parsed.positional.size() > 1) {
        error = command + " takes at most one FILE.dat";
        return false;
    }
    // Without a positional argument `file` stays nullopt, and Read then aligns the radio's own
    // bytes.
    if (!parsed.positional.empty()) options.file = parsed.positional.front();
    // A missing option and an empty one end up the same here, so `--port ""` is refused just like
    // no --port.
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
    options.writeFlagged = parsed.Flag("write-flagged");
    // On its own the flag would do nothing, because Write returns before it looks at writeFlagged.
    if (options.writeFlagged && !options.write) {
        error = command + ": --write-flagged goes with --write";
        return false;
    }
    return true;
}

bool ParseBandFieldOptions(const Args& rest, const std::string& command, AlignOptions& options,
                           std::vector<std::string>& bands, std::vector<std::string>& fields,
                           std::string& error) {
    ParsedArgs parsed;
    if (!ParseAlignOptions(rest, command, {"band", "field"}, options, parsed, error)) return false;
    // parsed.options keeps the order of the command line: `--band a --field x --band b` gives
    // bands {a, b} and fields {x}. Other options are passed over, as ParseAlignOptions has taken
    // them.
    for (const auto& [name, value] : parsed.options) {
        if (name == "band") bands.push_back(value);
        if (name == "field") fields.push_back(value);
    }
    return true;
}

// options_ is a reference, so the caller's AlignOptions must outlive the session.
AlignSession::AlignSession(std::string command, const AlignOptions& options)
    : command_(std::move(command)), options_(options), ui_(ConsoleLayout{}) {}

// The body runs before any member is destroyed, so a signal callback waiting on done_ is answered
// while everything it uses still exists.
AlignSession::~AlignSession() { done_.Request(); }

std::optional<int> AlignSession::LoadFiles() {
    // The outputs are checked before anything is loaded or opened, so a bad path costs no
    // alignment. Failures in this method go through Fail rather than End, since record_ is still
    // empty.
    for (const auto& path : {options_.out, options_.results})
        if (path)
            if (auto unwritable = CheckOutputFile(*path)) return Fail(*unwritable);
    loaded_ = std::make_unique<dp::CalibData>();
    if (const dp::FileResult defaults = LoadDefault(*loaded_, std::nullopt); !defaults.ok)
        return Fail(defaults.message);
    if (options_.file) {
        // FILE is opened over a copy of the defaults. loaded_ stays separate so that Read can fill
        // it with the radio's bytes without touching FILE's.
        fromFile_ = std::make_unique<dp::CalibData>(*loaded_);
        const dp::FileResult opened = dp::OpenParamFile(*fromFile_, *options_.file);
        if (!opened.ok) return Fail(DescribeFailure(*options_.file, opened));
        Result()["file"] = *options_.file;
    }
    return std::nullopt;
}

void AlignSession::ShowInstruments() {
    // The reference binds to the element stored in the result, so each push_back lands there. With
    // no instruments the result still has an empty array.
    Json& instruments = Result()["instruments"] = Json::array();
    for (const std::string& line : bench.Describe()) {
        std::cout << line << '\n';
        instruments.push_back(line);
    }
}

// Needs record_, so it may be called only after Open has filled it. The failure line is printed
// before SayGeneratorMayBeOn runs, which keeps the generator warning last.
int AlignSession::End(dp::Outcome outcome, const std::string& message) {
    record_->Finish(ui_, outcome, message);
    MarkCommandFinished();
    return SayGeneratorMayBeOn(Fail(message));
}

void AlignSession::GeneratorMayBeOn(const std::string& url) {
    // An empty url is ignored and does not clear an address noted earlier.
    if (!url.empty()) generatorOnAt_ = url;
}

// Without a noted address the status passes through unchanged; with one, even kExitOk becomes
// kExitFailure.
int AlignSession::SayGeneratorMayBeOn(int status) {
    if (generatorOnAt_.empty()) return status;
    Result()["generator_may_be_on"] = generatorOnAt_;
    RecordError("the generator's output may still be on");
    std::cerr << "debugparam-cli: the signal generator's RF output may still be on at "
              << generatorOnAt_ << ": it did not confirm the switch-off, even connected again; "
              << "switch it off there\n";
    return kExitFailure;
}

std::optional<int> AlignSession::Open(bool generatorOffOnExit) {
    record_.emplace(command_, options_.port, options_.record);
    // The record begins before the port is opened, so a port that cannot be opened is recorded
    // too. If Begin itself refuses, there is no record to end and plain Fail is used.
    if (auto refused = record_->Begin()) return Fail(*refused);
    // With both given, the record names OUT rather than FILE.
    if (options_.out)
        record_->SetFile(*options_.out);
    else if (options_.file)
        record_->SetFile(*options_.file);
    std::string error;
    if (!OpenCommandPort(options_.port, true, port_, error))
        return End(dp::Outcome::NotOpened, error);
    link_.ModeNames.FillDefaults();
    link_.Publish(port_, options_.port);
    // The guards are armed only once the port is open. Members are destroyed in reverse order of
    // declaration: the signal hook goes first, then the generator guard, then this one, and link_
    // and port_ outlast them all.
    release_.emplace(link_);
    // `bench` must be filled before Open, or a generator connected later gets no guard.
    if (generatorOffOnExit && bench.generator) generatorOff_.emplace(*bench.generator);
    // A stop abandons an instrument's wait at once: the radio is let go without waiting out a
    // slow instrument's time-out.
    onSignal_.emplace(
        [this] {
            // The stop is requested before the abort, so a run whose wait is cut short already
            // finds the stop set.
            stop.Request();
            bench.Abort();
        },
        [this](std::chrono::milliseconds grace) { return !done_.WaitFor(grace); }, kSignalGrace);
    return std::nullopt;
}

std::optional<int> AlignSession::Read() {
    safeguards_.backupFolder = options_.backupDir ? std::filesystem::path(*options_.backupDir)
                                                  : dp::BackupFolder(Folders().DataFolder);
    // The radio is read into loaded_ even when FILE is given, so the backup and the record's
    // `before` show the radio and not FILE.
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
    // radio_ is filled only after a successful Read; until then Radio() and Working() must not be
    // used.
    radio_.emplace(dp::Radio{fromFile_ ? *fromFile_ : *loaded_, link_, ui_});
    return std::nullopt;
}

// The two outputs are tried independently, so a results file that fails does not keep OUT from
// being saved. An empty string means that nothing asked for is unsaved.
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
            // When both fail, the results error is reported here and the returned text is OUT's.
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
    // End's message will be about the failure or the stop, so the unsaved output gets its own line
    // first.
    if ((!failure.empty() || stopped) && !notSaved.empty()) Fail(notSaved);
    // A start the radio did not see ended: the way to end it from here.
    const std::string release =
        link_.OutstandingStarts.empty()
            ? ""
            : " (debugparam-cli release --port " + options_.port + " ends every test mode)";
    // The order sets the outcome: a failure outranks a stop, and a stop outranks an unsaved
    // output. Only a complete, saved run gets nullopt.
    if (!failure.empty())
        return End(dp::Outcome::AlignFailed, command_ + " stopped: " + failure + release +
                                                 "; nothing was written to the radio");
    if (stopped)
        return End(dp::Outcome::Stopped,
                   command_ + " stopped before the end; nothing was written to the radio");
    if (!notSaved.empty()) return End(dp::Outcome::NotSaved, notSaved);
    return std::nullopt;
}

std::optional<int> AlignSession::Write(const std::string& task, const WriteStep& write,
                                       const std::string& verified,
                                       const std::vector<dp::AlignRow>& rows) {
    // Not asking for a write is no error: nullopt lets the caller go on to end the run.
    if (!options_.write) return std::nullopt;
    // A flagged value was not found: the radio keeps its old one there, unless asked otherwise.
    // --out keeps what was found.
    if (!options_.writeFlagged) {
        // This changes the working image itself, so an OUT saved after this point would hold the
        // old values in place of the flagged ones.
        if (const int kept = dp::KeepOldWhereFlagged(rows, Working().ParamImage); kept > 0) {
            WriteLine(std::cout, std::to_string(kept) + " flagged value" +
                                     (kept == 1 ? " keeps" : "s keep") +
                                     " the radio's old value (--write-flagged writes them too)");
            Result()["flagged_kept_old"] = kept;
            // The image has just changed, so the record's `after` is taken again to match what is
            // sent.
            record_->Data().after = dp::WindowOf(Working().ParamImage);
        }
    }
    safeguards_.verify = true;
    ui_.BeginTask(task);
    const dp::CommandOutcome written = write(*radio_, safeguards_);
    ui_.EndTask();
    // The backup is named before success is tested, since it matters most when the write has
    // failed.
    if (!written.backup.empty()) std::cout << "Backup " << written.backup.string() << '\n';
    if (!written) {
        RecordLinkFailure(written.failure);
        // A difference means the read-back did not match, which is reported as NotKept. Otherwise
        // a non-empty backupError tells a failed backup from a failed link.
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

// Fills radio_ as Read does at its end, but over loaded_ in every case and without touching the
// link. The backup folder is set here because Read, which otherwise sets it, is not run.
void AlignSession::UseLoaded() {
    safeguards_.backupFolder = options_.backupDir ? std::filesystem::path(*options_.backupDir)
                                                  : dp::BackupFolder(Folders().DataFolder);
    radio_.emplace(dp::Radio{*loaded_, link_, ui_});
}

void AlignSession::Finish(dp::Outcome outcome, const std::string& error) {
    record_->Finish(ui_, outcome, error);
}

int AlignSession::Done() {
    // The outcome is worked out from the rows in the record, so the caller must have stored them
    // through RecordData() first.
    const dp::Outcome outcome = dp::AlignmentOutcome(false, false, record_->Data().rows);
    const bool recorded = record_->Finish(ui_, outcome, "");
    MarkCommandFinished();
    // The radio's work is done, but a run whose record is lost has not ended well.
    if (!recorded)
        return SayGeneratorMayBeOn(Fail(
            command_ + ": done, but not recorded: " + Result()["record_error"].get<std::string>()));
    // A flagged outcome gives kExitDiffer and any other kExitOk, unless a generator address was
    // noted, which turns either into kExitFailure.
    return SayGeneratorMayBeOn(outcome == dp::Outcome::Flagged ? kExitDiffer : kExitOk);
}

}  // namespace dpcli
