// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PortSearch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "link/Command.h"
#include "link/TracedSerialPort.h"

namespace dp {

namespace {

// Finds the serial port a radio is on: candidate paths are gathered, opened and probed, and a port
// that answered is handed over still open. ProbePortsOnce goes through the list in turn and
// publishes the first hit to the LinkState, while ProbeEveryPort probes in parallel and returns
// the hits to its caller. PortSearch repeats the sequential round on its own thread, listing the
// ports afresh each time, until a radio answers or a stop is signalled.
constexpr std::array<std::uint8_t, 4> kProbeFrame{kFrameStart, 0x00, 0x00, 0x00};
constexpr char kPortListSeparator = ':';

std::vector<std::string> SplitPortList(const char* envPorts) {
    std::vector<std::string> ports;
    if (envPorts == nullptr) return ports;
    std::string current;
    for (const char* c = envPorts;; ++c) {
        // The terminating null counts as a separator too, so the last entry is stored before the
        // loop ends. Empty pieces are dropped: "/dev/a::/dev/b:" gives two ports.
        if (*c == kPortListSeparator || *c == '\0') {
            if (!current.empty()) ports.push_back(current);
            current.clear();
            if (*c == '\0') break;
        } else {
            current.push_back(*c);
        }
    }
    return ports;
}

// The 8250 driver registers ttyS0..N whether or not a UART is fitted; those without one
// report port type 0 (unknown) and cannot carry a radio.
bool IsSerialPlaceholder(const std::filesystem::path& ttyDir, const std::string& name) {
    if (name.rfind("ttyS", 0) != 0) return false;
    std::ifstream typeFile(ttyDir / "type");
    int type = -1;
    // A missing or unreadable type file is no proof of a placeholder, so the device stays in the
    // list.
    if (!(typeFile >> type)) return false;
    return type == 0;
}

// The ttys the kernel writes its console to ("tty0 ttyS0"): probing one would reconfigure it and
// put probe bytes among the kernel's messages, or on a serial login.
std::set<std::string> ActiveConsoles(const std::filesystem::path& ttyClassDir) {
    std::set<std::string> names;
    std::ifstream active(ttyClassDir / "console" / "active");
    for (std::string name; active >> name;) names.insert(name);
    return names;
}

std::vector<std::string> SystemSerialDevices(const std::filesystem::path& ttyClassDir) {
    std::vector<std::string> names;
    const std::set<std::string> consoles = ActiveConsoles(ttyClassDir);
    std::error_code ec;
    // With the error code, a missing class folder gives an empty list instead of an exception on
    // the search thread.
    std::filesystem::directory_iterator it(ttyClassDir, ec);
    if (ec) return names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path ttyDir = it->path();
        const std::string name = ttyDir.filename().string();
        std::error_code existsEc;
        // Virtual terminals have no device entry; this keeps them from being probed.
        if (!std::filesystem::exists(ttyDir / "device", existsEc)) continue;
        if (IsSerialPlaceholder(ttyDir, name) || consoles.count(name) != 0) continue;
        names.push_back(name);
    }
    // Directory order is unspecified; sorting makes the probe order repeatable.
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One probe exchange; true when the port answered with the acknowledgement.
bool ProbeAnswered(SerialPort& port) {
    // Bytes left from an earlier attempt must go, or they would be read as part of this answer.
    port.Purge();
    for (std::uint8_t byte : kProbeFrame) {
        port.Write(&byte, 1);
        std::this_thread::sleep_for(kProbeBytePause);
    }
    std::array<std::uint8_t, 4> answer{};
    const std::size_t got = port.Read(answer.data(), answer.size());
    // A short read fails as well as a wrong byte, so a partial acknowledgement counts as no
    // answer.
    return got == answer.size() && answer == kAck;
}

// Opens and probes one port; returns it, still open, when the radio answered.
std::shared_ptr<SerialPort> ProbePort(const std::string& name, PortProbe& probe,
                                      const std::shared_ptr<SerialTrace>& trace) {
    // The fresh record starts as NoAnswer, which is why the silent path at the end sets no
    // outcome.
    probe = PortProbe{};
    probe.name = name;
    OpenResult opened = OpenTracedSerialPort(name, trace);
    if (!opened.port) {
        probe.outcome = PortProbe::Outcome::NotOpened;
        // A NotOpened entry must never carry None: OpenErrorName would describe it as "opened".
        probe.openError = opened.error == OpenError::None ? OpenError::Other : opened.error;
        probe.openErrorText = opened.text;
        return nullptr;
    }
    SerialPort& port = *opened.port;
    port.SetQueues(kRxQueueSize, kTxQueueSize);
    port.SetLine(true);
    port.SetTimeouts(kProbeTimeouts);
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        if (ProbeAnswered(port)) {
            probe.outcome = PortProbe::Outcome::Answered;
            return opened.port;
        }
    }
    port.Close();
    return nullptr;
}

const char* OpenErrorName(OpenError error) {
    switch (error) {
        case OpenError::None: return "opened";
        case OpenError::NoSuchPort: return "gone";
        case OpenError::Busy: return "busy";
        case OpenError::PermissionDenied: return "permission denied";
        case OpenError::Other: return "cannot be opened";
    }
    return "cannot be opened";
}

}  // namespace

