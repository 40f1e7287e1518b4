// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan's instruments, connected: one connection per URL (a radio test set serves the meter,
// the generator and the analyzer on one), with the SCPI texts of every role it serves. Only the
// roles an alignment asks for are connected; the generator, when connected, starts with its
// output off.
#include <memory>
#include <string>
#include <vector>

#include "align/Plan.h"
#include "instr/AudioAnalyzer.h"
#include "instr/AudioGenerator.h"
#include "instr/Instrument.h"
#include "instr/ModulationMeter.h"
#include "instr/PowerMeter.h"
#include "instr/SignalGenerator.h"

namespace dp {

class SerialTrace;

struct InstrumentRoles {
    bool meter = false;
    bool generator = false;
    bool audio = false;
    // The audio section's generator and its deviation and AF level meters.
    bool modulation = false;
};

struct BenchInstruments {
    std::vector<std::shared_ptr<Instrument>> connections;
    std::unique_ptr<PowerMeter> meter;
    std::unique_ptr<SignalGenerator> generator;  // its destructor switches the output off
    std::unique_ptr<AudioAnalyzer> audio;
    std::unique_ptr<AudioGenerator> audioGenerator;  // its destructor switches the output off
    std::unique_ptr<ModulationMeter> modulation;

    // "meter: tcp://127.0.0.1:5025 (RADIOSIM,TEST SET,...)", one line per role connected.
    std::vector<std::string> Describe() const;
    // From another thread, for a stop: every instrument wait under way ends at once (see
    // Instrument::Abort); the generator's way-out switch-off connects again.
    void Abort() const noexcept;
};

// Connects the roles of `roles` that the plan names; a role asked for but not in the plan is an
// error. Throws InstrumentError (connection, identity, set-up) or PlanError (a missing role).
BenchInstruments ConnectInstruments(const InstrumentsPlan& plan, InstrumentRoles roles,
                                    std::shared_ptr<SerialTrace> trace = nullptr);

}  // namespace dp
