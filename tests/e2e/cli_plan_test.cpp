// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli plan: the plan to start from, written and checked by the real binary, and its
// targets against the simulated test set's units: every level of every unit within reach.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "align/Plan.h"
#include "data/Frequency.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "sim/TestSetModel.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kDefaultDat = std::string(DP_BIN_DIR) + "/Default.dat";
constexpr const char* kTestSet = "DEBUGPARAM_TEST_SET=tcp://127.0.0.1:5025";

// debugparam-cli with `environment` ("NAME=VALUE", or "-u NAME") before its arguments.
dptest::ProcessResult Cli(std::vector<std::string> environment,
                          const std::vector<std::string>& args) {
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
    EXPECT_EQ(sections, (std::vector<std::string>{"power", "rx_tuning", "sql", "rssi", "history"}));
    EXPECT_EQ(result["instruments"].size(), 3u);
    EXPECT_EQ(result["instruments"][0], "meter: tcp://127.0.0.1:5025");
    EXPECT_TRUE(result["warnings"].empty());
    // The time to expect, without history, for the whole radio.
    EXPECT_GT(result["expected_ms"].get<long>(), 60000);
    EXPECT_LT(result["expected_ms"].get<long>(), 600000);
}

TEST_F(CliPlanTest, WithoutAnAddressTheCheckSaysWhereOneMayCome) {
    const std::string plan = (dir / "plan.json").string();
    ASSERT_EQ(Cli({}, {"plan", "--template", "--out", plan}).exitCode, 0);
    const dptest::ProcessResult checked =
        Cli({"-u", "DEBUGPARAM_TEST_SET"}, {"plan", "--check", plan});
    EXPECT_EQ(checked.exitCode, 2);
    EXPECT_NE(
        checked.err.find("instruments.meter.url: missing, and DEBUGPARAM_TEST_SET is not set"),
        std::string::npos)
        << checked.err;
}

TEST_F(CliPlanTest, SettingsThatDisagreeAreWarnedOfByKey) {
    const std::string plan = (dir / "plan.json").string();
    std::ofstream(plan) << R"({"instruments": {"meter": {"settle_ms": 500, "timeout_ms": 400}},
        "power": {"targets_w": {"default": {"Low": 1, "High": 20}}, "max_readings": 10,
                  "max_key_s": 5}})";
    const dptest::ProcessResult checked = Cli({kTestSet}, {"plan", "--check", plan});
    EXPECT_EQ(checked.exitCode, 1) << checked.err;
    EXPECT_NE(checked.out.find("Warning: power.max_key_s: 5 s is shorter"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("Warning: instruments.meter.timeout_ms: 400 ms"), std::string::npos)
        << checked.out;
}

// With a limits file each target is checked against the range a good radio must measure.
TEST_F(CliPlanTest, TargetsOutsideTheLimitsAreWarnedOf) {
    const std::string plan = (dir / "plan.json").string();
    ASSERT_EQ(Cli({}, {"plan", "--template", "--out", plan}).exitCode, 0);
    const std::string limits = (dir / "limits.json").string();
    std::ofstream(limits) << R"({"version": "line 1", "power": {"default": {"Low": [3.5, 4.5]},
        "450M": {"Low": [5, 6]}}, "rx_tuning": {"default": {"SINAD": [14, null]}}})";
    const dptest::ProcessResult checked =
        Cli({kTestSet}, {"plan", "--check", plan, "--limits", limits, "--json"});
    EXPECT_EQ(checked.exitCode, 1) << checked.err;
    const Json result = Json::parse(checked.out);
    EXPECT_EQ(result["limits"]["version"], "line 1");
    std::vector<std::string> warnings = result["warnings"];
    ASSERT_EQ(warnings.size(), 2u) << checked.out;
    EXPECT_EQ(warnings[0].rfind("power.targets_w.default.Low: 4 W at 450M is outside", 0), 0u)
        << warnings[0];
    EXPECT_EQ(warnings[1].rfind("rx_tuning.min_sinad_db: 12 dB keeps values", 0), 0u)
        << warnings[1];
    // A limits file that does not read ends the check with its error.
    std::ofstream(limits) << R"({"version": "x", "power": {"default": {"Loww": [1, 2]}}})";
    const dptest::ProcessResult wrong =
        Cli({kTestSet}, {"plan", "--check", plan, "--limits", limits});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("Loww"), std::string::npos) << wrong.err;
}

TEST_F(CliPlanTest, UsageErrorsAreRefused) {
    EXPECT_EQ(Cli({}, {"plan"}).exitCode, 2);
    EXPECT_EQ(Cli({}, {"plan", "--template", "--check", "x.json"}).exitCode, 2);
    EXPECT_EQ(Cli({}, {"plan", "--check", "x.json", "--out", "y.json"}).exitCode, 2);
    const dptest::ProcessResult missing =
        Cli({kTestSet}, {"plan", "--check", (dir / "none.json").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot open the plan file"), std::string::npos) << missing.err;
}

// The template's power targets lie within what every simulated unit gives at every point of
// its Power table, cold and warm, with room for the meter's noise inside the tolerance: none is
// flagged unreachable, nor step (a byte moving the power by more than the tolerance allows).
TEST(PlanTemplate, EveryUnitReachesEveryTargetWithinTolerance) {
    const dptest::ProcessResult shown = dptest::RunProcess(kCli, {"plan", "--template"});
    ASSERT_EQ(shown.exitCode, 0);
    setenv(dp::kTestSetVariable, "tcp://127.0.0.1:5025", 1);
    dp::Plan plan;
    std::string error;
    ASSERT_TRUE(dp::ParsePlan(shown.out, plan, error)) << error;
    unsetenv(dp::kTestSetVariable);
    ASSERT_TRUE(plan.power);
    dp::ParamFileContents contents;
    ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, contents).ok);
    const dp::BandTable& table = dp::CalibTable(dp::TableId::Power);
    // The meter's noise and the amplifier's droop when warm take part of the tolerance.
    const double allowed = plan.power->toleranceDb - 0.05;
    constexpr double kWarm = 0.96;
    int misses = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const sim::TestSetModel unit(seed);
        for (std::size_t band = 0; band < table.bands.size(); ++band)
            for (int p = 0; p < table.counts[band]; ++p) {
                const auto point = *dp::ReadFreqPoint(
                    contents.freqBlock, static_cast<std::uint16_t>(table.freqBases[band] + 4 * p));
                for (const char* level : dp::kPowerLevels) {
                    const auto watts = plan.power->TargetW(table.bands[band].name, level);
                    if (!watts) continue;
                    double cold = 1e9, warm = 1e9;
                    for (int byte = 1; byte <= 255; ++byte) {
                        const double db =
                            10 * std::log10(unit.TransmitterWatts(point, byte) / *watts);
                        cold = std::min(cold, std::fabs(db));
                        warm = std::min(warm, std::fabs(db + 10 * std::log10(kWarm)));
                    }
                    if (std::max(cold, warm) > allowed) {
                        ++misses;
                        ADD_FAILURE() << "seed " << seed << " " << table.bands[band].name
                                      << " point " << p + 1 << " " << level << ": off by "
                                      << std::max(cold, warm) << " dB at best";
                    }
                    if (misses > 5) return;
                }
            }
    }
}

}  // namespace
