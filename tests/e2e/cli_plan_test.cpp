// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli plan: the plan to start from, written and checked by the real binary, and its
// targets against the simulated test set's units: every level of every unit within reach.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "align/ModulationPlan.h"
#include "align/Plan.h"
#include "data/Frequency.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "sim/ModulationModel.h"
#include "sim/TestSetModel.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Drives the built program through `plan --template` and `plan --check`, then tests the template's
// targets against simulated radios in this process. The command-line tests set or remove the test
// set's address through `env` and read the exit code, the JSON and the warnings. The later tests
// parse the same template with `ReadTemplate`, take the frequencies from Default.dat, and search
// the control settings of forty seeded units for the one nearest each target. A target passes if
// that best setting stays inside the plan's tolerance with some of it held back for measurement
// error.
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kDefaultDat = std::string(DP_BIN_DIR) + "/Default.dat";
// The whole NAME=VALUE word, as `env` takes it in front of a command.
constexpr const char* kTestSet = "DEBUGPARAM_TEST_SET=tcp://127.0.0.1:5025";

// debugparam-cli with `environment` ("NAME=VALUE", or "-u NAME") before its arguments.
dptest::ProcessResult Cli(std::vector<std::string> environment,
                          const std::vector<std::string>& args) {
    // `env` reads assignments and options up to the first other word and runs that as the command,
    // so the program's path must go between the environment and the arguments. `Cli({kTestSet},
    // {"plan"})` thus runs the program with that variable set and `plan` as its only argument.
    environment.push_back(kCli);
    environment.insert(environment.end(), args.begin(), args.end());
    return dptest::RunProcess("/usr/bin/env", environment);
}

class CliPlanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    dptest::TempDir dir{"dp-plan"};
};

TEST_F(CliPlanTest, TheTemplateIsWrittenAndCheckedWithTheTestSetsAddress) {
    const std::string plan = (dir / "plan.json").string();
    // No address is needed to write the template; only checking it calls for one, which is why the
    // variable appears first in the check below.
    const dptest::ProcessResult written = Cli({}, {"plan", "--template", "--out", plan});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const dptest::ProcessResult shown = Cli({}, {"plan", "--template"});
    std::ifstream file(plan);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(shown.out, text.str());  // the same text, to standard output without --out

    const dptest::ProcessResult checked = Cli({kTestSet}, {"plan", "--check", plan, "--json"});
    ASSERT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    const Json result = Json::parse(checked.out);
    std::vector<std::string> sections;
    for (const Json& step : result["steps"]) sections.push_back(step["section"]);
    // The vector comparison fixes the order of the steps as well as their presence.
    EXPECT_EQ(sections, (std::vector<std::string>{"power", "rx_tuning", "sql", "rssi", "tx_mod",
                                                  "tone_mod", "signal_mod", "rx_test", "history"}));
    for (const Json& step : result["steps"]) {
        if (step["section"] != "history") {
            EXPECT_GT(step["expected_ms"].get<long>(), 0) << step;
        }
    }
    EXPECT_EQ(result["instruments"].size(), 3u);
    // The template names no address of its own, so this one can only have come from the
    // environment variable.
    EXPECT_EQ(result["instruments"][0], "meter: tcp://127.0.0.1:5025");
    EXPECT_TRUE(result["warnings"].empty());
    // The time to expect, without history, for the whole radio.
    EXPECT_GT(result["expected_ms"].get<long>(), 60000);
    EXPECT_LT(result["expected_ms"].get<long>(), 600000);
}

TEST_F(CliPlanTest, WithoutAnAddressTheCheckSaysWhereOneMayCome) {
    const std::string plan = (dir / "plan.json").string();
    ASSERT_EQ(Cli({}, {"plan", "--template", "--out", plan}).exitCode, 0);
    // Removing the variable explicitly keeps the result independent of the environment the tests
    // are started from. `-u` and the name are separate words.
    const dptest::ProcessResult checked =
        Cli({"-u", "DEBUGPARAM_TEST_SET"}, {"plan", "--check", plan});
    // Code 2 stands for a check that could not be done; the tests below expect 1 when the plan was
    // read but drew warnings.
    EXPECT_EQ(checked.exitCode, 2);
    EXPECT_NE(
        checked.err.find("instruments.meter.url: missing, and DEBUGPARAM_TEST_SET is not set"),
        std::string::npos)
        << checked.err;
}

