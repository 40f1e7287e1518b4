// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of the frames and replies of the radio link, for the serial trace.
//
// Sent by the computer (multi-byte data little-endian):
//   'W' (0x57) | cmd u8 | sub u8 | len u8 | data[len]
// Answered by the radio with one of:
//   acknowledgement  06 41 43 4B
//   block            'R' | 0xFF | address lo | address hi | the n bytes asked for
//   reading          'V' | cmd | sub | 0x02 | value lo | value hi
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "link/ModeNames.h"

namespace dp {

using ByteSpan = std::span<const std::uint8_t>;

class FrameDecoder {
public:
    explicit FrameDecoder(ModeNameMap modeNames) : modeNames_(std::move(modeNames)) {}

    // Length of the sent frame that starts with `head` (whose first byte is 'W'); nullopt until
    // its four header bytes are there.
    static std::optional<std::size_t> SentFrameSize(ByteSpan head);
    // Length of the reply that starts with `head`, given the frame it answers (empty when none
    // was sent); 0 when the first byte begins no reply the radio gives.
    static std::size_t ReplySize(ByteSpan head, ByteSpan request);

    // "probe", "block read 0xF400", "memory write 0xF400, 8 bytes", "PTT start Power", ...
    std::string DescribeSent(ByteSpan frame) const;
    // "acknowledgement", "block 0xF400", "squelch reading 0x03A2 (930)", ...
    std::string DescribeReply(ByteSpan reply, ByteSpan request) const;
    // "short reply 11 of 12 bytes"
    static std::string DescribeShortReply(std::size_t got, std::size_t expected);

private:
    std::string ModeName(std::uint8_t cmd) const;
    std::string DescribeSetting(std::uint8_t cmd, std::uint8_t sub, ByteSpan data) const;

    ModeNameMap modeNames_;
};

}  // namespace dp
