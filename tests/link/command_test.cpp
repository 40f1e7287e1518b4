// SPDX-License-Identifier: GPL-3.0-or-later
// The command layer against the in-process virtual radio: exact frames on the wire, the
// resulting LinkStatus and CurrentMode, and what the technician sees (Prompt, PTT, messages).
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/Command.h"
#include "sim/Readings.h"
#include "tests/support/RadioRig.h"
#include "tests/support/ScriptedPort.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using dptest::Frame;

// Checks the command layer byte by byte against the simulated radio behind the rig's port. A send
// passes the mode check, purges and writes through `port`, which logs each frame in `writes`, and
// the model's answer decides the status, the mode in `link` and the texts in `ui`. Tests that need
// an active mode call StartPtt first, which also clears the logs so that later expectations see
// only the test's own traffic. The last test needs no model and feeds scripted replies to
// QueryMeasurement.
const std::string kBusy = "……";
const std::string kConflictPrefix = "请先结束PTT或开始命令: ";

// Builds a record whose `len` is the number of bytes listed, so {0x10, 0xF4, 0xAB, 0xCD} gives len
// 4. The list must fit in `record.data`, as the copy has no bound of its own. A test that needs a
// length that disagrees with the data sets `len` afterwards.
dp::CommandRecord Record(std::uint8_t cmd, std::uint8_t sub,
                         std::initializer_list<std::uint8_t> data) {
    dp::CommandRecord record{cmd, sub, static_cast<std::uint8_t>(data.size()), {}};
    std::copy(data.begin(), data.end(), record.data.begin());
    return record;
}

