// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/RadioCommands.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "data/Backup.h"
#include "data/HexText.h"
#include "data/TableMap.h"
#include "data/Validation.h"
#include "link/LinkState.h"
#include "link/TransferTexts.h"
#include "link/WireFrames.h"

namespace dp {

namespace {

void SetWholeWindow(LinkState& link) {
    link.ImageWindowStart = kWindowStart;
    link.ImageWindowEnd = kWindowEnd;
}

// The last part of a backup's name: what made it, and whose radio it was when that is told.
std::string BackupWhat(const char* what, const CommandSafeguards& safeguards) {
    if (safeguards.backupLabel.empty()) return what;
    return std::string(what) + '-' + safeguards.backupLabel;
}

// The outcome of a failed transfer, from what it left in LinkState.
CommandOutcome Failed(const Radio& radio, LinkStatusCode status, const char* step) {
    CommandOutcome outcome;
    outcome.status = status;
    outcome.failure = radio.link.LastFailure;
    outcome.failedStep = step;
    return outcome;
}

// The outcome of a command stopped in `step`, keeping what the command got to before.
void NoteStop(Radio& radio, const char* step, CommandOutcome& outcome) {
    outcome.stopped = true;
    outcome.stoppedStep = step;
    radio.ui.SetPromptDetail(DescribeStop(outcome));
}

// Before a write: the radio's bytes of `ranges` read into a copy of the loaded set and kept as
// a backup, so that opening it and running the same command puts them back. False (with the
// outcome filled) when that cannot be done or was stopped; nothing may be written then.
bool BackUpBeforeWrite(Radio& radio, const CommandSafeguards& safeguards,
                       std::span<const ImageRange> ranges, const char* what, TransferStop& stop,
                       CommandOutcome& outcome) {
    if (safeguards.backupFolder.empty()) return true;
    auto backup = std::make_unique<ImageBuffer>(radio.data.ParamImage);
    const LinkStatusCode read = ReadRadioRanges(radio, ranges, *backup, kStepBackup, stop);
    if (read == kLinkOk && stop.Hit()) {
        NoteStop(radio, "backup", outcome);
        return false;
    }
    if (read != kLinkOk) {
        outcome = Failed(radio, read, "backup");
        outcome.backupError = "The radio's blocks could not be read for a backup (" +
                              DescribeLinkFailure(outcome.failure) + "); nothing was written.";
        radio.ui.SetPrompt(kWriteFailText);
        radio.ui.SetPromptDetail(outcome.backupError);
        return false;
    }
    const BackupResult written = WriteBackup(safeguards.backupFolder, BackupWhat(what, safeguards),
                                             radio.data.FreqBlock, *backup);
    outcome.backupImage = std::move(backup);
    if (!written.ok) {
        // The radio answered: what failed is the backup's file, not the link.
        outcome.backupError = written.message + "; nothing was written.";
        radio.ui.SetPrompt(kBackupFailText);
        radio.ui.SetPromptDetail(outcome.backupError);
        return false;
    }
    outcome.backup = written.path;
    return true;
}

// After a write: the radio's bytes of `ranges` against `expected`. Prompt "Verified" when they
// match; a difference is left in the outcome for the caller's message.
void VerifyWrite(Radio& radio, const ImageBuffer& expected, std::span<const ImageRange> ranges,
                 TransferStop& stop, CommandOutcome& outcome) {
    auto found = std::make_unique<ImageBuffer>(expected);
    const LinkStatusCode read = ReadRadioRanges(radio, ranges, *found, kStepVerify, stop);
    if (read == kLinkOk && stop.Hit()) return NoteStop(radio, "verify", outcome);
    if (read != kLinkOk) {
        outcome.status = read;
        outcome.failure = radio.link.LastFailure;
        outcome.failedStep = "verify";
        radio.ui.SetPrompt(kReadFailText);
        radio.ui.SetPromptDetail("Written, but not read back: " +
                                 DescribeLinkFailure(outcome.failure));
        return;
    }
    outcome.difference = FindDifference(expected, *found, ranges);
    if (outcome.difference) {
        radio.ui.SetPromptDetail(DescribeDifference(*outcome.difference));
        return;
    }
    outcome.verified = true;
    radio.ui.SetPrompt(kVerifiedText);
}

// Read --verify: a second read of the window must bring the same bytes.
bool SameOnSecondRead(Radio& radio, const ImageBuffer& first, TransferStop& stop,
                      CommandOutcome& outcome) {
    auto second = std::make_unique<ImageBuffer>(first);
    const std::array<ImageRange, 1> window{{{kWindowStart, kWindowEnd}}};
    const LinkStatusCode read = ReadRadioRanges(radio, window, *second, kStepVerify, stop);
    if (read == kLinkOk && stop.Hit()) {
        NoteStop(radio, "read", outcome);
        return false;
    }
    if (read != kLinkOk) {
        outcome = Failed(radio, read, "verify");
        radio.ui.SetPrompt(kReadFailText);
        radio.ui.SetPromptDetail(DescribeLinkFailure(outcome.failure));
        return false;
    }
    const std::optional<WriteDifference> difference = FindDifference(first, *second, window);
    if (!difference) return true;
    // The block of the first byte that differs, n of the window's N.
    LinkFailure failure = LinkFailure::Of(LinkFailure::Cause::ReadsDiffer);
    failure.address =
        static_cast<std::uint16_t>(difference->address - difference->address % kBlockBytes);
    failure.index = (difference->address - kWindowStart) / kBlockBytes + 1;
    failure.total = (kWindowEnd - kWindowStart + kBlockBytes - 1) / kBlockBytes;
    failure.got = static_cast<std::size_t>(difference->differingBytes);
    radio.link.LastFailure = failure;
    outcome = Failed(radio, kLinkCommError, "verify");
    radio.ui.SetPrompt(kReadFailText);
    radio.ui.SetPromptDetail(DescribeLinkFailure(failure));
    return false;
}

// "Power 30M points 1-14" for bytes that lie in one band of a table (the table left out when
// it is `lastTable`, the one named before), else "0xF400-0xF4FF".
std::string DescribeRange(const ImageRange& range, std::string& lastTable) {
    const auto first = LocateImageAddress(static_cast<std::uint16_t>(range.start));
    const auto last = LocateImageAddress(static_cast<std::uint16_t>(range.end - 1));
    if (first && last && first->table == last->table && first->band == last->band) {
        const std::string table = TableName(first->table);
        std::string text = lastTable == table ? first->bandName : table + ' ' + first->bandName;
        lastTable = table;
        if (first->point == last->point) return text + " point " + std::to_string(first->point);
        return text + " points " + std::to_string(first->point) + '-' + std::to_string(last->point);
    }
    lastTable.clear();
    return HexText(static_cast<std::uint16_t>(range.start), 2) + '-' +
           HexText(static_cast<std::uint16_t>(range.end - 1), 2);
}

std::string DescribeWritten(const std::vector<ImageRange>& written) {
    std::string text;
    std::string table;
    for (const ImageRange& range : written)
        text += (text.empty() ? "" : ", ") + DescribeRange(range, table);
    return text;
}

// A failed write's outcome, keeping the backup and what got written.
void NoteWriteFailure(Radio& radio, LinkStatusCode status, CommandOutcome& outcome) {
    outcome.status = status;
    outcome.failure = radio.link.LastFailure;
    outcome.failedStep = "write";
}

}  // namespace

std::string DescribeStop(const CommandOutcome& outcome) {
    if (!outcome.stopped) return {};
    if (outcome.stoppedStep == "read")
        return "Stopped during the read; the loaded set is as it was.";
    if (outcome.stoppedStep == "backup")
        return "Stopped during the backup, before anything was written; the radio is as it was.";
    std::string text =
        outcome.stoppedStep == "verify" ? "Stopped before the read back: all " : "Stopped after ";
    if (outcome.stoppedStep == "verify")
        text += std::to_string(outcome.recordsWritten) + " records written";
    else
        text += std::to_string(outcome.recordsWritten) + " of " +
                std::to_string(outcome.recordsTotal) + " records";
    if (outcome.stoppedStep != "verify") {
        text += outcome.written.empty() ? ": nothing written"
                                        : ": wrote " + DescribeWritten(outcome.written);
    }
    text += outcome.backup.empty()
                ? "; no backup was made."
                : "; the radio's bytes from before are in " + outcome.backup.string() + ".";
    return text;
}

CommandOutcome ReadCommand(Radio& radio, const CommandSafeguards& safeguards) {
    SetWholeWindow(radio.link);
    TransferStop stop(safeguards.stop);
    // What the radio sent, before validation repairs anything, is what the backup keeps.
    auto before = std::make_unique<ImageBuffer>(radio.data.ParamImage);
    const LinkStatusCode status =
        ReadImageBlocks(radio, radio.link.ImageWindowStart, radio.link.ImageWindowEnd, stop);
    if (status != kLinkOk) return Failed(radio, status, "read");
    CommandOutcome outcome;
    if (stop.Hit()) {
        NoteStop(radio, "read", outcome);
        return outcome;
    }
    if (safeguards.readTwice && !SameOnSecondRead(radio, radio.data.ParamImage, stop, outcome)) {
        radio.data.ParamImage = *before;
        return outcome;
    }
    auto read = std::make_unique<ImageBuffer>(radio.data.ParamImage);
    outcome.repairs = ValidateImage(radio.data);
    radio.data.ImageLoaded = true;
    if (!safeguards.backupFolder.empty()) {
        const BackupResult backup =
            WriteBackup(safeguards.backupFolder, BackupWhat(kBackupOfRead, safeguards),
                        radio.data.FreqBlock, *read);
        if (backup.ok)
            outcome.backup = backup.path;
        else
            outcome.backupError = backup.message;
    }
    outcome.backupImage = std::move(read);
    return outcome;
}

namespace {

// What a write does on the wire, counting what it sent.
using WriteStep = std::function<LinkStatusCode(TransferStop& stop, RecordsWritten& sent)>;

// A write with its safeguards: the backup of `ranges` (named `backupWhat`), `write`, then, when
// asked, the read back of `ranges` against what the radio should hold (`expected`: the loaded
// set, when null).
CommandOutcome SafeguardedWrite(Radio& radio, const CommandSafeguards& safeguards,
                                std::span<const ImageRange> ranges, const char* backupWhat,
                                const WriteStep& write,
                                const std::function<std::unique_ptr<ImageBuffer>()>& expected) {
    TransferStop stop(safeguards.stop);
    CommandOutcome outcome;
    if (!BackUpBeforeWrite(radio, safeguards, ranges, backupWhat, stop, outcome)) return outcome;
    RecordsWritten sent;
    const LinkStatusCode status = write(stop, sent);
    outcome.recordsWritten = sent.done;
    outcome.recordsTotal = sent.total;
    outcome.written = sent.ranges;
    if (status != kLinkOk) {
        NoteWriteFailure(radio, status, outcome);
        return outcome;
    }
    if (stop.Hit()) {
        NoteStop(radio, "write", outcome);
        return outcome;
    }
    if (safeguards.verify) VerifyWrite(radio, *expected(), ranges, stop, outcome);
    return outcome;
}

}  // namespace

CommandOutcome WriteCommand(Radio& radio, const CommandSafeguards& safeguards) {
    SetWholeWindow(radio.link);
    const std::array<ImageRange, 1> window{{{kWindowStart, kWindowEnd}}};
    return SafeguardedWrite(
        radio, safeguards, window, kBackupBeforeWrite,
        [&](TransferStop& stop, RecordsWritten& sent) {
            return WriteImageWindow(radio, stop, sent);
        },
        [&] { return ImageAfterWindowWrite(radio.data.ParamImage); });
}

CommandOutcome WriteTablesCommand(Radio& radio, std::span<const TableId> tables,
                                  const char* backupWhat, const CommandSafeguards& safeguards) {
    return SafeguardedWrite(
        radio, safeguards, TableRanges(tables), backupWhat,
        [&](TransferStop& stop, RecordsWritten& sent) {
            return WriteTableRecords(radio, tables, stop, sent);
        },
        [&] { return std::make_unique<ImageBuffer>(radio.data.ParamImage); });
}

CommandOutcome WriteFieldsCommand(Radio& radio, TableId table, int fieldOffset, int width,
                                  const char* backupWhat, const CommandSafeguards& safeguards) {
    return SafeguardedWrite(
        radio, safeguards, FieldRanges(table, fieldOffset, width), backupWhat,
        [&](TransferStop& stop, RecordsWritten& sent) {
            return WriteFieldRecords(radio, table, fieldOffset, width, stop, sent);
        },
        [&] { return std::make_unique<ImageBuffer>(radio.data.ParamImage); });
}

CommandOutcome WritePowerCommand(Radio& radio, const CommandSafeguards& safeguards) {
    constexpr std::array<TableId, 1> kPower{TableId::Power};
    return WriteTablesCommand(radio, kPower, kBackupBeforeWritePower, safeguards);
}

}  // namespace dp
