// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a transport reports a failure: the line it was sending and the cause, kept apart so
// that the instrument can name itself (URL and *IDN? name) in front of them.
#include <string>
#include <utility>

#include "instr/InstrumentError.h"

namespace dp {

class TransportFailure : public InstrumentError {
public:
    TransportFailure(const std::string& url, std::string line, std::string cause)
        : InstrumentError(url + (line.empty() ? "" : ": " + line) + ": " + cause),
          line_(std::move(line)),
          cause_(std::move(cause)) {}
    const std::string& Line() const { return line_; }
    const std::string& Cause() const { return cause_; }

private:
    std::string line_;
    std::string cause_;
};

}  // namespace dp