TEST_F(CliPlanTest, SettingsThatDisagreeAreWarnedOfByKey) {
    const std::string plan = (dir / "plan.json").string();
    // Two conflicts are built in. The meter settles for 500 ms but times out after 400 ms, and ten
    // readings settling 500 ms each take 5 s before anything else is counted, which uses up the
    // whole of `max_key_s`.
    std::ofstream(plan) << R"({"instruments": {"meter": {"settle_ms": 500, "timeout_ms": 400}},
        "power": {"targets_w": {"default": {"Low": 1, "High": 20}}, "max_readings": 10,
                  "max_key_s": 5}})";
    const dptest::ProcessResult checked = Cli({kTestSet}, {"plan", "--check", plan});
    EXPECT_EQ(checked.exitCode, 1) << checked.err;
    // Warnings are part of the report on standard output, unlike the errors, which the other tests
    // look for on standard error.
    EXPECT_NE(checked.out.find("Warning: power.max_key_s: 5 s is shorter"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("Warning: instruments.meter.timeout_ms: 400 ms"), std::string::npos)
        << checked.out;
}

// Each modulation section tells its bands with their targets (a band's own beside the
// default's), the tones it feeds and its search, and is checked against the keying limit and
// the audio instrument's time-out by key.
TEST_F(CliPlanTest, ModulationStepsAreToldAndTheirSettingsChecked) {
    const std::string plan = (dir / "plan.json").string();
    // The plan mixes defaults with a band's own values: 30M replaces only MOD and keeps the
    // default MIC and Limit, while signal_mod has no default at all. Settings left out, such as
    // tx_mod's settling time, fall back to the program's defaults. The audio time-out of 500 ms
    // lies between tone_mod's settling of 450 ms and rx_test's 600 ms, so only the latter
    // conflicts with it.
    std::ofstream(plan) << R"({"instruments": {"generator": {"loss_db": 1.5},
                                               "audio": {"timeout_ms": 500}},
        "tx_mod": {"deviation_khz": {"default": {"MOD": 3, "MIC": 3, "Limit": 4.6},
                                     "30M": {"MOD": 4}}, "mic_input": {"hz": 1200, "mv": 12}},
        "tone_mod": {"deviation_khz": {"default": {"67.0": 0.75, "DCS": 0.7}}, "settle_ms": 450,
                     "max_readings": 30},
        "signal_mod": {"deviation_khz": {"150M": {"DTMF": 3}}},
        "rx_test": {"level_dbm": -50, "af_mv": {"default": {"DISC": 300, "AUDIO": 1000}},
                    "settle_ms": 600}})";
    const dptest::ProcessResult checked = Cli({kTestSet}, {"plan", "--check", plan, "--json"});
    EXPECT_EQ(checked.exitCode, 1) << checked.out << checked.err;
    const Json result = Json::parse(checked.out);
    std::map<std::string, std::vector<std::string>> lines;
    // Times are kept to compare steps with each other. Over 35 points, one reading of each value
    // settles for 70 x 450 ms = 31.5 s in tone_mod and 105 x 150 ms = 15.75 s in tx_mod, so fewer
    // values can still take longer.
    std::map<std::string, long> expected;
    for (const Json& step : result["steps"]) {
        lines[step["section"]] = step["lines"];
        expected[step["section"]] = step["expected_ms"];
    }
    // The whole line must match, not a part of it. A section that is missing gives an empty list
    // through `operator[]`, so the expectation fails instead of the lookup throwing.
    const auto has = [&](const std::string& section, const std::string& line) {
        const std::vector<std::string>& told = lines[section];
        return std::find(told.begin(), told.end(), line) != told.end();
    };
    EXPECT_TRUE(has("tx_mod", "30M: 3 points, MOD 4 kHz, MIC 3 kHz, Limit 4.6 kHz")) << checked.out;
    EXPECT_TRUE(has("tx_mod", "50M: 3 points, MOD 3 kHz, MIC 3 kHz, Limit 4.6 kHz")) << checked.out;
    // Only the MIC input is set in the plan; the 100 mV at 1000 Hz shown for MOD and the limit are
    // defaults.
    EXPECT_TRUE(has("tx_mod",
                    "tones: MOD 100 mV at 1000 Hz, MIC 12 mV at 1200 Hz, limit 100 mV at 1000 Hz; "
                    "MOD and MIC with the limit control at its highest"))
        << checked.out;
    // 7 bands with points, 3 values at each of their 35 points.
    EXPECT_TRUE(has("tx_mod",
                    "105 values within 2 % of the target, at most 10 readings each, "
                    "settling 150 ms"))
        << checked.out;
    EXPECT_TRUE(has("tone_mod", "450M: 9 points, 67.0 0.75 kHz, DCS 0.7 kHz")) << checked.out;
    EXPECT_TRUE(has("signal_mod", "150M: 6 points, DTMF 3 kHz")) << checked.out;
    // With targets for 150M only and no default to fall back on, the other bands are reported as
    // left alone rather than refused.
    EXPECT_TRUE(has("signal_mod", "30M: not aligned (no targets)")) << checked.out;
    EXPECT_TRUE(has("rx_test", "AM: 1 point, DISC 300 mV, AUDIO 1000 mV")) << checked.out;
    // The 1.5 dB is the generator's `loss_db`, shown beside the level the plan asks for.
    EXPECT_TRUE(has("rx_test",
                    "the generator at each band's test frequency, -50 dBm (+1.5 dB "
                    "loss), FM 1000 Hz at 3 kHz; DISC at the discriminator, AUDIO at "
                    "the speaker"))
        << checked.out;
    // The longer settling and the more values, the longer the step is expected to take.
    EXPECT_GT(expected["tone_mod"], expected["tx_mod"]);
    // signal_mod has one value at each of the six points of 150M, against the 105 values of
    // tx_mod.
    EXPECT_GT(expected["tx_mod"], expected["signal_mod"]);

    const std::vector<std::string> warnings = result["warnings"];
    // An exact count also proves that no other setting of this plan is warned of, and it guards
    // the two indexed reads below.
    ASSERT_EQ(warnings.size(), 2u) << checked.out;
    // `rfind` with position 0 can match only at the start, so this asks whether the warning begins
    // with the text. The 29.1 s includes more than settling, which for 30 readings at 450 ms is
    // 13.5 s.
    EXPECT_EQ(warnings[0].rfind("tone_mod.max_readings: a point whose values take 30 readings "
                                "each is keyed 29.1 s, longer than the keying limit (20 s)",
                                0),
              0u)
        << warnings[0];
    EXPECT_EQ(warnings[1],
              "instruments.audio.timeout_ms: 500 ms is not longer than rx_test.settle_ms");
}

