#pragma once
// The port search: a background thread that probes every listed port with 'W' 0 0 0 and keeps
// the first one that answers with the acknowledgement.
#include <functional>
#include <string>
#include <vector>

#include "link/LinkState.h"

namespace dp {

// DEBUGPARAM_PORTS (':'-separated) first, then /sys/class/tty/*/device as /dev/NAME in natural
// order, leaving out ttyS placeholders without a UART.
std::vector<std::string> ListSerialPorts();

using PortLister = std::function<std::vector<std::string>()>;
// Called on the search thread once the radio is found; must hand the name on without waiting.
using PortFoundHandler = std::function<void(const std::string& portName)>;

// Runs one round over the ports; on an acknowledgement publishes PortHandle/PortName with the
// found-port time-outs and returns true.
bool ProbePortsOnce(LinkState& link, const std::vector<std::string>& ports);

class PortSearch {
public:
    explicit PortSearch(LinkState& link, PortLister listPorts = ListSerialPorts);
    ~PortSearch();  // stops and waits
    PortSearch(const PortSearch&) = delete;
    PortSearch& operator=(const PortSearch&) = delete;

    // Start search: DiscoveryStopEvent reset, DiscoveryThread started (once).
    void Start(PortFoundHandler onFound);
    // Stop search: signals DiscoveryStopEvent and waits without a time limit.
    void Stop();
    bool Running() const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace dp
