// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/RadioModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/Readings.h"
#include "tests/support/CaseName.h"

namespace {

using dptest::PrintTo;
using Bytes = std::vector<std::uint8_t>;
using sim::RadioModel;
using namespace std::chrono_literals;

// Feeds request frames to sim::RadioModel in memory and compares its replies, memory, test-mode
// state and trace, without a device or a process. Frames go in through Receive with a time stamp
// and answers come out through TakeOutput; the Exchange helpers pair the two calls. A model keeps
// its state between calls, so within a test the order of frames matters, while a new test begins
// with a new model. Further tests check the reading formulas on their own and the faults a model
// can be built with.
const Bytes kAck{0x06, 0x41, 0x43, 0x4B};
const Bytes kNoReply{};

// The caller supplies the time, so the framing tests can step across the 50 ms limit without
// sleeping.
Bytes Exchange(RadioModel& radio, const Bytes& frame, RadioModel::Clock::time_point now) {
    radio.Receive(frame, now);
    return radio.TakeOutput();
}

Bytes Exchange(RadioModel& radio, const Bytes& frame) {
    return Exchange(radio, frame, RadioModel::Clock::now());
}

// 146.25000 MHz as a packed-BCD point: the little-endian word 0x14625000.
const Bytes kFreq14625000{0x00, 0x50, 0x62, 0x14};

// Builds 'W', command, sub, data count, data. The count is taken before the insertion grows the
// vector, so it covers the data alone: Frame(0x20, 0x11, {0x34, 0x12}) gives 57 20 11 02 34 12.
// Being one byte, it limits the data to 255 bytes.
Bytes Frame(std::uint8_t cmd, std::uint8_t sub, Bytes data = {}) {
    data.insert(data.begin(), {'W', cmd, sub, static_cast<std::uint8_t>(data.size())});
    return data;
}

// One request and the exact answer to it; an empty reply demands silence.
struct FrameCase {
    const char* name;
    Bytes frame;
    Bytes reply;
};

class FrameKinds : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameKinds, AnswersAsTheFirmwareDoes) {
    RadioModel radio;
    // Marks the cells the block reads look at: 0xA0 to 0xA7 from 0xF400, then the two neighbours
    // across the top of memory.
    for (int i = 0; i < 8; ++i) radio.Memory()[0xF400 + i] = static_cast<std::uint8_t>(0xA0 + i);
    radio.Memory()[0xFFFF] = 0x5A;
    radio.Memory()[0x0000] = 0xC3;
    EXPECT_EQ(Exchange(radio, GetParam().frame), GetParam().reply);
    // Malformed frames count as received too, even though they get no reply.
    EXPECT_EQ(radio.FramesReceived(), 1);
}

// Addresses travel low byte first: 00 F4 08 asks for eight bytes at 0xF400, and the reply repeats
// the address before the data. Two bytes read from 0xFFFF come from 0xFFFF and 0x0000. The
// malformed frames match their own count byte but lack an address byte or the read count.
INSTANTIATE_TEST_SUITE_P(
    RadioModel, FrameKinds,
    testing::Values(
        FrameCase{"Probe", {'W', 0x00, 0x00, 0x00}, kAck},
        FrameCase{"BlockRead",
                  {'W', 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x08},
                  {'R', 0xFF, 0x00, 0xF4, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}},
        FrameCase{"BlockReadAcrossTheTopWraps",
                  {'W', 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0x02},
                  {'R', 0xFF, 0xFF, 0xFF, 0x5A, 0xC3}},
        FrameCase{
            "BlockReadWithoutCountIsMalformed", {'W', 0xFF, 0xFF, 0x02, 0x00, 0xF4}, kNoReply},
        FrameCase{"MemoryWrite", {'W', 0xFF, 0x00, 0x04, 0x10, 0xF4, 0x01, 0x02}, kAck},
        FrameCase{"MemoryWriteWithoutAddressIsMalformed", {'W', 0xFF, 0x00, 0x01, 0x10}, kNoReply},
        FrameCase{"FrequencySetting", Frame(0x40, 0x00, kFreq14625000), kAck},
        FrameCase{"TableSetting", Frame(0x20, 0x11, {0x34, 0x12}), kAck},
        FrameCase{"TestStart", Frame(0x41, 0xFD, {0x00}), kAck},
        FrameCase{"PttEnd", Frame(0x40, 0xFE, {0xFF}), kAck},
        FrameCase{"QueryOutsideTestModeGetsTheBareAck", Frame(0x42, 0x21), kAck},
        FrameCase{"UnknownCommandIsConfirmed", Frame(0x55, 0x01, {0x01, 0x02}), kAck},
        FrameCase{"UnknownMemorySubIsConfirmed", Frame(0xFF, 0x07), kAck}),
    dptest::CaseName{});

