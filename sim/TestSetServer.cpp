// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/TestSetServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// Runs a line-based TCP server without threads: the sockets are non-blocking and a poll loop
// drives them through AddPollFds and Handle. Bytes gather in a client's `input`, complete lines go
// to `scpi_`, replies wait in `delayed` until due, and SendDue moves them to `output` for Write.
// During a round a failed client is only marked `closed`; Handle closes and removes it at the end,
// so positions in `clients_` keep matching the polled descriptors.
constexpr int kBacklog = 8;
constexpr std::size_t kReadChunk = 4096;

}  // namespace

TestSetServer::TestSetServer(ScpiTestSet& scpi, std::FILE* trace) : scpi_(scpi), trace_(trace) {}

TestSetServer::~TestSetServer() {
    for (const Client& client : clients_) ::close(client.fd);
    if (listen_ >= 0) ::close(listen_);
}

bool TestSetServer::Listen(int port, std::string& error) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        error = std::string("test set socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a restarted server bind a fixed port while connections of the previous run are still in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, kBacklog) != 0) {
        error = "test set port " + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // With port 0 the kernel chose the number, so the bound port is read back for Port and Url.
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    return true;
}

std::string TestSetServer::Url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

// The listener is entry 0 and client i is entry i + 1, which Handle relies on. POLLOUT is asked
// for only while output is pending: an idle socket is nearly always writable and would make poll
// return at once, over and over.
void TestSetServer::AddPollFds(std::vector<pollfd>& fds) const {
    fds.push_back({listen_, POLLIN, 0});
    for (const Client& client : clients_) {
        fds.push_back(
            {client.fd, static_cast<short>(POLLIN | (client.output.empty() ? 0 : POLLOUT)), 0});
    }
}

void TestSetServer::Handle(const pollfd* fds, std::size_t count, Clock::time_point now) {
    // The clients polled are the first count - 1; one accepted since then was not polled.
    for (std::size_t i = 1; i < count && i - 1 < clients_.size(); ++i) {
        Client& client = clients_[i - 1];
        // A hang-up or error goes to Read too, where the failing or empty read marks the client
        // closed.
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Read(client, now);
        if (!client.closed && (fds[i].revents & POLLOUT)) Write(client);
    }
    if (count > 0 && (fds[0].revents & POLLIN)) Accept();
    // Runs after the reads, so a reply with zero delay leaves in the same round.
    SendDue(now);
    std::erase_if(clients_, [](const Client& client) {
        if (client.closed) ::close(client.fd);
        return client.closed;
    });
}

// Takes connections until accept4 fails, normally with EAGAIN once the queue is empty; this needs
// the listener to be non-blocking.
void TestSetServer::Accept() {
    while (true) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // Replies are single short lines; waiting to fill a segment only delays them.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        clients_.push_back(Client{fd, {}, {}, {}, false});
    }
}

// Reads one chunk per call; poll reports again whatever is left. An unfinished line stays in
// `input`: "*IDN?\r\nOUT" executes "*IDN?" and keeps "OUT" for the next read.
void TestSetServer::Read(Client& client, Clock::time_point now) {
    char buffer[kReadChunk];
    const ssize_t n = ::read(client.fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        client.closed = true;
        return;
    }
    if (n < 0) return;
    client.input.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    while ((newline = client.input.find('\n')) != std::string::npos) {
        std::string line = client.input.substr(0, newline);
        client.input.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Trace('<', line);
        const bool wasOn = scpi_.OutputOn();
        if (auto reply = scpi_.Execute(line, now)) {
            // Lines from one read share the same `now`, and the queue keeps their order.
            client.delayed.emplace_back(now + scpi_.Faults().replyDelay, std::move(*reply));
        }
        // The generator's output as the instrument has it, for whoever reads the trace.
        if (scpi_.OutputOn() != wasOn) Trace('=', scpi_.OutputOn() ? "output on" : "output off");
    }
    // Checked after the complete lines are taken out, so only an unfinished line counts, not a
    // burst of short ones.
    if (client.input.size() > kMaxLine) client.closed = true;
}

void TestSetServer::SendDue(Clock::time_point now) {
    for (Client& client : clients_) {
        while (!client.delayed.empty() && client.delayed.front().first <= now) {
            Trace('>', client.delayed.front().second);
            client.output += client.delayed.front().second + "\n";
            client.delayed.pop_front();
        }
        // Tries at once instead of waiting for POLLOUT; what the socket does not take stays for a
        // later round.
        if (!client.output.empty() && !client.closed) Write(client);
        // A client that asks and never reads is dropped before its replies fill the memory.
        if (client.output.size() > kMaxLine) client.closed = true;
    }
}

// May send only part: if 10 of 30 bytes go out, the other 20 stay at the front of `output`.
// MSG_NOSIGNAL turns a vanished peer into an error here instead of a SIGPIPE.
void TestSetServer::Write(Client& client) {
    const ssize_t n = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) client.closed = true;
        return;
    }
    client.output.erase(0, static_cast<std::size_t>(n));
}

// Looks at the front of each queue, the entry SendDue tests first.
std::optional<TestSetServer::Clock::time_point> TestSetServer::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const Client& client : clients_) {
        if (client.delayed.empty()) continue;
        const auto due = client.delayed.front().first;
        if (!next || due < *next) next = due;
    }
    return next;
}

void TestSetServer::PollOnce(std::chrono::milliseconds maxWait) {
    std::vector<pollfd> fds;
    AddPollFds(fds);
    auto wait = maxWait;
    if (const auto next = NextDeadline()) {
        // Rounded up: with 2.3 ms left, waiting 2 ms would wake too early and spin until the reply
        // is due.
        const auto until = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        // An overdue reply gives a negative time, which poll would take as no timeout; it becomes
        // 0. `maxWait` must not be negative, or the clamp has no valid range.
        wait = std::clamp(until, std::chrono::milliseconds(0), maxWait);
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) return;
    // The clock is read again after the wait, so replies that came due meanwhile are sent now.
    Handle(fds.data(), fds.size(), Clock::now());
}

void TestSetServer::Trace(char direction, const std::string& line) {
    if (!trace_) return;
    std::fprintf(trace_, "scpi %c %s\n", direction, line.c_str());
    std::fflush(trace_);
}

}  // namespace sim
