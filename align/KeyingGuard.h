// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The radio keyed (or in a test mode) for an alignment, within the plan's limits, and let go on
// every way out. The caller sends its mode's start records and then calls Started(); the guard
// times each stretch, tells whether more keyed time fits under the limit, ends the mode with its
// end record, rests, and in its destructor ends whatever start is still outstanding and switches
// the generator's output off — a failure, an exception or a stop unwinding through it included.
#include <chrono>
#include <cstdint>
#include <string>

#include "align/AlignStop.h"
#include "link/Radio.h"

namespace dp {

class SignalGenerator;

struct KeyingLimits {
    std::chrono::milliseconds maxKey{20000};  // longest stretch keyed
    std::chrono::milliseconds rest{10000};    // released this long before keying on
};

class KeyingGuard {
public:
    using Clock = std::chrono::steady_clock;

    // `mode` is the cmd of the test mode the caller keys (0x40 for Power). `generator` may be
    // null; when given, its output is switched off on the way out.
    KeyingGuard(Radio& radio, std::uint8_t mode, KeyingLimits limits, const AlignStop& stop,
                SignalGenerator* generator = nullptr);
    ~KeyingGuard();
    KeyingGuard(const KeyingGuard&) = delete;
    KeyingGuard& operator=(const KeyingGuard&) = delete;

    // After the caller's start records: true when the start is outstanding (acknowledged, or
    // sent unanswered: it may have keyed the radio all the same), and the stretch's time starts.
    bool Started();
    bool Keyed() const;
    // The current stretch so far (zero when not keyed).
    std::chrono::milliseconds KeyedFor() const;
    // Every stretch so far, the current one included.
    std::chrono::milliseconds TotalKeyUp() const;
    // Whether `more` keyed time still fits under the limit in this stretch.
    bool Fits(std::chrono::milliseconds more) const;
    const KeyingLimits& Limits() const { return limits_; }

    // Sends the end record; true when the radio acknowledged it (nothing outstanding).
    bool End();
    // The rest of the limits, released; false when a stop cut it short.
    bool Rest();
    int Rests() const { return rests_; }
    std::chrono::milliseconds TotalRest() const { return totalRest_; }

    // End() and the generator's output off (made again over a new connection when the old one
    // failed), errors swallowed; what the destructor does.
    void Release() noexcept;
    // After Release: the generator's URL when its output could not be confirmed off.
    const std::string& GeneratorMayBeOnAt() const { return generatorMayBeOnAt_; }

private:
    void CloseStretch();

    Radio& radio_;
    const std::uint8_t mode_;
    const KeyingLimits limits_;
    const AlignStop& stop_;
    SignalGenerator* generator_;
    bool generatorOff_ = false;
    std::string generatorMayBeOnAt_;
    bool keyed_ = false;
    Clock::time_point stretchStart_{};
    std::chrono::milliseconds closedKeyUp_{0};
    std::chrono::milliseconds totalRest_{0};
    int rests_ = 0;
};

}  // namespace dp
