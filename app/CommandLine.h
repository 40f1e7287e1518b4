// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command line of the window: our own options, and Qt's, which QApplication takes for itself.
// Decided before the window system is touched, so --help and --version work without a display.
#include <string>
#include <vector>

namespace dp {

struct WindowCommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    bool full = false;
    std::string file;   // a parameter file to open at start (the desktop passes it), or empty
    std::string error;  // Usage: what was wrong, one line
};

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

// The text of --help (also printed after a usage error).
const char* WindowUsage();

inline constexpr int kUsageExitCode = 2;

}  // namespace dp
