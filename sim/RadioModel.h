// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The virtual radio's firmware: bytes in, bytes out. Written from the protocol description
// alone; it shares no frame code with the computer side.
//
// Wire layout of every frame from the computer (all multi-byte data little-endian):
//   byte 0   'W' (0x57)
//   byte 1   cmd
//   byte 2   sub
//   byte 3   len, number of data bytes (0..255)
//   byte 4.. len data bytes
// Bytes before a 'W' are skipped; a frame that stops half-way is dropped once 50 ms pass
// without a byte.
//
// What the firmware does with a completed frame:
//   probe          cmd 00 sub 00 len 0             -> acknowledgement
//   block read     cmd FF sub FF len 3: lo hi n    -> 'R' FF lo hi, then n memory bytes
//   memory write   cmd FF sub 00 len n+2: lo hi .. -> bytes written, then acknowledgement
//   test mode      cmd 20/30/40/41/42, any sub     -> acknowledgement; state kept
//   measurement    cmd 42 sub 21/22 len 0          -> 'V' 42 sub 02 value-lo value-hi while
//                                                     test mode 42 runs and a signal is set
//                                                     (with a test set attached: always while
//                                                     the mode runs), otherwise the
//                                                     acknowledgement
//   anything else                                  -> acknowledgement, otherwise ignored
//                                                     (firmware that does not know a command
//                                                     confirms it and does nothing)
// A block read or memory write whose len cannot hold its address is malformed: it is not
// carried out and not answered, so the computer never takes it for a done transfer.
// Addresses are 16-bit: a transfer that runs past 0xFFFF continues at 0x0000.
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sim {

inline constexpr std::array<std::uint8_t, 4> kAcknowledgement{0x06, 0x41, 0x43, 0x4B};
inline constexpr std::uint8_t kFrameStart = 'W';
inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::chrono::milliseconds kHalfFrameTimeout{50};

inline constexpr std::uint8_t kCmdProbe = 0x00;
inline constexpr std::uint8_t kCmdMemory = 0xFF;
inline constexpr std::uint8_t kSubBlockRead = 0xFF;
inline constexpr std::uint8_t kSubMemoryWrite = 0x00;
inline constexpr std::uint8_t kBlockReplyStart = 'R';

inline constexpr std::array<std::uint8_t, 5> kTestModeCmds{0x20, 0x30, 0x40, 0x41, 0x42};
inline constexpr std::uint8_t kSubFrequency = 0x00;  // 4 bytes packed BCD, 10 Hz units
inline constexpr std::uint8_t kSubSide = 0x0E;       // 1 right receiver side, 0 left
inline constexpr std::uint8_t kSubBandwidth = 0x0F;  // 0x00 wide, 0xFF narrow
inline constexpr std::uint8_t kSubTest = 0xFD;       // 0x00 start, 0xFF end
inline constexpr std::uint8_t kSubPtt = 0xFE;        // 0x00 start, 0xFF end
inline constexpr std::uint8_t kModeStart = 0x00;
inline constexpr std::uint8_t kModeEnd = 0xFF;

inline constexpr std::uint8_t kCmdMeasure = 0x42;
inline constexpr std::uint8_t kSubSquelchQuery = 0x21;
inline constexpr std::uint8_t kSubRssiQuery = 0x22;
inline constexpr std::uint8_t kReadingReplyStart = 'V';
inline constexpr std::uint8_t kReadingSize = 0x02;

// What the line faults put on the wire: a refusal in the acknowledgement's form, and stray
// bytes that begin like the block-read answer, so that a reader that looks for its start
// byte alone is misled.
inline constexpr std::array<std::uint8_t, 4> kNegativeAcknowledgement{0x15, 0x4E, 0x41, 0x4B};
inline constexpr std::array<std::uint8_t, 3> kStrayBytes{0x52, 0x00, 0x57};
class TestSetModel;

class RadioModel {
public:
    using Clock = std::chrono::steady_clock;

    struct Faults {
        bool silent = false;        // never answers
        bool shortReplies = false;  // block-read replies of 11 bytes
        int corruptAckEvery = 0;    // every K-th acknowledgement has a wrong byte (0: never)
        int stopAfter = 0;          // answers only the first N frames (0: no limit)
        // A memory write addressed at this address is acknowledged but not kept (-1: none),
        // as a radio whose memory cell no longer takes a write.
        int lostWriteAt = -1;
        // Line faults at given frames (counted from 1, every frame the firmware completed):
        // the frame is carried out, then its answer is a negative acknowledgement, nothing, or
        // the answer with stray bytes before or after it, as from a noisy line or a radio that
        // was still talking.
        std::vector<int> nakAt{};
        std::vector<int> muteAt{};
        std::vector<int> strayBeforeAt{};
        std::vector<int> strayAfterAt{};
        int strayBeforeEvery = 0;  // every K-th answer has stray bytes before it (0: never)
    };

    // What the last test-mode frames set, for tests and the trace.
    struct TestState {
        std::uint8_t mode = 0;               // cmd of the started test/PTT mode; 0 when none
        bool ptt = false;                    // the mode was started with sub 0xFE (transmitting)
        std::array<std::uint8_t, 4> freq{};  // last frequency point (packed BCD, as sent)
        std::uint8_t side = 0;
        std::uint8_t bandwidth = 0;
        // last data of every (cmd, sub) setting frame, key cmd << 8 | sub
        std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> settings;
        std::uint16_t lastSetting = 0;  // key of the latest test-mode frame
    };

    RadioModel();
    explicit RadioModel(Faults faults);

    // Bytes from the computer at time `now`; replies are queued for TakeOutput. An empty span
    // only lets time pass (a half frame older than kHalfFrameTimeout is dropped).
    void Receive(std::span<const std::uint8_t> bytes, Clock::time_point now);
    void Receive(std::span<const std::uint8_t> bytes) { Receive(bytes, Clock::now()); }
    // Reply bytes produced so far (removed from the queue).
    std::vector<std::uint8_t> TakeOutput();

    std::array<std::uint8_t, 65536>& Memory() { return memory_; }
    const std::array<std::uint8_t, 65536>& Memory() const { return memory_; }
    const TestState& State() const { return state_; }
    const std::vector<std::uint8_t>* LastSetting(std::uint8_t cmd, std::uint8_t sub) const;
    // Drives the measurement readings; clamped to 0..kMaxSignalLevel, 0 means no signal.
    void SetSignalLevel(int level);
    int SignalLevel() const { return signalLevel_; }
    static constexpr int kMaxSignalLevel = 255;
    // A test set on the radio's connectors (not owned; null: none): it hears of every
    // test-mode frame, and its generator drives the SQL and RSSI readings instead of the
    // signal level.
    void AttachTestSet(TestSetModel* testSet) { testSet_ = testSet; }
    int FramesReceived() const { return framesReceived_; }
    // One line per completed frame: frame bytes and reply, in hex ("57 00 00 00 -> 06 41 43
    // 4B"; "-> -" when nothing was answered); also one line per dropped half frame. The owner
    // may clear it after writing the lines out.
    std::vector<std::string>& Trace() { return trace_; }

private:
    void Accept(std::uint8_t byte);
    void Execute();
    // Each returns the reply bytes of one frame (empty: no answer).
    std::vector<std::uint8_t> BlockRead(std::span<const std::uint8_t> data) const;
    std::vector<std::uint8_t> MemoryWrite(std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> TestModeFrame(std::uint8_t cmd, std::uint8_t sub,
                                            std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> Measurement(std::uint8_t sub);
    std::vector<std::uint8_t> Acknowledgement();
    std::vector<std::uint8_t> WithLineFaults(std::vector<std::uint8_t> reply) const;
    void RememberSetting(std::uint16_t key, std::span<const std::uint8_t> data);
    bool FrameComplete() const;

    Faults faults_;
    std::array<std::uint8_t, 65536> memory_{};
    TestState state_;
    std::vector<std::uint8_t> pending_;  // the frame being received, from its 'W'
    Clock::time_point lastByte_{};
    std::vector<std::uint8_t> output_;
    int framesReceived_ = 0;
    int acksSent_ = 0;
    int signalLevel_ = 50;
    TestSetModel* testSet_ = nullptr;
    Clock::time_point now_{};  // the time of the bytes being taken in
    std::vector<std::string> trace_;
};

}  // namespace sim
