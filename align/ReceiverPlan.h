// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan's receiver sections: the generator levels of the SQL and RSSI thresholds, and the
// Rx Tuning peak search.
//
//   "sql":  { "levels_dbm": { "default": { "W SQL1": -122, "W SQL9": -110,
//                                          "N SQL1": -121, "N SQL9": -109 }, "450M R": {...} },
//             "settle_ms": 150, "readings": 5, "interval_ms": 0, "max_spread": 48 },
//   "rssi": { "levels_dbm": { "default": { "RSSI1": -120, "RSSI9": -80 } }, ... as "sql" },
//   "rx_tuning": { "level_dbm": -110, "window": 64, "max_readings": 16, "settle_ms": 300,
//                  "min_sinad_db": 12 }
//
// Levels are at the radio's connector, in dBm; the generator's cable loss is added to them. Band
// names are those of the table (BandList11: "150M L", "150M R", ...); a band's own levels replace
// the default, and a field missing there is left as it is.
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "data/TableMap.h"

namespace dp {

struct Plan;
class PlanReader;
struct LossTable;

// The SQL page's four fields and the RSSI page's two, in the order of their columns (the entry's
// 16-bit words).
constexpr std::array<const char*, 4> kSqlFields{"W SQL1", "W SQL9", "N SQL1", "N SQL9"};
constexpr std::array<const char*, 2> kRssiFields{"RSSI1", "RSSI9"};
// The thresholds are 14-bit; Rx Tuning's value 10-bit.
constexpr int kThresholdHighest = 0x3FFF;
constexpr int kRxTuningHighest = 0x3FF;

using FieldLevels = std::map<std::string, double>;  // dBm at the radio per field

// A table whose fields are readings of the radio at generator levels: SQL or RSSI.
struct ThresholdPlan {
    TableId table = TableId::Sql;
    std::optional<FieldLevels> defaultLevels;
    std::map<std::string, FieldLevels> bandLevels;
    // After the generator's level change, before the field's first reading: the receiver's
    // detectors follow a new level within this.
    std::chrono::milliseconds settle{150};
    // Per field at most; the readings stop once three in a row agree within maxSpread, and
    // their median is stored (else the median of all, flagged "spread").
    int readings = 5;
    // Between readings: the radio answers its reading query at once, so none by default.
    std::chrono::milliseconds interval{0};
    int maxSpread = 48;  // highest minus lowest reading, counts

    // The level of `field` in `band`, nullopt when that field is left as it is there.
    std::optional<double> LevelDbm(const std::string& band, const std::string& field) const;
};

struct RxTuningPlan {
    double levelDbm = -110.0;  // the generator at the radio, modulated by its set-up lines
    int window = 64;           // searched either side of the starting value
    int maxReadings = 16;      // SINAD readings per point
    std::chrono::milliseconds settle{300};  // after each value change, before the reading
    double minSinadDb = 12.0;               // a best SINAD below this is flagged "weak"
};

// The plan's section parsers (see kPlanSections in Plan.cpp).
void ReadSqlSection(const PlanReader& section, Plan& plan);
void ReadRssiSection(const PlanReader& section, Plan& plan);
void ReadRxTuningSection(const PlanReader& section, Plan& plan);
// After every section is read: the instruments the receiver sections need, and every level at or
// below the generator's max_dbm. Throws PlanError naming the key.
void CheckReceiverPlan(const Plan& plan);

// The generator's loss for a receiver band: its own entry, else that of the band without its
// side ("150M R" -> "150M"), else the default.
double ReceiverLossDb(const LossTable& loss, const std::string& band);

}  // namespace dp
