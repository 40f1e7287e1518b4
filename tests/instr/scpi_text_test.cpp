// SPDX-License-Identifier: GPL-3.0-or-later
// What a profile's SCPI text may hold: one command, its value's placeholder exactly once, an on
// that switches on, an off that switches off, a query that asks; and the default texts fit.
#include <gtest/gtest.h>

#include <string>

#include "instr/ScpiProfile.h"
#include "instr/ScpiText.h"
#include "tests/support/CaseName.h"

namespace {

using dptest::PrintTo;

// Runs a table of SCPI texts through dp::ScpiTextProblem, each under the rule its case names, and
// compares the outcome with the reason expected. The same check then goes over the texts of a
// default-constructed ScpiProfile, so the defaults are held to the rules the table pins down. A
// last test covers dp::ScpiHeader, which reduces a command to its bare header.
struct TextCase {
    const char* name;
    const char* text;
    // The verdict depends on the rule as well as the text: "" fits kScpiOptionalQuery but is
    // refused under kScpiQuery.
    dp::ScpiTextRule rule;
    const char* problem;  // nullptr: the text fits; else how its reason starts
};

class ScpiTextCases : public testing::TestWithParam<TextCase> {};

TEST_P(ScpiTextCases, FitOrNameTheirProblem) {
    const auto problem = dp::ScpiTextProblem(GetParam().text, GetParam().rule);
    if (GetParam().problem == nullptr) {
        // The message after << is evaluated only when the expectation fails, and then problem
        // holds a value, so the dereference never meets an empty optional.
        EXPECT_EQ(problem, std::nullopt) << *problem;
    } else {
        // ASSERT rather than EXPECT: it leaves the test here when no problem was found, before the
        // next line dereferences it.
        ASSERT_TRUE(problem);
        // rfind with position 0 can match only at the start, so a case may give a shortened
        // reason: "must hold {dbm}" also accepts "must hold {dbm} exactly once".
        EXPECT_EQ(problem->rfind(GetParam().problem, 0), 0u) << *problem;
    }
}

// Where a text breaks two rules, the case fixes which one is reported: "POW {dbm};POW {dbm}"
// repeats its placeholder, yet the reason must be the ';'.
INSTANTIATE_TEST_SUITE_P(
    ScpiText, ScpiTextCases,
    testing::Values(
        TextCase{"level", "SOUR:POW {dbm}", dp::kScpiDbmSetting, nullptr},
        TextCase{"level_fixed", "POW 10", dp::kScpiDbmSetting, "must hold {dbm} exactly once"},
        TextCase{"level_twice", "POW {dbm};POW {dbm}", dp::kScpiDbmSetting, "holds ';'"},
        TextCase{"level_second_command", "POW {dbm};:POW 10", dp::kScpiDbmSetting, "holds ';'"},
        TextCase{"level_repeated", "POW {dbm} {dbm}", dp::kScpiDbmSetting, "must hold {dbm}"},
        TextCase{"level_wrong_placeholder", "POW {hz}", dp::kScpiDbmSetting, "must hold {dbm}"},
        TextCase{"level_as_query", "POW? {dbm}", dp::kScpiDbmSetting, "is a query"},
        TextCase{"frequency_in_setup", "FREQ {hz}", dp::kScpiSetting, "holds a placeholder"},
        TextCase{"setup_lines_in_one", "*RST\nUNIT:POW W\nOUTP ON", dp::kScpiSetting,
                 "holds a line break"},
        TextCase{"setup_carriage_return", "*RST\r", dp::kScpiSetting, "holds a line break"},
        TextCase{"setup_tab", "UNIT:POW\tW", dp::kScpiSetting, "holds a control character"},
        TextCase{"setup_query", "*IDN?", dp::kScpiSetting, "is a query"},
        TextCase{"setup_blank", "  ", dp::kScpiSetting, "is empty"},
        TextCase{"off", "OUTP:STAT OFF", dp::kScpiSwitchOff, nullptr},
        TextCase{"off_as_zero", "outp 0", dp::kScpiSwitchOff, nullptr},
        TextCase{"off_exchanged", "OUTP ON", dp::kScpiSwitchOff, "does not switch off"},
        TextCase{"off_emptied", "", dp::kScpiSwitchOff, "is empty"},
        TextCase{"on_exchanged", "OUTP OFF", dp::kScpiSwitchOn, "does not switch on"},
        TextCase{"error_query_emptied", "", dp::kScpiQuery, "is empty"},
        TextCase{"error_query_exchanged", "*CLS", dp::kScpiQuery, "is not a query"},
        TextCase{"query_with_argument", "MEAS:POW? (@1)", dp::kScpiQuery, nullptr},
        TextCase{"optional_query_left_out", "", dp::kScpiOptionalQuery, nullptr},
        TextCase{"optional_query_blank", " ", dp::kScpiOptionalQuery, "is empty"}),
    dptest::CaseName{});

// The texts used when a plan sets none are sent as they are: they must fit their own rules.
TEST(ScpiText, DefaultProfileFits) {
    const dp::ScpiProfile profile;
    // The list is kept by hand: a text added to the profile goes unchecked until it has a row
    // here. The pointers refer into profile, which must outlive them.
    const std::pair<const std::string*, dp::ScpiTextRule> texts[]{
        {&profile.identify, dp::kScpiQuery},
        {&profile.errorQuery, dp::kScpiQuery},
        {&profile.meterFrequency, dp::kScpiHzSetting},
        {&profile.meterRead, dp::kScpiQuery},
        {&profile.generatorFrequency, dp::kScpiHzSetting},
        {&profile.generatorLevel, dp::kScpiDbmSetting},
        {&profile.generatorLevelQuery, dp::kScpiQuery},
        {&profile.generatorOn, dp::kScpiSwitchOn},
        {&profile.generatorOff, dp::kScpiSwitchOff},
        {&profile.audioSinad, dp::kScpiQuery},
    };
    for (const auto& [text, rule] : texts)
        EXPECT_EQ(dp::ScpiTextProblem(*text, rule), std::nullopt) << *text;
    // Each setup line is checked by itself, because one text may hold only one command.
    for (const std::string& line : profile.meterSetup)
        EXPECT_EQ(dp::ScpiTextProblem(line, dp::kScpiSetting), std::nullopt) << line;
}

TEST(ScpiText, HeaderIsUpperCaseWithoutLeadingColon) {
    // The leading blank, the first colon and the argument go; the colon between SOUR and POW
    // stays.
    EXPECT_EQ(dp::ScpiHeader(" :sour:pow -40"), "SOUR:POW");
    EXPECT_EQ(dp::ScpiHeader("OUTP ON"), "OUTP");
    EXPECT_EQ(dp::ScpiHeader("*RST"), "*RST");
}

}  // namespace