// With a limits file each target is checked against the range a good radio must measure.
TEST_F(CliPlanTest, TargetsOutsideTheLimitsAreWarnedOf) {
    const std::string plan = (dir / "plan.json").string();
    ASSERT_EQ(Cli({}, {"plan", "--template", "--out", plan}).exitCode, 0);
    const std::string limits = (dir / "limits.json").string();
    // Some ranges are set to miss the template's targets and some to hold them. Low at 4 W fits
    // the default 3.5 to 4.5 but not the 5 to 6 of 450M, and DCS at 0.75 kHz misses the 0.8 to 0.9
    // of 150M. MOD and AUDIO are inside their ranges and must stay silent.
    std::ofstream(limits) << R"({"version": "line 1", "power": {"default": {"Low": [3.5, 4.5]},
        "450M": {"Low": [5, 6]}}, "rx_tuning": {"default": {"SINAD": [14, null]}},
        "tx_mod": {"default": {"MOD": [2.8, 3.2]}}, "tone_mod": {"150M": {"DCS": [0.8, 0.9]}},
        "rx_test": {"default": {"AUDIO": [900, 1100]}}})";
    const dptest::ProcessResult checked =
        Cli({kTestSet}, {"plan", "--check", plan, "--limits", limits, "--json"});
    EXPECT_EQ(checked.exitCode, 1) << checked.err;
    const Json result = Json::parse(checked.out);
    EXPECT_EQ(result["limits"]["version"], "line 1");
    std::vector<std::string> warnings = result["warnings"];
    ASSERT_EQ(warnings.size(), 3u) << checked.out;
    // The key names where the target was written, under `default`, while the text names the band
    // whose limit it misses; the two need not be the same.
    EXPECT_EQ(warnings[0].rfind("power.targets_w.default.Low: 4 W at 450M is outside", 0), 0u)
        << warnings[0];
    // A band's own range counts; a target inside its range warns of nothing.
    EXPECT_EQ(
        warnings[1].rfind("tone_mod.deviation_khz.default.DCS: 0.75 kHz at 150M is outside", 0), 0u)
        << warnings[1];
    EXPECT_NE(warnings[1].find("(0.8 to 0.9 kHz)"), std::string::npos) << warnings[1];
    // SINAD is a floor and not a target: alignment would accept 12 dB where the limits demand at
    // least 14.
    EXPECT_EQ(warnings[2].rfind("rx_tuning.min_sinad_db: 12 dB keeps values", 0), 0u)
        << warnings[2];
    // A limits file that does not read ends the check with its error.
    std::ofstream(limits) << R"({"version": "x", "power": {"default": {"Loww": [1, 2]}}})";
    const dptest::ProcessResult wrong =
        Cli({kTestSet}, {"plan", "--check", plan, "--limits", limits});
    // A limits file that cannot be read gives 2, so it is not mistaken for a plan that merely has
    // warnings, which gives 1.
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("Loww"), std::string::npos) << wrong.err;
}

