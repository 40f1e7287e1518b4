// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asking a running alignment to stop (Cancel, the window closing, a termination signal). The
// alignment looks at it between exchanges and readings, and its waits (settling, rests) end as
// soon as it is set, so that the radio is let go within one exchange.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace dp {

class AlignStop {
public:
    // Also calls the abort set, if any (an instrument's wait abandoned at once).
    void Request();
    // What a stop abandons besides the run's own waits: the bench's instruments while they are
    // connected; an empty function when they are gone. Waits for an abort under way.
    void SetAbort(std::function<void()> abort);
    // Ready for another run.
    void Reset();
    bool Requested() const;
    // Waits `duration` unless a stop comes first; true when the whole time passed.
    bool WaitFor(std::chrono::steady_clock::duration duration) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool requested_ = false;
    std::mutex abortMutex_;  // held while the abort runs, so that SetAbort outlasts it
    std::function<void()> abort_;
};

// Sets `stop`'s abort for as long as it lives (the scope of the instruments it abandons).
class AbortWhileAlive {
public:
    AbortWhileAlive(AlignStop& stop, std::function<void()> abort) : stop_(stop) {
        stop_.SetAbort(std::move(abort));
    }
    ~AbortWhileAlive() { stop_.SetAbort({}); }
    AbortWhileAlive(const AbortWhileAlive&) = delete;
    AbortWhileAlive& operator=(const AbortWhileAlive&) = delete;

private:
    AlignStop& stop_;
};

}  // namespace dp
