// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/PowerMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "instr/ProfileText.h"

namespace dp {
namespace {

// SCPI's "not a number" and overload answer (9.91E37); anything this large is no reading.
constexpr double kOverRange = 9.0e37;
// No bench sensor reads a megawatt: a reading above it is the instrument's fault, not a power.
constexpr double kHighestDbm = 90.0;
constexpr double kHighestWatts = 1.0e6;

}  // namespace

PowerMeter::PowerMeter(std::shared_ptr<Instrument> instrument)
    : instrument_(std::move(instrument)) {}

void PowerMeter::Setup() {
    for (const auto& line : instrument_->Profile().meterSetup) instrument_->Send(line);
}

void PowerMeter::SetLossDb(double lossDb) { lossDb_ = lossDb; }

void PowerMeter::SetFrequency(std::uint64_t hz) {
    instrument_->Send(WithHz(instrument_->Profile().meterFrequency, hz));
}

double PowerMeter::ReadWatts() { return ReadWatts(instrument_->Profile().timeout); }

double PowerMeter::ReadWatts(std::chrono::milliseconds within) {
    const std::string& line = instrument_->Profile().meterRead;
    const double value =
        instrument_->QueryNumber(line, std::min(within, instrument_->Profile().timeout));
    if (std::fabs(value) >= kOverRange)
        instrument_->Fail(line, "the reading is out of the meter's range");
    const bool dbm = instrument_->Profile().meterUnit == MeterUnit::Dbm;
    if (dbm ? value > kHighestDbm : value > kHighestWatts) {
        char cause[96];
        std::snprintf(cause, sizeof cause, "the reading %g %s is beyond any power a meter reads",
                      value, dbm ? "dBm" : "W");
        instrument_->Fail(line, cause);
    }
    double watts = value;
    if (dbm) {
        watts = std::pow(10.0, (value - 30.0) / 10.0);
    } else if (value < 0) {
        // A sensor's zero drifts a little below nothing; less than nothing is still nothing.
        watts = 0;
    }
    return watts * std::pow(10.0, lossDb_ / 10.0);
}

const Instrument& PowerMeter::Device() const { return *instrument_; }

}  // namespace dp
