// SPDX-License-Identifier: GPL-3.0-or-later
#include "align/InstrumentUrl.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace dp {
namespace {

// Checks an instrument URL as text, opening nothing. The part before "://" picks the check for the
// rest, and each check returns a reason or nullopt. InstrumentUrlProblem() puts the quoted URL in
// front of that reason, while a missing or unknown scheme is answered with the list of accepted
// forms.
constexpr const char* kForms =
    "tcp://HOST[:PORT], vxi11://HOST[/DEVICE], usbtmc:///dev/usbtmcN or "
    "serial:///dev/ttyX[?baud=N]";

// Empty text needs its own test because all_of is true for an empty range. The cast keeps isdigit
// defined for bytes that are negative as char.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

bool HostOk(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
    });
}

std::optional<std::string> TcpProblem(std::string_view rest) {
    const std::size_t colon = rest.find(':');
    // Without a colon the count is npos, so the whole rest is the host.
    const std::string_view host = rest.substr(0, colon);
    if (!HostOk(host)) return "no host name in the URL";
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view port = rest.substr(colon + 1);
    // The order matters: stoi runs only on one to five digits, so it can neither throw nor
    // overflow. "99999" gets as far as the range test and is refused there.
    if (!AllDigits(port) || port.size() > 5 || std::stoi(std::string(port)) < 1 ||
        std::stoi(std::string(port)) > 65535)
        return "the port is not a number from 1 to 65535";
    return std::nullopt;
}

std::optional<std::string> DevicePathProblem(std::string_view rest) {
    if (rest.size() < 2 || rest.front() != '/') return "expected a device path such as /dev/...";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> InstrumentUrlProblem(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "\"" + url + "\" is not a URL (" + kForms + ")";
    const std::string_view name = std::string_view(url).substr(0, scheme);
    const std::string_view rest = std::string_view(url).substr(scheme + 3);
    std::optional<std::string> problem;
    if (name == "tcp") {
        problem = TcpProblem(rest);
    } else if (name == "vxi11") {
        // Only the host, up to the first slash, is checked; the device name after it is accepted
        // as it stands.
        problem = HostOk(rest.substr(0, rest.find('/')))
                      ? std::nullopt
                      : std::optional<std::string>("no host name in the URL");
    } else if (name == "usbtmc") {
        problem = DevicePathProblem(rest);
    } else if (name == "serial") {
        const std::size_t query = rest.find('?');
        problem = DevicePathProblem(rest.substr(0, query));
        if (!problem && query != std::string_view::npos) {
            const std::string_view option = rest.substr(query + 1);
            // substr(5) is reached only after the "baud=" prefix matched, so it cannot start past
            // the end. A length of 12 leaves room for seven digits.
            if (option.substr(0, 5) != "baud=" || !AllDigits(option.substr(5)) ||
                option.size() > 12)
                problem = "expected ?baud=N after the device";
        }
    } else {
        return "unknown scheme \"" + std::string(name) + "\" (" + kForms + ")";
    }
    if (problem) return "\"" + url + "\": " + *problem;
    return std::nullopt;
}

}  // namespace dp
