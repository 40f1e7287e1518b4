// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace dp {

namespace {

// The options every Qt program accepts (one dash or two); those listed first take a value.
constexpr std::array<std::string_view, 12> kQtOptionsWithValue{
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "qwindowicon",
    "qwindowtitle",    "display",
    "geometry",        "style",
    "stylesheet",      "session"};
constexpr std::array<std::string_view, 3> kQtFlags{"reverse", "widgetcount", "nograb"};

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "-style" and "--style" both name Qt's option "style"; "-style=fusion" carries its value.
std::string_view QtOptionName(std::string_view arg) {
    // The size check lets arg[1] be read. Anything that is not an option gives an empty name,
    // which neither list contains.
    if (arg.size() < 2 || arg[0] != '-') return {};
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    return arg.substr(0, arg.find('='));
}

// Starts from a fresh line, so a file or --full read earlier is dropped.
WindowCommandLine Only(WindowCommandLine::Action action) {
    WindowCommandLine line;
    line.action = action;
    return line;
}

WindowCommandLine UsageError(std::string error) {
    WindowCommandLine line;
    line.action = WindowCommandLine::Action::Usage;
    line.error = std::move(error);
    return line;
}

}  // namespace

const char* WindowUsage() {
    return "usage: debugparam [--full] [Qt options] [FILE.dat]\n"
           "       debugparam --help | --version\n"
           "The factory alignment window for the QV5271M radio.\n"
           "  FILE.dat    open this parameter file at start, as File > Open does\n"
           "  --full      the whole window: every page, the tabs switch pages, and the\n"
           "              Write and Sql Fine commands stay in the Program menu\n"
           "  --help      print this text and exit\n"
           "  --version   print the version and exit\n"
           "Qt's own options (-platform NAME, -style NAME, ...) are passed to Qt.\n";
}

// Reads from left to right, and the first help, version or error ends it: "--help --bogus" prints
// the help, while "--bogus --help" is a usage error. Qt's options are only recognised and stepped
// over here.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
    WindowCommandLine line;
    bool optionsEnded = false;  // after "--" every argument is a file, even one named "-x.dat"
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is shorter than two characters and counts as a file name. After "--" so does
        // everything else, a second "--" included.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            // One file, as File > Open takes one; a second name is a mistake worth saying.
            if (arg.empty() || !line.file.empty())
                return UsageError("unexpected argument \"" + arg + "\"");
            line.file = arg;
            continue;
        }
        if (arg == "--help" || arg == "-h") return Only(WindowCommandLine::Action::Help);
        if (arg == "--version") return Only(WindowCommandLine::Action::Version);
        if (arg == "--full") {
            line.full = true;
            continue;
        }
        const std::string_view qtName = QtOptionName(arg);
        if (Contains(kQtFlags, qtName)) continue;
        if (Contains(kQtOptionsWithValue, qtName)) {
            // "-style=fusion" is complete in one argument. In "-style fusion" the value is the
            // next one and must be skipped, or it would be taken for the file.
            if (arg.find('=') != std::string::npos) continue;
            // Whatever follows is the value, even if it looks like an option: "-style --full" does
            // not set full.
            if (i + 1 >= args.size()) return UsageError("option " + arg + " needs a value");
            ++i;
            continue;
        }
        return UsageError("unknown option " + arg);
    }
    return line;
}

}  // namespace dp
