// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli info, export, validate and diff run as a process on small fixtures made from
// the generated Default.dat.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/Frequency.h"
#include "data/ParamFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;

// DP_BIN_DIR must name the folder that holds both the built command and the generated Default.dat.
// SetUp checks for both before a test body runs.
const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const fs::path kDefaultDat = fs::path(DP_BIN_DIR) / "Default.dat";
// The frequency block comes first in the file, so image address 0xF800 lies at file offset
// kImageOffset + 0xF800. Offsets such as 0xD00 that are used without it count from the start of
// the file.
constexpr std::size_t kImageOffset = dp::kFreqBlockSize;  // file offset of image address 0

using dptest::Lines;

// ReadFreqPoint works on a block, so the start of the file is copied into one first. The file must
// hold at least kFreqBlockSize bytes, and the offset must be one at which a point can be read,
// because the result is dereferenced unchecked.
std::string MHz(const std::vector<std::uint8_t>& file, std::size_t offset) {
    dp::FreqBlockBuffer block{};
    std::copy(file.begin(), file.begin() + dp::kFreqBlockSize, block.begin());
    return dp::FormatMHz(*dp::ReadFreqPoint(block, static_cast<std::uint16_t>(offset))) + " MHz";
}

class CliDataTest : public testing::Test {
protected:
    // A fatal failure here keeps GoogleTest from running the test body. The size check matters to
    // the bodies, which index reference directly and cut its first 5000 bytes.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kCli)) << kCli << " has not been built";
        reference = dptest::ReadBytes(kDefaultDat);
        ASSERT_EQ(reference.size(), dp::kParamFileSize);
    }

    // A copy of Default.dat with some bytes changed.
    fs::path Fixture(const std::string& name,
                     const std::vector<std::pair<std::size_t, std::uint8_t>>& changes) {
        // The changes go into a copy, so reference stays the unchanged baseline for expected
        // values.
        std::vector<std::uint8_t> bytes = reference;
        // Offsets count from the start of the file and are not checked, so they must be below its
        // size. If an offset is listed twice, the later value wins.
        for (auto [offset, value] : changes) bytes[offset] = value;
        const fs::path file = dir / name;
        dptest::WriteBytes(file, bytes);
        return file;
    }

    dptest::ProcessResult Cli(const std::vector<std::string>& args) {
        return dptest::RunProcess(kCli, args);
    }

    dptest::TempDir dir;
    std::vector<std::uint8_t> reference;
};

TEST_F(CliDataTest, HelpListsTheSubcommands) {
    const auto result = Cli({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    // The spaces around the name make the search match an indented list entry, such as "  info ",
    // and not the same word inside a sentence.
    for (const char* name : {"info", "export", "validate", "diff"})
        EXPECT_NE(result.out.find(std::string("  ") + name + " "), std::string::npos) << name;
}

// errorPart is only a piece of the message, so a case can leave out the folder name, which changes
// with the test's folder.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // "@x" stands for the file x in the test's folder
    std::string errorPart;
};

// CliDataTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second testing::Test base.
class CliFailure : public CliDataTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, PrintsOneLineOnStderrAndExits2) {
    Fixture("good.dat", {});
    // Offset 0 is the first byte of the signature, which info and diff then refuse.
    Fixture("foreign.dat", {{0, 'X'}});
    Fixture("out-of-range.dat", {{kImageOffset + 0xF800, 0x08}});  // a Tx Mod MIC Gain above 7
    fs::create_directory(dir / "folder");
    // The length 5000 comes back in the expected messages of the short-file cases, so the two must
    // change together.
    dptest::WriteBytes(dir / "short.dat", {reference.begin(), reference.begin() + 5000});
    // "@out.txt" becomes a path in the test's folder that does not exist yet, and "@none/out.txt"
    // one whose parent is missing. Arguments without "@" are passed as they stand.
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args)
        args.push_back(arg.starts_with("@") ? (dir / arg.substr(1)).string() : arg);

    const auto result = Cli(args);
    // Exit status 2 stands for failure. It has to stay apart from 1, which diff returns when it
    // finds differences.
    EXPECT_EQ(result.exitCode, 2);
    // Nothing but the error: no summary of what is not a parameter file.
    EXPECT_TRUE(result.out.empty()) << result.out;
    const auto lines = Lines(result.err);
    // This must be an ASSERT, because the checks below read lines[0], which does not exist when
    // standard error is empty.
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_TRUE(lines[0].starts_with("debugparam-cli: ")) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().errorPart), std::string::npos) << lines[0];
}

