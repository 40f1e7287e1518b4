// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/RadioModel.h"

#include <algorithm>

#include "data/HexText.h"
#include "sim/Readings.h"
#include "sim/TestSetModel.h"

namespace sim {
namespace {

// Plays the radio's side of a serial protocol: bytes go in through Receive, are gathered in
// pending_ until a frame is complete, and Execute turns the frame into a memory access, a test
// mode change or a reading. Replies collect in output_ until TakeOutput fetches them. Test mode
// frames update state_, which decides whether later measurement queries get a value, and an
// attached test set is told of each such frame. Configured faults can suppress or damage replies,
// counted by frame or by acknowledgement.
constexpr std::size_t kBlockReadDataSize = 3;      // address lo, hi, byte count
constexpr std::size_t kMemoryWriteHeaderSize = 2;  // address lo, hi

bool Contains(const std::vector<int>& frames, int frame) {
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

bool IsTestModeCmd(std::uint8_t cmd) {
    return std::find(kTestModeCmds.begin(), kTestModeCmds.end(), cmd) != kTestModeCmds.end();
}

std::uint16_t Address(std::uint8_t lo, std::uint8_t hi) {
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

}  // namespace

RadioModel::RadioModel() : RadioModel(Faults{}) {}

RadioModel::RadioModel(Faults faults) : faults_(faults) {}

// The gap is measured between calls, so bytes passed together share one time and never time out
// among themselves. An empty call can drop a stale half frame but does not extend its life. now_
// is set before the bytes are accepted because executing a frame hands it to the test set.
void RadioModel::Receive(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    if (!pending_.empty() && now - lastByte_ > kHalfFrameTimeout) {
        trace_.push_back(dp::HexBytes(pending_) + " (incomplete, dropped)");
        pending_.clear();
    }
    now_ = now;
    for (std::uint8_t byte : bytes) Accept(byte);
    if (!bytes.empty()) lastByte_ = now;
}

// The start value is special only while nothing is pending; inside a frame it is ordinary data.
void RadioModel::Accept(std::uint8_t byte) {
    if (pending_.empty() && byte != kFrameStart) return;  // not a frame start: skipped
    pending_.push_back(byte);
    if (FrameComplete()) {
        Execute();
        pending_.clear();
    }
}

// The header must be in before its length byte at index 3 may be read. A length of 0 completes the
// frame with the header itself. Equality is enough because Accept tests after every byte.
bool RadioModel::FrameComplete() const {
    return pending_.size() >= kFrameHeaderSize && pending_.size() == kFrameHeaderSize + pending_[3];
}

std::vector<std::uint8_t> RadioModel::TakeOutput() {
    std::vector<std::uint8_t> out;
    out.swap(output_);
    return out;
}

// Null when the setting has not been received. The pointer leads into state_.settings, so a later
// test mode frame may invalidate it.
const std::vector<std::uint8_t>* RadioModel::LastSetting(std::uint8_t cmd, std::uint8_t sub) const {
    const std::uint16_t key = static_cast<std::uint16_t>(cmd << 8 | sub);
    for (const auto& [k, data] : state_.settings) {
        if (k == key) return &data;
    }
    return nullptr;
}

void RadioModel::SetSignalLevel(int level) { signalLevel_ = std::clamp(level, 0, kMaxSignalLevel); }

// Frames are counted even when the radio is silent, so fault positions refer to frames received,
// starting at 1. With stopAfter at 3, frames 1 to 3 are handled and the fourth is not; 0 turns
// this off.
void RadioModel::Execute() {
    ++framesReceived_;
    const std::uint8_t cmd = pending_[1];
    const std::uint8_t sub = pending_[2];
    // A view into pending_, valid only until Accept clears it after this call; whatever must last
    // has to be copied.
    const std::span<const std::uint8_t> data(pending_.data() + kFrameHeaderSize, pending_[3]);

    // A silent or stopped radio neither carries out nor answers anything.
    const bool stopped = faults_.stopAfter > 0 && framesReceived_ > faults_.stopAfter;
    std::vector<std::uint8_t> reply;
    if (!faults_.silent && !stopped) {
        if (cmd == kCmdMemory && sub == kSubBlockRead) {
            reply = BlockRead(data);
        } else if (cmd == kCmdMemory && sub == kSubMemoryWrite) {
            // Only a query without data counts as a measurement; the same sub with data falls
            // through to the branches below.
            reply = MemoryWrite(data);
        } else if (cmd == kCmdMeasure && data.empty() &&
                   (sub == kSubSquelchQuery || sub == kSubRssiQuery)) {
            reply = Measurement(sub);
        } else if (IsTestModeCmd(cmd)) {
            reply = TestModeFrame(cmd, sub, data);
        } else {
            reply = Acknowledgement();  // the probe, and commands this firmware ignores
        }
    }
    // Line faults come after execution: a muted write has still changed the memory, as when only
    // the answer is lost. The trace shows the reply as altered.
    reply = WithLineFaults(std::move(reply));
    trace_.push_back(dp::HexBytes(pending_) + " -> " +
                     (reply.empty() ? std::string("-") : dp::HexBytes(reply)));
    output_.insert(output_.end(), reply.begin(), reply.end());
}

// A request of the wrong size gets no reply. lo 0x80 and hi 0x1F start at 0x1F80, and the 16-bit
// address wraps from 0xFFFF to 0. A count of 0 returns the header alone.
std::vector<std::uint8_t> RadioModel::BlockRead(std::span<const std::uint8_t> data) const {
    if (data.size() != kBlockReadDataSize) return {};
    const std::uint8_t lo = data[0];
    const std::uint8_t hi = data[1];
    const std::uint8_t count = data[2];
    std::vector<std::uint8_t> reply{kBlockReplyStart, kSubBlockRead, lo, hi};
    std::uint16_t address = Address(lo, hi);
    for (int i = 0; i < count; ++i) reply.push_back(memory_[address++]);
    if (faults_.shortReplies) reply.pop_back();  // one byte short of a full reply
    return reply;
}

std::vector<std::uint8_t> RadioModel::MemoryWrite(std::span<const std::uint8_t> data) {
    if (data.size() < kMemoryWriteHeaderSize) return {};
    std::uint16_t address = Address(data[0], data[1]);
    // The lost write is acknowledged like a good one, so only reading back reveals it. Just the
    // start address is compared, not the range covered.
    if (address == faults_.lostWriteAt) return Acknowledgement();
    for (std::uint8_t b : data.subspan(kMemoryWriteHeaderSize)) memory_[address++] = b;
    return Acknowledgement();
}

std::vector<std::uint8_t> RadioModel::TestModeFrame(std::uint8_t cmd, std::uint8_t sub,
                                                    std::span<const std::uint8_t> data) {
    // Stored first, so the test set sees this frame as the last setting, even if its data has the
    // wrong size to update the fields below.
    RememberSetting(static_cast<std::uint16_t>(cmd << 8 | sub), data);
    if (sub == kSubFrequency && data.size() == state_.freq.size()) {
        std::copy(data.begin(), data.end(), state_.freq.begin());
    } else if (sub == kSubSide && !data.empty()) {
        state_.side = data[0];
    } else if (sub == kSubBandwidth && !data.empty()) {
        state_.bandwidth = data[0];
    } else if ((sub == kSubTest || sub == kSubPtt) && !data.empty()) {
        if (data[0] == kModeStart) {
            // The latest start wins: the firmware follows the computer.
            state_.mode = cmd;
            // Starting through the test sub also unkeys a transmitter left on by an earlier start.
            state_.ptt = sub == kSubPtt;
        } else if (data[0] == kModeEnd && state_.mode == cmd) {
            // An end only ends the mode it names.
            state_.mode = 0;
            state_.ptt = false;
        }
    }
    if (testSet_) testSet_->RadioChanged(state_, now_);
    return Acknowledgement();
}

std::vector<std::uint8_t> RadioModel::Measurement(std::uint8_t sub) {
    // Readings need the measuring mode, started and unkeyed. Otherwise, or with neither a test set
    // nor a signal level, the query gets a plain acknowledgement.
    const bool inMode = state_.mode == kCmdMeasure && !state_.ptt;
    const bool measuring = inMode && (testSet_ || signalLevel_ > 0);
    if (!measuring) return Acknowledgement();  // no value to give
    std::uint16_t value = 0;
    if (testSet_) {
        value =
            sub == kSubSquelchQuery ? testSet_->SquelchReading(now_) : testSet_->RssiReading(now_);
    } else {
        const ReceiverSetup setup{DecodeBcdFrequency(state_.freq), state_.side, state_.bandwidth,
                                  signalLevel_};
        value = sub == kSubSquelchQuery ? SquelchReading(setup) : RssiReading(setup);
    }
    // Value goes low byte first: 0x0123 is sent as 0x23, 0x01.
    return {kReadingReplyStart,
            kCmdMeasure,
            sub,
            kReadingSize,
            static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>(value >> 8)};
}

std::vector<std::uint8_t> RadioModel::Acknowledgement() {
    ++acksSent_;
    std::vector<std::uint8_t> ack(kAcknowledgement.begin(), kAcknowledgement.end());
    // With corruptAckEvery at 3, the 3rd, 6th and so on are damaged. Inverting all bits guarantees
    // a wrong last byte. The count includes acknowledgements that a line fault later mutes or
    // replaces.
    if (faults_.corruptAckEvery > 0 && acksSent_ % faults_.corruptAckEvery == 0) {
        ack.back() ^= 0xFF;
    }
    return ack;
}

// Precedence matters: no reply stays no reply, muting beats the other faults, and stray bytes are
// added after the swap to a negative acknowledgement, so they can surround it.
std::vector<std::uint8_t> RadioModel::WithLineFaults(std::vector<std::uint8_t> reply) const {
    const int frame = framesReceived_;
    if (reply.empty()) return reply;
    if (Contains(faults_.muteAt, frame)) return {};
    if (Contains(faults_.nakAt, frame))
        reply.assign(kNegativeAcknowledgement.begin(), kNegativeAcknowledgement.end());
    if (Contains(faults_.strayBeforeAt, frame) ||
        (faults_.strayBeforeEvery > 0 && frame % faults_.strayBeforeEvery == 0))
        reply.insert(reply.begin(), kStrayBytes.begin(), kStrayBytes.end());
    if (Contains(faults_.strayAfterAt, frame))
        reply.insert(reply.end(), kStrayBytes.begin(), kStrayBytes.end());
    return reply;
}

// Each key appears once: a repeat overwrites the data in place and keeps its position. lastSetting
// moves even when the data is unchanged.
void RadioModel::RememberSetting(std::uint16_t key, std::span<const std::uint8_t> data) {
    state_.lastSetting = key;
    for (auto& [k, value] : state_.settings) {
        if (k == key) {
            value.assign(data.begin(), data.end());
            return;
        }
    }
    state_.settings.emplace_back(key, std::vector<std::uint8_t>(data.begin(), data.end()));
}

}  // namespace sim
