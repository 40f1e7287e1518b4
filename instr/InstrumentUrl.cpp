// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/InstrumentUrl.h"

#include <charconv>
#include <string_view>

namespace dp {
namespace {

// Splits an instrument URL into scheme, host, port, device and baud rate, with defaults for what
// the URL leaves out. ParseInstrumentUrl cuts the text at "://" and then checks the rest by the
// scheme's own rules. SplitHost serves the two network schemes, and ParseNumber checks the port
// and the baud rate. The first problem found puts a text in `error` and returns an empty result,
// so a half-filled InstrumentUrl is not handed out.
bool ParseNumber(std::string_view text, int low, int high, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the test on `end` refuses
    // "5025x". Empty text and a number too large for an int come back as an error code.
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// HOST or [IPV6], then what follows it.
bool SplitHost(std::string_view rest, std::string& host, std::string_view& after) {
    if (!rest.empty() && rest.front() == '[') {
        // Colons inside the brackets belong to the address: "[fe80::1]:5025" gives host "fe80::1"
        // and leaves ":5025".
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(1, close - 1);
        after = rest.substr(close + 1);
    } else {
        // Without brackets the first colon ends the host, so a bare "fe80::1" gives "fe80" and
        // leaves "::1", which the callers refuse.
        const auto stop = rest.find_first_of(":/");
        host = rest.substr(0, stop);
        after = stop == std::string_view::npos ? std::string_view() : rest.substr(stop);
    }
    return !host.empty();
}

}  // namespace

std::optional<InstrumentUrl> ParseInstrumentUrl(const std::string& url, std::string& error) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        error = "not an instrument URL (tcp://, vxi11://, usbtmc:// or serial://)";
        return std::nullopt;
    }
    const std::string_view scheme(url.data(), schemeEnd);
    const std::string_view rest = std::string_view(url).substr(schemeEnd + 3);
    InstrumentUrl parsed;
    std::string_view after;
    if (scheme == "tcp") {
        parsed.scheme = UrlScheme::Tcp;
        parsed.port = kScpiRawPort;
        if (!SplitHost(rest, parsed.host, after)) {
            error = "no host in the URL";
            return std::nullopt;
        }
        if (!after.empty() && after.back() == '/') after.remove_suffix(1);
        if (!after.empty() &&
            (after.front() != ':' || !ParseNumber(after.substr(1), 1, 65535, parsed.port))) {
            error = "the port must be a number from 1 to 65535";
            return std::nullopt;
        }
    } else if (scheme == "vxi11") {
        parsed.scheme = UrlScheme::Vxi11;
        parsed.device = "inst0";
        if (!SplitHost(rest, parsed.host, after)) {
            error = "no host in the URL";
            return std::nullopt;
        }
        if (!after.empty()) {
            if (after.front() != '/') {
                error = "vxi11 takes no port: vxi11://HOST[/DEVICE]";
                return std::nullopt;
            }
            // A lone "/" names no device and keeps "inst0".
            if (after.size() > 1) parsed.device = after.substr(1);
        }
    } else if (scheme == "usbtmc" || scheme == "serial") {
        parsed.scheme = scheme == "usbtmc" ? UrlScheme::Usbtmc : UrlScheme::Serial;
        const auto query = rest.find('?');
        parsed.device = rest.substr(0, query);
        if (parsed.device.empty() || parsed.device.front() != '/') {
            error = "the device must be an absolute path (" + std::string(scheme) + ":///dev/...)";
            return std::nullopt;
        }
        if (parsed.scheme == UrlScheme::Serial) {
            parsed.baud = kDefaultSerialBaud;
            if (query != std::string_view::npos) {
                const std::string_view options = rest.substr(query + 1);
                // A "?" with nothing after it is refused too.
                if (!options.starts_with("baud=") ||
                    !ParseNumber(options.substr(5), 50, 4000000, parsed.baud)) {
                    error = "the only option is baud=N";
                    return std::nullopt;
                }
            }
        } else if (query != std::string_view::npos) {
            error = "usbtmc takes no options";
            return std::nullopt;
        }
    } else {
        error = "unknown scheme \"" + std::string(scheme) + "\" (tcp, vxi11, usbtmc or serial)";
        return std::nullopt;
    }
    return parsed;
}

}  // namespace dp
