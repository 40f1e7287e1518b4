// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command frames and transactions.
//
// Frame: 'W' (0x57) | cmd u8 | sub u8 | len u8 | data[len]   (multi-byte data little-endian)
// Every frame of a transaction is answered by the 4-byte acknowledgement kAck.
#include <array>
#include <cstdint>
#include <optional>

#include "link/Radio.h"
#include "link/ReplyShape.h"
#include "link/WireFrames.h"

namespace dp {

// Sub-commands shared by the test modes.
constexpr std::uint8_t kSubFreq = 0x00;       // 4 bytes: a FreqBlock point
constexpr std::uint8_t kSubSide = 0x0E;       // 1 byte: 1 right, 0 left
constexpr std::uint8_t kSubBandwidth = 0x0F;  // 1 byte: 0x00 wide, 0xFF narrow
constexpr std::uint8_t kSubTest = 0xFD;       // 1 byte: 0x00 start, 0xFF end
constexpr std::uint8_t kSubPtt = 0xFE;        // 1 byte: 0x00 start, 0xFF end
constexpr std::uint8_t kSubMemWrite = 0xFF;   // rewritten to cmd 0xFF, sub 0x00 when sent

struct CommandRecord {
    std::uint8_t cmd = 0;
    std::uint8_t sub = 0;
    std::uint8_t len = 0;  // 0..10
    std::array<std::uint8_t, 10> data{};
};

enum class ExchangeOutcome {
    NotSent,     // the frame did not go out whole
    Unanswered,  // sent, but no acknowledgement (the radio may still have acted on it)
    Acknowledged,
};
// One round trip outside any transaction: purge both queues, write the frame, read the
// 4-byte answer. Prompt, LinkStatus and CurrentMode are untouched.
ExchangeOutcome ExchangeRecord(SerialPort& port, const CommandRecord& record);
// The same, telling in `failure` (cause, bytes) why it was not acknowledged.
ExchangeOutcome ExchangeRecord(SerialPort& port, const CommandRecord& record, LinkFailure& failure);

// Sends records[0..n-1] as one transaction under LockExchange; returns (and stores) the new
// LinkStatus, and beside it LastFailure: the record (n of N), and why. A record that finds the
// port gone reopens it by name once and is sent again. Records with sub 0xFF are rewritten in
// place to cmd 0xFF, sub 0x00. Every test or PTT start that goes out joins OutstandingStarts
// until its end is acknowledged.
LinkStatusCode SendCommandRecords(Radio& radio, CommandRecord* records, int n);
// True when no test mode is active or cmd is the active one; else shows the conflict message.
bool CheckModeConflict(Radio& radio, std::uint8_t cmd);

LinkStatusCode SendFreqRecord(Radio& radio, std::uint8_t cmd, std::uint16_t freqOffset);
LinkStatusCode SendSideRecord(Radio& radio, std::uint8_t cmd, std::uint8_t side);
LinkStatusCode SendBandwidthRecord(Radio& radio, std::uint8_t cmd, std::uint8_t value);
LinkStatusCode SendTestRecord(Radio& radio, std::uint8_t cmd, std::uint8_t value);
LinkStatusCode SendPttStart(Radio& radio, std::uint8_t cmd);
LinkStatusCode SendPttEnd(Radio& radio, std::uint8_t cmd);
LinkStatusCode SendImageRecord(Radio& radio, std::uint8_t cmd, std::uint8_t sub, std::uint8_t len,
                               std::uint16_t imageAddress);
LinkStatusCode SendFreqBlockRecord(Radio& radio, std::uint8_t cmd, std::uint8_t sub,
                                   std::uint8_t len, std::uint16_t freqOffset);

// Measurement query 'W', cmd, sub, 0x00 sent straight to the port (purge first); outside any
// transaction: Prompt, LinkStatus and CurrentMode are untouched.
struct MeasurementReply {
    bool acknowledged = false;  // the bare acknowledgement: the radio has no value to give
    std::uint16_t value = 0;    // the reading, low byte first on the wire (when !acknowledged)
};
// nullopt when there is no usable port, or when the answer is cut short (fewer than 4 bytes, or
// a reading without both value bytes): a zeroed buffer is no measurement. With `shape` (kept by
// the caller over a run of queries), a reading is also checked for stray bytes: one out of the
// shape of the earlier readings, or followed by more bytes, is asked again twice at most and
// then is nullopt too, `shifted` (when given) set.
std::optional<MeasurementReply> QueryMeasurement(SerialPort& port, std::uint8_t cmd,
                                                 std::uint8_t sub, ReplyShape* shape = nullptr,
                                                 bool* shifted = nullptr);
// The same query on the radio's port under its exchange lock, so that it never interleaves with
// a record another thread sends; nullopt when the radio has no port.
std::optional<MeasurementReply> QueryRadioMeasurement(Radio& radio, std::uint8_t cmd,
                                                      std::uint8_t sub);

}  // namespace dp
