// SPDX-License-Identifier: GPL-3.0-or-later
// The station run's pieces without a radio: the steps and bands chosen from the plan and the
// options, each verified value judged against its limit, and the report's lines joining what the
// alignment did with what the verification measured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "align/Verification.h"
#include "ops/StationReport.h"
#include "ops/StationSteps.h"

namespace {

dp::Plan ReceiverAndPowerPlan() {
    dp::Plan plan;
    plan.power.emplace();
    plan.sql.emplace();
    plan.rxTuning.emplace();
    return plan;
}

TEST(StationSteps, DefaultIsThePlansTablesInAligningOrderAndBandsGoToTheirTables) {
    const dp::Plan plan = ReceiverAndPowerPlan();
    std::vector<dp::StationStep> steps;
    ASSERT_EQ(dp::ChooseStationSteps(plan, {}, {}, steps), std::nullopt);
    std::vector<std::string> names;
    for (const dp::StationStep& step : steps) names.push_back(step.name);
    // Rx Tuning before SQL: the thresholds are measured through the tuned front end.
    EXPECT_EQ(names, (std::vector<std::string>{"power", "rx-tuning", "sql"}));

    // "150M" is a band of the Power table only, "150M L" of the receiver's; "250M" of both.
    ASSERT_EQ(dp::ChooseStationSteps(plan, {"sql", "power"}, {"150M", "150M L", "250M"}, steps),
              std::nullopt);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].name, "sql");  // the order given
    EXPECT_EQ(steps[0].bands, (std::vector<std::string>{"150M L", "250M"}));
    EXPECT_EQ(steps[1].bands, (std::vector<std::string>{"150M", "250M"}));
}

TEST(StationVerdict, ARowIsJudgedOnlyWhereItHasALimit) {
    dp::Limits limits;
    limits.ranges["Power"]["default"]["High"] = {23.3, 26.8};
    limits.ranges["Power"]["default"]["Low"] = {std::nullopt, std::nullopt};
    struct Case {
        const char* field;
        std::optional<double> measured;
        std::optional<bool> pass;
    };
    for (const Case& c : {Case{"High", 25.0, true}, Case{"High", 26.9, false},
                          Case{"High", std::nullopt, false},  // a limit not shown is not met
                          Case{"Low", 3.0, std::nullopt}, Case{"Mid 1", 3.0, std::nullopt}}) {
        dp::VerifyRow row;
        row.table = "Power";
        row.band = "150M";
        row.field = c.field;
        row.measured = c.measured;
        dp::JudgeRow(row, limits);
        EXPECT_EQ(row.pass, c.pass) << c.field << " " << c.measured.value_or(-1);
        EXPECT_EQ(row.Failed(), c.pass == false);
    }
}

dp::AlignRow Aligned(const char* table, const char* band, int point, const char* field,
                     std::uint32_t old, std::uint32_t found, const char* flag = "") {
    dp::AlignRow row;
    row.table = table;
    row.band = band;
    row.point = point;
    row.field = field;
    row.oldValue = old;
    row.newValue = found;
    row.flag = flag;
    return row;
}

dp::VerifyRow Verified(const char* table, const char* band, int point, const char* field,
                       std::uint32_t stored, double measured) {
    dp::VerifyRow row;
    row.table = table;
    row.band = band;
    row.point = point;
    row.field = field;
    row.value = stored;
    row.measured = measured;
    return row;
}

TEST(StationReport, EachLineHoldsTheAlignmentBesideTheVerification) {
    dp::StationResult result;
    result.outcome = dp::Outcome::Flagged;
    result.verdict = "FAIL";
    result.alignRows = {Aligned("Power", "150M", 1, "High", 0xC0, 0x60),
                        Aligned("Power", "150M", 1, "Low", 0x30, 0x0F, "unreachable"),
                        Aligned("Power", "150M", 2, "Low", 0x31, 0x10, "step"),
                        Aligned("Rx Tuning", "150M L", 2, "Adjust", 0x200, 0x1F0),
                        Aligned("SQL", "150M L", 1, "W SQL1", 0x500, 0x580)};
    result.verifyRows = {Verified("Power", "150M", 1, "Low", 0x30, 9.6),
                         Verified("Power", "150M", 1, "High", 0x60, 25.1),
                         Verified("Rx Tuning", "150M L", 2, "SINAD", 0x1F0, 17.5)};
    dp::Record record;
    record.serial = "SN 1/2";
    record.timeUtc = "2027-01-03T22:41:07.123Z";
    dp::Limits limits;
    limits.version = "rev C";
    const dp::StationReport report =
        dp::MakeStationReport(result, record, {"/plan.json", "ab"}, limits, {"meter: tcp://m"});
    EXPECT_EQ(report.dateUtc, "2027-01-03 22:41:07 UTC");
    ASSERT_EQ(report.bands.size(), 3u);
    const std::vector<dp::StationReportLine>& power = report.bands[0].lines;
    ASSERT_EQ(power.size(), 3u);
    EXPECT_EQ(power[0].field, "Low");
    EXPECT_EQ(power[0].oldValue, 0x30u);
    EXPECT_EQ(power[0].newValue, 0x30u);  // not found: the radio keeps its value
    EXPECT_EQ(power[0].flag, "unreachable");
    EXPECT_EQ(power[1].newValue, 0x60u);
    EXPECT_EQ(power[1].measured, 25.1);
    // A step is found (as near as the radio's steps allow): written, and marked.
    EXPECT_EQ(power[2].newValue, 0x10u);
    EXPECT_EQ(power[2].flag, "step");
    EXPECT_FALSE(power[2].measured);
    // Rx Tuning aligns "Adjust" and verifies "SINAD": one line per point.
    ASSERT_EQ(report.bands[1].lines.size(), 1u);
    EXPECT_EQ(report.bands[1].lines[0].oldValue, 0x200u);
    EXPECT_EQ(report.bands[1].lines[0].measured, 17.5);
    EXPECT_EQ(report.bands[1].lines[0].valueDigits, 4);
    // Aligned, not verified (the run ended first): the alignment's line alone.
    ASSERT_EQ(report.bands[2].lines.size(), 1u);
    EXPECT_EQ(report.bands[2].lines[0].newValue, 0x580u);
    EXPECT_FALSE(report.bands[2].lines[0].measured);

    EXPECT_EQ(dp::StationReportName(record.serial, record.timeUtc), "SN_1_2-20270103T224107Z");
    EXPECT_EQ(dp::StationReportName("../x", record.timeUtc), "_.._x-20270103T224107Z");
}

}  // namespace
