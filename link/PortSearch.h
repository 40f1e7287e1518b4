// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port search: a background thread that probes every listed port with 'W' 0 0 0 and keeps
// the first one that answers with the acknowledgement.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/LinkState.h"

namespace dp {

// DEBUGPARAM_PORTS (':'-separated) first, then /sys/class/tty/*/device as /dev/NAME in natural
// order, leaving out ttyS placeholders without a UART and the active system console
// (/sys/class/tty/console/active) unless DEBUGPARAM_PORTS names it.
std::vector<std::string> ListSerialPorts();
// The same over a given tty class folder and DEBUGPARAM_PORTS value (null: not set).
std::vector<std::string> ListSerialPortsFrom(const std::filesystem::path& ttyClassDir,
                                             const char* envPorts);
// Device names in natural order: digit runs compare as numbers ("ttyS2" before "ttyS10").
bool NaturalLess(const std::string& a, const std::string& b);

// What one port did in a search round: it answered, stayed silent, or could not be opened
// (and why: permission denied, busy, gone, ...), so that the user can be told.
struct PortProbe {
    enum class Outcome { Answered, NoAnswer, NotOpened };
    std::string name;
    Outcome outcome = Outcome::NoAnswer;
    OpenError openError = OpenError::None;  // NotOpened: the reason
    std::string openErrorText;              // NotOpened: the system's text
};
using ProbeReport = std::vector<PortProbe>;

// One line per port for a person: "/dev/ttyUSB0: permission denied (Permission denied)".
std::string DescribeProbe(const PortProbe& probe);
// True when no port of the round could be opened and at least one refused this user: the
// search cannot succeed until the user gets access.
bool NoPortOpenedForPermission(const ProbeReport& report);

using PortLister = std::function<std::vector<std::string>()>;
// Called on the search thread once the radio is found; must hand the name on without waiting.
using PortFoundHandler = std::function<void(const std::string& portName)>;
// Called on the search thread after every round that found no radio, with what each port did;
// must not wait either.
using RoundFailedHandler = std::function<void(const ProbeReport& report)>;

// Runs one round over the ports; on an acknowledgement publishes PortHandle/PortName with the
// found-port time-outs and returns true.
bool ProbePortsOnce(LinkState& link, const std::vector<std::string>& ports);
// The same, checking stopRequested after each port; a stop ends the round early (false).
bool ProbePortsOnce(LinkState& link, const std::vector<std::string>& ports,
                    const std::function<bool()>& stopRequested);
// The same, telling in `report` (one entry per port tried, in order) what happened.
bool ProbePortsOnce(LinkState& link, const std::vector<std::string>& ports,
                    const std::function<bool()>& stopRequested, ProbeReport& report);

// A radio that answered ProbeEveryPort: its port, open with the found-port time-outs.
struct AnsweringPort {
    std::string name;
    std::shared_ptr<SerialPort> port;
};
// Probes every port at once, each on its own thread (several radios on one bench), through
// `trace` when it is set. Returns every port that answered, in the order of `ports`, still open;
// the others are closed again. `report` tells what each port did, in the order of `ports`.
std::vector<AnsweringPort> ProbeEveryPort(const std::vector<std::string>& ports,
                                          const std::shared_ptr<SerialTrace>& trace,
                                          ProbeReport& report);

// Probe frame 'W' 0 0 0, written one byte at a time with this pause after each byte.
constexpr std::chrono::milliseconds kProbeBytePause{2};
constexpr int kProbeAttempts = 2;
// A round that found nothing waits this long (or until stopped) before listing ports again,
// so that a search with no radio does not keep a core busy.
constexpr std::chrono::milliseconds kRoundPause{250};

class PortSearch {
public:
    explicit PortSearch(LinkState& link, PortLister listPorts = ListSerialPorts);
    ~PortSearch();  // stops and waits
    PortSearch(const PortSearch&) = delete;
    PortSearch& operator=(const PortSearch&) = delete;

    // Start search: DiscoveryStopEvent reset, DiscoveryThread started (once).
    void Start(PortFoundHandler onFound, RoundFailedHandler onRoundFailed = nullptr);
    // A new search after the found port has gone away (radio switched off, cable replugged):
    // the one running, if any, is stopped first.
    void Restart(PortFoundHandler onFound, RoundFailedHandler onRoundFailed = nullptr);
    // Stop search: signals DiscoveryStopEvent and waits without a time limit.
    void Stop();
    bool Running() const;

private:
    void Launch(PortFoundHandler onFound, RoundFailedHandler onRoundFailed);

    struct Impl;
    Impl* impl_;
};

}  // namespace dp
