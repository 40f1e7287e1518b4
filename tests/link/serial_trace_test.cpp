// SPDX-License-Identifier: GPL-3.0-or-later
// The serial trace on real pseudo-terminals served by the firmware model: every frame of a
// session in order and decoded, the faults a misbehaving radio shows, the port search's probes,
// and several ports writing one trace from their own threads.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/Buffers.h"
#include "link/Command.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "link/PortSearch.h"
#include "link/Radio.h"
#include "link/SerialTrace.h"
#include "link/TracedSerialPort.h"
#include "tests/link/PtyRadio.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceLines.h"

namespace {

using dptest::PrintTo;

// Runs sessions, faults, port searches and two-thread traffic against the pseudo-terminal radio
// model, then reads the trace file back and compares it line by line. SetUp opens the trace and
// hands it to the link state. Connect opens a port through that trace and publishes it, commands
// then reach it through the link, and Disconnect adds the closing line. The file is parsed while
// the trace is still open, so the checks rely on a line having reached the file by the time the
// traced call returns. Expected lists cover one port from its opening to its closing, so
// Disconnect has to come before the comparison.
constexpr const char* kAck = "06 41 43 4B";

// One trace line without its time and port. Bytes are upper-case hex separated by single spaces,
// or "-" where a line carries none, and the direction is "tx", "rx" or "--" for the port's own
// events.
struct Expected {
    std::string direction;
    std::string bytes;
    std::string name;
};

class SerialTraceTest : public ::testing::Test {
protected:
    // The mode names are filled before they are copied to the link and passed to the trace,
    // because decoded names such as "PTT start Power" contain them.
    void SetUp() override {
        modeNames.FillDefaults();
        link.ModeNames = modeNames;
        dp::TraceOpenResult opened =
            dp::SerialTrace::Open((dir / "trace.txt").string(), "test", modeNames);
        ASSERT_TRUE(opened.trace) << opened.error;
        link.Trace = opened.trace;
    }

    // Opens `path` through the trace as the search leaves a found port, and publishes it.
    void Connect(const std::string& path) {
        // The settings come before Publish, so that a command taking the port from the link finds
        // it ready. They leave no lines of their own: the expected lists go straight from "opened"
        // to the first frame.
        dp::OpenResult opened = dp::OpenTracedSerialPort(path, link.Trace);
        ASSERT_TRUE(opened.port) << opened.text;
        ASSERT_TRUE(opened.port->SetQueues(dp::kRxQueueSize, dp::kTxQueueSize));
        ASSERT_TRUE(opened.port->SetLine(true));
        ASSERT_TRUE(opened.port->SetTimeouts(dp::kFoundTimeouts));
        link.Publish(opened.port, path);
    }

    // The port is closed while the link still holds it. Once SetPort(nullptr) has run, PortHandle
    // could no longer supply the port that has to write the "closed" line.
    void Disconnect() {
        link.PortHandle()->Close();
        link.SetPort(nullptr);
    }

    std::vector<dptest::TraceLine> Lines() const {
        return dptest::ReadTraceLines(dir / "trace.txt");
    }

    // Every line on `port`, whole and in time order, is the expected one.
    void ExpectLines(const std::string& port, const std::vector<Expected>& expected) const {
        // Lines of different ports may interleave in the file, so they are filtered by port first;
        // the order within one port is kept.
        std::vector<dptest::TraceLine> lines;
        for (const dptest::TraceLine& line : Lines()) {
            if (line.port == port) lines.push_back(line);
        }
        // Fatal on purpose, since the loop below indexes both lists with the same i.
        ASSERT_EQ(lines.size(), expected.size());
        double previousMs = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i].name);
            // Time, port, direction, bytes and name make five fields; a line broken into by
            // another thread would give a different count.
            EXPECT_EQ(lines[i].fields, 5);
            // Equal times are accepted, because two lines can fall on the same clock reading.
            EXPECT_GE(lines[i].ms, previousMs);
            previousMs = lines[i].ms;
            EXPECT_EQ(lines[i].direction, expected[i].direction);
            EXPECT_EQ(lines[i].bytes, expected[i].bytes);
            EXPECT_EQ(lines[i].name, expected[i].name);
        }
    }

    dptest::TempDir dir;
    dp::ModeNameMap modeNames;
    dp::CalibData data;
    dp::LinkState link;
    dptest::RecordingUi ui;
    // Built from data, link and ui, so it is declared after them and destroyed before them.
    dp::Radio radio{data, link, ui};
};

