// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parts of an instrument URL: tcp://HOST[:PORT], vxi11://HOST[/DEVICE],
// usbtmc:///dev/usbtmcN, serial:///dev/ttyX[?baud=N].
#include <optional>
#include <string>

namespace dp {

enum class UrlScheme { Tcp, Vxi11, Usbtmc, Serial };

struct InstrumentUrl {
    UrlScheme scheme = UrlScheme::Tcp;
    std::string host;    // tcp, vxi11 (brackets of an IPv6 address removed)
    int port = 0;        // tcp; the raw SCPI port when the URL names none
    std::string device;  // vxi11: "inst0" when none; usbtmc and serial: the device path
    int baud = 0;        // serial; 9600 when none
};

inline constexpr int kScpiRawPort = 5025;
inline constexpr int kDefaultSerialBaud = 9600;

// Empty with `error` set when the URL does not parse.
std::optional<InstrumentUrl> ParseInstrumentUrl(const std::string& url, std::string& error);

}  // namespace dp
