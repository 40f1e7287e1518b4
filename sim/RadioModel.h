#pragma once
// The virtual radio's firmware: bytes in, bytes out. Written from the protocol description
// alone; it shares no frame code with the computer side.
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

class RadioModel {
public:
    using Clock = std::chrono::steady_clock;

    struct Faults {
        bool silent = false;        // never answers
        bool shortReplies = false;  // block-read replies of 11 bytes
        int corruptAckEvery = 0;    // every K-th acknowledgement has a wrong byte (0: never)
        int stopAfter = 0;          // answers only the first N frames (0: no limit)
    };

    // What the last test-mode frames set, for tests and the trace.
    struct TestState {
        std::uint8_t mode = 0;         // cmd of the started test/PTT mode; 0 when none
        bool ptt = false;
        std::array<std::uint8_t, 4> freq{};  // last frequency point (packed BCD, as sent)
        std::uint8_t side = 0;
        std::uint8_t bandwidth = 0;
        // last data of every (cmd, sub) setting frame, key cmd << 8 | sub
        std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> settings;
    };

    RadioModel();
    explicit RadioModel(Faults faults);

    // Bytes from the computer at time `now`; replies are queued for TakeOutput.
    void Receive(std::span<const std::uint8_t> bytes, Clock::time_point now);
    void Receive(std::span<const std::uint8_t> bytes) { Receive(bytes, Clock::now()); }
    // Reply bytes produced so far (removed from the queue).
    std::vector<std::uint8_t> TakeOutput();

    std::array<std::uint8_t, 65536>& Memory() { return memory_; }
    const std::array<std::uint8_t, 65536>& Memory() const { return memory_; }
    const TestState& State() const { return state_; }
    const std::vector<std::uint8_t>* LastSetting(std::uint8_t cmd, std::uint8_t sub) const;
    void SetSignalLevel(int level);  // drives the measurement readings
    int FramesReceived() const { return framesReceived_; }
    // One line per completed frame: frame bytes and reply, in hex.
    std::vector<std::string>& Trace() { return trace_; }

private:
    // implementation-defined members follow (parser state, counters)
public:
    struct Parser;

private:
    Faults faults_;
    std::array<std::uint8_t, 65536> memory_{};
    TestState state_;
    std::vector<std::uint8_t> pending_;
    Clock::time_point lastByte_{};
    std::vector<std::uint8_t> output_;
    int framesReceived_ = 0;
    int acksSent_ = 0;
    int signalLevel_ = 50;
    std::vector<std::string> trace_;
};

}  // namespace sim
