// SPDX-License-Identifier: GPL-3.0-or-later
// The command layer over a real pseudo-terminal served by the radiosim program: the termios
// backend, the found-port time-outs and the firmware's answers together.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/Command.h"
#include "sim/Readings.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the Send functions and QueryMeasurement against a radiosim process and judges them by
// returned status, link and UI state, and the frames radiosim traced. A test first calls Connect,
// which starts the process, sets up its device as a serial port and publishes that port in `link`.
// It then sends through `radio`, which works on the fixture's `data`, `link` and `ui`. Tests that
// check the wire end with StopAndTrace, because the trace is read only once the process has
// stopped.
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";

class CommandPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty()) << "no temporary folder";
        // Gives cmd 0x40 the name "Power" that the PTT text and the conflict message are expected
        // to show.
        link.ModeNames.FillDefaults();
    }
    // Runs even when an ASSERT ended the test early, so the process object is gone before the
    // other members are destroyed. On an empty pointer it does nothing.
    void TearDown() override { sim.reset(); }

    // Starts radiosim with `options` and opens its device as a found port.
    void Connect(std::vector<std::string> options) {
        ASSERT_TRUE(fs::exists(kRadiosim)) << kRadiosim << " has not been built";
        // `options` is a by-value copy, so a caller's list, such as the one in a const Case, stays
        // as it was.
        options.insert(options.end(), {"--trace", (dir / "trace.txt").string()});
        sim = std::make_unique<dptest::RadiosimProcess>(kRadiosim, options);
        ASSERT_TRUE(sim->Started()) << "radiosim printed: " << sim->Output();
        dp::OpenResult opened = dp::OpenSerialPort(sim->DevicePath());
        ASSERT_TRUE(opened.port) << opened.text;
        ASSERT_TRUE(opened.port->SetQueues(dp::kRxQueueSize, dp::kTxQueueSize));
        ASSERT_TRUE(opened.port->SetLine(true));
        ASSERT_TRUE(opened.port->SetTimeouts(dp::kFoundTimeouts));
        link.Publish(opened.port, sim->DevicePath());
    }

    // Stops radiosim, so that its trace is complete.
    std::vector<std::string> StopAndTrace() {
        link.PortHandle()->Close();
        // A non-fatal check: the trace is still read and compared after a bad exit status.
        EXPECT_EQ(sim->Stop(), 0);
        return dptest::TracedFrames((dir / "trace.txt").string());
    }

    // Declaration order matters: `dir` binds to tmp_'s path, and `radio` is built from `data`,
    // `link` and `ui`. As the first member, tmp_ is also the last to be destroyed.
    dptest::TempDir tmp_;
    const fs::path& dir = tmp_.path();
    std::unique_ptr<dptest::RadiosimProcess> sim;
    dp::CalibData data;
    dp::LinkState link;
    dptest::RecordingUi ui;
    dp::Radio radio{data, link, ui};
};