class CommandTest : public ::testing::Test, protected dptest::RadioRig {
protected:
    // The multipliers 7 and 13 are odd, so neighbouring bytes differ and a read from a shifted
    // offset shows up in the frame. FreqBlock begins 0x01, 0x08, 0x0F; ParamImage[0xF520] is 0xA5
    // and the byte after it 0xB2, since only the low eight bits are kept.
    void SetUp() override {
        // Recognisable, position-dependent buffer contents.
        for (std::size_t i = 0; i < data.FreqBlock.size(); ++i)
            data.FreqBlock[i] = static_cast<std::uint8_t>(i * 7 + 1);
        for (std::size_t i = 0; i < data.ParamImage.size(); ++i)
            data.ParamImage[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }

    // Puts the radio (and the link state) into `cmd`'s PTT mode through the command layer.
    void StartPtt(std::uint8_t cmd) {
        // The ASSERTs stop this helper before the history is cleared, so the logs of a failed
        // start are kept.
        ASSERT_EQ(dp::SendPttStart(radio, cmd), dp::kLinkOk);
        ASSERT_EQ(link.CurrentMode, cmd);
        ForgetHistory();
    }

    // Clears only the logs. The active mode, the PTT text, the last prompt and the purge counter
    // stay, so a purge count read later still includes the one made by StartPtt.
    void ForgetHistory() {
        port->writes.clear();
        ui.prompts.clear();
        ui.messages.clear();
    }
};

TEST_F(CommandTest, PttStartGoesOutAsOneFrameAndEntersTheMode) {
    EXPECT_EQ(dp::SendPttStart(radio, 0x40), dp::kLinkOk);
    // The layout of a frame: 'W', cmd, sub, the number of data bytes, then the data. A first data
    // byte of 0x00 under sub 0xFE means start.
    EXPECT_EQ(port->writes, (std::vector<Bytes>{{'W', 0x40, 0xFE, 0x01, 0x00}}));
    EXPECT_EQ(port->purges, 1);
    EXPECT_EQ(link.LinkStatus, dp::kLinkOk);
    EXPECT_EQ(link.CurrentMode, 0x40);
    EXPECT_EQ(ui.ptt, "Power");
    EXPECT_EQ(ui.prompts, (std::vector<std::string>{kBusy, "Complete"}));
    EXPECT_TRUE(ui.messages.empty());
    // The radio's own view of the mode, checked apart from `link.CurrentMode`, which is the
    // computer's record of it.
    EXPECT_EQ(model.State().mode, 0x40);
}

// One builder call and the frame it must produce. The frame is a function of the buffers, so it is
// worked out from their contents when the case runs instead of being written down as fixed bytes.
struct BuilderCase {
    const char* name;
    std::function<dp::LinkStatusCode(dp::Radio&)> send;
    std::function<Bytes(const dp::CalibData&)> expectedFrame;
};

TEST_F(CommandTest, EveryBuilderSendsItsRecord) {
    // The modulo repeats the wrap rule the builders must follow: FreqBlock offsets wrap at 4096
    // and ParamImage addresses at 65536.
    const auto fb = [](const dp::CalibData& d, std::size_t at) { return d.FreqBlock[at % 4096]; };
    const auto pi = [](const dp::CalibData& d, std::size_t at) { return d.ParamImage[at % 65536]; };
    const BuilderCase cases[] = {
        {"freq", [](dp::Radio& r) { return dp::SendFreqRecord(r, 0x41, 0x0120); },
         [&](const dp::CalibData& d) {
             return Frame(0x41, 0x00, {fb(d, 0x120), fb(d, 0x121), fb(d, 0x122), fb(d, 0x123)});
         }},
        {"freq at the end of FreqBlock wraps to its start",
         [](dp::Radio& r) { return dp::SendFreqRecord(r, 0x40, 0x0FFE); },
         [&](const dp::CalibData& d) {
             // Offset 0x0FFE leaves two bytes before the end of the 4096-byte block, so the other
             // two come from offsets 0 and 1.
             return Frame(0x40, 0x00, {fb(d, 0xFFE), fb(d, 0xFFF), fb(d, 0), fb(d, 1)});
         }},
        {"freq offset past FreqBlock stays inside it",
         [](dp::Radio& r) { return dp::SendFreqRecord(r, 0x40, 0xFFFF); },
         [&](const dp::CalibData& d) {
             // 0xFFFF modulo 4096 is 0xFFF, the last byte of the block; the next three offsets
             // wrap to 0, 1 and 2.
             return Frame(0x40, 0x00, {fb(d, 0xFFF), fb(d, 0), fb(d, 1), fb(d, 2)});
         }},
        {"side", [](dp::Radio& r) { return dp::SendSideRecord(r, 0x42, 1); },
         [](const dp::CalibData&) { return Frame(0x42, 0x0E, {0x01}); }},
        {"bandwidth", [](dp::Radio& r) { return dp::SendBandwidthRecord(r, 0x42, 0xFF); },
         [](const dp::CalibData&) { return Frame(0x42, 0x0F, {0xFF}); }},
        {"test start", [](dp::Radio& r) { return dp::SendTestRecord(r, 0x30, 0x00); },
         [](const dp::CalibData&) { return Frame(0x30, 0xFD, {0x00}); }},
        {"ptt start", [](dp::Radio& r) { return dp::SendPttStart(r, 0x20); },
         [](const dp::CalibData&) { return Frame(0x20, 0xFE, {0x00}); }},
        {"ptt end", [](dp::Radio& r) { return dp::SendPttEnd(r, 0x20); },
         [](const dp::CalibData&) { return Frame(0x20, 0xFE, {0xFF}); }},
        {"image", [](dp::Radio& r) { return dp::SendImageRecord(r, 0x20, 0x11, 2, 0xF520); },
         [&](const dp::CalibData& d) {
             return Frame(0x20, 0x11, {pi(d, 0xF520), pi(d, 0xF521)});
         }},
        {"image at 0xFFFF wraps to address 0",
         [](dp::Radio& r) { return dp::SendImageRecord(r, 0x30, 0x13, 2, 0xFFFF); },
         [&](const dp::CalibData& d) {
             // The second address would be 0x10000, which wraps to 0 in the 65536-byte image.
             return Frame(0x30, 0x13, {pi(d, 0xFFFF), pi(d, 0)});
         }},
        {"image without data",
         [](dp::Radio& r) { return dp::SendImageRecord(r, 0x41, 0x20, 0, 0x10); },
         [](const dp::CalibData&) { return Frame(0x41, 0x20, {}); }},
        {"freq block field",
         [](dp::Radio& r) { return dp::SendFreqBlockRecord(r, 0x20, 0x01, 2, 0x0FC0); },
         [&](const dp::CalibData& d) {
             return Frame(0x20, 0x01, {fb(d, 0xFC0), fb(d, 0xFC1)});
         }},
    };
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed between cases because the start records leave their mode active: after "test
        // start" sets 0x30, the 0x20 record of "ptt start" would be refused as a conflict.
        link.CurrentMode = 0;
        port->writes.clear();
        EXPECT_EQ(c.send(radio), dp::kLinkOk);
        EXPECT_EQ(port->writes, (std::vector<Bytes>{c.expectedFrame(data)}));
        EXPECT_EQ(ui.prompt, "Complete");
    }
}

