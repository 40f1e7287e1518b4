// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli --trace against radiosim, both real binaries: the tool's trace holds every
// frame the radio received and every reply it gave, in order and decoded, as radiosim's own
// trace (which shares no code with the tool) records them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/Buffers.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceLines.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool with --trace and holds the file it writes against the simulator's record of the
// same traffic. SetUp starts one radio per test, Cli runs a command with its own environment, and
// ReadTraceLines splits the tool's file into fields for the checks. ExpectSameWire and
// RadioExchanges stop the radio before reading its trace, so they belong after the last command of
// a test. The final two tests cover traces that cannot be written or that run out of disk space.
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
// env sets the NAME=value arguments for the program it starts, so the variables reach the tool
// without changing the test process's own environment.
const std::string kEnv = "/usr/bin/env";

class CliTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kCli)) << kCli << " has not been built";
        ASSERT_TRUE(fs::exists(kRadiosim)) << kRadiosim << " has not been built";
        radioPath = (dir / "radio").string();
        // The radio starts here and not in the tests, so it is up even where the test expects no
        // frame to arrive.
        radio = std::make_unique<dptest::RadiosimProcess>(
            kRadiosim, std::vector<std::string>{"--link", radioPath, "--trace", RadioTrace()});
        ASSERT_TRUE(radio->Started()) << radio->Output();
    }

    std::string RadioTrace() const { return (dir / "radiosim.trace").string(); }
    std::string ToolTrace() const { return (dir / "tool.trace").string(); }

    // Builds the command line as assignments, then the tool, then args; env takes the first word
    // that is not an assignment as the program, so kCli has to follow the variables.
    // DEBUGPARAM_PORTS gives the simulator's link to a command run without --port, such as ports
    // --probe.
    dptest::ProcessResult Cli(std::vector<std::string> args) {
        // The records of the radio commands stay in the test's own folder.
        std::vector<std::string> envArgs{
            "DEBUGPARAM_PORTS=" + radioPath,
            "DEBUGPARAM_RECORDS=sqlite:" + (dir / "records.sqlite").string(),
            "DEBUGPARAM_RECORDS_OUTBOX=" + (dir / "records-outbox.sqlite").string(), kCli};
        envArgs.insert(envArgs.end(), args.begin(), args.end());
        return dptest::RunProcess(kEnv, envArgs);
    }

    // radiosim's trace as (frame, reply) pairs of hex texts, reply "-" when none; complete
    // once the radio has ended.
    std::vector<std::pair<std::string, std::string>> RadioExchanges() {
        EXPECT_EQ(radio->Stop(), 0);
        std::vector<std::pair<std::string, std::string>> exchanges;
        std::ifstream in(RadioTrace());
        for (std::string line; std::getline(in, line);) {
            // The separator is four characters long, hence arrow + 4: in "A -> B" the arrow is
            // found at 1, leaving "A" before it and "B" from 5 on. Lines without it are skipped.
            const auto arrow = line.find(" -> ");
            if (arrow != std::string::npos)
                exchanges.emplace_back(line.substr(0, arrow), line.substr(arrow + 4));
        }
        return exchanges;
    }

    // The tool's tx and rx lines must be the radio's frames and replies, one for one.
    void ExpectSameWire(const std::vector<dptest::TraceLine>& lines) {
        std::vector<std::pair<std::string, std::string>> tool;
        for (const dptest::TraceLine& line : lines) {
            // Each tx opens a pair with "-" as its reply, and an rx fills in the latest pair. The
            // lines tx A, tx B, rx C give (A, -) and (B, C), so an unanswered frame keeps its "-"
            // as in the radio's trace. Lines such as opened and closed are ignored.
            if (line.direction == "tx") tool.emplace_back(line.bytes, "-");
            if (line.direction == "rx" && !tool.empty()) tool.back().second = line.bytes;
        }
        EXPECT_EQ(tool, RadioExchanges());
    }

    // Declared before radio so that it is destroyed after it, and the folder is still there while
    // the process ends.
    dptest::TempDir dir;
    std::string radioPath;
    std::unique_ptr<dptest::RadiosimProcess> radio;
};

// Pads to four upper-case digits, so 8 becomes 0x0008, the form of the addresses in the trace. The
// buffer fits up to five digits with the prefix and the terminator; snprintf would cut anything
// longer.
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