TEST_F(CliPlanTest, UsageErrorsAreRefused) {
    // One of `--template` and `--check` must be given, not both, and `--out` goes with the
    // template alone.
    EXPECT_EQ(Cli({}, {"plan"}).exitCode, 2);
    EXPECT_EQ(Cli({}, {"plan", "--template", "--check", "x.json"}).exitCode, 2);
    EXPECT_EQ(Cli({}, {"plan", "--check", "x.json", "--out", "y.json"}).exitCode, 2);
    const dptest::ProcessResult missing =
        Cli({kTestSet}, {"plan", "--check", (dir / "none.json").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot open the plan file"), std::string::npos) << missing.err;
}

// The README shows the plan to start from whole, as an indented block: the same text as the
// file the package installs and `plan --template` writes.
TEST(PlanTemplate, TheReadmeShowsTheExamplePlanWhole) {
    // A file that cannot be opened comes back as an empty string, so callers have to test for that
    // themselves, as the assertion on `example` does.
    const auto read = [](const fs::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    const std::string example = read(fs::path(DP_SOURCE_DIR) / "dist" / "plan-example.json");
    ASSERT_FALSE(example.empty());
    EXPECT_EQ(dptest::RunProcess(kCli, {"plan", "--template"}).out, example);

    std::istringstream readme(read(fs::path(DP_SOURCE_DIR) / "README.md"));
    const std::string firstLine = example.substr(0, example.find('\n'));
    std::string shown;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        // The block begins at the first README line that equals the plan's first line behind four
        // spaces. An earlier indented block opening with the same line would be taken instead.
        if (!inBlock && line == "    " + firstLine) inBlock = true;
        if (!inBlock) continue;
        // Blank lines belong to the block, since indented text may contain them; the first line
        // with text and less than four spaces of indent ends it.
        if (!line.empty() && !line.starts_with("    ")) break;
        // An empty line is handled apart because `substr(4)` would throw on it. The rest lose
        // exactly the four spaces, so the plan's own indentation is still compared.
        shown += (line.empty() ? "" : line.substr(4)) + '\n';
    }
    // Tells a block that was never found from one that differs. Blank lines between the block and
    // the next paragraph are then trimmed, leaving the single newline the file ends with.
    ASSERT_TRUE(inBlock) << "the README does not show the plan's first line: " << firstLine;
    while (shown.ends_with("\n\n")) shown.pop_back();
    EXPECT_EQ(shown, example);
}

// The plan `plan --template` writes, its instruments at a test set's address.
void ReadTemplate(dp::Plan& plan) {
    // Fatal assertions return from this function alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop before using a plan that was not filled.
    const dptest::ProcessResult shown = dptest::RunProcess(kCli, {"plan", "--template"});
    ASSERT_EQ(shown.exitCode, 0);
    // Parsing happens in this process, so the variable is set here and not through `env`. It is
    // removed before the result is asserted, so even a failed parse leaves no address for later
    // tests.
    setenv(dp::kTestSetVariable, "tcp://127.0.0.1:5025", 1);
    std::string error;
    const bool parsed = dp::ParsePlan(shown.out, plan, error);
    unsetenv(dp::kTestSetVariable);
    ASSERT_TRUE(parsed) << error;
}

// The template's power targets lie within what every simulated unit gives at every point of
// its Power table, cold and warm, with room for the meter's noise inside the tolerance: none is
// flagged unreachable, nor step (a byte moving the power by more than the tolerance allows).
TEST(PlanTemplate, EveryUnitReachesEveryTargetWithinTolerance) {
    dp::Plan plan;
    ASSERT_NO_FATAL_FAILURE(ReadTemplate(plan));
    ASSERT_TRUE(plan.power);
    dp::ParamFileContents contents;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, contents).ok);
    const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
    // The meter's noise and the amplifier's droop when warm take part of the tolerance.
    const double allowed = plan.power->toleranceDb - 0.05;
    // Warm output is taken as 96 % of cold, about -0.18 dB, since 10 x log10(0.96) = -0.177.
    constexpr double kWarm = 0.96;
    int misses = 0;
    // The seed is the only thing that sets units apart, so a failure can be repeated from the seed
    // in its message.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const sim::TestSetModel unit(seed);
        for (std::size_t band = 0; band < table.bands.size(); ++band)
            for (int p = 0; p < table.counts[band]; ++p) {
                // Frequencies lie four bytes apart from the band's base, so the third point, `p` =
                // 2, is read 8 bytes past it.
                const auto point = *dp::ReadFreqPoint(
                    contents.freqBlock, static_cast<std::uint16_t>(table.freqBases[band] + 4 * p));
                for (const char* level : dp::kPowerLevels) {
                    const auto watts = plan.power->TargetW(table.bands[band].name, level);
                    if (!watts) continue;
                    double cold = 1e9, warm = 1e9;
                    // All bytes from 1 to 255 are tried, so this search does not need power to
                    // rise steadily with the byte.
                    for (int byte = 1; byte <= 255; ++byte) {
                        // The error is a power ratio in decibels: 4.2 W against a target of 4 W
                        // gives 10 x log10(1.05), about +0.21 dB.
                        const double db =
                            10 * std::log10(unit.TransmitterWatts(point, byte) / *watts);
                        cold = std::min(cold, std::fabs(db));
                        // Cold and warm keep separate minima, so each may be reached with a
                        // different byte. The question is whether a fitting byte exists in either
                        // state, not whether one byte serves both.
                        warm = std::min(warm, std::fabs(db + 10 * std::log10(kWarm)));
                    }
                    if (std::max(cold, warm) > allowed) {
                        ++misses;
                        ADD_FAILURE() << "seed " << seed << " " << table.bands[band].name
                                      << " point " << p + 1 << " " << level << ": off by "
                                      << std::max(cold, warm) << " dB at best";
                    }
                    // Ends the test after six misses; a wrong target would otherwise repeat its
                    // message for each unit and point.
                    if (misses > 5) return;
                }
            }
    }
}

