// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/OperationRecord.h"

#include <algorithm>

#include "link/LinkFailure.h"
#include "link/LinkState.h"
#include "records/RecordSets.h"

namespace dp {

// Several of these can hold at once, so the order decides: a backup whose blocks could not be read
// sets both backupError and a failed status, and ends as backup_failed, not link_failed.
Outcome TransferOutcome(const CommandOutcome& outcome) {
    if (!outcome.backupError.empty()) return Outcome::BackupFailed;
    if (outcome.status != kLinkOk) return Outcome::LinkFailed;
    if (outcome.difference) return Outcome::NotKept;
    if (outcome.stopped) return Outcome::Stopped;
    return Outcome::Done;
}

std::string TransferError(const CommandOutcome& outcome) {
    switch (TransferOutcome(outcome)) {
        case Outcome::BackupFailed: return outcome.backupError;
        case Outcome::LinkFailed: {
            const std::string detail = DescribeLinkFailure(outcome.failure);
            return detail.empty() ? LinkStatusText(outcome.status) : detail;
        }
        // The dereference relies on TransferOutcome giving NotKept only when difference is set.
        case Outcome::NotKept: return DescribeDifference(*outcome.difference);
        case Outcome::Stopped: return DescribeStop(outcome);
        default: return {};
    }
}

std::optional<WindowBytes> SetRead(const CommandOutcome& read, const ImageBuffer& image) {
    // A stopped Read can still have status kLinkOk, so the status alone does not show that it
    // finished.
    if (read.status != kLinkOk || read.stopped) return std::nullopt;
    return read.backupImage ? WindowOf(*read.backupImage) : WindowOf(image);
}

void TakeTransferSets(const CommandOutcome& outcome, const ImageBuffer& image, Transfer transfer,
                      Record& record) {
    if (transfer == Transfer::Read) {
        // A Read that did not finish leaves both sets of the record as they were.
        if (auto read = SetRead(outcome, image)) record.before = record.after = *read;
        return;
    }
    if (outcome.backupImage) record.before = WindowOf(*outcome.backupImage);
    // A failed read back comes after the write itself succeeded, so its link error still gives an
    // "after" set; a failure in step "write" leaves record.after alone.
    const bool wrote = outcome.backupError.empty() &&
                       (outcome.status == kLinkOk || outcome.failedStep == "verify");
    if (wrote) record.after = WindowOf(image);
}

void EndRecord(Outcome outcome, const std::string& error, Record& record) {
    record.outcome = OutcomeName(outcome);
    record.error = outcome == Outcome::Done ? std::string() : error;
}

// A failure outranks a stop, and flags count only when neither happened; one row with a non-empty
// flag is enough, and no rows at all gives done.
Outcome AlignmentOutcome(bool failed, bool stopped, const std::vector<ResultRow>& rows) {
    if (failed) return Outcome::AlignFailed;
    if (stopped) return Outcome::Stopped;
    const bool flagged = std::any_of(rows.begin(), rows.end(),
                                     [](const ResultRow& row) { return !row.flag.empty(); });
    return flagged ? Outcome::Flagged : Outcome::Done;
}

}  // namespace dp
