// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The termios backend of SerialPort. The descriptor stays non-blocking; every wait is a poll()
// bounded by the Win32-style time-outs, so no call can block for longer than its deadline.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/SerialPort.h"

namespace dp {

// A read or write whose total time-out terms are both zero would wait without limit on Win32;
// here it waits at most this long, so that a port whose time-outs were never set cannot hang
// the user-interface thread.
constexpr std::chrono::milliseconds kUnsetTimeoutCap{1000};
// Win32's "return at once with what has arrived" interval value (MAXDWORD with zero totals).
constexpr std::uint32_t kReadIntervalNoWait = 0xFFFFFFFFu;

class PosixSerialPort final : public SerialPort {
public:
    // Takes an open, locked terminal descriptor; `exclusiveSet`: this program set its TIOCEXCL
    // flag, and Close clears it again; `name`: the path it was opened by, for Reopen.
    explicit PosixSerialPort(int fd, bool exclusiveSet = false, std::string name = {});
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    bool IsValid() const override { return fd_ >= 0; }
    bool SetQueues(std::size_t rxBytes, std::size_t txBytes) override;
    bool SetLine(bool dtrRtsOn) override;
    bool SetTimeouts(const SerialTimeouts& timeouts) override;
    bool Purge() override;
    std::size_t Waiting() const override;
    std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t Read(std::uint8_t* bytes, std::size_t count) override;
    void Close() override;
    IoStatus LastIo() const override { return lastIo_; }
    bool Reopen() override;

    // Bytes received and not yet read (0 when closed or unknown).
    std::size_t BytesWaiting() const;
    // The line's speed, for devices other than the radio (bench instruments at their own rate);
    // SetLine sets the radio's 9600 baud. False for a rate termios does not have.
    bool SetBaud(int baud);

private:
    // Records why a call ended early: the system's error, or the line gone.
    void NoteFailure(int error);

    int fd_;
    bool exclusiveSet_;
    std::string name_;
    SerialTimeouts timeouts_{};
    bool lineSet_ = false;  // SetLine was called; Reopen sets the line the same way
    bool dtrRtsOn_ = false;
    IoStatus lastIo_{};
};

}  // namespace dp
