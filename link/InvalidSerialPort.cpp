// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/SerialPort.h"

namespace dp {

namespace {

// What PortHandle holds after a failed open: present, but nothing gets through.
class InvalidPort final : public SerialPort {
public:
    bool IsValid() const override { return false; }
    bool SetQueues(std::size_t, std::size_t) override { return false; }
    bool SetLine(bool) override { return false; }
    bool SetTimeouts(const SerialTimeouts&) override { return false; }
    bool Purge() override { return false; }
    std::size_t Write(const std::uint8_t*, std::size_t) override { return 0; }
    std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
    void Close() override {}
};

}  // namespace

std::shared_ptr<SerialPort> InvalidSerialPort() {
    // Stateless, so one shared instance serves every failed open.
    static const std::shared_ptr<SerialPort> invalid = std::make_shared<InvalidPort>();
    return invalid;
}

}  // namespace dp
