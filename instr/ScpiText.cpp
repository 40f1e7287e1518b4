// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/ScpiText.h"

#include <cctype>
#include <cstdio>

namespace dp {
namespace {

// Checks whether a SCPI text fits its role and makes texts and replies printable for messages.
// ScpiTextProblem goes from general to particular: emptiness, forbidden characters, braces, then
// what the role asks of the header or the last word, and the first problem found is the answer.
// Only spaces are trimmed, so tabs and line ends are left for the character check to refuse.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Counts without overlap. `part` must not be empty, or the search would never move on.
std::size_t Count(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string LastWord(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    const auto space = trimmed.find_last_of(' ');
    return Upper(space == std::string_view::npos ? trimmed : trimmed.substr(space + 1));
}

}  // namespace

std::string QuotedScpiText(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 is negative and would pass for a control
        // character. Here bytes from 0x80 up are kept as they are, unlike in ShownReply.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Backslash, x, two digits and the closing null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            quoted += hex;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string ShownReply(std::string_view reply) {
    std::string shown;
    for (const char c : reply) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string ScpiHeader(std::string_view text) {
    std::string_view trimmed = Trimmed(text);
    // Without a space, find gives npos and the whole text is the header.
    trimmed = trimmed.substr(0, trimmed.find(' '));
    if (trimmed.starts_with(':')) trimmed.remove_prefix(1);
    return Upper(trimmed);
}

std::optional<std::string> ScpiTextProblem(std::string_view text, const ScpiTextRule& rule) {
    if (Trimmed(text).empty()) {
        // Only a truly empty text counts as "not sent"; one of spaces alone is refused even where
        // empty is allowed.
        if (rule.mayBeEmpty && text.empty()) return std::nullopt;
        return std::string("is empty");
    }
    for (const char c : text) {
        if (c == '\n' || c == '\r') return std::string("holds a line break (one command a text)");
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::string("holds a control character");
        if (c == ';') return std::string("holds ';' (one command a text)");
    }
    // Only the header decides, so "MEAS? 1" is a query although its text does not end in '?'.
    const bool isQuery = ScpiHeader(text).ends_with('?');
    if (rule.role == ScpiTextRole::ValueSetting) {
        // A ValueSetting rule must therefore bring a placeholder that is not null.
        const std::size_t placeholders = Count(text, rule.placeholder);
        if (placeholders != 1)
            return std::string("must hold ") + rule.placeholder + " exactly once (it holds it " +
                   std::to_string(placeholders) + " times)";
        // The placeholder has one brace of each kind, so any further brace is foreign: "POW {dbm}
        // {hz}" holds its placeholder once but is refused here.
        if (Count(text, "{") != 1 || Count(text, "}") != 1)
            return std::string("holds a brace beside ") + rule.placeholder;
    } else if (text.find('{') != std::string_view::npos ||
               text.find('}') != std::string_view::npos) {
        return std::string("holds a placeholder, but carries no value");
    }
    if (rule.role == ScpiTextRole::Query) {
        if (!isQuery) return std::string("is not a query (its header ends in '?')");
        return std::nullopt;
    }
    // A reply that nobody reads would be taken as the answer to the next query.
    if (isQuery) return std::string("is a query, where a setting belongs");
    // Upper case and trimmed, so "outp on " passes as ON, while "OUTP ON,1" gives "ON,1" and is
    // refused as a switch.
    const std::string last = LastWord(text);
    if (rule.role == ScpiTextRole::SwitchOn && last != "ON" && last != "1")
        return std::string("does not switch on (its last word is not ON or 1)");
    if (rule.role == ScpiTextRole::SwitchOff && last != "OFF" && last != "0")
        return std::string("does not switch off (its last word is not OFF or 0)");
    return std::nullopt;
}

}  // namespace dp
