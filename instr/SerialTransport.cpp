// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/SerialTransport.h"

#include <algorithm>

#include "instr/FdLines.h"
#include "instr/TransportFailure.h"

namespace dp {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes are taken as they come: one byte per read, each read bounded by what is left of
// the query's time.
SerialTimeouts ReadWithin(std::chrono::milliseconds left) {
    return {0, 0, static_cast<std::uint32_t>(std::max<long long>(left.count(), 1)), 0, 0};
}

}  // namespace

// The line is set up and the rate chosen before the purge, so that bytes which came in earlier are
// not read as the first reply. A failing step throws with an empty command line, since nothing has
// been sent.
std::unique_ptr<SerialTransport> SerialTransport::Open(const std::string& url,
                                                       const std::string& device, int baud,
                                                       std::chrono::milliseconds timeout) {
    OpenResult opened = OpenSerialPort(device);
    if (!opened.port) throw TransportFailure(url, "", "cannot open " + device + ": " + opened.text);
    // SetLine and SetBaud are called on the concrete type, so a port of another kind fails like
    // one whose line cannot be set.
    auto* posix = dynamic_cast<PosixSerialPort*>(opened.port.get());
    // DTR and RTS on: RS-232 instruments that hand-shake wait for them.
    if (posix == nullptr || !posix->SetLine(true))
        throw TransportFailure(url, "", "cannot set up the line of " + device);
    if (!posix->SetBaud(baud))
        throw TransportFailure(url, "", std::to_string(baud) + " baud is not a rate of this port");
    posix->Purge();
    return std::unique_ptr<SerialTransport>(
        new SerialTransport(std::move(opened.port), url, timeout));
}

SerialTransport::SerialTransport(std::shared_ptr<SerialPort> port, std::string url,
                                 std::chrono::milliseconds timeout)
    : port_(std::move(port)), url_(std::move(url)), timeout_(timeout) {}

void SerialTransport::Fail(std::string_view line, const std::string& cause) const {
    throw TransportFailure(url_, std::string(line), cause);
}

void SerialTransport::WriteLine(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    // Sending is bounded by the time-out given at opening, not by the one passed to Query.
    const auto ms = static_cast<std::uint32_t>(timeout_.count());
    port_->SetTimeouts({0, 0, 0, 0, ms});
    const std::size_t written =
        port_->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // A partly sent line counts as a failure; LastIo then tells a lost port from one that was too
    // slow.
    if (written == text.size()) return;
    if (port_->LastIo().gone) Fail(line, "the port went away");
    Fail(line, "not sent within " + Milliseconds(timeout_));
}

std::string SerialTransport::Query(std::string_view line, std::chrono::milliseconds timeout) {
    // After a time-out the late reply may be waiting in the port, and without this it would be
    // returned as the answer to the new line.
    if (stale_) Clear();
    WriteLine(line);
    // The reply's time starts once the line is sent: with 2000 ms for both, a query may take about
    // 4000 ms.
    const auto deadline = Clock::now() + timeout;
    std::size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
        // Rounded up, so that 0.4 ms left counts as 1 ms and not as time run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            stale_ = true;
            Fail(line, "no reply within " + Milliseconds(timeout));
        }
        port_->SetTimeouts(ReadWithin(left));
        std::uint8_t byte = 0;
        // A read without a byte is no failure while the port is there: the loop goes round and the
        // deadline decides.
        if (port_->Read(&byte, 1) == 1) {
            pending_ += static_cast<char>(byte);
        } else if (port_->LastIo().gone) {
            Fail(line, "the port went away");
        }
    }
    std::string reply = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    // For instruments that end lines in "\r\n": "1.5\r\n" is returned as "1.5".
    if (!reply.empty() && reply.back() == '\r') reply.pop_back();
    return reply;
}

void SerialTransport::Clear() {
    port_->Purge();
    pending_.clear();
    stale_ = false;
}

}  // namespace dp