// Sets `value` (lo..hi) where a curve that rises with it comes closest to `target`; returns how
// close, as a part of the target.
template <typename Curve>
double SetClosest(int lo, int hi, double target, int& value, const Curve& deviation) {
    // `deviation` takes no argument: it reads the setting through the caller's variable that
    // `value` refers to, so the assignment must come before the call.
    const auto at = [&](int x) {
        value = x;
        return deviation();
    };
    int a = lo, b = hi;
    // Narrows to the lowest setting that reaches the target, or to `hi` if none does. This holds
    // only for a curve that never falls as the setting rises.
    while (a < b) {
        const int mid = a + (b - a) / 2;
        if (at(mid) < target) {
            a = mid + 1;
        } else {
            b = mid;
        }
    }
    std::pair<double, int> best{1e9, a};
    // The setting just below may be nearer. If 99 gives 2990 and 100 gives 3020 for a target of
    // 3000, the search stops at 100, but 99 misses by 0.33 % and 100 by 0.67 %. The range test
    // drops `a - 1` when the search ended at `lo`.
    for (int x : {a - 1, a})
        if (x >= lo && x <= hi) best = std::min(best, {std::fabs(at(x) / target - 1), x});
    // Trying the candidates left `value` at the last one tried, so the better one is put back for
    // the caller and for searches that build on it.
    value = best.second;
    return best.first;
}

