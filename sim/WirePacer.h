// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wire time of a serial line: at N baud a byte (start bit, 8 data bits, stop bit) takes 10 bits.
// The pacer hands out the times at which successive bytes have fully crossed the wire; a byte
// that is ready while the wire is busy waits for the one before it.
#include <chrono>

namespace sim {

class WirePacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kBitsPerByte = 10;

    explicit WirePacer(int baud);  // 0 or less: no wire time, bytes cross at once

    bool Paced() const { return byteTime_ > Clock::duration::zero(); }
    Clock::duration ByteTime() const { return byteTime_; }
    // When a byte that is ready at `ready` has arrived at the far end.
    Clock::time_point Arrival(Clock::time_point ready);

private:
    Clock::duration byteTime_{};
    Clock::time_point wireFree_{};
};

}  // namespace sim
