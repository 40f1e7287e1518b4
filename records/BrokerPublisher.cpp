// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/BrokerPublisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace dp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
// Longest wait of one mosquitto_loop call, and so roughly how often the waiting loops look at
// their deadlines.
constexpr int kLoopSliceMs = 50;

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, because poll() takes a negative time-out as "wait for ever". Fractions of a
    // millisecond are cut off, so 0 can come just before the deadline.
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Whether a TCP connection to the broker opens before the deadline: libmosquitto's own
// connect waits as long as the system lets it, which for a host that is away is minutes.
std::string ProbeBroker(const BrokerLocation& broker, Clock::time_point deadline) {
    // The address family stays unspecified, so both IPv4 and IPv6 addresses are tried, in the
    // order getaddrinfo returns them.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(broker.port);
    if (const int rc = ::getaddrinfo(broker.host.c_str(), port.c_str(), &hints, &found); rc != 0)
        return std::string("no address for ") + broker.host + ": " + ::gai_strerror(rc);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    std::string error = "no address to connect to";
    // All addresses share one deadline: if the first uses 2000 of 3000 ms, the second has 1000
    // left. The first that connects ends the search with an empty text; otherwise the last failure
    // is returned.
    for (const addrinfo* address = found; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK,
                                address->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        int failure = 0;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            failure = errno;
            if (failure == EINPROGRESS) {
                pollfd waiting{fd, POLLOUT, 0};
                const int ready = ::poll(&waiting, 1, RemainingMs(deadline));
                // A writable socket only means that the attempt has ended. SO_ERROR then
                // overwrites EINPROGRESS with the result, 0 for an open connection.
                socklen_t size = sizeof failure;
                if (ready <= 0)
                    failure = ETIMEDOUT;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0)
                    failure = errno;
            }
        }
        ::close(fd);
        if (failure == 0) return {};
        error = std::strerror(failure);
    }
    return error;
}

// What the callbacks learn, on the thread that runs the loop.
struct Session {
    // Set for a refusal as well; connackCode tells the two apart.
    bool connackSeen = false;
    int connackCode = 0;
    std::map<int, bool> acknowledged;  // by message id: taken (reason below 0x80)
    std::string refusal;
};

void OnConnect(mosquitto*, void* data, int rc, int, const mosquitto_property*) {
    auto* session = static_cast<Session*>(data);
    session->connackSeen = true;
    session->connackCode = rc;
}

void OnPublish(mosquitto*, void* data, int mid, int reason, const mosquitto_property*) {
    auto* session = static_cast<Session*>(data);
    // MQTT 5 reason codes from 0x80 up are failures. Lower ones are successes, such as 0x10, which
    // says that nobody subscribes to the topic.
    const bool taken = reason < 0x80;
    session->acknowledged[mid] = taken;
    if (!taken)
        session->refusal =
            std::string("the broker refused a message: ") + mosquitto_reason_string(reason);
}

struct ClientDeleter {
    void operator()(mosquitto* client) const {
        // Says goodbye to the broker before the client is freed; after a failed connect the call
        // merely returns an error, which is ignored.
        mosquitto_disconnect(client);
        mosquitto_destroy(client);
    }
};

}  // namespace

