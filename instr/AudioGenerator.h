// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio generator role: a tone at a level (volts rms) into the radio's MIC or MOD input.
// Like the RF generator's, its output is switched off by the destructor as well, so that every
// way out leaves it off.
#include <memory>
#include <string>

#include "instr/Instrument.h"

namespace dp {

class AudioGenerator {
public:
    explicit AudioGenerator(std::shared_ptr<Instrument> instrument);
    ~AudioGenerator();  // output off, errors swallowed
    // `input` is the radio's input as the route text names it: "MIC" or "MOD".
    void SetRoute(const std::string& input);
    void SetTone(double hz);
    void SetLevelVolts(double volts);
    void SetOutput(bool on);
    bool OutputOn() const;
    const Instrument& Device() const;

    AudioGenerator(const AudioGenerator&) = delete;
    AudioGenerator& operator=(const AudioGenerator&) = delete;

private:
    std::shared_ptr<Instrument> instrument_;
    bool outputOn_ = false;
};

}  // namespace dp
