// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/KeyingGuard.h"

#include <algorithm>

#include "instr/SignalGenerator.h"
#include "link/ModeRelease.h"

namespace dp {
namespace {

// The way out waits no longer than this for the generator to confirm its output off: a stop
// must not wait out a slow instrument's time-out.
constexpr std::chrono::milliseconds kOffConfirmedWithin{2000};

// Keeps account of keyed time and lets the radio go. Started() opens a stretch once a start record
// of the guard's mode is outstanding on the link, KeyedFor() and Fits() measure it, and End()
// sends the end and moves its time into the closed total. The destructor goes through Release(),
// which tries the radio first and the generator second.
std::chrono::milliseconds Ms(KeyingGuard::Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

}  // namespace

KeyingGuard::KeyingGuard(Radio& radio, std::uint8_t mode, KeyingLimits limits,
                         const AlignStop& stop, SignalGenerator* generator)
    : radio_(radio), mode_(mode), limits_(limits), stop_(stop), generator_(generator) {}

KeyingGuard::~KeyingGuard() { Release(); }

bool KeyingGuard::Started() {
    const auto& starts = radio_.link.OutstandingStarts;
    const bool outstanding = std::any_of(starts.begin(), starts.end(),
                                         [this](const StartRecord& s) { return s.cmd == mode_; });
    // A repeated call within a stretch does not restart its clock, so more start records cannot
    // stretch the limit.
    if (outstanding && !keyed_) {
        keyed_ = true;
        stretchStart_ = Clock::now();
    }
    return outstanding;
}

bool KeyingGuard::Keyed() const { return keyed_; }

std::chrono::milliseconds KeyingGuard::KeyedFor() const {
    return keyed_ ? Ms(Clock::now() - stretchStart_) : std::chrono::milliseconds(0);
}

std::chrono::milliseconds KeyingGuard::TotalKeyUp() const { return closedKeyUp_ + KeyedFor(); }

bool KeyingGuard::Fits(std::chrono::milliseconds more) const {
    // Reaching the limit exactly still fits: with maxKey 20000 and 18500 ms keyed, 1500 more
    // passes and 1501 does not.
    return KeyedFor() + more <= limits_.maxKey;
}

void KeyingGuard::CloseStretch() {
    if (!keyed_) return;
    // The time must be added before keyed_ is cleared, since KeyedFor() reads zero afterwards.
    closedKeyUp_ += KeyedFor();
    keyed_ = false;
}

bool KeyingGuard::End() {
    // The end goes out even when Started() was never reached: a start record that went out
    // unanswered may still have keyed the radio.
    const bool ended = EndOutstandingStart(radio_, mode_);
    CloseStretch();
    return ended;
}

bool KeyingGuard::Rest() {
    const auto start = Clock::now();
    const bool whole = stop_.WaitFor(limits_.rest);
    // Counts the time really waited, so a rest cut short adds only its part.
    totalRest_ += Ms(Clock::now() - start);
    ++rests_;
    return whole;
}

void KeyingGuard::Release() noexcept {
    try {
        End();
    } catch (...) {
    }
    if (generator_ != nullptr && !generatorOff_) {
        generatorOff_ = true;
        if (!generator_->SwitchOff(kOffConfirmedWithin)) {
            try {
                generatorMayBeOnAt_ = generator_->Device().Url();
            } catch (...) {
            }
        }
    }
}

}  // namespace dp
