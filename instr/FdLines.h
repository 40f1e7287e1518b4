// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Line input and output on a non-blocking descriptor (a socket or a terminal), every wait a
// poll() bounded by a deadline. Shared by the transports that see a byte stream.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dp {

class FdLines {
public:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { Done, TimedOut, Closed, Failed };

    explicit FdLines(int fd) : fd_(fd) {}
    void SetFd(int fd) {
        fd_ = fd;
        socket_ = -1;
        blocking_ = false;
    }

    // Writes all of `bytes` by the deadline.
    Outcome Write(std::string_view bytes, Clock::time_point deadline);
    // The next line without its "\n" (and a "\r" before it), by the deadline.
    Outcome ReadLine(std::string& line, Clock::time_point deadline);
    // A connected socket from here on blocks in send and read, each bounded by the socket's
    // own time-out (SO_SNDTIMEO, SO_RCVTIMEO) instead of a poll() before it: one system call
    // less on every query, which is most of what a reading costs beside the wire. False when
    // the socket refuses; the poll() waits then stay.
    bool BlockWithSocketTimeouts(std::chrono::milliseconds timeout);
    // The system's error text of the last Failed outcome.
    const std::string& ErrorText() const { return error_; }

private:
    Outcome Wait(short events, Clock::time_point deadline);
    bool SetReceiveTimeout(std::chrono::milliseconds timeout);
    int fd_;
    int socket_ = -1;  // whether fd_ is a socket, asked once (-1: not yet)
    bool blocking_ = false;
    std::chrono::milliseconds receiveTimeout_{0};  // SO_RCVTIMEO as last set
    std::string buffer_;
    std::string error_;
};

// "no reply within N ms" and the like: a duration as the messages write it.
std::string Milliseconds(std::chrono::milliseconds ms);

}  // namespace dp
