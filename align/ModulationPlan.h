// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan's modulation and receiver audio sections:
//
//   "tx_mod": { "deviation_khz": { "default": { "MOD": 3.0, "MIC": 3.0, "Limit": 4.6 } },
//               "mod_input": { "hz": 1000, "mv": 100 }, "mic_input": { "hz": 1000, "mv": 10 },
//               "limit_input": { "hz": 1000, "mv": 100 },
//               "tolerance_pct": 2.0, "max_readings": 10, "settle_ms": 150 },
//   "tone_mod": { "deviation_khz": { "default": { "67.0": 0.75, ..., "DCS": 0.75 } }, ... },
//   "signal_mod": { "deviation_khz": { "default": { "DTMF": 3.0, "1750": 3.0 } }, ... },
//   "rx_test": { "level_dbm": -47, "deviation_khz": 3.0, "tone_hz": 1000,
//                "af_mv": { "default": { "DISC": 300, "AUDIO": 1000 } }, ... }
//
// A band's entry overrides "default" field by field; a field that neither names is left as it
// is. Band names are those of the table's band list ("150M", "450M", ...).
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/TableMap.h"

namespace dp {

struct Plan;
class PlanReader;

// The fields each table aligns, in the order they are aligned at a point.
constexpr std::array<const char*, 3> kTxModFields{"MOD", "MIC", "Limit"};
constexpr std::array<const char*, 6> kToneModFields{"67.0",  "91.5",  "154.1",
                                                    "192.8", "254.1", "DCS"};
constexpr std::array<const char*, 2> kSignalModFields{"DTMF", "1750"};
constexpr std::array<const char*, 2> kRxTestFields{"DISC", "AUDIO"};
// The field names of a modulation table (Tx Mod, Tone Mod, Signal Mod, Rx Test).
std::vector<std::string> ModulationFields(TableId table);

using FieldTargets = std::map<std::string, double>;

struct ModulationTargets {
    std::optional<FieldTargets> defaultTargets;
    std::map<std::string, FieldTargets> bandTargets;
    // The band's own target for the field, else the default's; nullopt: left as it is.
    std::optional<double> For(const std::string& band, const std::string& field) const;
};

// How every value of a table is searched.
struct ModulationSearch {
    double tolerancePct = 3.0;              // of the target
    int maxReadings = 10;                   // per value
    std::chrono::milliseconds settle{150};  // after each change, before a reading
};

// A tone from the audio generator into one of the radio's inputs.
struct AudioInput {
    double hz = 1000.0;
    double mv = 100.0;  // rms
};

struct TxModPlan {
    ModulationTargets deviationKhz;
    AudioInput modInput{1000.0, 100.0};
    AudioInput micInput{1000.0, 10.0};
    AudioInput limitInput{1000.0, 100.0};
    ModulationSearch search{2.0, 10, std::chrono::milliseconds(150)};
};

struct ToneModPlan {
    ModulationTargets deviationKhz;
    ModulationSearch search{3.0, 10, std::chrono::milliseconds(300)};
};

struct SignalModPlan {
    ModulationTargets deviationKhz;
    ModulationSearch search{3.0, 10, std::chrono::milliseconds(150)};
};

struct RxTestPlan {
    double levelDbm = -47.0;  // the generator at the radio; its cable loss is added
    double deviationKhz = 3.0;
    double toneHz = 1000.0;
    ModulationTargets afMv;
    ModulationSearch search{3.0, 10, std::chrono::milliseconds(200)};
};

// The plan's section parsers (see kPlanSections in Plan.cpp).
void ReadTxModSection(const PlanReader& section, Plan& plan);
void ReadToneModSection(const PlanReader& section, Plan& plan);
void ReadSignalModSection(const PlanReader& section, Plan& plan);
void ReadRxTestSection(const PlanReader& section, Plan& plan);
// After every section is read: the instruments the sections need, and rx_test's level at or
// below the generator's max_dbm. Throws PlanError naming the key.
void CheckModulationPlan(const Plan& plan);

}  // namespace dp