// Runs one whole session on the calling thread: probe, connect, send everything, then collect the
// acknowledgements. The callbacks run inside mosquitto_loop, so Session needs no lock.
// `acknowledged` is called for each message the broker took, while the session is still open, so
// those reports stand even if the connection is lost later. With no messages nothing is opened,
// and reached keeps its initial value.
PublishOutcome PublishToBroker(const BrokerLocation& broker, const std::string& clientId,
                               const std::vector<BrokerMessage>& messages,
                               const std::function<void(const std::string& uid)>& acknowledged,
                               const BrokerTimeouts& timeouts) {
    PublishOutcome outcome;
    if (messages.empty()) return outcome;
    const std::string where = "the broker " + broker.Shown();
    const auto fail = [&](const std::string& why) {
        outcome.error = broker.Masked(where + ": " + why);
        return outcome;
    };
    // The probe and the wait for the CONNACK draw on this same deadline.
    const Clock::time_point connectDeadline = Clock::now() + timeouts.connect;
    if (std::string unreachable = ProbeBroker(broker, connectDeadline); !unreachable.empty())
        return fail("not reached: " + unreachable);

    static std::once_flag initialised;
    // The library's initialisation is global and not thread-safe, so it runs once per process.
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    // Declared before the client, and so destroyed after it: the client holds a pointer to it.
    Session session;
    const std::unique_ptr<mosquitto, ClientDeleter> client(
        mosquitto_new(clientId.c_str(), true, &session));
    if (!client) return fail("no MQTT client: " + std::string(std::strerror(errno)));
    // Must be set before connecting. User properties and the reason codes of acknowledgements
    // exist only in version 5.
    mosquitto_int_option(client.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(client.get(), OnConnect);
    mosquitto_publish_v5_callback_set(client.get(), OnPublish);
    if (!broker.user.empty())
        mosquitto_username_pw_set(client.get(), broker.user.c_str(),
                                  broker.password.empty() ? nullptr : broker.password.c_str());
    if (const int rc =
            mosquitto_connect(client.get(), broker.host.c_str(), broker.port, kKeepAliveSeconds);
        rc != MOSQ_ERR_SUCCESS)
        return fail(std::string("not connected: ") + mosquitto_strerror(rc));
    // mosquitto_connect only sends the request; the answer is read by the loop.
    while (!session.connackSeen) {
        if (RemainingMs(connectDeadline) == 0) return fail("no answer to the connection");
        // A broker that refuses says why in its CONNACK and closes at once: the answer counts.
        if (const int rc = mosquitto_loop(client.get(), kLoopSliceMs, 1);
            rc != MOSQ_ERR_SUCCESS && !session.connackSeen)
            return fail(std::string("connection lost: ") + mosquitto_strerror(rc));
    }
    if (session.connackCode != 0)
        return fail(std::string("connection refused: ") +
                    mosquitto_reason_string(session.connackCode));
    outcome.reached = true;

    std::map<int, std::string> uids;  // by message id
    for (const BrokerMessage& message : messages) {
        // The list stays the caller's after publishing, so it is freed before the result is looked
        // at, on success and failure alike.
        mosquitto_property* properties = nullptr;
        mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "record-uid",
                                           message.uid.c_str());
        int mid = 0;
        // QoS 1 makes the broker acknowledge each message, and false means not retained. The id
        // written to mid ties the later acknowledgement to the record's uid.
        const int rc = mosquitto_publish_v5(client.get(), &mid, message.topic.c_str(),
                                            static_cast<int>(message.payload.size()),
                                            message.payload.data(), 1, false, properties);
        mosquitto_property_free_all(&properties);
        if (rc != MOSQ_ERR_SUCCESS) {
            outcome.error = broker.Masked(where + ": not sent: " + mosquitto_strerror(rc));
            // Stops sending only; the wait below still collects the answers for the messages
            // already sent.
            break;
        }
        uids[mid] = message.uid;
    }
    // The wait ends once every message is acknowledged, or when the broker has been silent
    // for the acknowledgement time-out (a long outbox keeps it busy, not silent).
    Clock::time_point silentUntil = Clock::now() + timeouts.acknowledge;
    // Counts refusals too, since a refused message gets no further answer. Of five messages with
    // three taken, one refused and one unanswered, answered is 4, outcome.acknowledged is 3, and
    // the error speaks of one message.
    std::size_t answered = 0;
    while (answered < uids.size()) {
        if (RemainingMs(silentUntil) == 0) {
            if (outcome.error.empty())
                outcome.error = where + ": " + std::to_string(uids.size() - answered) +
                                " messages not acknowledged";
            break;
        }
        if (const int rc = mosquitto_loop(client.get(), kLoopSliceMs, 1); rc != MOSQ_ERR_SUCCESS) {
            outcome.error = where + ": connection lost: " + mosquitto_strerror(rc);
            break;
        }
        for (auto& [mid, taken] : session.acknowledged) {
            const auto uid = uids.find(mid);
            if (uid == uids.end()) continue;
            ++answered;
            if (taken) {
                ++outcome.acknowledged;
                acknowledged(uid->second);
            }
            // Each answer restarts the time-out, so it limits the silence between answers, not the
            // total time.
            silentUntil = Clock::now() + timeouts.acknowledge;
        }
        // Without this the next pass would count and report the same answers again.
        session.acknowledged.clear();
    }
    // A refusal is reported only when no send, connection or time-out error came first.
    if (!session.refusal.empty() && outcome.error.empty())
        outcome.error = where + ": " + session.refusal;
    outcome.error = broker.Masked(outcome.error);
    return outcome;
}

}  // namespace dp
