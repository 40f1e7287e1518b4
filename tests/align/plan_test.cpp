// SPDX-License-Identifier: GPL-3.0-or-later
// The plan file: a full plan read into its structs, the defaults of a minimal one, and every
// kind of wrong key refused with a line that names it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "align/Plan.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

// The text holds both a line comment and a block comment, so parsing it also shows that plans may
// carry them. Two tests lean on what it leaves out: 450M has no High target, which shows that a
// band's table is not topped up from the default, and there is no history section, which shows
// that section's defaults.
constexpr const char* kFullPlan = R"({
  // a station with one test set
  "instruments": {
    "meter":     { "url": "tcp://127.0.0.1:5025", "loss_db": { "default": 0.5, "450M": 0.9 },
                   "settle_ms": 100, "setup": ["UNIT:POW W"], "read": "READ?", "unit": "W" },
    "generator": { "url": "tcp://127.0.0.1:5025", "max_dbm": -20 },
    "audio":     { "url": "tcp://127.0.0.1:5025" }
  },
  "power": {
    "targets_w": { "default": { "Low": 1.0, "Mid 2": 5.0, "Mid 1": 10.0, "High": 25.0 },
                   "450M":    { "Low": 1.0, "Mid 2": 4.0, "Mid 1": 8.0 } },
    "tolerance_db": 0.2, /* dB either side */
    "max_readings": 8,
    "max_key_s": 20,
    "rest_s": 10
  }
})";

// Returns the error text, empty on success, and checks on every call that the parser's result and
// its text agree: true with no error, false with one. The check is an EXPECT because gtest's
// ASSERT macros return without a value and so do not compile in a function that returns a string.
std::string Parse(const std::string& text, dp::Plan& plan) {
    std::string error;
    const bool parsed = dp::ParsePlan(text, plan, error);
    EXPECT_EQ(parsed, error.empty());
    return error;
}

TEST(Plan, FullPlanIsReadIntoItsSections) {
    dp::Plan plan;
    // ASSERT ends the test here on failure, so the dereferences further down never touch a section
    // that was not filled.
    ASSERT_EQ(Parse(kFullPlan, plan), "");
    ASSERT_TRUE(plan.instruments.meter && plan.instruments.generator && plan.instruments.audio);
    const dp::MeterPlan& meter = *plan.instruments.meter;
    EXPECT_EQ(meter.url, "tcp://127.0.0.1:5025");
    // Loss is looked up by band: 450M has its own entry of 0.9, while 30M has none and gets the
    // default of 0.5.
    EXPECT_DOUBLE_EQ(meter.loss.For("450M"), 0.9);
    EXPECT_DOUBLE_EQ(meter.loss.For("30M"), 0.5);
    EXPECT_EQ(meter.settle.count(), 100);
    EXPECT_EQ(plan.instruments.generator->maxDbm, -20.0);
    ASSERT_TRUE(plan.power);
    const dp::PowerPlan& power = *plan.power;
    // 30M has no table of its own, so High comes from the default table. For 450M the value 4.0 is
    // its own; the default would have given 5.0.
    EXPECT_EQ(power.TargetW("30M", "High"), 25.0);
    EXPECT_EQ(power.TargetW("450M", "Mid 2"), 4.0);
    // A band's own targets replace the default: a level missing there is left as it is.
    EXPECT_EQ(power.TargetW("450M", "High"), std::nullopt);
    EXPECT_EQ(power.maxReadings, 8);
    // The plan gives this time and the rest in seconds and the struct holds milliseconds, so 20
    // becomes 20000 and 10 becomes 10000. The meter's settle_ms is taken unscaled.
    EXPECT_EQ(power.maxKey.count(), 20000);
    EXPECT_EQ(power.rest.count(), 10000);
}

