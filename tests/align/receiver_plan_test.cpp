// SPDX-License-Identifier: GPL-3.0-or-later
// The plan's receiver sections: levels by band with the default behind them, the defaults of a
// minimal plan, and every wrong key or unsafe level refused with a line that names it.
#include <gtest/gtest.h>

#include <string>

#include "align/Plan.h"
#include "tests/support/CaseName.h"

namespace {

// A fragment without outer braces, shared by nearly all cases. The max_dbm of -20 is the limit
// that the level cases run into, and the loss table mixes a band entry, an entry for one side and
// a default for the fallback test. It has no meter, which the receiver sections do not need.
const std::string kInstruments = R"("instruments": {
    "generator": { "url": "tcp://127.0.0.1:5025", "max_dbm": -20,
                   "loss_db": { "default": 1.0, "450M": 2.5, "150M R": 0.25 },
                   "setup": ["FM:DEV 3KHZ", "FM:INT:FREQ 1KHZ", "FM:STAT ON"] },
    "audio":     { "url": "tcp://127.0.0.1:5025" } })";

// The comma is added only when there are sections to follow, so an empty argument still gives
// valid JSON with the instruments alone.
std::string WithSections(const std::string& sections) {
    return "{" + kInstruments + (sections.empty() ? "" : ", " + sections) + "}";
}

// Returns the error, empty on success, and checks that the parser reports failure exactly when it
// gives a text.
std::string Parse(const std::string& text, dp::Plan& plan) {
    std::string error;
    const bool parsed = dp::ParsePlan(text, plan, error);
    EXPECT_EQ(parsed, error.empty());
    return error;
}

TEST(ReceiverPlan, SectionsAreReadWithTheirLevelsByBand) {
    dp::Plan plan;
    ASSERT_EQ(Parse(WithSections(R"(
      "sql":  { "levels_dbm": { "default": { "W SQL1": -122, "W SQL9": -110,
                                             "N SQL1": -121, "N SQL9": -109 },
                                "450M R": { "W SQL1": -118.5 } },
                "settle_ms": 500, "readings": 5, "interval_ms": 250, "max_spread": 20 },
      "rssi": { "levels_dbm": { "default": { "RSSI1": -120, "RSSI9": -80 } } },
      "rx_tuning": { "level_dbm": -105, "window": 32, "max_readings": 12, "settle_ms": 200,
                     "min_sinad_db": 15 })"),
                    plan),
              "");
    ASSERT_TRUE(plan.sql && plan.rssi && plan.rxTuning);
    const dp::ThresholdPlan& sql = *plan.sql;
    // The plan text does not state the table; it follows from the section's name, and the field
    // names allowed in the levels depend on it.
    EXPECT_EQ(sql.table, dp::TableId::Sql);
    // "150M L" has no levels of its own, so the default's -109 applies. "450M R" has its own
    // table, and -118.5 comes from there instead of the default's -122.
    EXPECT_EQ(sql.LevelDbm("150M L", "N SQL9"), -109.0);
    EXPECT_EQ(sql.LevelDbm("450M R", "W SQL1"), -118.5);
    // A band's own levels replace the default: a field missing there is left as it is.
    EXPECT_EQ(sql.LevelDbm("450M R", "W SQL9"), std::nullopt);
    EXPECT_EQ(sql.settle.count(), 500);
    EXPECT_EQ(sql.readings, 5);
    EXPECT_EQ(sql.interval.count(), 250);
    EXPECT_EQ(sql.maxSpread, 20);
    EXPECT_EQ(plan.rssi->table, dp::TableId::Rssi);
    EXPECT_EQ(plan.rssi->LevelDbm("850M", "RSSI9"), -80.0);
    EXPECT_EQ(plan.rssi->readings, 5);  // the default
    EXPECT_EQ(plan.rxTuning->levelDbm, -105.0);
    EXPECT_EQ(plan.rxTuning->window, 32);
    EXPECT_EQ(plan.rxTuning->maxReadings, 12);
    EXPECT_EQ(plan.rxTuning->settle.count(), 200);
    EXPECT_EQ(plan.rxTuning->minSinadDb, 15.0);
    EXPECT_EQ(plan.instruments.generator->profile.generatorSetup.size(), 3u);
}

TEST(ReceiverPlan, MinimalSectionsTakeTheDefaults) {
    dp::Plan plan;
    // An empty rx_tuning object is enough to turn the section on with its defaults, while sql has
    // to bring its levels. Those given here cover AM alone.
    ASSERT_EQ(Parse(WithSections(R"("sql": {"levels_dbm": {"AM": {"W SQL1": -120}}},
                                    "rx_tuning": {})"),
                    plan),
              "");
    EXPECT_EQ(plan.sql->LevelDbm("30M", "W SQL1"), std::nullopt);  // no default: not aligned
    EXPECT_EQ(plan.sql->settle.count(), 150);
    EXPECT_EQ(plan.sql->interval.count(), 0);
    EXPECT_EQ(plan.sql->readings, 5);
    EXPECT_EQ(plan.rxTuning->window, 64);
    EXPECT_EQ(plan.rxTuning->maxReadings, 16);
    EXPECT_EQ(plan.rxTuning->minSinadDb, 12.0);
}

