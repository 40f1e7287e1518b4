#pragma once
// How debugparam-cli ends, whatever ends it, without leaving the radio keyed or a generator's
// output on.
//
// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one watcher thread
// (sigwait), so that nothing runs in signal-handler context: the watcher ends the outstanding
// start of the guarded link (one exchange, see link/ModeRelease.h) and then lets the same signal
// end the process. SIGPIPE is ignored: a closed output pipe only loses the progress lines, and a
// transfer under way runs to its end.
#include <chrono>
#include <functional>

#include "instr/SignalGenerator.h"
#include "link/LinkState.h"

namespace dpcli {

// First thing in main, before any other thread exists.
void InstallSignalWatch();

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

private:
    dp::LinkState& link_;
    bool keepMode_ = false;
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