// Walks both names together, comparing digit runs by value and other characters one by one. For
// "ttyS2" and "ttyS10" the letters match, then the runs "2" and "10" differ in length, so "ttyS2"
// comes first.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t iEnd = i;
            std::size_t jEnd = j;
            while (iEnd < a.size() && IsDigit(a[iEnd])) ++iEnd;
            while (jEnd < b.size() && IsDigit(b[jEnd])) ++jEnd;
            // Leading zeros are skipped but the last digit is kept, so "007" becomes "7" and "000"
            // becomes "0".
            std::size_t iSig = i;
            std::size_t jSig = j;
            while (iSig + 1 < iEnd && a[iSig] == '0') ++iSig;
            while (jSig + 1 < jEnd && b[jSig] == '0') ++jSig;
            const std::string_view numA(a.data() + iSig, iEnd - iSig);
            const std::string_view numB(b.data() + jSig, jEnd - jSig);
            // Without leading zeros the longer run is the larger number, and equal lengths compare
            // correctly as text. No conversion to an integer means a long run cannot overflow.
            if (numA.size() != numB.size()) return numA.size() < numB.size();
            if (numA != numB) return numA < numB;
            // Equal values: fewer leading zeros first, so that the order stays strict.
            if (iEnd - i != jEnd - j) return iEnd - i < jEnd - j;
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // One name has run out: the one with less left comes first, so "ttyS" precedes "ttyS1".
    // Identical names give 0 < 0, false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> ListSerialPortsFrom(const std::filesystem::path& ttyClassDir,
                                             const char* envPorts) {
    std::vector<std::string> ports;
    std::set<std::string> seen;
    auto add = [&](const std::string& path) {
        // Only the first occurrence is kept, so a port named in both sources holds its place from
        // the environment list. Paths compare as text: two different paths to one device both
        // stay.
        if (seen.insert(path).second) ports.push_back(path);
    };
    for (const std::string& path : SplitPortList(envPorts)) add(path);
    for (const std::string& name : SystemSerialDevices(ttyClassDir)) add("/dev/" + name);
    return ports;
}

std::vector<std::string> ListSerialPorts() {
    return ListSerialPortsFrom("/sys/class/tty", std::getenv("DEBUGPARAM_PORTS"));
}

std::string DescribeProbe(const PortProbe& probe) {
    switch (probe.outcome) {
        case PortProbe::Outcome::Answered: return probe.name + ": the radio answered";
        case PortProbe::Outcome::NoAnswer: return probe.name + ": opened, no radio answered";
        case PortProbe::Outcome::NotOpened: break;
    }
    std::string line = probe.name + ": " + OpenErrorName(probe.openError);
    if (!probe.openErrorText.empty()) line += " (" + probe.openErrorText + ")";
    return line;
}

// One opened port, even a silent one, makes this false, and so does an empty report. Busy plus
// permission denied gives true; busy plus gone gives false.
bool NoPortOpenedForPermission(const ProbeReport& report) {
    bool denied = false;
    for (const PortProbe& probe : report) {
        if (probe.outcome != PortProbe::Outcome::NotOpened) return false;
        denied = denied || probe.openError == OpenError::PermissionDenied;
    }
    return denied;
}

bool ProbePortsOnce(LinkState& link, const std::vector<std::string>& ports,
                    const std::function<bool()>& stopRequested, ProbeReport& report) {
    report.clear();
    for (const std::string& name : ports) {
        // The reference stays valid while the port is probed, because the report grows again only
        // in the next pass.
        PortProbe& probe = report.emplace_back();
        if (std::shared_ptr<SerialPort> port = ProbePort(name, probe, link.Trace)) {
            // Time-outs first: once published, the port belongs to the user-interface thread.
            port->SetTimeouts(kFoundTimeouts);
            link.Publish(std::move(port), name);
            return true;
        }
        // Checked only after a port that failed: a radio that answers while a stop is pending is
        // still published, and a stop waits for at most the probe in progress.
        if (stopRequested && stopRequested()) return false;
    }
    return false;
}

