// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli csv run as a process on fixtures made from the generated Default.dat.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/Frequency.h"
#include "data/ParamFile.h"
#include "data/TableCsv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const fs::path kDefaultDat = fs::path(DP_BIN_DIR) / "Default.dat";
// The frequency block comes first in a .dat file and the image follows it, so the byte at image
// address 0xF801 is found in the file at kFreqBlockSize + 0xF801.
constexpr std::size_t kImageOffset = dp::kFreqBlockSize;

// Each test gets its own directory holding a copy of Default.dat with one byte changed. `odd` is
// that copy as parsed and `reference` the unchanged file, so expected rows can set a value beside
// its default.
class CliCsvTest : public testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so no test goes on with a missing
    // program or an unparsed file.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kCli)) << kCli << " has not been built";
        ASSERT_TRUE(dp::ReadParamFile(kDefaultDat, reference).ok);
        // Tx Mod 30M point 1: MOD Gain 8, above its range; Open would repair it, csv shows it.
        std::vector<std::uint8_t> bytes = dptest::ReadBytes(kDefaultDat);
        bytes[kImageOffset + 0xF801] = 0x08;
        fixture = dir / "odd, name.dat";
        dptest::WriteBytes(fixture, bytes);
        ASSERT_TRUE(dp::ReadParamFile(fixture, odd).ok);
    }

    dptest::ProcessResult Cli(const std::vector<std::string>& args) {
        return dptest::RunProcess(kCli, args);
    }

    dptest::TempDir dir;
    fs::path fixture;
    dp::ParamFileContents reference;
    dp::ParamFileContents odd;
};

TEST_F(CliCsvTest, OneTableOnStandardOutputWithTheFilesOwnValues) {
    const auto result = Cli({"csv", fixture.string(), "--table", "tx-mod"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    const dp::TableId txMod[]{dp::TableId::TxMod};
    // The expected text comes from the library's own TableCsv, which shows that the command passes
    // on the right inputs but not that the format is right. The literal row and header below pin
    // the format.
    EXPECT_EQ(result.out, dp::TableCsv(txMod, {odd.freqBlock, odd.image}, reference.image));

    const std::string mhz = dp::FormatMHz(*dp::ReadFreqPoint(odd.freqBlock, 0x300));
    // The line breaks at both ends make this match a whole row. The changed byte shows as 8 and
    // 0x08, followed by the default's byte from the same address, 0xF801.
    const std::string row = "\r\nTx Mod,30M,1," + mhz + ",MOD Gain,8,0x08," +
                            std::to_string(reference.image[0xF801]) + ",no\r\n";
    EXPECT_NE(result.out.find(row), std::string::npos) << result.out.substr(0, 400);
    EXPECT_TRUE(result.out.starts_with(std::string(dp::kTableCsvHeader) + "\r\n"));
    EXPECT_EQ(result.out.find("Power,"), std::string::npos);
}

TEST_F(CliCsvTest, EveryTableIntoAFileEqualsStandardOutput) {
    const auto printed = Cli({"csv", fixture.string(), "--default", kDefaultDat.string()});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // The header line comes before every row, so even the first table's name has a line break in
    // front of it.
    for (dp::TableId id : dp::kAllTables)
        EXPECT_NE(printed.out.find(std::string("\r\n") + dp::TableName(id) + ","),
                  std::string::npos)
            << dp::TableName(id);

    const fs::path out = dir / "tables.csv";
    // This run leaves out --default, so the comparison below also shows that the command's own
    // choice of default gives the same text as naming Default.dat.
    const auto written = Cli({"csv", fixture.string(), out.string()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(written.out.empty());
    EXPECT_EQ(dptest::ReadText(out), printed.out);
}

TEST_F(CliCsvTest, FailuresPrintOneLineAndExit2) {
    std::vector<std::uint8_t> foreign = dptest::ReadBytes(kDefaultDat);
    foreign[0] = 'X';
    dptest::WriteBytes(dir / "foreign.dat", foreign);
    const struct {
        std::vector<std::string> args;
        std::string errorPart;
    } cases[]{
        {{"csv"}, "usage"},
        {{"csv", fixture.string(), "--table", "Frob"}, "no table named \"Frob\" (tables: Power,"},
        {{"csv", (dir / "absent.dat").string()}, "No such file or directory"},
        {{"csv", (dir / "foreign.dat").string()}, "文件不匹配"},
        {{"csv", fixture.string(), (dir / "none" / "out.csv").string()}, "does not exist"},
        {{"csv", fixture.string(), "a.csv", "b.csv"}, "usage"},
    };
    for (const auto& c : cases) {
        const auto result = Cli(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.errorPart;
        EXPECT_TRUE(result.out.empty()) << c.errorPart;
        // The first line break must also be the last character. With empty output both sides wrap
        // to npos and agree, so it is the next check that catches a missing message.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
    }
    // The failed write to none/out.csv must not have created the missing directory.
    EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST_F(CliCsvTest, HelpNamesIt) {
    const auto result = Cli({"--help"});
    EXPECT_NE(result.out.find("  csv FILE.dat [--table NAME]"), std::string::npos) << result.out;
    const auto own = Cli({"csv", "--help"});
    EXPECT_EQ(own.exitCode, 0);
    EXPECT_NE(own.out.find("standard output without OUT.csv"), std::string::npos) << own.out;
}

}  // namespace
