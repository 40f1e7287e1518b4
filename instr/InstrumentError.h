// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one error of the instrument layer: a line that names the instrument (its URL and, once
// known, its *IDN? name), the command and the cause, ready to print as it is.
#include <stdexcept>
#include <string>

namespace dp {

class InstrumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace dp
