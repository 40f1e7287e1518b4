// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/BrokerLocation.h"

#include <charconv>

#include "records/RecordsLocation.h"

namespace dp {
namespace {

// Splits the broker's URI into its parts, builds the topic for a station and masks the password in
// texts meant for display. ParseBrokerLocation fills a BrokerLocation from left to right and stops
// at the first error, so the location is complete only when it returns no error text. The scheme
// is matched exactly, in lower case.
constexpr std::string_view kScheme = "mqtt://";

}  // namespace

std::string BrokerLocation::Shown() const { return MaskPassword(uri, uri); }

// Masks in two passes: first the password as it stands in the URI, then every occurrence of the
// password field, which may have been set apart from the URI.
std::string BrokerLocation::Masked(const std::string& text) const {
    std::string masked = MaskPassword(text, uri);
    // An empty search text matches at every position, so the loop below would never end.
    if (password.empty()) return masked;
    // The search resumes behind the three stars, so a password that itself consists of stars is
    // not found again in its own mask.
    for (std::size_t at = masked.find(password); at != std::string::npos;
         at = masked.find(password, at + 3))
        masked.replace(at, password.size(), "***");
    return masked;
}

// Keeps the station to a single topic level: prefix "plant/a" and station "Bay/3" give
// "plant/a/Bay_3/records".
std::string BrokerLocation::TopicFor(const std::string& station) const {
    std::string level = station.empty() ? "unknown" : station;
    for (char& c : level)
        if (c == '/' || c == '+' || c == '#') c = '_';
    return prefix + "/" + level + "/records";
}

std::optional<std::string> ParseBrokerLocation(const std::string& value, BrokerLocation& location) {
    location = BrokerLocation{};
    location.uri = value;
    const auto wrong = [&](const std::string& why) {
        return std::string(kBrokerVariable) + ": \"" + MaskPassword(value, value) + "\" " + why +
               " (mqtt://[USER@]HOST[:PORT]/PREFIX)";
    };
    if (value.compare(0, kScheme.size(), kScheme) != 0) return wrong("is not an mqtt:// URI");
    const std::string rest = value.substr(kScheme.size());
    // The first slash ends the authority, so user and password cannot contain one; later slashes
    // belong to the prefix.
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return wrong("names no topic prefix");
    std::string authority = rest.substr(0, slash);
    std::string prefix = rest.substr(slash + 1);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (prefix.empty()) return wrong("names no topic prefix");
    if (prefix.find_first_of("+#") != std::string::npos)
        return wrong("has a wildcard in its topic prefix");
    location.prefix = prefix;
    // The last '@' separates the host and the first ':' the password, so "u:a:b@c@host" gives user
    // "u", password "a:b@c" and host "host".
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string credentials = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const std::size_t colon = credentials.find(':');
        location.user = credentials.substr(0, colon);
        if (colon != std::string::npos) location.password = credentials.substr(colon + 1);
        if (location.user.empty()) return wrong("names a password without a user");
    }
    std::string port;
    bool hasPort = false;
    // Brackets let an IPv6 address keep its colons: "[::1]:1884" gives host "::1" and port 1884.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return wrong("has an unclosed [ in its host");
        location.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return wrong("has text after its host");
            port = authority.substr(close + 2);
            hasPort = true;
        }
    } else {
        const std::size_t colon = authority.find(':');
        location.host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
        // Kept apart from the port text so that "host:" is refused for its empty port, while
        // "host" keeps the default 1883.
        hasPort = colon != std::string::npos;
    }
    if (location.host.empty()) return wrong("names no host");
    if (hasPort) {
        int number = 0;
        const auto parsed = std::from_chars(port.data(), port.data() + port.size(), number);
        // The end pointer must reach the end of the text, or "1883x" would pass as 1883.
        if (parsed.ec != std::errc() || parsed.ptr != port.data() + port.size() || number < 1 ||
            number > 65535)
            return wrong("has no port number from 1 to 65535");
        location.port = number;
    }
    return std::nullopt;
}

}  // namespace dp
