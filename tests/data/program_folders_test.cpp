// SPDX-License-Identifier: GPL-3.0-or-later
// Where the programs keep DATA, Program.ini and Default.dat: beside a program in a folder of its
// own, under the user's XDG folders when installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "data/ProgramFolders.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// A temp root holding usr/bin/ and, for an installed layout, usr/share/debugparam/Default.dat.
class ProgramFoldersTest : public testing::Test {
protected:
    fs::path Bin() const { return root_.path() / "usr" / "bin"; }
    fs::path Shared() const { return root_.path() / "usr" / "share" / "debugparam"; }
    fs::path Home() const { return root_.path() / "home"; }
    void Install() {
        fs::create_directories(Bin());
        Touch(Shared() / "Default.dat");
    }
    dp::FolderEnvironment Xdg() const {
        return {(Home() / "data").string(), (Home() / "config").string(), Home().string()};
    }

    dptest::TempDir root_;
};

TEST_F(ProgramFoldersTest, AProgramInAWritableFolderKeepsEverythingBesideItself) {
    fs::create_directories(Bin());
    Touch(Bin() / "Default.dat");
    const dp::ProgramFolders folders = dp::ChooseProgramFolders(Bin(), Xdg());
    EXPECT_FALSE(folders.installed);
    EXPECT_EQ(folders.ProgramFolder, Bin());
    EXPECT_EQ(folders.DataFolder, Bin() / "DATA");
    EXPECT_EQ(folders.SettingsFile, Bin() / "Program.ini");
    EXPECT_EQ(folders.DefaultFile, Bin() / "Default.dat");
}

// The window tests and a copied program without Default.dat still keep their old place.
TEST_F(ProgramFoldersTest, AWritableFolderWithoutSharedDefaultStaysPortable) {
    fs::create_directories(Bin());
    EXPECT_FALSE(dp::ChooseProgramFolders(Bin(), Xdg()).installed);
}

// Root can write to /usr/bin: the installed layout alone decides, and the system folder stays
// clean.
TEST_F(ProgramFoldersTest, AnInstalledLayoutUsesTheXdgFoldersEvenWhenWritable) {
    Install();
    const dp::ProgramFolders folders = dp::ChooseProgramFolders(Bin(), Xdg());
    EXPECT_TRUE(folders.installed);
    EXPECT_EQ(folders.DataFolder, Home() / "data" / "debugparam" / "DATA");
    EXPECT_EQ(folders.SettingsFile, Home() / "config" / "debugparam" / "Program.ini");
    EXPECT_EQ(folders.DefaultFile, Shared() / "Default.dat");
}

TEST_F(ProgramFoldersTest, AReadOnlyProgramFolderIsInstalled) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only folders";
    fs::create_directories(Bin());
    Touch(Bin() / "Default.dat");
    fs::permissions(Bin(), fs::perms::owner_read | fs::perms::owner_exec);
    const dp::ProgramFolders folders = dp::ChooseProgramFolders(Bin(), Xdg());
    fs::permissions(Bin(), fs::perms::owner_all);
    EXPECT_TRUE(folders.installed);
    EXPECT_EQ(folders.DataFolder, Home() / "data" / "debugparam" / "DATA");
}

TEST_F(ProgramFoldersTest, TheUsersOwnDefaultDatIsPreferred) {
    Install();
    Touch(Home() / "data" / "debugparam" / "Default.dat");
    EXPECT_EQ(dp::ChooseProgramFolders(Bin(), Xdg()).DefaultFile,
              Home() / "data" / "debugparam" / "Default.dat");
}

struct EnvironmentCase {
    const char* name;
    const char* dataHome;
    const char* configHome;
    const char* expectedData;    // below the home folder
    const char* expectedConfig;  // below the home folder
};

class XdgFallbackTest : public ProgramFoldersTest,
                        public testing::WithParamInterface<EnvironmentCase> {};

// Unset or relative XDG values fall back to ~/.local/share and ~/.config.
TEST_P(XdgFallbackTest, FindsTheUsersFolders) {
    Install();
    const EnvironmentCase& c = GetParam();
    const auto absolute = [this](const char* value) {
        return value[0] == '/' ? (Home() / (value + 1)).string() : std::string(value);
    };
    const dp::ProgramFolders folders = dp::ChooseProgramFolders(
        Bin(), {absolute(c.dataHome), absolute(c.configHome), Home().string()});
    EXPECT_EQ(folders.DataFolder, Home() / c.expectedData / "debugparam" / "DATA");
    EXPECT_EQ(folders.SettingsFile, Home() / c.expectedConfig / "debugparam" / "Program.ini");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XdgFallbackTest,
    testing::Values(EnvironmentCase{"Unset", "", "", ".local/share", ".config"},
                    EnvironmentCase{"Relative", "data", "config", ".local/share", ".config"},
                    EnvironmentCase{"Absolute", "/mydata", "/myconfig", "mydata", "myconfig"}),
    dptest::CaseName{});

TEST_F(ProgramFoldersTest, CreatesTheDataAndSettingsFolders) {
    Install();
    const dp::ProgramFolders folders = dp::ChooseProgramFolders(Bin(), Xdg());
    ASSERT_FALSE(fs::exists(folders.DataFolder));
    EXPECT_TRUE(dp::CreateProgramFolders(folders));
    EXPECT_TRUE(fs::is_directory(folders.DataFolder));
    EXPECT_TRUE(fs::is_directory(folders.SettingsFile.parent_path()));
    EXPECT_FALSE(fs::exists(folders.SettingsFile));  // written by the program, not here
    EXPECT_TRUE(fs::is_empty(Bin()));
}

TEST_F(ProgramFoldersTest, ReportsAFolderThatCannotBeMade) {
    Install();
    Touch(Home() / "data");  // a file where the data home should be
    EXPECT_FALSE(dp::CreateProgramFolders(dp::ChooseProgramFolders(Bin(), Xdg())));
}

}  // namespace
