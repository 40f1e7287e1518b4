// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private MQTT broker (Debian's mosquitto) for one test or bench run, listening on a free
// loopback port, that can be stopped and started again on the same port; and a subscriber that
// keeps every message it is sent.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace dptest {

class MqttBroker {
public:
    // Picks the port and starts; Error() says what went wrong. With a user, only that user
    // with that password gets in.
    explicit MqttBroker(const std::string& user = {}, const std::string& password = {});
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    bool Start();
    void Stop();
    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }
    // "mqtt://127.0.0.1:PORT/PREFIX"
    std::string Uri(const std::string& prefix) const;

private:
    TempDir folder_{"dp-mqtt"};
    int port_ = 0;
    pid_t pid_ = -1;
    std::string error_;
};

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    std::string recordUid;  // the "record-uid" user property
};

class MqttSubscriber {
public:
    // Subscribes to every topic at QoS 1; Connected() once the broker has granted it.
    explicit MqttSubscriber(int port, const std::string& user = {},
                            const std::string& password = {});
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    bool Connected() const { return subscribed_; }
    // The messages so far, once there are at least `count` or `timeout` has passed.
    std::vector<ReceivedMessage> WaitFor(std::size_t count, std::chrono::milliseconds timeout);

private:
    static void OnSubscribe(mosquitto*, void* data, int, int, const int*);
    static void OnMessage(mosquitto*, void* data, const mosquitto_message* message,
                          const mqtt5__property* properties);

    mosquitto* client_ = nullptr;
    bool subscribed_ = false;
    std::mutex mutex_;
    std::vector<ReceivedMessage> messages_;
    bool granted_ = false;
};

}  // namespace dptest
