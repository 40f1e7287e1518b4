// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether an instrument URL parses, without connecting: the plan is checked before anything is
// sent. The forms are those of the instrument layer's transports.
#include <optional>
#include <string>

namespace dp {

// Why `url` does not parse ("expected tcp://HOST[:PORT], ..."); nullopt when it does.
std::optional<std::string> InstrumentUrlProblem(const std::string& url);

}  // namespace dp