TEST_F(CommandTest, NoPortAsksForOneAndSendsNothing) {
    StartPtt(0x40);
    // The rig's `port` still refers to the old port object, so its log can show that nothing was
    // written.
    link.SetPort(nullptr);
    EXPECT_EQ(dp::SendPttEnd(radio, 0x40), dp::kLinkNoPort);
    EXPECT_EQ(link.LinkStatus, dp::kLinkNoPort);
    EXPECT_EQ(ui.prompts, (std::vector<std::string>{kBusy, "Please select port"}));
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(link.CurrentMode, 0x40);  // nothing reached the radio, so its mode stands
    EXPECT_EQ(ui.ptt, "Power");
}

TEST_F(CommandTest, PortThatFailedToOpenEndsAsCommunicationError) {
    StartPtt(0x40);
    // A port object that is not usable is treated differently from no port at all: the send counts
    // as a failed exchange, so the mode and the PTT text are cleared instead of kept.
    link.SetPort(dp::InvalidSerialPort());
    EXPECT_EQ(dp::SendPttEnd(radio, 0x40), dp::kLinkCommError);
    EXPECT_EQ(link.LinkStatus, dp::kLinkCommError);
    EXPECT_EQ(ui.prompts, (std::vector<std::string>{kBusy, "Communication error"}));
    EXPECT_EQ(link.CurrentMode, 0);
    EXPECT_EQ(ui.ptt, "");
}

TEST_F(CommandTest, EndRecordOfTheActiveModePassesAndClearsIt) {
    StartPtt(0x40);
    EXPECT_EQ(dp::SendPttEnd(radio, 0x40), dp::kLinkOk);
    EXPECT_EQ(port->writes, (std::vector<Bytes>{Frame(0x40, 0xFE, {0xFF})}));
    EXPECT_EQ(link.CurrentMode, 0);
    EXPECT_EQ(ui.ptt, "");
    EXPECT_TRUE(ui.messages.empty());
    // The end frame reached the radio too, so both sides agree that no mode is active.
    EXPECT_EQ(model.State().mode, 0);
}

TEST_F(CommandTest, RecordsOfTheActiveModePassAndKeepIt) {
    StartPtt(0x40);
    // Sends one byte of ParamImage. Cmd 0x40 matches the active mode, and sub 0x22 neither starts
    // nor ends one, so the mode stays.
    EXPECT_EQ(dp::SendImageRecord(radio, 0x40, 0x22, 1, 0xF400), dp::kLinkOk);
    EXPECT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(link.CurrentMode, 0x40);
    EXPECT_EQ(ui.ptt, "Power");
}

TEST_F(CommandTest, StartOfAnotherModeIsRefusedWithNothingWritten) {
    StartPtt(0x40);
    EXPECT_EQ(dp::SendTestRecord(radio, 0x42, 0x00), dp::kLinkModeConflict);
    EXPECT_EQ(link.LinkStatus, dp::kLinkModeConflict);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(port->purges, 1);  // only the one of StartPtt: the port was not touched
    EXPECT_EQ(ui.messages, (std::vector<std::string>{kConflictPrefix + "Power"}));
    // A refusal leaves the busy text as the last prompt; neither "Complete" nor an error follows
    // it.
    EXPECT_EQ(ui.prompts, (std::vector<std::string>{kBusy}));
    EXPECT_EQ(link.CurrentMode, 0x40);
    EXPECT_EQ(ui.ptt, "Power");
    EXPECT_EQ(model.State().mode, 0x40);
}

