// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowRecords.h"

#include <algorithm>

#include "link/LinkFailure.h"
#include "link/LinkState.h"
#include "ops/Outcome.h"
#include "records/RecordSets.h"
#include "res/Version.h"

namespace dp {

WindowRecords::WindowRecords(std::shared_ptr<Recorder> recorder, std::string unavailable)
    : recorder_(std::move(recorder)), unavailable_(std::move(unavailable)) {}

std::string WindowRecords::SerialFor(const std::string& port) const {
    return port == serialPort_ ? serial_ : std::string();
}

void WindowRecords::SetSerial(const std::string& serial, const std::string& port) {
    serial_ = serial;
    serialPort_ = port;
}

Record WindowRecords::New(const std::string& command, const std::string& port) const {
    Record record;
    if (recorder_) {
        record = recorder_->NewRecord(command, port, SerialFor(port), kProgramVersion);
    } else {
        record.command = command;
        record.port = port;
    }
    if (!operator_.empty()) record.operatorName = operator_;
    return record;
}

std::optional<std::string> WindowRecords::Store(Record& record) {
    if (!recorder_) return "Not recorded: " + unavailable_;
    const StoreOutcome stored = recorder_->Store(record);
    if (stored.stored || stored.queued) return std::nullopt;
    return "Not recorded: " + stored.error;
}

void WindowRecords::TakeOutcome(const CommandOutcome& outcome, const ImageBuffer& image, bool wrote,
                                Record& record) {
    if (!outcome.backupError.empty()) {
        record.outcome = OutcomeName(Outcome::BackupFailed);
        record.error = outcome.backupError;
    } else if (outcome.status != kLinkOk) {
        record.outcome = OutcomeName(Outcome::LinkFailed);
        const std::string detail = DescribeLinkFailure(outcome.failure);
        record.error = detail.empty() ? LinkStatusText(outcome.status) : detail;
    } else if (outcome.difference) {
        record.outcome = OutcomeName(Outcome::NotKept);
        record.error = DescribeDifference(*outcome.difference);
    } else {
        record.outcome = OutcomeName(Outcome::Done);
        record.error.clear();
    }
    std::optional<WindowBytes> backup;
    if (!outcome.backup.empty()) backup = WindowOfFile(outcome.backup);
    if (!wrote) {
        // A read changes nothing on the radio: what it held (the backup, before validation
        // repaired anything) is the set before and after.
        if (outcome.status == kLinkOk)
            record.before = record.after = backup ? *backup : WindowOf(image);
        return;
    }
    record.before = backup;
    if (outcome.backupError.empty() &&
        (outcome.status == kLinkOk || outcome.failedStep == "verify"))
        record.after = WindowOf(image);
}

void WindowRecords::TakeAlignEnd(const std::string& failure, bool stopped, const ImageBuffer& image,
                                 Record& record) {
    const bool flagged = std::any_of(record.rows.begin(), record.rows.end(),
                                     [](const ResultRow& row) { return !row.flag.empty(); });
    if (!failure.empty()) {
        record.outcome = OutcomeName(Outcome::AlignFailed);
        record.error = failure;
    } else if (stopped) {
        record.outcome = OutcomeName(Outcome::Stopped);
        record.error = "Cancelled; nothing was written to the radio";
    } else if (flagged) {
        record.outcome = OutcomeName(Outcome::Flagged);
        record.error.clear();
    } else {
        record.outcome = OutcomeName(Outcome::Done);
        record.error.clear();
    }
    record.after = WindowOf(image);
}

std::shared_ptr<Recorder> ConfiguredRecorder(const std::filesystem::path& dataFolder,
                                             const std::filesystem::path& settingsFile,
                                             std::string& unavailable) {
    RecordsSettings settings;
    if (auto wrong = ChooseRecordsSettings(dataFolder, settingsFile, settings)) {
        unavailable = *wrong;
        return nullptr;
    }
    unavailable.clear();
    return std::make_shared<Recorder>(std::move(settings));
}

}  // namespace dp
