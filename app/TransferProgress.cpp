// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TransferProgress.h"

#include <cstring>

namespace dp {

// Translates the link's step name into the dialog's wording and passes the counts through
// unchanged. The unit is blocks unless the step is "Write" and the caller counts records, so the
// backup and verify steps show blocks in either case. An unknown step appears under its own name,
// a null one as empty text.
TaskProgress TransferProgress(const char* step, int done, int total, WriteUnit writeUnit) {
    TaskProgress progress;
    progress.done = done;
    progress.total = total;
    progress.unit = QStringLiteral("block");
    const auto is = [step](const char* name) { return step && std::strcmp(step, name) == 0; };
    if (is("Read")) {
        progress.step = QStringLiteral("Reading the radio");
    } else if (is("Backup")) {
        progress.step = QStringLiteral("Backup: reading the radio's blocks before writing");
    } else if (is("Write")) {
        progress.step = QStringLiteral("Writing");
        if (writeUnit == WriteUnit::Record) progress.unit = QStringLiteral("record");
    } else if (is("Verify")) {
        progress.step = QStringLiteral("Reading back what was written");
    } else {
        progress.step = QString::fromUtf8(step ? step : "");
    }
    return progress;
}

}  // namespace dp
