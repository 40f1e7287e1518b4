// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The factory's MQTT broker that every stored record's summary goes to, chosen by
// DEBUGPARAM_MQTT (or the key "mqtt" of Program.ini's [Records] section):
//   mqtt://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX
// The summary of a record made at STATION goes to PREFIX/STATION/records. The password is best
// left to DEBUGPARAM_MQTT_PASSWORD; it is never shown.
#include <optional>
#include <string>

namespace dp {

struct BrokerLocation {
    std::string uri;  // as given: for masking its password in messages
    std::string host;
    int port = 1883;
    std::string prefix;  // without a trailing '/'
    std::string user;
    std::string password;
    std::string Shown() const;  // the URI with its password masked
    // `text` with the password (of the URI, or the one given apart) masked.
    std::string Masked(const std::string& text) const;
    // The topic of a station's records; the characters a topic level cannot hold ('/', '+',
    // '#') in the station's name are '_'.
    std::string TopicFor(const std::string& station) const;
};

constexpr const char* kBrokerVariable = "DEBUGPARAM_MQTT";
constexpr const char* kBrokerPasswordVariable = "DEBUGPARAM_MQTT_PASSWORD";
constexpr const char* kBrokerKey = "mqtt";

// Parses one DEBUGPARAM_MQTT value; the error text shows the value masked.
std::optional<std::string> ParseBrokerLocation(const std::string& value, BrokerLocation& location);

}  // namespace dp
