// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/SignalGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "instr/ProfileText.h"

namespace dp {
namespace {

// A generator's level reads back rounded to its resolution; none is coarser than this.
constexpr double kLevelReadBackDb = 0.1;

}  // namespace

// Turns requests for frequency, level and output into profile lines sent through the shared
// Instrument. SetLossDb only stores the loss, so a new value reaches the generator with the next
// SetLevelDbm. The output is switched off on destruction unless LeaveOutputAtExit was called
// before.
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
    const double told = dbmAtRadio + lossDb_;
    const std::string line = WithDbm(instrument_->Profile().generatorLevel, told);
    if (dbmAtRadio > maxDbm_) {
        char cause[96];
        std::snprintf(cause, sizeof cause, "%.2f dBm at the radio is above the maximum of %.2f dBm",
                      dbmAtRadio, maxDbm_);
        instrument_->Fail(line, cause);
    }
    instrument_->Send(line);
    // The level the generator holds, not the one the text meant to set, is what reaches the
    // receiver: a text that set another level is caught here, before the output goes on.
    const std::string& query = instrument_->Profile().generatorLevelQuery;
    if (query.empty()) return;
    const double holds = instrument_->QueryNumber(query);
    if (std::fabs(holds - told) > kLevelReadBackDb) {
        char cause[128];
        std::snprintf(cause, sizeof cause, "the generator reports %.2f dBm, not the %.2f dBm asked",
                      holds, told);
        instrument_->Fail(line, cause);
    }
}

void SignalGenerator::SetOutput(bool on) {
    // Counted as on from the attempt: a failed "on" may still have switched it on.
    if (on) outputOn_ = true;
    instrument_->Send(on ? instrument_->Profile().generatorOn
                         : instrument_->Profile().generatorOff);
    // Reached only when Send did not throw, so a failed "off" leaves an output that was on still
    // counted as on.
    outputOn_ = on;
}

bool SignalGenerator::SwitchOff(std::chrono::milliseconds confirmWithin) noexcept {
    if (!outputOn_) return true;
    const std::string& off = instrument_->Profile().generatorOff;
    const auto within = std::min(confirmWithin, instrument_->Profile().timeout);
    // An abandoned connection is made again first; otherwise only when the off failed on it.
    bool again = instrument_->Aborted();
    for (;;) {
        try {
            if (again) instrument_->Reconnect();
            instrument_->Send(off, within);
            outputOn_ = false;
            return true;
        } catch (...) {
            if (again) return false;
            again = true;
        }
    }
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
    // Taken before the "off" line and returned to the caller, so no other thread's exchange fits
    // in between. The mutex is recursive, so this thread can still use the instrument.
    Instrument::Lock lock = instrument_->Hold();
    instrument_->WriteQuietly(instrument_->Profile().generatorOff);
    return lock;
}

const Instrument& SignalGenerator::Device() const { return *instrument_; }

}  // namespace dp
