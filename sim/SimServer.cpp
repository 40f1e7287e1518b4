// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimServer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace sim {
namespace {

// Back-pressure: past this many bytes in flight the master is not read, so a client that
// writes faster than the emulated wire blocks in its write, as on a real line.
constexpr std::size_t kMaxInFlight = 4096;
// Replies beyond this are dropped, like a UART overrun, when the client never reads.
constexpr std::size_t kMaxPendingReplies = 65536;
constexpr std::size_t kReadChunk = 4096;
// How often abandoned exclusivity is checked and half frames are expired while idle.
constexpr auto kWatchPeriod = std::chrono::milliseconds(100);
// The terminal hands bytes written on the master to the computer's side a little later; until
// then they do not show as unread there.
constexpr auto kReplySettle = std::chrono::milliseconds(20);
// Pause after an unexpected error on the master, so that the loop never spins.
constexpr auto kErrorPause = std::chrono::milliseconds(20);

}  // namespace

SimServer::SimServer(RadioModel& model, PseudoTerminal& pty, Config config)
    : model_(model), pty_(pty), config_(config), inbound_(config.baud), outbound_(config.baud) {}

void SimServer::Run(const volatile std::sig_atomic_t& stopRequested, const sigset_t& waitMask) {
    while (!stopRequested) {
        Clock::time_point now = Clock::now();
        FeedModel(now);
        QueueReplies(now);
        WriteToComputer(now);
        if (config_.testSet) config_.testSet->SendDue(now);
        FlushTrace();
        if (HangUpWhenDue()) break;
        if (now >= nextWatch_) {
            pty_.ReleaseAbandonedExclusivity();
            nextWatch_ = now + kWatchPeriod;
        }

        std::vector<pollfd> fds(2);
        fds[0].fd = pty_.MasterFd();
        fds[0].events = static_cast<short>((fromComputer_.size() < kMaxInFlight ? POLLIN : 0) |
                                           (writeBlocked_ ? POLLOUT : 0));
        fds[1].fd = config_.watchStdin ? STDIN_FILENO : -1;
        fds[1].events = POLLIN;
        if (config_.testSet) config_.testSet->AddPollFds(fds);

        Clock::time_point deadline = NextDeadline(now);
        if (config_.testSet) {
            if (const auto due = config_.testSet->NextDeadline())
                deadline = std::min(deadline, *due);
        }
        const auto wait = std::max(deadline - now, Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const int ready = ppoll(fds.data(), fds.size(), &timeout, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        now = Clock::now();
        if (fds[0].revents & POLLOUT) writeBlocked_ = false;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadFromComputer(now);
        if (fds[1].revents && StdinEnded()) break;
        if (config_.testSet) {
            // The radio's bytes that arrived with the query come first: a reading sees the
            // state the frames before it left.
            FeedModel(now);
            config_.testSet->Handle(fds.data() + 2, fds.size() - 2, now);
        }
    }
    FlushTrace();
}

void SimServer::ReadFromComputer(Clock::time_point now) {
    std::uint8_t buffer[kReadChunk];
    const ssize_t n = read(pty_.MasterFd(), buffer, sizeof buffer);
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) {
            // Not expected while our own slave descriptor is open; wait instead of spinning.
            timespec pause{0, std::chrono::nanoseconds(kErrorPause).count()};
            nanosleep(&pause, nullptr);
        }
        return;
    }
    for (ssize_t i = 0; i < n; ++i) fromComputer_.emplace_back(inbound_.Arrival(now), buffer[i]);
}

void SimServer::FeedModel(Clock::time_point now) {
    std::vector<std::uint8_t> batch;
    while (!fromComputer_.empty() && fromComputer_.front().first <= now) {
        // Bytes are handed over with their own arrival time, so the half-frame time-out
        // sees the wire's gaps rather than the loop's.
        const Clock::time_point arrival = fromComputer_.front().first;
        batch.clear();
        while (!fromComputer_.empty() && fromComputer_.front().first == arrival) {
            batch.push_back(fromComputer_.front().second);
            fromComputer_.pop_front();
        }
        model_.Receive(batch, arrival);
        QueueReplies(arrival);
    }
    model_.Receive({}, now);
}

void SimServer::QueueReplies(Clock::time_point now) {
    for (std::uint8_t b : model_.TakeOutput()) {
        if (toComputer_.size() >= kMaxPendingReplies) break;
        toComputer_.emplace_back(outbound_.Arrival(now), b);
    }
}

void SimServer::WriteToComputer(Clock::time_point now) {
    if (writeBlocked_) return;
    std::vector<std::uint8_t> due;
    for (const auto& [time, b] : toComputer_) {
        if (time > now) break;
        due.push_back(b);
    }
    if (due.empty()) return;
    const ssize_t n = write(pty_.MasterFd(), due.data(), due.size());
    if (n < 0) {
        if (errno == EAGAIN) writeBlocked_ = true;
        return;
    }
    toComputer_.erase(toComputer_.begin(), toComputer_.begin() + n);
    lastReplyOut_ = now;
    if (static_cast<std::size_t>(n) < due.size()) writeBlocked_ = true;
}

void SimServer::FlushTrace() {
    auto& lines = model_.Trace();
    if (config_.trace) {
        for (const auto& line : lines) std::fprintf(config_.trace, "%s\n", line.c_str());
        if (!lines.empty()) std::fflush(config_.trace);
    }
    lines.clear();
}

bool SimServer::HangUpWhenDue() {
    if (hungUp_ || config_.hangUpAfter <= 0 || model_.FramesReceived() < config_.hangUpAfter ||
        !toComputer_.empty() || Clock::now() - lastReplyOut_ < kReplySettle ||
        pty_.UnreadByComputer() > 0)
        return false;
    hungUp_ = true;
    // Bytes on their way in belonged to the old line; the new one starts empty.
    fromComputer_.clear();
    writeBlocked_ = false;
    std::string error;
    if (!pty_.Reopen(error)) {
        std::fprintf(stderr, "radiosim: %s\n", error.c_str());
        return true;
    }
    if (config_.lineBack) config_.lineBack(pty_.SlavePath());
    return false;
}

bool SimServer::StdinEnded() {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return true;  // standard input is gone
    return false;                                                 // input itself is ignored
}

SimServer::Clock::time_point SimServer::NextDeadline(Clock::time_point now) const {
    Clock::time_point deadline = std::max(nextWatch_, now);
    if (!fromComputer_.empty()) deadline = std::min(deadline, fromComputer_.front().first);
    if (!toComputer_.empty() && !writeBlocked_) {
        deadline = std::min(deadline, toComputer_.front().first);
    }
    return deadline;
}

}  // namespace sim
