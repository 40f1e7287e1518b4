// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PosixSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>
#include <utility>

namespace dp {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrorText(int error) {
    std::string text = std::generic_category().message(error);
    return text.empty() ? "Sorry, error not find." : text;
}

OpenError ClassifyOpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return OpenError::NoSuchPort;
        case EBUSY:
        case EWOULDBLOCK: return OpenError::Busy;
        case EACCES:
        case EPERM: return OpenError::PermissionDenied;
        default: return OpenError::Other;
    }
}

OpenResult Failure(int error) { return {nullptr, ClassifyOpenError(error), ErrorText(error)}; }

Clock::time_point DeadlineFrom(Clock::time_point start, std::uint32_t perByteMs,
                               std::uint32_t constantMs, std::size_t count) {
    // A day is far beyond any exchange and keeps huge per-byte values from overflowing the clock.
    constexpr std::uint64_t kLongestTotalMs = 24ull * 60 * 60 * 1000;
    const auto totalMs = static_cast<std::uint64_t>(perByteMs) * count + constantMs;
    if (totalMs == 0) return start + kUnsetTimeoutCap;
    return start + std::chrono::milliseconds(std::min(totalMs, kLongestTotalMs));
}

enum class Wait { Ready, TimeUp, HungUp };

std::uint32_t MillisBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Waits for `events` until `until`.
Wait WaitFor(int fd, short events, Clock::time_point until) {
    for (;;) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) return Wait::TimeUp;
        // Rounded up, so that a wait never wakes early and spins on a zero time-out.
        const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd pfd{fd, events, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(leftMs, 60000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::HungUp;
        }
        if (ready == 0) continue;
        // Callers wait only after finding nothing to read, so a hang-up here means no more
        // data will come: the peer is gone.
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::HungUp;
        if (pfd.revents & events) return Wait::Ready;
    }
}

// The device went away under the descriptor: a hang-up, or a removed USB adapter.
bool IsGoneError(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

}  // namespace

PosixSerialPort::PosixSerialPort(int fd, bool exclusiveSet, std::string name)
    : fd_(fd), exclusiveSet_(exclusiveSet), name_(std::move(name)) {}

void PosixSerialPort::NoteFailure(int error) {
    lastIo_.error = error;
    lastIo_.gone = error == 0 || IsGoneError(error);
}

PosixSerialPort::~PosixSerialPort() { Close(); }

bool PosixSerialPort::SetQueues(std::size_t, std::size_t) {
    // The kernel sizes its own tty buffers; there is nothing to set.
    return IsValid();
}

bool PosixSerialPort::SetLine(bool dtrRtsOn) {
    if (!IsValid()) return false;
    lineSet_ = true;
    dtrRtsOn_ = dtrRtsOn;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return false;
    ::cfmakeraw(&tio);  // binary: no line editing, no translation, no signals
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
    if (dtrRtsOn) {
        // A pseudo-terminal has no modem lines and refuses this; that is not a failure.
        int lines = TIOCM_DTR | TIOCM_RTS;
        (void)::ioctl(fd_, TIOCMBIS, &lines);
    }
    return true;
}

bool PosixSerialPort::SetBaud(int baud) {
    static constexpr std::pair<int, speed_t> kSpeeds[]{
        {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    const auto* speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                     [baud](const auto& s) { return s.first == baud; });
    termios tio{};
    if (!IsValid() || speed == std::end(kSpeeds) || ::tcgetattr(fd_, &tio) != 0) return false;
    ::cfsetispeed(&tio, speed->second);
    ::cfsetospeed(&tio, speed->second);
    return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
}

bool PosixSerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
    if (!IsValid()) return false;
    timeouts_ = timeouts;
    return true;
}

bool PosixSerialPort::Purge() { return IsValid() && ::tcflush(fd_, TCIOFLUSH) == 0; }

