// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// USB instruments through the kernel's usbtmc driver (usbtmc:///dev/usbtmcN). The driver
// bounds every read and write by its own time-out (USBTMC_IOCTL_SET_TIMEOUT); a read returns
// one message of the instrument. After a time-out the device is cleared (USBTMC_IOCTL_CLEAR)
// before the next query, so that a late reply is never taken for its answer.
#include <chrono>
#include <memory>
#include <string>

#include "instr/Transport.h"

namespace dp {

class UsbtmcTransport final : public Transport {
public:
    // Throws InstrumentError: no such node, no permission (the dialout rule), not a usbtmc node.
    static std::unique_ptr<UsbtmcTransport> Open(const std::string& url, const std::string& device,
                                                 std::chrono::milliseconds timeout);
    ~UsbtmcTransport() override;
    UsbtmcTransport(const UsbtmcTransport&) = delete;
    UsbtmcTransport& operator=(const UsbtmcTransport&) = delete;

    const std::string& Url() const override { return url_; }
    void WriteLine(std::string_view line) override;
    std::string Query(std::string_view line, std::chrono::milliseconds timeout) override;
    void Clear() override;

    // A reply longer than this is no SCPI line.
    static constexpr std::size_t kMaxReply = 1 << 20;

private:
    UsbtmcTransport(int fd, std::string url, std::chrono::milliseconds timeout);
    void SetTimeout(std::string_view line, std::chrono::milliseconds timeout);
    [[noreturn]] void Fail(std::string_view line, const std::string& cause) const;

    int fd_;
    std::string url_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds driverTimeout_;
    bool stale_ = false;
};

}  // namespace dp
