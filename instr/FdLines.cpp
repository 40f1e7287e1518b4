// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/FdLines.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace dp {
namespace {

// A reply longer than this is no SCPI answer; the connection is taken for broken.
constexpr std::size_t kMaxLine = 1 << 20;
// The most one read() takes; longer lines grow in buffer_ over several reads.
constexpr std::size_t kChunk = 4096;

// Also false when fstat() fails, in which case Write uses plain write().
bool IsSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string Milliseconds(std::chrono::milliseconds ms) {
    return std::to_string(ms.count()) + " ms";
}

// The deadline is a point in time, so starting over after a signal (EINTR) does not lengthen the
// wait.
FdLines::Outcome FdLines::Wait(short events, Clock::time_point deadline) {
    for (;;) {
        // Rounded up: with 0.4 ms left, rounding down would give poll() 0 ms and report a time-out
        // too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd pfd{fd_, events, 0};
        // A negative time-out would make poll() wait without end. With 0, a passed deadline still
        // gets one look, and a descriptor that is ready counts as Done.
        const int ready = poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) {
            // Tested before the hang-up flags, so that data the peer sent before closing can still
            // be read.
            if ((pfd.revents & events) != 0) return Outcome::Done;
            if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return Outcome::Closed;
        } else if (ready == 0) {
            return Outcome::TimedOut;
        } else if (errno != EINTR) {
            error_ = std::error_code(errno, std::generic_category()).message();
            return Outcome::Failed;
        }
    }
}

FdLines::Outcome FdLines::Write(std::string_view bytes, Clock::time_point deadline) {
    // A socket whose peer went away must fail the call, not end the process with SIGPIPE.
    if (socket_ < 0) socket_ = IsSocket(fd_) ? 1 : 0;
    const bool socket = socket_ == 1;
    // Tries to write first and polls only when the descriptor takes no more. A partial write drops
    // the bytes sent and goes on with the rest. In blocking mode SO_SNDTIMEO bounds each send, not
    // the deadline.
    while (!bytes.empty()) {
        const ssize_t n = socket ? send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                 : write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && blocking_) return Outcome::TimedOut;  // SO_SNDTIMEO
        if (n < 0 && errno != EAGAIN) {
            // The peer is gone: sockets report EPIPE or ECONNRESET, a hung-up terminal EIO.
            if (errno == EPIPE || errno == ECONNRESET || errno == EIO) return Outcome::Closed;
            error_ = std::error_code(errno, std::generic_category()).message();
            return Outcome::Failed;
        }
        const Outcome waited = Wait(POLLOUT, deadline);
        if (waited != Outcome::Done) return waited;
    }
    return Outcome::Done;
}

FdLines::Outcome FdLines::ReadLine(std::string& line, Clock::time_point deadline) {
    for (;;) {
        // The buffer is searched before any wait, so a line that came in with an earlier read is
        // returned at once, even after the deadline.
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            line.assign(buffer_, 0, end);
            // What follows the line end stays for the next call: "1.5\r\n2" gives "1.5" and keeps
            // "2".
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return Outcome::Done;
        }
        // Checked only after the search, so the limit applies to text whose line end has not
        // arrived.
        if (buffer_.size() > kMaxLine) {
            buffer_.clear();
            error_ =
                "a reply of more than " + std::to_string(kMaxLine) + " bytes without a line end";
            return Outcome::Failed;
        }
        if (blocking_) {
            // The read itself waits, for what is left of the time.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            // Must come before the option is set: a zero SO_RCVTIMEO means no time-out at all, and
            // the read could block for good.
            if (left.count() <= 0) return Outcome::TimedOut;
            if (!SetReceiveTimeout(left)) {
                error_ = std::error_code(errno, std::generic_category()).message();
                return Outcome::Failed;
            }
        } else {
            // Waited for first: a reply is seldom there the moment its query has gone out,
            // and a read that finds nothing is one system call more on every query.
            const Outcome waited = Wait(POLLIN, deadline);
            if (waited != Outcome::Done) return waited;
        }
        char chunk[kChunk];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        // End of stream; an unfinished line stays in buffer_ and is not returned.
        if (n == 0) return Outcome::Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN && blocking_) return Outcome::TimedOut;  // SO_RCVTIMEO ran out
        // poll() can report a descriptor ready and the read still find nothing; the loop then
        // waits again until the same deadline.
        if (errno == EAGAIN) continue;
        if (errno == EIO || errno == ECONNRESET) return Outcome::Closed;
        error_ = std::error_code(errno, std::generic_category()).message();
        return Outcome::Failed;
    }
}

namespace {

// Splits into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
timeval ToTimeval(std::chrono::milliseconds ms) {
    return {static_cast<time_t>(ms.count() / 1000),
            static_cast<suseconds_t>(ms.count() % 1000 * 1000)};
}

}  // namespace

bool FdLines::BlockWithSocketTimeouts(std::chrono::milliseconds timeout) {
    const timeval tv = ToTimeval(timeout);
    const int flags = fcntl(fd_, F_GETFL);
    // O_NONBLOCK is cleared last, so a refusal at any step leaves the descriptor's mode and
    // blocking_ as they were, and the poll() waits still fit.
    if (!IsSocket(fd_) || flags < 0 ||
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    socket_ = 1;
    blocking_ = true;
    receiveTimeout_ = timeout;
    return true;
}

bool FdLines::SetReceiveTimeout(std::chrono::milliseconds timeout) {
    // Saves the system call when nothing changes. ReadLine rounds up, so 1999.7 ms left of 2000
    // still equals a 2000 ms setting.
    if (timeout == receiveTimeout_) return true;
    const timeval tv = ToTimeval(timeout);
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    receiveTimeout_ = timeout;
    return true;
}

}  // namespace dp