std::size_t PosixSerialPort::Waiting() const {
    int count = 0;
    if (!IsValid() || ::ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

std::size_t PosixSerialPort::Write(const std::uint8_t* bytes, std::size_t count) {
    if (!IsValid() || bytes == nullptr || count == 0) return 0;
    const auto start = Clock::now();
    const auto deadline =
        DeadlineFrom(start, timeouts_.writeTotalPerByteMs, timeouts_.writeTotalConstantMs, count);
    lastIo_ = IoStatus{MillisBetween(start, deadline)};
    std::size_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(fd_, bytes + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            const Wait wait = WaitFor(fd_, POLLOUT, deadline);
            if (wait == Wait::HungUp) NoteFailure(0);
            if (wait != Wait::Ready) break;
            continue;
        }
        NoteFailure(n < 0 ? errno : 0);  // EIO: the other side has gone away
        break;
    }
    return written;
}

std::size_t PosixSerialPort::Read(std::uint8_t* bytes, std::size_t count) {
    if (!IsValid() || bytes == nullptr || count == 0) return 0;
    const auto start = Clock::now();
    const bool noWait = timeouts_.readIntervalMs == kReadIntervalNoWait &&
                        timeouts_.readTotalPerByteMs == 0 && timeouts_.readTotalConstantMs == 0;
    const bool intervalLimit = timeouts_.readIntervalMs > 0 && !noWait;
    const auto deadline =
        DeadlineFrom(start, timeouts_.readTotalPerByteMs, timeouts_.readTotalConstantMs, count);
    const std::chrono::milliseconds interval(intervalLimit ? timeouts_.readIntervalMs : 0);
    lastIo_ = IoStatus{noWait ? 0 : MillisBetween(start, deadline)};

    std::size_t got = 0;
    Clock::time_point lastByte = start;
    while (got < count) {
        const ssize_t n = ::read(fd_, bytes + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            lastByte = Clock::now();
            continue;
        }
        // With VMIN = VTIME = 0 an empty queue reads as 0, not EAGAIN; a hang-up shows in
        // the poll below.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            NoteFailure(errno);  // EIO: the other side has gone away
            break;
        }
        if (noWait) break;
        // The interval timer runs only between bytes, as on Win32: it starts with the first.
        auto until = deadline;
        if (intervalLimit && got > 0) until = std::min(until, lastByte + interval);
        const Wait wait = WaitFor(fd_, POLLIN, until);
        if (wait == Wait::HungUp) NoteFailure(0);
        if (wait != Wait::Ready) break;
    }
    return got;
}

void PosixSerialPort::Close() {
    if (fd_ < 0) return;
    // The exclusive flag belongs to the terminal, not to this descriptor: a pseudo-terminal
    // whose other side stays open would otherwise refuse the next opener. Only a flag this
    // program set is cleared; another program's is not ours to take away.
    if (exclusiveSet_) (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the flock
    fd_ = -1;
}

bool PosixSerialPort::Reopen() {
    Close();
    if (name_.empty()) return false;
    OpenResult again = OpenSerialPort(name_);
    auto* fresh = dynamic_cast<PosixSerialPort*>(again.port.get());
    if (!fresh) {
        lastIo_ = IoStatus{0, 0, true};
        return false;
    }
    // The new descriptor moves into this port, so that every holder of it goes on using it.
    fd_ = fresh->fd_;
    exclusiveSet_ = fresh->exclusiveSet_;
    fresh->fd_ = -1;
    lastIo_ = IoStatus{};
    if (lineSet_) SetLine(dtrRtsOn_);
    return true;
}

std::size_t PosixSerialPort::BytesWaiting() const {
    int waiting = 0;
    if (!IsValid() || ::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return static_cast<std::size_t>(waiting);
}

OpenResult OpenSerialPort(const std::string& name) {
    // Non-blocking open: a real port without carrier would otherwise wait in open() itself.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Failure(errno);
    if (!::isatty(fd)) {
        ::close(fd);
        return {nullptr, OpenError::Other, "Not a serial port: " + ErrorText(ENOTTY)};
    }
    // TIOCEXCL lets root through: a terminal that another program holds exclusively (without a
    // flock) is busy all the same. A kernel that cannot tell says so with an error: go on.
    int heldExclusively = 0;
    if (::ioctl(fd, TIOCGEXCL, &heldExclusively) == 0 && heldExclusively != 0) {
        ::close(fd);
        return {nullptr, OpenError::Busy,
                "Device or resource busy (held exclusively by another program)"};
    }
    // flock holds even against root, whom TIOCEXCL lets through.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // "Resource temporarily unavailable" would puzzle a technician: the port is held.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return Failure(error);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        ::close(fd);
        return Failure(error);
    }
    return {std::make_shared<PosixSerialPort>(fd, true, name), OpenError::None, {}};
}

}  // namespace dp
