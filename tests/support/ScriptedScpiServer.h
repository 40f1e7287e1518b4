// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bench instrument on a loopback socket for the tests: each received line goes to a
// handler, whose answer (if any) goes back as one line. Serves its connections until
// destroyed; keeps every line it received.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dptest {

class ScriptedScpiServer {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& line)>;
    // A handler's answer that closes the connection instead (an instrument that drops it).
    static constexpr const char* kHangUp = "\x04hang-up";

    explicit ScriptedScpiServer(Handler handler) : handler_(std::move(handler)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 4);
        // The port was left 0 for bind to choose a free one, so the real number has to be read
        // back from the socket.
        socklen_t length = sizeof address;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (::pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
        // Started last: the thread uses the sockets, the pipe and the handler. The socket is
        // already listening, so a client can connect as soon as the constructor returns.
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedScpiServer() {
        const char byte = 0;
        // The byte wakes the poll, which has no timeout. The descriptors are closed only after the
        // join, when the thread no longer uses them.
        [[maybe_unused]] const auto written = ::write(stop_[1], &byte, 1);
        thread_.join();
        for (int fd : {listen_, stop_[0], stop_[1]}) ::close(fd);
    }
    ScriptedScpiServer(const ScriptedScpiServer&) = delete;
    ScriptedScpiServer& operator=(const ScriptedScpiServer&) = delete;

    int Port() const { return port_; }
    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    // All connections at once, as an instrument takes several clients; a handler that waits
    // holds them all up, as a busy instrument does.
    void Serve() {
        std::vector<std::pair<int, std::string>> clients;  // descriptor, line received so far
        for (;;) {
            std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (const auto& client : clients) fds.push_back({client.first, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents != 0) break;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) clients.emplace_back(client, std::string());
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                auto& [fd, pending] = clients[i - 2];
                char chunk[512];
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n <= 0) {
                    ::close(fd);
                    fd = -1;
                    continue;
                }
                pending.append(chunk, static_cast<std::size_t>(n));
                for (auto end = pending.find('\n'); end != std::string::npos;
                     end = pending.find('\n')) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    {
                        std::lock_guard lock(mutex_);
                        received_.push_back(line);
                    }
                    const auto reply = handler_(line);
                    if (reply == kHangUp) {
                        ::close(fd);
                        fd = -1;
                        break;
                    }
                    if (reply) {
                        const std::string text = *reply + "\n";
                        [[maybe_unused]] const auto sent =
                            ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
                    }
                }
            }
            std::erase_if(clients, [](const auto& client) { return client.first < 0; });
        }
        for (const auto& client : clients) ::close(client.first);
    }

    Handler handler_;
    int listen_ = -1;
    int stop_[2]{-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread thread_;
};

}  // namespace dptest