TEST_F(SerialTraceTest, ShowsEveryFrameOfASessionInOrderDecoded) {
    dptest::PtyRadio pty;
    ASSERT_TRUE(pty.Ready());
    pty.WithModel([](sim::RadioModel& model) {
        for (int i = 0; i < 16; ++i) model.Memory()[0xF400 + i] = static_cast<std::uint8_t>(i);
    });
    Connect(pty.Path());

    // The end address is exclusive: 0xF400 to 0xF410 is 16 bytes, read as two blocks of 8. The
    // request carries the address low byte first, so 0xF408 appears as "08 F4".
    ASSERT_EQ(dp::ReadImageBlocks(radio, 0xF400, 0xF410), dp::kLinkOk);
    ASSERT_EQ(dp::SendTestRecord(radio, 0x42, 0x00), dp::kLinkOk);
    const auto reading = dp::QueryMeasurement(*link.PortHandle(), 0x42, 0x21);
    // Checked fatally because the expected line is built from reading->value below. A bare
    // acknowledgement in place of a value counts as a failure too.
    ASSERT_TRUE(reading && !reading->acknowledged) << "the radio gave no reading";
    ASSERT_EQ(dp::SendTestRecord(radio, 0x42, 0xFF), dp::kLinkOk);
    ASSERT_EQ(dp::SendPttStart(radio, 0x40), dp::kLinkOk);
    ASSERT_EQ(dp::SendPttEnd(radio, 0x40), dp::kLinkOk);
    Disconnect();

    char readingBytes[32];
    // The value comes from the model, so the expected text is made from what the query returned.
    // The low byte goes first: 0x0123 would give "23 01" in the bytes and "0x0123 (291)" in the
    // name.
    std::snprintf(readingBytes, sizeof readingBytes, "56 42 21 02 %02X %02X", reading->value & 0xFF,
                  reading->value >> 8);
    char readingName[64];
    std::snprintf(readingName, sizeof readingName, "squelch reading 0x%04X (%u)", reading->value,
                  reading->value);
    ExpectLines(pty.Path(), {{"--", "-", "opened"},
                             {"tx", "57 FF FF 03 00 F4 08", "block read 0xF400"},
                             {"rx", "52 FF 00 F4 00 01 02 03 04 05 06 07", "block 0xF400"},
                             {"tx", "57 FF FF 03 08 F4 08", "block read 0xF408"},
                             {"rx", "52 FF 08 F4 08 09 0A 0B 0C 0D 0E 0F", "block 0xF408"},
                             {"tx", "57 42 FD 01 00", "test start Sql/Rssi"},
                             {"rx", kAck, "acknowledgement"},
                             {"tx", "57 42 21 00", "squelch reading query"},
                             {"rx", readingBytes, readingName},
                             {"tx", "57 42 FD 01 FF", "test end Sql/Rssi"},
                             {"rx", kAck, "acknowledgement"},
                             {"tx", "57 40 FE 01 00", "PTT start Power"},
                             {"rx", kAck, "acknowledgement"},
                             {"tx", "57 40 FE 01 FF", "PTT end Power"},
                             {"rx", kAck, "acknowledgement"},
                             {"--", "-", "closed"}});
}

// A way for the radio to misbehave, the transaction that meets it, and the one reply line the
// trace should then show.
struct FaultCase {
    const char* name;
    sim::RadioModel::Faults faults;
    bool readBlock;  // else one PTT start transaction
    Expected reply;
};

class SerialTraceFaults : public SerialTraceTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(SerialTraceFaults, ShowWhatTheRadioDidAnswer) {
    const FaultCase& c = GetParam();
    dptest::PtyRadio pty(c.faults);
    ASSERT_TRUE(pty.Ready());
    Connect(pty.Path());
    if (c.readBlock) {
        // Any failure code will do for the block read, while the PTT start has to report a
        // communication error.
        EXPECT_NE(dp::ReadImageBlocks(radio, 0xF400, 0xF408), dp::kLinkOk);
    } else {
        EXPECT_EQ(dp::SendPttStart(radio, 0x40), dp::kLinkCommError);
    }
    Disconnect();
    const Expected request = c.readBlock
                                 ? Expected{"tx", "57 FF FF 03 00 F4 08", "block read 0xF400"}
                                 : Expected{"tx", "57 40 FE 01 00", "PTT start Power"};
    // Exactly four lines are allowed, so a repeated request after the bad reply would fail the
    // test as well.
    ExpectLines(pty.Path(), {{"--", "-", "opened"}, request, c.reply, {"--", "-", "closed"}});
}

// The short reply is 4 header bytes and 7 of the 8 data bytes, hence 11 of 12. Silence shows "-"
// and the 4 bytes an acknowledgement would have had. The damaged acknowledgement has its last byte
// inverted, 4B to B4.
INSTANTIATE_TEST_SUITE_P(
    Radio, SerialTraceFaults,
    testing::Values(
        FaultCase{"ShortBlockReply",
                  {.shortReplies = true},
                  true,
                  {"rx", "52 FF 00 F4 00 00 00 00 00 00 00", "short reply 11 of 12 bytes"}},
        FaultCase{"Silent", {.silent = true}, false, {"rx", "-", "no reply, 4 bytes awaited"}},
        FaultCase{"DamagedAcknowledgement",
                  {.corruptAckEvery = 1},
                  false,
                  {"rx", "06 41 43 B4", "damaged acknowledgement"}}),
    dptest::CaseName{});

