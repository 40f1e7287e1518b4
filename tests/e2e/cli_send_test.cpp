// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli send driving radiosim: both real binaries as processes, talking over a
// pseudo-terminal; the radio's trace shows what went over the wire.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";

using dptest::Lines;

// Each test gets its own folder, holding the radio's link and its trace. The order of use is
// StartRadio, then Send as often as needed, then TracedFrames last, because that call stops the
// radio. One radio process can serve several CLI runs, and its trace then covers them all.
class CliSendTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without a
    // folder or with a binary that was never built.
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty()) << "no temporary folder";
        ASSERT_TRUE(fs::exists(kCli)) << kCli << " has not been built";
        ASSERT_TRUE(fs::exists(kRadiosim)) << kRadiosim << " has not been built";
    }
    // The caller's options come first and the link and trace paths are appended, so a test passes
    // only what differs, such as --silent. Until this has run, sim is null and TracedFrames must
    // not be called.
    void StartRadio(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--link", (dir / "radio").string(), "--trace",
                                       (dir / "trace.txt").string()});
        sim = std::make_unique<dptest::RadiosimProcess>(kRadiosim, options);
        ASSERT_TRUE(sim->Started()) << sim->Output();
    }

    // Puts "send --port <link>" in front of the arguments, so a test lists only options and
    // records. Runs that need another subcommand or no port call RunProcess directly.
    dptest::ProcessResult Send(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"send", "--port", (dir / "radio").string()});
        return dptest::RunProcess(kCli, args, input);
    }

    // The frames radiosim received, as hex lines, once it has ended.
    std::vector<std::string> TracedFrames() {
        // The radio is stopped before its trace is read. EXPECT is needed here, since GoogleTest's
        // ASSERT macros work only in functions that return void.
        EXPECT_EQ(sim->Stop(), 0);
        return dptest::TracedFrames((dir / "trace.txt").string());
    }

    // Members are destroyed in reverse order of declaration, so this one has to stay declared
    // ahead of sim.
    dptest::TempDir dir;
    std::unique_ptr<dptest::RadiosimProcess> sim;  // ended before its folder is removed
};

TEST_F(CliSendTest, RecordsGoOutAsOneTransaction) {
    StartRadio();
    // Three records on one command line give a single report block. On the wire each becomes 57,
    // cmd, sub, data length, data: 40:00:00503443 has four data bytes and goes out as 57 40 00 04
    // 00 50 34 43. The fourth frame expected below, 57 40 FE 01 FF, matches no argument; the CLI
    // adds it.
    const auto result = Send({"40:00:00503443", "40:22:3A", "40:FE:00"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{
                                     "Records: 40:00:00503443 40:22:3A 40:FE:00",
                                     "LinkStatus: 0 (ok)",
                                     "Prompt: Complete",
                                     "PTT: Power",
                                 }));
    // The PTT it started is ended before the port closes.
    EXPECT_EQ(TracedFrames(), (std::vector<std::string>{
                                  "57 40 00 04 00 50 34 43",
                                  "57 40 22 01 3A",
                                  "57 40 FE 01 00",
                                  "57 40 FE 01 FF",
                              }));
}

TEST_F(CliSendTest, ScriptCarriesTheModeFromLineToLine) {
    StartRadio();
    const fs::path script = dir / "power.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before the CLI opens it.
    std::ofstream(script) << "# power check\n"
                             "40:FE:00\n"
                             "\n"
                             "40:22:3a   # level while transmitting\n"
                             "42:FD:00\n"
                             "40:FE:FF\n";
    const auto result = Send({"--script", script.string()});
    EXPECT_NE(result.exitCode, 0);
    // Records are echoed as typed (3a stays lower case), without the trailing comment. The refused
    // start leaves Power as the active mode, and no block follows for 40:FE:FF because that line
    // is not reached.
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{
                                     "Records: 40:FE:00",
                                     "LinkStatus: 0 (ok)",
                                     "Prompt: Complete",
                                     "PTT: Power",
                                     "Records: 40:22:3a",
                                     "LinkStatus: 0 (ok)",
                                     "Prompt: Complete",
                                     "PTT: Power",
                                     "Records: 42:FD:00",
                                     "LinkStatus: 2 (mode conflict)",
                                     "Prompt: ……",
                                     "PTT: Power",
                                     "Message: 请先结束PTT或开始命令: Power",
                                 }));
    // Transactions are counted without blank and comment-only lines: 42:FD:00 is the fifth line of
    // the script but transaction 3.
    EXPECT_EQ(Lines(result.err),
              (std::vector<std::string>{"debugparam-cli: transaction 3 failed: mode conflict"}));
    // The refused start never reached the radio; the run stopped there and ended the PTT.
    EXPECT_EQ(TracedFrames(),
              (std::vector<std::string>{"57 40 FE 01 00", "57 40 22 01 3A", "57 40 FE 01 FF"}));
}