// GoogleTest allows only letters, digits and underscores in parameter names, so the names with
// spaces rely on dptest::CaseName to make them fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    testing::Values(
        FailureCase{"no command", {}, "no command"},
        FailureCase{"unknown command", {"frobnicate"}, "unknown command \"frobnicate\""},
        FailureCase{"info of a missing file", {"info", "@absent.dat"}, "No such file or directory"},
        FailureCase{"info of a foreign file", {"info", "@foreign.dat"}, "文件不匹配"},
        FailureCase{"info of a short file", {"info", "@short.dat"}, "is 5000 bytes long"},
        FailureCase{"validate into a folder prints no repair",
                    {"validate", "@out-of-range.dat", "--out", "@folder"},
                    "is a folder"},
        FailureCase{
            "repeated option",
            {"export", "@good.dat", "@out.txt", "--default", "@good.dat", "--default", "@good.dat"},
            "option --default given more than once"},
        FailureCase{
            "export of a short file", {"export", "@short.dat", "@out.txt"}, "is 5000 bytes long"},
        FailureCase{"export into a missing folder",
                    {"export", "@good.dat", "@none/out.txt"},
                    "No such file or directory"},
        FailureCase{"validate with an unknown option",
                    {"validate", "@good.dat", "--frob", "x"},
                    "unknown option --frob"},
        FailureCase{"validate with a short default",
                    {"validate", "@good.dat", "--default", "@short.dat"},
                    "5000 bytes long"},
        FailureCase{
            "diff with a foreign file", {"diff", "@good.dat", "@foreign.dat"}, "文件不匹配"},
        FailureCase{"diff with one file", {"diff", "@good.dat"}, "usage"}),
    dptest::CaseName{});

