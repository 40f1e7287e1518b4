// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a profile's SCPI text may hold. A text comes from a plan file, and the instrument sends it
// as one line: a second command behind a ';' or a line break, a value written in where the
// placeholder should be, an "off" that switches on or an error query that asks nothing would each
// bypass the generator's maximum, its switch-off or the error check without a word. Every text
// that a plan may set goes through ScpiTextProblem before anything is sent.
#include <optional>
#include <string>
#include <string_view>

namespace dp {

enum class ScpiTextRole {
    Setting,       // a command without a value: a set-up line
    ValueSetting,  // a command carrying the value: its placeholder exactly once
    Query,         // a command whose reply is read: its header ends in '?'
    SwitchOn,      // an output on: its last word ON or 1
    SwitchOff,     // an output off: its last word OFF or 0
};

struct ScpiTextRule {
    ScpiTextRole role = ScpiTextRole::Setting;
    const char* placeholder = nullptr;  // ValueSetting's: "{hz}", "{dbm}", "{v}", "{input}"
    bool mayBeEmpty = false;            // an empty text means "not sent" (an optional query)
};

inline constexpr ScpiTextRule kScpiSetting{ScpiTextRole::Setting};
inline constexpr ScpiTextRule kScpiQuery{ScpiTextRole::Query};
inline constexpr ScpiTextRule kScpiOptionalQuery{ScpiTextRole::Query, nullptr, true};
inline constexpr ScpiTextRule kScpiHzSetting{ScpiTextRole::ValueSetting, "{hz}"};
inline constexpr ScpiTextRule kScpiDbmSetting{ScpiTextRole::ValueSetting, "{dbm}"};
inline constexpr ScpiTextRule kScpiVoltsSetting{ScpiTextRole::ValueSetting, "{v}"};
inline constexpr ScpiTextRule kScpiInputSetting{ScpiTextRole::ValueSetting, "{input}"};
inline constexpr ScpiTextRule kScpiSwitchOn{ScpiTextRole::SwitchOn};
inline constexpr ScpiTextRule kScpiSwitchOff{ScpiTextRole::SwitchOff};

// Why `text` cannot serve in its role ("holds ';' ..."); nullopt when it can.
std::optional<std::string> ScpiTextProblem(std::string_view text, const ScpiTextRule& rule);

// The text in double quotes for a one-line message: a control character written as \n, \r, \t
// or \xNN.
std::string QuotedScpiText(std::string_view text);

// An instrument's reply as a message shows it: SCPI answers in printable ASCII, so every other
// byte (a terminal escape, a line end, a stray byte of a noisy line) is written as \xNN.
std::string ShownReply(std::string_view reply);

// The command's header, upper case, without a leading ':': "SOUR:POW" of ":sour:pow -40".
std::string ScpiHeader(std::string_view text);

}  // namespace dp
