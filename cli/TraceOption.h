// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --trace FILE on the commands that talk to a port: one serial trace for the whole run, which
// every port the command opens writes to.
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "link/SerialTrace.h"

namespace dpcli {

// Takes "--trace FILE" out of `args` and opens FILE (appending) as this run's trace. False, with
// the message in `error`, when FILE is missing or cannot be opened.
bool TakeTraceOption(const std::string& command, Args& args, std::string& error);
// This run's trace; null without --trace.
const std::shared_ptr<dp::SerialTrace>& RunTrace();
// A warning on stderr when lines could not be written to the trace.
void ReportTraceFailure();

}  // namespace dpcli
