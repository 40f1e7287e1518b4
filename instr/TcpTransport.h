// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The raw SCPI socket (tcp://HOST[:PORT], port 5025 by default): lines end in "\n".
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "instr/FdLines.h"
#include "instr/Transport.h"

namespace dp {

class TcpTransport final : public Transport {
public:
    // Connects within `timeout`; throws InstrumentError (refused, unknown host, no answer).
    static std::unique_ptr<TcpTransport> Connect(const std::string& url, const std::string& host,
                                                 int port, std::chrono::milliseconds timeout);
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    const std::string& Url() const override { return url_; }
    void WriteLine(std::string_view line) override;
    std::string Query(std::string_view line, std::chrono::milliseconds timeout) override;
    // A raw socket has no device clear: the connection is made again, so that a reply still
    // on its way to the old one is never read as the answer to a later query.
    void Clear() override;
    // Shuts the socket down: a read waiting on it returns at once.
    void Abort() noexcept override;

private:
    TcpTransport(int fd, std::string url, std::string host, int port,
                 std::chrono::milliseconds timeout);
    static int Open(const std::string& url, const std::string& host, int port,
                    std::chrono::milliseconds timeout);
    [[noreturn]] void Fail(std::string_view line, FdLines::Outcome outcome,
                           std::chrono::milliseconds timeout, bool reading);

    std::atomic<int> fd_;  // read by Abort from another thread
    std::string url_;
    std::string host_;
    int port_;
    std::chrono::milliseconds timeout_;
    FdLines lines_;
    // A query timed out: its reply may still come, and must not be taken for the next one's.
    bool stale_ = false;
};

}  // namespace dp
