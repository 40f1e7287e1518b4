// SPDX-License-Identifier: GPL-3.0-or-later
// The window keyed on a real X display whose server goes away: Qt ends the program from inside
// its event loop, and the radio still gets the end record.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kXvfb = "/usr/bin/Xvfb";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
const std::string kKeyedWindow = std::string(DP_BIN_DIR) + "/../tests/keyed-window";

// A child started with `environment` added; its standard output is a pipe the test reads.
class Process {
public:
    Process(const std::string& binary, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& environment) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, 0);
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        stdout_ = out[0];
    }
    ~Process() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            Wait(5s);
        }
        if (stdout_ >= 0) ::close(stdout_);
    }
    // The first line of standard output (empty at its end).
    std::string Line() {
        std::string line;
        char c = 0;
        while (::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // waitpid's status, or -1 when it did not end in time.
    int Wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (status_ < 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else
                std::this_thread::sleep_for(10ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int status_ = -1;
};

TEST(LostDisplay, EndsThePttBeforeTheProgramGoes) {
    if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no " << kXvfb;
    dptest::TempDir dir;
    const fs::path trace = dir / "trace.txt";
    dptest::RadiosimProcess radio(kRadiosim,
                                  {"--link", (dir / "radio").string(), "--trace", trace.string()});
    ASSERT_TRUE(radio.Started()) << radio.Output();

    // A display of its own: Xvfb picks a free number and writes it to standard output.
    Process xvfb(kXvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                 {});
    const std::string display = xvfb.Line();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    Process window(kKeyedWindow, {radio.DevicePath()},
                   {{"DISPLAY", ":" + display},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"HOME", dir.path().string()},
                    {"XDG_CONFIG_HOME", (dir / "config").string()},
                    {"XDG_DATA_HOME", (dir / "data").string()},
                    // Qt's exit() from inside its event loop leaves every object as it was.
                    {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_EQ(window.Line(), "keyed");
    std::this_thread::sleep_for(300ms);  // the window is shown and waits in its event loop

    xvfb.Signal(SIGKILL);
    xvfb.Wait(5s);
    const int status = window.Wait(20s);
    ASSERT_GE(status, 0) << "the window did not end when its display went away";
    EXPECT_TRUE(WIFEXITED(status)) << status;

    EXPECT_EQ(radio.Stop(), 0);
    const std::vector<std::string> frames = dptest::TracedFrames(trace.string());
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(std::find(frames.begin(), frames.end(), "57 40 FE 01 00"), frames.end());
    EXPECT_EQ(frames.back(), "57 40 FE 01 FF");
}

}  // namespace
