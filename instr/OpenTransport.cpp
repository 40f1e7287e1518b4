// SPDX-License-Identifier: GPL-3.0-or-later
// The transport a URL names.
#include "instr/InstrumentUrl.h"
#include "instr/SerialTransport.h"
#include "instr/TcpTransport.h"
#include "instr/Transport.h"
#include "instr/TransportFailure.h"
#include "instr/UsbtmcTransport.h"
#include "instr/Vxi11Transport.h"

namespace dp {

// Turns an instrument URL into an open transport. ParseInstrumentUrl splits the text, and the
// scheme picks the class that makes the connection from the parsed parts. The URL as given goes
// along for use in messages. A parse error becomes a TransportFailure with an empty line, because
// no command was being sent yet.
std::unique_ptr<Transport> OpenTransport(const std::string& url,
                                         std::chrono::milliseconds timeout) {
    std::string error;
    const auto parsed = ParseInstrumentUrl(url, error);
    if (!parsed) throw TransportFailure(url, "", error);
    switch (parsed->scheme) {
        case UrlScheme::Tcp: return TcpTransport::Connect(url, parsed->host, parsed->port, timeout);
        case UrlScheme::Vxi11:
            return Vxi11Transport::Connect(url, parsed->host, parsed->device, timeout);
        case UrlScheme::Usbtmc: return UsbtmcTransport::Open(url, parsed->device, timeout);
        case UrlScheme::Serial:
            return SerialTransport::Open(url, parsed->device, parsed->baud, timeout);
    }
    throw TransportFailure(url, "", "this transport is not available");
}

}  // namespace dp
