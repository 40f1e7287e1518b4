// SPDX-License-Identifier: GPL-3.0-or-later
// The line's figures on both databases over a line of station runs worked out by hand: the
// yield per line, day and station, each radio's last run's verify values per characteristic,
// the capability indices against one- and two-sided limits, and the views dashboards read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "records/LineCapability.h"
#include "records/LineYield.h"
#include "records/RecordStore.h"
#include "tests/records/RecordsRig.h"
#include "tests/records/StationLine.h"
#include "tests/support/CaseName.h"

namespace {

using dp::RecordsBackend;
using dptest::PrintTo;

// SN-1 37.0, SN-2 37.4 (its retest), SN-3 36.8, SN-4 39.0 against 36.0 .. 38.5.
constexpr double kPowerMean = 37.55;
const double kPowerSd = std::sqrt(2.99 / 3);
// 14, 15, 16, 11 against 12 and no upper limit.
const double kSinadSd = std::sqrt(14.0 / 3);

struct YieldCase {
    const char* name;
    dp::YieldGrouping grouping;
    dp::StationRunFilter filter;
    // key, units, first pass, final pass, retests
    std::vector<std::tuple<std::string, int, int, int, int>> groups;
};

class LineQualityTest : public ::testing::TestWithParam<RecordsBackend> {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.Problem(), "");
        store = std::make_unique<dp::RecordStore>(rig.Location());
        dptest::StoreStationLine(*store);
    }
    dptest::RecordsRig rig{GetParam()};
    std::unique_ptr<dp::RecordStore> store;
};

TEST_P(LineQualityTest, YieldCountsEachRadioOnceInTheGroupOfItsFirstRun) {
    const std::vector<YieldCase> cases{
        {"line", dp::YieldGrouping::Line, {}, {{"", 4, 2, 3, 1}}},
        {"by_day",
         dp::YieldGrouping::Day,
         {},
         {{dptest::kDay1, 2, 1, 2, 1}, {dptest::kDay2, 2, 1, 1, 0}}},
        {"by_station", dp::YieldGrouping::Station, {}, {{"A", 3, 1, 2, 1}, {"B", 1, 1, 1, 0}}},
        // From day 2 on, SN-2's passing retest is its first run there.
        {"since_day_2", dp::YieldGrouping::Line, {dptest::kDay2}, {{"", 3, 2, 2, 0}}},
        {"until_day_1", dp::YieldGrouping::Line, {"", dptest::kDay1}, {{"", 2, 1, 1, 0}}},
        {"station_b", dp::YieldGrouping::Line, {"", "", "B"}, {{"", 2, 2, 2, 0}}},
        {"no_runs", dp::YieldGrouping::Day, {"2027-01-01"}, {}},
    };
    for (const YieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<dp::YieldGroup> groups =
            dp::ComputeYield(store->StationRuns(c.filter), c.grouping);
        ASSERT_EQ(groups.size(), c.groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const auto& [key, units, firstPass, finalPass, retests] = c.groups[i];
            EXPECT_EQ(groups[i].key, key);
            EXPECT_EQ(groups[i].units, units);
            EXPECT_EQ(groups[i].firstPass, firstPass);
            EXPECT_EQ(groups[i].finalPass, finalPass);
            EXPECT_EQ(groups[i].retests, retests);
            EXPECT_DOUBLE_EQ(groups[i].FirstPassYield(), static_cast<double>(firstPass) / units);
        }
    }
}