TEST(ReceiverPlan, GeneratorLossOfASideFallsBackToItsBand) {
    dp::Plan plan;
    ASSERT_EQ(Parse(WithSections(""), plan), "");
    // The lookup goes from the side to its band and then to the default. "450M L" finds no entry
    // of its own and takes 2.5 from 450M. "150M L" finds neither itself nor a plain 150M, and the
    // entry for "150M R" must not be used for it, so it ends at 1.0.
    const dp::LossTable& loss = plan.instruments.generator->loss;
    EXPECT_EQ(dp::ReceiverLossDb(loss, "150M R"), 0.25);  // its own entry
    EXPECT_EQ(dp::ReceiverLossDb(loss, "450M L"), 2.5);   // the band's
    EXPECT_EQ(dp::ReceiverLossDb(loss, "450M R"), 2.5);
    EXPECT_EQ(dp::ReceiverLossDb(loss, "150M L"), 1.0);  // the default
    EXPECT_EQ(dp::ReceiverLossDb(loss, "AM"), 1.0);
}

// Here the text is an owned string, because the cases build it in place with WithSections and a
// pointer into that temporary would dangle. The unnamed namespace keeps this type apart from
// others of the same name.
struct BadPlan {
    const char* name;
    std::string text;
    const char* error;  // the line starts with this
};
using dptest::PrintTo;

class ReceiverPlanErrors : public testing::TestWithParam<BadPlan> {};

TEST_P(ReceiverPlanErrors, NameTheKey) {
    dp::Plan plan;
    plan.rxTuning.emplace();
    // 7 is not the default of 64, so a plan that was reset on failure is noticed as well as one
    // that was overwritten.
    plan.rxTuning->window = 7;
    const std::string error = Parse(GetParam().text, plan);
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(plan.rxTuning->window, 7);  // a refused plan leaves the old one
}

// An empty levels_dbm satisfies the requirement for that key, so cases use it to get as far as the
// key they test. Levels are checked against the generator's max_dbm in another section: -19.5 is
// refused for being half a dB over -20. The last two cases write out the whole plan, since
// WithSections would supply the instrument that has to be missing; rx_tuning needs the audio
// instrument as well as the generator.
INSTANTIATE_TEST_SUITE_P(
    ReceiverPlan, ReceiverPlanErrors,
    testing::Values(
        BadPlan{"no_levels", WithSections(R"("sql": {"readings": 3})"), "sql.levels_dbm: missing"},
        BadPlan{"unknown_key", WithSections(R"("rssi": {"levels_dbm": {}, "spread": 3})"),
                "rssi.spread: unknown key"},
        BadPlan{"sql_field_in_rssi",
                WithSections(R"("rssi": {"levels_dbm": {"default": {"W SQL1": -100}}})"),
                "rssi.levels_dbm.default.W SQL1: unknown field"},
        // RSSI and SQL have all eleven bands; Rx Tuning's empty ones are not in the others' way,
        // but a name no table has is refused.
        BadPlan{"unknown_band",
                WithSections(R"("sql": {"levels_dbm": {"150M": {"W SQL1": -100}}})"),
                "sql.levels_dbm.150M: no such band of the SQL table"},
        BadPlan{"level_type",
                WithSections(R"("sql": {"levels_dbm": {"default": {"N SQL9": "-100"}}})"),
                "sql.levels_dbm.default.N SQL9: expected a number, found a string"},
        BadPlan{"level_above_max",
                WithSections(R"("rssi": {"levels_dbm": {"450M L": {"RSSI9": -10}}})"),
                "rssi.levels_dbm.450M L.RSSI9: -10 dBm is above the generator's max_dbm (-20)"},
        BadPlan{"tuning_level_above_max", WithSections(R"("rx_tuning": {"level_dbm": -19.5})"),
                "rx_tuning.level_dbm: -19.5 dBm is above the generator's max_dbm (-20)"},
        BadPlan{"readings_zero", WithSections(R"("sql": {"levels_dbm": {}, "readings": 0})"),
                "sql.readings: 0 is out of range"},
        BadPlan{"spread_fraction", WithSections(R"("sql": {"levels_dbm": {}, "max_spread": 1.5})"),
                "sql.max_spread: expected a whole number"},
        BadPlan{"window_too_wide", WithSections(R"("rx_tuning": {"window": 1024})"),
                "rx_tuning.window: 1024 is out of range"},
        BadPlan{"too_few_readings", WithSections(R"("rx_tuning": {"max_readings": 2})"),
                "rx_tuning.max_readings: 2 is out of range"},
        BadPlan{"no_generator", R"({"rssi": {"levels_dbm": {}}})",
                "instruments.generator: missing"},
        BadPlan{"no_audio",
                R"({"instruments": {"generator": {"url": "tcp://g"}}, "rx_tuning": {}})",
                "instruments.audio: missing"}),
    dptest::CaseName{});

}  // namespace
