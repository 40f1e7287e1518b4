// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/ModulationMeter.h"

#include "instr/ProfileText.h"

namespace dp {
namespace {

// SCPI's "not a number" and over-range answers are 9.9e37 and above.
constexpr double kOverRange = 9.0e37;

}  // namespace

// The instrument is used without a null check, so it must not be null.
ModulationMeter::ModulationMeter(std::shared_ptr<Instrument> instrument)
    : instrument_(std::move(instrument)) {}

// Sends the same profile text as PowerMeter::SetFrequency.
void ModulationMeter::SetFrequency(std::uint64_t hz) {
    instrument_->Send(WithHz(instrument_->Profile().meterFrequency, hz));
}

double ModulationMeter::Reading(const std::string& line) {
    const double value = instrument_->QueryNumber(line);
    // QueryNumber has already refused non-numbers. Here 0 passes, while -0.1 and 9.91E37 fail
    // under the query's own line.
    if (value >= kOverRange || value < 0) instrument_->Fail(line, "the reading is over range");
    return value;
}

double ModulationMeter::ReadDeviationHz() { return Reading(instrument_->Profile().deviation); }

// The input's name goes into the line unchecked.
void ModulationMeter::SelectAfInput(const std::string& input) {
    instrument_->Send(WithInput(instrument_->Profile().afInput, input));
}

double ModulationMeter::ReadAfVolts() { return Reading(instrument_->Profile().afLevel); }

const Instrument& ModulationMeter::Device() const { return *instrument_; }

}  // namespace dp
