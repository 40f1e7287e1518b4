// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/TcpTransport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "instr/TransportFailure.h"

namespace dp {
namespace {

// Opens, uses and replaces a TCP connection to an instrument that exchanges text lines. Connect
// resolves the host through Open, which tries the addresses in turn with ConnectTo until one
// yields a descriptor; the object then owns that descriptor and hands it to lines_ for reading and
// writing. WriteLine and Query turn an outcome other than Done into a TransportFailure through
// Fail. A reply that times out marks the connection stale, and the next Query replaces it through
// Clear before sending anything.
std::string SystemText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// One address: a non-blocking connect bounded by the deadline. The descriptor, or -1 with
// `error` set.
int ConnectTo(const addrinfo& address, FdLines::Clock::time_point deadline,
              std::chrono::milliseconds timeout, std::string& error) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
    if (fd < 0) {
        error = SystemText(errno);
        return -1;
    }
    int result = connect(fd, address.ai_addr, address.ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
        for (;;) {
            // Rounded up, so that 0.4 ms left still waits 1 ms instead of 0. A deadline already
            // past gives a negative count, which is raised to 0 below because poll takes a
            // negative time-out as waiting without limit.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - FdLines::Clock::now());
            pollfd pfd{fd, POLLOUT, 0};
            const int ready = poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            // A signal only interrupts the wait: the loop works out the remaining time again, so
            // repeated signals do not extend the deadline.
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                error = ready == 0 ? "no connection within " + Milliseconds(timeout)
                                   : SystemText(errno);
                close(fd);
                return -1;
            }
            break;
        }
        // POLLOUT also becomes ready when the connect has failed, so SO_ERROR decides. The code
        // goes back into errno because the failure branch below builds its text from there.
        int soError = 0;
        socklen_t length = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError == 0) result = 0;
        errno = soError;
    }
    if (result != 0) {
        error = SystemText(errno);
        close(fd);
        return -1;
    }
    // Each query is one short line that waits for its answer: no batching delay.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

std::unique_ptr<TcpTransport> TcpTransport::Connect(const std::string& url, const std::string& host,
                                                    int port, std::chrono::milliseconds timeout) {
    const int fd = Open(url, host, port, timeout);
    return std::unique_ptr<TcpTransport>(new TcpTransport(fd, url, host, port, timeout));
}

int TcpTransport::Open(const std::string& url, const std::string& host, int port,
                       std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0)
        throw TransportFailure(url, "",
                               "cannot find the host: " + std::string(gai_strerror(status)));
    // One deadline covers all addresses: with 2000 ms allowed, a first address that uses 1500 ms
    // leaves 500 ms for the next. When none connects, the error text is that of the last address
    // tried.
    const auto deadline = FdLines::Clock::now() + timeout;
    std::string error;
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ConnectTo(*a, deadline, timeout, error);
    }
    freeaddrinfo(found);
    if (fd < 0) throw TransportFailure(url, "", "cannot connect: " + error);
    return fd;
}

TcpTransport::TcpTransport(int fd, std::string url, std::string host, int port,
                           std::chrono::milliseconds timeout)
    : fd_(fd),
      url_(std::move(url)),
      host_(std::move(host)),
      port_(port),
      timeout_(timeout),
      lines_(fd) {
    // ConnectTo leaves the socket non-blocking, so the mode is set here, and again in Clear for
    // each new descriptor.
    lines_.BlockWithSocketTimeouts(timeout_);
}

TcpTransport::~TcpTransport() { close(fd_); }

// The caller passes the limit that really applied: timeout_ for a write, the query's own time-out
// for a read. The reading flag only affects the text of a time-out.
void TcpTransport::Fail(std::string_view line, FdLines::Outcome outcome,
                        std::chrono::milliseconds timeout, bool reading) {
    std::string cause;
    switch (outcome) {
        case FdLines::Outcome::TimedOut:
            cause = (reading ? "no reply within " : "not sent within ") + Milliseconds(timeout);
            break;
        case FdLines::Outcome::Closed: cause = "the instrument closed the connection"; break;
        default: cause = lines_.ErrorText(); break;
    }
    throw TransportFailure(url_, std::string(line), cause);
}

void TcpTransport::WriteLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    const auto outcome = lines_.Write(text, FdLines::Clock::now() + timeout_);
    if (outcome != FdLines::Outcome::Done) Fail(line, outcome, timeout_, false);
}

// The time-out given here bounds the reply alone. Its clock starts once the line is written, and
// the write has its own limit, timeout_; with 1000 ms for each, the call may take about 2000 ms,
// plus any reconnection.
std::string TcpTransport::Query(std::string_view line, std::chrono::milliseconds timeout) {
    if (stale_) Clear();
    WriteLine(line);
    std::string reply;
    const auto outcome = lines_.ReadLine(reply, FdLines::Clock::now() + timeout);
    // Must be set before Fail, which throws.
    if (outcome == FdLines::Outcome::TimedOut) stale_ = true;
    if (outcome != FdLines::Outcome::Done) Fail(line, outcome, timeout, true);
    return reply;
}

// Shuts down without closing: the descriptor number stays taken, so the system cannot give it to
// another file while the thread in a read still uses it.
void TcpTransport::Abort() noexcept { ::shutdown(fd_.load(), SHUT_RDWR); }

void TcpTransport::Clear() {
    // The new connection is made first. If Open throws, the old descriptor stays in place for the
    // destructor to close, and stale_ keeps its value, so a later Query tries again.
    const int fd = Open(url_, host_, port_, timeout_);
    close(fd_);
    fd_ = fd;
    lines_ = FdLines(fd);
    lines_.BlockWithSocketTimeouts(timeout_);
    stale_ = false;
}

}  // namespace dp
