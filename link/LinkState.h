// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process-wide link state: the open port, its name, the result of the last transaction,
// the radio's test mode, the start records it may still be acting on, and the transfer window.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkFailure.h"
#include "link/ModeNames.h"
#include "link/SerialPort.h"

namespace dp {

class SerialTrace;

// A test or PTT start record that went out on the wire: the radio may be in that mode (keyed,
// for a PTT start) until an end record for it is acknowledged.
struct StartRecord {
    std::uint8_t cmd = 0;
    std::uint8_t sub = 0;  // 0xFE: PTT start (transmitting), 0xFD: test start
    bool operator==(const StartRecord&) const = default;
};

// The outcome of a transaction or transfer; every transfer function returns one. The numbers
// are what a script sees (debugparam-cli send prints them).
enum class LinkStatusCode : int { Ok = 0, NoPort = 1, ModeConflict = 2, CommError = 3 };
constexpr LinkStatusCode kLinkOk = LinkStatusCode::Ok;
constexpr LinkStatusCode kLinkNoPort = LinkStatusCode::NoPort;
constexpr LinkStatusCode kLinkModeConflict = LinkStatusCode::ModeConflict;
constexpr LinkStatusCode kLinkCommError = LinkStatusCode::CommError;
constexpr int StatusNumber(LinkStatusCode status) { return static_cast<int>(status); }
constexpr const char* LinkStatusText(LinkStatusCode status) {
    switch (status) {
        case LinkStatusCode::Ok: return "ok";
        case LinkStatusCode::NoPort: return "no port";
        case LinkStatusCode::ModeConflict: return "mode conflict";
        case LinkStatusCode::CommError: return "communication error";
    }
    return "unknown";
}

class LinkState {
public:
    // PortHandle: null = 0 (no port), InvalidSerialPort() = a failed open, else the open port.
    // The search thread publishes the port once; the lock keeps that free of data races.
    std::shared_ptr<SerialPort> PortHandle() const {
        std::lock_guard lock(mutex_);
        return port_;
    }
    std::string PortName() const {
        std::lock_guard lock(mutex_);
        return portName_;
    }
    void SetPort(std::shared_ptr<SerialPort> port) {
        std::lock_guard lock(mutex_);
        port_ = std::move(port);
    }
    void SetPortName(std::string name) {
        std::lock_guard lock(mutex_);
        portName_ = std::move(name);
    }
    void Publish(std::shared_ptr<SerialPort> port, std::string name) {
        std::lock_guard lock(mutex_);
        port_ = std::move(port);
        portName_ = std::move(name);
    }

    // Held for every command transaction and for the end record sent on the way out, so that a
    // thread letting go of the radio never interleaves its frame with another exchange.
    std::unique_lock<std::mutex> LockExchange() const { return std::unique_lock(exchangeMutex_); }

    LinkStatusCode LinkStatus = kLinkOk;
    // Where and why the last failed exchange failed; cleared (cause None) by a success.
    LinkFailure LastFailure;
    std::uint8_t CurrentMode = 0;  // cmd of the active test mode; 0 when none
    // Every start that went out and whose end was not acknowledged, oldest first; one of each
    // cmd and sub. Unlike CurrentMode, not cleared by a failed transaction: the radio may still
    // be keyed. Changed only under LockExchange.
    std::vector<StartRecord> OutstandingStarts;
    std::uint16_t ImageWindowStart = 0;
    std::uint16_t ImageWindowEnd = 0;
    ModeNameMap ModeNames;
    // Set at start-up, before any port opens: every port of this link then goes into the trace.
    std::shared_ptr<SerialTrace> Trace;

private:
    mutable std::mutex mutex_;
    mutable std::mutex exchangeMutex_;
    std::shared_ptr<SerialPort> port_;
    std::string portName_;
};

}  // namespace dp