TEST(RadioModelMemory, WriteStoresTheBytesAtTheAddress) {
    RadioModel radio;
    // The count 0x0A is two address bytes plus eight data bytes, which land at 0xF7F8 to 0xF7FF;
    // the cells on both sides must stay zero.
    ASSERT_EQ(Exchange(radio, {'W', 0xFF, 0x00, 0x0A, 0xF8, 0xF7, 1, 2, 3, 4, 5, 6, 7, 8}), kAck);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(radio.Memory()[0xF7F8 + i], i + 1);
    EXPECT_EQ(radio.Memory()[0xF800], 0);
    EXPECT_EQ(radio.Memory()[0xF7F7], 0);
}

// Three bytes from 0xFFFE: the address wraps after 0xFFFF instead of running past the end of the
// memory.
TEST(RadioModelMemory, WriteAcrossTheTopContinuesAtZero) {
    RadioModel radio;
    ASSERT_EQ(Exchange(radio, {'W', 0xFF, 0x00, 0x05, 0xFE, 0xFF, 0x11, 0x22, 0x33}), kAck);
    EXPECT_EQ(radio.Memory()[0xFFFE], 0x11);
    EXPECT_EQ(radio.Memory()[0xFFFF], 0x22);
    EXPECT_EQ(radio.Memory()[0x0000], 0x33);
}

// The cells checked are 0x0010, where the lone address byte would point if taken as the low half,
// and 0x0000.
TEST(RadioModelMemory, MalformedWriteChangesNothing) {
    RadioModel radio;
    Exchange(radio, {'W', 0xFF, 0x00, 0x01, 0x10});
    EXPECT_EQ(radio.Memory()[0x0010], 0);
    EXPECT_EQ(radio.Memory()[0x0000], 0);
}

TEST(RadioModelMemory, ReadReturnsWhatWasWritten) {
    RadioModel radio;
    Exchange(radio, {'W', 0xFF, 0x00, 0x0A, 0xE8, 0xFC, 9, 8, 7, 6, 5, 4, 3, 2});
    EXPECT_EQ(Exchange(radio, {'W', 0xFF, 0xFF, 0x03, 0xE8, 0xFC, 0x08}),
              (Bytes{'R', 0xFF, 0xE8, 0xFC, 9, 8, 7, 6, 5, 4, 3, 2}));
}

// Sub 0x00 carries the frequency, 0x0E the side and 0x0F the bandwidth, while 0xFD with 0x00
// starts the test mode named by the command byte.
TEST(RadioModelTestMode, KeepsModeFrequencySideBandwidthAndSettings) {
    RadioModel radio;
    Exchange(radio, Frame(0x42, 0x00, kFreq14625000));
    Exchange(radio, Frame(0x42, 0x0E, {0x01}));
    Exchange(radio, Frame(0x42, 0x0F, {0xFF}));
    Exchange(radio, Frame(0x42, 0xFD, {0x00}));
    Exchange(radio, Frame(0x20, 0x11, {0x34, 0x12}));
    // Replaces the value just sent for the same command and sub.
    Exchange(radio, Frame(0x20, 0x11, {0x78, 0x56}));

    const auto& state = radio.State();
    EXPECT_EQ(state.mode, 0x42);
    EXPECT_FALSE(state.ptt);
    EXPECT_THAT(state.freq, testing::ElementsAreArray(kFreq14625000));
    EXPECT_EQ(state.side, 0x01);
    EXPECT_EQ(state.bandwidth, 0xFF);
    ASSERT_NE(radio.LastSetting(0x20, 0x11), nullptr);
    EXPECT_EQ(*radio.LastSetting(0x20, 0x11), (Bytes{0x78, 0x56}));
    // The lookup needs both keys to match; a pair that was never sent gives a null pointer.
    EXPECT_EQ(radio.LastSetting(0x20, 0x12), nullptr);
    EXPECT_EQ(radio.LastSetting(0x30, 0x11), nullptr);
}

