// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/AudioAnalyzer.h"

namespace dp {

// Reads SINAD by sending the profile's audioSinad query through a shared Instrument, which must
// not be null.
AudioAnalyzer::AudioAnalyzer(std::shared_ptr<Instrument> instrument)
    : instrument_(std::move(instrument)) {}

double AudioAnalyzer::ReadSinadDb() {
    return instrument_->QueryNumber(instrument_->Profile().audioSinad);
}

const Instrument& AudioAnalyzer::Device() const { return *instrument_; }

}  // namespace dp
