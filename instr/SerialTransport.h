// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RS-232 instruments and GPIB adapters (serial:///dev/ttyX?baud=N) through the radio link's
// termios layer: the port opened exclusively, 8N1, lines ending in "\n".
#include <chrono>
#include <memory>
#include <string>

#include "instr/Transport.h"
#include "link/PosixSerialPort.h"

namespace dp {

class SerialTransport final : public Transport {
public:
    // Throws InstrumentError (no such port, busy, not a terminal, a rate termios lacks).
    static std::unique_ptr<SerialTransport> Open(const std::string& url, const std::string& device,
                                                 int baud, std::chrono::milliseconds timeout);

    const std::string& Url() const override { return url_; }
    void WriteLine(std::string_view line) override;
    std::string Query(std::string_view line, std::chrono::milliseconds timeout) override;
    // Drops what the port still holds in both directions.
    void Clear() override;

private:
    SerialTransport(std::shared_ptr<SerialPort> port, std::string url,
                    std::chrono::milliseconds timeout);
    [[noreturn]] void Fail(std::string_view line, const std::string& cause) const;

    std::shared_ptr<SerialPort> port_;
    std::string url_;
    std::chrono::milliseconds timeout_;
    std::string pending_;  // bytes after the last line end
    bool stale_ = false;   // a reply that did not come in time may still come
};

}  // namespace dp