std::vector<AnsweringPort> ProbeEveryPort(const std::vector<std::string>& ports,
                                          const std::shared_ptr<SerialTrace>& trace,
                                          ProbeReport& report) {
    // Both vectors get their full size before any thread starts, so each probe writes only its own
    // slot and needs no lock.
    report.assign(ports.size(), PortProbe{});
    std::vector<std::shared_ptr<SerialPort>> found(ports.size());
    {
        // Each probe waits for its answer; side by side the round takes one probe's time.
        std::vector<std::jthread> probes;
        probes.reserve(ports.size());
        for (std::size_t i = 0; i < ports.size(); ++i)
            probes.emplace_back([&, i] { found[i] = ProbePort(ports[i], report[i], trace); });
    }
    // The block above has joined every probe thread, so the slots are complete and can be read
    // here.
    std::vector<AnsweringPort> answering;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (!found[i]) continue;
        found[i]->SetTimeouts(kFoundTimeouts);
        answering.push_back({ports[i], std::move(found[i])});
    }
    return answering;
}

bool ProbePortsOnce(LinkState& link, const std::vector<std::string>& ports,
                    const std::function<bool()>& stopRequested) {
    ProbeReport report;
    return ProbePortsOnce(link, ports, stopRequested, report);
}

bool ProbePortsOnce(LinkState& link, const std::vector<std::string>& ports) {
    return ProbePortsOnce(link, ports, nullptr);
}

// State shared by the owner's calls and the search thread. The mutex guards stopSignalled, running
// is atomic, and started is touched only by the owner's calls. The LinkState is held by reference
// and must outlive the search.
struct PortSearch::Impl {
    Impl(LinkState& l, PortLister lister) : link(l), listPorts(std::move(lister)) {}

    bool StopSignalled() {
        std::lock_guard lock(mutex);
        return stopSignalled;
    }

    // True when stopped during the pause.
    bool PauseUnlessStopped() {
        std::unique_lock lock(mutex);
        // The predicate is tested before waiting, so a stop signalled just before the pause is not
        // missed, and a spurious wake-up does not shorten the pause.
        return stopEvent.wait_for(lock, kRoundPause, [this] { return stopSignalled; });
    }

    void Run(const PortFoundHandler& onFound, const RoundFailedHandler& onRoundFailed) {
        auto stopRequested = [this] { return StopSignalled(); };
        ProbeReport report;
        for (;;) {
            std::vector<std::string> ports;
            if (listPorts) ports = listPorts();
            if (ProbePortsOnce(link, ports, stopRequested, report)) {
                // The port is already published when the handler runs, and Running() is still true
                // inside it.
                if (onFound) onFound(link.PortName());
                break;
            }
            // A round cut short by a stop has an incomplete report, so it is not passed on.
            if (StopSignalled()) break;
            if (onRoundFailed) onRoundFailed(report);
            if (PauseUnlessStopped()) break;
        }
        running = false;
    }

    LinkState& link;
    PortLister listPorts;
    // DiscoveryStopEvent: a manual-reset event made of a flag, its mutex and a condition.
    std::mutex mutex;
    std::condition_variable stopEvent;
    bool stopSignalled = false;
    // Stays joinable after Run has returned, until Stop joins it.
    std::thread discoveryThread;  // DiscoveryThread
    std::atomic<bool> running{false};
    bool started = false;
};

PortSearch::PortSearch(LinkState& link, PortLister listPorts)
    : impl_(new Impl(link, std::move(listPorts))) {}

PortSearch::~PortSearch() {
    // Joining first is required: the thread uses impl_, and destroying a joinable std::thread ends
    // the program.
    Stop();
    delete impl_;
}

void PortSearch::Start(PortFoundHandler onFound, RoundFailedHandler onRoundFailed) {
    if (impl_->started) return;  // the search runs at most once
    Launch(std::move(onFound), std::move(onRoundFailed));
}

// Ignores the once-only flag that Start obeys. Stop must come first because assigning over a
// joinable std::thread ends the program. Neither this nor Stop may be called from the handlers,
// since the search thread would then join itself.
void PortSearch::Restart(PortFoundHandler onFound, RoundFailedHandler onRoundFailed) {
    Stop();
    Launch(std::move(onFound), std::move(onRoundFailed));
}

void PortSearch::Launch(PortFoundHandler onFound, RoundFailedHandler onRoundFailed) {
    impl_->started = true;
    {
        std::lock_guard lock(impl_->mutex);
        // The flag stays set after a stop; left so, the new search would end after its first
        // unanswered round.
        impl_->stopSignalled = false;
    }
    // Set before the thread exists: set afterwards, it could overwrite the false of a search that
    // had already finished.
    impl_->running = true;
    impl_->discoveryThread =
        std::thread([this, found = std::move(onFound), failed = std::move(onRoundFailed)] {
            impl_->Run(found, failed);
        });
}

void PortSearch::Stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopSignalled = true;
    }
    impl_->stopEvent.notify_all();
    // Nothing is joinable before the first launch or after an earlier stop, so repeated calls do
    // no harm.
    if (impl_->discoveryThread.joinable()) impl_->discoveryThread.join();
}

bool PortSearch::Running() const { return impl_->running; }

}  // namespace dp