TEST(Plan, EveryKeyButTargetsAndMeterUrlHasADefault) {
    dp::Plan plan;
    // The targets name 150M alone and no default table, so the lookups below can tell a band with
    // targets from one without.
    ASSERT_EQ(Parse(R"({"instruments": {"meter": {"url": "tcp://meter"}},
                        "power": {"targets_w": {"150M": {"High": 30}}}})",
                    plan),
              "");
    const dp::PowerPlan& power = *plan.power;
    EXPECT_EQ(power.toleranceDb, 0.2);
    EXPECT_EQ(power.maxReadings, 8);
    EXPECT_EQ(power.TargetW("30M", "High"), std::nullopt);  // no default targets: not aligned
    EXPECT_EQ(power.TargetW("150M", "High"), 30.0);
    EXPECT_EQ(plan.instruments.meter->profile.meterRead, "READ?");
    // With no loss_db at all, each lookup has to yield zero loss rather than fail.
    EXPECT_EQ(plan.instruments.meter->loss.For("450M"), 0.0);
}

TEST(Plan, HistoryIsOnByDefaultAndNarrowedByItsKeys) {
    dp::Plan plan;
    ASSERT_EQ(Parse(kFullPlan, plan), "");
    // The full plan has no history section, so these three values are the defaults.
    EXPECT_TRUE(plan.history.use);
    EXPECT_EQ(plan.history.last, 20);
    EXPECT_EQ(plan.history.station, "");
    // The same Plan object is parsed into again, so these values must replace those of the first
    // parse. The text has neither instruments nor power, which shows that a plan with history
    // alone is accepted.
    ASSERT_EQ(Parse(R"({"history": {"use": false, "last": 5, "station": "ST-3",
                                    "serial_prefix": "A24"}})",
                    plan),
              "");
    EXPECT_FALSE(plan.history.use);
    EXPECT_EQ(plan.history.last, 5);
    EXPECT_EQ(plan.history.station, "ST-3");
    EXPECT_EQ(plan.history.serialPrefix, "A24");
}

// An instrument without its own url takes the test set's from the environment; with neither,
// the error says where an address may come from.
TEST(Plan, AnInstrumentWithoutUrlTakesTheTestSetsFromTheEnvironment) {
    // The section is present but has no url, which is what makes the parser turn to the
    // environment. The same text is parsed three times, with the variable unset, good and
    // malformed.
    const char* kPlan = R"({"instruments": {"generator": {"max_dbm": -30}}})";
    dp::Plan plan;
    // Cleared first, as a value inherited from the shell that runs the tests would make this parse
    // succeed.
    unsetenv(dp::kTestSetVariable);
    const std::string missing = Parse(kPlan, plan);
    // Searching backwards from position 0 can match at the very start and nowhere else, so a
    // result of 0 means "starts with". The rest of the message may change without breaking the
    // test.
    EXPECT_EQ(missing.rfind("instruments.generator.url: missing, and DEBUGPARAM_TEST_SET is not "
                            "set",
                            0),
              0u)
        << missing;
    // The last argument makes setenv replace an existing value. The parse that follows sees it, so
    // the variable has to be read at each parse and not once per process.
    setenv(dp::kTestSetVariable, "tcp://127.0.0.1:5099", 1);
    EXPECT_EQ(Parse(kPlan, plan), "");
    EXPECT_EQ(plan.instruments.generator->url, "tcp://127.0.0.1:5099");
    // The plan's own url comes first.
    EXPECT_EQ(Parse(R"({"instruments": {"audio": {"url": "tcp://audio:5025"}}})", plan), "");
    EXPECT_EQ(plan.instruments.audio->url, "tcp://audio:5025");
    // One slash short of a valid address. The error must quote the variable and its value, so that
    // the user looks in the environment and not in the plan.
    setenv(dp::kTestSetVariable, "tcp:/nowhere", 1);
    const std::string wrong = Parse(kPlan, plan);
    EXPECT_EQ(wrong.rfind("instruments.generator.url: missing, and DEBUGPARAM_TEST_SET=\"tcp:/"
                          "nowhere\" is no address",
                          0),
              0u)
        << wrong;
    // The environment belongs to the whole process, so a value left here would supply a url to
    // later tests that expect one to be missing. The checks above are all EXPECT, which does not
    // return early, so this line is reached when one fails.
    unsetenv(dp::kTestSetVariable);
}

// The texts a plan may set for its instruments, all of them, reach the profile as written.
TEST(Plan, InstrumentTextsThatFitAreTaken) {
    dp::Plan plan;
    ASSERT_EQ(Parse(R"({"instruments": {
          "generator": {"url": "tcp://g", "setup": ["FM:DEV 3000", "FM:STAT ON"],
                        "level": ":SOUR:POW {dbm}", "level_query": ":SOUR:POW?", "on": "OUTP 1",
                        "off": "OUTP 0", "expect_idn": "SMB100A", "error_query": "SYST:ERR:NEXT?"},
          "meter": {"url": "tcp://m", "setup": [], "frequency": "SENS1:FREQ {hz}",
                    "read": "FETC?", "identify": "*IDN?", "expect_idn": "NRP"}}})",
                    plan),
              "");
    const dp::ScpiProfile& generator = plan.instruments.generator->profile;
    // The placeholder stays in the stored text; parsing does not fill it in.
    EXPECT_EQ(generator.generatorLevel, ":SOUR:POW {dbm}");
    EXPECT_EQ(generator.generatorLevelQuery, ":SOUR:POW?");
    EXPECT_EQ(generator.generatorOff, "OUTP 0");
    EXPECT_EQ(generator.expectIdentity, "SMB100A");
    EXPECT_EQ(generator.errorQuery, "SYST:ERR:NEXT?");
    EXPECT_EQ(generator.generatorSetup.size(), 2u);
    // An empty list is a valid choice and leaves the meter with no setup commands.
    EXPECT_TRUE(plan.instruments.meter->profile.meterSetup.empty());
    EXPECT_EQ(plan.instruments.meter->profile.expectIdentity, "NRP");
}