// One radio runs through the steps in order, so each row gives the state left by that frame and
// the ones before it. Sub 0xFE is PTT and 0xFD the test, with 0x00 for start and 0xFF for end; an
// end returns the mode to 0.
TEST(RadioModelTestMode, StartAndEndOfPttAndTest) {
    struct Step {
        Bytes frame;
        std::uint8_t mode;
        bool ptt;
    };
    const std::vector<Step> steps{
        {Frame(0x40, 0xFE, {0x00}), 0x40, true},   // PTT start
        {Frame(0x41, 0xFD, {0xFF}), 0x40, true},   // an end for another mode changes nothing
        {Frame(0x40, 0xFE, {0x7F}), 0x40, true},   // neither start nor end
        {Frame(0x40, 0xFE, {0xFF}), 0x00, false},  // PTT end
        {Frame(0x30, 0xFD, {0x00}), 0x30, false},  // test start
        {Frame(0x30, 0xFD, {}), 0x30, false},      // no data: no change
        {Frame(0x30, 0xFD, {0xFF}), 0x00, false},  // test end
    };
    RadioModel radio;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Exchange(radio, steps[i].frame), kAck);
        EXPECT_EQ(radio.State().mode, steps[i].mode);
        EXPECT_EQ(radio.State().ptt, steps[i].ptt);
    }
}

TEST(RadioModelTestMode, MemoryFramesAreNoSettings) {
    RadioModel radio;
    Exchange(radio, {'W', 0xFF, 0x00, 0x03, 0x00, 0xF4, 0x01});
    EXPECT_EQ(radio.LastSetting(0xFF, 0x00), nullptr);
    EXPECT_TRUE(radio.State().settings.empty());
}

// Helpers and test body share one radio, so a test can change the signal level before or after
// StartMeasuring.
class RadioModelMeasurement : public testing::Test {
protected:
    // Puts the radio into the measuring state of the SQL and RSSI pages.
    void StartMeasuring(std::uint8_t side, std::uint8_t bandwidth) {
        Exchange(radio, Frame(0x42, 0x00, kFreq14625000));
        Exchange(radio, Frame(0x42, 0x0E, {side}));
        Exchange(radio, Frame(0x42, 0x0F, {bandwidth}));
        Exchange(radio, Frame(0x42, 0xFD, {0x00}));
    }
    // The reading of a 'V' reply, or -1 when the reply is not one.
    int Query(std::uint8_t sub) {
        const Bytes reply = Exchange(radio, Frame(0x42, sub));
        // A bare acknowledgement has four bytes and fails on the size, before the bytes are
        // indexed.
        if (reply.size() != 6 || reply[0] != 'V' || reply[1] != 0x42 || reply[2] != sub ||
            reply[3] != 0x02) {
            return -1;
        }
        // Low byte first: 0x34 0x12 reads as 0x1234. The shift binds tighter than the or.
        return reply[4] | reply[5] << 8;
    }
    RadioModel radio;
};

TEST_F(RadioModelMeasurement, ReadingsFollowTheReceiverSetup) {
    radio.SetSignalLevel(80);
    StartMeasuring(0x00, 0x00);
    const sim::ReceiverSetup setup{14625000, 0x00, 0x00, 80};
    EXPECT_EQ(Query(0x21), sim::SquelchReading(setup));
    EXPECT_EQ(Query(0x22), sim::RssiReading(setup));
    // If both readings were equal, a radio that mixed up 0x21 and 0x22 would pass the two checks
    // above.
    EXPECT_NE(sim::SquelchReading(setup), sim::RssiReading(setup));
}

// A reading needs a signal and a running test that is not PTT. The conditions are taken away in
// turn, and the level may change while the test runs.
TEST_F(RadioModelMeasurement, WithoutSignalOrTestModeOnlyTheAckComes) {
    StartMeasuring(0x00, 0x00);
    radio.SetSignalLevel(0);
    EXPECT_EQ(Exchange(radio, Frame(0x42, 0x21)), kAck);
    radio.SetSignalLevel(10);
    EXPECT_NE(Query(0x21), -1);
    Exchange(radio, Frame(0x42, 0xFD, {0xFF}));
    EXPECT_EQ(Exchange(radio, Frame(0x42, 0x22)), kAck);
    Exchange(radio, Frame(0x42, 0xFE, {0x00}));  // transmitting is no measuring
    EXPECT_EQ(Exchange(radio, Frame(0x42, 0x22)), kAck);
}

