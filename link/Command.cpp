// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Command.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "link/Exchange.h"
#include "link/TestModes.h"
#include "link/WireFrames.h"

namespace dp {

namespace {

// Sends command records to the radio over the serial port and reads measurements back. The small
// senders each build one record and pass it to SendCommandRecords, which holds the exchange lock
// for the whole list, refuses a command that conflicts with the running mode, and has each record
// acknowledged before the next goes out. The result lands in the link status, the prompts and
// CurrentMode, while OutstandingStarts separately keeps the starts whose end is not yet
// acknowledged. Measurement queries from a Radio take the same lock but leave status and prompts
// alone.
constexpr const char* kBusyPrompt = "……";
constexpr const char* kNoPortPrompt = "Please select port";
constexpr const char* kCommErrorPrompt = "Communication error";
constexpr const char* kCompletePrompt = "Complete";
constexpr const char* kModeConflictFormat = "请先结束PTT或开始命令: %s";

std::string FormatModeConflict(const std::string& modeName) {
    // The name is spliced in by hand, so the format must contain "%s"; the + 2 steps over those
    // two characters.
    const std::string_view format = kModeConflictFormat;
    const std::size_t at = format.find("%s");
    return std::string(format.substr(0, at)) + modeName + std::string(format.substr(at + 2));
}

// Every return of SendCommandRecords passes through here. The default argument clears the failure
// of an earlier call when this one succeeds.
LinkStatusCode Finish(Radio& radio, LinkStatusCode status, LinkFailure failure = {}) {
    radio.link.LinkStatus = status;
    radio.link.LastFailure = std::move(failure);
    return status;
}

// The displayed mode is dropped, but OutstandingStarts is left alone: a start whose
// acknowledgement was lost must still be known as possibly running. The description is made before
// the failure is moved away.
LinkStatusCode FailExchange(Radio& radio, LinkFailure failure) {
    radio.ui.SetPrompt(kCommErrorPrompt);
    radio.ui.SetPromptDetail(DescribeLinkFailure(failure));
    radio.ui.SetPtt("");
    radio.link.CurrentMode = 0;
    return Finish(radio, kLinkCommError, std::move(failure));
}

LinkFailure RecordFailure(const CommandRecord& record, int index, int total) {
    LinkFailure failure;
    // A memory write is named by its address; a test-mode record by its cmd and sub.
    const bool memoryWrite =
        record.cmd == kCmdMemory && record.sub == kSubMemoryWrite && record.len >= kAddressSize;
    // The address is stored low byte first: data 0x34, 0x12 gives 0x1234. For any other record the
    // field carries cmd in the high byte and sub in the low one, so cmd 0x12 with sub 0x03 gives
    // 0x1203.
    failure.step = memoryWrite ? LinkFailure::Step::Record : LinkFailure::Step::ModeRecord;
    failure.address = memoryWrite
                          ? static_cast<std::uint16_t>(record.data[0] | (record.data[1] << 8))
                          : static_cast<std::uint16_t>(record.cmd << 8 | record.sub);
    failure.index = index;
    failure.total = total;
    return failure;
}

// The length is tested before data[0] is looked at, since a record without data has no value to
// compare.
bool IsModeRecord(const CommandRecord& record, std::uint8_t value) {
    return (record.sub == kSubTest || record.sub == kSubPtt) && record.len > 0 &&
           record.data[0] == value;
}

// A start that went out may be acted on even when its acknowledgement is lost; only an
// acknowledged end of the same kind lets it go. A start sent again becomes the newest.
void TrackOutstandingStart(LinkState& link, const CommandRecord& record, ExchangeOutcome outcome) {
    if (outcome == ExchangeOutcome::NotSent) return;
    const bool start = IsModeRecord(record, kTestStart);
    const bool ended = outcome == ExchangeOutcome::Acknowledged && IsModeRecord(record, kTestEnd);
    if (!start && !ended) return;
    std::vector<StartRecord>& starts = link.OutstandingStarts;
    // Both cmd and sub must match, so a PTT end does not release a test start of the same cmd.
    // Erasing before adding keeps one entry for each pair and moves a repeated start to the back.
    const StartRecord kind{record.cmd, record.sub};
    starts.erase(std::remove(starts.begin(), starts.end(), kind), starts.end());
    if (start) starts.push_back(kind);
}

// Looks at the last record of a list alone, and only after the whole list was acknowledged. A
// first byte that is neither start nor end leaves the mode as it was.
void TrackMode(Radio& radio, const CommandRecord& last) {
    if (last.sub != kSubTest && last.sub != kSubPtt) return;
    if (last.len == 0) return;  // no first data byte: neither a start nor an end
    if (last.data[0] == kTestStart) {
        radio.link.CurrentMode = last.cmd;
        std::string name;
        radio.link.ModeNames.Lookup(last.cmd, name);
        radio.ui.SetPtt(name);
    } else if (last.data[0] == kTestEnd) {
        radio.link.CurrentMode = 0;
        radio.ui.SetPtt("");
    }
}

// Buffer offsets wrap at the buffer's end, as every other buffer access does.
template <std::size_t N>
CommandRecord RecordFromBuffer(std::uint8_t cmd, std::uint8_t sub, std::uint8_t len,
                               const std::array<std::uint8_t, N>& buffer, std::uint16_t offset) {
    CommandRecord record{cmd, sub, len, {}};
    // The copy stops at the record's capacity, but record.len keeps the requested length, so
    // ExchangeRecord refuses an oversized request instead of sending it shortened. As an example
    // of the wrap, a 16-byte buffer read from offset 14 for 4 bytes gives bytes 14, 15, 0 and 1.
    const std::size_t copied = std::min<std::size_t>(len, record.data.size());
    for (std::size_t i = 0; i < copied; ++i) record.data[i] = buffer[(offset + i) % N];
    return record;
}

// Takes the record by value because SendCommandRecords may rewrite cmd and sub in place; the
// caller's record stays untouched.
LinkStatusCode SendOne(Radio& radio, CommandRecord record) {
    return SendCommandRecords(radio, &record, 1);
}

LinkStatusCode SendByteRecord(Radio& radio, std::uint8_t cmd, std::uint8_t sub,
                              std::uint8_t value) {
    return SendOne(radio, CommandRecord{cmd, sub, 1, {value}});
}

}  // namespace

ExchangeOutcome ExchangeRecord(SerialPort& port, const CommandRecord& record,
                               LinkFailure& failure) {
    // A len past the data array cannot be framed; it fails like an unanswered frame.
    if (record.len > record.data.size()) {
        failure.cause = LinkFailure::Cause::TimeOut;
        failure.whileSending = true;
        failure.expected = kFrameHeaderSize + record.len;
        return ExchangeOutcome::NotSent;
    }
    // Four header bytes, then exactly len data bytes: a record with len 4 makes a frame of 8
    // bytes.
    std::vector<std::uint8_t> frame{kFrameStart, record.cmd, record.sub, record.len};
    frame.insert(frame.end(), record.data.begin(), record.data.begin() + record.len);

    std::array<std::uint8_t, kAck.size()> answer{};
    // Input left from an earlier exchange is dropped first, or it could be read as the answer to
    // this frame.
    port.Purge();
    // The two failures must stay distinct: after NotSent a start is not tracked, while after
    // Unanswered the radio may have acted on it.
    if (!SendAll(port, frame, failure)) return ExchangeOutcome::NotSent;
    if (!ReceiveAll(port, answer, failure)) return ExchangeOutcome::Unanswered;
    if (answer != kAck) {
        NoteWrongAnswer(answer, failure);
        return ExchangeOutcome::Unanswered;
    }
    return ExchangeOutcome::Acknowledged;
}

ExchangeOutcome ExchangeRecord(SerialPort& port, const CommandRecord& record) {
    LinkFailure ignored;
    return ExchangeRecord(port, record, ignored);
}

// Records are sent in order and the first one that fails ends the call; those before it have
// already been acknowledged and are not undone. The caller's array may come back with cmd and sub
// rewritten.
LinkStatusCode SendCommandRecords(Radio& radio, CommandRecord* records, int n) {
    // Held until return, so no other exchange that takes this lock can come between a frame and
    // its acknowledgement or between two records of the list.
    const std::unique_lock exchange = radio.link.LockExchange();
    radio.ui.SetPrompt(kBusyPrompt);
    const std::shared_ptr<SerialPort> port = radio.link.PortHandle();
    if (!port) {
        radio.ui.SetPrompt(kNoPortPrompt);
        return Finish(radio, kLinkNoPort, LinkFailure::Of(LinkFailure::Cause::NoPort));
    }
    // An empty list has no last record to check or track: nothing to send, nothing changes.
    if (records == nullptr || n <= 0) {
        radio.ui.SetPrompt(kCompletePrompt);
        return Finish(radio, kLinkOk);
    }

    // The rewrite in the loop would replace cmd with kCmdMemory, and both the conflict check and
    // TrackMode need the cmd the caller gave.
    const CommandRecord last = records[n - 1];  // before the memory-write rewrite
    if (!CheckModeConflict(radio, last.cmd))
        return Finish(radio, kLinkModeConflict, LinkFailure::Of(LinkFailure::Cause::ModeConflict));

    const std::string portName = radio.link.PortName();
    for (int i = 0; i < n; ++i) {
        CommandRecord& record = records[i];
        // Done before RecordFailure, which recognises a memory write by the rewritten cmd and sub
        // and can then name its address.
        if (record.sub == kSubMemWrite) {
            record.cmd = kCmdMemory;
            record.sub = kSubMemoryWrite;
        }
        LinkFailure failure = RecordFailure(record, i + 1, n);
        // Every attempt counts for the outstanding start: a start that went out once may be
        // acted on, whatever happens to the retry.
        auto attempt = [&] {
            // A retry starts without the cause left by the attempt before it; step, address and
            // position stay.
            failure.cause = LinkFailure::Cause::None;
            const ExchangeOutcome outcome = ExchangeRecord(*port, record, failure);
            TrackOutstandingStart(radio.link, record, outcome);
            return outcome == ExchangeOutcome::Acknowledged;
        };
        if (!ExchangeReopening(*port, portName, failure, attempt))
            return FailExchange(radio, std::move(failure));
    }

    TrackMode(radio, last);
    radio.ui.SetPrompt(kCompletePrompt);
    return Finish(radio, kLinkOk);
}

// Zero means that no mode is running. The active mode's own cmd passes, which is what lets its end
// record through: with 0x12 active, 0x12 is accepted and 0x13 is refused with a message.
bool CheckModeConflict(Radio& radio, std::uint8_t cmd) {
    const std::uint8_t active = radio.link.CurrentMode;
    if (active == 0 || active == cmd) return true;
    std::string name;
    radio.link.ModeNames.Lookup(active, name);
    radio.ui.ShowMessage(FormatModeConflict(name));
    return false;
}

LinkStatusCode SendFreqRecord(Radio& radio, std::uint8_t cmd, std::uint16_t freqOffset) {
    return SendOne(radio, RecordFromBuffer(cmd, kSubFreq, 4, radio.data.FreqBlock, freqOffset));
}

LinkStatusCode SendSideRecord(Radio& radio, std::uint8_t cmd, std::uint8_t side) {
    return SendByteRecord(radio, cmd, kSubSide, side);
}

LinkStatusCode SendBandwidthRecord(Radio& radio, std::uint8_t cmd, std::uint8_t value) {
    return SendByteRecord(radio, cmd, kSubBandwidth, value);
}

LinkStatusCode SendTestRecord(Radio& radio, std::uint8_t cmd, std::uint8_t value) {
    return SendByteRecord(radio, cmd, kSubTest, value);
}

// Once acknowledged, this makes cmd the current mode, and other commands are refused until a
// matching end or a failed exchange resets it.
LinkStatusCode SendPttStart(Radio& radio, std::uint8_t cmd) {
    return SendByteRecord(radio, cmd, kSubPtt, kTestStart);
}

LinkStatusCode SendPttEnd(Radio& radio, std::uint8_t cmd) {
    return SendByteRecord(radio, cmd, kSubPtt, kTestEnd);
}

// The bytes are copied from the image before SendCommandRecords waits for the lock, so a change
// made to the image during that wait is not sent.
LinkStatusCode SendImageRecord(Radio& radio, std::uint8_t cmd, std::uint8_t sub, std::uint8_t len,
                               std::uint16_t imageAddress) {
    return SendOne(radio, RecordFromBuffer(cmd, sub, len, radio.data.ParamImage, imageAddress));
}

LinkStatusCode SendFreqBlockRecord(Radio& radio, std::uint8_t cmd, std::uint8_t sub,
                                   std::uint8_t len, std::uint16_t freqOffset) {
    return SendOne(radio, RecordFromBuffer(cmd, sub, len, radio.data.FreqBlock, freqOffset));
}

namespace {

// One query and its answer; `header` and `followed` tell of stray bytes.
std::optional<MeasurementReply> QueryOnce(SerialPort& port, std::uint8_t cmd, std::uint8_t sub,
                                          ReplyShape::Header& header, bool& followed) {
    // The length byte is zero because a query carries no data.
    const std::array<std::uint8_t, kFrameHeaderSize> frame{kFrameStart, cmd, sub, 0x00};
    std::array<std::uint8_t, kAck.size()> answer{};
    port.Purge();
    if (port.Write(frame.data(), frame.size()) != frame.size()) return std::nullopt;
    // A reply cut short is no reading: taking the zeroed buffer as a value would show a
    // measurement the radio never made.
    if (port.Read(answer.data(), answer.size()) != answer.size()) return std::nullopt;
    header = answer;
    // The first bytes decide how much follows: a bare acknowledgement is complete and carries no
    // value, anything else is the header of a reading whose bytes are read next.
    if (answer == kAck) {
        followed = port.Waiting() > 0;
        return MeasurementReply{true, 0};
    }
    std::array<std::uint8_t, kReadingSize> reading{};
    if (port.Read(reading.data(), reading.size()) != reading.size()) return std::nullopt;
    followed = port.Waiting() > 0;
    // Low byte first: 0x2C, 0x01 gives 0x012C, which is 300.
    const auto value = static_cast<std::uint16_t>(reading[0] | (reading[1] << 8));
    return MeasurementReply{false, value};
}

// Rereads come on top of the first query: at most three queries, with two pauses of 20 ms between
// them.
constexpr int kQueryRereads = 2;
constexpr std::chrono::milliseconds kQuerySettleTime{20};

}  // namespace

// An empty result has two meanings, told apart by shifted: false when the port was invalid or an
// exchange fell short, true when complete replies came but none was in shape. A failed exchange is
// returned at once; only misshapen replies are asked for again.
std::optional<MeasurementReply> QueryMeasurement(SerialPort& port, std::uint8_t cmd,
                                                 std::uint8_t sub, ReplyShape* shape,
                                                 bool* shifted) {
    if (shifted != nullptr) *shifted = false;
    if (!port.IsValid()) return std::nullopt;
    for (int attempt = 0;; ++attempt) {
        ReplyShape::Header header{};
        bool followed = false;
        const std::optional<MeasurementReply> reply = QueryOnce(port, cmd, sub, header, followed);
        // Without a shape there is nothing to compare with, so the first complete reply is
        // returned even if more bytes followed it.
        if (!reply || shape == nullptr) return reply;
        // The bare acknowledgement has its own fixed shape; only readings teach one.
        const bool inShape = reply->acknowledged || shape->Fits(header, {cmd, sub});
        // Only a reading that fits and has nothing behind it is learned, so a shifted reply cannot
        // become the pattern for later ones.
        if (inShape && !followed) {
            if (!reply->acknowledged) shape->Learn(header, {cmd, sub});
            return reply;
        }
        if (attempt == kQueryRereads) {
            if (shifted != nullptr) *shifted = true;
            return std::nullopt;
        }
        std::this_thread::sleep_for(kQuerySettleTime);
    }
}

// Asks once, with no shape check, so stray bytes are not noticed. The lock keeps the query from
// purging or reading the acknowledgement of a record being sent.
std::optional<MeasurementReply> QueryRadioMeasurement(Radio& radio, std::uint8_t cmd,
                                                      std::uint8_t sub) {
    const std::unique_lock exchange = radio.link.LockExchange();
    const std::shared_ptr<SerialPort> port = radio.link.PortHandle();
    if (!port) return std::nullopt;
    return QueryMeasurement(*port, cmd, sub);
}

}  // namespace dp
