// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/ModulationPlan.h"

#include "align/Plan.h"
#include "align/PlanReader.h"

namespace dp {
namespace {

// Turns the four modulation and receiver audio sections of a plan into typed structures, and
// answers which target applies to a band and field. Each section parser refuses unknown keys,
// starts from a structure that already holds the defaults, overwrites what the section names and
// stores the result in the Plan as its last step. Band targets and default targets are kept apart
// while reading and are combined when one is looked up. CheckModulationPlan compares sections with
// each other, so it has to run after all of them have been read.
constexpr long kMaxSettleMs = 60000;
constexpr long kMaxReadings = 100;
constexpr double kMaxDeviationKhz = 25.0;  // beyond a wide channel's
constexpr double kMaxAfMv = 10000.0;
constexpr double kMaxInputMv = 5000.0;
constexpr double kLowestToneHz = 10.0;
constexpr double kHighestToneHz = 20000.0;
constexpr double kLowestLevelDbm = -174.0;
constexpr double kHighestLevelDbm = 30.0;

// Joins the names for error messages: {"DTMF", "1750"} becomes "DTMF, 1750", and an empty list
// gives an empty text.
std::string Names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Bands and counts are parallel lists, matched by index. A band with a count of zero is left out,
// so that an error message does not offer a name with nothing to align.
std::vector<std::string> BandNames(TableId id) {
    const BandTable& table = CalibTable(id);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < table.bands.size(); ++i)
        if (table.counts[i] > 0) names.push_back(table.bands[i].name);
    return names;
}

FieldTargets ReadFieldTargets(const PlanReader& section, const std::vector<std::string>& fields,
                              double highest) {
    // The keys are checked before a value is read. Without this a misspelt field, such as "Mod"
    // for "MOD", would be ignored and the real one would stay unaligned with no word to the user.
    for (const std::string& key : section.Keys()) {
        bool known = false;
        for (const std::string& field : fields) known |= key == field;
        if (!known) section.Fail(key, "unknown field (known here: " + Names(fields) + ")");
    }
    FieldTargets targets;
    // A field the plan does not name gets no entry at all, not a zero: the missing entry is what
    // lets ModulationTargets::For go on to the default.
    for (const std::string& field : fields)
        if (auto value = section.Number(field, 0.0, highest, true)) targets[field] = *value;
    return targets;
}

// Reads a required table of targets, whose outer keys are bands and whose inner keys are the
// table's fields. The same field list and upper limit hold for "default" and for each band.
ModulationTargets ReadTargets(const PlanReader& section, const char* key, TableId table,
                              double highest, const char* what) {
    const std::optional<PlanReader> targets = section.Object(key);
    if (!targets) section.Fail(key, std::string("missing (") + what + ", by band or \"default\")");
    const std::vector<std::string> fields = ModulationFields(table);
    ModulationTargets read;
    for (const std::string& band : targets->Keys()) {
        // The name comes from Keys(), so the entry exists and is used below without a test.
        const std::optional<PlanReader> entry = targets->Object(band);
        if (band == "default")
            read.defaultTargets = ReadFieldTargets(*entry, fields, highest);
        else if (IsBandWithPoints(table, band))
            read.bandTargets[band] = ReadFieldTargets(*entry, fields, highest);
        else
            targets->Fail(band, std::string("no such band of the ") + TableName(table) +
                                    " table (\"default\" or one of " + Names(BandNames(table)) +
                                    ")");
    }
    return read;
}

// Overwrites just the settings the section names; the caller passes in its table's own defaults. A
// tone_mod section with only "max_readings": 20 keeps its 3 percent tolerance and 300 ms of
// settling.
void ReadSearch(const PlanReader& section, ModulationSearch& search) {
    if (auto pct = section.Number("tolerance_pct", 0.0, 50.0, true)) search.tolerancePct = *pct;
    if (auto count = section.Integer("max_readings", 1, kMaxReadings))
        search.maxReadings = static_cast<int>(*count);
    if (auto ms = section.Integer("settle_ms", 0, kMaxSettleMs))
        search.settle = std::chrono::milliseconds(*ms);
}

// Frequency and level are replaced independently: "mic_input": { "hz": 400 } keeps the 10 mV
// default, and a missing object keeps both values.
void ReadInput(const PlanReader& section, const char* key, AudioInput& input) {
    const std::optional<PlanReader> object = section.Object(key);
    if (!object) return;
    object->AllowOnly({"hz", "mv"});
    if (auto hz = object->Number("hz", kLowestToneHz, kHighestToneHz)) input.hz = *hz;
    if (auto mv = object->Number("mv", 0.0, kMaxInputMv, true)) input.mv = *mv;
}

}  // namespace

