// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The radios a read or write-power serves: the one the search finds, the port given with
// --port, several ports given with --port more than once, or with --all every listed port on
// which a radio answers the probe. Several radios are served at once, each by its own thread
// on its own port with its own link state, console and calibration set; nothing is shared
// between them but what they start from, which none of them changes.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "link/ImageTransfer.h"
#include "link/LinkState.h"
#include "link/PortSearch.h"
#include "link/SerialPort.h"
#include "ops/Outcome.h"
#include "ops/RadioCommands.h"

namespace dpcli {

// One radio to serve: its port's name, and the port itself when a probe left it open (null:
// the radio's thread opens it).
struct RadioPort {
    std::string name;
    std::shared_ptr<dp::SerialPort> port;
};

// --port (any number of times) and --all, as given.
struct RadioChoice {
    std::vector<std::string> ports;
    bool all = false;
    bool Several() const { return all || ports.size() > 1; }
};
// Takes --port and --all from `parsed`. An error for both together, or for one port given twice
// (under the same name or under two names of one device: two threads must not share a port).
std::optional<std::string> ChooseRadios(const ParsedArgs& parsed, RadioChoice& choice);

// The radios of `choice`: the given ports; every listed port that answers the probe (--all, the
// ports tried side by side); or, with neither, the first that answers the search's one round.
// The error when no radio answered (with what each port did, for --all).
std::optional<std::string> FindRadios(const RadioChoice& choice, std::vector<RadioPort>& radios);

// "no radio answered on any of N ports", then a line for what each port did, and the group
// advice when no port could be opened for lack of permission.
std::string NoRadioReport(std::size_t ports, const dp::ProbeReport& report);

// A name for each port's file, unique among `ports`: the device path's last part ("ttyUSB0"),
// with the parts before it where that alone is a bare number ("pts-3") or is another port's
// too ("a-radio", "b-radio"); any character but letters, digits, '.', '-' and '_' becomes '_'.
std::vector<std::string> PortFileStems(const std::vector<std::string>& ports);

// How one radio's command ended.
struct PortResult {
    std::string port;
    int status = kExitOk;
    // Done, or what went wrong: not_opened, link_failed, backup_failed, not_saved, not_kept
    // (the radio holds other bytes than were written), stopped, not_recorded.
    dp::Outcome ended = dp::Outcome::Done;
    std::string error;                          // the one-line failure; empty when done
    std::optional<dp::CommandOutcome> outcome;  // once the command ran on the radio
    Json details = Json::object();              // the command's own keys of the port's object

    // Keeps `message` as the failure (of kind `how`) and prints its line.
    void Fail(ConsoleUi& ui, dp::Outcome how, const std::string& message);
};

// What a command does with radio number `index`, its port published in `link`. It sets
// status and error of the result (ConsoleUi::Failure prints the line).
using ServeRadio =
    std::function<void(std::size_t index, dp::LinkState& link, ConsoleUi& ui, PortResult& result)>;

// Opens each radio's port (unless open already) in a link state of its own and serves it: one
// radio on this thread ("Radio on PORT" first), several at once, one thread each, every line
// prefixed with the port. Results in the order of `radios`, and as the run result's "ports"
// (see PortJson).
// `unreached`, when given, is told of a radio whose port could not be opened (its result
// failed already), so that the attempt leaves its record too.
using UnreachedRadio = std::function<void(std::size_t index, ConsoleUi& ui, PortResult& result)>;
std::vector<PortResult> ServeRadios(const std::vector<RadioPort>& radios, const ServeRadio& serve,
                                    const UnreachedRadio& unreached = {});

// A radio's object in the run's JSON result: "port", "ok", "exit_status", "outcome", "error",
// "failure" (see FailureJson), "failed_step" (backup, write, verify, read), "backup",
// "backup_error", then the command's own keys.
Json PortJson(const PortResult& result);

// The exit status of the run: the worst of the radios'.
int WorstStatus(const std::vector<PortResult>& results);
// "Read: 2 of 3 radios done; failed: /dev/ttyUSB1".
std::string SummaryLine(const std::string& label, const std::vector<PortResult>& results);

}  // namespace dpcli
