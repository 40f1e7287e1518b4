// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JsonResult.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "cli/CliSupport.h"
#include "data/HexText.h"

namespace dpcli {
namespace {

// Keeps the outcome of one command in a single process-wide record and turns link failures and
// repairs into JSON or text. TakeJsonOption starts the record and, with --json, points std::cout
// at standard error; FinishResult puts the stream back and prints the object, so these two calls
// enclose the command's work. The record is filled without --json too, just not printed. The mutex
// covers the functions that append and FinishResult, while TakeJsonOption and the reference from
// Result bypass it, so they belong where no other thread is writing.
struct RunResult {
    std::mutex mutex;
    bool json = false;
    Json object = Json::object();
    // The real standard output while std::cout is sent to standard error (JSON mode).
    std::streambuf* stdoutBuffer = nullptr;
};

// Built on the first call, which the language makes safe even when several threads arrive
// together.
RunResult& Run() {
    static RunResult run;
    return run;
}

const char* CauseKey(dp::LinkFailure::Cause cause) {
    using C = dp::LinkFailure::Cause;
    switch (cause) {
        case C::None: return "none";
        case C::NoPort: return "no_port";
        case C::ModeConflict: return "mode_conflict";
        case C::TimeOut: return "time_out";
        case C::WrongAnswer: return "wrong_answer";
        case C::SystemError: return "system_error";
        case C::PortGone: return "port_gone";
        case C::ReadsDiffer: return "reads_differ";
        case C::StrayBytes: return "stray_bytes";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new cause has no key.
    return "none";
}

const char* StepKey(dp::LinkFailure::Step step) {
    using S = dp::LinkFailure::Step;
    switch (step) {
        case S::Block: return "block";
        case S::Record: return "record";
        case S::ModeRecord: return "mode_record";
    }
    return "block";
}

}  // namespace

bool TakeJsonOption(const std::string& command, Args& args) {
    RunResult& run = Run();
    // std::remove moves the kept arguments forward in their order and returns the new end, so a
    // repeated --json disappears too. The comparison has to come before erase, which invalidates
    // that iterator.
    const auto end = std::remove(args.begin(), args.end(), std::string("--json"));
    run.json = end != args.end();
    args.erase(end, args.end());
    run.object = Json::object();
    run.object["command"] = command;
    if (run.json) {
        // Text reports and progress still reach a person watching, on standard error.
        std::cout.flush();
        // rdbuf returns the buffer it replaces, and FinishResult needs it to reach the real
        // standard output again.
        run.stdoutBuffer = std::cout.rdbuf(std::cerr.rdbuf());
    }
    return run.json;
}

bool JsonMode() { return Run().json; }

Json& Result() { return Run().object; }

void AddPortResult(Json port) {
    RunResult& run = Run();
    const std::lock_guard lock(run.mutex);
    // On the first port the key is still null, and push_back turns null into an array. Ports stand
    // in the order their threads get here.
    run.object["ports"].push_back(std::move(port));
}

void RecordLinkFailure(const dp::LinkFailure& failure) {
    if (!failure.Failed()) return;
    RunResult& run = Run();
    const std::lock_guard lock(run.mutex);
    // FailureJson runs with the lock held, so it must not call a function that locks the record:
    // std::mutex is not recursive.
    if (!run.object.contains("failure")) run.object["failure"] = FailureJson(failure);
}

void RecordError(const std::string& message) {
    RunResult& run = Run();
    const std::lock_guard lock(run.mutex);
    if (!run.object.contains("error")) run.object["error"] = message;
}

int FinishResult(int status) {
    RunResult& run = Run();
    const std::lock_guard lock(run.mutex);
    run.object["ok"] = status == kExitOk;
    run.object["exit_status"] = status;
    if (run.json && run.stdoutBuffer != nullptr) {
        // Text still waiting must leave for standard error before the buffer is switched back, or
        // it would land in front of the object.
        std::cout.flush();
        std::cout.rdbuf(run.stdoutBuffer);
        // A second call finds null here and prints nothing more.
        run.stdoutBuffer = nullptr;
        // Invalid UTF-8 (a file name in another encoding) is replaced rather than thrown on.
        std::cout << run.object.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    }
    return status;
}

Json FailureJson(const dp::LinkFailure& failure) {
    using C = dp::LinkFailure::Cause;
    Json json = Json::object();
    json["cause"] = CauseKey(failure.cause);
    json["step"] = StepKey(failure.step);
    json["address"] = Hex(failure.address, 2);
    json["index"] = failure.index;
    json["total"] = failure.total;
    json["band"] = failure.band;
    // Adds the keys that have a meaning for this cause only. None, NoPort and ModeConflict add
    // nothing.
    switch (failure.cause) {
        case C::TimeOut:
            json["got"] = failure.got;
            json["expected"] = failure.expected;
            json["within_ms"] = failure.withinMs;
            json["while_sending"] = failure.whileSending;
            break;
        case C::ReadsDiffer: json["got"] = failure.got; break;
        case C::WrongAnswer: json["answer"] = dp::HexBytes(failure.answer); break;
        case C::StrayBytes:
            json["got"] = failure.got;
            json["answer"] = dp::HexBytes(failure.answer);
            break;
        case C::SystemError: json["system_text"] = failure.systemText; break;
        case C::PortGone:
            json["port"] = failure.port;
            json["system_text"] = failure.systemText;
            break;
        default: break;
    }
    json["text"] = dp::DescribeLinkFailure(failure);
    return json;
}

// Points are counted from 0 in a Repair and from 1 in the output, so point 0 is shown as 1.
// RepairText shifts them the same way.
Json RepairJson(const dp::Repair& repair) {
    return {{"table", repair.table},
            {"band", repair.band},
            {"point", repair.point + 1},
            {"field", repair.field},
            {"address", Hex(repair.address, 2)},
            {"old", Hex(repair.oldValue, repair.width)},
            {"new", Hex(repair.newValue, repair.width)}};
}

std::string RepairText(const dp::Repair& repair) {
    return repair.table + ' ' + repair.band + " point " + std::to_string(repair.point + 1) + ' ' +
           repair.field + " (" + Hex(repair.address, 2) +
           "): " + Hex(repair.oldValue, repair.width) + " -> " + Hex(repair.newValue, repair.width);
}

void RecordWritten(const std::string& path) {
    RunResult& run = Run();
    const std::lock_guard lock(run.mutex);
    run.object["written"].push_back(path);
}

}  // namespace dpcli
