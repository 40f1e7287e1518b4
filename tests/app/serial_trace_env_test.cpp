// SPDX-License-Identifier: GPL-3.0-or-later
// DEBUGPARAM_TRACE: the window's port search and its Read go into the serial trace; a trace
// that cannot be written leaves the window working without one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <string>

#include "AppTestSupport.h"
#include "app/CCalibApp.h"
#include "data/Buffers.h"
#include "res/resource.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TraceLines.h"

namespace {

namespace fs = std::filesystem;

// Sets DEBUGPARAM_TRACE for one test, and takes it away again.
class TraceVariable {
public:
    // setenv copies the text, so the temporary string behind path may go away afterwards. The 1
    // replaces a value already set.
    explicit TraceVariable(const std::string& path) {
        ::setenv("DEBUGPARAM_TRACE", path.c_str(), 1);
    }
    // Removes the variable instead of restoring an earlier value, so later tests in the process
    // start without it.
    ~TraceVariable() { ::unsetenv("DEBUGPARAM_TRACE"); }
};

// The port list holds just the given port, so the search has one candidate. presenters comes in by
// reference because a test can read its messages after the run.
dp::CalibAppConfig ConfigFor(const fs::path& folder, dpapptest::ScriptedPresenters& presenters,
                             const std::string& port) {
    dp::CalibAppConfig config;
    config.programFolder = folder;
    // Captures port by value: the config and this callback outlive the parameter's scope.
    config.listPorts = [port] { return std::vector<std::string>{port}; };
    config.presenters = presenters.Make();
    return config;
}

TEST(WindowSerialTrace, SearchAndReadGoIntoTheTraceFile) {
    dptest::TempDir folder;
    dpapptest::CopyDefaultDat(folder.path());
    const std::string linkPath = (folder.path() / "ttyRadio").string();
    dptest::RadiosimProcess radiosim(fs::path(DP_BIN_DIR) / "radiosim", {"--link", linkPath});
    ASSERT_TRUE(radiosim.Started()) << radiosim.Output();
    const fs::path tracePath = folder.path() / "window.trace";
    TraceVariable variable(tracePath.string());

    dpapptest::ScriptedPresenters presenters;
    dp::CalibAppConfig config = ConfigFor(folder.path(), presenters, radiosim.DevicePath());
    // Runs inside InitInstance in place of a normal window session; returning ends it.
    config.runMainWindow = [](dp::CMainDlg& window) {
        window.show();
        // A bound, not a timing check: the search needs a few probes at most.
        (void)QTest::qWaitFor([&window] { return !window.PortField()->text().isEmpty(); }, 20000);
        window.OnCommand(dp::ID_PROGRAM_READ);
        return 0;
    };
    {
        // The app lives only in this block, so it is destroyed before the trace is read, and the
        // closing line can be expected in the file.
        dp::CCalibApp app(std::move(config));
        app.InitInstance();
        ASSERT_TRUE(app.link.Trace);
        ASSERT_EQ(app.link.PortName(), radiosim.DevicePath());
    }

    std::ifstream in(tracePath);
    std::string header;
    std::getline(in, header);
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(header.rfind("# serial trace of debugparam (pid ", 0), 0u) << header;

    const std::vector<dptest::TraceLine> lines = dptest::ReadTraceLines(tracePath);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().name, "opened");
    const auto probe = std::find_if(lines.begin(), lines.end(),
                                    [](const auto& line) { return line.name == "probe"; });
    ASSERT_NE(probe, lines.end());
    const std::size_t blockReads = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.name.rfind("block read 0x", 0) == 0;
    });
    const std::size_t blocks = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.direction == "rx" && line.name.rfind("block 0x", 0) == 0;
    });
    // One request per 8-byte block: a window of 2288 bytes gives 286. A repeated request would
    // break the equality.
    EXPECT_EQ(blockReads, (dp::kWindowEnd - dp::kWindowStart) / 8u);
    EXPECT_EQ(blocks, blockReads);
    EXPECT_EQ(lines.back().name, "closed");
    radiosim.Stop();
}

TEST(WindowSerialTrace, UnwritableTraceLeavesTheWindowWithoutOne) {
    dptest::TempDir folder;
    dpapptest::CopyDefaultDat(folder.path());
    // The test never creates the folder "missing", so the trace file cannot be opened there.
    TraceVariable variable((folder.path() / "missing" / "window.trace").string());
    dpapptest::ScriptedPresenters presenters;
    dp::CalibAppConfig config = ConfigFor(folder.path(), presenters, "/dev/null-not-a-port");
    bool windowRan = false;
    // Needs no radio: it records that the window stage was reached and returns without waiting for
    // a port.
    config.runMainWindow = [&windowRan](dp::CMainDlg&) {
        windowRan = true;
        return 0;
    };
    dp::CCalibApp app(std::move(config));
    app.InitInstance();
    EXPECT_TRUE(windowRan);
    EXPECT_FALSE(app.link.Trace);
    // The failed trace must not raise a message to the person either.
    EXPECT_TRUE(presenters.messages.empty());
}

}  // namespace