TEST_F(CommandTest, ConflictWithAnUnnamedModeShowsAnEmptyName) {
    // Set directly, because the check reads only the link state and 0x55 has no entry among the
    // mode names.
    link.CurrentMode = 0x55;
    EXPECT_FALSE(dp::CheckModeConflict(radio, 0x40));
    EXPECT_EQ(ui.messages, (std::vector<std::string>{kConflictPrefix}));
}

TEST_F(CommandTest, ModeCheckTable) {
    struct Case {
        std::uint8_t active;
        std::uint8_t cmd;
        bool passes;
    };
    // A record passes when no mode is active or when its cmd equals the active one. The last two
    // rows show that neither 0xFF, the cmd of a memory write on the wire, nor 0x00 is exempt from
    // the rule.
    const Case cases[] = {
        {0x00, 0x42, true}, {0x40, 0x40, true},  {0x40, 0x42, false},
        {0xFF, 0xFF, true}, {0x20, 0xFF, false}, {0x42, 0x00, false},
    };
    for (const Case& c : cases) {
        // The casts make the message print numbers; a std::uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << "active " << int(c.active) << " cmd " << int(c.cmd));
        link.CurrentMode = c.active;
        ui.messages.clear();
        EXPECT_EQ(dp::CheckModeConflict(radio, c.cmd), c.passes);
        EXPECT_EQ(ui.messages.size(), c.passes ? 0u : 1u);
    }
}

TEST_F(CommandTest, MemoryWriteIsRewrittenInTheCallersRecord) {
    std::vector<dp::CommandRecord> records{Record(0x40, 0xFF, {0x10, 0xF4, 0xAB, 0xCD})};
    EXPECT_EQ(Send(records), dp::kLinkOk);
    EXPECT_EQ(port->writes, (std::vector<Bytes>{Frame(0xFF, 0x00, {0x10, 0xF4, 0xAB, 0xCD})}));
    // The rewrite happens in place: the record that went in as 0x40/0xFF comes back as 0xFF/0x00
    // with its length and data unchanged. A caller that keeps the record must not expect its old
    // cmd in it.
    EXPECT_EQ(records[0].cmd, 0xFF);
    EXPECT_EQ(records[0].sub, 0x00);
    EXPECT_EQ(records[0].len, 4);
    // The first two data bytes are the address, low byte first, so 0x10, 0xF4 is 0xF410. The
    // remaining bytes are stored from there upwards.
    EXPECT_EQ(model.Memory()[0xF410], 0xAB);
    EXPECT_EQ(model.Memory()[0xF411], 0xCD);
}

// The mode check looks at the last record as the caller gave it, before the rewrite.
TEST_F(CommandTest, MemoryWriteIsCheckedUnderItsOriginalCmd) {
    StartPtt(0x41);
    std::vector<dp::CommandRecord> same{Record(0x41, 0xFF, {0x00, 0xF5, 0x01})};
    EXPECT_EQ(Send(same), dp::kLinkOk);
    // The frame left with cmd 0xFF, yet the active mode is still that of the original record.
    EXPECT_EQ(link.CurrentMode, 0x41);

    std::vector<dp::CommandRecord> other{Record(0x40, 0xFF, {0x00, 0xF5, 0x01})};
    EXPECT_EQ(Send(other), dp::kLinkModeConflict);
    EXPECT_EQ(other[0].cmd, 0x40);  // refused before anything was rewritten or sent
    EXPECT_EQ(port->writes.size(), 1u);
}

