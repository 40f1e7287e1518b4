#pragma once
// The process-wide link state: the open port, its name, the result of the last transaction,
// the radio's test mode, and the transfer window.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/ModeNames.h"
#include "link/SerialPort.h"

namespace dp {

enum LinkStatusCode : int { kLinkOk = 0, kLinkNoPort = 1, kLinkModeConflict = 2, kLinkCommError = 3 };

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

    int LinkStatus = kLinkOk;
    std::uint8_t CurrentMode = 0;  // cmd of the active test mode; 0 when none
    std::uint16_t ImageWindowStart = 0;
    std::uint16_t ImageWindowEnd = 0;
    ModeNameMap ModeNames;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<SerialPort> port_;
    std::string portName_;
};

}  // namespace dp
