// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one result of a debugparam-cli run. Every command fills it as it goes; with --json, main
// prints it as exactly one JSON object on standard output when the command ends, and whatever
// the command prints as text (progress, reports) goes to standard error instead, so that a
// script reads nothing but the object. Keys are listed in the debugparam-cli manual page and
// stay stable: snake_case, addresses as "0xF400" strings, points counted from 1.
//
// Every object carries "command", "ok" (the exit status is 0), "exit_status", and on failure
// "error" (the one-line message of Fail) and, when the radio link failed, "failure" (see
// FailureJson). The rest is the command's own.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "data/Validation.h"
#include "link/LinkFailure.h"

namespace dpcli {

using Json = nlohmann::ordered_json;

// Takes "--json" out of `args` (wherever it stands) and starts the run's result for `command`.
// Called once by main for every command; true when --json was given.
bool TakeJsonOption(const std::string& command, Args& args);

// Whether this run prints its result as JSON.
bool JsonMode();

// The run's result object. Commands add their keys; one thread at a time (commands that serve
// several ports in threads add each port's object through AddPortResult).
Json& Result();

// Appends one port's object to the result's "ports" array; safe from any thread.
void AddPortResult(Json port);

// Records a failure of the radio link as the result's "failure" (once: the first one counts).
void RecordLinkFailure(const dp::LinkFailure& failure);

// Records the one-line failure message as "error" (Fail calls this).
void RecordError(const std::string& message);

// Sets "ok" and "exit_status" and, with --json, prints the object on the real standard
// output. Returns `status`.
int FinishResult(int status);

// A link failure as JSON: "cause" (none, no_port, mode_conflict, time_out, wrong_answer,
// system_error, port_gone, reads_differ, stray_bytes), "step" (block, record, mode_record),
// "address", "index", "total", "band", the cause's own keys ("got", "expected", "within_ms",
// "while_sending", "answer", "port", "system_text") and "text", the one-line description.
Json FailureJson(const dp::LinkFailure& failure);

// A repair of validation: "table", "band", "point" (from 1), "field", "address", "old", "new"
// (hexadecimal as the text output writes them); `text` is the line the text output prints.
Json RepairJson(const dp::Repair& repair);
std::string RepairText(const dp::Repair& repair);

// Adds `path` to the result's "written": the files a command wrote.
void RecordWritten(const std::string& path);

}  // namespace dpcli
