// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages kept in dist/man/ stay true to the programs' --help: every option and command
// that --help names is in the page, and the page names no option that --help lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "tests/support/CaseName.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;

std::set<std::string> Options(const std::string& text) {
    static const std::regex option("--[a-z][a-z-]*[a-z]");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

// The page as text: roff's escaped minus "\-" read as "-", font changes dropped.
std::string PageText(const std::string& program) {
    std::ifstream in(std::string(DP_SOURCE_DIR) + "/dist/man/" + program + ".1");
    std::string page{std::istreambuf_iterator<char>(in), {}};
    page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    return page;
}

struct ManCase {
    const char* name;                   // the program
    std::vector<std::string> commands;  // subcommands --help lists
};

class ManPageTest : public testing::TestWithParam<ManCase> {};

TEST_P(ManPageTest, NamesWhatHelpNames) {
    const std::string program = GetParam().name;
    const dptest::ProcessResult help =
        dptest::RunProcess(std::string(DP_BIN_DIR) + "/" + program, {"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::string page = PageText(program);
    ASSERT_FALSE(page.empty()) << "no dist/man/" << program << ".1";

    const std::set<std::string> helpOptions = Options(help.out);
    for (const std::string& option : helpOptions)
        EXPECT_NE(page.find(option), std::string::npos) << option << " is not in the page";
    for (const std::string& option : Options(page))
        EXPECT_TRUE(helpOptions.count(option)) << option << " is in the page, not in --help";
    for (const std::string& command : GetParam().commands) {
        EXPECT_NE(help.out.find("  " + command + " "), std::string::npos) << command;
        // Each command heads an item: ".BI info FILE.dat", ".BR ports [--probe]".
        EXPECT_TRUE(std::regex_search(page, std::regex("\n\\.B[IR]? " + command + "[ \n]")))
            << command << " heads no item of the page";
    }
    EXPECT_NE(page.find(".TH " +
                        [&] {
                            std::string upper = program;
                            for (char& c : upper) c = static_cast<char>(std::toupper(c));
                            return upper;
                        }() +
                        " 1"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPageTest,
                         testing::Values(ManCase{"debugparam", {}},
                                         ManCase{
                                             "debugparam-cli",
                                             {"info", "export", "validate", "diff", "csv", "send",
                                              "measure", "ports", "read", "write-power"}},
                                         ManCase{"radiosim", {}}),
                         dptest::CaseName{});

}  // namespace
