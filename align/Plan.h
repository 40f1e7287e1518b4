// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan file: one station's instruments, targets, tolerances and limits, as JSON with
// comments. It is parsed once into these structs, every key checked, before anything is sent
// to the radio or an instrument. Each top-level section has a struct and a parser of its own
// (see kPlanSections in Plan.cpp); a section that is absent stays nullopt.
//
//   "instruments": { "meter": {...}, "generator": {...}, "audio": {...} }
//   "power":       { "targets_w": { "default": {"Low": 1.0, ...}, "450M": {...} },
//                    "tolerance_db", "max_readings", "max_key_s", "rest_s" }
//   "sql", "rssi", "rx_tuning": the receiver's sections (ReceiverPlan.h)
//   "tx_mod", "tone_mod", "signal_mod", "rx_test": modulation and receiver audio
//                  (ModulationPlan.h)
//   "history":     where the searches start from (HistoryPlan)
#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "align/ModulationPlan.h"
#include "align/ReceiverPlan.h"
#include "instr/ScpiProfile.h"

namespace dp {

// A cable or attenuator loss in dB: one number for every band, or {"default": dB, BAND: dB}.
struct LossTable {
    double defaultDb = 0.0;
    std::map<std::string, double> byBand;
    double For(const std::string& band) const;
};

// The SCPI texts and time-out an instrument section may override ("identify", "error_query",
// "timeout_ms"), and those of its role.
struct MeterPlan {
    std::string url;
    LossTable loss;
    std::chrono::milliseconds settle{100};  // after each level change, before a reading
    ScpiProfile profile;                    // setup, read, frequency, unit and the common texts
};

struct GeneratorPlan {
    std::string url;
    LossTable loss;
    double maxDbm = -20.0;  // never above: it protects the receiver
    ScpiProfile profile;
};

struct AudioPlan {
    std::string url;
    ScpiProfile profile;
};

struct InstrumentsPlan {
    std::optional<MeterPlan> meter;
    std::optional<GeneratorPlan> generator;
    std::optional<AudioPlan> audio;
};

// The Power table's four levels, in the order they are aligned at each point.
constexpr std::array<const char*, 4> kPowerLevels{"Low", "Mid 2", "Mid 1", "High"};
constexpr double kMaxPowerTargetW = 1000.0;

// Targets of one band (or the default): watts per level; a level missing is left as it is.
using LevelTargets = std::map<std::string, double>;

struct PowerPlan {
    std::optional<LevelTargets> defaultTargets;
    std::map<std::string, LevelTargets> bandTargets;  // a band's own replace the default
    double toleranceDb = 0.2;
    int maxReadings = 8;
    std::chrono::milliseconds maxKey{20000};  // never keyed longer at a stretch
    std::chrono::milliseconds rest{10000};    // released this long when a point would run over

    // The target of `level` in `band`, nullopt when that level is left as it is there.
    std::optional<double> TargetW(const std::string& band, const std::string& level) const;
};

// Where the searches start from: the line's earlier alignments of the same table on other
// radios, as the records in use hold them.
//   "history": { "use": true, "last": 20, "station": "ST-3", "serial_prefix": "A24" }
struct HistoryPlan {
    bool use = true;
    int last = 20;             // alignments looked at, newest first
    std::string station;       // only those of this station; empty: every station
    std::string serialPrefix;  // only radios whose serial starts so; empty: every radio
};
// A value of the history is the median of at least this many alignments.
constexpr int kLeastHistory = 3;

struct Plan {
    InstrumentsPlan instruments;
    HistoryPlan history;
    std::optional<PowerPlan> power;
    std::optional<ThresholdPlan> sql;
    std::optional<ThresholdPlan> rssi;
    std::optional<RxTuningPlan> rxTuning;
    std::optional<TxModPlan> txMod;
    std::optional<ToneModPlan> toneMod;
    std::optional<SignalModPlan> signalMod;
    std::optional<RxTestPlan> rxTest;
};

// An instrument section without "url" takes the test set's address from this variable.
constexpr const char* kTestSetVariable = "DEBUGPARAM_TEST_SET";

// Parses the plan's text (comments allowed). False with a one-line `error` naming the key (or
// the place of a syntax error) when anything is wrong.
bool ParsePlan(const std::string& text, Plan& plan, std::string& error);
// The same from a file; the error starts with the file's path.
bool LoadPlan(const std::filesystem::path& path, Plan& plan, std::string& error);

// A plan is a small text: anything else at the path is refused before it is read.
constexpr long kMaxPlanBytes = 1024 * 1024;
// The text of the plan file at `path`; the reason when it is not a regular file of at most
// kMaxPlanBytes, or cannot be read.
std::optional<std::string> ReadPlanText(const std::filesystem::path& path, std::string& text);

}  // namespace dp