TEST_P(LineQualityTest, CapabilityTakesEachRadiosLastRunsVerifyValuesAgainstTheLimits) {
    const dp::LimitsLookup limits =
        [](const std::string& table, const std::string& band,
           const std::string& field) -> std::optional<dp::CharacteristicLimits> {
        if (band != "450M") return std::nullopt;
        if (table == "Power" && field == "High")
            return dp::CharacteristicLimits{dptest::kLowerLimit, dptest::kUpperLimit};
        if (table == "Rx Tuning" && field == "SINAD")
            return dp::CharacteristicLimits{12.0, std::nullopt};
        return std::nullopt;
    };
    const std::vector<dp::CapabilityFigures> figures =
        dp::LineCapability(*store, {}, "", "", limits);
    ASSERT_EQ(figures.size(), 2u);

    const dp::CapabilityFigures& power = figures[0];
    EXPECT_EQ(power.characteristic, (dp::Characteristic{"Power", "450M", 1, "High"}));
    EXPECT_EQ(power.unit, "dBm");
    EXPECT_EQ(power.count, 4);
    EXPECT_NEAR(power.mean, kPowerMean, 1e-12);
    ASSERT_TRUE(power.sd);
    EXPECT_NEAR(*power.sd, kPowerSd, 1e-12);
    EXPECT_DOUBLE_EQ(power.min, 36.8);
    EXPECT_DOUBLE_EQ(power.max, 39.0);
    ASSERT_TRUE(power.cp && power.cpk);
    EXPECT_NEAR(*power.cp, 2.5 / (6 * kPowerSd), 1e-12);
    EXPECT_NEAR(*power.cpk, 0.95 / (3 * kPowerSd), 1e-12);  // the upper limit is nearer
    EXPECT_EQ(power.outside, 1);

    const dp::CapabilityFigures& sinad = figures[1];
    EXPECT_EQ(sinad.characteristic.table, "Rx Tuning");
    EXPECT_EQ(sinad.count, 4);
    EXPECT_NEAR(sinad.mean, 14.0, 1e-12);
    EXPECT_FALSE(sinad.cp);  // one-sided
    ASSERT_TRUE(sinad.cpk);
    EXPECT_NEAR(*sinad.cpk, 2.0 / (3 * kSinadSd), 1e-12);
    EXPECT_EQ(sinad.outside, 1);
    EXPECT_FALSE(sinad.usl);
}

TEST_P(LineQualityTest, CapabilityFiltersByTableBandInAnyCaseAndTheLastRadios) {
    // The two radios last run: SN-4 (39.0) and SN-3 (36.8).
    dp::StationRunFilter lastTwo;
    lastTwo.lastSerials = 2;
    const std::vector<dp::CapabilityFigures> figures =
        dp::LineCapability(*store, lastTwo, "Power", "450m", nullptr);
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].count, 2);
    EXPECT_NEAR(figures[0].mean, (39.0 + 36.8) / 2, 1e-12);
    EXPECT_FALSE(figures[0].lsl);
    EXPECT_FALSE(figures[0].cpk);  // no limits: no index
    EXPECT_EQ(figures[0].outside, 0);

    const std::vector<dp::VerifyValue> series =
        store->VerifyValues({}, {"Power", "450M", 1, "High"});
    ASSERT_EQ(series.size(), 4u);
    const std::vector<std::string> serials{series[0].serial, series[1].serial, series[2].serial,
                                           series[3].serial};
    EXPECT_EQ(serials, (std::vector<std::string>{"SN-1", "SN-2", "SN-3", "SN-4"}));
    EXPECT_DOUBLE_EQ(series[1].value, 37.4);
}

TEST_P(LineQualityTest, ATinySpreadBesideLargeValuesKeepsItsPrecision) {
    // A sum of squares of values near 450,000 would lose a spread of thousandths entirely.
    for (int i = 0; i < 3; ++i) {
        dp::Record run = dptest::StationRun("SN-F" + std::to_string(i),
                                            "2026-12-03T08:0" + std::to_string(i) + ":00.000Z", "A",
                                            "PASS", 37.0, 14.0);
        run.rows = {
            dptest::VerifyRow("Tx Mod", "MOD", 450000.001 + 0.001 * i, std::nullopt, std::nullopt)};
        ASSERT_TRUE(store->Put(run));
    }
    const std::vector<dp::CapabilityFigures> figures =
        dp::LineCapability(*store, {}, "Tx Mod", "", nullptr);
    ASSERT_EQ(figures.size(), 1u);
    ASSERT_TRUE(figures[0].sd);
    EXPECT_NEAR(*figures[0].sd, 0.001, 1e-9);
    EXPECT_NEAR(figures[0].mean, 450000.002, 1e-9);
}

