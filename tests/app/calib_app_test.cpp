// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: its folders, the settings file at exit, and one run of the window
// against the virtual radio on a pseudo-terminal.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <sstream>

#include "AppTestSupport.h"
#include "app/CCalibApp.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using dptest::TempDir;

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

dp::CalibAppConfig QuietConfig(const fs::path& folder, dpapptest::ScriptedPresenters& presenters) {
    dp::CalibAppConfig config;
    config.programFolder = folder;
    config.listPorts = [] { return std::vector<std::string>{}; };
    config.presenters = presenters.Make();
    config.runMainWindow = [](dp::CMainDlg&) { return 0; };
    return config;
}

TEST(CalibApp, CreatesDataOnceAndLeavesItAlone) {
    TempDir folder;
    dpapptest::CopyDefaultDat(folder.path());
    dpapptest::ScriptedPresenters presenters;
    {
        dp::CCalibApp app(QuietConfig(folder.path(), presenters));
        EXPECT_FALSE(app.InitInstance());
        app.ExitInstance();
        EXPECT_EQ(app.paths.DataFolder, folder.path() / "DATA");
        EXPECT_EQ(app.iniFile.Path(), folder.path() / "Program.ini");
        std::string name;
        EXPECT_TRUE(app.link.ModeNames.Lookup(0x42, name));
        EXPECT_EQ(name, "Sql/Rssi");
    }
    ASSERT_TRUE(fs::is_directory(folder.path() / "DATA"));
    const fs::path kept = folder.path() / "DATA" / "kept.dat";
    std::ofstream(kept) << "x";
    {
        dp::CCalibApp app(QuietConfig(folder.path(), presenters));
        app.InitInstance();
        app.ExitInstance();
    }
    EXPECT_TRUE(fs::exists(kept));
}

TEST(CalibApp, NoPortFoundLeavesProgramIniUntouched) {
    TempDir folder;
    dpapptest::CopyDefaultDat(folder.path());
    dpapptest::ScriptedPresenters presenters;
    dp::CCalibApp app(QuietConfig(folder.path(), presenters));
    app.InitInstance();
    app.ExitInstance();
    EXPECT_FALSE(fs::exists(folder.path() / "Program.ini"));
    EXPECT_TRUE(presenters.messages.empty());
}

// The search finds radiosim, the name reaches the Port field on the user-interface thread, and
// the exit records it; the next start does not read it back.
TEST(CalibAppEndToEnd, SearchFillsThePortFieldAndExitRecordsIt) {
    TempDir folder;
    dpapptest::CopyDefaultDat(folder.path());
    const std::string linkPath = (folder.path() / "ttyRadio").string();
    dptest::RadiosimProcess radiosim(fs::path(DP_BIN_DIR) / "radiosim", {"--link", linkPath});
    ASSERT_TRUE(radiosim.Started()) << radiosim.Output();

    dpapptest::ScriptedPresenters presenters;
    dp::CalibAppConfig config = QuietConfig(folder.path(), presenters);
    config.listPorts = [&radiosim] {
        return std::vector<std::string>{"/dev/null-not-a-port", radiosim.DevicePath()};
    };
    QString shownPort;
    config.runMainWindow = [&shownPort](dp::CMainDlg& window) {
        window.show();
        // A bound, not a timing check: the search needs a few probes at most.
        (void)QTest::qWaitFor([&window] { return !window.PortField()->text().isEmpty(); }, 20000);
        shownPort = window.PortField()->text();
        return 0;
    };
    {
        dp::CCalibApp app(std::move(config));
        app.InitInstance();
        EXPECT_EQ(shownPort.toStdString(), radiosim.DevicePath());
        EXPECT_EQ(app.link.PortName(), radiosim.DevicePath());
        app.ExitInstance();
    }
    const std::string written = FileText(folder.path() / "Program.ini");
    EXPECT_NE(written.find("[Setup]"), std::string::npos) << written;
    EXPECT_NE(written.find("COM=" + radiosim.DevicePath()), std::string::npos) << written;

    // Second start, no port to find: the recorded name is not taken from the file.
    dp::CalibAppConfig second = QuietConfig(folder.path(), presenters);
    QString portAtStart = "unset";
    second.runMainWindow = [&portAtStart](dp::CMainDlg& window) {
        portAtStart = window.PortField()->text();
        return 0;
    };
    dp::CCalibApp again(std::move(second));
    again.InitInstance();
    EXPECT_TRUE(portAtStart.isEmpty());
    EXPECT_TRUE(again.link.PortName().empty());
    again.ExitInstance();
    EXPECT_EQ(FileText(folder.path() / "Program.ini"), written);
    radiosim.Stop();
}

}  // namespace