// Signal and test mode are in place, so the data byte alone turns the query into a setting.
TEST_F(RadioModelMeasurement, QueryWithDataIsASetting) {
    radio.SetSignalLevel(10);
    StartMeasuring(0x00, 0x00);
    EXPECT_EQ(Exchange(radio, Frame(0x42, 0x21, {0x01})), kAck);
    ASSERT_NE(radio.LastSetting(0x42, 0x21), nullptr);
}

TEST_F(RadioModelMeasurement, SignalLevelIsClamped) {
    radio.SetSignalLevel(-5);
    EXPECT_EQ(radio.SignalLevel(), 0);
    radio.SetSignalLevel(100000);
    EXPECT_EQ(radio.SignalLevel(), RadioModel::kMaxSignalLevel);
}

TEST(Readings, DecodeThePackedBcdWord) {
    EXPECT_EQ(sim::DecodeBcdFrequency({0x00, 0x50, 0x62, 0x14}), 14625000u);
    EXPECT_EQ(sim::DecodeBcdFrequency({0x99, 0x99, 0x99, 0x99}), 99999999u);
    EXPECT_EQ(sim::DecodeBcdFrequency({0x0F, 0x00, 0x00, 0x00}), 15u);  // not BCD, still bounded
}

// Walks through the signal levels from 0 to the maximum for the four pairs of side and bandwidth.
// Equal neighbours fail too, so no two levels of a pair may share a reading.
TEST(Readings, StrongerSignalReadsHigherAndStaysIn14Bits) {
    for (std::uint8_t side : {0, 1}) {
        for (std::uint8_t bw : {0x00, 0xFF}) {
            // Lies below 0, so that a reading of 0 at level 0 passes.
            int lastSquelch = -1;
            int lastRssi = -1;
            for (int level = 0; level <= RadioModel::kMaxSignalLevel; ++level) {
                const sim::ReceiverSetup setup{99999999, side, bw, level};
                const int squelch = sim::SquelchReading(setup);
                const int rssi = sim::RssiReading(setup);
                ASSERT_GT(squelch, lastSquelch) << level;
                ASSERT_GT(rssi, lastRssi) << level;
                ASSERT_LE(squelch, sim::kMaxReading);
                ASSERT_LE(rssi, sim::kMaxReading);
                lastSquelch = squelch;
                lastRssi = rssi;
            }
        }
    }
}

// Each variant differs from wideLeft in one field, so an unequal reading can be put down to that
// field.
TEST(Readings, SideAndBandwidthShiftTheSquelchReading) {
    const sim::ReceiverSetup wideLeft{14625000, 0, 0x00, 40};
    sim::ReceiverSetup narrow = wideLeft;
    narrow.bandwidth = 0xFF;
    sim::ReceiverSetup right = wideLeft;
    right.side = 1;
    EXPECT_NE(sim::SquelchReading(wideLeft), sim::SquelchReading(narrow));
    EXPECT_NE(sim::SquelchReading(wideLeft), sim::SquelchReading(right));
    EXPECT_NE(sim::RssiReading(wideLeft), sim::RssiReading(right));
}

TEST(RadioModelFraming, StrayBytesBeforeAFrameAreSkipped) {
    RadioModel radio;
    EXPECT_EQ(Exchange(radio, {0x00, 0x06, 0xFF, 'W', 0x00, 0x00, 0x00}), kAck);
    EXPECT_EQ(radio.FramesReceived(), 1);
}

TEST(RadioModelFraming, FrameSplitAcrossReceivesIsAnswered) {
    RadioModel radio;
    const auto t0 = RadioModel::Clock::now();
    const Bytes frame{'W', 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x08};
    Bytes reply;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Bytes come 40 ms apart, 240 ms in all, yet the frame survives: the 50 ms limit runs from
        // the last byte, not from the first.
        const Bytes out = Exchange(radio, {frame[i]}, t0 + std::chrono::milliseconds(40 * i));
        reply.insert(reply.end(), out.begin(), out.end());
    }
    EXPECT_EQ(reply.size(), 12u);
}

