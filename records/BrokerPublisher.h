// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sends messages to the factory's MQTT broker (libmosquitto, MQTT 5, QoS 1): one connection per
// batch, each message acknowledged by the broker or left for the next batch. Every wait is
// bounded, so that a broker that cannot be reached costs a radio at most a few seconds.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "records/BrokerLocation.h"

namespace dp {

// A message waiting to be sent; `uid` is the record's, sent as the message's "record-uid"
// user property so that the receiving side can drop a message it has had.
struct BrokerMessage {
    std::string uid;
    std::string topic;
    std::string payload;
};

struct PublishOutcome {
    bool reached = false;  // the broker accepted the connection
    std::size_t acknowledged = 0;
    std::string error;  // why not every message was acknowledged (the password masked)
};

struct BrokerTimeouts {
    std::chrono::milliseconds connect{2000};      // the TCP connection and the broker's CONNACK
    std::chrono::milliseconds acknowledge{3000};  // every PUBACK of the batch
};

// Sends `messages` in their order; `acknowledged(uid)` for each one the broker has taken.
PublishOutcome PublishToBroker(const BrokerLocation& broker, const std::string& clientId,
                               const std::vector<BrokerMessage>& messages,
                               const std::function<void(const std::string& uid)>& acknowledged,
                               const BrokerTimeouts& timeouts = {});

}  // namespace dp
