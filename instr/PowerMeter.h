// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The power meter role. Readings are at the radio's connector: the cable or attenuator loss
// of the current band is added to what the sensor reads.
#include <chrono>
#include <cstdint>
#include <memory>

#include "instr/Instrument.h"

namespace dp {

class PowerMeter {
public:
    explicit PowerMeter(std::shared_ptr<Instrument> instrument);
    void Setup();  // the profile's meter set-up lines
    void SetLossDb(double lossDb);
    void SetFrequency(std::uint64_t hz);  // the sensor's frequency correction
    double ReadWatts();                   // throws on a non-number or an over-range reading
    // The same, waiting for the reply no longer than `within` (nor than the profile's time-out).
    double ReadWatts(std::chrono::milliseconds within);
    const Instrument& Device() const;

private:
    std::shared_ptr<Instrument> instrument_;
    double lossDb_ = 0;
};

}  // namespace dp
