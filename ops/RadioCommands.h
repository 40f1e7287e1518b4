// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The menu commands on a radio with their safeguards: a backup of what the radio held before
// anything is written (its bytes kept in the outcome, its file in the backup folder), the read
// back of what was written, the second read of a Read, and the stop between blocks. The
// transfers themselves are link/'s.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/Validation.h"
#include "link/ImageTransfer.h"
#include "link/LinkFailure.h"
#include "link/Radio.h"

namespace dp {

// What the menu commands may do around their transfers.
struct CommandSafeguards {
    // A backup of what Read read, or of the radio's blocks before a write, goes here (empty:
    // none).
    std::filesystem::path backupFolder;
    // Added to the backup's name ("...-read-ttyUSB0.dat") when several radios are served at
    // once, so that every backup says whose it is. Empty: the name says what made it alone.
    std::string backupLabel;
    bool verify = false;     // writes: read the written blocks back and compare
    bool readTwice = false;  // Read: read the window twice and compare (stray bytes on the line)
    // Set from another thread (a Cancel button, a signal watcher) to end the command early;
    // looked at before every block and every record. A Read, or the backup before a write,
    // then ends with nothing changed (no ParamImage, no backup file); a write finishes the
    // record on the wire and writes no more; the read back after a write is left out.
    const std::atomic<bool>* stop = nullptr;
};

// How a menu command ended.
struct CommandOutcome {
    LinkStatusCode status = kLinkOk;  // of the transfers
    LinkFailure failure;              // where and why, when a transfer failed
    std::string failedStep;           // "backup", "write", "verify", "read": which part failed
    std::optional<WriteDifference> difference;  // verification: the radio holds other bytes
    bool verified = false;
    std::filesystem::path backup;  // the backup written
    std::string backupError;       // the backup that could not be made; a write then did not start
    // What the backup holds (Read: the window as it arrived, before validation repaired
    // anything; a write: the loaded set with the radio's bytes of the ranges it writes), kept
    // whether or not a file could be written; null when nothing was read.
    std::shared_ptr<const ImageBuffer> backupImage;
    std::vector<Repair> repairs;  // Read: the fields its validation replaced from the default set

    // Ended early by CommandSafeguards::stop, in `stoppedStep` ("read", "backup", "write",
    // "verify"); status stays kLinkOk unless a transfer failed too.
    bool stopped = false;
    std::string stoppedStep;
    // Writes: the records (blocks, for Write) the radio acknowledged of those the command
    // sends, and the image bytes they carried, in the order written: one range for each
    // table band written to (Write: one for the window, one for the cleared blocks).
    int recordsWritten = 0;
    int recordsTotal = 0;
    std::vector<ImageRange> written;

    bool Ok() const { return status == kLinkOk && !difference && backupError.empty() && !stopped; }
    explicit operator bool() const { return Ok(); }
};

// One line on a stopped command: what was written and where the backup is. "Stopped after 9 of
// 102 records: wrote Power 30M points 1-14, 50M points 1-2; the radio's bytes from before are
// in /path/...-before-write-power.dat." Empty for a command that was not stopped.
std::string DescribeStop(const CommandOutcome& outcome);

// Menu commands: Read (validates and sets ImageLoaded on success, then keeps a backup of what
// it read), Write and Write Power (keep a backup of the radio's blocks they are about to
// overwrite first, and when asked read them back after writing: Prompt "Verified").
CommandOutcome ReadCommand(Radio& radio, const CommandSafeguards& safeguards = {});
CommandOutcome WriteCommand(Radio& radio, const CommandSafeguards& safeguards = {});
CommandOutcome WritePowerCommand(Radio& radio, const CommandSafeguards& safeguards = {});

// Store All of each of `tables`' pages, in the order given, as a menu command: the same
// backup (named `backupWhat`), memory writes, stop and read-back as Write Power.
CommandOutcome WriteTablesCommand(Radio& radio, std::span<const TableId> tables,
                                  const char* backupWhat, const CommandSafeguards& safeguards = {});
// The same for `width` bytes at `fieldOffset` of every entry of `table` only (the fields an
// alignment found): backup and read-back over just those bytes.
CommandOutcome WriteFieldsCommand(Radio& radio, TableId table, int fieldOffset, int width,
                                  const char* backupWhat, const CommandSafeguards& safeguards = {});

}  // namespace dp
