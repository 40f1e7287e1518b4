// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimOptions.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dptest::PrintTo;
using Args = std::vector<std::string>;

// The values differ from the defaults, so a field that the parser failed to fill would show.
// Options that take no value, such as --silent, are followed directly by the next option, which
// must not be swallowed as their argument.
TEST(SimOptions, EveryOptionReachesItsField) {
    const auto parsed = sim::ParseSimOptions(
        {"--link", "/tmp/radio", "--image", "in.dat", "--save", "out.dat", "--trace", "t.txt",
         "--baud", "9600", "--signal", "0", "--silent", "--short-replies", "--corrupt-ack-every",
         "5", "--stop-after", "12", "--ignore-stdin"});
    // ASSERT, because the reference below is bound to the contents of the optional. A refusal
    // prints the parser's message instead.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const sim::SimOptions& o = *parsed.options;
    EXPECT_EQ(o.linkPath, "/tmp/radio");
    EXPECT_EQ(o.imagePath, "in.dat");
    EXPECT_EQ(o.savePath, "out.dat");
    EXPECT_EQ(o.tracePath, "t.txt");
    EXPECT_EQ(o.baud, 9600);
    // Zero is a valid level and must not be mistaken for "not given", for which the default is
    // above zero.
    EXPECT_EQ(o.signalLevel, 0);
    EXPECT_TRUE(o.ignoreStdin);
    EXPECT_TRUE(o.faults.silent);
    EXPECT_TRUE(o.faults.shortReplies);
    EXPECT_EQ(o.faults.corruptAckEvery, 5);
    EXPECT_EQ(o.faults.stopAfter, 12);
}