// export and csv write text: never over their input (under any of its names), and over
// another parameter file only with --force.
TEST_F(CliDataTest, TextNeverReplacesItsInputOrAParameterFileUnasked) {
    const fs::path input = Fixture("a.dat", {});
    const fs::path other = Fixture("b.dat", {{8, 0x00}});  // Open's part of the signature only
    // The link's target is a bare file name, which resolves relative to the folder of the link
    // itself.
    fs::create_symlink(input.filename(), dir / "link.dat");
    // A hard link is a second name with nothing in its path that leads to the first, so comparing
    // resolved paths would not find it. The files themselves have to be compared.
    fs::create_hard_link(input, dir / "second-name.dat");
    const std::vector<std::uint8_t> otherBytes = dptest::ReadBytes(other);
    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    const std::string a = input.string();
    const std::string same = "is the input file " + a;
    const std::string parameterFile = "is a parameter file; text replaces it only with --force";
    // The hard-link case passes --force and still expects the refusal: the option lifts the rule
    // for other parameter files, not the one for the input.
    const std::vector<Case> cases = {
        {{"export", a, a}, same},
        {{"csv", a, a}, same},
        {{"export", a, (dir / "link.dat").string()}, same},
        {{"csv", a, (dir / "second-name.dat").string(), "--force"}, same},
        {{"export", a, other.string()}, parameterFile},
        {{"csv", a, other.string(), "--table", "Power"}, parameterFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const auto result = Cli(c.args);
        EXPECT_EQ(result.exitCode, 2);
        const auto lines = Lines(result.err);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_NE(lines[0].find(c.errorPart), std::string::npos) << lines[0];
    }
    // A refusal has to come before the output is opened for writing, or these files would already
    // be cut short although the command reported an error.
    EXPECT_EQ(dptest::ReadBytes(input), reference);
    EXPECT_EQ(dptest::ReadBytes(other), otherBytes);

    // Asked for: the other file becomes the export; a text file is replaced without asking.
    ASSERT_EQ(Cli({"export", a, other.string(), "--force"}).exitCode, 0);
    EXPECT_TRUE(dptest::ReadText(other).starts_with("Tx Power = {")) << dptest::ReadText(other);
    // The order of the two runs matters. After the forced export, other holds text, so csv may
    // replace it without --force; run first, csv would be refused.
    ASSERT_EQ(Cli({"csv", a, other.string(), "--table", "RSSI"}).exitCode, 0);
    EXPECT_TRUE(dptest::ReadText(other).starts_with("Table,")) << dptest::ReadText(other);
}

TEST_F(CliDataTest, InfoSummarisesEveryTable) {
    const auto good = Cli({"info", kDefaultDat.string()});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_NE(good.out.find("Length: 69632 bytes\n"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("Signature: QV5271M, complete\n"), std::string::npos);
    EXPECT_NE(good.out.find("Power: points 30M 14, 50M 8, 66M 23, 150M 21, 250M 21, 350M 26, "
                            "450M 41; values out of range 0; frequency points outside their "
                            "band 0\n"),
              std::string::npos)
        << good.out;

    // Bytes 8..15 of another version, one gain code above 7, one point outside 30M.
    const fs::path odd =
        Fixture("odd.dat", {{8, 0x00}, {kImageOffset + 0xF801, 0x08}, {0x300 + 3, 0x99}});
    const auto result = Cli({"info", odd.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Signature: QV5271M, bytes 8 to 15 differ"), std::string::npos);
    // The search text leaves the table name open, but both counts have to stand on the same line,
    // so the gain code and the frequency point must be counted for the same table.
    EXPECT_NE(result.out.find("; values out of range 1; frequency points outside their band 1\n"),
              std::string::npos)
        << result.out;
}

TEST_F(CliDataTest, ExportIsWhatTheWindowWritesAfterOpen) {
    // A Tone Mod level above 0x3FFF: Open repairs it from Default.dat before the export.
    const fs::path file = Fixture("tone.dat", {{kImageOffset + 0xF919, 0x40}, {8, 0x11}});
    const fs::path out = dir / "Param.txt";
    const auto result = Cli({"export", file.string(), out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.empty());

    // The expected text comes from the library inside the test process. NewParamFile runs first
    // with the folder of Default.dat, from which the opened file is then repaired.
    dp::CalibData data;
    dp::NewParamFile(data, DP_BIN_DIR);
    ASSERT_TRUE(dp::OpenParamFile(data, file).ok);
    EXPECT_EQ(dptest::ReadText(out), dp::ExportText(data.ParamImage));
    // ParamImage starts at image address 0, so only the file bytes need kImageOffset. Without this
    // check, two exports of the same unrepaired level would also compare equal.
    EXPECT_EQ(data.ParamImage[0xF919], reference[kImageOffset + 0xF919]);
}

TEST_F(CliDataTest, ValidateListsAndSavesTheRepairs) {
    // The Tx Mod entry 08 07 74 2A 73 2A FF 3F at 0xF800 (30M, first point).
    const std::vector<std::uint8_t> entry{0x08, 0x07, 0x74, 0x2A, 0x73, 0x2A, 0xFF, 0x3F};
    std::vector<std::pair<std::size_t, std::uint8_t>> changes{{8, 0x00}};
    for (std::size_t i = 0; i < entry.size(); ++i)
        changes.emplace_back(kImageOffset + 0xF800 + i, entry[i]);
    const fs::path file = Fixture("txmod.dat", changes);
    const fs::path out = dir / "repaired.dat";

    const auto result =
        Cli({"validate", file.string(), "--default", kDefaultDat.string(), "--out", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    char gain[64];
    char fine[64];
    const std::size_t at = kImageOffset + 0xF800;
    // The replacement values are read from reference and not written out, so the test holds for
    // whatever the generated Default.dat contains.
    std::snprintf(gain, sizeof gain, "Tx Mod 30M point 1 MIC Gain (0xF800): 0x08 -> 0x%02X",
                  reference[at]);
    // The shift binds tighter than the OR, so this joins the low byte at offset 2 with the high
    // byte at offset 3; 74 2A reads as 0x2A74.
    std::snprintf(fine, sizeof fine, "Tx Mod 30M point 1 MIC Fine (0xF802): 0x2A74 -> 0x%04X",
                  reference[at + 2] | reference[at + 3] << 8);
    // The whole list is compared, so a repair of one of the values at the limit, or a line about
    // the changed signature byte, would fail here.
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{gain, fine}));

    const auto saved = dptest::ReadBytes(out);
    ASSERT_EQ(saved.size(), dp::kParamFileSize);
    // Byte 8 was 0x00 in the input, so saving has to write the full signature and not copy the old
    // one.
    EXPECT_TRUE(std::equal(dp::kFileSignature.begin(), dp::kFileSignature.end(), saved.begin()));
    EXPECT_EQ(saved[at], reference[at]);
    EXPECT_EQ(saved[at + 1], 0x07);
    EXPECT_EQ(saved[at + 2], reference[at + 2]);
    EXPECT_EQ(saved[at + 4], 0x73);
    EXPECT_EQ(saved[at + 6], 0xFF);
}

TEST_F(CliDataTest, DiffOfEqualSetsPrintsNothing) {
    const auto result = Cli({"diff", kDefaultDat.string(), Fixture("same.dat", {}).string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST_F(CliDataTest, DiffNamesEachDifference) {
    // An entry has eight bytes, with MIC Fine after two gain bytes, so this is image address
    // 0xF848 + 8 + 2 = 0xF852.
    const std::size_t micFine = kImageOffset + 0xF848 + 8 + 2;  // Tx Mod 150M point 2
    // Each new value must differ from the one in Default.dat, or its line would be missing from
    // the exact list at the end. The two MIC Fine bytes, 34 12, make one value, 0x1234, and so one
    // line.
    const fs::path b = Fixture("b.dat", {{0xD00 + 3, 0x00},     // Power 30M point 1
                                         {micFine, 0x34},
                                         {micFine + 1, 0x12},
                                         {kImageOffset + 0xF7EB + 9, 0xFE},  // N SQL, 150M R
                                         {0xFD0, 0x0B},                      // DTMF code
                                         {kImageOffset + 0x0100, 0x01},
                                         {kImageOffset + 0x0101, 0x02}});
    const auto result = Cli({"diff", kDefaultDat.string(), b.string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;

    char fine[128];
    std::snprintf(fine, sizeof fine, "Tx Mod 150M point 2 (%s) MIC Fine: 0x%04X -> 0x1234",
                  MHz(reference, 0x324 + 4).c_str(),
                  reference[micFine] | reference[micFine + 1] << 8);
    dp::FreqBlockBuffer changed{};
    std::copy(reference.begin(), reference.begin() + dp::kFreqBlockSize, changed.begin());
    // This repeats the fixture's change at 0xD00 + 3, so the expected new frequency is formatted
    // from the same bytes the command reads.
    changed[0xD03] = 0x00;
    const std::string power = "Power 30M point 1 frequency: " + MHz(reference, 0xD00) + " -> " +
                              dp::FormatMHz(*dp::ReadFreqPoint(changed, 0xD00)) + " MHz";
    char dtmf[64];
    std::snprintf(dtmf, sizeof dtmf, "Signal Mod DTMF Code: 0x%02X -> 0x0B", reference[0xFD0]);
    const std::string sqlFine =
        "Sql Fine 150M R N SQL: " +
        std::to_string(static_cast<std::int8_t>(reference[kImageOffset + 0xF7EB + 9])) + " -> -2";
    // Lines follow the order of the tables, not the addresses or the order of the changes above.
    // Neighbouring bytes outside the tables are joined into one range.
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{
                  power, fine, sqlFine, dtmf,
                  "Image 0x0100..0x0101: 2 bytes differ outside the calibration tables"}));
}

}  // namespace
