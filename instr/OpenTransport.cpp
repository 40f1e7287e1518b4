// SPDX-License-Identifier: GPL-3.0-or-later
// The transport a URL names.
#include "instr/InstrumentUrl.h"
#include "instr/TcpTransport.h"
#include "instr/Transport.h"
#include "instr/TransportFailure.h"

namespace dp {

std::unique_ptr<Transport> OpenTransport(const std::string& url,
                                         std::chrono::milliseconds timeout) {
    std::string error;
    const auto parsed = ParseInstrumentUrl(url, error);
    if (!parsed) throw TransportFailure(url, "", error);
    switch (parsed->scheme) {
        case UrlScheme::Tcp: return TcpTransport::Connect(url, parsed->host, parsed->port, timeout);
        default: break;
    }
    throw TransportFailure(url, "", "this transport is not available");
}

}  // namespace dp
