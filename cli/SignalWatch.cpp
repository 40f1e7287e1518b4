#include "cli/SignalWatch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "link/ModeRelease.h"

namespace dpcli {

namespace {

// The link a signal has to let go of; guarded by its mutex, taken before the exchange lock.
std::mutex guardedMutex;
dp::LinkState* guardedLink = nullptr;
dp::SignalGenerator* guardedGenerator = nullptr;

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

[[noreturn]] void EndBySignal(int signal) {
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
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace

void InstallSignalWatch() {
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = TerminationSignals();
    // Blocked before the watcher starts, so every later thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        EndBySignal(signal);
    }).detach();
}

RadioReleaseGuard::RadioReleaseGuard(dp::LinkState& link) : link_(link) {
    const std::lock_guard lock(guardedMutex);
    guardedLink = &link_;
}

RadioReleaseGuard::~RadioReleaseGuard() {
    const std::lock_guard lock(guardedMutex);
    if (!keepMode_) dp::EndOutstandingStart(link_);
    guardedLink = nullptr;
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
