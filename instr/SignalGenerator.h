// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The signal generator role. Levels are at the radio's connector: the cable loss of the
// current band is added to what the generator is told. A level above the maximum is refused
// (it protects the receiver). The RF output is switched off by the destructor as well, so
// that every way out leaves it off.
#include <chrono>
#include <cstdint>
#include <memory>

#include "instr/Instrument.h"

namespace dp {

class SignalGenerator {
public:
    SignalGenerator(std::shared_ptr<Instrument> instrument, double maxDbm);
    ~SignalGenerator();  // output off, errors swallowed
    void Setup();        // the profile's modulation set-up lines
    void SetLossDb(double lossDb);
    void SetFrequency(std::uint64_t hz);
    void SetLevelDbm(double dbmAtRadio);  // throws InstrumentError above maxDbm
    void SetOutput(bool on);
    // The way out: the output off, confirmed by the error query within `confirmWithin`; when
    // that fails (the connection dropped, a garbled reply, an abandoned wait) the connection is
    // made again once and the output switched off there. False when it could not be confirmed:
    // the output may still be on. Nothing is sent when the output was never switched on.
    bool SwitchOff(std::chrono::milliseconds confirmWithin) noexcept;
    bool OutputOn() const;
    // FM with a tone at a peak deviation, and FM on or off.
    void SetFm(double toneHz, double deviationHz);
    void SetFmOn(bool on);
    const Instrument& Device() const;
    // The destructor leaves the output as it is: for a command whose job is to switch it on.
    void LeaveOutputAtExit();
    // For the way out of the process: the output off, returning with the instrument's lock
    // held so that no other thread switches it on again before the process has gone.
    Instrument::Lock SwitchOffAndHold() noexcept;

    SignalGenerator(const SignalGenerator&) = delete;
    SignalGenerator& operator=(const SignalGenerator&) = delete;

private:
    std::shared_ptr<Instrument> instrument_;
    double maxDbm_;
    double lossDb_ = 0;
    bool outputOn_ = false;
    bool leaveOutput_ = false;
};

}  // namespace dp
