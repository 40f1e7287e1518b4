// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SCPI text of every operation an alignment needs, with defaults that standard
// instruments accept; a plan file overrides any of them (each text checked by
// instr/ScpiText.h). "{hz}" and "{dbm}" are replaced by the value; "{v}" by volts rms and
// "{input}" by an input's name.
#include <chrono>
#include <string>
#include <vector>

namespace dp {

enum class MeterUnit { Watts, Dbm };

struct ScpiProfile {
    std::string identify = "*IDN?";
    // When set, the identity must contain it: a wrong instrument at the URL is refused before
    // anything is sent to it.
    std::string expectIdentity;
    std::string errorQuery = "SYST:ERR?";  // after each setting; "0..." or "+0..." is no error
    std::chrono::milliseconds timeout{2000};

    std::vector<std::string> meterSetup{"UNIT:POW W"};
    std::string meterFrequency = "SENS:FREQ {hz}";
    std::string meterRead = "READ?";
    MeterUnit meterUnit = MeterUnit::Watts;

    std::vector<std::string> generatorSetup;  // modulation set-up lines, sent once at start
    std::string generatorFrequency = "FREQ {hz}";
    std::string generatorLevel = "POW {dbm}";
    // Asked after each level setting: the generator must report the level it was told (empty:
    // the instrument has no such query, and the error query alone checks the setting).
    std::string generatorLevelQuery = "POW?";
    std::string generatorOn = "OUTP ON";
    std::string generatorOff = "OUTP OFF";
    // The generator's FM: the modulating tone and the peak deviation, both in Hz.
    std::string generatorFmTone = "FM:FREQ {hz}";
    std::string generatorFmDeviation = "FM:DEV {hz}";
    std::string generatorFmOn = "FM:STAT ON";
    std::string generatorFmOff = "FM:STAT OFF";

    std::string audioSinad = "MEAS:SINAD?";
    // The audio generator into the radio's MIC or MOD input.
    std::string audioRoute = "AUD:ROUT {input}";
    std::string audioTone = "AUD:FREQ {hz}";
    std::string audioLevel = "AUD:LEV {v}";
    std::string audioOn = "AUD:OUTP ON";
    std::string audioOff = "AUD:OUTP OFF";
    // The deviation meter (peak, Hz; tuned with meterFrequency) and the AF level meter (volts
    // rms) on the radio's DISC or SPK output.
    std::string deviation = "MEAS:FM:DEV?";
    std::string afInput = "AF:INP {input}";
    std::string afLevel = "MEAS:AF:LEV?";
};

}  // namespace dp
