// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/MqttBroker.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <fstream>
#include <thread>

namespace dptest {
namespace {

using Clock = std::chrono::steady_clock;
// Full paths, because execl does not search PATH.
constexpr const char* kBroker = "/usr/sbin/mosquitto";
constexpr const char* kPasswordTool = "/usr/bin/mosquitto_passwd";

// A loopback port nothing listens on now (the kernel's choice for port 0).
int FreeLoopbackPort() {
    // Binding to port 0 makes the kernel pick, and getsockname reads the pick back. The socket is
    // closed before returning because the broker has to bind the port itself. Any failure gives 0,
    // which the constructor reports.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Tests for a listener with a bare TCP connection that is closed again without a word of MQTT. On
// loopback a port without a listener refuses at once, so the caller can ask in a loop.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

}  // namespace

// Writes the whole configuration, then starts the broker. A step that fails leaves its reason in
// error_ and returns early with pid_ still -1, so Running() is false and the destructor has
// nothing to stop.
MqttBroker::MqttBroker(const std::string& user, const std::string& password) {
    if (folder_.path().empty()) {
        error_ = "no temporary folder for the broker";
        return;
    }
    port_ = FreeLoopbackPort();
    if (port_ == 0) {
        error_ = "no free loopback port";
        return;
    }
    // The broker, run as root, hands itself to its own user: the folder must be its to read
    // and the log its to write.
    ::chmod(folder_.path().c_str(), 0755);
    // Creates the empty log now, so that the chmod after it has a file to act on.
    std::ofstream(folder_ / "broker.log").flush();
    ::chmod((folder_ / "broker.log").c_str(), 0666);
    std::ofstream config(folder_ / "mosquitto.conf");
    config << "listener " << port_ << " 127.0.0.1\npersistence false\n"
           << "log_dest file " << (folder_ / "broker.log").string() << "\n";
    if (user.empty()) {
        config << "allow_anonymous true\n";
    } else {
        // A separate program makes the password file, and it must have finished before the broker
        // reads it.
        const std::string file = (folder_ / "passwords").string();
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::execl(kPasswordTool, kPasswordTool, "-b", "-c", file.c_str(), user.c_str(),
                    password.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = -1;
        // A status of 0 means a normal exit with code 0. Anything else counts as failure: an error
        // code, death by a signal, or the 127 the child returns when the program cannot be
        // executed.
        if (writer < 0 || ::waitpid(writer, &status, 0) != writer || status != 0) {
            error_ = std::string(kPasswordTool) + " failed";
            return;
        }
        ::chmod(file.c_str(), 0644);
        config << "allow_anonymous false\npassword_file " << file << "\n";
    }
    // Closing flushes the text to disk; without it the broker could read an empty or partial
    // configuration.
    config.close();
    Start();
}

// The body runs before folder_ is destroyed, so the broker has ended while its files are still
// there.
MqttBroker::~MqttBroker() { Stop(); }

// Does nothing if the broker is already running. After Stop it uses the same configuration file,
// and with it the same port. It returns true only once the port accepts a connection, so a caller
// may connect straight away.
bool MqttBroker::Start() {
    if (pid_ > 0) return true;
    const std::string config = (folder_ / "mosquitto.conf").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execl(kBroker, kBroker, "-c", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) {
        error_ = "cannot start " + std::string(kBroker);
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (Accepts(port_)) return true;
        int status = 0;
        // With WNOHANG the result is 0 while the broker lives and its pid once it has ended, which
        // also covers a failed execl. The process is reaped by then, so pid_ is reset to keep Stop
        // from signalling a number the system may give to another process.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = std::string(kBroker) + " ended at once (is the mosquitto package there?)";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Alive but not listening after ten seconds: the reason is kept, and the process is stopped so
    // that it does not linger.
    error_ = std::string(kBroker) + " did not listen on port " + std::to_string(port_);
    Stop();
    return false;
}

// Asks the broker to end and looks every 10 ms. After five seconds it is killed, and the blocking
// wait then reaps it so that no zombie is left.
void MqttBroker::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Makes Running() false and a second Stop harmless, and lets Start launch a new process.
    pid_ = -1;
}

// The slash is there even for an empty prefix.
std::string MqttBroker::Uri(const std::string& prefix) const {
    return "mqtt://127.0.0.1:" + std::to_string(port_) + "/" + prefix;
}

// Each step that fails returns early, leaving subscribed_ false for the test to see through
// Connected().
MqttSubscriber::MqttSubscriber(int port, const std::string& user, const std::string& password) {
    mosquitto_lib_init();
    // A null id lets the library choose one, which it allows only with a clean session, the `true`
    // here. The last argument comes back to the callbacks as `data`.
    client_ = mosquitto_new(nullptr, true, this);
    if (!client_) return;
    // User properties, which carry the record-uid, exist only from MQTT 5 on, so the version is
    // set before connecting.
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_subscribe_callback_set(client_, OnSubscribe);
    mosquitto_message_v5_callback_set(client_, OnMessage);
    if (!user.empty()) mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return;
    if (mosquitto_subscribe(client_, nullptr, "#", 1) != MOSQ_ERR_SUCCESS) return;
    if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) return;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        {
            // The inner block frees the mutex before the sleep, so that OnSubscribe can take it on
            // the library's thread.
            const std::lock_guard lock(mutex_);
            if (granted_) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::lock_guard lock(mutex_);
    // Copied once, here, and not changed afterwards, so Connected() can read it without the mutex.
    subscribed_ = granted_;
}

MqttSubscriber::~MqttSubscriber() {
    if (!client_) return;
    // The order matters: disconnecting lets the network thread finish, stopping the loop without
    // force waits for that thread, and only then is the client freed. No callback can then reach a
    // destroyed object.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void MqttSubscriber::OnSubscribe(mosquitto*, void* data, int, int, const int*) {
    auto* self = static_cast<MqttSubscriber*>(data);
    const std::lock_guard lock(self->mutex_);
    self->granted_ = true;
}

void MqttSubscriber::OnMessage(mosquitto*, void* data, const mosquitto_message* message,
                               const mosquitto_property* properties) {
    auto* self = static_cast<MqttSubscriber*>(data);
    ReceivedMessage received;
    // The library frees the message after the callback returns, so the topic and the payload are
    // copied. The payload is copied by length, as it may hold zero bytes.
    received.topic = message->topic;
    received.payload.assign(static_cast<const char*>(message->payload),
                            static_cast<std::size_t>(message->payloadlen));
    char* name = nullptr;
    char* value = nullptr;
    // Reads the first user property only; under any other name, recordUid stays empty. The two
    // strings are allocated for the caller, hence the frees.
    if (mosquitto_property_read_string_pair(properties, MQTT_PROP_USER_PROPERTY, &name, &value,
                                            false)) {
        if (std::string(name) == "record-uid") received.recordUid = value;
        std::free(name);
        std::free(value);
    }
    const std::lock_guard lock(self->mutex_);
    self->messages_.push_back(received);
}

// Returns a copy of everything received since the subscription, and removes nothing. `count` is
// therefore a total: after two messages, waiting for one more means asking for 3. On a timeout the
// list is shorter than asked for, and the caller must check its size.
std::vector<ReceivedMessage> MqttSubscriber::WaitFor(std::size_t count,
                                                     std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (messages_.size() >= count || Clock::now() >= deadline) return messages_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace dptest