TEST_P(LineQualityTest, ViewsAnswerWithoutTheTables) {
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM dp_runs"), 8);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM dp_runs WHERE verdict IS NULL"), 2);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM dp_measurements WHERE phase = 'verify' AND "
                         "table_name = 'Power' AND serial = 'SN-2' AND lsl = 36 AND usl = 38.5"),
              2);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM dp_measurements WHERE pass IS NOT NULL AND "
                         "serial = 'SN-4' AND value = 39 AND NOT pass"),
              1);
    // Day 1: SN-1 and SN-2 at A; day 2: SN-3 at B, SN-4 at A.
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM dp_first_pass_daily"), 3);
    EXPECT_EQ(rig.Number("SELECT units * 10 + first_pass FROM dp_first_pass_daily WHERE "
                         "day = '2026-12-01' AND station = 'A'"),
              21);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM dp_first_pass_daily WHERE day = '2026-12-02' "
                         "AND station = 'A' AND units = 1 AND first_pass = 0 AND fpy = 0"),
              1);
    EXPECT_EQ(rig.Number("SELECT COUNT(*) FROM dp_first_pass_daily WHERE ABS(fpy - 0.5) < 1e-9"),
              1);
}

INSTANTIATE_TEST_SUITE_P(Backends, LineQualityTest,
                         ::testing::Values(RecordsBackend::Sqlite, RecordsBackend::Postgresql),
                         dptest::BackendName);

// The indices' edge cases, on summaries as the store gives them.
struct CapabilityCase {
    const char* name;
    std::int64_t count;
    double squaredDeviations;
    std::optional<dp::CharacteristicLimits> limits;
    std::optional<double> cp, cpk;
};

class CapabilityOfTest : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(CapabilityOfTest, GivesTheIndicesTheLimitsAndSpreadAllow) {
    const CapabilityCase& c = GetParam();
    dp::VerifySummary summary;
    summary.count = c.count;
    summary.mean = 10;
    summary.squaredDeviations = c.squaredDeviations;
    const dp::CapabilityFigures figures = dp::CapabilityOf(summary, c.limits, 0);
    ASSERT_EQ(figures.cp.has_value(), c.cp.has_value());
    ASSERT_EQ(figures.cpk.has_value(), c.cpk.has_value());
    if (c.cp) {
        EXPECT_NEAR(*figures.cp, *c.cp, 1e-12);
    }
    if (c.cpk) {
        EXPECT_NEAR(*figures.cpk, *c.cpk, 1e-12);
    }
    EXPECT_EQ(figures.sd.has_value(), c.count >= 2);
}

// Five values, sum of squared deviations 4: sd 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapabilityOfTest,
    ::testing::Values(
        CapabilityCase{"two_sided_off_centre", 5, 4.0, dp::CharacteristicLimits{7, 19}, 2.0, 1.0},
        CapabilityCase{"lower_only", 5, 4.0, dp::CharacteristicLimits{4, std::nullopt},
                       std::nullopt, 2.0},
        CapabilityCase{"upper_only", 5, 4.0, dp::CharacteristicLimits{std::nullopt, 11.5},
                       std::nullopt, 0.5},
        CapabilityCase{"mean_outside", 5, 4.0, dp::CharacteristicLimits{11, 17}, 1.0, -1.0 / 3},
        CapabilityCase{"no_limits", 5, 4.0, std::nullopt, std::nullopt, std::nullopt},
        CapabilityCase{"one_value", 1, 0.0, dp::CharacteristicLimits{7, 19}, std::nullopt,
                       std::nullopt},
        CapabilityCase{"no_spread", 5, 0.0, dp::CharacteristicLimits{7, 19}, std::nullopt,
                       std::nullopt}),
    dptest::CaseName{});

}  // namespace