TEST_F(SerialTraceTest, PortSearchTracesItsOpensAndProbes) {
    dptest::PtyRadio pty;
    ASSERT_TRUE(pty.Ready());
    const std::string missing = (dir / "no-such-port").string();
    // The missing port stands first, so success also shows that a failed open does not end the
    // search.
    ASSERT_TRUE(dp::ProbePortsOnce(link, {missing, pty.Path()}));

    const std::vector<dptest::TraceLine> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().port, missing);
    EXPECT_EQ(lines.front().name, "open failed: No such file or directory");
    // A loaded machine may let the first probe time out; the found port ends with its
    // acknowledged probe, and stays open.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1].name, "opened");
    // Counted from the end: with four lines this is index 2, right after "opened", and each probe
    // that timed out moves it further back.
    const dptest::TraceLine& probe = lines[lines.size() - 2];
    const dptest::TraceLine& answer = lines.back();
    EXPECT_EQ(probe.port, pty.Path());
    EXPECT_EQ(probe.bytes, "57 00 00 00");
    EXPECT_EQ(probe.name, "probe");
    EXPECT_EQ(answer.bytes, kAck);
    EXPECT_EQ(answer.name, "acknowledgement");
}

TEST_F(SerialTraceTest, PortsOnTheirOwnThreadsShareOneTrace) {
    constexpr int kExchanges = 40;
    dptest::PtyRadio first;
    dptest::PtyRadio second;
    ASSERT_TRUE(first.Ready() && second.Ready());
    // Runs on both threads, each with its own port; the trace is what they share. A failed open
    // just returns, and then shows up as missing lines in ExpectLines.
    auto serve = [this](const std::string& path) {
        dp::OpenResult opened = dp::OpenTracedSerialPort(path, link.Trace);
        if (!opened.port) return;
        opened.port->SetTimeouts(dp::kFoundTimeouts);
        for (int i = 0; i < kExchanges; ++i) {
            // The last byte is the round number, so a lost, doubled or swapped exchange shows in
            // the bytes. Round 39 sends 27 and is named "0x27 (39)".
            const std::array<std::uint8_t, 5> frame{'W', 0x40, 0x22, 0x01,
                                                    static_cast<std::uint8_t>(i)};
            std::array<std::uint8_t, 4> answer{};
            // Drops leftovers of an earlier round, so that the read below gets the answer to this
            // frame.
            opened.port->Purge();
            opened.port->Write(frame.data(), frame.size());
            opened.port->Read(answer.data(), answer.size());
        }
        opened.port->Close();
    };
    std::thread one(serve, first.Path());
    std::thread two(serve, second.Path());
    // Both threads must be done before the file is read, or the later exchanges and the "closed"
    // lines could be absent.
    one.join();
    two.join();

    for (const std::string& port : {first.Path(), second.Path()}) {
        // 82 lines for each port: opened, 40 pairs of request and acknowledgement, closed.
        std::vector<Expected> expected{{"--", "-", "opened"}};
        for (int i = 0; i < kExchanges; ++i) {
            char bytes[32];
            char name[64];
            std::snprintf(bytes, sizeof bytes, "57 40 22 01 %02X", i);
            std::snprintf(name, sizeof name, "Power: power level 0x%02X (%d)", i, i);
            expected.push_back({"tx", bytes, name});
            expected.push_back({"rx", kAck, "acknowledgement"});
        }
        expected.push_back({"--", "-", "closed"});
        SCOPED_TRACE(port);
        ExpectLines(port, expected);
    }
}

TEST(SerialTraceFile, IsAppendedToAndRefusedWhenItCannotBeWritten) {
    dptest::TempDir dir;
    const std::string path = (dir / "trace.txt").string();
    dp::ModeNameMap names;
    // The trace of the first run is released at the end of the loop body, so the second run opens
    // a file that already has content.
    for (int run = 0; run < 2; ++run) {
        dp::TraceOpenResult opened = dp::SerialTrace::Open(path, "test", names);
        ASSERT_TRUE(opened.trace);
        opened.trace->Write("/dev/ttyUSB0", dp::TraceDirection::Port, {}, "opened");
        EXPECT_EQ(opened.trace->WriteError(), "");
    }
    const std::string text = dptest::ReadText(path);
    // Each opening adds one "#" heading, which ReadTraceLines leaves out of its count. Two
    // headings and two lines show that the second run kept what the first had written.
    EXPECT_EQ(std::count(text.begin(), text.end(), '#'), 2) << text;
    EXPECT_EQ(dptest::ReadTraceLines(path).size(), 2u);

    // The parent folder does not exist and is not created for the caller; the result has no trace
    // and carries the system's error text.
    const dp::TraceOpenResult refused =
        dp::SerialTrace::Open((dir / "missing" / "trace.txt").string(), "test", names);
    EXPECT_FALSE(refused.trace);
    EXPECT_EQ(refused.error, "No such file or directory");
}

}  // namespace