TEST(RadioModelFraming, HalfFrameIsDroppedAfterSilence) {
    RadioModel radio;
    const auto t0 = RadioModel::Clock::now();
    EXPECT_EQ(Exchange(radio, {'W', 0x40, 0x00, 0x04, 0x01}, t0), kNoReply);
    // The rest of a frame would complete it; after 50 ms it starts afresh instead.
    EXPECT_EQ(Exchange(radio, {'W', 0x00, 0x00, 0x00}, t0 + 51ms), kAck);
    EXPECT_EQ(radio.FramesReceived(), 1);
    // Had the half frame been kept, the first three bytes of the probe would have filled up its
    // frequency.
    EXPECT_EQ(radio.State().freq, (std::array<std::uint8_t, 4>{}));
    EXPECT_THAT(radio.Trace(), testing::Contains(testing::HasSubstr("dropped")));
}

TEST(RadioModelFraming, HalfFrameIsKeptWithinTheTimeout) {
    RadioModel radio;
    const auto t0 = RadioModel::Clock::now();
    Exchange(radio, {'W', 0x40, 0x00, 0x04, 0x00, 0x50}, t0);
    // One millisecond inside the limit, so the last two frequency bytes still join the first two.
    EXPECT_EQ(Exchange(radio, {0x62, 0x14}, t0 + 49ms), kAck);
    EXPECT_THAT(radio.State().freq, testing::ElementsAreArray(kFreq14625000));
}

TEST(RadioModelFraming, PassingTimeAloneDropsTheHalfFrame) {
    RadioModel radio;
    const auto t0 = RadioModel::Clock::now();
    Exchange(radio, {'W', 0x40}, t0);
    // No bytes, just a later time: this call lets the limit run out.
    radio.Receive({}, t0 + 60ms);
    // Joined to the old 'W' 0x40 these would make a complete frame without data and earn an
    // acknowledgement.
    EXPECT_EQ(Exchange(radio, {0x00, 0x00}, t0 + 61ms), kNoReply);  // stray now
    EXPECT_EQ(radio.FramesReceived(), 0);
}

// A silent radio still logs the frame; the dash after the arrow stands for no reply.
TEST(RadioModelFraming, TraceShowsFrameAndReply) {
    RadioModel radio(RadioModel::Faults{.silent = true});
    RadioModel answering;
    Exchange(answering, {'W', 0x00, 0x00, 0x00});
    Exchange(radio, {'W', 0x00, 0x00, 0x00});
    EXPECT_THAT(answering.Trace(), testing::ElementsAre("57 00 00 00 -> 06 41 43 4B"));
    EXPECT_THAT(radio.Trace(), testing::ElementsAre("57 00 00 00 -> -"));
}

TEST(RadioModelFaults, SilentRadioAnswersAndDoesNothing) {
    RadioModel radio(RadioModel::Faults{.silent = true});
    EXPECT_EQ(Exchange(radio, {'W', 0x00, 0x00, 0x00}), kNoReply);
    EXPECT_EQ(Exchange(radio, {'W', 0xFF, 0x00, 0x03, 0x00, 0xF4, 0x01}), kNoReply);
    EXPECT_EQ(radio.Memory()[0xF400], 0);
    // Both frames are counted although the write was not carried out.
    EXPECT_EQ(radio.FramesReceived(), 2);
}

TEST(RadioModelFaults, ShortRepliesLackTheLastByte) {
    RadioModel radio(RadioModel::Faults{.shortReplies = true});
    // Gives the last byte of the block a value of its own, so that its absence can be seen.
    radio.Memory()[0xF407] = 0x77;
    const Bytes reply = Exchange(radio, {'W', 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x08});
    EXPECT_EQ(reply.size(), 11u);
    EXPECT_THAT(reply, testing::Not(testing::Contains(0x77)));
    EXPECT_EQ(Exchange(radio, {'W', 0x00, 0x00, 0x00}), kAck);  // acknowledgements are whole
}

TEST(RadioModelFaults, EveryKthAcknowledgementIsWrong) {
    RadioModel radio(RadioModel::Faults{.corruptAckEvery = 3});
    std::vector<bool> good;
    for (int i = 0; i < 7; ++i) {
        const Bytes reply = Exchange(radio, {'W', 0x00, 0x00, 0x00});
        ASSERT_EQ(reply.size(), 4u);
        good.push_back(reply == kAck);
    }
    // With a period of 3, numbers 3 and 6 of the seven are wrong.
    EXPECT_THAT(good, testing::ElementsAre(true, true, false, true, true, false, true));
}

