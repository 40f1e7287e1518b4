// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SCPI text of every operation an alignment needs, with defaults that standard
// instruments accept; a plan file overrides any of them (each text checked by
// instr/ScpiText.h). "{hz}" and "{dbm}" are replaced by the value.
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

    std::string audioSinad = "MEAS:SINAD?";
};

}  // namespace dp