// One refused plan per entry. Text and error are bare pointers, so what they point to has to live
// until the cases have run: string literals, or the namespace-scope strings below. The using
// declaration after the struct puts PrintTo into the struct's own namespace, where gtest looks for
// it when it prints a case.
struct BadPlan {
    const char* name;
    const char* text;
    const char* error;  // the line starts with this
};
using dptest::PrintTo;

// A fragment without outer braces, so that it can be joined with other sections. It must stay
// above the strings built from it: within one source file such objects are initialized in the
// order they are defined, and WithPower reads it during that phase.
const std::string kMeter = R"("instruments": {"meter": {"url": "tcp://127.0.0.1:5025"}})";
// Adds a valid meter because a power section without one is refused by itself, which would hide
// the error a case is after. The argument is the inside of the power object, without its braces.
std::string WithPower(const std::string& power) {
    return "{" + kMeter + ", \"power\": {" + power + "}}";
}

class PlanErrors : public testing::TestWithParam<BadPlan> {};

// Checks three things for each case: the error starts with the expected key and reason, it fits on
// one line, and the caller's plan is unchanged.
TEST_P(PlanErrors, NameTheKey) {
    unsetenv(dp::kTestSetVariable);  // no test set to fall back on
    dp::Plan plan;
    plan.power.emplace();
    // 7.0 differs from the default of 0.2, so the last check catches a plan that was reset as well
    // as one that was partly overwritten.
    plan.power->toleranceDb = 7.0;
    const std::string error = Parse(GetParam().text, plan);
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
    // This matters most where the input itself holds a line break, as in the syntax case and in
    // the setup text quoted back by its error.
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(plan.power->toleranceDb, 7.0);  // a refused plan leaves the old one
}

const std::string kUnknownTop = "{\"powr\": {}}";
// The targets are valid here and in the similar cases below, so the key under test is the one
// thing left to refuse.
const std::string kUnknownPowerKey =
    WithPower(R"("targets_w": {"default": {"Low": 1}}, "tolerance": 1)");
const std::string kWrongType = WithPower(R"("targets_w": {"default": {"Low": "1"}})");
const std::string kTargetTooHigh = WithPower(R"("targets_w": {"450M": {"High": 2000}})");
// The range is open at the bottom and closed at the top: 0 is refused, while the error for 2000
// names the limits as "above 0 to 1000".
const std::string kTargetZero = WithPower(R"("targets_w": {"default": {"Low": 0}})");
const std::string kToleranceZero =
    WithPower(R"("targets_w": {"default": {"Low": 1}}, "tolerance_db": 0)");