// These lists serve both to check the plan's keys and to name the choices in errors. Any other
// table gives an empty list, with which every field would be unknown.
std::vector<std::string> ModulationFields(TableId table) {
    switch (table) {
        case TableId::TxMod: return {kTxModFields.begin(), kTxModFields.end()};
        case TableId::ToneMod: return {kToneModFields.begin(), kToneModFields.end()};
        case TableId::SignalMod: return {kSignalModFields.begin(), kSignalModFields.end()};
        case TableId::RxTest: return {kRxTestFields.begin(), kRxTestFields.end()};
        default: return {};
    }
}

std::optional<double> ModulationTargets::For(const std::string& band,
                                             const std::string& field) const {
    // A band entry that lacks the field does not end the lookup. With MOD 2.5 under "150M" and MOD
    // 3.0, MIC 2.8 under "default", the band gets 2.5 for MOD and 2.8 for MIC.
    if (const auto own = bandTargets.find(band); own != bandTargets.end())
        if (const auto found = own->second.find(field); found != own->second.end())
            return found->second;
    if (defaultTargets)
        if (const auto found = defaultTargets->find(field); found != defaultTargets->end())
            return found->second;
    return std::nullopt;
}

void ReadTxModSection(const PlanReader& section, Plan& plan) {
    section.AllowOnly({"deviation_khz", "mod_input", "mic_input", "limit_input", "tolerance_pct",
                       "max_readings", "settle_ms"});
    TxModPlan tx;
    tx.deviationKhz = ReadTargets(section, "deviation_khz", TableId::TxMod, kMaxDeviationKhz,
                                  "peak deviation in kHz per field");
    ReadInput(section, "mod_input", tx.modInput);
    ReadInput(section, "mic_input", tx.micInput);
    ReadInput(section, "limit_input", tx.limitInput);
    ReadSearch(section, tx.search);
    plan.txMod = std::move(tx);
}

void ReadToneModSection(const PlanReader& section, Plan& plan) {
    // There are no input keys here or in signal_mod, so a "mod_input" copied from tx_mod is
    // refused as unknown.
    section.AllowOnly({"deviation_khz", "tolerance_pct", "max_readings", "settle_ms"});
    ToneModPlan tone;
    tone.deviationKhz = ReadTargets(section, "deviation_khz", TableId::ToneMod, kMaxDeviationKhz,
                                    "peak deviation in kHz per tone");
    ReadSearch(section, tone.search);
    plan.toneMod = std::move(tone);
}

void ReadSignalModSection(const PlanReader& section, Plan& plan) {
    section.AllowOnly({"deviation_khz", "tolerance_pct", "max_readings", "settle_ms"});
    SignalModPlan signal;
    signal.deviationKhz = ReadTargets(section, "deviation_khz", TableId::SignalMod,
                                      kMaxDeviationKhz, "peak deviation in kHz per signal");
    ReadSearch(section, signal.search);
    plan.signalMod = std::move(signal);
}

void ReadRxTestSection(const PlanReader& section, Plan& plan) {
    section.AllowOnly({"level_dbm", "deviation_khz", "tone_hz", "af_mv", "tolerance_pct",
                       "max_readings", "settle_ms"});
    RxTestPlan rx;
    if (auto dbm = section.Number("level_dbm", kLowestLevelDbm, kHighestLevelDbm))
        rx.levelDbm = *dbm;
    // Here deviation_khz is one number, the FM fed to the receiver, while in the transmit sections
    // the same key holds a table of targets. The targets of this section are in af_mv.
    if (auto khz = section.Number("deviation_khz", 0.0, kMaxDeviationKhz, true))
        rx.deviationKhz = *khz;
    if (auto hz = section.Number("tone_hz", kLowestToneHz, kHighestToneHz)) rx.toneHz = *hz;
    rx.afMv = ReadTargets(section, "af_mv", TableId::RxTest, kMaxAfMv,
                          "the audio output in mV rms per field");
    ReadSearch(section, rx.search);
    plan.rxTest = std::move(rx);
}

void CheckModulationPlan(const Plan& plan) {
    const bool transmits = plan.txMod || plan.toneMod || plan.signalMod;
    // Each of the four alignments reads a meter of the audio instrument, so any one of these
    // sections makes it required.
    if ((transmits || plan.rxTest) && !plan.instruments.audio)
        throw PlanError(
            "instruments.audio: missing (the modulation alignments read its deviation and AF "
            "level meters)");
    // The transmit sections need no RF generator, so the remaining checks apply to Rx Test alone.
    if (!plan.rxTest) return;
    const std::optional<GeneratorPlan>& generator = plan.instruments.generator;
    if (!generator)
        throw PlanError("instruments.generator: missing (Rx Test feeds the radio an FM signal)");
    // A level equal to the maximum passes. With the default of -47 dBm, a max_dbm of -50 is
    // refused, because -47 is the higher level.
    if (plan.rxTest->levelDbm > generator->maxDbm)
        throw PlanError("rx_test.level_dbm: " + PlanNumberText(plan.rxTest->levelDbm) +
                        " dBm is above the generator's max_dbm (" +
                        PlanNumberText(generator->maxDbm) + ")");
}

}  // namespace dp
