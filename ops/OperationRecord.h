// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How an operation's end becomes its record, the same for the window and the command line: its
// outcome and error, and the sets before and after. The "before" set is what the operation read
// of the radio (a Read's window as it arrived, a write's backup), never a buffer the front end
// happened to hold; a record whose "before" could only come from a file says so in its error.
#include <optional>
#include <string>
#include <vector>

#include "data/Buffers.h"
#include "ops/Outcome.h"
#include "ops/RadioCommands.h"
#include "records/Record.h"

namespace dp {

// How a transfer command ended: backup_failed, link_failed, not_kept, stopped or done.
Outcome TransferOutcome(const CommandOutcome& outcome);
// Its one-line failure (the link's detail, the backup's or the difference); empty when done.
std::string TransferError(const CommandOutcome& outcome);

// The radio's window as a Read took it, before validation repaired anything (`image`: what it
// read into, when it kept no copy); nullopt when the Read did not finish.
std::optional<WindowBytes> SetRead(const CommandOutcome& read, const ImageBuffer& image);

// What a transfer command did to the radio.
enum class Transfer { Read, Write };

// The sets of a transfer: a Read changes nothing, so what it read (before validation repaired
// anything) is the set before and after; a write's "before" is its backup (the radio's bytes of
// what it overwrote, the rest as written), its "after" what it wrote, once the write went
// through. `image` is the set the command read into or wrote from.
void TakeTransferSets(const CommandOutcome& outcome, const ImageBuffer& image, Transfer transfer,
                      Record& record);

// The record's outcome, and its error (cleared when done).
void EndRecord(Outcome outcome, const std::string& error, Record& record);

// How an alignment ended: align_failed when it could not find a value, stopped when cut short,
// flagged when points need a look, done otherwise.
Outcome AlignmentOutcome(bool failed, bool stopped, const std::vector<ResultRow>& rows);

}  // namespace dp
