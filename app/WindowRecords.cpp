// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowRecords.h"

#include "ops/OperationRecord.h"
#include "records/RecordSets.h"
#include "res/Version.h"

namespace dp {

// Makes, fills and stores the records of the radio commands the window runs. New() starts a record
// from the recorder, or by hand without one, and puts in the chosen operator; TakeOutcome() or
// TakeAlignEnd() then writes how the run ended, and Store() hands it on. With a null recorder the
// records can still be made and filled, and Store() answers with the reason given here.
WindowRecords::WindowRecords(std::shared_ptr<Recorder> recorder, std::string unavailable)
    : recorder_(std::move(recorder)), unavailable_(std::move(unavailable)) {}

// The serial is hidden on another port, not erased: typed for ttyUSB0, it is empty for ttyUSB1 and
// returns with ttyUSB0.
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
    // An unset operator must not blank the name already in the record.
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
    EndRecord(TransferOutcome(outcome), TransferError(outcome), record);
    TakeTransferSets(outcome, image, wrote ? Transfer::Write : Transfer::Read, record);
}

void WindowRecords::TakeAlignEnd(const std::string& failure, bool stopped, const ImageBuffer& image,
                                 Record& record) {
    // The outcome depends on the rows, so they must be in the record before this call; a non-empty
    // `failure` alone marks the run as failed.
    const Outcome outcome = AlignmentOutcome(!failure.empty(), stopped, record.rows);
    EndRecord(outcome,
              outcome == Outcome::Stopped ? "Cancelled; nothing was written to the radio" : failure,
              record);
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
    // Drops a reason left in the caller's string, so that empty text goes with a recorder.
    unavailable.clear();
    return std::make_shared<Recorder>(std::move(settings));
}

}  // namespace dp
