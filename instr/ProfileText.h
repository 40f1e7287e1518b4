// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fills a profile line's "{hz}", "{dbm}", "{v}" and "{input}" with the value.
#include <cstdint>
#include <string>

namespace dp {

// "SENS:FREQ {hz}" with 145000000 gives "SENS:FREQ 145000000".
std::string WithHz(const std::string& pattern, std::uint64_t hz);
// "POW {dbm}" with -47.5 gives "POW -47.50".
std::string WithDbm(const std::string& pattern, double dbm);
// "AUD:LEV {v}" with 0.01 gives "AUD:LEV 0.010000".
std::string WithVolts(const std::string& pattern, double volts);
// "AUD:ROUT {input}" with "MIC" gives "AUD:ROUT MIC".
std::string WithInput(const std::string& pattern, const std::string& input);

}  // namespace dp
