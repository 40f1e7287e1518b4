// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/Plan.h"

#include <fstream>
#include <sstream>

#include "align/PlanReader.h"
#include "data/TableMap.h"
#include "instr/InstrumentUrl.h"

namespace dp {
namespace {

// A loss is added to readings and levels; more than this is no cable.
constexpr double kMaxLossDb = 100.0;
constexpr long kMaxSettleMs = 60000;
constexpr long kMaxTimeoutMs = 600000;

std::string RequiredUrl(const PlanReader& section) {
    const std::optional<std::string> url = section.String("url");
    if (!url) section.Fail("url", "missing (the instrument's address, e.g. tcp://HOST:5025)");
    std::string problem;
    if (!ParseInstrumentUrl(*url, problem)) section.Fail("url", "\"" + *url + "\": " + problem);
    return *url;
}

LossTable ReadLoss(const PlanReader& section) {
    LossTable loss;
    if (!section.Has("loss_db")) return loss;
    if (section.Value("loss_db").is_number()) {
        loss.defaultDb = *section.Number("loss_db", -kMaxLossDb, kMaxLossDb);
        return loss;
    }
    const PlanReader table = *section.Object("loss_db");
    for (const std::string& key : table.Keys()) {
        const double db = *table.Number(key, -kMaxLossDb, kMaxLossDb);
        if (key == "default")
            loss.defaultDb = db;
        else if (IsBandWithPoints(TableId::Power, key) || key == "150M L" || key == "150M R" ||
                 key == "450M L" || key == "450M R")
            loss.byBand[key] = db;
        else
            table.Fail(key, "no such band (\"default\" or one of " +
                                BandWithPointsNames(TableId::Power) + ")");
    }
    return loss;
}

// The keys every instrument section shares: the identity query, the error query and the time-out.
void ReadCommonProfile(const PlanReader& section, ScpiProfile& profile) {
    if (auto text = section.String("identify")) profile.identify = *text;
    if (auto text = section.String("error_query")) profile.errorQuery = *text;
    if (auto ms = section.Integer("timeout_ms", 1, kMaxTimeoutMs))
        profile.timeout = std::chrono::milliseconds(*ms);
}

MeterPlan ReadMeter(const PlanReader& section) {
    section.AllowOnly({"url", "loss_db", "settle_ms", "setup", "read", "frequency", "unit",
                       "identify", "error_query", "timeout_ms"});
    MeterPlan meter;
    meter.url = RequiredUrl(section);
    meter.loss = ReadLoss(section);
    if (auto ms = section.Integer("settle_ms", 0, kMaxSettleMs))
        meter.settle = std::chrono::milliseconds(*ms);
    ReadCommonProfile(section, meter.profile);
    if (auto lines = section.Strings("setup")) meter.profile.meterSetup = *lines;
    if (auto text = section.String("read")) meter.profile.meterRead = *text;
    if (auto text = section.String("frequency")) meter.profile.meterFrequency = *text;
    if (auto unit = section.String("unit")) {
        if (*unit == "W")
            meter.profile.meterUnit = MeterUnit::Watts;
        else if (*unit == "dBm")
            meter.profile.meterUnit = MeterUnit::Dbm;
        else
            section.Fail("unit", "\"" + *unit + "\" is not \"W\" or \"dBm\"");
    }
    return meter;
}

GeneratorPlan ReadGenerator(const PlanReader& section) {
    section.AllowOnly({"url", "loss_db", "max_dbm", "setup", "frequency", "level", "on", "off",
                       "identify", "error_query", "timeout_ms"});
    GeneratorPlan generator;
    generator.url = RequiredUrl(section);
    generator.loss = ReadLoss(section);
    if (auto dbm = section.Number("max_dbm", -200.0, 30.0)) generator.maxDbm = *dbm;
    ReadCommonProfile(section, generator.profile);
    if (auto lines = section.Strings("setup")) generator.profile.generatorSetup = *lines;
    if (auto text = section.String("frequency")) generator.profile.generatorFrequency = *text;
    if (auto text = section.String("level")) generator.profile.generatorLevel = *text;
    if (auto text = section.String("on")) generator.profile.generatorOn = *text;
    if (auto text = section.String("off")) generator.profile.generatorOff = *text;
    return generator;
}

AudioPlan ReadAudio(const PlanReader& section) {
    section.AllowOnly({"url", "sinad", "identify", "error_query", "timeout_ms"});
    AudioPlan audio;
    audio.url = RequiredUrl(section);
    ReadCommonProfile(section, audio.profile);
    if (auto text = section.String("sinad")) audio.profile.audioSinad = *text;
    return audio;
}

void ReadInstruments(const PlanReader& section, Plan& plan) {
    section.AllowOnly({"meter", "generator", "audio"});
    if (auto meter = section.Object("meter")) plan.instruments.meter = ReadMeter(*meter);
    if (auto generator = section.Object("generator"))
        plan.instruments.generator = ReadGenerator(*generator);
    if (auto audio = section.Object("audio")) plan.instruments.audio = ReadAudio(*audio);
}

LevelTargets ReadLevelTargets(const PlanReader& section) {
    LevelTargets targets;
    section.AllowOnly({kPowerLevels[0], kPowerLevels[1], kPowerLevels[2], kPowerLevels[3]});
    for (const char* level : kPowerLevels)
        if (auto watts = section.Number(level, 0.0, kMaxPowerTargetW, true))
            targets[level] = *watts;
    return targets;
}

void ReadPower(const PlanReader& section, Plan& plan) {
    section.AllowOnly({"targets_w", "tolerance_db", "max_readings", "max_key_s", "rest_s"});
    PowerPlan power;
    const std::optional<PlanReader> targets = section.Object("targets_w");
    if (!targets) section.Fail("targets_w", "missing (watts per level, by band or \"default\")");
    for (const std::string& key : targets->Keys()) {
        const std::optional<PlanReader> band = targets->Object(key);
        if (key == "default")
            power.defaultTargets = ReadLevelTargets(*band);
        else if (IsBandWithPoints(TableId::Power, key))
            power.bandTargets[key] = ReadLevelTargets(*band);
        else
            targets->Fail(key, "no such band of the Power table (\"default\" or one of " +
                                   BandWithPointsNames(TableId::Power) + ")");
    }
    if (auto db = section.Number("tolerance_db", 0.0, 20.0, true)) power.toleranceDb = *db;
    if (auto count = section.Integer("max_readings", 1, 100))
        power.maxReadings = static_cast<int>(*count);
    if (auto seconds = section.Number("max_key_s", 0.0, 3600.0, true))
        power.maxKey = std::chrono::milliseconds(static_cast<long>(*seconds * 1000.0 + 0.5));
    if (auto seconds = section.Number("rest_s", 0.0, 3600.0))
        power.rest = std::chrono::milliseconds(static_cast<long>(*seconds * 1000.0 + 0.5));
    plan.power = std::move(power);
}

// The plan's sections, each read by its own parser. A new section is a line here, a parser and
// a member of Plan.
struct PlanSection {
    const char* name;
    void (*read)(const PlanReader& section, Plan& plan);
};
constexpr PlanSection kPlanSections[]{
    {"instruments", ReadInstruments},
    {"power", ReadPower},
    {"sql", ReadSqlSection},
    {"rssi", ReadRssiSection},
    {"rx_tuning", ReadRxTuningSection},
};

}  // namespace

double LossTable::For(const std::string& band) const {
    const auto found = byBand.find(band);
    return found != byBand.end() ? found->second : defaultDb;
}

std::optional<double> PowerPlan::TargetW(const std::string& band, const std::string& level) const {
    const auto own = bandTargets.find(band);
    const LevelTargets* targets =
        own != bandTargets.end() ? &own->second : (defaultTargets ? &*defaultTargets : nullptr);
    if (targets == nullptr) return std::nullopt;
    const auto found = targets->find(level);
    if (found == targets->end()) return std::nullopt;
    return found->second;
}

bool ParsePlan(const std::string& text, Plan& plan, std::string& error) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text, nullptr, true, true);
    } catch (const nlohmann::json::parse_error& failure) {
        // The library's text names the line and column; its own prefix goes.
        std::string what = failure.what();
        if (const std::size_t at = what.find("syntax error"); at != std::string::npos)
            what = what.substr(at);
        error = "not a plan: " + what;
        return false;
    }
    if (!json.is_object()) {
        error = "not a plan: expected an object at the top, found " + JsonTypeName(json);
        return false;
    }
    Plan parsed;
    try {
        const PlanReader top(json, "");
        for (const auto& item : json.items()) {
            bool known = false;
            for (const PlanSection& section : kPlanSections) known |= item.key() == section.name;
            if (!known) {
                std::string names;
                for (const PlanSection& section : kPlanSections)
                    names += (names.empty() ? "" : ", ") + std::string(section.name);
                top.Fail(item.key(), "unknown section (known: " + names + ")");
            }
        }
        for (const PlanSection& section : kPlanSections)
            if (auto object = top.Object(section.name)) section.read(*object, parsed);
        if (parsed.power && !parsed.instruments.meter)
            top.Fail("instruments.meter", "missing (the power alignment reads a power meter)");
        CheckReceiverPlan(parsed);
    } catch (const PlanError& failure) {
        error = failure.what();
        return false;
    }
    plan = std::move(parsed);
    return true;
}

bool LoadPlan(const std::filesystem::path& path, Plan& plan, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path.string() + ": cannot open the plan file";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!ParsePlan(text.str(), plan, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    return true;
}

}  // namespace dp
