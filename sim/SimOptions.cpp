// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimOptions.h"

#include <algorithm>
#include <charconv>

namespace sim {
namespace {

// Below 300 baud a byte takes longer than the firmware's half-frame time-out, and every frame
// would be dropped between its bytes.
constexpr int kMinBaud = 300;
constexpr int kMaxBaud = 4000000;
constexpr int kMaxCount = 1000000000;
constexpr int kMaxPort = 65535;

// The whole text must be one number: from_chars skips no blanks and takes no plus sign, and the
// test for ptr against end refuses trailing characters such as the "x" in "12x". Both bounds are
// inclusive, and a number too large for int fails through ec.
bool ParseInt(const std::string& text, int low, int high, int& value, int base = 10) {
    int parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed, base);
    if (text.empty() || ec != std::errc() || ptr != end || parsed < low || parsed > high) {
        return false;
    }
    // Written only once every check has passed, so a caller may pass an option's own field and
    // keep its default on failure.
    value = parsed;
    return true;
}

// A row ties an option's name to its field through a pointer to member, so a new numeric option
// needs only a new row. The bounds serve both the check and the error message.
struct NumberOption {
    const char* name;
    int low;
    int high;
    int SimOptions::*field;
};

struct TextOption {
    const char* name;
    std::string SimOptions::*field;
};

struct FlagOption {
    const char* name;
    bool SimOptions::*field;
};

// The lower bound of 1 for --hang-up-after keeps 0, which means never, as the default that cannot
// be typed.
const NumberOption kNumberOptions[] = {
    {"--baud", kMinBaud, kMaxBaud, &SimOptions::baud},
    {"--signal", 0, RadioModel::kMaxSignalLevel, &SimOptions::signalLevel},
    {"--hang-up-after", 1, kMaxCount, &SimOptions::hangUpAfter},
};
const TextOption kTextOptions[] = {
    {"--link", &SimOptions::linkPath},
    {"--image", &SimOptions::imagePath},
    {"--save", &SimOptions::savePath},
    {"--trace", &SimOptions::tracePath},
};
const FlagOption kFlagOptions[] = {{"--ignore-stdin", &SimOptions::ignoreStdin}};

struct FaultNumber {
    const char* name;
    int RadioModel::Faults::*field;
};
struct FaultFlag {
    const char* name;
    bool RadioModel::Faults::*field;
};
// These rows carry no bounds of their own: ParseSimOptions holds them all to 1 through kMaxCount.
const FaultNumber kFaultNumbers[] = {
    {"--corrupt-ack-every", &RadioModel::Faults::corruptAckEvery},
    {"--stop-after", &RadioModel::Faults::stopAfter},
    {"--stray-before-every", &RadioModel::Faults::strayBeforeEvery},
};
struct FaultFrames {
    const char* name;
    std::vector<int> RadioModel::Faults::*field;
};
const FaultFrames kFaultFrames[] = {
    {"--nak-at", &RadioModel::Faults::nakAt},
    {"--mute-at", &RadioModel::Faults::muteAt},
    {"--stray-before-at", &RadioModel::Faults::strayBeforeAt},
    {"--stray-after-at", &RadioModel::Faults::strayAfterAt},
};

// "3" or "3,17,40": frame numbers from 1.
bool ParseFrames(const std::string& text, std::vector<int>& frames) {
    // Collected apart, so that a bad item late in the list leaves the caller's frames as they
    // were.
    std::vector<int> parsed;
    std::size_t begin = 0;
    // The end position itself is still visited, so an empty text or a trailing comma yields an
    // empty item, which ParseInt refuses. With "3,17", begin goes 0, 2, 5 and the loop stops, 5
    // being past the size of 4.
    while (begin <= text.size()) {
        const std::size_t comma = std::min(text.find(',', begin), text.size());
        int frame = 0;
        if (!ParseInt(text.substr(begin, comma - begin), 1, kMaxCount, frame)) return false;
        parsed.push_back(frame);
        begin = comma + 1;
    }
    // Appending makes a repeated option add up: --nak-at 3 --nak-at 17 equals --nak-at 3,17. Order
    // and duplicates are kept as given.
    frames.insert(frames.end(), parsed.begin(), parsed.end());
    return true;
}
const FaultFlag kFaultFlags[] = {
    {"--silent", &RadioModel::Faults::silent},
    {"--short-replies", &RadioModel::Faults::shortReplies},
};

// Empty options with help false is how a caller tells an error from a request for help.
ParsedOptions Error(std::string text) { return {std::nullopt, std::move(text), false}; }

constexpr int kLastAddress = 0xFFFF;

// A memory address as the protocol writes it: hexadecimal, with or without "0x".
bool ParseAddress(std::string text, int& address) {
    // from_chars does not accept a "0x" prefix even in base 16, so it is cut off here: "0x1F40"
    // and "1F40" both give 8000. A bare "0x" is too short to be cut and then fails at its x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    return ParseInt(text, 0, kLastAddress, address, 16);
}

}  // namespace

