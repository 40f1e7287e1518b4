// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/WirePacer.h"

#include <algorithm>

namespace sim {

// Turns a baud rate into the time of one byte and queues bytes behind each other: at 9600 baud a
// byte takes 1041666 ns.
WirePacer::WirePacer(int baud) {
    if (baud > 0) {
        const auto ns = std::chrono::nanoseconds(std::chrono::seconds(kBitsPerByte)) / baud;
        byteTime_ = std::chrono::duration_cast<Clock::duration>(ns);
    }
}

WirePacer::Clock::time_point WirePacer::Arrival(Clock::time_point ready) {
    if (!Paced()) return ready;
    // Two bytes ready at 0 arrive after one and two byte times; after a pause, counting restarts
    // at `ready`.
    wireFree_ = std::max(wireFree_, ready) + byteTime_;
    return wireFree_;
}

}  // namespace sim
