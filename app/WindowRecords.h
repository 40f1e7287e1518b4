// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's side of the records: the recorder (none when the records are not configured or
// their settings are unusable), the serial typed in for the radio on the port (forgotten when
// the port changes), and one call that records a radio command the window ran. The Read, Write
// and Write Power commands use it; a dialog that aligns a radio makes its record with New(),
// adds its result rows and hands it to Store().
#include <memory>
#include <optional>
#include <string>

#include "link/ImageTransfer.h"
#include "ops/RadioCommands.h"
#include "records/Record.h"
#include "records/Recorder.h"

namespace dp {

// Program.ini's key, in the records' section, of the operator chosen in Records > Operator...
constexpr const char* kOperatorKey = "Operator";

class WindowRecords {
public:
    // `recorder` may be null: the window then records nothing and says why once asked.
    WindowRecords(std::shared_ptr<Recorder> recorder, std::string unavailable = {});

    Recorder* Get() const { return recorder_.get(); }
    // Why there is no recorder; empty when there is one.
    const std::string& Unavailable() const { return unavailable_; }

    // The serial of the radio on `port`; empty once the port is another than it was typed for.
    std::string SerialFor(const std::string& port) const;
    void SetSerial(const std::string& serial, const std::string& port);

    // A record of `command` on `port`, with the serial typed in for it.
    Record New(const std::string& command, const std::string& port) const;
    // Stores it (or queues it for the shared server); the message to show when it was neither,
    // nullopt when it was kept.
    std::optional<std::string> Store(Record& record);

    // The outcome of a window transfer in a record: its outcome name and error, and the sets
    // before and after as the backup and `image` hold them. `wrote`: the command writes the
    // radio (Write, Write Power), rather than reading it.
    static void TakeOutcome(const CommandOutcome& outcome, const ImageBuffer& image, bool wrote,
                            Record& record);
    // The end of an alignment run from a dialog, with its rows in `record` already: done,
    // flagged, stopped (cancelled) or align_failed with the run's failure, as the command line's
    // align ends; the set after is what the
    // window's buffers hold now (nothing of it is written to the radio yet).
    static void TakeAlignEnd(const std::string& failure, bool stopped, const ImageBuffer& image,
                             Record& record);

    // The operator every record names; empty: the one of the records settings (the login name
    // unless the environment names one).
    void SetOperator(const std::string& name) { operator_ = name; }
    const std::string& Operator() const { return operator_; }

private:
    std::shared_ptr<Recorder> recorder_;
    std::string unavailable_;
    std::string serial_;
    std::string serialPort_;
    std::string operator_;
};

// The recorder the settings in the environment and Program.ini choose for the data folder; null
// with the reason in `unavailable` when they are unusable.
std::shared_ptr<Recorder> ConfiguredRecorder(const std::filesystem::path& dataFolder,
                                             const std::filesystem::path& settingsFile,
                                             std::string& unavailable);

}  // namespace dp
