// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TraceOption.h"

#include <algorithm>
#include <iostream>

#include "cli/JsonResult.h"
#include "link/ModeNames.h"

namespace dpcli {

namespace {

// Holds the run's one serial trace in a function-local static that starts out null.
// TakeTraceOption strips the option from the arguments before the command sees them and fills the
// static, RunTrace hands it to the code that opens ports, and ReportTraceFailure asks it for a
// write error once the command has ended. Without the option the pointer stays null and the report
// does nothing.
constexpr const char* kTraceOption = "--trace";

std::shared_ptr<dp::SerialTrace>& Trace() {
    static std::shared_ptr<dp::SerialTrace> trace;
    return trace;
}

}  // namespace

bool TakeTraceOption(const std::string& command, Args& args, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != kTraceOption) continue;
        if (i + 1 >= args.size()) {
            error = "option --trace needs a value";
            return false;
        }
        const std::string path = args[i + 1];
        // Removes option and value together, so "--trace t.log a.dat" leaves "a.dat"; the path was
        // copied first because erase shifts the elements.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + 2));
        // Searches what is left before anything is opened, so a repeated option creates no file.
        if (std::find(args.begin(), args.end(), kTraceOption) != args.end()) {
            error = "option --trace given more than once";
            return false;
        }
        dp::ModeNameMap modeNames;
        modeNames.FillDefaults();
        dp::TraceOpenResult opened =
            dp::SerialTrace::Open(path, "debugparam-cli " + command, std::move(modeNames));
        if (!opened.trace) {
            error = "cannot write the trace " + path + ": " + opened.error;
            return false;
        }
        Trace() = std::move(opened.trace);
        return true;
    }
    return true;
}

const std::shared_ptr<dp::SerialTrace>& RunTrace() { return Trace(); }

void ReportTraceFailure() {
    if (!Trace()) return;
    const std::string failure = Trace()->WriteError();
    if (failure.empty()) return;
    std::cerr << "debugparam-cli: warning: the trace " << Trace()->Path()
              << " is incomplete: " << failure << '\n';
    Result()["trace_error"] = failure;
}

}  // namespace dpcli
