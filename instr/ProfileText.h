// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fills a profile line's "{hz}" and "{dbm}" with the value.
#include <cstdint>
#include <string>

namespace dp {

// "SENS:FREQ {hz}" with 145000000 gives "SENS:FREQ 145000000".
std::string WithHz(const std::string& pattern, std::uint64_t hz);
// "POW {dbm}" with -47.5 gives "POW -47.50".
std::string WithDbm(const std::string& pattern, double dbm);

}  // namespace dp
