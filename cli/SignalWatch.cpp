// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SignalWatch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"

#include "data/HexText.h"
#include "link/ModeRelease.h"

namespace dpcli {

namespace {

// The link a signal has to let go of; guarded by its mutex, taken before the exchange lock.
std::mutex guardedMutex;
dp::LinkState* guardedLink = nullptr;
dp::SignalGenerator* guardedGenerator = nullptr;

std::atomic<int> stoppable{0};  // StopOnSignal scopes alive
std::atomic<bool> stopRequested{false};
std::atomic<int> caughtSignal{0};
// The command's own way of stopping, tried first; guarded by its mutex.
struct StopHook {
    std::function<void()> requestStop;
    std::function<bool(std::chrono::milliseconds)> waitDone;
    std::chrono::milliseconds grace{0};
};
std::mutex hookMutex;
std::unique_ptr<StopHook> stopHook;
// Set once a signal is being handled: the process ends by it, not by the command's own return.
std::atomic<bool> signalTaken{false};

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

[[noreturn]] void RaiseAgain(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// Set once the command has recorded how it ended, unless a signal came first: a signal after it
// changes nothing of that ending. Guarded by endMutex, with signalTaken.
std::mutex endMutex;
bool commandFinished = false;

void EndBySignal(int signal) {
    {
        const std::lock_guard lock(endMutex);
        if (commandFinished) return;
        signalTaken = true;
    }
    InterruptConsoles();
    {
        const std::lock_guard lock(hookMutex);
        if (stopHook != nullptr) {
            stopHook->requestStop();
            // Stopped in time, its results kept: the command returns and main reports the
            // signal (the result's "interrupted", then the process ended by it).
            if (stopHook->waitDone(stopHook->grace)) {
                int none = 0;
                caughtSignal.compare_exchange_strong(none, signal);
                signalTaken = false;
                return;
            }
        }
    }
    std::unique_lock<std::mutex> exchange;
    dp::Instrument::Lock generator;
    {
        const std::lock_guard lock(guardedMutex);
        // Kept locked until the process is gone: no transaction may start after the end record,
        // and nothing reaches the generator after its output went off. The transmitter first:
        // a keyed radio is the greater harm, and both ends are bounded by their time-outs.
        if (guardedLink != nullptr) exchange = dp::EndOutstandingStartAndHold(*guardedLink);
        if (guardedGenerator != nullptr) generator = guardedGenerator->SwitchOffAndHold();
    }
    // Ended by the signal itself, so that the caller sees what ended the program.
    RaiseAgain(signal);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal";
    }
}

}  // namespace

void MarkCommandFinished() {
    const std::lock_guard lock(endMutex);
    if (!signalTaken) commandFinished = true;
}

void InstallSignalWatch() {
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = TerminationSignals();
    // Blocked before the watcher starts, so every later thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            // A signal during a write lets it stop at a record: one that comes while it stops
            // must not cut the record on the wire either. The first one is what ends the run.
            if (stoppable.load() > 0) {
                int none = 0;
                caughtSignal.compare_exchange_strong(none, signal);
                stopRequested = true;
                continue;
            }
            EndBySignal(signal);
        }
    }).detach();
}

StopOnSignal::StopOnSignal() { ++stoppable; }
StopOnSignal::~StopOnSignal() { --stoppable; }

const std::atomic<bool>& StopRequested() { return stopRequested; }

int InterruptedStatus(int status) {
    const int signal = caughtSignal.load();
    if (signal == 0) return status;
    Result()["error"] = "interrupted";
    Result()["signal"] = SignalName(signal);
    return 128 + signal;
}

void EndByCaughtSignal() {
    const int signal = caughtSignal.load();
    if (signal == 0) return;
    std::cout.flush();
    std::cerr.flush();
    RaiseAgain(signal);
}

RadioReleaseGuard::RadioReleaseGuard(dp::LinkState& link) : link_(link) {
    const std::lock_guard lock(guardedMutex);
    guardedLink = &link_;
}

std::optional<std::string> RadioReleaseGuard::EndModes() {
    tried_ = true;  // one end record per start: a radio that did not answer it is not asked again
    if (dp::EndOutstandingStart(link_)) return std::nullopt;
    std::string ends;
    {
        const auto exchange = link_.LockExchange();
        for (auto start = link_.OutstandingStarts.rbegin(); start != link_.OutstandingStarts.rend();
             ++start) {
            std::string name;
            link_.ModeNames.Lookup(start->cmd, name);
            ends += (ends.empty() ? "" : ", ") + name + " (" +
                    dp::HexText(start->cmd, 1).substr(2) + ":" +
                    dp::HexText(start->sub, 1).substr(2) + ":FF)";
        }
    }
    return "the radio did not acknowledge the end of " + ends + " at " +
           dp::DescribeLinkFailure(link_.LastFailure) +
           "; the radio may still be keyed (debugparam-cli release --port " + link_.PortName() +
           " ends every test mode)";
}

RadioReleaseGuard::~RadioReleaseGuard() {
    const std::lock_guard lock(guardedMutex);
    if (!keepMode_ && !tried_) dp::EndOutstandingStart(link_);
    guardedLink = nullptr;
}

SignalStopHook::SignalStopHook(std::function<void()> requestStop,
                               std::function<bool(std::chrono::milliseconds)> waitDone,
                               std::chrono::milliseconds grace) {
    const std::lock_guard lock(hookMutex);
    stopHook =
        std::make_unique<StopHook>(StopHook{std::move(requestStop), std::move(waitDone), grace});
}

SignalStopHook::~SignalStopHook() {
    {
        const std::lock_guard lock(hookMutex);
        stopHook.reset();
    }
    // A signal is being taken: the watcher either lets the command return (it stopped in time)
    // or lets the radio go and ends the process by the signal.
    while (signalTaken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

GeneratorOffGuard::GeneratorOffGuard(dp::SignalGenerator& generator) {
    const std::lock_guard lock(guardedMutex);
    guardedGenerator = &generator;
}

GeneratorOffGuard::~GeneratorOffGuard() {
    const std::lock_guard lock(guardedMutex);
    guardedGenerator = nullptr;
}

}  // namespace dpcli
