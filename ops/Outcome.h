// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How an operation on a radio ended. The names are what records, JSON results and the window's
// messages carry, so they are written here once.
#include <optional>
#include <string_view>

namespace dp {

enum class Outcome {
    Done,              // finished as asked
    Flagged,           // finished, with points that need a look
    Stopped,           // ended by the operator or a signal before its end
    LinkFailed,        // the radio did not answer as it should
    BackupFailed,      // the copy of the radio's blocks could not be saved; nothing was written
    NotKept,           // the radio holds other bytes than were written
    AlignFailed,       // an alignment could not find its value
    InstrumentFailed,  // a bench instrument could not be reached or did not answer
    RecordFailed,      // the operation's record could not be kept
    NotOpened,         // the port could not be opened
    NotSaved,          // the parameter file could not be written
    NotRecorded,       // the records refused the operation before it touched the radio
    Started,           // a record made before the radio was touched, waiting for its end
};

// "done", "flagged", "stopped", "link_failed", ...
const char* OutcomeName(Outcome outcome);
// The outcome a name stands for; nullopt for a name that is none of them.
std::optional<Outcome> ParseOutcome(std::string_view name);

}  // namespace dp
