#pragma once
// Moving parts of ParamImage between the computer and the radio.
//
// Block read request  (7):  'W' | 0xFF | 0xFF | 0x03 | addr lo | addr hi | 0x08
// Block read reply    (12): 4 header bytes (ignored) | 8 memory bytes
// Block write frame   (14): 'W' | 0xFF | 0x00 | 0x0A | addr lo | addr hi | 8 data bytes -> kAck
// Memory-write record:      cmd 0xFF, sub 0x00, len n+2, addr lo, addr hi, n bytes (1..8),
//                           never crossing a multiple of 8.
#include <cstdint>
#include <span>
#include <string>

#include "link/Radio.h"

namespace dp {

// Prompt text after `blocksSoFar` blocks (counting the current one): "========" cut to
// (blocksSoFar / 15) % 8 characters.
std::string ProgressText(int blocksSoFar);

// Whole-window transfers over [ImageWindowStart, ImageWindowEnd) in 8-byte blocks. The window
// is walked with 32-bit addresses, so a window that reaches 0xFFFF ends. A read changes
// ParamImage only when every block has arrived; a failed one leaves it as it was.
bool ReadImageWindow(Radio& radio);
// The same block reads over [start, end) without touching the Read and Write window.
bool ReadImageBlocks(Radio& radio, std::uint16_t start, std::uint16_t end);
bool WriteImageWindow(Radio& radio);

// Range writers: one memory-write record per transaction; they stop at the first failure and
// return its LinkStatus (0 when everything, or nothing, was written).
int WriteImageRange(Radio& radio, std::uint16_t start, std::uint16_t end);
int WriteImageTables(Radio& radio, std::span<const std::uint16_t> starts,
                     std::span<const int> counts, int entrySize);
int WriteImageFields(Radio& radio, std::span<const std::uint16_t> starts,
                     std::span<const int> counts, int stride, int width);

// Menu commands: Read (validates and sets ImageLoaded on success), Write, Write Power.
bool ReadCommand(Radio& radio);
bool WriteCommand(Radio& radio);
int WritePowerCommand(Radio& radio);

}  // namespace dp
