// SPDX-License-Identifier: GPL-3.0-or-later
// The line's history across the radios of one lot, both real binaries as processes sharing one
// records database: the first radios align as they would without records, the next ones start
// from what the records hold of the others and need fewer readings for the same results; a
// radio's own records never lead its searches, and the plan can turn the history off.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/BandPlan.h"
#include "data/Frequency.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "sim/TestSetModel.h"
#include "tests/support/CliRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
const std::string kDefaultDat = std::string(DP_BIN_DIR) + "/Default.dat";
constexpr int kLot = 3;

class CliAlignHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // Aligns unit `seed` of the lot (Power's 50M band, then the whole Rx Tuning table), recorded
    // under `serial`; the run's JSON result.
    Json AlignUnit(int seed, const std::string& serial, bool history = true) {
        dptest::RadiosimProcess sim(
            kRadiosim, {"--image", kDefaultDat, "--test-set", "0", "--seed", std::to_string(seed),
                        "--lot", std::to_string(kLot)});
        EXPECT_TRUE(sim.Started()) << sim.Output();
        const std::string url = sim.OutputLine(1);
        const fs::path plan = dir / "plan.json";
        std::ofstream(plan) << R"({"instruments": {"meter": {"url": ")" << url
                            << R"(", "settle_ms": 90}, "generator": {"url": ")" << url
                            << R"(", "setup": ["FM:DEV 3KHZ", "FM:STAT ON"]}, "audio": {"url": ")"
                            << url << R"("}},
            "power": {"targets_w": {"default": {"Low": 4, "Mid 2": 6, "Mid 1": 8, "High": 10}},
                      "tolerance_db": 0.1},
            "rx_tuning": {"settle_ms": 2},
            "history": {"use": )"
                            << (history ? "true" : "false") << "}}";
        Json result = Json::object();
        for (const std::vector<std::string>& what :
             {std::vector<std::string>{"power", "--band", "50M"},
              std::vector<std::string>{"rx-tuning"}}) {
            std::vector<std::string> args{"align"};
            args.insert(args.end(), what.begin(), what.end());
            args.insert(args.end(), {"--port", sim.DevicePath(), "--plan", plan.string(),
                                     "--serial", serial, "--out", (dir / "out.dat").string(),
                                     "--backup-dir", (dir / "backups").string(), "--json"});
            const dptest::ProcessResult run =
                dptest::RunWithRecords(kCli, dir / "records.sqlite", args, 120s);
            EXPECT_LE(run.exitCode, 1) << run.err;
            result[what.front()] = Json::parse(run.out, nullptr, false);
        }
        EXPECT_EQ(sim.Stop(), 0);
        return result;
    }

    // How far the Rx Tuning values of the last run lie from the unit's own optimum, at most.
    int FarthestFromOptimum(int seed) const {
        dp::ParamFileContents radio;
        EXPECT_TRUE(dp::ReadParamFile(dir / "out.dat", radio).ok);
        const sim::TestSetModel model(static_cast<std::uint64_t>(seed), kLot);
        const dp::BandTable& table = dp::CalibTable(dp::TableId::RxTuning);
        int farthest = 0;
        for (std::size_t band = 0; band < table.bands.size(); ++band)
            for (int p = 0; p < table.counts[band]; ++p) {
                const auto offset = static_cast<std::uint16_t>(table.freqBases[band] + 4 * p);
                const int optimum = model.OptimumTuning(*dp::ReadFreqPoint(radio.freqBlock, offset),
                                                        dp::IsRightSideBand(int(band)) ? 1 : 0);
                const auto entry = static_cast<std::uint16_t>(table.imageBases[band] + 2 * p);
                farthest = std::max(
                    farthest,
                    std::abs(static_cast<int>(dp::ReadLE(radio.image, entry, 2)) - optimum));
            }
        return farthest;
    }

    dptest::TempDir dir{"dp-align-history"};
};

double PerValue(const Json& run) { return run["summary"]["readings_per_value"].get<double>(); }

TEST_F(CliAlignHistoryTest, LaterRadiosOfALotStartFromTheOthersAndReadLess) {
    std::vector<Json> first;
    for (int seed = 1; seed <= 3; ++seed) {
        first.push_back(AlignUnit(seed, "L-" + std::to_string(seed)));
        // Fewer than three alignments on other radios: no history yet.
        EXPECT_EQ(first.back()["power"]["history"]["Power"], 0) << seed;
        EXPECT_EQ(first.back()["power"]["summary"]["flagged"], 0);
    }
    const Json fourth = AlignUnit(4, "L-4");
    EXPECT_EQ(fourth["power"]["history"]["Power"], 8 * 4);
    EXPECT_EQ(fourth["rx-tuning"]["history"]["Rx Tuning"], 55);
    EXPECT_EQ(fourth["power"]["summary"]["flagged"], 0);
    EXPECT_EQ(fourth["rx-tuning"]["summary"]["flagged"], 0);
    EXPECT_LE(FarthestFromOptimum(4), 6);
    EXPECT_LT(PerValue(fourth["power"]), PerValue(first.front()["power"]));
    EXPECT_LE(PerValue(fourth["rx-tuning"]), 6.0);
    EXPECT_LT(PerValue(fourth["rx-tuning"]), PerValue(first.front()["rx-tuning"]));

    // The same radio again: its own record is left out, the history is the others'.
    const Json again = AlignUnit(4, "L-4");
    EXPECT_EQ(again["power"]["history"]["Power"], 8 * 4);
    // Turned off in the plan: the searches start as without records.
    const Json off = AlignUnit(5, "L-5", false);
    EXPECT_EQ(off["power"]["history"]["Power"], 0);
    EXPECT_GT(PerValue(off["rx-tuning"]), PerValue(fourth["rx-tuning"]));
}

}  // namespace
