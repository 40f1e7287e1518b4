// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serves the test set's SCPI on a raw socket at 127.0.0.1 (never another address: the
// simulated instrument is for this machine only). Lines end in "\n"; each reply is one line.
// It runs inside another poll loop (radiosim's), which asks for its descriptors and hands
// their events back, or on its own through PollOnce.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/ScpiTestSet.h"

namespace sim {

class TestSetServer {
public:
    using Clock = ScpiTestSet::Clock;

    // `trace` (not owned; may be null) gets one line per SCPI line in ("scpi < LINE") and out
    // ("scpi > LINE"), and "scpi = output on" / "scpi = output off" when the generator's output
    // changes.
    TestSetServer(ScpiTestSet& scpi, std::FILE* trace = nullptr);
    ~TestSetServer();
    TestSetServer(const TestSetServer&) = delete;
    TestSetServer& operator=(const TestSetServer&) = delete;

    // Listens on 127.0.0.1:port; port 0 picks a free one (see Port).
    bool Listen(int port, std::string& error);
    int Port() const { return port_; }
    std::string Url() const;

    // Appends the descriptors to wait for; Handle takes their events back in the same order.
    void AddPollFds(std::vector<pollfd>& fds) const;
    void Handle(const pollfd* fds, std::size_t count, Clock::time_point now);
    // Sends the replies whose delay is over.
    void SendDue(Clock::time_point now);
    // When the next delayed reply is due (none: empty).
    std::optional<Clock::time_point> NextDeadline() const;
    // One round on its own: waits up to `maxWait` and serves what came.
    void PollOnce(std::chrono::milliseconds maxWait);

    // A line longer than this is no SCPI command, and a client that lets this much of its
    // replies pile up does not read them: either connection is dropped.
    static constexpr std::size_t kMaxLine = 65536;

private:
    struct Client {
        int fd;
        std::string input;
        std::string output;
        std::deque<std::pair<Clock::time_point, std::string>> delayed;
        bool closed = false;
    };
    void Accept();
    void Read(Client& client, Clock::time_point now);
    void Write(Client& client);
    void Trace(char direction, const std::string& line);

    ScpiTestSet& scpi_;
    std::FILE* trace_;
    int listen_ = -1;
    int port_ = 0;
    std::vector<Client> clients_;
};

}  // namespace sim