TEST(RadioModelFaults, StopsAfterNFrames) {
    RadioModel radio(RadioModel::Faults{.stopAfter = 2});
    EXPECT_EQ(Exchange(radio, {'W', 0x00, 0x00, 0x00}), kAck);
    EXPECT_EQ(Exchange(radio, {'W', 0xFF, 0x00, 0x03, 0x00, 0xF4, 0x01}), kAck);
    // The third frame is past the limit, so it is neither answered nor written.
    EXPECT_EQ(Exchange(radio, {'W', 0xFF, 0x00, 0x03, 0x01, 0xF4, 0x02}), kNoReply);
    EXPECT_EQ(Exchange(radio, {'W', 0x00, 0x00, 0x00}), kNoReply);
    EXPECT_EQ(radio.Memory()[0xF400], 0x01);
    EXPECT_EQ(radio.Memory()[0xF401], 0x00);
}

TEST(RadioModelFaults, AWriteAtTheLostAddressIsAcknowledgedButNotKept) {
    RadioModel radio(RadioModel::Faults{.lostWriteAt = 0xF420});
    // Loses the whole frame and not just the byte at 0xF420: 0xF421 stays zero as well.
    EXPECT_EQ(Exchange(radio, {'W', 0xFF, 0x00, 0x04, 0x20, 0xF4, 0x11, 0x22}), kAck);
    EXPECT_EQ(Exchange(radio, {'W', 0xFF, 0x00, 0x04, 0x1E, 0xF4, 0x33, 0x44}), kAck);
    EXPECT_EQ(Exchange(radio, {'W', 0xFF, 0x00, 0x03, 0x22, 0xF4, 0x55}), kAck);
    // Only the write addressed at 0xF420 is lost; one that runs over it from below is kept.
    EXPECT_EQ(radio.Memory()[0xF41E], 0x33);
    EXPECT_EQ(radio.Memory()[0xF41F], 0x44);
    EXPECT_EQ(radio.Memory()[0xF420], 0x00);
    EXPECT_EQ(radio.Memory()[0xF421], 0x00);
    EXPECT_EQ(radio.Memory()[0xF422], 0x55);
}

}  // namespace

namespace {

// Each line fault hits only the frames it names, and the frame is carried out all the same.
TEST(RadioModelFaults, LineFaultsHitTheirFramesOnly) {
    // Frame numbers start at 1. Here 1 is the PTT start, 2 the PTT end and 3 to 5 the same read; 5
    // has no fault, so the plain reply is seen again.
    RadioModel radio(
        RadioModel::Faults{.nakAt = {1}, .muteAt = {2}, .strayBeforeAt = {3}, .strayAfterAt = {4}});
    radio.Memory()[0xF400] = 0x11;
    const Bytes start{'W', 0x40, 0xFE, 0x01, 0x00};
    const Bytes read{'W', 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x01};
    const Bytes reply{'R', 0xFF, 0x00, 0xF4, 0x11};
    const Bytes stray(sim::kStrayBytes.begin(), sim::kStrayBytes.end());
    EXPECT_EQ(Exchange(radio, start),
              Bytes(sim::kNegativeAcknowledgement.begin(), sim::kNegativeAcknowledgement.end()));
    EXPECT_EQ(radio.State().mode, 0x40);  // refused, but carried out
    // Nothing comes back, but the mode drops to 0, so the end was carried out.
    EXPECT_EQ(Exchange(radio, {'W', 0x40, 0xFE, 0x01, 0xFF}), kNoReply);
    EXPECT_EQ(radio.State().mode, 0);
    Bytes before = stray;
    before.insert(before.end(), reply.begin(), reply.end());
    EXPECT_EQ(Exchange(radio, read), before);
    Bytes after = reply;
    after.insert(after.end(), stray.begin(), stray.end());
    EXPECT_EQ(Exchange(radio, read), after);
    EXPECT_EQ(Exchange(radio, read), reply);
}

TEST(RadioModelFaults, StrayBytesBeforeEveryKthAnswer) {
    RadioModel radio(RadioModel::Faults{.strayBeforeEvery = 2});
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 4; ++i) sizes.push_back(Exchange(radio, {'W', 0x00, 0x00, 0x00}).size());
    // Three stray bytes precede the second and the fourth acknowledgement: 3 + 4 = 7.
    EXPECT_THAT(sizes, testing::ElementsAre(4u, 7u, 4u, 7u));
}

}  // namespace
