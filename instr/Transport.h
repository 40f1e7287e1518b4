// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One line-based connection to a bench instrument. SCPI lines go out with a line end added
// by the transport and come back without it. Every call is bounded by its time-out; a failure
// throws InstrumentError naming the URL, the line and the cause.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "instr/InstrumentError.h"

namespace dp {

class Transport {
public:
    virtual ~Transport() = default;
    // The URL the transport was opened with, for messages and the trace.
    virtual const std::string& Url() const = 0;
    virtual void WriteLine(std::string_view line) = 0;
    // Sends `line` and returns the next reply line.
    virtual std::string Query(std::string_view line, std::chrono::milliseconds timeout) = 0;
    // Device clear: drops what the instrument and the connection still hold.
    virtual void Clear() = 0;
    // From another thread: the exchange under way ends at once with a failure, and so does any
    // after it (a stop abandons an instrument that is slow to answer). A transport that cannot
    // be interrupted so (a terminal, a USB or VXI-11 device) ends its wait at its time-out.
    virtual void Abort() noexcept {}
};

// tcp://HOST[:PORT], vxi11://HOST[/DEVICE], usbtmc:///dev/usbtmcN, serial:///dev/ttyX?baud=N.
// Throws InstrumentError when the URL does not parse or the connection cannot be made.
std::unique_ptr<Transport> OpenTransport(const std::string& url, std::chrono::milliseconds timeout);

}  // namespace dp
