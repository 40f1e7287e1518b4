// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command line of radiosim.
#include <optional>
#include <string>
#include <vector>

#include "sim/RadioModel.h"
#include "sim/ScpiTestSet.h"

namespace sim {

struct SimOptions {
    std::string linkPath;      // --link: symlink to the pseudo-terminal, removed at exit
    std::string imagePath;     // --image: start memory from this parameter file
    std::string savePath;      // --save: write FreqBlock and memory here at exit
    std::string tracePath;     // --trace: one line per frame
    int baud = 0;              // --baud: wire time per byte (10 bits); 0 = none
    int signalLevel = 50;      // --signal
    bool ignoreStdin = false;  // --ignore-stdin: end of standard input does not end the run
    // --hang-up-after N: once N frames are answered, the line hangs up (the pseudo-terminal
    // goes away) and comes back as a new one behind the same --link path, as a radio switched
    // off and on or a replugged cable; once per run (0: never).
    int hangUpAfter = 0;
    RadioModel::Faults faults;
    // --test-set PORT: the simulated test set's SCPI on 127.0.0.1:PORT (0: a free port, printed
    // after the device path as tcp://127.0.0.1:PORT); -1: none.
    int testSetPort = -1;
    std::uint64_t seed = 1;  // --seed N: the unit's own spread in the test set's model
    // --lot N: the unit is one of lot N, alike with the lot's other units (other seeds).
    std::optional<std::uint64_t> lot;
    TestSetFaults testSetFaults;  // --test-set-faults LIST
};

// "stop-after=N,delay=MS,wrong-idn,error-at=N,over-range" (any of them, in any order);
// empty with `error` set when the list does not parse.
std::optional<TestSetFaults> ParseTestSetFaults(const std::string& list, std::string& error);

struct ParsedOptions {
    std::optional<SimOptions> options;  // empty on error or --help
    std::string error;                  // one line; empty for --help
    bool help = false;
};

ParsedOptions ParseSimOptions(const std::vector<std::string>& args);
const char* SimUsage();

}  // namespace sim