const std::string kNoTargets = WithPower(R"("tolerance_db": 0.3)");
// AM is refused for power targets, yet a receiver section may name it: band names are checked
// against the table that the section belongs to.
const std::string kUnknownBand = WithPower(R"("targets_w": {"AM": {"Low": 1}})");
const std::string kUnknownLevel = WithPower(R"("targets_w": {"default": {"Mid": 1}})");
const std::string kFractionReadings =
    WithPower(R"("targets_w": {"default": {"Low": 1}}, "max_readings": 2.5)");
// Written out in full, since WithPower would add the meter whose absence is tested.
const std::string kNoMeter = R"({"power": {"targets_w": {"default": {"Low": 1}}}})";
const std::string kBadUrl = R"({"instruments": {"meter": {"url": "tcp:/host"}}})";
// A TCP port is a 16-bit number, so 65535 is the highest and 99999 cannot be one.
const std::string kBadPort = R"({"instruments": {"meter": {"url": "tcp://host:99999"}}})";
const std::string kBadScheme = R"({"instruments": {"generator": {"url": "http://host"}}})";
// Refused only while the test set variable is unset, which the test body sees to before it parses.
const std::string kNoUrl = R"({"instruments": {"audio": {}}})";
const std::string kBadUnit = R"({"instruments": {"meter": {"url": "tcp://m", "unit": "mW"}}})";
const std::string kBadLossBand =
    R"({"instruments": {"meter": {"url": "tcp://m", "loss_db": {"900M": 1}}}})";
// The first entry is a valid string and the second a number, so the error must point at setup[1]:
// list positions count from 0.
const std::string kBadSetup =
    R"({"instruments": {"meter": {"url": "tcp://m", "setup": ["*RST", 3]}}})";

// The SCPI texts of an instrument section, one of them set.
std::string Generator(const std::string& keys) {
    // The fixed part ends in a comma, so keys must hold at least one key. The three closing braces
    // end the generator, the instruments and the plan.
    return R"({"instruments": {"generator": {"url": "tcp://g", "max_dbm": -20, )" + keys + "}}}";
}
std::string Meter(const std::string& keys) {
    return R"({"instruments": {"meter": {"url": "tcp://m", )" + keys + "}}}";
}
// Without {dbm} the command would send the same level whatever level was asked for.
const std::string kFixedLevel = Generator(R"("level": "POW 10")");
// The placeholder is there exactly once, so that rule alone would let this pass. The semicolon
// starts a second SCPI command, which would set a fixed 10 after the level that was asked for, far
// above the max_dbm of -20.
const std::string kSecondCommand = Generator(R"("level": "POW {dbm};:POW 10")");
const std::string kOffSwitchesOn = Generator(R"("off": "OUTP ON")");
const std::string kOnEmptied = Generator(R"("on": "")");
// "FM:STAT ON" is allowed although it ends in ON, because it does not touch what the "on" command
// sets. The error must therefore name entry 1 and not entry 0.
const std::string kSetupSwitchesOn = Generator(R"("setup": ["FM:STAT ON", "OUTP ON"])");
// Lower case and a leading colon do not disguise the command: it still counts as the one that sets
// the level.
const std::string kSetupSetsLevel = Generator(R"("setup": [":pow 10"])");
// In a raw string \n stays two characters, which JSON then decodes to a real line break. The error
// has to show it escaped again, or it would no longer fit on one line.
const std::string kMeterSetupLines = Meter(R"("setup": ["*RST\nUNIT:POW W\nREAD?"])");
const std::string kErrorQueryEmptied = Meter(R"("error_query": "")");
const std::string kErrorQueryExchanged = Meter(R"("error_query": "*CLS")");
const std::string kReadNotQuery = Meter(R"("read": "INIT")");
const std::string kFrequencyFixed = Meter(R"("frequency": "SENS:FREQ 1e8")");
// With no identify query there is no answer that the expected identity could be compared with.
const std::string kExpectWithoutIdentify = Meter(R"("identify": "", "expect_idn": "NRP")");
// A reader that keeps the last of two equal keys would take 30 as the maximum, with the first
// value silently dropped. Repeats are refused even when both values are the same, as in the next
// case.
const std::string kDuplicateMaximum =
    R"({"instruments": {"generator": {"url": "tcp://g", "max_dbm": -200, "max_dbm": 30}}})";
