// SPDX-License-Identifier: GPL-3.0-or-later
// The test set's SCPI front panel: the commands, the error queue and the faults.
#include "sim/ScpiTestSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

namespace {

using dptest::PrintTo;
using sim::ScpiTestSet;
using sim::TestSetFaults;
using sim::TestSetModel;

// An optional left empty, so a step that expects it passes only when Execute returns no value at
// all. An empty string would still be a reply and would fail the comparison.
const std::optional<std::string> kNone;

// One line sent to the front panel and the whole answer due to it. A line may hold several
// commands separated by semicolons. The answers of its queries then come back as one string joined
// the same way, and settings add nothing to it: "FREQ 1E8;POW -20;FREQ?;POW?" is answered by
// "100000000;-20.00".
struct Exchange {
    const char* line;
    // Compared character by character, so the number format is part of what is checked: POW? gives
    // two decimals, AUD:LEV? six, and FREQ? whole hertz without an exponent.
    std::optional<std::string> reply;
};
// The exchanges run in order on one instrument, so settings and queued errors left by one line are
// seen by the next. Reordering them changes what the later replies must be.
struct DialogueCase {
    const char* name;
    std::vector<Exchange> exchanges;
};

class Dialogue : public testing::TestWithParam<DialogueCase> {};

// Each case gets its own model and front panel, so it starts from the power-on settings with an
// empty error queue and no case can disturb another. The 3 passed here is also the third field of
// the reply that the Identity case expects, so the two must change together.
TEST_P(Dialogue, RepliesAsAnInstrumentDoes) {
    TestSetModel model(3);
    ScpiTestSet scpi(model, 3);
    for (const Exchange& e : GetParam().exchanges) {
        // EXPECT lets the dialogue run on after a mismatch. Since later replies depend on earlier
        // lines, the first line reported is the one to look at; those after it may only be
        // consequences.
        EXPECT_EQ(scpi.Execute(e.line, TestSetModel::Clock::now()), e.reply) << e.line;
    }
}

// Errors leave the queue oldest first, one per SYST:ERR?, so the expected errors stand in the
// order of the bad lines. In AudioValuesAreRefused, LINE gives -224, level 11 gives -222, the dBm
// suffix -224, the missing value -109 and the measurement without its question mark -113. The
// closing "No error" proves that nothing more was queued. Cases that read the settings back after
// refusals expect the starting values, as a refused value must change nothing. ResetAndClear
// expects *RST to empty the queue as well as restore the settings.
INSTANTIATE_TEST_SUITE_P(
    ScpiTestSet, Dialogue,
    testing::Values(DialogueCase{"Identity", {{"*IDN?", "DebugParam,radiosim test set,3,1.0"}}},
                    DialogueCase{"EmptyQueue", {{"SYST:ERR?", "+0,\"No error\""}}},
                    DialogueCase{"GeneratorSettingsReadBack",
                                 {{"FREQ 145000000", kNone},
                                  {"POW -47.50", kNone},
                                  {"OUTP ON", kNone},
                                  {"FREQ?", "145000000"},
                                  {"POW?", "-47.50"},
                                  {"OUTP?", "1"},
                                  {"SYST:ERR?", "+0,\"No error\""}}},
                    DialogueCase{"LongFormsCaseAndSuffixes",
                                 {{":source:frequency:cw 146.25 MHz", kNone},
                                  {"SOUR:POW:LEV:IMM:AMPL -60DBM", kNone},
                                  {"outp:stat 1", kNone},
                                  {"sens1:freq 450E6", kNone},
                                  {"SOURce:FREQuency?", "146250000"},
                                  {"SENSE:FREQ?", "450000000"},
                                  {"OUTPUT?", "1"}}},
                    DialogueCase{"SeveralCommandsOnALine",
                                 {{"FREQ 1E8;POW -20;FREQ?;POW?", "100000000;-20.00"}}},
                    DialogueCase{"UnknownHeaderGoesIntoTheQueue",
                                 {{"FROB 3", kNone},
                                  {"FROB?", kNone},
                                  {"SYST:ERR?", "-113,\"Undefined header\""},
                                  {"SYST:ERR?", "-113,\"Undefined header\""},
                                  {"SYST:ERR?", "+0,\"No error\""}}},
                    DialogueCase{"BadValuesAreRefused",
                                 {{"POW 30", kNone},
                                  {"FREQ banana", kNone},
                                  {"OUTP MAYBE", kNone},
                                  {"UNIT:POW", kNone},
                                  {"POW?", "-130.00"},
                                  {"SYST:ERR?", "-222,\"Data out of range\""},
                                  {"SYST:ERR?", "-224,\"Illegal parameter value\""},
                                  {"SYST:ERR?", "-224,\"Illegal parameter value\""},
                                  {"SYST:ERR?", "-109,\"Missing parameter\""},
                                  {"SYST:ERR?", "+0,\"No error\""}}},
                    DialogueCase{"ResetAndClear",
                                 {{"OUTP ON", kNone},
                                  {"UNIT:POW DBM", kNone},
                                  {"FROB", kNone},
                                  {"*RST", kNone},
                                  {"OUTP?", "0"},
                                  {"UNIT:POW?", "W"},
                                  {"SYST:ERR?", "+0,\"No error\""},
                                  {"FROB", kNone},
                                  {"*CLS", kNone},
                                  {"SYST:ERR?", "+0,\"No error\""}}},
                    DialogueCase{"QueryOnlyHeaderAsSetting",
                                 {{"*IDN", kNone}, {"SYST:ERR?", "-113,\"Undefined header\""}}},
                    DialogueCase{"EverySettingChecksItsValue",
                                 {{"SENS:FREQ 50KHZ", kNone},
                                  {"FREQ 4GHZ", kNone},
                                  {"POW -141", kNone},
                                  {"FM:DEV -1", kNone},
                                  {"FM:INT:FREQ 1 DBM", kNone},
                                  {"FM:STAT 2", kNone},
                                  {"FM:DEV", kNone},
                                  {"SENS:FREQ?;FREQ?;POW?;FM?;FM:INT:FREQ?;FM:STAT?",
                                   "50000000;100000000;-130.00;0;0;0"},
                                  {"SYST:ERR?", "-222,\"Data out of range\""},
                                  {"SYST:ERR?", "-222,\"Data out of range\""},
                                  {"SYST:ERR?", "-222,\"Data out of range\""},
                                  {"SYST:ERR?", "-224,\"Illegal parameter value\""},
                                  {"SYST:ERR?", "-224,\"Illegal parameter value\""},
                                  {"SYST:ERR?", "-224,\"Illegal parameter value\""},
                                  {"SYST:ERR?", "-109,\"Missing parameter\""},
                                  {"SYST:ERR?", "+0,\"No error\""}}},
                    DialogueCase{"FmSetUpLines",
                                 {{"FM:DEV 3000;FM:STAT ON;FM:INT:FREQ 1000", kNone},
                                  {"FM?;FM:STAT?;FM:INT:FREQ?", "3000;1;1000"},
                                  {"FM:FREQ 1500", kNone},
                                  {"FM:INT:FREQ?", "1500"},
                                  {"SYST:ERR?", "+0,\"No error\""}}},
                    DialogueCase{
                        "AudioSettingsReadBack",
                        {{"AUD:ROUT MOD;AUD:FREQ 1000;AUD:LEV 0.100000;AUD:OUTP ON", kNone},
                         {"AUD:ROUT?;AUD:FREQ?;AUD:LEV?;AUD:OUTP?", "MOD;1000.0;0.100000;1"},
                         {"audio:level 10 MV;AF:INP SPK", kNone},
                         {"AUD:LEV?;AF:INP?", "0.010000;SPK"},
                         {"SYST:ERR?", "+0,\"No error\""}}},
                    DialogueCase{"AudioValuesAreRefused",
                                 {{"AUD:ROUT LINE", kNone},
                                  {"AUD:LEV 11", kNone},
                                  {"AUD:LEV 1 DBM", kNone},
                                  {"AF:INP", kNone},
                                  {"MEAS:FM:DEV", kNone},
                                  {"AUD:ROUT?;AUD:LEV?;AF:INP?", "MIC;0.000000;DISC"},
                                  {"SYST:ERR?", "-224,\"Illegal parameter value\""},
                                  {"SYST:ERR?", "-222,\"Data out of range\""},
                                  {"SYST:ERR?", "-224,\"Illegal parameter value\""},
                                  {"SYST:ERR?", "-109,\"Missing parameter\""},
                                  {"SYST:ERR?", "-113,\"Undefined header\""},
                                  {"SYST:ERR?", "+0,\"No error\""}}}));

// Checks the meter's unit and the link to the model. Readings start in watts, and UNIT:POW changes
// what the following measurements return, so the order of the lines matters.
TEST(ScpiTestSet, MeterReadsWattsOrDbmAndTheGeneratorReachesTheModel) {
    TestSetModel model(3);
    ScpiTestSet scpi(model, 3);
    const auto now = TestSetModel::Clock::now();
    const auto watts = scpi.Execute("READ?", now);
    // ASSERT, because the next check dereferences the optional and must not run without a reply.
    ASSERT_TRUE(watts);
    // The absolute value allows a reading slightly on either side of zero, up to 0.1 mW.
    EXPECT_LT(std::fabs(std::stod(*watts)), 1e-4);  // nothing keyed
    scpi.Execute("UNIT:POW DBM", now);
    const auto dbm = scpi.Execute("MEAS?", now);
    ASSERT_TRUE(dbm);
    // A level of -20 dBm is 0.01 mW, or 1e-5 W, so this bound is ten times tighter than the one in
    // watts above.
    EXPECT_LT(std::stod(*dbm), -20);
    scpi.Execute("FREQ 433E6;POW -73;OUTP ON", now);
    // Read from the model and not by a query, which shows that the settings went past the front
    // panel into the generator itself. Exact comparison works because both whole numbers are
    // represented exactly in a double.
    EXPECT_EQ(model.GeneratorFrequency(), 433e6);
    EXPECT_EQ(model.GeneratorLevel(), -73);
    EXPECT_TRUE(model.GeneratorOn());
    scpi.Execute("OUTP OFF", now);
    EXPECT_FALSE(model.GeneratorOn());
}

// The fault counts queries: with a limit of 2 the first two are answered and the third gets no
// value back. SYST:ERR? uses up one of the two like any other query.
TEST(ScpiTestSetFaults, StopsAnsweringQueriesButStillCarriesOutSettings) {
    TestSetModel model(1);
    TestSetFaults faults;
    // Set before the front panel is built, since the faults are handed over in its constructor.
    faults.stopAfterQueries = 2;
    ScpiTestSet scpi(model, 1, faults);
    const auto now = TestSetModel::Clock::now();
    EXPECT_TRUE(scpi.Execute("*IDN?", now));
    EXPECT_TRUE(scpi.Execute("SYST:ERR?", now));
    EXPECT_FALSE(scpi.Execute("*IDN?", now));
    // With queries unanswered, the model is the only place left to see whether a setting took
    // effect. Switching on and then off shows that both are carried out after the limit.
    scpi.Execute("OUTP ON", now);
    EXPECT_TRUE(model.GeneratorOn());
    scpi.Execute("OUTP OFF", now);
    EXPECT_FALSE(model.GeneratorOn());
}

// Three faults are active at once, and each must show at its own command without hiding the
// others.
TEST(ScpiTestSetFaults, WrongIdentityErrorAtASettingAndOverRange) {
    TestSetModel model(1);
    TestSetFaults faults;
    faults.wrongIdentity = true;
    faults.errorAtSetting = 2;
    faults.overRange = true;
    ScpiTestSet scpi(model, 1, faults);
    const auto now = TestSetModel::Clock::now();
    const auto identity = scpi.Execute("*IDN?", now);
    ASSERT_TRUE(identity);
    // The instrument still identifies itself, but without the name that the Identity case expects
    // in a normal reply.
    EXPECT_EQ(identity->find("radiosim"), std::string::npos);
    // The first setting, which must leave the queue empty. The queries before and after it do not
    // count as settings, so POW below is the second one and raises the error.
    scpi.Execute("FREQ 1E8", now);
    EXPECT_EQ(scpi.Execute("SYST:ERR?", now), "+0,\"No error\"");
    scpi.Execute("POW -50", now);
    EXPECT_EQ(scpi.Execute("SYST:ERR?", now), "-310,\"System error\"");
    // Nothing is keyed here, so this reading comes from the fault alone; without it, READ? stays
    // below 1e-4 as in the meter test.
    EXPECT_EQ(scpi.Execute("READ?", now), "9.91E+37");
}

}  // namespace
