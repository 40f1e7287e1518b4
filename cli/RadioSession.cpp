// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RadioSession.h"

#include <iostream>

#include "cli/CliSupport.h"
#include "cli/TraceOption.h"
#include "link/TracedSerialPort.h"

namespace dpcli {

// Opens and configures a serial port for commands, then holds the link state used on it. The
// opened port passes to the session constructor, which publishes it in the link state; measurement
// queries fetch it from there under the exchange lock. Status fields gathered by the sink are
// printed and copied into the JSON when a report is asked for, and a measurement reply is turned
// into text or JSON by the two reading functions.
bool OpenCommandPort(const std::string& name, bool dtrRts, std::shared_ptr<dp::SerialPort>& port,
                     std::string& error) {
    dp::OpenResult opened = dp::OpenTracedSerialPort(name, RunTrace());
    if (!opened.port) {
        error = "cannot open " + name + ": " + opened.text;
        if (opened.error == dp::OpenError::PermissionDenied)
            error += " (is this user in the dialout group?)";
        return false;
    }
    // Set before the line is configured, so a false return can still leave the caller holding a
    // port; only the return value tells that it is ready.
    port = opened.port;
    if (!port->SetQueues(dp::kRxQueueSize, dp::kTxQueueSize) || !port->SetLine(dtrRts) ||
        !port->SetTimeouts(dp::kFoundTimeouts)) {
        error = "cannot set up " + name + " as a serial line";
        return false;
    }
    return true;
}

void PrintingUi::Report(dp::LinkStatusCode linkStatus, Json& json) {
    std::cout << "LinkStatus: " << dp::StatusNumber(linkStatus) << " ("
              << dp::LinkStatusText(linkStatus) << ")\n"
              << "Prompt: " << prompt_ << '\n'
              << "PTT: " << ptt_ << '\n';
    for (const std::string& message : messages_) std::cout << "Message: " << message << '\n';
    std::cout.flush();
    json["link_status"] = dp::StatusNumber(linkStatus);
    json["prompt"] = prompt_;
    json["ptt"] = ptt_;
    json["messages"] = messages_;
    // Only the messages start afresh; prompt and PTT carry over into the next report until they
    // are set again.
    messages_.clear();
}

RadioSession::RadioSession(std::shared_ptr<dp::SerialPort> port, const std::string& portName) {
    link_.ModeNames.FillDefaults();
    link_.Publish(std::move(port), portName);
}

std::optional<dp::MeasurementReply> RadioSession::Measure(std::uint8_t cmd, std::uint8_t sub) {
    const auto exchange = link_.LockExchange();
    const std::shared_ptr<dp::SerialPort> port = link_.PortHandle();
    // Cleared before the port check, so a query without a port does not repeat the previous
    // query's shift.
    lastShifted_ = false;
    if (!port) return std::nullopt;
    return dp::QueryMeasurement(*port, cmd, sub, &readingShape_, &lastShifted_);
}

std::string ReadingText(const std::optional<dp::MeasurementReply>& reply, bool shifted) {
    if (!reply) return shifted ? "no reading (stray bytes on the line)" : "no answer";
    if (reply->acknowledged) return "no reading (acknowledgement only)";
    return "reading " + Hex(reply->value, 2) + " (" + std::to_string(reply->value) + ")";
}

Json ReadingJson(const std::optional<dp::MeasurementReply>& reply) {
    // An acknowledgement counts as answered but has no value, so "answered" can be true while
    // "value" and "hex" are null.
    const bool value = reply && !reply->acknowledged;
    return {{"answered", reply.has_value()},
            {"acknowledgement_only", reply && reply->acknowledged},
            {"value", value ? Json(reply->value) : Json(nullptr)},
            {"hex", value ? Json(Hex(reply->value, 2)) : Json(nullptr)}};
}

}  // namespace dpcli