// The text is kept by hand, apart from the option tables; a changed bound, default or name has to
// be changed here as well.
const char* SimUsage() {
    return "usage: radiosim [options]\n"
           "       radiosim --help | --version\n"
           "Serves a virtual radio on a pseudo-terminal and prints its device path.\n"
           "  --link PATH            also make PATH a symlink to the device (removed at exit)\n"
           "  --image FILE.dat       start the memory from a parameter file\n"
           "  --save FILE.dat        write FreqBlock and memory to a parameter file at exit\n"
           "  --baud N               each byte takes 10 bits of wire time at N baud (300 and up)\n"
           "  --trace FILE           one line per frame, in hex, with the reply (and with\n"
           "                         --test-set each SCPI line: \"scpi < LINE\", \"scpi > "
           "REPLY\",\n"
           "                         \"scpi = output on|off\")\n"
           "  --signal N             signal level 0..255 for the readings (0: none; default 50)\n"
           "  --silent               never answer\n"
           "  --short-replies        block-read replies one byte short (11 bytes)\n"
           "  --corrupt-ack-every K  every K-th acknowledgement has a wrong byte\n"
           "  --stop-after N         answer only the first N frames\n"
           "  --lose-write-at ADDR   acknowledge a memory write at ADDR (hex) but keep nothing\n"
           "  --nak-at N[,N...]      carry out frame N but refuse it (15 4E 41 4B)\n"
           "  --mute-at N[,N...]     carry out frame N but do not answer it\n"
           "  --stray-before-at N[,N...]  put stray bytes (52 00 57) before the answer to frame N\n"
           "  --stray-after-at N[,N...]   put the stray bytes after the answer to frame N\n"
           "  --stray-before-every K put the stray bytes before every K-th answer\n"
           "  --hang-up-after N      after N frames hang the line up; it comes back at once\n"
           "                         as a new pseudo-terminal behind the same --link path\n"
           "  --ignore-stdin         keep running at end of standard input\n"
           "  --test-set PORT        also serve a simulated test set (power meter, signal\n"
           "                         generator, audio analyzer) as SCPI on 127.0.0.1:PORT;\n"
           "                         0 picks a free port; its URL is printed after the path\n"
           "  --seed N               the radio unit's own spread in the test set's model\n"
           "  --lot N                the unit is one of lot N: alike with the lot's other\n"
           "                         units (other seeds), as a line's radios are\n"
           "  --test-set-faults LIST the test set misbehaves; LIST is comma-separated:\n"
           "                         stop-after=N (answer only N queries), delay=MS (reply\n"
           "                         late), wrong-idn, error-at=N (the N-th setting puts an\n"
           "                         error in the queue), over-range (meter readings)\n"
           "Ends on SIGTERM, SIGINT or end of standard input.\n";
}

// The error text leaves out the option's name because ParseSimOptions puts it in front, giving for
// example "--test-set-faults delay needs =N, a number from 1 to 1000000000". A fault named twice
// keeps its last number.
std::optional<TestSetFaults> ParseTestSetFaults(const std::string& list, std::string& error) {
    TestSetFaults faults;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        // Without a further comma the count is huge, and substr cuts it down to the rest of the
        // list.
        const std::string item = list.substr(start, comma - start);
        // One past the size ends the loop after the last item, while a trailing comma leaves start
        // at the size and brings one more, empty item.
        start = comma == std::string::npos ? list.size() + 1 : comma + 1;
        const auto equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const std::string number = equals == std::string::npos ? "" : item.substr(equals + 1);
        int n = 0;
        // Reads the item's number into n or sets the error. A missing "=" and an empty number look
        // the same here, so "delay" and "delay=" get the same message.
        auto count = [&](int low) {
            if (ParseInt(number, low, kMaxCount, n)) return true;
            error = name + " needs =N, a number from " + std::to_string(low) + " to " +
                    std::to_string(kMaxCount);
            return false;
        };
        if (name == "stop-after") {
            if (!count(1)) return std::nullopt;
            faults.stopAfterQueries = n;
        } else if (name == "delay") {
            if (!count(1)) return std::nullopt;
            faults.replyDelay = std::chrono::milliseconds(n);
        } else if (name == "error-at") {
            if (!count(1)) return std::nullopt;
            faults.errorAtSetting = n;
        } else if (name == "wrong-idn" && equals == std::string::npos) {
            faults.wrongIdentity = true;
        } else if (name == "over-range" && equals == std::string::npos) {
            faults.overRange = true;
        } else {
            // Also reached by an empty item and by "wrong-idn=1", since the two flags are matched
            // only without an equals sign.
            error = "has no fault \"" + item + "\"";
            return std::nullopt;
        }
    }
    return faults;
}