// The address is read as hexadecimal with or without the 0x prefix and in either letter case:
// "f7e0" gives 0xF7E0. The frame count after --hang-up-after is decimal.
TEST(SimOptions, LineFaultsReachTheirFields) {
    const auto parsed = sim::ParseSimOptions({"--lose-write-at", "0xF420", "--hang-up-after", "7"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->faults.lostWriteAt, 0xF420);
    EXPECT_EQ(parsed.options->hangUpAfter, 7);
    EXPECT_EQ(sim::ParseSimOptions({"--lose-write-at", "f7e0"}).options->faults.lostWriteAt,
              0xF7E0);
}

// A list option may hold several frame numbers and may be repeated; later lists are appended, so
// "3,17" and then "40" give 3, 17, 40 in that order. The "every" form is a single interval kept in
// a field of its own, apart from the list of single frames.
TEST(SimOptions, FrameFaultsTakeListsAndAddUp) {
    const auto parsed = sim::ParseSimOptions({"--nak-at", "3,17", "--nak-at", "40", "--mute-at",
                                              "2", "--stray-before-at", "1", "--stray-after-at",
                                              "5,6", "--stray-before-every", "9"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const auto& faults = parsed.options->faults;
    EXPECT_EQ(faults.nakAt, (std::vector<int>{3, 17, 40}));
    EXPECT_EQ(faults.muteAt, (std::vector<int>{2}));
    EXPECT_EQ(faults.strayBeforeAt, (std::vector<int>{1}));
    EXPECT_EQ(faults.strayAfterAt, (std::vector<int>{5, 6}));
    EXPECT_EQ(faults.strayBeforeEvery, 9);
}

// The faults come as one comma-separated argument that mixes bare names with name=number items, in
// any order. The delay is counted in milliseconds.
TEST(SimOptions, TestSetAndItsFaultsReachTheirFields) {
    const auto parsed =
        sim::ParseSimOptions({"--test-set", "0", "--seed", "42", "--test-set-faults",
                              "over-range,stop-after=5,delay=250,wrong-idn,error-at=3"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const sim::SimOptions& o = *parsed.options;
    EXPECT_EQ(o.testSetPort, 0);
    EXPECT_EQ(o.seed, 42u);
    // The lot stays empty unless given, so no number has to be reserved for "none". It is tried in
    // a second parse, which leaves the first result and the reference to it untouched.
    EXPECT_EQ(o.lot, std::nullopt);
    const auto inLot = sim::ParseSimOptions({"--test-set", "0", "--lot", "7"});
    ASSERT_TRUE(inLot.options) << inLot.error;
    EXPECT_EQ(inLot.options->lot, 7u);
    EXPECT_EQ(o.testSetFaults.stopAfterQueries, 5);
    EXPECT_EQ(o.testSetFaults.replyDelay, std::chrono::milliseconds(250));
    EXPECT_TRUE(o.testSetFaults.wrongIdentity);
    EXPECT_EQ(o.testSetFaults.errorAtSetting, 3);
    EXPECT_TRUE(o.testSetFaults.overRange);
    // Port 0 is accepted as a real value, so only a negative number can mean that no test set was
    // requested.
    EXPECT_EQ(sim::ParseSimOptions({}).options->testSetPort, -1);  // none unless asked for
}

// An unset lost write is -1 because 0 is an address. For the baud rate and the hang-up count 0 can
// mean unset, since the parser refuses it as an argument.
TEST(SimOptions, DefaultsWithoutArguments) {
    const auto parsed = sim::ParseSimOptions({});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->baud, 0);
    EXPECT_GT(parsed.options->signalLevel, 0);
    EXPECT_FALSE(parsed.options->ignoreStdin);
    EXPECT_FALSE(parsed.options->faults.silent);
    EXPECT_EQ(parsed.options->faults.stopAfter, 0);
    EXPECT_EQ(parsed.options->faults.lostWriteAt, -1);
    EXPECT_EQ(parsed.options->hangUpAfter, 0);
}

// Help is a third outcome beside options and error: no options are returned, yet the message is
// empty. It applies even after another valid option.
TEST(SimOptions, HelpIsNoError) {
    const auto parsed = sim::ParseSimOptions({"--silent", "--help"});
    EXPECT_TRUE(parsed.help);
    EXPECT_FALSE(parsed.options);
    EXPECT_TRUE(parsed.error.empty());
}

// The option at fault must come first in args, because the test looks for the first argument in
// the message. Any --test-set that a case needs goes last, so that its absence is not the reason
// for the refusal.
struct RefusedCase {
    const char* name;
    Args args;
};

class SimOptionsRefused : public testing::TestWithParam<RefusedCase> {};

// A refusal must leave the options empty, must not pass for a help request and must name the
// option that caused it.
TEST_P(SimOptionsRefused, WithAMessageNamingTheOption) {
    const Args& args = GetParam().args;
    const auto parsed = sim::ParseSimOptions(args);
    EXPECT_FALSE(parsed.options);
    EXPECT_FALSE(parsed.help);
    EXPECT_NE(parsed.error.find(args.front()), std::string::npos) << parsed.error;
}

// Several cases sit just past a limit: signal 256, port 65536 and address 0x10000. "96OO" ends in
// two letters O, not zeros. The case names contain spaces, which GoogleTest does not accept in
// test names, so CaseName is passed to supply the names.
INSTANTIATE_TEST_SUITE_P(
    BadInput, SimOptionsRefused,
    testing::Values(
        RefusedCase{"unknown option", {"--bogus"}}, RefusedCase{"baud without value", {"--baud"}},
        RefusedCase{"baud zero", {"--baud", "0"}}, RefusedCase{"baud too low", {"--baud", "110"}},
        RefusedCase{"baud not a number", {"--baud", "96OO"}},
        RefusedCase{"baud negative", {"--baud", "-9600"}},
        RefusedCase{"baud overflow", {"--baud", "99999999999"}},
        RefusedCase{"signal too high", {"--signal", "256"}},
        RefusedCase{"corrupt every zero", {"--corrupt-ack-every", "0"}},
        RefusedCase{"stop after trailing letter", {"--stop-after", "1x"}},
        RefusedCase{"link without path", {"--link"}},
        RefusedCase{"save empty path", {"--save", ""}}, RefusedCase{"short option", {"-x"}},
        RefusedCase{"lost write past the image", {"--lose-write-at", "0x10000"}},
        RefusedCase{"lost write negative", {"--lose-write-at", "-1"}},
        RefusedCase{"lost write not hexadecimal", {"--lose-write-at", "F4G0"}},
        RefusedCase{"lost write without address", {"--lose-write-at"}},
        RefusedCase{"frame list with a gap", {"--nak-at", "3,,4"}},
        RefusedCase{"frame list ending in a comma", {"--mute-at", "3,"}},
        RefusedCase{"frame zero", {"--stray-before-at", "0"}},
        RefusedCase{"frame list without frames", {"--stray-after-at"}},
        RefusedCase{"hang up after zero", {"--hang-up-after", "0"}},
        RefusedCase{"test set port too high", {"--test-set", "65536"}},
        RefusedCase{"test set without port", {"--test-set"}},
        RefusedCase{"seed negative", {"--seed", "-1"}},
        RefusedCase{"lot without the test set", {"--lot", "3"}},
        RefusedCase{"lot not a number", {"--lot", "x", "--test-set", "0"}},
        RefusedCase{"faults without the test set", {"--test-set-faults", "wrong-idn"}},
        RefusedCase{"unknown test set fault", {"--test-set-faults", "melt", "--test-set", "0"}},
        RefusedCase{"fault count missing", {"--test-set-faults", "stop-after", "--test-set", "0"}},
        RefusedCase{"fault count zero", {"--test-set-faults", "delay=0", "--test-set", "0"}},
        RefusedCase{"flag fault with a value",
                    {"--test-set-faults", "wrong-idn=1", "--test-set", "0"}},
        RefusedCase{"empty fault list item",
                    {"--test-set-faults", "over-range,", "--test-set", "0"}}),
    dptest::CaseName{});

}  // namespace
