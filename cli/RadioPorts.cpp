// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RadioPorts.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <map>
#include <thread>
#include <utility>

#include "cli/RadioSession.h"
#include "cli/TraceOption.h"

namespace dpcli {
namespace {

// What a port's name leads to: the character device (whatever name reaches it), else the file.
std::optional<std::pair<dev_t, ino_t>> DeviceOf(const std::string& port) {
    // stat follows symbolic links, so a link such as one under /dev/serial/by-id and the
    // /dev/ttyUSB0 it leads to give the same pair. A name that cannot be looked up gives nullopt.
    struct stat info {};
    if (::stat(port.c_str(), &info) != 0) return std::nullopt;
    // For a character device the device number decides, not the inode, so two separate nodes for
    // one device compare equal as well.
    if (S_ISCHR(info.st_mode)) return std::make_pair(info.st_rdev, ino_t{0});
    return std::make_pair(info.st_dev, info.st_ino);
}

// Equal names match without touching the file system. Otherwise both names must resolve: a name
// that stat cannot find matches nothing but itself.
bool SameDevice(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto deviceA = DeviceOf(a);
    return deviceA && deviceA == DeviceOf(b);
}

// Opens `port` as the search leaves a found radio and publishes it in `link`; the error text
// otherwise.
std::optional<std::string> OpenRadioPort(dp::LinkState& link, const std::string& port) {
    std::shared_ptr<dp::SerialPort> opened;
    std::string error;
    if (!OpenCommandPort(port, true, opened, error)) return error;
    link.Publish(std::move(opened), port);
    return std::nullopt;
}

std::string NoRadioAnswered(std::size_t ports) {
    return "no radio answered on any of " + std::to_string(ports) + " ports";
}

// --all: every listed port that answers, each device tried once.
std::optional<std::string> FindEveryRadio(std::vector<RadioPort>& radios) {
    std::vector<std::string> ports;
    for (const std::string& port : dp::ListSerialPorts()) {
        // The first listed name of a device is the one kept, and it becomes the radio's name in
        // output and results. Probing one device under two names would put two probes on the same
        // port.
        const bool seen = std::any_of(ports.begin(), ports.end(), [&port](const std::string& p) {
            return SameDevice(p, port);
        });
        if (!seen) ports.push_back(port);
    }
    if (ports.empty()) return "no serial ports to search (set DEBUGPARAM_PORTS or use --port)";
    dp::ProbeReport report;
    // The open port moves from the probe's answer into the radio's entry, so ConnectAndServe goes
    // on with that handle instead of opening the port again. The report is read only when the list
    // of radios stays empty.
    for (dp::AnsweringPort& found : dp::ProbeEveryPort(ports, RunTrace(), report))
        radios.push_back({found.name, std::move(found.port)});
    if (!radios.empty()) return std::nullopt;
    return NoRadioReport(ports.size(), report);
}

// Without --port: the first port of the list on which the radio answers.
std::optional<std::string> SearchRadio(std::vector<RadioPort>& radios) {
    const std::vector<std::string> ports = dp::ListSerialPorts();
    if (ports.empty()) return "no serial ports to search (set DEBUGPARAM_PORTS or use --port)";
    dp::LinkState search;
    search.Trace = RunTrace();
    if (!dp::ProbePortsOnce(search, ports)) return NoRadioAnswered(ports.size());
    // `search` ends with this function, so the name and the shared handle are taken out of it
    // here; ConnectAndServe publishes them in a link state of its own.
    radios.push_back({search.PortName(), search.PortHandle()});
    return std::nullopt;
}

// Works byte by byte on explicit ASCII ranges, whatever the locale: "my radio" becomes "my_radio",
// and a two-byte UTF-8 letter becomes two underscores. Different names can therefore end up equal,
// which PortFileStems has to resolve.
std::string Sanitised(const std::string& part) {
    std::string name = part;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) c = '_';
    }
    // No hidden file, and never "." or "..".
    if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
    return name;
}

// The path's parts from the last backwards, without empty ones ("/dev/pts/3": 3, pts, dev).
std::vector<std::string> PartsFromLast(const std::string& port) {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(port)) {
        const std::string text = part.string();
        if (!text.empty() && text != "/") parts.push_back(text);
    }
    std::reverse(parts.begin(), parts.end());
    // A name without usable parts ("" or "/") stands for itself, so the result has at least one
    // element and PortFileStems may call front() on it.
    if (parts.empty()) parts.push_back(port);
    return parts;
}

std::string StemOf(const std::vector<std::string>& partsFromLast, std::size_t depth) {
    std::string stem;
    // Counts down from the outermost part wanted to part 0, which restores path order: parts {3,
    // pts, dev} at depth 2 give "pts-3". A depth beyond the number of parts is cut to it.
    for (std::size_t i = std::min(depth, partsFromLast.size()); i-- > 0;) {
        if (!stem.empty()) stem += '-';
        stem += partsFromLast[i];
    }
    return Sanitised(stem);
}

