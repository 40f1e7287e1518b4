// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moving parts of ParamImage between the computer and the radio.
//
// Block read request  (7):  'W' | 0xFF | 0xFF | 0x03 | addr lo | addr hi | 0x08
// Block read reply    (12): 4 header bytes (ignored) | 8 memory bytes
// Block write frame   (14): 'W' | 0xFF | 0x00 | 0x0A | addr lo | addr hi | 8 data bytes -> kAck
// Memory-write record:      cmd 0xFF, sub 0x00, len n+2, addr lo, addr hi, n bytes (1..8),
//                           never crossing a multiple of 8.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/TableLocation.h"
#include "data/Validation.h"
#include "link/Radio.h"

namespace dp {

// Prompt text after `blocksSoFar` blocks (counting the current one): "========" cut to
// (blocksSoFar / 15) % 8 characters.
std::string ProgressText(int blocksSoFar);

// Whole-window transfers over [ImageWindowStart, ImageWindowEnd) in 8-byte blocks. The window
// is walked with 32-bit addresses, so a window that reaches 0xFFFF ends. A read changes
// ParamImage only when every block has arrived; a failed one leaves it as it was. A failure
// leaves its block (n of N) and cause in LinkState::LastFailure.
LinkStatusCode ReadImageWindow(Radio& radio);
// The same block reads over [start, end) without touching the Read and Write window.
LinkStatusCode ReadImageBlocks(Radio& radio, std::uint16_t start, std::uint16_t end);
LinkStatusCode WriteImageWindow(Radio& radio);

// Range writers: one memory-write record per transaction; they stop at the first failure and
// return its LinkStatus (Ok when everything, or nothing, was written).
LinkStatusCode WriteImageRange(Radio& radio, std::uint16_t start, std::uint16_t end);
LinkStatusCode WriteImageTables(Radio& radio, std::span<const std::uint16_t> starts,
                                std::span<const int> counts, int entrySize);
LinkStatusCode WriteImageFields(Radio& radio, std::span<const std::uint16_t> starts,
                                std::span<const int> counts, int stride, int width);

// [start, end) image ranges; what a command writes, backs up and verifies.
struct ImageRange {
    std::uint32_t start;
    std::uint32_t end;
};
// The Power table's bytes, band by band.
std::vector<ImageRange> PowerTableRanges();
// The memory-write records that write [start, end): one per 8-byte block it touches.
int RecordsOfRange(std::uint32_t start, std::uint32_t end);

// Reads the radio's bytes of `ranges` (in 8-byte blocks, each block once) into `into`, leaving
// every other byte of it alone; ParamImage and the Prompt are not touched. Progress goes to the
// ui as `step`.
LinkStatusCode ReadRadioRanges(Radio& radio, std::span<const ImageRange> ranges, ImageBuffer& into,
                               const char* step);

// The first byte the radio holds otherwise than was written, and how many differ.
struct WriteDifference {
    std::uint16_t address = 0;
    std::uint8_t expected = 0;
    std::uint8_t found = 0;
    int differingBytes = 0;
    std::optional<TableLocation> where;  // the table, band and point of the address
};
std::optional<WriteDifference> FindDifference(const ImageBuffer& expected, const ImageBuffer& found,
                                              std::span<const ImageRange> ranges);
// "The radio did not keep what was written: Power 30M point 9 (Low) at 0xF420, expected 0x5A,
// found 0x00; 8 bytes differ."
std::string DescribeDifference(const WriteDifference& difference);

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
    std::vector<Repair> repairs;   // Read: the fields its validation replaced from the default set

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

// The bytes of `tables`, band by band (bands with points), in the order given.
std::vector<ImageRange> TableRanges(std::span<const TableId> tables);
// Store All of each of `tables`' pages, in the order given, as a menu command: the same
// backup (named `backupWhat`), memory writes, stop and read-back as Write Power.
CommandOutcome WriteTablesCommand(Radio& radio, std::span<const TableId> tables,
                                  const char* backupWhat, const CommandSafeguards& safeguards = {});
// The same for `width` bytes at `fieldOffset` of every entry of `table` only (the fields an
// alignment found), each point's bytes in the fewest memory-write records; backed up and read
// back over just those bytes.
CommandOutcome WriteFieldsCommand(Radio& radio, TableId table, int fieldOffset, int width,
                                  const char* backupWhat, const CommandSafeguards& safeguards = {});

}  // namespace dp
