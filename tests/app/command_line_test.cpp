// SPDX-License-Identifier: GPL-3.0-or-later
// The window's command line, and every program's --version, run as the installed programs are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "res/Version.h"
#include "tests/support/CaseName.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;
using Action = dp::WindowCommandLine::Action;

// Checks command-line handling at two levels: the parser is called directly with argument lists,
// and the built programs are started as separate processes and judged by exit code and output. The
// parser cases are rows of a table, each pairing the arguments with the expected action, full flag
// and file. A row that names no file expects the parser to report none, so an option's value
// mistaken for a file fails its row. The process tests then compare the output with the project
// version and with the text of WindowUsage().
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    Action action;
    bool full;
    const char* file = "";
};

class WindowCommandLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(WindowCommandLineTest, DecidesWhatTheProgramDoes) {
    const dp::WindowCommandLine line = dp::ParseWindowCommandLine(GetParam().args);
    EXPECT_EQ(line.action, GetParam().action);
    EXPECT_EQ(line.full, GetParam().full);
    EXPECT_EQ(line.file, GetParam().file);
    // Ties the error text to the action in both directions: a Usage result must carry a message,
    // and Run, Help and Version must not.
    EXPECT_EQ(line.error.empty(), line.action != Action::Usage);
}

// Order and position matter in several rows. "offscreen" after "-platform" is that option's value
// and not a file, while "-platform" with nothing after it is a usage error. Help drops a --full
// given before it, so full is expected false there. After "--" even "--full.dat" is a file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowCommandLineTest,
    testing::Values(ParseCase{"Nothing", {}, Action::Run, false},
                    ParseCase{"Full", {"--full"}, Action::Run, true},
                    ParseCase{"QtOptionsPassed",
                              {"-platform", "offscreen", "--style=fusion", "-reverse", "--full"},
                              Action::Run,
                              true},
                    ParseCase{"HelpWins", {"--full", "--help"}, Action::Help, false},
                    ParseCase{"ShortHelp", {"-h"}, Action::Help, false},
                    ParseCase{"Version", {"--version"}, Action::Version, false},
                    ParseCase{"UnknownOption", {"--fulll"}, Action::Usage, false},
                    ParseCase{"SingleDashUnknown", {"-x"}, Action::Usage, false},
                    ParseCase{"File", {"Param.dat"}, Action::Run, false, "Param.dat"},
                    ParseCase{"FileBetweenOptions",
                              {"--full", "/tmp/My Radio.dat", "-style", "fusion"},
                              Action::Run,
                              true,
                              "/tmp/My Radio.dat"},
                    ParseCase{"DashedFileAfterTheEndOfOptions",
                              {"--", "--full.dat"},
                              Action::Run,
                              false,
                              "--full.dat"},
                    ParseCase{"SecondFile", {"a.dat", "b.dat"}, Action::Usage, false},
                    ParseCase{"EmptyFileName", {""}, Action::Usage, false},
                    ParseCase{"QtOptionWithoutValue", {"-platform"}, Action::Usage, false}),
    dptest::CaseName{});

struct ProgramCase {
    const char* name;
};

class ProgramVersionTest : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramVersionTest, PrintsTheProjectVersion) {
    const std::string program = GetParam().name;
    const dptest::ProcessResult run =
        dptest::RunProcess(std::string(DP_BIN_DIR) + "/" + program, {"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // The whole output is compared, so it must be one line such as "radiosim", a space, the
    // version and a newline, with nothing before or after.
    EXPECT_EQ(run.out, program + " " + dp::kProgramVersion + "\n");
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramVersionTest,
                         testing::Values(ProgramCase{"debugparam"}, ProgramCase{"debugparam-cli"},
                                         ProgramCase{"radiosim"}),
                         dptest::CaseName{});

const std::string kWindow = std::string(DP_BIN_DIR) + "/debugparam";

TEST(WindowProgram, HelpPrintsTheUsage) {
    const dptest::ProcessResult run = dptest::RunProcess(kWindow, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, dp::WindowUsage());
}

// The window would wait to be closed; a prompt exit shows it never opened.
TEST(WindowProgram, UnknownOptionPrintsTheUsageAndExitsTwo) {
    const dptest::ProcessResult run =
        dptest::RunProcess(kWindow, {"--ful"}, {}, std::chrono::milliseconds(10000));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, dp::kUsageExitCode);
    EXPECT_EQ(run.out, "");
    // "--ful" is refused and not taken as a short form of --full. The message names the option as
    // typed, and the usage follows it on the error stream, whereas --help prints the usage to
    // standard output.
    EXPECT_EQ(run.err, std::string("debugparam: unknown option --ful\n") + dp::WindowUsage());
}

}  // namespace