TEST_F(CliSendTest, ScriptFromStandardInputWithMemoryWrite) {
    StartRadio();
    const auto result =
        Send({"--no-dtr", "--script", "-"}, "41:FD:00\n41:FF:10F4ABCD 41:FD:FF\n42:21\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto lines = Lines(result.out);
    // Two blocks of four lines plus two lines for the query make ten. The check is fatal because
    // the fixed indexes below would otherwise read past the end.
    ASSERT_EQ(lines.size(), 10u) << result.out;
    EXPECT_EQ(lines[3], "PTT: Rx Tuning");
    EXPECT_EQ(lines[7], "PTT: ");
    // A measurement query reports its reading; this radio has no signal set in mode 0x42.
    EXPECT_EQ(lines[8], "Records: 42:21");
    EXPECT_EQ(lines[9], "no reading (acknowledgement only)");
    // The 41:FF record is framed differently: cmd 41 does not appear, and 57 FF 00 04 precedes its
    // four data bytes. 42:21 has no data, so its length is 00. The script ended the mode itself,
    // so no second end frame follows.
    EXPECT_EQ(TracedFrames(), (std::vector<std::string>{
                                  "57 41 FD 01 00",
                                  "57 FF 00 04 10 F4 AB CD",
                                  "57 41 FD 01 FF",
                                  "57 42 21 00",
                              }));
}

TEST_F(CliSendTest, SilentRadioIsACommunicationError) {
    StartRadio({"--silent"});
    const auto result = Send({"20:FE:00"});
    EXPECT_NE(result.exitCode, 0);
    // PTT stays blank because the start was not acknowledged, yet the CLI still tries to end the
    // mode, as the second stderr line shows.
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{
                                     "Records: 20:FE:00",
                                     "LinkStatus: 3 (communication error)",
                                     "Prompt: Communication error",
                                     "PTT: ",
                                 }));
    // The line says which record and why; the next that its end went unanswered too.
    const std::vector<std::string> err = Lines(result.err);
    ASSERT_EQ(err.size(), 2u) << result.err;
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    // Whatever follows "within " is left unchecked.
    EXPECT_EQ(err[0].rfind("debugparam-cli: transaction 1 failed: communication error at record "
                           "cmd 0x20 sub 0xFE (1 of 1): 0 of 4 reply bytes within ",
                           0),
              0u)
        << err[0];
    EXPECT_EQ(err[1].rfind("debugparam-cli: the radio did not acknowledge the end of Tx Mod "
                           "(20:FE:FF) at record cmd 0x20 sub 0xFE: ",
                           0),
              0u)
        << err[1];
    EXPECT_NE(err[1].find("the radio may still be keyed"), std::string::npos) << err[1];
}

