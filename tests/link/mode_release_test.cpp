// SPDX-License-Identifier: GPL-3.0-or-later
// The start record the radio may be acting on, and the one function that ends it: which
// transactions leave one outstanding, and what ending it sends.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "link/Command.h"
#include "link/ModeRelease.h"
#include "tests/support/CaseName.h"
#include "tests/support/RadioRig.h"
#include "tests/support/TestSupport.h"

namespace {

using dp::StartRecord;
using dptest::Frame;
using dptest::PrintTo;

class ModeReleaseTest : public ::testing::Test, protected dptest::RadioRig {};

struct TrackCase {
    const char* name;
    std::vector<dp::CommandRecord> records;
    int wrongAckOnWrite;                   // 0: every frame acknowledged
    std::vector<StartRecord> outstanding;  // oldest first
    std::uint8_t currentMode;
};

class OutstandingStart : public ModeReleaseTest, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(OutstandingStart, FollowsWhatWentOutAndWhatWasAcknowledged) {
    port->wrongAckOnWrite = GetParam().wrongAckOnWrite;
    Send(GetParam().records);
    EXPECT_EQ(link.OutstandingStarts, GetParam().outstanding);
    EXPECT_EQ(link.CurrentMode, GetParam().currentMode);
}

const dp::CommandRecord kPttStart{0x40, 0xFE, 1, {0x00}};
const dp::CommandRecord kPttEnd{0x40, 0xFE, 1, {0xFF}};
const dp::CommandRecord kTestStart{0x41, 0xFD, 1, {0x00}};
const dp::CommandRecord kTestEnd{0x41, 0xFD, 1, {0xFF}};
const dp::CommandRecord kLevel{0x40, 0x22, 1, {0x3A}};
const dp::CommandRecord kSqlStart{0x42, 0xFD, 1, {0x00}};

INSTANTIATE_TEST_SUITE_P(
    Cases, OutstandingStart,
    ::testing::Values(
        TrackCase{"PttStart", {kPttStart}, 0, {StartRecord{0x40, 0xFE}}, 0x40},
        TrackCase{"TestStart", {kTestStart}, 0, {StartRecord{0x41, 0xFD}}, 0x41},
        TrackCase{"StartThenEnd", {kPttStart, kPttEnd}, 0, {}, 0},
        // The radio may act on a start whose answer was lost; CurrentMode is reset all the same.
        TrackCase{"StartUnanswered", {kPttStart}, 1, {StartRecord{0x40, 0xFE}}, 0},
        TrackCase{"StartThenFailure", {kPttStart, kLevel}, 2, {StartRecord{0x40, 0xFE}}, 0},
        // An end the radio did not confirm may not have reached it.
        TrackCase{"EndUnanswered", {kPttStart, kPttEnd}, 2, {StartRecord{0x40, 0xFE}}, 0},
        // A test end does not end a PTT of the same cmd.
        TrackCase{"EndOfTheOtherKind",
                  {kPttStart, {0x40, 0xFD, 1, {0xFF}}},
                  0,
                  {StartRecord{0x40, 0xFE}},
                  0},
        // Every start is kept, not only the last; one sent again becomes the newest.
        TrackCase{"TwoStarts", {kPttStart, kSqlStart}, 0, {{0x40, 0xFE}, {0x42, 0xFD}}, 0x42},
        TrackCase{
            "StartAgain", {kPttStart, kSqlStart, kPttStart}, 0, {{0x42, 0xFD}, {0x40, 0xFE}}, 0x40},
        TrackCase{"OneOfTwoEnded",
                  {kPttStart, kSqlStart, {0x42, 0xFD, 1, {0xFF}}},
                  0,
                  {{0x40, 0xFE}},
                  0}),
    dptest::CaseName{});

TEST_F(ModeReleaseTest, EndSendsTheMatchingEndRecordOnce) {
    ASSERT_EQ(Send({kTestStart}), dp::kLinkOk);
    ASSERT_EQ(ui.ptt, "Rx Tuning");
    const std::size_t before = port->writes.size();

    EXPECT_TRUE(dp::EndOutstandingStart(radio));
    ASSERT_EQ(port->writes.size(), before + 1);
    EXPECT_EQ(port->writes.back(), Frame(0x41, 0xFD, {0xFF}));
    EXPECT_EQ(model.State().mode, 0);
    EXPECT_TRUE(link.OutstandingStarts.empty());
    EXPECT_EQ(link.CurrentMode, 0);
    EXPECT_EQ(ui.ptt, "");

    EXPECT_TRUE(dp::EndOutstandingStart(radio));  // nothing left: nothing sent
    EXPECT_EQ(port->writes.size(), before + 1);
}

TEST_F(ModeReleaseTest, AnotherModeIsLeftToItsOwner) {
    ASSERT_EQ(Send({kPttStart}), dp::kLinkOk);
    const std::size_t before = port->writes.size();
    EXPECT_TRUE(dp::EndOutstandingStart(radio, 0x20));
    EXPECT_EQ(port->writes.size(), before);
    EXPECT_EQ(link.CurrentMode, 0x40);
    EXPECT_EQ(model.State().mode, 0x40);
}

TEST_F(ModeReleaseTest, UnansweredEndKeepsTheStartForTheNextLetGo) {
    ASSERT_EQ(Send({kPttStart}), dp::kLinkOk);
    port->noAnswer = true;
    EXPECT_FALSE(dp::EndOutstandingStart(radio));
    EXPECT_EQ(port->writes.back(), Frame(0x40, 0xFE, {0xFF}));  // one try, then given up
    EXPECT_EQ(link.OutstandingStarts, (std::vector<StartRecord>{{0x40, 0xFE}}));
    EXPECT_EQ(link.CurrentMode, 0);

    link.SetPort(nullptr);  // no port: nothing to send on, still outstanding
    EXPECT_FALSE(dp::EndOutstandingStart(radio));
    EXPECT_EQ(link.OutstandingStarts.size(), 1u);

    link.SetPort(port);
    port->noAnswer = false;
    EXPECT_TRUE(dp::EndOutstandingStart(radio));
    EXPECT_EQ(model.State().mode, 0);
}

TEST_F(ModeReleaseTest, EveryStartIsEndedNewestFirst) {
    ASSERT_EQ(Send({kPttStart, kSqlStart}), dp::kLinkOk);
    const std::size_t before = port->writes.size();

    EXPECT_TRUE(dp::EndOutstandingStart(radio));
    ASSERT_EQ(port->writes.size(), before + 2);
    EXPECT_EQ(port->writes[before], Frame(0x42, 0xFD, {0xFF}));
    EXPECT_EQ(port->writes[before + 1], Frame(0x40, 0xFE, {0xFF}));
    EXPECT_TRUE(link.OutstandingStarts.empty());
    EXPECT_EQ(link.CurrentMode, 0);
}

TEST_F(ModeReleaseTest, AnUnansweredEndIsNamedAndTheOthersStillGoOut) {
    ASSERT_EQ(Send({kPttStart, kSqlStart}), dp::kLinkOk);
    const std::size_t before = port->writes.size();
    port->wrongAckOnWrite = static_cast<int>(before) + 1;  // the newest start's end

    EXPECT_FALSE(dp::EndOutstandingStart(radio));
    EXPECT_EQ(port->writes.size(), before + 2);
    EXPECT_EQ(link.OutstandingStarts, (std::vector<StartRecord>{{0x42, 0xFD}}));
    EXPECT_EQ(dp::DescribeLinkFailure(link.LastFailure).rfind("record cmd 0x42 sub 0xFD", 0), 0u)
        << dp::DescribeLinkFailure(link.LastFailure);
}

}  // namespace
