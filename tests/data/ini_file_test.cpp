// SPDX-License-Identifier: GPL-3.0-or-later
// The private-profile writer and the settings file's write rule.
#include <gtest/gtest.h>

#include "data/IniFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

using dptest::PrintTo;

// Checks how a setting gets into an INI file and back. The table cases give
// WritePrivateProfileString a file's text before the call and compare the whole file after it, so
// lines that should stay untouched are checked too. The later tests go through IniFile, which
// holds the path, refuses empty keys and values, and reads settings back.
struct IniCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

class IniWrite : public testing::TestWithParam<IniCase> {};

TEST_P(IniWrite, ProducesTheExpectedFile) {
    const IniCase& c = GetParam();
    dptest::TempDir dir;
    const auto file = dir / "Program.ini";
    // With no earlier text the file is not created here, so the call itself has to make it.
    if (c.before) {
        const std::string text = c.before;
        dptest::WriteBytes(file, {text.begin(), text.end()});
    }
    ASSERT_TRUE(dp::WritePrivateProfileString(c.section, c.key, c.value, file));
    EXPECT_EQ(dptest::ReadText(file), c.after);
}

// The expected texts show the finer rules: a match on the key rewrites the whole line with the
// caller's spelling ("com = COM1" becomes "COM=COM2") but leaves the section header as it was; a
// new key goes before the blank line that ends its section; a file with plain LF line ends keeps
// them, while a new file gets CR LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    testing::Values(
        IniCase{"new file", nullptr, "Setup", "COM", "COM3", "[Setup]\r\nCOM=COM3\r\n"},
        IniCase{"value written raw", nullptr, "Setup", "COM", "\\\\.\\COM12",
                "[Setup]\r\nCOM=\\\\.\\COM12\r\n"},
        IniCase{"replaced in place", "[Other]\r\nA=1\r\n[Setup]\r\nX=2\r\nCOM=COM1\r\nY=3\r\n",
                "Setup", "COM", "/dev/ttyUSB0",
                "[Other]\r\nA=1\r\n[Setup]\r\nX=2\r\nCOM=/dev/ttyUSB0\r\nY=3\r\n"},
        IniCase{"names match without case", "[setup]\r\ncom = COM1\r\n", "Setup", "COM", "COM2",
                "[setup]\r\nCOM=COM2\r\n"},
        IniCase{"key added to its section", "[Setup]\r\nX=1\r\n\r\n[Next]\r\nB=2\r\n", "Setup",
                "COM", "COM4", "[Setup]\r\nX=1\r\nCOM=COM4\r\n\r\n[Next]\r\nB=2\r\n"},
        IniCase{"section appended", "; settings\n[Next]\nB=2\n", "Setup", "COM", "COM5",
                "; settings\n[Next]\nB=2\n[Setup]\nCOM=COM5\n"},
        IniCase{"same key in another section untouched", "[Next]\r\nCOM=keep\r\n[Setup]\r\n",
                "Setup", "COM", "COM6", "[Next]\r\nCOM=keep\r\n[Setup]\r\nCOM=COM6\r\n"}),
    dptest::CaseName{});

TEST(IniFile, EmptyKeyOrValueWritesNothing) {
    dptest::TempDir dir;
    dp::IniFile ini;
    // The default path is relative, so SetPath has to come before the first Write for the settings
    // to land in the test's folder.
    EXPECT_EQ(ini.Path(), ".\\Program.ini");
    ini.SetPath(dir / "Program.ini");
    // Write returns 0 when nothing was written, and an empty value does not even create the file.
    EXPECT_EQ(ini.Write("Setup", "COM", ""), 0);
    EXPECT_EQ(ini.Write("Setup", "", "COM3"), 0);
    EXPECT_FALSE(std::filesystem::exists(ini.Path()));
    EXPECT_NE(ini.Write("Setup", "COM", "COM3"), 0);
    EXPECT_EQ(dptest::ReadText(ini.Path()), "[Setup]\r\nCOM=COM3\r\n");
}

// Write does not make missing folders; the failure shows as the same 0 that an empty key gives.
TEST(IniFile, UnwritableFileReportsFailure) {
    dptest::TempDir dir;
    dp::IniFile ini;
    ini.SetPath(dir / "missing-folder" / "Program.ini");
    EXPECT_EQ(ini.Write("Setup", "COM", "COM3"), 0);
}

TEST(IniFile, ReadsBackWhatItWrote) {
    dptest::TempDir dir;
    dp::IniFile ini;
    ini.SetPath(dir.path() / "Program.ini");
    EXPECT_EQ(ini.Read("Align", "Plan"), std::nullopt);  // no file yet
    ASSERT_EQ(ini.Write("Setup", "COM", "/dev/ttyUSB0"), 1);
    ASSERT_EQ(ini.Write("Align", "Plan", "/home/line 3/plan.json"), 1);
    // Section and key are matched without regard to case, and the space inside the value survives.
    EXPECT_EQ(ini.Read("align", "PLAN"), "/home/line 3/plan.json");
    EXPECT_EQ(ini.Read("Setup", "Plan"), std::nullopt);  // another section's key
    // Read last to show that the write to Align left the earlier Setup section in place.
    EXPECT_EQ(ini.Read("Setup", "COM"), "/dev/ttyUSB0");
}

}  // namespace
