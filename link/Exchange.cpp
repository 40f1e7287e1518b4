// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Exchange.h"

#include <system_error>

namespace dp {
namespace {

// Moves whole byte runs through the serial port and records why a run fell short. SendAll and
// ReceiveAll compare the count moved with the count wanted and, on a shortfall, have the port's
// last I/O status sorted into a cause: a lost device outranks a system error, and neither means a
// time-out. ExchangeReopening relies on that cause to decide whether a second attempt makes sense.
void NoteShort(const SerialPort& port, bool sending, std::size_t got, std::size_t expected,
               LinkFailure& failure) {
    const IoStatus io = port.LastIo();
    failure.whileSending = sending;
    failure.got = got;
    failure.expected = expected;
    failure.withinMs = io.deadlineMs;
    if (io.gone) {
        failure.cause = LinkFailure::Cause::PortGone;
    } else if (io.error != 0) {
        failure.cause = LinkFailure::Cause::SystemError;
    } else {
        failure.cause = LinkFailure::Cause::TimeOut;
    }
    failure.systemText = io.error != 0 ? std::generic_category().message(io.error) : "";
}

}  // namespace

bool SendAll(SerialPort& port, std::span<const std::uint8_t> bytes, LinkFailure& failure) {
    const std::size_t sent = port.Write(bytes.data(), bytes.size());
    if (sent == bytes.size()) return true;
    NoteShort(port, true, sent, bytes.size(), failure);
    return false;
}

bool ReceiveAll(SerialPort& port, std::span<std::uint8_t> into, LinkFailure& failure) {
    const std::size_t got = port.Read(into.data(), into.size());
    if (got == into.size()) return true;
    NoteShort(port, false, got, into.size(), failure);
    return false;
}

void NoteWrongAnswer(std::span<const std::uint8_t> answer, LinkFailure& failure) {
    failure.cause = LinkFailure::Cause::WrongAnswer;
    failure.answer.assign(answer.begin(), answer.end());
}

bool ExchangeReopening(SerialPort& port, const std::string& portName, LinkFailure& failure,
                       const std::function<bool()>& exchange) {
    if (exchange()) return true;
    // A time-out or a wrong answer ends here, since reopening is only for a lost device. The
    // exchange must therefore set the cause whenever it returns false.
    if (failure.cause != LinkFailure::Cause::PortGone) return false;
    // Once: a radio switched off and on, or a replugged cable, is back under the same name.
    if (port.Reopen() && exchange()) return true;
    // When Reopen fails, the cause is still PortGone from the first attempt. A second attempt that
    // times out on a valid port keeps its own cause.
    if (failure.cause == LinkFailure::Cause::PortGone || !port.IsValid()) {
        failure.cause = LinkFailure::Cause::PortGone;
        failure.port = portName;
    }
    return false;
}

}  // namespace dp
