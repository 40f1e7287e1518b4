// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One request-and-answer exchange with the radio, and what it ran into when it failed: fewer
// bytes than expected in time, a wrong answer, the system's error, or a port that went away.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "link/LinkFailure.h"
#include "link/SerialPort.h"

namespace dp {

// Writes all of `bytes`; false with `failure` filled (cause and bytes) when it could not.
bool SendAll(SerialPort& port, std::span<const std::uint8_t> bytes, LinkFailure& failure);
// Reads exactly `into.size()` bytes; false with `failure` filled when fewer arrived.
bool ReceiveAll(SerialPort& port, std::span<std::uint8_t> into, LinkFailure& failure);
// A full answer that is not the expected one.
void NoteWrongAnswer(std::span<const std::uint8_t> answer, LinkFailure& failure);

// Runs `exchange` (true: done). When it failed because the device went away, the port is
// reopened by its name once and the exchange runs again; a port that cannot be reopened ends
// as PortGone, naming `portName`.
bool ExchangeReopening(SerialPort& port, const std::string& portName, LinkFailure& failure,
                       const std::function<bool()>& exchange);

}  // namespace dp