// Bad input is refused before anything is sent: one line on stderr, non-zero exit.
// A radio left keyed by a run that could not end its mode (--keep-mode stands for one killed):
// release sends the end record of every test mode and says which were acknowledged.
TEST_F(CliSendTest, ReleaseEndsEveryTestModeOfARadioLeftKeyed) {
    StartRadio();
    // The radio keeps running after this CLI process exits, so release meets a radio that is still
    // keyed. In the trace, 57 40 FE 01 00 is followed directly by the first release frame, which
    // shows that --keep-mode sent no end record.
    ASSERT_EQ(Send({"--keep-mode", "40:FE:00"}).exitCode, 0);
    const auto released =
        dptest::RunProcess(kCli, {"release", "--port", (dir / "radio").string()}, {});
    EXPECT_EQ(released.exitCode, 0) << released.err;
    // Report and trace follow the same fixed order. Modes 20 and 40 end through sub FE, the other
    // three through sub FD, each with data FF.
    EXPECT_EQ(Lines(released.out), (std::vector<std::string>{
                                       "Tx Mod (20:FE:FF): acknowledged",
                                       "Power (40:FE:FF): acknowledged",
                                       "Analog Rx (30:FD:FF): acknowledged",
                                       "Rx Tuning (41:FD:FF): acknowledged",
                                       "Sql/Rssi (42:FD:FF): acknowledged",
                                   }));
    EXPECT_EQ(TracedFrames(), (std::vector<std::string>{
                                  "57 40 FE 01 00",
                                  "57 20 FE 01 FF",
                                  "57 40 FE 01 FF",
                                  "57 30 FD 01 FF",
                                  "57 41 FD 01 FF",
                                  "57 42 FD 01 FF",
                              }));
}

TEST_F(CliSendTest, ReleaseOfASilentRadioSaysItMayStillBeKeyed) {
    StartRadio({"--silent"});
    const auto released =
        dptest::RunProcess(kCli, {"release", "--port", (dir / "radio").string()}, {});
    EXPECT_EQ(released.exitCode, 2);
    // Five lines show that release goes on to the remaining modes after one goes unanswered.
    EXPECT_EQ(Lines(released.out).size(), 5u) << released.out;
    for (const std::string& line : Lines(released.out))
        EXPECT_NE(line.find("): not acknowledged ("), std::string::npos) << line;
    EXPECT_NE(released.err.find("the radio did not acknowledge the end of Tx Mod, Power, Analog "
                                "Rx, Rx Tuning, Sql/Rssi; it may still be keyed"),
              std::string::npos)
        << released.err;
}

TEST_F(CliSendTest, BadInvocationsFailWithOneLine) {
    StartRadio();
    const fs::path badScript = dir / "bad.txt";
    std::ofstream(badScript) << "40:FE:00\n40:22:XYZ\n";
    // A valid record first: nothing may be sent even when the list starts well.
    const std::vector<std::vector<std::string>> cases = {
        {"40:FE", "40:FE:0"},                       // odd number of data digits
        {"40:FE", "4000:FE:00"},                    // cmd wider than a byte
        {"40:FE", "40"},                            // no sub
        {"40:FE", "40:FE:00:11"},                   // too many parts
        {"40:FE", "40:22:0102030405060708090A0B"},  // eleven data bytes
        {"--script", badScript.string()},           // bad second line
        {"--script", (dir / "missing.txt").string()},
        {"--bogus", "40:FE:00"},
        {"--script", badScript.string(), "40:FE:00"},
    };
    for (const auto& args : cases) {
        // Names the failing case by its last argument; the final two cases share 40:FE:00.
        SCOPED_TRACE(args.back());
        const auto result = Send(args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        // Empty output means that not even a "Records:" line was printed, so the whole list or
        // script is checked before the first transaction.
        EXPECT_EQ(result.out, "");
    }
    // One radio serves every case, so this single check after the loop covers them all.
    EXPECT_TRUE(TracedFrames().empty());
}

TEST_F(CliSendTest, PortProblemsFailWithOneLine) {
    StartRadio();
    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    // Arguments are given in full because the second case leaves out --port, which Send would add.
    const std::vector<Case> cases = {
        {{"send", "--port", (dir / "no-such-port").string(), "40:FE:00"}, "No such file"},
        {{"send", "40:FE:00"}, "--port"},
    };
    for (const Case& c : cases) {
        const auto result = dptest::RunProcess(kCli, c.args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
    }
}

TEST_F(CliSendTest, PortHeldByAnotherProgramIsBusy) {
    StartRadio();
    // The test process itself holds the port. The result must stay in scope while Send runs, or
    // the port might no longer be busy.
    const dp::OpenResult held = dp::OpenSerialPort((dir / "radio").string());
    ASSERT_TRUE(held.port) << held.text;
    const auto result = Send({"40:FE:00"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(Lines(result.err).size(), 1u);
    EXPECT_NE(result.err.find("busy"), std::string::npos) << result.err;
    EXPECT_TRUE(TracedFrames().empty());
}

}  // namespace
