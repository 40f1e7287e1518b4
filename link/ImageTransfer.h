// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moving parts of ParamImage between the computer and the radio.
//
// Block read request  (7):  'W' | 0xFF | 0xFF | 0x03 | addr lo | addr hi | 0x08
// Block read reply    (12): 4 header bytes (ignored) | 8 memory bytes
// Block write frame   (14): 'W' | 0xFF | 0x00 | 0x0A | addr lo | addr hi | 8 data bytes -> kAck
// Memory-write record:      cmd 0xFF, sub 0x00, len n+2, addr lo, addr hi, n bytes (1..8),
//                           never crossing a multiple of 8.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/TableLocation.h"
#include "data/Validation.h"
#include "link/Radio.h"
#include "link/TransferStop.h"

namespace dp {

// Prompt text after `blocksSoFar` blocks (counting the current one): "========" cut to
// (blocksSoFar / 15) % 8 characters.
std::string ProgressText(int blocksSoFar);

// [start, end) image ranges; what a command writes, backs up and verifies.
struct ImageRange {
    std::uint32_t start;
    std::uint32_t end;
};

// Whole-window transfers over [ImageWindowStart, ImageWindowEnd) in 8-byte blocks. The window
// is walked with 32-bit addresses, so a window that reaches 0xFFFF ends. A read changes
// ParamImage only when every block has arrived; a failed one leaves it as it was. A failure
// leaves its block (n of N) and cause in LinkState::LastFailure.
LinkStatusCode ReadImageWindow(Radio& radio);
// The same block reads over [start, end) without touching the Read and Write window.
LinkStatusCode ReadImageBlocks(Radio& radio, std::uint16_t start, std::uint16_t end);
LinkStatusCode WriteImageWindow(Radio& radio);

// The records (blocks, for the window) a write sent and the radio acknowledged, of those it
// sends, and the image bytes they carried, in the order written: one range for each table band
// (the window: one for the window, one for the cleared blocks).
struct RecordsWritten {
    int done = 0;
    int total = 0;
    std::vector<ImageRange> ranges;
};

// The same transfers, ended early by `stop` with kLinkOk and stop.Hit(): a read then leaves
// ParamImage as it was; a write finishes the block on the wire and sends no more.
LinkStatusCode ReadImageBlocks(Radio& radio, std::uint16_t start, std::uint16_t end,
                               TransferStop& stop);
LinkStatusCode WriteImageWindow(Radio& radio, TransferStop& stop, RecordsWritten& sent);
// What the radio holds after a whole-window write of `image`: the window, the cleared blocks
// zero.
std::unique_ptr<ImageBuffer> ImageAfterWindowWrite(const ImageBuffer& image);

// Range writers: one memory-write record per transaction; they stop at the first failure and
// return its LinkStatus (Ok when everything, or nothing, was written).
LinkStatusCode WriteImageRange(Radio& radio, std::uint16_t start, std::uint16_t end);
LinkStatusCode WriteImageTables(Radio& radio, std::span<const std::uint16_t> starts,
                                std::span<const int> counts, int entrySize);
LinkStatusCode WriteImageFields(Radio& radio, std::span<const std::uint16_t> starts,
                                std::span<const int> counts, int stride, int width);

// The Power table's bytes, band by band.
std::vector<ImageRange> PowerTableRanges();
// The memory-write records that write [start, end): one per 8-byte block it touches.
int RecordsOfRange(std::uint32_t start, std::uint32_t end);

// Reads the radio's bytes of `ranges` (in 8-byte blocks, each block once) into `into`, leaving
// every other byte of it alone; ParamImage and the Prompt are not touched. Progress goes to the
// ui as `step`.
LinkStatusCode ReadRadioRanges(Radio& radio, std::span<const ImageRange> ranges, ImageBuffer& into,
                               const char* step);
LinkStatusCode ReadRadioRanges(Radio& radio, std::span<const ImageRange> ranges, ImageBuffer& into,
                               const char* step, TransferStop& stop);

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

// The bytes of `tables`, band by band (bands with points), in the order given.
std::vector<ImageRange> TableRanges(std::span<const TableId> tables);
// Store All of each of `tables`' pages, in the order given: memory-write records, counted
// across the tables so that a failure says n of N and names its band.
LinkStatusCode WriteTableRecords(Radio& radio, std::span<const TableId> tables, TransferStop& stop,
                                 RecordsWritten& sent);
// The `width` bytes at `fieldOffset` of every entry of `table` (the fields an alignment found),
// point by point.
std::vector<ImageRange> FieldRanges(TableId table, int fieldOffset, int width);
// Those bytes only, each point's in the fewest memory-write records, counted so that a failure
// says n of N and names its band.
LinkStatusCode WriteFieldRecords(Radio& radio, TableId table, int fieldOffset, int width,
                                 TransferStop& stop, RecordsWritten& sent);
}  // namespace dp