TEST_F(CommandPtyTest, PowerSequenceOverThePseudoTerminal) {
    Connect({});
    // The low byte comes first: 00 50 34 43 reads backwards as 43345000, times 10 Hz.
    data.FreqBlock[0x10] = 0x00;  // 433.45000 MHz as packed BCD in 10 Hz units
    data.FreqBlock[0x11] = 0x50;
    data.FreqBlock[0x12] = 0x34;
    data.FreqBlock[0x13] = 0x43;

    EXPECT_EQ(dp::SendFreqRecord(radio, 0x40, 0x10), dp::kLinkOk);
    // The start record (sub 0xFE, data 0x00) stands last because the last record of a list decides
    // the mode.
    dp::CommandRecord levelAndStart[] = {{0x40, 0x22, 1, {0x3A}}, {0x40, 0xFE, 1, {0x00}}};
    EXPECT_EQ(dp::SendCommandRecords(radio, levelAndStart, 2), dp::kLinkOk);
    EXPECT_EQ(link.CurrentMode, 0x40);
    EXPECT_EQ(ui.ptt, "Power");

    EXPECT_EQ(dp::SendTestRecord(radio, 0x42, 0x00), dp::kLinkModeConflict);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"请先结束PTT或开始命令: Power"}));

    // Sub 0xFF marks a memory write: address 0xF410, low byte first, then the bytes AB and CD. It
    // leaves as cmd 0xFF, sub 0x00, and mode 0x40 stays active for the PTT end that follows.
    dp::CommandRecord store[] = {{0x40, 0xFF, 4, {0x10, 0xF4, 0xAB, 0xCD}}};
    EXPECT_EQ(dp::SendCommandRecords(radio, store, 1), dp::kLinkOk);
    EXPECT_EQ(dp::SendPttEnd(radio, 0x40), dp::kLinkOk);
    EXPECT_EQ(link.CurrentMode, 0);
    EXPECT_EQ(ui.ptt, "");
    EXPECT_EQ(ui.prompt, "Complete");

    // No frame with cmd 0x42 appears, which shows that the refused test start never reached the
    // wire.
    EXPECT_EQ(StopAndTrace(), (std::vector<std::string>{
                                  "57 40 00 04 00 50 34 43",
                                  "57 40 22 01 3A",
                                  "57 40 FE 01 00",
                                  "57 FF 00 04 10 F4 AB CD",
                                  "57 40 FE 01 FF",
                              }));
}

TEST_F(CommandPtyTest, MeasurementQueryOverThePseudoTerminal) {
    Connect({"--signal", "200"});
    const std::array<std::uint8_t, 4> point{0x00, 0x25, 0x46, 0x14};  // 144.62500 MHz
    std::copy(point.begin(), point.end(), data.FreqBlock.begin() + 0x20);
    ASSERT_EQ(dp::SendFreqRecord(radio, 0x42, 0x20), dp::kLinkOk);
    ASSERT_EQ(dp::SendBandwidthRecord(radio, 0x42, 0xFF), dp::kLinkOk);

    // Before the test start the radio answers a query with a plain acknowledgement, so a reply
    // exists but holds no reading.
    const auto beforeStart = dp::QueryMeasurement(*link.PortHandle(), 0x42, 0x21);
    ASSERT_TRUE(beforeStart.has_value());
    EXPECT_TRUE(beforeStart->acknowledged);

    ASSERT_EQ(dp::SendTestRecord(radio, 0x42, 0x00), dp::kLinkOk);
    const auto reading = dp::QueryMeasurement(*link.PortHandle(), 0x42, 0x21);
    ASSERT_TRUE(reading.has_value());
    EXPECT_FALSE(reading->acknowledged);
    // The expected value comes from the simulator's own formula: side 0 because no side record was
    // sent, 0xFF from the bandwidth record, 200 from --signal.
    EXPECT_EQ(reading->value, sim::SquelchReading({sim::DecodeBcdFrequency(point), 0, 0xFF, 200}));
    EXPECT_EQ(ui.prompt, "Complete");  // the query itself leaves the Prompt alone
}

TEST_F(CommandPtyTest, FaultyRadiosEndAsCommunicationError) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::size_t framesSent;  // up to and including the one that failed
    };
    // The silent radio fails on frame 1. With every second acknowledgement corrupted, frame 1
    // passes and frame 2 fails, so the third record is not sent in either case.
    const Case cases[] = {
        {"silent", {"--silent"}, 1},
        {"wrong second acknowledgement", {"--corrupt-ack-every", "2"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.options);
        link.CurrentMode = 0;
        dp::CommandRecord records[] = {
            {0x41, 0xFD, 1, {0x00}}, {0x41, 0x0E, 1, {0x01}}, {0x41, 0x20, 2, {0x34, 0x12}}};
        EXPECT_EQ(dp::SendCommandRecords(radio, records, 3), dp::kLinkCommError);
        EXPECT_EQ(ui.prompt, "Communication error");
        EXPECT_EQ(link.CurrentMode, 0);
        EXPECT_EQ(ui.ptt, "");
        EXPECT_EQ(StopAndTrace().size(), c.framesSent);
    }
}

}  // namespace
