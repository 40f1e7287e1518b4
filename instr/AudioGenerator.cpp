// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/AudioGenerator.h"

#include <cmath>

#include "instr/ProfileText.h"

namespace dp {

// Puts a route, frequency or voltage into the profile's audio command texts and sends them through
// the shared Instrument, keeping only the output state here.
AudioGenerator::AudioGenerator(std::shared_ptr<Instrument> instrument)
    : instrument_(std::move(instrument)) {}

// Sent whatever outputOn_ says; an exception leaving a destructor would end the program.
AudioGenerator::~AudioGenerator() { instrument_->WriteQuietly(instrument_->Profile().audioOff); }

void AudioGenerator::SetRoute(const std::string& input) {
    instrument_->Send(WithInput(instrument_->Profile().audioRoute, input));
}

// Rounds to whole hertz, halves away from zero: 1000.5 goes out as 1001.
void AudioGenerator::SetTone(double hz) {
    instrument_->Send(WithHz(instrument_->Profile().audioTone, std::llround(hz)));
}

void AudioGenerator::SetLevelVolts(double volts) {
    instrument_->Send(WithVolts(instrument_->Profile().audioLevel, volts));
}

void AudioGenerator::SetOutput(bool on) {
    // Counted as on from the attempt: a failed "on" may still have switched it on.
    if (on) outputOn_ = true;
    instrument_->Send(on ? instrument_->Profile().audioOn : instrument_->Profile().audioOff);
    // If Send throws while switching off, this is skipped and outputOn_ keeps its earlier value.
    outputOn_ = on;
}

bool AudioGenerator::OutputOn() const { return outputOn_; }

const Instrument& AudioGenerator::Device() const { return *instrument_; }

}  // namespace dp