const std::string kDuplicateSection = "{" + kMeter + ", " + kMeter + "}";
// 1e400 is beyond the largest double, about 1.8e308. The error must still name the key, and inside
// a list also the position.
const std::string kHugeNumber =
    WithPower(R"("targets_w": {"default": {"Low": 1}}, "tolerance_db": 1e400)");
const std::string kHugeInList = Meter(R"("setup": [1e400])");
// This is 2 to the power of 63, one more than a signed 64-bit integer can hold. It must be
// reported as written and out of range, not wrapped to a negative number.
const std::string kHugeWhole =
    WithPower(R"("targets_w": {"default": {"Low": 1}}, "max_readings": 9223372036854775808)");
const std::string kZeroReadings =
    WithPower(R"("targets_w": {"default": {"Low": 1}}, "max_readings": 0)");

// The expected texts are prefixes and some stop early, such as "0 is out". In the syntax case the
// second line has 12 characters, so column 13 is the place just after its last brace, where the
// text ends.
INSTANTIATE_TEST_SUITE_P(
    Plan, PlanErrors,
    testing::Values(
        BadPlan{"syntax", "{\n  \"power\": {", "bad JSON at line 2, column 13: syntax error"},
        BadPlan{"not_an_object", "[1, 2]", "not a plan: expected an object"},
        BadPlan{"unknown_section", kUnknownTop.c_str(), "powr: unknown section"},
        BadPlan{"unknown_key", kUnknownPowerKey.c_str(), "power.tolerance: unknown key"},
        BadPlan{"wrong_type", kWrongType.c_str(),
                "power.targets_w.default.Low: expected a number, found a string"},
        BadPlan{"target_too_high", kTargetTooHigh.c_str(),
                "power.targets_w.450M.High: 2000 is out of range (above 0 to 1000)"},
        BadPlan{"target_zero", kTargetZero.c_str(), "power.targets_w.default.Low: 0 is out"},
        BadPlan{"tolerance_zero", kToleranceZero.c_str(), "power.tolerance_db: 0 is out"},
        BadPlan{"no_targets", kNoTargets.c_str(), "power.targets_w: missing"},
        BadPlan{"unknown_band", kUnknownBand.c_str(), "power.targets_w.AM: no such band"},
        BadPlan{"unknown_level", kUnknownLevel.c_str(), "power.targets_w.default.Mid: unknown"},
        BadPlan{"fraction_readings", kFractionReadings.c_str(),
                "power.max_readings: expected a whole number"},
        BadPlan{"power_without_meter", kNoMeter.c_str(), "instruments.meter: missing"},
        BadPlan{"url_without_slashes", kBadUrl.c_str(), "instruments.meter.url: \"tcp:/host\""},
        BadPlan{"url_port", kBadPort.c_str(), "instruments.meter.url: \"tcp://host:99999\""},
        BadPlan{"url_scheme", kBadScheme.c_str(),
                "instruments.generator.url: \"http://host\": unknown scheme"},
        BadPlan{"no_url", kNoUrl.c_str(), "instruments.audio.url: missing"},
        BadPlan{"meter_unit", kBadUnit.c_str(), "instruments.meter.unit: \"mW\""},
        BadPlan{"loss_band", kBadLossBand.c_str(), "instruments.meter.loss_db.900M: no such"},
        BadPlan{"history_too_short", R"({"history": {"last": 2}})",
                "history.last: 2 is out of range"},
        BadPlan{"history_key", R"({"history": {"lots": 2}})", "history.lots: unknown key"},
        BadPlan{"setup_line", kBadSetup.c_str(),
                "instruments.meter.setup[1]: expected a string, found a number"},
        BadPlan{"level_without_placeholder", kFixedLevel.c_str(),
                "instruments.generator.level: \"POW 10\" must hold {dbm} exactly once"},
        BadPlan{"level_with_second_command", kSecondCommand.c_str(),
                "instruments.generator.level: \"POW {dbm};:POW 10\" holds ';'"},
        BadPlan{"off_that_switches_on", kOffSwitchesOn.c_str(),
                "instruments.generator.off: \"OUTP ON\" does not switch off"},
        BadPlan{"on_emptied", kOnEmptied.c_str(), "instruments.generator.on: \"\" is empty"},
        BadPlan{"setup_switches_on", kSetupSwitchesOn.c_str(),
                "instruments.generator.setup[1]: \"OUTP ON\" sets what \"on\" sets"},
        BadPlan{"setup_sets_level", kSetupSetsLevel.c_str(),
                "instruments.generator.setup[0]: \":pow 10\" sets what \"level\" sets"},
        BadPlan{"setup_lines_in_one", kMeterSetupLines.c_str(),
                "instruments.meter.setup[0]: \"*RST\\nUNIT:POW W\\nREAD?\" holds a line break"},
        BadPlan{"error_query_emptied", kErrorQueryEmptied.c_str(),
                "instruments.meter.error_query: \"\" is empty"},
        BadPlan{"error_query_exchanged", kErrorQueryExchanged.c_str(),
                "instruments.meter.error_query: \"*CLS\" is not a query"},
        BadPlan{"read_not_a_query", kReadNotQuery.c_str(), "instruments.meter.read: \"INIT\""},
        BadPlan{"frequency_fixed", kFrequencyFixed.c_str(),
                "instruments.meter.frequency: \"SENS:FREQ 1e8\" must hold {hz}"},
        BadPlan{"expect_without_identify", kExpectWithoutIdentify.c_str(),
                "instruments.meter.identify: is empty"},
        BadPlan{"duplicate_key", kDuplicateMaximum.c_str(),
                "instruments.generator.max_dbm: given twice"},
        BadPlan{"duplicate_section", kDuplicateSection.c_str(), "instruments: given twice"},
        BadPlan{"number_too_large", kHugeNumber.c_str(),
                "power.tolerance_db: the number is out of range"},
        BadPlan{"number_too_large_in_list", kHugeInList.c_str(),
                "instruments.meter.setup[0]: the number is out of range"},
        BadPlan{"whole_number_too_large", kHugeWhole.c_str(),
                "power.max_readings: 9223372036854775808 is out of range (from 1 to 100)"},
        BadPlan{"whole_number_zero", kZeroReadings.c_str(),
                "power.max_readings: 0 is out of range (from 1 to 100)"}),
    dptest::CaseName{});

