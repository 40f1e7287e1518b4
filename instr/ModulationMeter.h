// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test set's audio meters: the FM deviation meter on the transmitter (tuned to its carrier
// with the power meter's frequency text) and the AF level meter on the receiver's DISC or SPK
// output.
#include <cstdint>
#include <memory>
#include <string>

#include "instr/Instrument.h"

namespace dp {

class ModulationMeter {
public:
    explicit ModulationMeter(std::shared_ptr<Instrument> instrument);
    void SetFrequency(std::uint64_t hz);  // the carrier whose deviation is read
    double ReadDeviationHz();             // peak; throws on a non-number or over range
    // `input` is the radio's output as the af_input text names it: "DISC" or "SPK".
    void SelectAfInput(const std::string& input);
    double ReadAfVolts();  // rms; throws on a non-number or over range
    const Instrument& Device() const;

private:
    double Reading(const std::string& line);
    std::shared_ptr<Instrument> instrument_;
};

}  // namespace dp