// Arguments are taken from left to right, starting with the first element, so the program's name
// must not be among them. The first error ends the parse; a repeated option overwrites its earlier
// value, except for the frame lists, which grow.
ParsedOptions ParseSimOptions(const std::vector<std::string>& args) {
    SimOptions options;
    bool testSetFaultsGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Bound to the element rather than to the index, so the messages below still name the
        // option after value() has moved i on.
        const std::string& arg = args[i];
        // Whatever follows is not looked at, but a bad option before it has already returned its
        // error.
        if (arg == "--help" || arg == "-h") return {std::nullopt, "", true};
        // Takes the next argument as the option's value and steps i over it, so that the loop does
        // not read it as an option. It is taken even if it starts with a dash.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        // The scans below go on after a match, so a name may stand in one table or test only; a
        // second match would consume another argument.
        bool known = false;
        std::string text;
        for (const auto& o : kFlagOptions) {
            if (arg != o.name) continue;
            options.*o.field = true;
            known = true;
        }
        for (const auto& o : kFaultFlags) {
            if (arg != o.name) continue;
            options.faults.*o.field = true;
            known = true;
        }
        for (const auto& o : kTextOptions) {
            if (arg != o.name) continue;
            if (!value(text) || text.empty()) return Error(arg + " needs a path");
            options.*o.field = text;
            known = true;
        }
        for (const auto& o : kNumberOptions) {
            if (arg != o.name) continue;
            if (!value(text) || !ParseInt(text, o.low, o.high, options.*o.field)) {
                return Error(arg + " needs a number from " + std::to_string(o.low) + " to " +
                             std::to_string(o.high));
            }
            known = true;
        }
        for (const auto& o : kFaultNumbers) {
            if (arg != o.name) continue;
            if (!value(text) || !ParseInt(text, 1, kMaxCount, options.faults.*o.field)) {
                return Error(arg + " needs a number from 1 to " + std::to_string(kMaxCount));
            }
            known = true;
        }
        for (const auto& o : kFaultFrames) {
            if (arg != o.name) continue;
            if (!value(text) || !ParseFrames(text, options.faults.*o.field))
                return Error(arg + " needs frame numbers from 1, separated by commas");
            known = true;
        }
        if (arg == "--lose-write-at") {
            if (!value(text) || !ParseAddress(text, options.faults.lostWriteAt))
                return Error(arg + " needs an address from 0x0000 to 0xFFFF");
            known = true;
        }
        if (arg == "--test-set") {
            // Port 0 is a valid request, so "no test set" has to be the negative default, which
            // the checks after the loop look for.
            if (!value(text) || !ParseInt(text, 0, kMaxPort, options.testSetPort))
                return Error(arg + " needs a port from 0 to " + std::to_string(kMaxPort));
            known = true;
        }
        if (arg == "--seed") {
            int seed = 0;
            if (!value(text) || !ParseInt(text, 0, kMaxCount, seed))
                return Error(arg + " needs a number from 0 to " + std::to_string(kMaxCount));
            options.seed = static_cast<std::uint64_t>(seed);
            known = true;
        }
        if (arg == "--lot") {
            int lot = 0;
            if (!value(text) || !ParseInt(text, 0, kMaxCount, lot))
                return Error(arg + " needs a number from 0 to " + std::to_string(kMaxCount));
            // The field is an optional, so --lot 0 names a lot and differs from giving no lot.
            options.lot = static_cast<std::uint64_t>(lot);
            known = true;
        }
        if (arg == "--test-set-faults") {
            std::string faultError;
            std::optional<TestSetFaults> faults;
            // The value is fetched first; if there is none, the parser never runs and faultError
            // stays empty, which selects "needs a list". A failed parse always fills it.
            if (!value(text) || !(faults = ParseTestSetFaults(text, faultError)))
                return Error(arg + " " + (faultError.empty() ? "needs a list" : faultError));
            options.testSetFaults = *faults;
            testSetFaultsGiven = true;
            known = true;
        }
        // A stray value with no option before it ends up here too.
        if (!known) return Error("unknown option: " + arg);
    }
    // Checked after the loop, so that --lot may come before or after --test-set.
    if (options.lot && options.testSetPort < 0) return Error("--lot needs --test-set");
    if (testSetFaultsGiven && options.testSetPort < 0)
        return Error("--test-set-faults needs --test-set");
    return {options, "", false};
}

}  // namespace sim
