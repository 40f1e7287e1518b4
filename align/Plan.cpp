// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/Plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include <cerrno>
#include <cstring>
#include <vector>

#include "align/ModulationPlan.h"
#include "align/PlanReader.h"
#include "data/TableMap.h"
#include "instr/InstrumentUrl.h"

namespace dp {
namespace {

// A loss is added to readings and levels; more than this is no cable.
constexpr double kMaxLossDb = 100.0;
// In milliseconds, as is the next limit: at most one minute of settling and ten minutes of waiting
// for a reply.
constexpr long kMaxSettleMs = 60000;
constexpr long kMaxTimeoutMs = 600000;

// An instrument's address: its own "url", else the test set's from the environment (one test
// set serves every instrument of a station, and its address changes more often than the plan).
std::string RequiredUrl(const PlanReader& section) {
    // An address in the section wins, and the environment is then not looked at.
    std::optional<std::string> url = section.String("url");
    if (!url) {
        const char* testSet = std::getenv(kTestSetVariable);
        // A variable that is set but empty counts as not set.
        if (testSet == nullptr || *testSet == '\0')
            section.Fail("url", std::string("missing, and ") + kTestSetVariable +
                                    " is not set (the instrument's address, e.g. "
                                    "tcp://HOST:5025, in the plan or in " +
                                    kTestSetVariable + ")");
        std::string problem;
        // The address is parsed here just to find out whether it can be; the text itself is
        // returned. The error names the variable and its content, since the user has to correct
        // the environment and not the plan.
        if (!ParseInstrumentUrl(testSet, problem))
            section.Fail("url", std::string("missing, and ") + kTestSetVariable + "=\"" + testSet +
                                    "\" is no address: " + problem);
        return testSet;
    }
    std::string problem;
    if (!ParseInstrumentUrl(*url, problem)) section.Fail("url", "\"" + *url + "\": " + problem);
    return *url;
}

LossTable ReadLoss(const PlanReader& section) {
    LossTable loss;
    if (!section.Has("loss_db")) return loss;
    if (section.Value("loss_db").is_number()) {
        // Has() was true above, so the key exists and the result is used without a test; the same
        // holds for the object below.
        loss.defaultDb = *section.Number("loss_db", -kMaxLossDb, kMaxLossDb);
        return loss;
    }
    const PlanReader table = *section.Object("loss_db");
    for (const std::string& key : table.Keys()) {
        const double db = *table.Number(key, -kMaxLossDb, kMaxLossDb);
        // The four names ending in L or R are taken in addition to the Power table's bands. Each
        // is stored under its full name, and LossTable::For compares names exactly, so "150M L"
        // does not fall back to an entry for "150M" but to the default.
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

// The keys every instrument section shares: the identity query and the identity it must hold,
// the error query and the time-out. The error query cannot be left out: it is what tells a
// setting the instrument refused.
void ReadCommonProfile(const PlanReader& section, ScpiProfile& profile) {
    // This has to be read before expect_idn, whose check below looks at the identity query that
    // will really be used, be it from the plan or the default.
    if (auto text = section.ScpiText("identify", kScpiOptionalQuery)) profile.identify = *text;
    if (auto expected = section.String("expect_idn")) {
        // An empty text is part of every identity, so it would accept any instrument.
        if (expected->empty() || expected->find_first_of("\r\n") != std::string::npos)
            section.Fail("expect_idn",
                         "must name a part of the instrument's identity, in one line");
        profile.expectIdentity = *expected;
        // An empty query is allowed by itself and means the identity is not asked. Together with
        // expect_idn it is refused, because there would be no reply to compare.
        if (profile.identify.empty())
            section.Fail("identify", "is empty, but expect_idn needs the identity asked");
    }
    if (auto text = section.ScpiText("error_query", kScpiQuery)) profile.errorQuery = *text;
    if (auto ms = section.Integer("timeout_ms", 1, kMaxTimeoutMs))
        profile.timeout = std::chrono::milliseconds(*ms);
}

MeterPlan ReadMeter(const PlanReader& section) {
    // Refusing unknown keys first means a misspelt one is reported, where otherwise the default
    // would quietly stay in force. The other sections begin in the same way.
    section.AllowOnly({"url", "loss_db", "settle_ms", "setup", "read", "frequency", "unit",
                       "identify", "expect_idn", "error_query", "timeout_ms"});
    MeterPlan meter;
    meter.url = RequiredUrl(section);
    meter.loss = ReadLoss(section);
    if (auto ms = section.Integer("settle_ms", 0, kMaxSettleMs))
        meter.settle = std::chrono::milliseconds(*ms);
    ReadCommonProfile(section, meter.profile);
    if (auto lines = section.ScpiTexts("setup", kScpiSetting)) meter.profile.meterSetup = *lines;
    if (auto text = section.ScpiText("read", kScpiQuery)) meter.profile.meterRead = *text;
    if (auto text = section.ScpiText("frequency", kScpiHzSetting))
        meter.profile.meterFrequency = *text;
    // The comparison is exact, so "w" or "DBM" is refused. A wrong unit would shift every power: a
    // reading of 5 meant as watts but taken as dBm would be about 3 mW.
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

// The command texts are all read before the set-up lines, because the check of those lines
// compares them with the final texts, defaults included. Reading "setup" earlier would compare it
// with commands that the plan then replaces.
GeneratorPlan ReadGenerator(const PlanReader& section) {
    section.AllowOnly({"url", "loss_db", "max_dbm", "setup", "frequency", "level", "level_query",
                       "on", "off", "fm_tone", "fm_dev", "fm_on", "fm_off", "identify",
                       "expect_idn", "error_query", "timeout_ms"});
    GeneratorPlan generator;
    generator.url = RequiredUrl(section);
    generator.loss = ReadLoss(section);
    // This is the ceiling that CheckModulationPlan later holds rx_test.level_dbm to.
    if (auto dbm = section.Number("max_dbm", -200.0, 30.0)) generator.maxDbm = *dbm;
    ReadCommonProfile(section, generator.profile);
    ScpiProfile& profile = generator.profile;
    if (auto text = section.ScpiText("frequency", kScpiHzSetting))
        profile.generatorFrequency = *text;
    if (auto text = section.ScpiText("level", kScpiDbmSetting)) profile.generatorLevel = *text;
    if (auto text = section.ScpiText("level_query", kScpiOptionalQuery))
        profile.generatorLevelQuery = *text;
    if (auto text = section.ScpiText("on", kScpiSwitchOn)) profile.generatorOn = *text;
    if (auto text = section.ScpiText("off", kScpiSwitchOff)) profile.generatorOff = *text;
    if (auto text = section.ScpiText("fm_tone", kScpiHzSetting)) profile.generatorFmTone = *text;
    if (auto text = section.ScpiText("fm_dev", kScpiHzSetting))
        profile.generatorFmDeviation = *text;
    if (auto text = section.ScpiText("fm_on", kScpiSwitchOn)) profile.generatorFmOn = *text;
    if (auto text = section.ScpiText("fm_off", kScpiSwitchOff)) profile.generatorFmOff = *text;
    if (auto lines = section.ScpiTexts("setup", kScpiSetting)) {
        // The level and the output are the run's alone: a set-up line that set them would send
        // a level the maximum never saw, or switch the output on before the level is set.
        for (std::size_t i = 0; i < lines->size(); ++i) {
            // Only the headers are compared, so the same command is caught whatever value it
            // carries.
            const std::string header = ScpiHeader((*lines)[i]);
            // The list pairs each plan key with its text, so that the error can tell the user
            // which key already covers the command. A new command that a set-up line must not send
            // has to be added here.
            for (const auto& [key, text] :
                 {std::pair{"level", &profile.generatorLevel},
                  std::pair{"on", &profile.generatorOn}, std::pair{"off", &profile.generatorOff}})
                if (header == ScpiHeader(*text))
                    section.Fail("setup[" + std::to_string(i) + "]",
                                 QuotedScpiText((*lines)[i]) + " sets what \"" + key + "\" sets (" +
                                     header + ")");
        }
        // Stored once every line has passed. Without the key the default set-up remains.
        profile.generatorSetup = *lines;
    }
    return generator;
}

// There are no loss_db or settle_ms keys here, so either is refused. The settling time for audio
// readings belongs to the sections of the alignments, such as tx_mod.
AudioPlan ReadAudio(const PlanReader& section) {
    section.AllowOnly({"url", "sinad", "route", "tone", "level", "on", "off", "deviation",
                       "af_input", "af_level", "identify", "expect_idn", "error_query",
                       "timeout_ms"});
    AudioPlan audio;
    audio.url = RequiredUrl(section);
    ReadCommonProfile(section, audio.profile);
    // A reference into the plan being built, not a copy, so that what is set through it is
    // returned with audio.
    ScpiProfile& profile = audio.profile;
    if (auto text = section.ScpiText("sinad", kScpiQuery)) profile.audioSinad = *text;
    if (auto text = section.ScpiText("route", kScpiInputSetting)) profile.audioRoute = *text;
    if (auto text = section.ScpiText("tone", kScpiHzSetting)) profile.audioTone = *text;
    if (auto text = section.ScpiText("level", kScpiVoltsSetting)) profile.audioLevel = *text;
    if (auto text = section.ScpiText("on", kScpiSwitchOn)) profile.audioOn = *text;
    if (auto text = section.ScpiText("off", kScpiSwitchOff)) profile.audioOff = *text;
    if (auto text = section.ScpiText("deviation", kScpiQuery)) profile.deviation = *text;
    if (auto text = section.ScpiText("af_input", kScpiInputSetting)) profile.afInput = *text;
    if (auto text = section.ScpiText("af_level", kScpiQuery)) profile.afLevel = *text;
    return audio;
}

// Each instrument is optional at this stage. Which ones are needed depends on the other sections,
// so ParsePlan checks that after everything is read.
void ReadInstruments(const PlanReader& section, Plan& plan) {
    section.AllowOnly({"meter", "generator", "audio"});
    if (auto meter = section.Object("meter")) plan.instruments.meter = ReadMeter(*meter);
    if (auto generator = section.Object("generator"))
        plan.instruments.generator = ReadGenerator(*generator);
    if (auto audio = section.Object("audio")) plan.instruments.audio = ReadAudio(*audio);
}

LevelTargets ReadLevelTargets(const PlanReader& section) {
    LevelTargets targets;
    // The allowed keys are listed by index while the loop below walks the whole array: a level
    // added to kPowerLevels has to be added here as well, or its key would be refused.
    section.AllowOnly({kPowerLevels[0], kPowerLevels[1], kPowerLevels[2], kPowerLevels[3]});
    // A level without a target gets no entry, and PowerPlan::TargetW reports it as nullopt.
    for (const char* level : kPowerLevels)
        if (auto watts = section.Number(level, 0.0, kMaxPowerTargetW, true))
            targets[level] = *watts;
    return targets;
}

void ReadPower(const PlanReader& section, Plan& plan) {
    section.AllowOnly({"targets_w", "tolerance_db", "max_readings", "max_key_s", "rest_s"});
    PowerPlan power;
    const std::optional<PlanReader> targets = section.Object("targets_w");
    // The targets are the one required key of this section; the others have defaults in PowerPlan.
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
    // Seconds may have a fraction. Adding 0.5 before the cast rounds to the nearest millisecond:
    // 0.0126 s is 12.6 ms and becomes 13, where the cast alone would give 12.
    if (auto seconds = section.Number("max_key_s", 0.0, 3600.0, true))
        power.maxKey = std::chrono::milliseconds(static_cast<long>(*seconds * 1000.0 + 0.5));
    if (auto seconds = section.Number("rest_s", 0.0, 3600.0))
        power.rest = std::chrono::milliseconds(static_cast<long>(*seconds * 1000.0 + 0.5));
    plan.power = std::move(power);
}

void ReadHistory(const PlanReader& section, Plan& plan) {
    section.AllowOnly({"use", "last", "station", "serial_prefix"});
    HistoryPlan history;
    if (auto use = section.Boolean("use")) history.use = *use;
    // A count below kLeastHistory is refused here, so later code does not meet one that came from
    // a plan.
    if (auto last = section.Integer("last", kLeastHistory, 1000))
        history.last = static_cast<int>(*last);
    if (auto station = section.String("station")) history.station = *station;
    if (auto prefix = section.String("serial_prefix")) history.serialPrefix = *prefix;
    plan.history = history;
}

// The plan's sections, each read by its own parser. A new section is a line here, a parser and
// a member of Plan.
struct PlanSection {
    // Compared exactly with the top-level key, and also shown in the list of known sections.
    const char* name;
    void (*read)(const PlanReader& section, Plan& plan);
};
// Sections are read in the order of this table, not in that of the file. If several have errors,
// the one listed first here is the one reported.
constexpr PlanSection kPlanSections[]{
    {"instruments", ReadInstruments},
    {"power", ReadPower},
    {"sql", ReadSqlSection},
    {"rssi", ReadRssiSection},
    {"rx_tuning", ReadRxTuningSection},
    {"tx_mod", ReadTxModSection},
    {"tone_mod", ReadToneModSection},
    {"signal_mod", ReadSignalModSection},
    {"rx_test", ReadRxTestSection},
    {"history", ReadHistory},
};

}  // namespace

// The band's own loss replaces the default; the two are not added.
double LossTable::For(const std::string& band) const {
    const auto found = byBand.find(band);
    return found != byBand.end() ? found->second : defaultDb;
}

// A band's own entry replaces the default as a whole, unlike ModulationTargets::For, which goes
// field by field. If "150M" names a single level, its other levels give nullopt even when
// "default" has them.
std::optional<double> PowerPlan::TargetW(const std::string& band, const std::string& level) const {
    const auto own = bandTargets.find(band);
    const LevelTargets* targets =
        own != bandTargets.end() ? &own->second : (defaultTargets ? &*defaultTargets : nullptr);
    if (targets == nullptr) return std::nullopt;
    const auto found = targets->find(level);
    if (found == targets->end()) return std::nullopt;
    return found->second;
}

// Returns false with a one-line reason in error, and then leaves plan as it was.
bool ParsePlan(const std::string& text, Plan& plan, std::string& error) {
    nlohmann::json json;
    try {
        json = ParseCommentedJson(text);
    } catch (const PlanError& failure) {
        error = failure.what();
        return false;
    }
    // Text can be valid JSON and still be a list or a number. That is refused here, since the code
    // below looks up sections by name.
    if (!json.is_object()) {
        error = "not a plan: expected an object at the top, found " + JsonTypeName(json);
        return false;
    }
    // Everything is read into this local, so that a failure halfway does not leave the caller with
    // a mixture of old and new sections.
    Plan parsed;
    try {
        const PlanReader top(json, "");
        // All top-level names are checked before any section is read, so a misspelt section is
        // reported first, even when another one has an error inside.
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
        // A section that is absent is skipped, and its member of Plan keeps its initial state.
        for (const PlanSection& section : kPlanSections)
            if (auto object = top.Object(section.name)) section.read(*object, parsed);
        // These checks span sections and have to follow the loop: before it, an instrument that
        // the file does name would still look missing.
        if (parsed.power && !parsed.instruments.meter)
            top.Fail("instruments.meter", "missing (the power alignment reads a power meter)");
        CheckReceiverPlan(parsed);
        CheckModulationPlan(parsed);
    } catch (const PlanError& failure) {
        error = failure.what();
        return false;
    } catch (const std::exception& failure) {
        // Whatever else a section's reading may throw is a plan that cannot be used, said in
        // one line: no front end lets it through (the window's event loop among them).
        error = std::string("not a plan: ") + failure.what();
        return false;
    }
    // Reached only when every section and every check has passed.
    plan = std::move(parsed);
    return true;
}

// Puts the path in front of either kind of failure, reading or parsing, so that the message tells
// which file it is about.
bool LoadPlan(const std::filesystem::path& path, Plan& plan, std::string& error) {
    std::string text;
    if (auto refused = ReadPlanText(path, text)) {
        error = path.string() + ": " + *refused;
        return false;
    }
    if (!ParsePlan(text, plan, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    return true;
}

// The result is the reason for refusing, so nullopt means success. After a failure during reading,
// text may hold the part read so far.
std::optional<std::string> ReadPlanText(const std::filesystem::path& path, std::string& text) {
    // Opened without blocking (a FIFO would wait for a writer for ever) and checked on the
    // descriptor, so that what is read is what was checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "cannot open the plan file (" + std::string(std::strerror(errno)) + ")";
    // Closes the descriptor on each of the returns below. A new early return needs no close of its
    // own.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return "cannot open the plan file (" + std::string(std::strerror(errno)) + ")";
    // Tested before the general case, which would also refuse a folder but with a less helpful
    // message.
    if (S_ISDIR(status.st_mode)) return "is a folder, not a plan file";
    if (!S_ISREG(status.st_mode)) return "is not a regular file (a device, a FIFO or a socket)";
    // Refuses an oversized file by its reported size, before any of it is read.
    if (status.st_size > kMaxPlanBytes)
        return "is larger than a plan (" + std::to_string(status.st_size) + " bytes, at most " +
               std::to_string(kMaxPlanBytes) + ")";
    // Done after the checks, so a refusal above leaves the caller's text unchanged.
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives; this is no failure, and the
        // read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return "cannot read the plan file (" + std::string(std::strerror(errno)) + ")";
        // Zero bytes mark the end of the file. A short read does not, so the loop goes on until
        // then.
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // A file that grows while it is read is held to the same bound.
        if (text.size() > static_cast<std::size_t>(kMaxPlanBytes))
            return "is larger than a plan (more than " + std::to_string(kMaxPlanBytes) + " bytes)";
    }
    return std::nullopt;
}

}  // namespace dp
