// SPDX-License-Identifier: GPL-3.0-or-later
#include "instr/UsbtmcTransport.h"

#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "instr/FdLines.h"
#include "instr/TransportFailure.h"

namespace dp {
namespace {

// Talks to one instrument through a kernel device node: Open sets the driver's time-out and hands
// the descriptor to an object that closes it when destroyed. Query sends its line through
// WriteLine and then collects chunks until a line end, an empty read or the deadline. Both go
// through SetTimeout, which remembers the value the driver holds. A query that times out marks the
// object stale, and the next one clears the device before it writes. Failures leave as
// TransportFailure carrying the URL and the line concerned.
constexpr std::size_t kReadChunk = 4096;

std::string SystemText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::unique_ptr<UsbtmcTransport> UsbtmcTransport::Open(const std::string& url,
                                                       const std::string& device,
                                                       std::chrono::milliseconds timeout) {
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // errno is copied first because building the message may change it.
        const int error = errno;
        std::string cause = "cannot open " + device + ": " + SystemText(error);
        if (error == EACCES) cause += " (the dialout group has access through the udev rule)";
        throw TransportFailure(url, "", cause);
    }
    __u32 ms = static_cast<__u32>(timeout.count());
    if (::ioctl(fd, USBTMC_IOCTL_SET_TIMEOUT, &ms) != 0) {
        // Saved before close, which may overwrite errno. No object owns the descriptor yet, so it
        // has to be closed by hand here.
        const int error = errno;
        ::close(fd);
        throw TransportFailure(url, "",
                               device + " is not a usbtmc device (" + SystemText(error) + ")");
    }
    return std::unique_ptr<UsbtmcTransport>(new UsbtmcTransport(fd, url, timeout));
}

// driverTimeout_ starts equal to timeout because Open has just set that value in the driver; a
// first WriteLine therefore needs no ioctl.
UsbtmcTransport::UsbtmcTransport(int fd, std::string url, std::chrono::milliseconds timeout)
    : fd_(fd), url_(std::move(url)), timeout_(timeout), driverTimeout_(timeout) {}

UsbtmcTransport::~UsbtmcTransport() { ::close(fd_); }

void UsbtmcTransport::Fail(std::string_view line, const std::string& cause) const {
    throw TransportFailure(url_, std::string(line), cause);
}

void UsbtmcTransport::SetTimeout(std::string_view line, std::chrono::milliseconds timeout) {
    // Skips the system call when the driver already holds this value. The cache is updated only
    // after the ioctl succeeds, so a failed change is tried again next time.
    if (timeout == driverTimeout_) return;
    __u32 ms = static_cast<__u32>(timeout.count());
    if (::ioctl(fd_, USBTMC_IOCTL_SET_TIMEOUT, &ms) != 0)
        Fail(line, "cannot set the time-out: " + SystemText(errno));
    driverTimeout_ = timeout;
}

void UsbtmcTransport::WriteLine(std::string_view line) {
    SetTimeout(line, timeout_);
    const std::string text = std::string(line) + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        // A signal before any byte was taken is no failure; the same remainder is written again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ETIMEDOUT) Fail(line, "not sent within " + Milliseconds(timeout_));
        // A write that returns 0 sets no errno, so EIO stands in for it and the loop cannot spin
        // without progress.
        if (n <= 0) Fail(line, SystemText(n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
}

std::string UsbtmcTransport::Query(std::string_view line, std::chrono::milliseconds timeout) {
    if (stale_) Clear();
    WriteLine(line);
    SetTimeout(line, timeout);
    // One read per message of the driver; a reply longer than a chunk comes in several.
    const auto deadline = FdLines::Clock::now() + timeout;
    std::string reply;
    char buffer[kReadChunk];
    while (reply.empty() || reply.back() != '\n') {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The driver's time-out applies to each read separately, so the deadline bounds their sum.
        // With 1000 ms, reads that take 900 ms and 300 ms fail although neither timed out itself.
        if ((n < 0 && errno == ETIMEDOUT) || FdLines::Clock::now() > deadline) {
            stale_ = true;
            Fail(line, "no reply within " + Milliseconds(timeout));
        }
        if (n < 0) Fail(line, SystemText(errno));
        if (n == 0) break;  // the end of the instrument's message
        reply.append(buffer, static_cast<std::size_t>(n));
        if (reply.size() > kMaxReply) Fail(line, "the reply has no line end");
    }
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return reply;
}

void UsbtmcTransport::Clear() {
    stale_ = false;
    if (::ioctl(fd_, USBTMC_IOCTL_CLEAR) != 0)
        Fail("", "device clear failed: " + SystemText(errno));
}

}  // namespace dp
