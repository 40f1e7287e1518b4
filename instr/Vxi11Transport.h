// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// VXI-11 instruments (vxi11://HOST[/DEVICE], device inst0 by default) through liblxi's VXI-11
// protocol. Its RAW protocol is never used: its receive does not wait for the line end.
#include <chrono>
#include <memory>
#include <string>

#include "instr/Transport.h"

namespace dp {

class Vxi11Transport final : public Transport {
public:
    // Throws InstrumentError when no VXI-11 link to the device can be made within `timeout`.
    static std::unique_ptr<Vxi11Transport> Connect(const std::string& url, const std::string& host,
                                                   const std::string& device,
                                                   std::chrono::milliseconds timeout);
    ~Vxi11Transport() override;
    Vxi11Transport(const Vxi11Transport&) = delete;
    Vxi11Transport& operator=(const Vxi11Transport&) = delete;

    const std::string& Url() const override { return url_; }
    void WriteLine(std::string_view line) override;
    std::string Query(std::string_view line, std::chrono::milliseconds timeout) override;
    // liblxi has no device clear: the link is made again, so that a late reply stays with the
    // old one.
    void Clear() override;

    static constexpr std::size_t kMaxReply = 65536;

private:
    Vxi11Transport(int link, std::string url, std::string host, std::string device,
                   std::chrono::milliseconds timeout);
    static int Open(const std::string& url, const std::string& host, const std::string& device,
                    std::chrono::milliseconds timeout);
    [[noreturn]] void Fail(std::string_view line, const std::string& cause) const;

    int link_;
    std::string url_;
    std::string host_;
    std::string device_;
    std::chrono::milliseconds timeout_;
    bool stale_ = false;
};

}  // namespace dp
