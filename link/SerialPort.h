// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One serial port as the radio link uses it. Time-outs keep the Win32 meaning: a read of n
// bytes ends when n bytes have arrived, when the gap between two bytes exceeds the interval
// (0: no interval limit), or at the total deadline per-byte * n + constant.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dp {

struct SerialTimeouts {
    std::uint32_t readIntervalMs = 0;
    std::uint32_t readTotalPerByteMs = 0;
    std::uint32_t readTotalConstantMs = 0;
    std::uint32_t writeTotalPerByteMs = 0;
    std::uint32_t writeTotalConstantMs = 0;
};

constexpr SerialTimeouts kProbeTimeouts{0, 0, 100, 90, 90};       // while searching
constexpr SerialTimeouts kFoundTimeouts{100, 200, 100, 90, 90};   // port found by the search
constexpr SerialTimeouts kDialogTimeouts{100, 200, 200, 50, 50};  // port chosen by hand

// What the last Read or Write of a port ran into, for the detail of a failure.
struct IoStatus {
    std::uint32_t deadlineMs = 0;  // the total time the call was given (0: not known)
    int error = 0;                 // the system's error number when the call failed, else 0
    bool gone = false;             // the line hung up or the device went away (EIO, ENXIO)
};

constexpr std::size_t kRxQueueSize = 1024;
constexpr std::size_t kTxQueueSize = 512;

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // False for the handle of a port that failed to open (the Win32 invalid-handle value).
    virtual bool IsValid() const = 0;
    virtual bool SetQueues(std::size_t rxBytes, std::size_t txBytes) = 0;
    // 9600 baud, 8 data bits, no parity, one stop bit, binary; DTR and RTS on when asked.
    virtual bool SetLine(bool dtrRtsOn) = 0;
    virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;
    // Discards both queues.
    virtual bool Purge() = 0;
    // Returns the number of bytes written within the write time-out.
    virtual std::size_t Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Returns the number of bytes read within the read time-outs (0..count).
    virtual std::size_t Read(std::uint8_t* bytes, std::size_t count) = 0;
    virtual void Close() = 0;
    // After the last Read or Write: its deadline, and whether the line failed or went away.
    virtual IoStatus LastIo() const { return {}; }
    // Bytes that have arrived and are not read yet, without waiting (0 when not known): more
    // than a reply has tells of stray bytes on the line.
    virtual std::size_t Waiting() const { return 0; }
    // Opens the port again by the name it was opened with, keeping its line settings and
    // time-outs, after the device went away (radio switched off and on, cable replugged).
    // False when that is not possible; the port is then closed.
    virtual bool Reopen() { return false; }
};

enum class OpenError { None, NoSuchPort, Busy, PermissionDenied, Other };

struct OpenResult {
    std::shared_ptr<SerialPort> port;  // null unless error == None
    OpenError error = OpenError::None;
    std::string text;  // the system's error text, for messages
};

// Opens a device path exclusively (TIOCEXCL + flock), for reading and writing.
OpenResult OpenSerialPort(const std::string& name);

// A port object for a failed open: every operation fails. Lets PortHandle hold the
// "invalid but not 0" state that the radio link distinguishes from "no port".
std::shared_ptr<SerialPort> InvalidSerialPort();

}  // namespace dp
