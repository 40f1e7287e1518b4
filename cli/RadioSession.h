// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One port opened for command records (send, measure): the link state, the buffers whose
// FreqBlock the frequency records come from, and a status sink that prints what the window's
// status fields would show.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/JsonResult.h"
#include "data/Buffers.h"
#include "link/Command.h"
#include "link/LinkState.h"
#include "link/LinkUi.h"
#include "link/Radio.h"
#include "link/SerialPort.h"

namespace dpcli {

// Opens DEV as the port search leaves a found radio: queues, line (DTR/RTS unless dtrRts is
// false), found-port time-outs; through the run's trace when --trace was given.
bool OpenCommandPort(const std::string& name, bool dtrRts, std::shared_ptr<dp::SerialPort>& port,
                     std::string& error);

// What the window's status fields would show.
class PrintingUi : public dp::LinkUi {
public:
    void SetPrompt(const std::string& text) override { prompt_ = text; }
    void SetPtt(const std::string& text) override { ptt_ = text; }
    void ShowMessage(const std::string& text) override { messages_.push_back(text); }

    // Prints LinkStatus, Prompt, PTT and the messages since the last report, and adds them to
    // `json` ("link_status", "prompt", "ptt", "messages").
    void Report(dp::LinkStatusCode linkStatus, Json& json);

private:
    std::string prompt_;
    std::string ptt_;
    std::vector<std::string> messages_;
};

class RadioSession {
public:
    RadioSession(std::shared_ptr<dp::SerialPort> port, const std::string& portName);

    dp::LinkState& Link() { return link_; }
    dp::Radio& Radio() { return radio_; }
    dp::CalibData& Data() { return data_; }
    PrintingUi& Ui() { return ui_; }

    // One measurement query straight to the port, under the exchange lock so that the end
    // record of a signal never interleaves with it. nullopt: no answer, or one cut short, or
    // (LastMeasureShifted) every answer shifted by stray bytes. The shape of the readings is
    // learned over the session's queries.
    std::optional<dp::MeasurementReply> Measure(std::uint8_t cmd, std::uint8_t sub);
    bool LastMeasureShifted() const { return lastShifted_; }

private:
    dp::CalibData data_;
    dp::LinkState link_;
    PrintingUi ui_;
    dp::Radio radio_{data_, link_, ui_};
    dp::ReplyShape readingShape_;
    bool lastShifted_ = false;
};

// "reading 0x03A2 (930)", "no reading (acknowledgement only)", "no answer" or, `shifted`, "no
// reading (stray bytes on the line)".
std::string ReadingText(const std::optional<dp::MeasurementReply>& reply, bool shifted = false);
// {"answered", "acknowledgement_only", "value", "hex"}; value and hex null without a reading.
Json ReadingJson(const std::optional<dp::MeasurementReply>& reply);

}  // namespace dpcli
