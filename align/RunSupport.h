// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the power and receiver alignment runs share: the walk over a table's points, the two
// ways a run ends early, the time and wire bytes of the records they send, and the texts of a
// failed exchange.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "align/AlignProgress.h"
#include "align/AlignStop.h"
#include "align/KeyingGuard.h"
#include "align/Results.h"
#include "data/TableMap.h"
#include "link/Radio.h"

namespace dp {

using RunClock = std::chrono::steady_clock;

std::chrono::milliseconds Since(RunClock::time_point start);

// Ends a run from inside its loops: with a one-line failure, or because a stop was asked for.
struct RunFailure {
    std::string text;
};
struct RunStopped {};

inline void CheckStop(const AlignStop& stop) {
    if (stop.Requested()) throw RunStopped{};
}

// Runs `body` and notes how it ended: finished, stopped, or failed (a RunFailure or an
// instrument's error). An instrument's error after a stop was asked for is the stop's (the stop
// abandons the instrument's wait). Anything else passes through.
void NoteEnding(AlignRun& run, const AlignStop& stop, const std::function<void()>& body);

// An empty choice takes every name.
bool Selected(const std::vector<std::string>& chosen, const std::string& name);

// One frequency point of a calibration table, with where its frequency and entry lie.
struct TablePoint {
    AlignPoint where;
    std::uint16_t freqOffset = 0;
    std::uint16_t entry = 0;  // image address of the point's first byte
    std::uint64_t hz = 0;
};
// The points of the bands of `id` that have points and that `wanted` takes, in order. A point
// without a frequency ends the run before anything is keyed.
std::vector<TablePoint> TablePoints(const FreqBlockBuffer& freqBlock, TableId id,
                                    const std::function<bool(const std::string&)>& wanted);

// One record exchanged with the radio: its time, and its bytes on the wire with the
// acknowledgement.
void CountRecord(AlignTimes& times, std::chrono::milliseconds took, int dataBytes);
// The keying's end record, counted; true when the radio acknowledged it.
bool EndCounted(KeyingGuard& guard, AlignTimes& times);
// Waits `duration`, counted as settling; a stop that comes first ends the run.
void WaitCounted(const AlignStop& stop, std::chrono::milliseconds duration, AlignTimes& times);

// "<what> at <table> <band> point <n>: <cause>": the failed record's status (kLinkOk when it
// has none, as an end record that went unanswered), with the link's last failure.
[[noreturn]] void ThrowLinkFailure(const std::string& what, const AlignPoint& where,
                                   const LinkState& link, LinkStatusCode status);

// A result row with the point's place and the field filled in.
AlignRow RowAt(const AlignPoint& where, const std::string& field);

}  // namespace dp
