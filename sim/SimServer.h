// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serves the firmware model on the master side of a pseudo-terminal: bytes the computer
// writes go into the model (after their wire time, when a baud rate is set), the model's
// replies go back the same way. Single-threaded, one poll loop.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "sim/PseudoTerminal.h"
#include "sim/RadioModel.h"
#include "sim/TestSetServer.h"
#include "sim/WirePacer.h"

namespace sim {

class SimServer {
public:
    struct Config {
        int baud = 0;
        bool watchStdin = true;      // end of standard input ends the run
        std::FILE* trace = nullptr;  // one line per frame; not owned
        int hangUpAfter = 0;         // frames answered before the line hangs up once (0: never)
        // Called with the new device path after a hang-up, so that the link can follow it.
        std::function<void(const std::string& devicePath)> lineBack;
        // The test set's SCPI socket, served in the same loop (not owned; null: none).
        TestSetServer* testSet = nullptr;
    };

    SimServer(RadioModel& model, PseudoTerminal& pty, Config config);

    // Runs until `stopRequested` becomes non-zero (set by a signal handler) or standard input
    // ends. The stop signals are kept blocked by the caller and let through only during the
    // wait, with `waitMask` as the mask, so that a signal is never missed between the check
    // and the wait.
    void Run(const volatile std::sig_atomic_t& stopRequested, const sigset_t& waitMask);

private:
    using Clock = RadioModel::Clock;
    using Timed = std::pair<Clock::time_point, std::uint8_t>;

    void ReadFromComputer(Clock::time_point now);
    void FeedModel(Clock::time_point now);
    void QueueReplies(Clock::time_point now);
    void WriteToComputer(Clock::time_point now);
    void FlushTrace();
    // Hangs the line up once the frames are answered and the computer has read the replies;
    // true when the run cannot go on.
    bool HangUpWhenDue();
    bool StdinEnded();
    Clock::time_point NextDeadline(Clock::time_point now) const;

    RadioModel& model_;
    PseudoTerminal& pty_;
    Config config_;
    WirePacer inbound_;
    WirePacer outbound_;
    std::deque<Timed> fromComputer_;  // bytes on their way to the model
    std::deque<Timed> toComputer_;    // replies on their way to the computer
    bool writeBlocked_ = false;       // the computer's receive buffer is full
    Clock::time_point nextWatch_{};
    bool hungUp_ = false;
    Clock::time_point lastReplyOut_{};
};

}  // namespace sim
