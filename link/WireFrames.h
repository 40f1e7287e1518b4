// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame layout and memory commands that sending, block transfer and the trace decoder all
// read the same way.
#include <array>
#include <cstddef>
#include <cstdint>

namespace dp {

constexpr std::uint8_t kFrameStart = 'W';
// Every frame of a transaction, and every block write, is answered by this acknowledgement.
constexpr std::array<std::uint8_t, 4> kAck{0x06, 0x41, 0x43, 0x4B};

constexpr std::size_t kFrameHeaderSize = 4;  // 'W' cmd sub len, and every reply's header
constexpr std::size_t kAddressSize = 2;      // memory address, low byte first
constexpr std::size_t kReadingSize = 2;      // measurement value, low byte first

// Memory commands: cmd 0xFF, then a block read (0xFF) or a memory write (0x00).
constexpr std::uint8_t kCmdMemory = 0xFF;
constexpr std::uint8_t kSubBlockRead = 0xFF;
constexpr std::uint8_t kSubMemoryWrite = 0x00;
constexpr std::uint8_t kBlockReadLength = 3;  // address lo, hi, byte count
constexpr std::uint8_t kBlockBytes = 8;       // bytes per block read or block write

}  // namespace dp