bool IsNumber(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The radio's port connected in `link`, then served; a failure on the radio's thread ends that
// radio alone.
void ConnectAndServe(const RadioPort& radio, std::size_t index, bool several,
                     const ServeRadio& serve, const UnreachedRadio& unreached, PortResult& result) {
    // The layout and `ui` live outside the try block because the handler below still prints
    // through `ui`, after `link` has been destroyed by the unwinding.
    ConsoleLayout layout;
    if (several) layout.port = radio.name;
    layout.progressOnStderr = several;
    ConsoleUi ui(layout);
    result.port = radio.name;
    try {
        dp::LinkState link;
        link.ModeNames.FillDefaults();
        link.Trace = RunTrace();
        // A port left open by a probe is used as it is; a port given with --port arrives as null
        // and is opened here, so failing to open it fails this radio and not the whole run.
        if (radio.port) {
            link.Publish(radio.port, radio.name);
        } else if (auto failure = OpenRadioPort(link, radio.name)) {
            result.Fail(ui, dp::Outcome::NotOpened, *failure);
            if (unreached) unreached(index, ui, result);
            return;
        }
        if (!several) ui.Result("Radio on " + radio.name);
        serve(index, link, ui, result);
    } catch (const std::exception& exception) {
        // An exception leaving a thread's function would terminate the process, and the other
        // radios' work with it, so it becomes this radio's result instead.
        result.Fail(ui, dp::Outcome::Stopped, std::string("stopped: ") + exception.what());
    }
}

void AddPortResults(const std::vector<PortResult>& results) {
    // Set even when there are no results, so "ports" is then an empty array rather than a missing
    // key.
    Result()["ports"] = Json::array();
    for (const PortResult& result : results) AddPortResult(PortJson(result));
}

}  // namespace

std::string NoRadioReport(std::size_t ports, const dp::ProbeReport& report) {
    // What each port did, so that a port the user may not open is not taken for a silent one.
    std::string text = NoRadioAnswered(ports);
    for (const dp::PortProbe& probe : report) text += "\n  " + dp::DescribeProbe(probe);
    if (dp::NoPortOpenedForPermission(report))
        text +=
            "\n  no port could be opened: add this user to the group that owns the ports "
            "(usually dialout: sudo usermod -aG dialout $USER), then log in again";
    return text;
}

// `outcome` must be set before this call if the link failure is to be recorded too. With several
// radios this runs on their threads, possibly at the same moment, so the run-wide recording it
// calls must cope with concurrent calls.
void PortResult::Fail(ConsoleUi& ui, dp::Outcome how, const std::string& message) {
    ended = how;
    error = message;
    status = ui.Failure(message);
    // The run's own "error" and "failure": the first radio's that failed.
    RecordError(port.empty() ? message : port + ": " + message);
    if (outcome) RecordLinkFailure(outcome->failure);
}

Json PortJson(const PortResult& result) {
    Json json = Json::object();
    json["port"] = result.port;
    json["ok"] = result.status == kExitOk;
    json["exit_status"] = result.status;
    json["outcome"] = dp::OutcomeName(result.ended);
    if (!result.error.empty()) json["error"] = result.error;
    if (result.outcome) {
        const dp::CommandOutcome& outcome = *result.outcome;
        if (outcome.failure.Failed()) json["failure"] = FailureJson(outcome.failure);
        if (!outcome.failedStep.empty()) json["failed_step"] = outcome.failedStep;
        // Once a command ran, "backup" is present, as null when there is no backup path; without
        // an outcome the key is absent.
        json["backup"] = outcome.backup.empty() ? Json(nullptr) : Json(outcome.backup.string());
        if (!outcome.backupError.empty()) json["backup_error"] = outcome.backupError;
    }
    // Merged last, so a key in `details` that is also set above replaces that value.
    json.update(result.details);
    return json;
}

std::optional<std::string> ChooseRadios(const ParsedArgs& parsed, RadioChoice& choice) {
    choice = RadioChoice{};
    for (const auto& [name, value] : parsed.options)
        if (name == "port") choice.ports.push_back(value);
    choice.all = parsed.Flag("all");
    if (choice.all && !choice.ports.empty()) return "--all and --port do not go together";
    // Compares each pair once and names the later port in the error, for example "--port /dev/b is
    // the same port as /dev/a". This happens before anything is opened.
    for (std::size_t i = 0; i < choice.ports.size(); ++i)
        for (std::size_t j = i + 1; j < choice.ports.size(); ++j)
            if (SameDevice(choice.ports[i], choice.ports[j]))
                return "--port " + choice.ports[j] + " is " +
                       (choice.ports[i] == choice.ports[j] ? "given twice"
                                                           : "the same port as " + choice.ports[i]);
    return std::nullopt;
}

