// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record a command that talks to a radio leaves (read, write-power, each align): one per
// radio, stored when the radio's command has ended. With --require-records it is made before
// the radio is touched, and a record that cannot be made stops the command there.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/ConsoleUi.h"
#include "cli/RadioPorts.h"
#include "data/Buffers.h"
#include "records/Record.h"
#include "records/RecordSets.h"
#include "records/Recorder.h"

namespace dpcli {

// The run's recorder, made once from the environment and Program.ini (see RecordsLocation.h);
// null with the reason in `error` when the settings are unusable.
dp::Recorder* RunRecorder(std::string& error);

// --serial SN, --operator NAME and --require-records of a radio command.
struct RecordOptions {
    std::string serial;
    std::string operatorName;  // empty: DEBUGPARAM_OPERATOR, else the login name
    bool require = false;
};
// A command's own option names with those of its record ("serial", "operator").
std::vector<std::string> WithRecordOptions(std::vector<std::string> names);
// Takes them from `parsed` (the command's options are WithRecordOptions(...), and its flags
// list "require-records"). An error for --serial with several radios: a serial names one radio.
std::optional<std::string> ChooseRecordOptions(const ParsedArgs& parsed, bool severalRadios,
                                               RecordOptions& options);

// With --require-records, why no record could be made (the records database cannot be opened);
// checked before the radio is searched for.
std::optional<std::string> RecordsUnavailable(const RecordOptions& options);

class RadioRecord {
public:
    RadioRecord(const std::string& command, const std::string& port, const RecordOptions& options);

    // With --require-records: the record made now, as started; the error when it cannot be (the
    // radio is then left alone). Without, nothing is done yet.
    std::optional<std::string> Begin();

    dp::Record& Data() { return record_; }
    void SetFile(const std::filesystem::path& file) { record_.file = file.string(); }

    // Stores the record with the radio's outcome, and reports where it went ("record": its id,
    // "record_queued") in the result. A record neither stored nor queued is said in a line and
    // as "record_error", and the result's status is a failure (the radio's work stays done);
    // false then.
    bool Finish(ConsoleUi& ui, PortResult& result);
    // The same for a command on one radio that keeps no port results (align): the record's
    // "record", "record_queued" and "record_error" go into the run's result.
    bool Finish(ConsoleUi& ui, dp::Outcome outcome, const std::string& error);

private:
    std::string settingsError_;  // before recorder_: the constructor fills it first
    dp::Recorder* recorder_ = nullptr;
    RecordOptions options_;
    dp::Record record_;
};

}  // namespace dpcli