// The same for a fine value (0..0x2A73) with its gain code (1..7; code 0 mutes).
template <typename Curve>
double SetClosestWithGain(double target, int& gain, int& fine, const Curve& deviation) {
    std::tuple<double, int, int> best{1e9, 0, 0};
    for (int code = 1; code <= 7; ++code) {
        // The code is set before the fine search because `deviation` reads both. Each code gets a
        // full search of its own, as the best fine value differs from one code to the next; on
        // equal misses the tuple comparison keeps the lower code.
        gain = code;
        const double miss = SetClosest(0, 0x2A73, target, fine, deviation);
        best = std::min(best, {miss, code, fine});
    }
    // After the loop the caller's variables hold code 7 and its fine value. Writing back the best
    // pair matters because later searches run through these settings.
    gain = std::get<1>(best);
    fine = std::get<2>(best);
    return std::get<0>(best);
}

// The template's modulation targets lie within what every simulated unit gives at every point
// of the four tables, with room for the meters' noise (0.3 %) inside the tolerance: each value
// of each table has a setting that meets its target, found in the order the alignment finds
// them (MIC through the MOD found, the limit on the MIC found, AUDIO after DISC).
TEST(PlanTemplate, EveryUnitReachesEveryModulationTargetWithinTolerance) {
    dp::Plan plan;
    ASSERT_NO_FATAL_FAILURE(ReadTemplate(plan));
    // All four sections are dereferenced below without another test, so a template lacking one
    // must stop here.
    ASSERT_TRUE(plan.txMod && plan.toneMod && plan.signalMod && plan.rxTest);
    dp::ParamFileContents contents;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, contents).ok);
    // Held back from the tolerance as a fraction: with a tolerance of 2 %, the best setting must
    // come within 0.02 - 0.01, or 1 %, of the target.
    constexpr double kNoise = 0.01;
    int misses = 0;
    int checked = 0;
    // `miss` is a part of the target and the tolerance a percentage, hence the division by 100.
    // Each call is counted, passed or not, for the total at the end.
    const auto expect = [&](double miss, double tolerancePct, const std::string& where) {
        ++checked;
        if (miss <= tolerancePct / 100 - kNoise) return;
        ++misses;
        ADD_FAILURE() << where << ": off by " << miss * 100 << " % at best";
    };
    // The limit on misses is looked at between units only, so the unit that exceeds it is still
    // searched to its end and may report more than six.
    for (std::uint64_t seed = 1; seed <= 40 && misses <= 5; ++seed) {
        const sim::ModulationModel unit(seed);
        for (const dp::TableId id : {dp::TableId::TxMod, dp::TableId::ToneMod,
                                     dp::TableId::SignalMod, dp::TableId::RxTest}) {
            const dp::BandTable& table = dp::CalibTable(id);
            for (std::size_t band = 0; band < table.bands.size(); ++band)
                for (int p = 0; p < table.counts[band]; ++p) {
                    const std::string name = table.bands[band].name;
                    const std::uint32_t hz = *dp::ReadFreqPoint(
                        contents.freqBlock,
                        static_cast<std::uint16_t>(table.freqBases[band] + 4 * p));
                    const std::string where = "seed " + std::to_string(seed) + " " +
                                              dp::TableName(id) + " " + name + " point " +
                                              std::to_string(p + 1);
                    if (id == dp::TableId::TxMod) {
                        const dp::TxModPlan& tx = *plan.txMod;
                        const double tolerance = tx.search.tolerancePct;
                        // Plan targets are in kHz and the model answers in Hz. The result of `For`
                        // is dereferenced directly, so the template must give a target for each
                        // field in each band with points.
                        const auto target = [&](const char* field) {
                            return *tx.deviationKhz.For(name, field) * 1e3;
                        };
                        // The limit control starts at its highest so that it does not hold down
                        // the deviation while MOD and MIC are searched; it is lowered to its own
                        // target last.
                        sim::TxModSettings at{0, 0, 0, 0, 0x3FFF};
                        const auto voice = [&](sim::AudioRoute route, const dp::AudioInput& in) {
                            // `at` is held by reference so that each call sees the setting being
                            // tried. `route` is copied because it is a parameter that is gone when
                            // the closure runs, whereas `in` refers to an input stored in the
                            // plan.
                            return [&, route] {
                                return unit.VoiceDeviationHz(hz, at, route, in.mv / 1e3, in.hz);
                            };
                        };
                        expect(SetClosestWithGain(target("MOD"), at.modGain, at.modFine,
                                                  voice(sim::AudioRoute::Mod, tx.modInput)),
                               tolerance, where + " MOD");
                        // `at` still holds the MOD gain and fine value just found. Searching MIC
                        // first would measure it through a muted MOD path.
                        expect(SetClosestWithGain(target("MIC"), at.micGain, at.micFine,
                                                  voice(sim::AudioRoute::Mic, tx.micInput)),
                               tolerance, where + " MIC");
                        // Uses the MIC route with the limit's own input, on top of the MIC setting
                        // found above, so these three searches cannot change places.
                        expect(SetClosest(0, 0x3FFF, target("Limit"), at.limit,
                                          voice(sim::AudioRoute::Mic, tx.limitInput)),
                               tolerance, where + " Limit");
                    } else if (id == dp::TableId::ToneMod) {
                        // The index picks both the field name, for the target, and the tone the
                        // model plays, so the two must follow the same order.
                        for (int tone = 0; tone < 6; ++tone) {
                            const char* field = dp::kToneModFields[static_cast<std::size_t>(tone)];
                            int level = 0;
                            expect(
                                SetClosest(
                                    0, 0x3FFF, *plan.toneMod->deviationKhz.For(name, field) * 1e3,
                                    level, [&] { return unit.ToneDeviationHz(hz, tone, level); }),
                                plan.toneMod->search.tolerancePct, where + " " + field);
                        }
                    } else if (id == dp::TableId::SignalMod) {
                        const dp::SignalModPlan& signal = *plan.signalMod;
                        // The digit comes from the parameter file, not from the plan or the band,
                        // so every point is searched with the same one.
                        const int digit = contents.freqBlock[dp::kDtmfCode];
                        int level = 0;
                        expect(
                            SetClosest(0, 0xFF, *signal.deviationKhz.For(name, "DTMF") * 1e3, level,
                                       [&] { return unit.DtmfDeviationHz(hz, digit, level); }),
                            signal.search.tolerancePct, where + " DTMF");
                        // `level` is used again without a reset, as the search overwrites it
                        // before each measurement.
                        expect(SetClosest(0, 0xFF, *signal.deviationKhz.For(name, "1750") * 1e3,
                                          level, [&] { return unit.BurstDeviationHz(hz, level); }),
                               signal.search.tolerancePct, where + " 1750");
                    } else {
                        const dp::RxTestPlan& rx = *plan.rxTest;
                        sim::RxTestSettings at{};
                        // The model takes the deviation in Hz and answers in volts, while the plan
                        // gives kHz and mV, hence both factors of 1e3. As above, `at` is shared by
                        // reference and `input` copied.
                        const auto af = [&](sim::AfInput input) {
                            return [&, input] {
                                return unit.RxAfVolts(hz, at, input, rx.deviationKhz * 1e3,
                                                      rx.toneHz, rx.levelDbm) *
                                       1e3;
                            };
                        };
                        expect(SetClosestWithGain(*rx.afMv.For(name, "DISC"), at.discGain,
                                                  at.discFine, af(sim::AfInput::Disc)),
                               rx.search.tolerancePct, where + " DISC");
                        // Runs after DISC with the same `at`, so the speaker is measured with the
                        // discriminator setting already in place.
                        expect(SetClosestWithGain(*rx.afMv.For(name, "AUDIO"), at.audioGain,
                                                  at.audioFine, af(sim::AfInput::Speaker)),
                               rx.search.tolerancePct, where + " AUDIO");
                    }
                }
        }
    }
    // 35 points of Tx Mod and of Tone Mod and Signal Mod, 9 of Rx Test, per unit.
    if (misses == 0) {
        // One unit makes 105 + 210 + 70 + 18 = 403 searches, so forty make 16120. The count shows
        // that no table or band was passed over; it is skipped after misses because the loop may
        // then have ended early.
        EXPECT_EQ(checked, 40 * (35 * 3 + 35 * 6 + 35 * 2 + 9 * 2));
    }
}

}  // namespace
