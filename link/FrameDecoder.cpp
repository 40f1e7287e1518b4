// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/FrameDecoder.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "data/Frequency.h"
#include "link/Command.h"
#include "link/TestModes.h"
#include "link/WireFrames.h"

namespace dp {

namespace {

// Puts raw frames and replies into words, and tells how long each should be. SentFrameSize and
// ReplySize work from the first bytes, so a caller can learn how many more to expect. DescribeSent
// checks the framing, then names probes, memory access, readings and mode steps before it leaves
// the rest to DescribeSetting. DescribeReply needs the request as well, because the length of a
// block and the address asked for are found only there. Nothing here changes state; mode names
// come from a lookup table.
constexpr std::uint8_t kCmdProbe = 0x00;
constexpr std::uint8_t kBlockReplyStart = 'R';
constexpr std::uint8_t kReadingReplyStart = 'V';

// The settings the pages send, by test mode and sub-command.
struct SettingName {
    std::uint8_t cmd;
    std::uint8_t sub;
    const char* name;
};
// Both cmd and sub must match, because modes reuse sub-commands: 0x10 is the MIC gain code under
// 0x20 but the DISC gain code under 0x30.
constexpr std::array<SettingName, 19> kSettingNames{{
    {0x40, 0x22, "power level"},
    {0x41, 0x20, "tuning value"},
    {0x20, 0x01, "CTCSS tone selector"},
    {0x20, 0x02, "DCS code selector"},
    {0x20, 0x03, "DTMF code digit"},
    {0x20, 0x10, "MIC gain code"},
    {0x20, 0x11, "MIC fine value"},
    {0x20, 0x12, "limit control value"},
    {0x20, 0x13, "MOD gain code"},
    {0x20, 0x14, "MOD fine value"},
    {0x20, 0x15, "CTCSS tone level"},
    {0x20, 0x16, "DCS level"},
    {0x20, 0x17, "DTMF level"},
    {0x20, 0x18, "1750 Hz tone level"},
    {0x20, 0x19, "MEV byte"},
    {0x30, 0x10, "DISC gain code"},
    {0x30, 0x11, "DISC fine value"},
    {0x30, 0x12, "AUDIO gain code"},
    {0x30, 0x13, "AUDIO fine value"},
}};

std::string CountText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// digits is a minimum width filled with zeros: 0x80 with 4 digits gives 0x0080. Eight digits, the
// most a 32-bit value needs, fit the buffer easily.
std::string HexWord(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::uint32_t LittleEndian(ByteSpan bytes) {
    std::uint32_t value = 0;
    // Runs from the highest byte down, so 34 12 gives 0x12 and then 0x1234. Bytes past the fourth
    // are ignored.
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 4); i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// One or two bytes as a number with its decimal value; longer data as its byte count.
std::string ValueText(ByteSpan data) {
    if (data.empty()) return "no data";
    if (data.size() > kReadingSize) return CountText(data.size());
    const std::uint32_t value = LittleEndian(data);
    // Two hex digits per byte keep the data's width visible: 05 reads 0x05 (5), while 05 00 reads
    // 0x0005 (5).
    return HexWord(value, 2 * static_cast<int>(data.size())) + " (" + std::to_string(value) + ")";
}

// The caller must make sure that two bytes are there.
std::uint16_t Address(ByteSpan addressBytes) {
    return static_cast<std::uint16_t>(addressBytes[0] | (addressBytes[1] << 8));
}

// The exact size is part of the test, so callers may read the address and the count at index 6
// once this is true.
bool IsBlockRead(ByteSpan frame) {
    return frame.size() == kFrameHeaderSize + kBlockReadLength && frame[0] == kFrameStart &&
           frame[1] == kCmdMemory && frame[2] == kSubBlockRead;
}

std::string ModeStep(const char* what, ByteSpan data) {
    if (data.empty()) return std::string(what) + " without data";
    if (data[0] == kTestStart) return std::string(what) + " start";
    if (data[0] == kTestEnd) return std::string(what) + " end";
    return std::string(what) + " " + HexWord(data[0], 2);
}

std::string Malformed(const char* what, std::size_t len) {
    return std::string(what) + ", malformed (len " + std::to_string(len) + ")";
}

}  // namespace

std::optional<std::size_t> FrameDecoder::SentFrameSize(ByteSpan head) {
    // The length is the fourth byte, so nothing can be told before that. A len of 3 gives a frame
    // of 7 bytes.
    if (head.size() < kFrameHeaderSize) return std::nullopt;
    return kFrameHeaderSize + head[3];
}

// Returns 0 for an empty head or an unknown first byte, which DescribeReply reports as unexpected.
std::size_t FrameDecoder::ReplySize(ByteSpan head, ByteSpan request) {
    if (head.empty()) return 0;
    switch (head[0]) {
        case kAck[0]: return kAck.size();
        case kBlockReplyStart:
            // A block reply is sized by the count in the request, four bytes after the header's
            // start being the address and its own header; without a matching request, the usual
            // block size is assumed.
            return kFrameHeaderSize + (IsBlockRead(request) ? request[6] : kBlockBytes);
        case kReadingReplyStart:
            // Until the length byte has arrived, a plain two-byte reading is assumed, which gives
            // 6 bytes in all.
            return kFrameHeaderSize + (head.size() >= kFrameHeaderSize ? head[3] : kReadingSize);
    }
    return 0;
}

std::string FrameDecoder::ModeName(std::uint8_t cmd) const {
    std::string name;
    if (!modeNames_.Lookup(cmd, name)) name = "cmd " + HexWord(cmd, 2);
    return name;
}

std::string FrameDecoder::DescribeSent(ByteSpan frame) const {
    if (frame.empty() || frame[0] != kFrameStart) return "bytes outside a frame";
    if (frame.size() < kFrameHeaderSize) return "frame cut short, " + CountText(frame.size());
    const std::uint8_t cmd = frame[1];
    const std::uint8_t sub = frame[2];
    const ByteSpan data = frame.subspan(kFrameHeaderSize);
    // Past this check, data holds exactly the len bytes the header announced, so the branches
    // below need only compare data.size().
    if (data.size() != frame[3]) {
        return "frame cut short, " + std::to_string(frame.size()) + " of " +
               std::to_string(kFrameHeaderSize + frame[3]) + " bytes";
    }

    if (cmd == kCmdProbe && sub == 0x00 && data.empty()) return "probe";
    if (cmd == kCmdMemory && sub == kSubBlockRead) {
        // The exact length guards the read of data[2], the byte count, which is mentioned only
        // when it differs from the usual block size.
        if (data.size() != kBlockReadLength) return Malformed("block read", data.size());
        std::string name = "block read " + HexWord(Address(data), 4);
        if (data[2] != kBlockBytes) name += ", " + CountText(data[2]);
        return name;
    }
    if (cmd == kCmdMemory && sub == kSubMemoryWrite) {
        // The address is part of the data, so a write with len 10 is reported as 8 bytes.
        if (data.size() < kAddressSize) return Malformed("memory write", data.size());
        return "memory write " + HexWord(Address(data), 4) + ", " +
               CountText(data.size() - kAddressSize);
    }
    if (cmd == kModeSqlRssi && data.empty()) {
        if (sub == kSubSqlReading) return "squelch reading query";
        if (sub == kSubRssiReading) return "signal-strength reading query";
    }
    // Tested ahead of the settings because these two sub-commands mean the same in whatever mode
    // cmd names.
    if (sub == kSubTest) return ModeStep("test", data) + " " + ModeName(cmd);
    if (sub == kSubPtt) return ModeStep("PTT", data) + " " + ModeName(cmd);
    return ModeName(cmd) + ": " + DescribeSetting(cmd, sub, data);
}

std::string FrameDecoder::DescribeSetting(std::uint8_t cmd, std::uint8_t sub, ByteSpan data) const {
    // The shared sub-commands are recognised only with their proper data size. Others fall through
    // to the table and then to the raw form: sub 0x0F with data FF 00 reads "sub 0x0F 0x00FF
    // (255)".
    if (sub == kSubFreq && data.size() == kFreqPointSize) {
        const std::uint32_t word = LittleEndian(data);
        if (const auto units = BcdToUnits(word)) return "frequency " + FormatMHz(*units) + " MHz";
        return "frequency " + HexWord(word, 8) + ", not BCD";
    }
    if (sub == kSubSide && data.size() == 1) {
        if (data[0] == 1) return "receiver side right";
        if (data[0] == 0) return "receiver side left";
        return "receiver side " + HexWord(data[0], 2);
    }
    if (sub == kSubBandwidth && data.size() == 1) {
        if (data[0] == 0x00) return "bandwidth wide";
        if (data[0] == 0xFF) return "bandwidth narrow";
        return "bandwidth " + HexWord(data[0], 2);
    }
    for (const SettingName& setting : kSettingNames) {
        if (setting.cmd == cmd && setting.sub == sub) {
            return std::string(setting.name) + " " + ValueText(data);
        }
    }
    return "sub " + HexWord(sub, 2) + " " + ValueText(data);
}

std::string FrameDecoder::DescribeReply(ByteSpan reply, ByteSpan request) const {
    if (reply.empty()) return "nothing";
    const std::size_t expected = ReplySize(reply, request);
    if (expected == 0) return "unexpected reply";
    // Past this line the reply holds at least its four header bytes, since each known size
    // includes them; the indexing below relies on it.
    if (reply.size() < expected) return DescribeShortReply(reply.size(), expected);

    switch (reply[0]) {
        case kAck[0]:
            // Only the first byte has matched so far; the comparison covers all four.
            return std::equal(kAck.begin(), kAck.end(), reply.begin()) ? "acknowledgement"
                                                                       : "damaged acknowledgement";
        case kBlockReplyStart: {
            if (reply[1] != kCmdMemory) return "unexpected reply";
            const std::uint16_t address = Address(reply.subspan(2, kAddressSize));
            std::string name = "block " + HexWord(address, 4);
            // A block from another address than the requested one shows both, as in "block 0x0100
            // (0x0080 asked)".
            if (IsBlockRead(request) && Address(request.subspan(kFrameHeaderSize)) != address) {
                name += " (" + HexWord(Address(request.subspan(kFrameHeaderSize)), 4) + " asked)";
            }
            return name;
        }
        case kReadingReplyStart: {
            const ByteSpan value = reply.subspan(kFrameHeaderSize);
            std::string what = "reading";
            if (reply[1] == kModeSqlRssi && reply[2] == kSubSqlReading) what = "squelch reading";
            if (reply[1] == kModeSqlRssi && reply[2] == kSubRssiReading) {
                what = "signal-strength reading";
            }
            return what + " " + ValueText(value);
        }
    }
    return "unexpected reply";
}

// Needs only the two counts: a reading that stops after 3 bytes gives "short reply 3 of 6 bytes".
std::string FrameDecoder::DescribeShortReply(std::size_t got, std::size_t expected) {
    return "short reply " + std::to_string(got) + " of " + std::to_string(expected) + " bytes";
}

}  // namespace dp
