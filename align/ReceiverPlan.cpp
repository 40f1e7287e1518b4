// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/ReceiverPlan.h"

#include "align/Plan.h"
#include "align/PlanReader.h"

namespace dp {
namespace {

// Reads the receiver sections into a ThresholdPlan for SQL or RSSI and an RxTuningPlan for Rx
// Tuning, then checks them against the instruments. Each section reader works alone and stores its
// result in Plan, where a filled optional means that the alignment is wanted. CheckReceiverPlan
// compares sections with each other, so it has to run after the last reader, the instruments
// included. A run later asks LevelDbm for a field's level and ReceiverLossDb for the cable loss of
// the band.
constexpr long kMaxSettleMs = 60000;
constexpr long kMaxIntervalMs = 60000;
constexpr long kMaxReadings = 100;
// Generator levels a receiver alignment may ask for at the radio: below this is no signal.
constexpr double kLowestLevelDbm = -174.0;
constexpr double kHighestLevelDbm = 30.0;

template <std::size_t N>
std::string FieldNames(const std::array<const char*, N>& fields) {
    // The separator goes in front of each name but the first, so kRssiFields gives "RSSI1, RSSI9"
    // with nothing to trim at the end.
    std::string names;
    for (const char* field : fields) names += (names.empty() ? "" : ", ") + std::string(field);
    return names;
}

template <std::size_t N>
FieldLevels ReadFieldLevels(const PlanReader& section, const std::array<const char*, N>& fields) {
    // Unknown keys are refused before any level is read. Otherwise a misspelled field would look
    // like one left out on purpose, and the run would quietly skip it.
    for (const std::string& key : section.Keys()) {
        bool known = false;
        for (const char* field : fields) known |= key == field;
        if (!known) section.Fail(key, "unknown field (known here: " + FieldNames(fields) + ")");
    }
    FieldLevels levels;
    for (const char* field : fields)
        if (auto dbm = section.Number(field, kLowestLevelDbm, kHighestLevelDbm))
            levels[field] = *dbm;
    return levels;
}

template <std::size_t N>
ThresholdPlan ReadThresholds(const PlanReader& section, TableId table,
                             const std::array<const char*, N>& fields) {
    section.AllowOnly({"levels_dbm", "settle_ms", "readings", "interval_ms", "max_spread"});
    ThresholdPlan plan;
    plan.table = table;
    // Fail must not return here, because the loop below dereferences `levels`. The section is
    // useless without levels, so this key is required while the ones further down are optional.
    const std::optional<PlanReader> levels = section.Object("levels_dbm");
    if (!levels)
        section.Fail("levels_dbm", "missing (dBm at the radio per field, by band or \"default\")");
    // "default" is tested before the table's band names. A band that exists but has no points is
    // refused like an unknown one, since its levels could never be used.
    for (const std::string& key : levels->Keys()) {
        const std::optional<PlanReader> band = levels->Object(key);
        if (key == "default")
            plan.defaultLevels = ReadFieldLevels(*band, fields);
        else if (IsBandWithPoints(table, key))
            plan.bandLevels[key] = ReadFieldLevels(*band, fields);
        else
            levels->Fail(key, std::string("no such band of the ") + TableName(table) +
                                  " table (\"default\" or one of " + BandWithPointsNames(table) +
                                  ")");
    }
    // This key and the three below are optional; one that is absent keeps the initial value from
    // ThresholdPlan, such as 150 ms here.
    if (auto ms = section.Integer("settle_ms", 0, kMaxSettleMs))
        plan.settle = std::chrono::milliseconds(*ms);
    if (auto count = section.Integer("readings", 1, kMaxReadings))
        plan.readings = static_cast<int>(*count);
    if (auto ms = section.Integer("interval_ms", 0, kMaxIntervalMs))
        plan.interval = std::chrono::milliseconds(*ms);
    // Two 14-bit readings differ by 16383 at most, so the upper bound accepts whatever spread can
    // occur, and 0 demands equal readings.
    if (auto counts = section.Integer("max_spread", 0, kThresholdHighest))
        plan.maxSpread = static_cast<int>(*counts);
    return plan;
}

// Every level of a threshold section against the generator's maximum.
void CheckLevels(const ThresholdPlan& plan, const char* section, double maxDbm) {
    // Throws at the first level above the maximum; a level equal to it passes. The message spells
    // out the whole key, such as sql.levels_dbm.default.W SQL9, so that the user finds the entry
    // in the plan.
    const auto check = [&](const std::string& band, const FieldLevels& levels) {
        for (const auto& [field, dbm] : levels)
            if (dbm > maxDbm)
                throw PlanError(std::string(section) + ".levels_dbm." + band + "." + field + ": " +
                                PlanNumberText(dbm) + " dBm is above the generator's max_dbm (" +
                                PlanNumberText(maxDbm) + ")");
    };
    if (plan.defaultLevels) check("default", *plan.defaultLevels);
    for (const auto& [band, levels] : plan.bandLevels) check(band, levels);
}

}  // namespace

std::optional<double> ThresholdPlan::LevelDbm(const std::string& band,
                                              const std::string& field) const {
    const auto own = bandLevels.find(band);
    // A band's own map hides the default as a whole, not field by field. With W SQL1 at -122 in
    // the default and only W SQL9 listed under "450M R", asking for W SQL1 in "450M R" gives
    // nullopt, not -122.
    const FieldLevels* levels =
        own != bandLevels.end() ? &own->second : (defaultLevels ? &*defaultLevels : nullptr);
    if (levels == nullptr) return std::nullopt;
    const auto found = levels->find(field);
    if (found == levels->end()) return std::nullopt;
    return found->second;
}

void ReadSqlSection(const PlanReader& section, Plan& plan) {
    plan.sql = ReadThresholds(section, TableId::Sql, kSqlFields);
}

void ReadRssiSection(const PlanReader& section, Plan& plan) {
    plan.rssi = ReadThresholds(section, TableId::Rssi, kRssiFields);
}

void ReadRxTuningSection(const PlanReader& section, Plan& plan) {
    // The values gather in a local that starts with the defaults and is stored at the end, so even
    // an empty section switches Rx Tuning on with -110 dBm and a window of 64.
    section.AllowOnly({"level_dbm", "window", "max_readings", "settle_ms", "min_sinad_db"});
    RxTuningPlan tuning;
    if (auto dbm = section.Number("level_dbm", kLowestLevelDbm, kHighestLevelDbm))
        tuning.levelDbm = *dbm;
    if (auto window = section.Integer("window", 1, kRxTuningHighest))
        tuning.window = static_cast<int>(*window);
    // Three readings are the least that can tell a peak from a slope.
    if (auto count = section.Integer("max_readings", 3, kMaxReadings))
        tuning.maxReadings = static_cast<int>(*count);
    if (auto ms = section.Integer("settle_ms", 0, kMaxSettleMs))
        tuning.settle = std::chrono::milliseconds(*ms);
    if (auto db = section.Number("min_sinad_db", 0.0, 100.0)) tuning.minSinadDb = *db;
    plan.rxTuning = tuning;
}

void CheckReceiverPlan(const Plan& plan) {
    // A plan without receiver sections needs neither generator nor audio analyzer, so it passes
    // before either is looked for.
    if (!plan.sql && !plan.rssi && !plan.rxTuning) return;
    const std::optional<GeneratorPlan>& generator = plan.instruments.generator;
    if (!generator)
        throw PlanError(
            "instruments.generator: missing (the receiver alignment feeds the radio a signal)");
    if (plan.rxTuning && !plan.instruments.audio)
        throw PlanError("instruments.audio: missing (Rx Tuning reads the SINAD of the audio)");
    // The generator is known to be there from here on; the checks above must stay ahead of these
    // dereferences.
    if (plan.sql) CheckLevels(*plan.sql, "sql", generator->maxDbm);
    if (plan.rssi) CheckLevels(*plan.rssi, "rssi", generator->maxDbm);
    if (plan.rxTuning && plan.rxTuning->levelDbm > generator->maxDbm)
        throw PlanError("rx_tuning.level_dbm: " + PlanNumberText(plan.rxTuning->levelDbm) +
                        " dBm is above the generator's max_dbm (" +
                        PlanNumberText(generator->maxDbm) + ")");
}

double ReceiverLossDb(const LossTable& loss, const std::string& band) {
    // An entry under the full name wins, so one side of a band can have its own loss.
    if (const auto own = loss.byBand.find(band); own != loss.byBand.end()) return own->second;
    // Cutting two characters drops the blank and the side letter, "150M R" giving "150M". The
    // length test keeps the remaining name from being empty.
    if (band.size() > 2 && (band.ends_with(" L") || band.ends_with(" R")))
        return loss.For(band.substr(0, band.size() - 2));
    return loss.defaultDb;
}

}  // namespace dp
