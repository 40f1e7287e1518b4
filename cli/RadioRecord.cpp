// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RadioRecord.h"

#include <memory>
#include <mutex>

#include "cli/CliSupport.h"
#include "cli/JsonResult.h"
#include "ops/OperationRecord.h"
#include "res/Version.h"

namespace dpcli {

// Makes the one recorder of a run, checks a command's record options and carries one radio's
// record from its start to its storage. All of it shares the recorder that RunRecorder keeps in
// function statics: RecordsUnavailable tries it out before the radio work, and each RadioRecord
// holds a plain pointer to it. A RadioRecord is constructed, started with Begin, filled through
// Data and SetFile, and ended with Finish, which sorts the outcome into stored, queued or lost.
// Unusable settings leave the pointer null, which stops a command early only with
// --require-records.
dp::Recorder* RunRecorder(std::string& error) {
    static std::once_flag once;
    static std::unique_ptr<dp::Recorder> recorder;
    static std::string settingsError;
    // The reason for a failure is kept in a static beside the recorder, because later calls skip
    // the lambda and must still report it. Returning early counts as done, so unusable settings
    // are not tried a second time.
    std::call_once(once, [] {
        dp::RecordsSettings settings;
        if (auto wrong =
                dp::ChooseRecordsSettings(Folders().DataFolder, Folders().SettingsFile, settings)) {
            settingsError = *wrong;
            return;
        }
        recorder = std::make_unique<dp::Recorder>(std::move(settings));
    });
    error = settingsError;
    return recorder.get();
}

std::vector<std::string> WithRecordOptions(std::vector<std::string> names) {
    names.insert(names.end(), {"serial", "operator"});
    return names;
}

std::optional<std::string> ChooseRecordOptions(const ParsedArgs& parsed, bool severalRadios,
                                               RecordOptions& options) {
    options = RecordOptions{};
    options.serial = parsed.Option("serial").value_or("");
    options.require = parsed.Flag("require-records");
    if (!options.serial.empty() && severalRadios)
        return "--serial names one radio; serve several radios without it";
    // Asks the parser again, since value_or has already turned a missing --serial and an empty one
    // into the same empty string.
    if (parsed.Option("serial") && options.serial.empty()) return "--serial needs a serial number";
    options.operatorName = parsed.Option("operator").value_or("");
    if (parsed.Option("operator") && options.operatorName.empty())
        return "--operator needs the operator's name";
    return std::nullopt;
}

std::optional<std::string> RecordsUnavailable(const RecordOptions& options) {
    if (!options.require) return std::nullopt;
    std::string error;
    dp::Recorder* recorder = RunRecorder(error);
    if (!recorder) return "no record can be made: " + error;
    try {
        recorder->Primary();
    } catch (const dp::RecordsError& failure) {
        return std::string("no record can be made (--require-records): ") + failure.what();
    }
    return std::nullopt;
}

RadioRecord::RadioRecord(const std::string& command, const std::string& port,
                         const RecordOptions& options)
    : recorder_(RunRecorder(settingsError_)), options_(options) {
    if (recorder_)
        record_ = recorder_->NewRecord(command, port, options.serial, dp::kProgramVersion);
    // Comes after NewRecord, whose result replaces the whole record and would wipe an operator set
    // earlier.
    if (!options.operatorName.empty()) record_.operatorName = options.operatorName;
}

std::optional<std::string> RadioRecord::Begin() {
    if (!options_.require) return std::nullopt;
    if (!recorder_) return "no record can be made: " + settingsError_;
    if (auto failed = recorder_->Begin(record_))
        return "no record can be made (--require-records): " + *failed;
    return std::nullopt;
}

bool RadioRecord::Finish(ConsoleUi& ui, PortResult& result) {
    // Preset so that both keys exist on every way out, a lost record included.
    result.details["record"] = nullptr;
    result.details["record_queued"] = false;
    std::string lost;
    if (!recorder_) {
        lost = settingsError_;
    } else {
        dp::EndRecord(result.ended, result.error, record_);
        const dp::StoreOutcome stored = recorder_->Store(record_);
        // The broker's part is reported by itself and does not decide the return value: a stored
        // record whose summary could not be sent still counts as kept.
        if (recorder_->Settings().broker) {
            result.details["record_published"] = stored.published;
            if (stored.awaitsBroker)
                ui.Result("Summary kept in " + recorder_->Settings().outbox.string() +
                          " until the broker can be reached (" + stored.brokerError + ")");
            else if (!stored.published)
                ui.ShowMessage("summary not sent: " + stored.brokerError);
        }
        if (stored.stored) {
            result.details["record"] = record_.id;
            ui.Result("Record " + std::to_string(record_.id) + " in " +
                      recorder_->Settings().primary.Shown());
            return true;
        }
        if (stored.queued) {
            result.details["record_queued"] = true;
            ui.Result("Record kept in " + recorder_->Settings().outbox.string() +
                      " until the records server can be reached (" + stored.error + ")");
            return true;
        }
        lost = stored.error;
    }
    // The radio's work stays as it was done; the run does not end well without its record.
    ui.ShowMessage("not recorded: " + lost);
    result.details["record_error"] = lost;
    if (result.error.empty()) result.error = "not recorded: " + lost;
    // Only kExitOk and kExitDiffer are replaced. Any other status stays, just as an error text
    // already in the result is kept above.
    if (result.status == kExitOk || result.status == kExitDiffer) result.status = kExitFailure;
    return false;
}

bool RadioRecord::Finish(ConsoleUi& ui, dp::Outcome outcome, const std::string& error) {
    PortResult ended;
    ended.port = record_.port;
    ended.ended = outcome;
    ended.error = error;
    // The status is changed in this temporary result only and is not passed on, so the caller
    // learns of a lost record from the returned bool.
    const bool kept = Finish(ui, ended);
    Result()["record"] = ended.details["record"];
    Result()["record_queued"] = ended.details["record_queued"];
    if (ended.details.contains("record_published"))
        Result()["record_published"] = ended.details["record_published"];
    if (!kept) Result()["record_error"] = ended.details["record_error"];
    return kept;
}

}  // namespace dpcli
