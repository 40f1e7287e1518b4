// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Letting go of the radio. Whoever closes a port or ends the program (window, page, Port
// Setting dialog, command-line tool, its signal watcher) first ends the test or PTT mode the
// radio may still be in: LinkState::OutstandingStarts.
//
// End record: 'W' | cmd | sub (0xFE or 0xFD, as started) | 0x01 | 0xFF   -> kAck
// It is one exchange, bounded by the port's time-outs: a radio that does not answer holds the
// caller up no longer than that.
#include <cstdint>
#include <mutex>
#include <vector>

#include "link/Radio.h"

namespace dp {

constexpr std::uint8_t kAnyMode = 0;

// Sends the end record of every outstanding start whose cmd is onlyMode (any, for kAnyMode),
// newest first, reopening a port that hung up and came back once. Each acknowledged end lets
// its start go; an unacknowledged one stays, its failure in LastFailure. Either way
// CurrentMode of those cmds is 0 afterwards, as after a failed transaction, and `ui` (when
// given) clears its PTT field. True when no start of that cmd is outstanding any more. Takes
// LockExchange.
bool EndOutstandingStart(LinkState& link, LinkUi* ui = nullptr, std::uint8_t onlyMode = kAnyMode);
bool EndOutstandingStart(Radio& radio, std::uint8_t onlyMode = kAnyMode);
// For the way out of the process: the same, returning with LockExchange still held, so that no
// other thread starts anything before the process has gone.
std::unique_lock<std::mutex> EndOutstandingStartAndHold(LinkState& link);

// One test mode's end record sent, and whether the radio acknowledged it.
struct ModeEnd {
    StartRecord mode;
    bool acknowledged = false;
    LinkFailure failure;  // when not acknowledged
};
// The test modes as their pages start them, the transmitting ones first: Tx Mod and Power by
// PTT (0xFE), Analog Rx, Rx Tuning and Sql/Rssi by test record (0xFD).
extern const StartRecord kEveryTestMode[5];
// For a radio left in a mode by a program that could not end it (killed while it was keyed): the
// protocol has no query of the mode, so the end record of every test mode goes out, each one
// exchange. An acknowledged end also lets go of that outstanding start. Takes LockExchange.
std::vector<ModeEnd> EndEveryTestMode(LinkState& link);

}  // namespace dp
