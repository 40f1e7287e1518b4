// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How debugparam-cli ends, whatever ends it, without leaving the radio keyed or a generator's
// output on.
//
// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one watcher thread
// (sigwait), so that nothing runs in signal-handler context: the watcher ends the outstanding
// start of the guarded link (one exchange, see link/ModeRelease.h) and then lets the same signal
// end the process. While a StopOnSignal lives (a write under way), the first signal only asks
// the command to stop at its next record; the command reports what it wrote, and the program
// then ends by that signal (InterruptedStatus, EndByCaughtSignal); further signals change
// nothing of that. SIGPIPE is ignored: a closed output pipe only loses the progress lines, and a
// transfer under way runs to its end.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "instr/SignalGenerator.h"
#include "link/LinkState.h"

namespace dpcli {

// First thing in main, before any other thread exists.
void InstallSignalWatch();

// While it lives, a termination signal sets StopRequested() instead of ending the process.
class StopOnSignal {
public:
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
};
// Set by the first signal under a StopOnSignal; for CommandSafeguards::stop.
const std::atomic<bool>& StopRequested();

// The command has recorded how it ended: a signal from here on is not taken for an
// interruption (the run is finished; it exits as finished). No effect once a signal came.
void MarkCommandFinished();

// For main, when the command has ended: after a caught signal the run's result says
// "interrupted" and the status is the signal's (128 + its number); else `status`.
int InterruptedStatus(int status);
// After the result is out: ends the process by the caught signal, when there was one.
void EndByCaughtSignal();

// While it lives, a termination signal ends `link`'s outstanding start before the process goes;
// its destruction (the command's end, a failure, an exception unwinding) ends it too, unless
// KeepMode was called.
class RadioReleaseGuard {
public:
    explicit RadioReleaseGuard(dp::LinkState& link);
    ~RadioReleaseGuard();
    RadioReleaseGuard(const RadioReleaseGuard&) = delete;
    RadioReleaseGuard& operator=(const RadioReleaseGuard&) = delete;

    // The command ended as asked and leaves its mode on (send --keep-mode).
    void KeepMode() { keepMode_ = true; }

    // Ends every outstanding start now, newest first. When the radio did not acknowledge an
    // end, the line that says so and that the radio may still be keyed. The guard's own end
    // is then left out.
    std::optional<std::string> EndModes();

private:
    dp::LinkState& link_;
    bool keepMode_ = false;
    bool tried_ = false;
};

// While it lives, a termination signal first asks the command to stop (`requestStop`) and gives
// it up to `grace` to let go of the radio and the instruments through its own guards and to keep
// what it has done (`waitDone` returns once the command is done, or false after the time); only
// then is the radio's outstanding start ended as above and the process ended by the signal.
class SignalStopHook {
public:
    SignalStopHook(std::function<void()> requestStop,
                   std::function<bool(std::chrono::milliseconds)> waitDone,
                   std::chrono::milliseconds grace);
    ~SignalStopHook();
    SignalStopHook(const SignalStopHook&) = delete;
    SignalStopHook& operator=(const SignalStopHook&) = delete;
};

// While it lives, a termination signal switches the generator's RF output off before the
// process goes (after the radio is let go; one line, no reply to wait for). The generator's
// own destructor switches it off on every other way out.
class GeneratorOffGuard {
public:
    explicit GeneratorOffGuard(dp::SignalGenerator& generator);
    ~GeneratorOffGuard();
    GeneratorOffGuard(const GeneratorOffGuard&) = delete;
    GeneratorOffGuard& operator=(const GeneratorOffGuard&) = delete;
};

}  // namespace dpcli
