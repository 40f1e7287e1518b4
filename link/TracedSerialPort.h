// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial port that writes every frame it carries to the serial trace. It sees only Write and
// Read calls, so it puts the frames together itself: sent bytes by the frame's length byte,
// received bytes by the reply's first byte (and the frame it answers). A read that ends before
// its bytes arrived closes a reply cut short ("short reply 11 of 12 bytes").
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/SerialPort.h"
#include "link/SerialTrace.h"

namespace dp {

class TracedSerialPort final : public SerialPort {
public:
    TracedSerialPort(std::shared_ptr<SerialPort> port, std::string name,
                     std::shared_ptr<SerialTrace> trace);
    ~TracedSerialPort() override;
    TracedSerialPort(const TracedSerialPort&) = delete;
    TracedSerialPort& operator=(const TracedSerialPort&) = delete;

    bool IsValid() const override { return port_->IsValid(); }
    bool SetQueues(std::size_t rxBytes, std::size_t txBytes) override {
        return port_->SetQueues(rxBytes, txBytes);
    }
    bool SetLine(bool dtrRtsOn) override { return port_->SetLine(dtrRtsOn); }
    bool SetTimeouts(const SerialTimeouts& timeouts) override {
        return port_->SetTimeouts(timeouts);
    }
    bool Purge() override;
    std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t Read(std::uint8_t* bytes, std::size_t count) override;
    void Close() override;
    IoStatus LastIo() const override { return port_->LastIo(); }
    std::size_t Waiting() const override { return port_->Waiting(); }
    bool Reopen() override;

private:
    // The helpers below run under mutex_; the port's own calls run outside it, so that a
    // blocking read keeps exactly the timing it has without the trace.
    void TakeSentFrames();
    void EndPendingFrame();
    void TakeReplies(bool readEnded);
    void EndPendingReply();
    void EndAll();
    void Trace(TraceDirection direction, ByteSpan bytes, const std::string& name);

    std::shared_ptr<SerialPort> port_;
    const std::string name_;
    const std::shared_ptr<SerialTrace> trace_;
    std::mutex mutex_;
    std::vector<std::uint8_t> sent_;       // the start of a frame not yet complete
    std::vector<std::uint8_t> received_;   // the start of a reply not yet complete
    std::vector<std::uint8_t> lastFrame_;  // the last complete frame: what replies answer
    bool closed_ = false;
};

// OpenSerialPort, with the port traced when `trace` is set; a failed open is traced too.
OpenResult OpenTracedSerialPort(const std::string& name, const std::shared_ptr<SerialTrace>& trace);

}  // namespace dp
