// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/AlignStop.h"

namespace dp {

// Carries a stop from the asking thread to the run: requested_ under mutex_ wakes WaitFor, while
// the abort runs under a mutex of its own, so a slow abort does not block threads that read the
// flag.
void AlignStop::Request() {
    {
        const std::lock_guard lock(mutex_);
        requested_ = true;
    }
    changed_.notify_all();
    const std::lock_guard lock(abortMutex_);
    if (abort_) abort_();
}

void AlignStop::SetAbort(std::function<void()> abort) {
    const std::lock_guard lock(abortMutex_);
    abort_ = std::move(abort);
}

void AlignStop::Reset() {
    const std::lock_guard lock(mutex_);
    requested_ = false;
}

bool AlignStop::Requested() const {
    const std::lock_guard lock(mutex_);
    return requested_;
}

bool AlignStop::WaitFor(std::chrono::steady_clock::duration duration) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping too, so a stop already requested returns false at
    // once.
    return !changed_.wait_for(lock, duration, [this] { return requested_; });
}

}  // namespace dp