TEST_F(CommandTest, FailureOnTheSecondOfThreeStopsAndResetsTheMode) {
    struct Case {
        const char* name;
        bool noAnswer;
        int wrongAckOnWrite;
        std::size_t framesWritten;
    };
    // `framesWritten` includes the frame that failed: a wrong answer to frame 2 gives 2, and a
    // silent radio gives 1 because nothing after the first frame is tried.
    const Case cases[] = {
        {"wrong acknowledgement on the second", false, 2, 2},
        {"wrong acknowledgement on the first", false, 1, 1},
        {"silent radio", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.CurrentMode = 0;
        ui.ptt = "";
        // The faults of the previous case must be off here, since StartPtt needs a correct
        // acknowledgement to enter the mode.
        port->noAnswer = false;
        port->wrongAckOnWrite = 0;
        StartPtt(0x40);
        port->noAnswer = c.noAnswer;
        // Set after StartPtt has cleared the log, so 1 and 2 refer to frames of the list below and
        // not to the start frame.
        port->wrongAckOnWrite = c.wrongAckOnWrite;
        // All three records carry cmd 0x40 and pass the mode check. The PTT end in third place is
        // never written in these cases, so the cleared mode below comes from the failure and not
        // from that record.
        std::vector<dp::CommandRecord> records{Record(0x40, 0x00, {0x00, 0x50, 0x34, 0x43}),
                                               Record(0x40, 0x22, {0x80}),
                                               Record(0x40, 0xFE, {0xFF})};
        EXPECT_EQ(Send(records), dp::kLinkCommError);
        EXPECT_EQ(link.LinkStatus, dp::kLinkCommError);
        EXPECT_EQ(port->writes.size(), c.framesWritten);
        EXPECT_EQ(port->writes.front(), Frame(0x40, 0x00, {0x00, 0x50, 0x34, 0x43}));
        EXPECT_EQ(ui.prompts, (std::vector<std::string>{kBusy, "Communication error"}));
        EXPECT_EQ(link.CurrentMode, 0);
        EXPECT_EQ(ui.ptt, "");
    }
}

TEST_F(CommandTest, StaleAcknowledgementIsPurgedBeforeEachFrame) {
    const Bytes probe = Frame(0x00, 0x00);
    // Writing straight to the port leaves the radio's acknowledgement unread.
    ASSERT_EQ(port->Write(probe.data(), probe.size()), probe.size());  // leaves an answer queued
    port->noAnswer = true;
    // If the queued acknowledgement were not purged, it would be taken as the answer to this frame
    // and the send would report success.
    EXPECT_EQ(dp::SendPttStart(radio, 0x40), dp::kLinkCommError);
}

TEST_F(CommandTest, StartFailingOnItsFirstRecordLeavesNoMode) {
    port->wrongAckOnWrite = 1;
    // The list ends in a start record, which would set mode 0x42 if all frames were acknowledged.
    // The failure on the first frame must keep that from happening.
    std::vector<dp::CommandRecord> records{Record(0x42, 0xFD, {0x00}), Record(0x42, 0x0E, {0x01}),
                                           Record(0x42, 0xFD, {0x00})};
    EXPECT_EQ(Send(records), dp::kLinkCommError);
    EXPECT_EQ(link.CurrentMode, 0);
}

TEST_F(CommandTest, StartForACmdWithoutANameSetsTheModeButNoPttText) {
    // An old text is put in first, to show that a start without a name blanks it instead of
    // leaving it.
    ui.ptt = "Power";
    EXPECT_EQ(dp::SendTestRecord(radio, 0x55, 0x00), dp::kLinkOk);
    EXPECT_EQ(link.CurrentMode, 0x55);
    EXPECT_EQ(ui.ptt, "");
}

TEST_F(CommandTest, OnlyTheLastRecordDecides) {
    // A start in the middle of a list changes nothing; the last record passes the check.
    std::vector<dp::CommandRecord> startInMiddle{Record(0x42, 0xFD, {0x00}),
                                                 Record(0x40, 0x22, {0x10})};
    EXPECT_EQ(Send(startInMiddle), dp::kLinkOk);
    EXPECT_EQ(port->writes,
              (std::vector<Bytes>{Frame(0x42, 0xFD, {0x00}), Frame(0x40, 0x22, {0x10})}));
    EXPECT_EQ(link.CurrentMode, 0);
    EXPECT_EQ(ui.ptt, "");

    // Active 0x40: a list ending in a 0x40 record passes though it starts with another cmd...
    StartPtt(0x40);
    std::vector<dp::CommandRecord> endsInActive{Record(0x42, 0x0E, {0x01}),
                                                Record(0x40, 0x22, {0x10})};
    EXPECT_EQ(Send(endsInActive), dp::kLinkOk);
    EXPECT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(link.CurrentMode, 0x40);

    // ...and one ending in another cmd is refused though it starts with the active one.
    ForgetHistory();
    // The PTT end at the front does not free the mode for the start behind it: the check runs
    // once, before any frame goes out, while 0x40 is still active.
    std::vector<dp::CommandRecord> endsInOther{Record(0x40, 0xFE, {0xFF}),
                                               Record(0x42, 0xFD, {0x00})};
    EXPECT_EQ(Send(endsInOther), dp::kLinkModeConflict);
    EXPECT_TRUE(port->writes.empty());
}

// Subs 0xFD and 0xFE share one mode: a first data byte of 0x00 starts it and 0xFF ends it, so a
// test end also clears a mode entered by a PTT start. Other values, an empty record and other subs
// leave it alone, even when their first byte is 0xFF as in the setting case.
TEST_F(CommandTest, ModeTrackingByFirstDataByte) {
    struct Case {
        const char* name;
        dp::CommandRecord record;
        std::uint8_t modeAfter;
        std::string pttAfter;
    };
    // Each case starts in 0x41 "Rx Tuning".
    const Case cases[] = {
        {"test end clears", Record(0x41, 0xFD, {0xFF}), 0x00, ""},
        {"ptt start of the same cmd", Record(0x41, 0xFE, {0x00}), 0x41, "Rx Tuning"},
        {"other first byte changes nothing", Record(0x41, 0xFE, {0x01}), 0x41, "Rx Tuning"},
        {"setting sub changes nothing", Record(0x41, 0x20, {0xFF, 0x00}), 0x41, "Rx Tuning"},
        {"start without data byte changes nothing", Record(0x41, 0xFD, {}), 0x41, "Rx Tuning"},
        {"memory write changes nothing", Record(0x41, 0xFF, {0x00, 0xF4, 0x00}), 0x41, "Rx Tuning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.CurrentMode = 0;
        StartPtt(0x41);
        std::vector<dp::CommandRecord> records{c.record};
        EXPECT_EQ(Send(records), dp::kLinkOk);
        EXPECT_EQ(link.CurrentMode, c.modeAfter);
        EXPECT_EQ(ui.ptt, c.pttAfter);
    }
}

// A count of zero or less succeeds without reading the array, so a null pointer is allowed with
// count 0. The prompt still ends on "Complete", and the active mode is neither checked nor
// changed.
TEST_F(CommandTest, EmptyListSendsNothingAndChangesNothing) {
    StartPtt(0x40);
    EXPECT_EQ(dp::SendCommandRecords(radio, nullptr, 0), dp::kLinkOk);
    dp::CommandRecord unused{};
    EXPECT_EQ(dp::SendCommandRecords(radio, &unused, -1), dp::kLinkOk);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(link.CurrentMode, 0x40);
    EXPECT_EQ(ui.prompt, "Complete");
}

TEST_F(CommandTest, RecordLongerThanItsDataFailsWithoutLeavingTheRecord) {
    dp::CommandRecord tooLong = Record(0x20, 0x11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // One more than the ten data bytes just filled in, so following `len` would read past the
    // record's data.
    tooLong.len = 11;
    std::vector<dp::CommandRecord> records{Record(0x20, 0x10, {0x03}), tooLong};
    EXPECT_EQ(Send(records), dp::kLinkCommError);
    // The length is judged when its record's turn comes and not for the list beforehand, so the
    // valid first record has already gone out.
    EXPECT_EQ(port->writes, (std::vector<Bytes>{Frame(0x20, 0x10, {0x03})}));
}

TEST_F(CommandTest, MeasurementQueryReadsTheRadiosValue) {
    model.SetSignalLevel(120);
    ASSERT_EQ(dp::SendFreqRecord(radio, 0x42, 0x0200), dp::kLinkOk);
    ASSERT_EQ(dp::SendSideRecord(radio, 0x42, 1), dp::kLinkOk);
    ASSERT_EQ(dp::SendTestRecord(radio, 0x42, 0x00), dp::kLinkOk);
    ForgetHistory();
    // Any status other than kLinkOk serves here: a query that wrote its own result would replace
    // it.
    link.LinkStatus = dp::kLinkModeConflict;  // a query must leave it as it was

    // Mirrors what the radio was told: the frequency at offset 0x200, side 1, bandwidth 0 because
    // no bandwidth record was sent, and signal level 120.
    const sim::ReceiverSetup setup{
        sim::DecodeBcdFrequency({data.FreqBlock[0x200], data.FreqBlock[0x201],
                                 data.FreqBlock[0x202], data.FreqBlock[0x203]}),
        1, 0, 120};
    struct Case {
        std::uint8_t sub;
        std::uint16_t expected;
    };
    for (const Case& c :
         {Case{0x21, sim::SquelchReading(setup)}, Case{0x22, sim::RssiReading(setup)}}) {
        SCOPED_TRACE(int(c.sub));
        port->writes.clear();
        const auto reply = dp::QueryMeasurement(*port, 0x42, c.sub);
        ASSERT_TRUE(reply.has_value());
        EXPECT_FALSE(reply->acknowledged);
        EXPECT_EQ(reply->value, c.expected);
        // A query is a frame without data, so its length byte is 0; sub 0x21 asks for the squelch
        // reading and 0x22 for the signal strength.
        EXPECT_EQ(port->writes, (std::vector<Bytes>{Frame(0x42, c.sub)}));
    }
    EXPECT_TRUE(ui.prompts.empty());
    EXPECT_EQ(link.LinkStatus, dp::kLinkModeConflict);
    EXPECT_EQ(link.CurrentMode, 0x42);
}

TEST_F(CommandTest, MeasurementQueryOutsideTheModeIsAcknowledged) {
    // No test start came before this, so the radio only acknowledges the frame. The reply
    // therefore has a value, and `acknowledged` tells the caller not to use it as a reading.
    const auto reply = dp::QueryMeasurement(*port, 0x42, 0x22);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->acknowledged);
}

TEST_F(CommandTest, MeasurementQueryWithoutAnswerGivesNoReading) {
    port->noAnswer = true;
    EXPECT_FALSE(dp::QueryMeasurement(*port, 0x42, 0x21).has_value());
    // An unusable port gives the same empty result as a silent radio; the query has no status code
    // to tell them apart.
    EXPECT_FALSE(dp::QueryMeasurement(*dp::InvalidSerialPort(), 0x42, 0x21).has_value());
}

TEST(MeasurementQuery, ReplyDecoding) {
    struct Case {
        const char* name;
        Bytes reply;
        bool hasReading;
        bool acknowledged;
        std::uint16_t value;
    };
    // A reading takes six bytes: a four-byte header and the value, low byte first, so 0x34, 0x12
    // is 0x1234. An acknowledgement takes four bytes and leaves the value at 0. Replies shorter
    // than these give no result, even if their beginning is right.
    const Case cases[] = {
        {"reading, low byte first", {'V', 0x42, 0x22, 0x02, 0x34, 0x12}, true, false, 0x1234},
        {"acknowledgement", {0x06, 0x41, 0x43, 0x4B}, true, true, 0},
        {"reading cut after one value byte", {'V', 0x42, 0x22, 0x02, 0x34}, false, false, 0},
        {"reply shorter than an acknowledgement", {0x06, 0x41}, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dptest::ScriptedPort port;
        port.replies = {c.reply};
        const auto reply = dp::QueryMeasurement(port, 0x42, 0x22);
        // Fatal on purpose: the lines below read the reply, and a case that expects none leaves
        // the loop body first.
        ASSERT_EQ(reply.has_value(), c.hasReading);
        if (!reply) continue;
        EXPECT_EQ(reply->acknowledged, c.acknowledged);
        EXPECT_EQ(reply->value, c.value);
    }
}

}  // namespace