std::optional<std::string> FindRadios(const RadioChoice& choice, std::vector<RadioPort>& radios) {
    radios.clear();
    if (choice.all) return FindEveryRadio(radios);
    if (choice.ports.empty()) return SearchRadio(radios);
    // Nothing is opened or checked here: the null handle leaves that to ConnectAndServe, and the
    // order of the options becomes the order of the results.
    for (const std::string& port : choice.ports) radios.push_back({port, nullptr});
    return std::nullopt;
}

std::vector<std::string> PortFileStems(const std::vector<std::string>& ports) {
    std::vector<std::vector<std::string>> parts;
    std::vector<std::size_t> depth;
    for (const std::string& port : ports) {
        parts.push_back(PartsFromLast(port));
        // "3" of /dev/pts/3 says nothing by itself.
        depth.push_back(IsNumber(parts.back().front()) && parts.back().size() > 1 ? 2 : 1);
    }
    std::vector<std::string> stems(ports.size());
    // Ports whose names collide take one more part of their path, until none collide or no
    // path has more to give.
    for (bool grew = true; grew;) {
        grew = false;
        std::map<std::string, std::vector<std::size_t>> byStem;
        for (std::size_t i = 0; i < ports.size(); ++i) {
            // Collisions are looked for after the characters are replaced, so names that differ
            // only in replaced characters are caught as well.
            stems[i] = StemOf(parts[i], depth[i]);
            byStem[stems[i]].push_back(i);
        }
        for (const auto& [stem, users] : byStem) {
            if (users.size() < 2) continue;
            for (std::size_t i : users) {
                if (depth[i] >= parts[i].size()) continue;
                ++depth[i];
                grew = true;
            }
        }
    }
    // Names that are still the same ("/dev/a-b" and "/dev/a/b") are told apart by number.
    std::map<std::string, int> uses;
    // "/dev/a b" and "/dev/a_b" both end as "dev-a_b" with no parts left, and become "dev-a_b-1"
    // and "dev-a_b-2".
    for (const std::string& stem : stems) ++uses[stem];
    std::map<std::string, int> numbered;
    for (std::string& stem : stems) {
        if (uses[stem] < 2) continue;
        std::string candidate;
        // Skips a number that would produce another port's stem: "a", "a", "a-1" become "a-2",
        // "a-3", "a-1". `uses` keeps the stems from before numbering, and the counter carries on
        // per stem.
        do {
            candidate = stem + "-" + std::to_string(++numbered[stem]);
        } while (uses.count(candidate) != 0);
        stem = candidate;
    }
    return stems;
}

std::vector<PortResult> ServeRadios(const std::vector<RadioPort>& radios, const ServeRadio& serve,
                                    const UnreachedRadio& unreached) {
    // Sized once up front and never resized, so the reference each thread holds to its element
    // stays valid.
    std::vector<PortResult> results(radios.size());
    const bool several = radios.size() > 1;
    if (!several) {
        if (!radios.empty()) ConnectAndServe(radios[0], 0, false, serve, unreached, results[0]);
        AddPortResults(results);
        return results;
    }
    std::string names;
    for (const RadioPort& radio : radios) names += (names.empty() ? "" : ", ") + radio.name;
    // Printed before any thread starts, so it precedes the radios' own lines.
    WriteLine(std::cout, std::to_string(radios.size()) + " radios: " + names);
    // Each thread writes its own result only; the threads are joined before they are read.
    std::vector<std::jthread> threads;
    threads.reserve(radios.size());
    // `i` is captured by value because the loop changes it while threads run; the rest is captured
    // by reference and outlives them.
    for (std::size_t i = 0; i < radios.size(); ++i)
        threads.emplace_back(
            [&, i] { ConnectAndServe(radios[i], i, true, serve, unreached, results[i]); });
    // Destroying a jthread joins it, so this waits until each radio has been served. It must come
    // before the results are read.
    threads.clear();
    AddPortResults(results);
    return results;
}

// The numerically largest status counts as the worst; with no results the status is kExitOk.
int WorstStatus(const std::vector<PortResult>& results) {
    int worst = kExitOk;
    for (const PortResult& result : results) worst = std::max(worst, result.status);
    return worst;
}

// Failed ports are listed in the order of `results`, and the "failed" part is left out when there
// are none.
std::string SummaryLine(const std::string& label, const std::vector<PortResult>& results) {
    std::string failed;
    std::size_t done = 0;
    for (const PortResult& result : results) {
        if (result.status == kExitOk) {
            ++done;
        } else {
            failed += (failed.empty() ? "" : ", ") + result.port;
        }
    }
    std::string line = label + ": " + std::to_string(done) + " of " +
                       std::to_string(results.size()) + " radios done";
    if (!failed.empty()) line += "; failed: " + failed;
    return line;
}

}  // namespace dpcli
