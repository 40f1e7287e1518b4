#include "sim/SimOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(SimOptions, EveryOptionReachesItsField) {
    const auto parsed = sim::ParseSimOptions(
        {"--link", "/tmp/radio", "--image", "in.dat", "--save", "out.dat", "--trace", "t.txt",
         "--baud", "9600", "--signal", "0", "--silent", "--short-replies", "--corrupt-ack-every",
         "5", "--stop-after", "12", "--ignore-stdin"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const sim::SimOptions& o = *parsed.options;
    EXPECT_EQ(o.linkPath, "/tmp/radio");
    EXPECT_EQ(o.imagePath, "in.dat");
    EXPECT_EQ(o.savePath, "out.dat");
    EXPECT_EQ(o.tracePath, "t.txt");
    EXPECT_EQ(o.baud, 9600);
    EXPECT_EQ(o.signalLevel, 0);
    EXPECT_TRUE(o.ignoreStdin);
    EXPECT_TRUE(o.faults.silent);
    EXPECT_TRUE(o.faults.shortReplies);
    EXPECT_EQ(o.faults.corruptAckEvery, 5);
    EXPECT_EQ(o.faults.stopAfter, 12);
}

TEST(SimOptions, LineFaultsReachTheirFields) {
    const auto parsed = sim::ParseSimOptions({"--lose-write-at", "0xF420", "--hang-up-after", "7"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->faults.lostWriteAt, 0xF420);
    EXPECT_EQ(parsed.options->hangUpAfter, 7);
    EXPECT_EQ(sim::ParseSimOptions({"--lose-write-at", "f7e0"}).options->faults.lostWriteAt,
              0xF7E0);
}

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

TEST(SimOptions, HelpIsNoError) {
    const auto parsed = sim::ParseSimOptions({"--silent", "--help"});
    EXPECT_TRUE(parsed.help);
    EXPECT_FALSE(parsed.options);
    EXPECT_TRUE(parsed.error.empty());
}

class SimOptionsRefused : public testing::TestWithParam<Args> {};

TEST_P(SimOptionsRefused, WithAMessageNamingTheOption) {
    const auto parsed = sim::ParseSimOptions(GetParam());
    EXPECT_FALSE(parsed.options);
    EXPECT_FALSE(parsed.help);
    EXPECT_NE(parsed.error.find(GetParam().front()), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, SimOptionsRefused,
    testing::Values(Args{"--bogus"}, Args{"--baud"}, Args{"--baud", "0"}, Args{"--baud", "110"},
                    Args{"--baud", "96OO"}, Args{"--baud", "-9600"}, Args{"--baud", "99999999999"},
                    Args{"--signal", "256"}, Args{"--corrupt-ack-every", "0"},
                    Args{"--stop-after", "1x"}, Args{"--link"}, Args{"--save", ""}, Args{"-x"},
                    Args{"--lose-write-at", "0x10000"}, Args{"--lose-write-at", "-1"},
                    Args{"--lose-write-at", "F4G0"}, Args{"--lose-write-at"},
                    Args{"--hang-up-after", "0"}));

}  // namespace
