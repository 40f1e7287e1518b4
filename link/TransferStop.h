// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The caller's request to end a transfer early (a Cancel button, a signal watcher, set from
// another thread), seen once and then kept: every transfer loop looks at it before its next
// block or record, and the caller asks Hit() afterwards whether the transfer ended for it.
#include <atomic>

namespace dp {

class TransferStop {
public:
    TransferStop() = default;
    explicit TransferStop(const std::atomic<bool>* flag) : flag_(flag) {}
    bool Now() {
        if (!hit_ && flag_ != nullptr && flag_->load()) hit_ = true;
        return hit_;
    }
    bool Hit() const { return hit_; }

private:
    const std::atomic<bool>* flag_ = nullptr;
    bool hit_ = false;
};

}  // namespace dp
