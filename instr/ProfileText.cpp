// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/ProfileText.h"

#include <cstdio>

namespace dp {
namespace {

// Builds the line to send by putting a value in place of each occurrence of a placeholder. The
// With functions format their value and leave the replacing to this one. The search goes on behind
// the inserted value, and a pattern without the placeholder comes back unchanged.
std::string Replaced(const std::string& pattern, const std::string& key, const std::string& value) {
    std::string text = pattern;
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

}  // namespace

std::string WithHz(const std::string& pattern, std::uint64_t hz) {
    return Replaced(pattern, "{hz}", std::to_string(hz));
}

std::string WithDbm(const std::string& pattern, double dbm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", dbm);
    return Replaced(pattern, "{dbm}", text);
}

std::string WithVolts(const std::string& pattern, double volts) {
    char text[32];
    // Steps of one microvolt: 0.0000004 becomes "0.000000".
    std::snprintf(text, sizeof text, "%.6f", volts);
    return Replaced(pattern, "{v}", text);
}

std::string WithInput(const std::string& pattern, const std::string& input) {
    return Replaced(pattern, "{input}", input);
}

}  // namespace dp