// Only a regular file of a plan's size is read: a device, a FIFO or a folder is refused at once,
// naming the path.
TEST(Plan, OnlyARegularFileOfAPlansSizeIsRead) {
    const dptest::TempDir dir("dp-plan");
    const auto fifo = dir / "plan.fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // loader that did not look at the file type first would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto large = dir / "large.json";
    // The padding alone is kMaxPlanBytes long and the text around it adds 11 bytes, so the file is
    // just over the limit. The unnamed stream is destroyed at the end of the statement, so the
    // file is flushed and closed before it is loaded.
    std::ofstream(large) << "{\"power\": " << std::string(dp::kMaxPlanBytes, ' ') << "}";
    const auto good = dir / "plan.json";
    std::ofstream(good) << "// a plan\n{" << kMeter << "}";
    // Each path is paired with the start of its error. /dev/zero never reaches an end, so reading
    // it until end of file would not finish.
    const std::pair<std::string, std::string> refused[]{
        {"/dev/zero", "/dev/zero: is not a regular file"},
        {fifo.string(), fifo.string() + ": is not a regular file"},
        {dir.path().string(), dir.path().string() + ": is a folder"},
        {large.string(), large.string() + ": is larger than a plan"},
        {(dir / "none.json").string(), (dir / "none.json").string() + ": cannot open"},
    };
    for (const auto& [path, error] : refused) {
        dp::Plan plan;
        std::string got;
        EXPECT_FALSE(dp::LoadPlan(path, plan, got));
        EXPECT_EQ(got.rfind(error, 0), 0u) << got;
    }
    dp::Plan plan;
    std::string error;
    // The accepted file starts with a comment line, so loading from disk allows comments just as
    // parsing a string does.
    EXPECT_TRUE(dp::LoadPlan(good, plan, error)) << error;
    EXPECT_TRUE(plan.instruments.meter);
}

}  // namespace