TEST_F(CliTraceTest, ReadTracesEveryBlockOfTheWindowInOrder) {
    const auto result = Cli({"read", "--port", radioPath, "--out", (dir / "read.dat").string(),
                             "--trace", ToolTrace(), "--backup-dir", (dir / "backups").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::vector<dptest::TraceLine> lines = dptest::ReadTraceLines(ToolTrace());
    // The window is read in blocks of 8 bytes, each giving a request and a reply line, with opened
    // before and closed after them: 2 * blocks + 2 lines. Block 0 is at indexes 1 and 2, the last
    // one at 2 * blocks - 1 and 2 * blocks. The ASSERT on the size keeps the indexing below in
    // range.
    const std::size_t blocks = (dp::kWindowEnd - dp::kWindowStart) / 8;
    ASSERT_EQ(lines.size(), 2 * blocks + 2);
    EXPECT_EQ(lines.front().name, "opened");
    EXPECT_EQ(lines.back().name, "closed");
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::string address = Hex4(static_cast<unsigned>(dp::kWindowStart + 8 * i));
        const dptest::TraceLine& request = lines[1 + 2 * i];
        const dptest::TraceLine& reply = lines[2 + 2 * i];
        // ASSERT and not EXPECT, so that one missing line ends the test instead of failing again
        // for every block after it.
        ASSERT_EQ(request.direction, "tx");
        ASSERT_EQ(request.name, "block read " + address);
        ASSERT_EQ(reply.direction, "rx");
        ASSERT_EQ(reply.name, "block " + address);
        ASSERT_EQ(request.port, radioPath);
        // Equal times are allowed, as a reply can come within the same millisecond.
        ASSERT_LE(request.ms, reply.ms);
    }
    ExpectSameWire(lines);
}

TEST_F(CliTraceTest, EveryPortCommandAppendsToTheSameTrace) {
    auto result = Cli({"ports", "--probe", "--trace", ToolTrace()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // --trace stands between records on purpose: 40:FE:FF after it must still be sent as a record.
    result = Cli({"send", "--port", radioPath, "40:00:00506214", "40:FE:00", "--trace", ToolTrace(),
                  "40:FE:FF"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // No backup and no verification, so the run should send only memory writes; other frames would
    // show up in names below.
    result = Cli({"write-power", (fs::path(DP_BIN_DIR) / "Default.dat").string(), "--port",
                  radioPath, "--trace", ToolTrace(), "--no-backup", "--no-verify"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::ifstream in(ToolTrace());
    std::vector<std::string> headers;
    for (std::string line; std::getline(in, line);) {
        // The prefix is 18 characters long, so the text from 18 on starts with the command, and 20
        // characters are just enough for "debugparam-cli ports". One header per run shows that
        // later runs append and do not overwrite.
        if (line.rfind("# serial trace of ", 0) == 0) headers.push_back(line.substr(18, 20));
    }
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0].rfind("debugparam-cli ports", 0), 0u) << headers[0];

    const std::vector<dptest::TraceLine> lines = dptest::ReadTraceLines(ToolTrace());
    std::vector<std::string> names;
    for (const dptest::TraceLine& line : lines) {
        EXPECT_EQ(line.fields, 5);
        if (line.direction == "rx" && line.name != "acknowledgement") ADD_FAILURE() << line.name;
        // Memory writes are left out of the names, but ExpectSameWire still compares their bytes.
        if (line.direction == "tx" && line.name.rfind("memory write", 0) != 0)
            names.push_back(line.name);
    }
    // The probe may be repeated on a loaded machine.
    while (names.size() > 4 && names[1] == "probe") names.erase(names.begin());
    // The data 00 50 62 14 read from the last byte to the first gives 14625000, shown as 146.25000
    // MHz.
    EXPECT_EQ(names, (std::vector<std::string>{"probe", "Power: frequency 146.25000 MHz",
                                               "PTT start Power", "PTT end Power"}));
    // The same radio served all three runs, so its one trace has to match the whole appended file.
    ExpectSameWire(lines);
}

TEST_F(CliTraceTest, BadTraceOptionsFailBeforeAnyPortOpens) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string unwritable = (dir / "missing" / "t.trace").string();
    // In turn: --trace as the last word with no value, a trace in a folder that does not exist,
    // and a command that uses no port.
    const std::vector<Case> cases{
        {{"read", "--port", radioPath, "--out", (dir / "x.dat").string(), "--trace"},
         "read: option --trace needs a value"},
        {{"send", "--port", radioPath, "40:FE:00", "--trace", unwritable},
         "send: cannot write the trace " + unwritable + ": No such file or directory"},
        {{"info", (fs::path(DP_BIN_DIR) / "Default.dat").string(), "--trace", ToolTrace()},
         "info: --trace is for the commands that talk to a port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto result = Cli(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Only the info case names this path, so its absence shows that the refused option created no
    // file.
    EXPECT_FALSE(fs::exists(ToolTrace()));
    EXPECT_TRUE(RadioExchanges().empty());
}

// A trace that the disk has no room for fails the run before any port opens and leaves no empty
// file behind; one that fills the disk half-way is reported, in the text and in JSON.
TEST_F(CliTraceTest, ATraceOnAFullDiskIsNeitherLeftEmptyNorSilent) {
    // On Linux every write to /dev/full fails for lack of space, so this part needs no mount and
    // runs before the test can be skipped.
    const auto full = Cli({"send", "--port", radioPath, "40:22:3A", "--trace", "/dev/full"});
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_NE(full.err.find("send: cannot write the trace /dev/full: No space left on device"),
              std::string::npos)
        << full.err;

    // The mount point lies inside dir. As a local, disk is destroyed when the test body ends,
    // before the fixture removes that folder.
    dptest::FullFileSystem disk(dir / "disk");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system could be mounted here";
    const fs::path noRoom = dir / "disk" / "none.trace";
    {
        // With the last page taken there is no room for even the start of a trace. It is given
        // back afterwards so that the next run can begin its trace and fill the disk on the way.
        disk.TakeTheLastPage();
        const auto result =
            Cli({"send", "--port", radioPath, "40:22:3A", "--trace", noRoom.string()});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("cannot write the trace " + noRoom.string() +
                                  ": No space left on device"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(fs::exists(noRoom));
        disk.GiveBackTheLastPage();
    }
    const fs::path halfWay = dir / "disk" / "half.trace";
    // The read data and the backups go to dir, outside the small disk, so only the trace runs out
    // of room. The read itself still succeeds with exit code 0, and the loss is told on stderr and
    // in the JSON on stdout.
    const auto result =
        Cli({"read", "--json", "--port", radioPath, "--out", (dir / "read.dat").string(),
             "--backup-dir", (dir / "backups").string(), "--trace", halfWay.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("warning: the trace " + halfWay.string() +
                              " is incomplete: No space left on device"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("\"trace_error\":\"No space left on device\""), std::string::npos)
        << result.out;
    // What was written before the disk filled up is kept, unlike the trace that could not be
    // started.
    EXPECT_GT(fs::file_size(halfWay), 0u);
}

}  // namespace
