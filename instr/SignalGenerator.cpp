// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/SignalGenerator.h"

#include <cstdio>

#include "instr/ProfileText.h"

namespace dp {

SignalGenerator::SignalGenerator(std::shared_ptr<Instrument> instrument, double maxDbm)
    : instrument_(std::move(instrument)), maxDbm_(maxDbm) {}

SignalGenerator::~SignalGenerator() {
    if (!leaveOutput_) instrument_->WriteQuietly(instrument_->Profile().generatorOff);
}

void SignalGenerator::Setup() {
    for (const auto& line : instrument_->Profile().generatorSetup) instrument_->Send(line);
}

void SignalGenerator::SetLossDb(double lossDb) { lossDb_ = lossDb; }

void SignalGenerator::SetFrequency(std::uint64_t hz) {
    instrument_->Send(WithHz(instrument_->Profile().generatorFrequency, hz));
}

void SignalGenerator::SetLevelDbm(double dbmAtRadio) {
    const std::string line = WithDbm(instrument_->Profile().generatorLevel, dbmAtRadio + lossDb_);
    if (dbmAtRadio > maxDbm_) {
        char cause[96];
        std::snprintf(cause, sizeof cause, "%.2f dBm at the radio is above the maximum of %.2f dBm",
                      dbmAtRadio, maxDbm_);
        instrument_->Fail(line, cause);
    }
    instrument_->Send(line);
}

void SignalGenerator::SetOutput(bool on) {
    // Counted as on from the attempt: a failed "on" may still have switched it on.
    if (on) outputOn_ = true;
    instrument_->Send(on ? instrument_->Profile().generatorOn
                         : instrument_->Profile().generatorOff);
    outputOn_ = on;
}

bool SignalGenerator::OutputOn() const { return outputOn_; }

void SignalGenerator::SetFm(double toneHz, double deviationHz) {
    const ScpiProfile& profile = instrument_->Profile();
    instrument_->Send(WithHz(profile.generatorFmTone, static_cast<std::uint64_t>(toneHz + 0.5)));
    instrument_->Send(
        WithHz(profile.generatorFmDeviation, static_cast<std::uint64_t>(deviationHz + 0.5)));
}

void SignalGenerator::SetFmOn(bool on) {
    instrument_->Send(on ? instrument_->Profile().generatorFmOn
                         : instrument_->Profile().generatorFmOff);
}

void SignalGenerator::LeaveOutputAtExit() { leaveOutput_ = true; }

Instrument::Lock SignalGenerator::SwitchOffAndHold() noexcept {
    Instrument::Lock lock = instrument_->Hold();
    instrument_->WriteQuietly(instrument_->Profile().generatorOff);
    return lock;
}

const Instrument& SignalGenerator::Device() const { return *instrument_; }

}  // namespace dp
