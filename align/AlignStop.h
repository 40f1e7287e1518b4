// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asking a running alignment to stop (Cancel, the window closing, a termination signal). The
// alignment looks at it between exchanges and readings, and its waits (settling, rests) end as
// soon as it is set, so that the radio is let go within one exchange.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dp {

class AlignStop {
public:
    void Request();
    // Ready for another run.
    void Reset();
    bool Requested() const;
    // Waits `duration` unless a stop comes first; true when the whole time passed.
    bool WaitFor(std::chrono::steady_clock::duration duration) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool requested_ = false;
};

}  // namespace dp
