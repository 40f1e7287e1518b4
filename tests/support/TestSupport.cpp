// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <span>
#include <thread>

// Runs child processes over pipes and connects the in-process port to the firmware model. Spawn()
// starts a child, poll loops collect its output up to a deadline, and Reap() collects its exit
// code or kills it. RunProcess does all of this in one call, while RadiosimProcess keeps its child
// and pipes open until Stop(). Descriptors are closed through CloseFd, so -1 marks one that is
// closed throughout.
extern char** environ;

namespace dptest {

namespace {

using Clock = std::chrono::steady_clock;

// writeNumber counts from 1, and a wrongAckOnWrite of 0 or less corrupts nothing.
bool SimulatedPortReplyIsCorrupted(int writeNumber, int wrongAckOnWrite) {
    return wrongAckOnWrite > 0 && writeNumber == wrongAckOnWrite;
}

struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    bool Open() {
        int fds[2];
        // With O_CLOEXEC a child keeps only the ends that Spawn duplicates onto its standard
        // streams. A stray copy of a write end would keep the reader from ever seeing end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        readEnd = fds[0];
        writeEnd = fds[1];
        return true;
    }
};

// Resetting to -1 makes a second close harmless, so the cleanup paths can close every end without
// tracking which are still open.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A child that has exited closes its end of our pipes; writing then must not kill the test.
void IgnoreBrokenPipes() {
    // The static initialiser runs once, and the setting holds for the whole test process. A write
    // to a closed pipe then fails with EPIPE, which RunProcess takes as the end of the input.
    static const bool ignored = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

// Starts `binary` by its path, without a PATH search, in the test's own environment. Returns the
// child's pid, or -1 when it could not be started. The caller keeps its descriptors and has to
// close the child's ends itself.
pid_t Spawn(const std::string& binary, const std::vector<std::string>& args, int stdinFd,
            int stdoutFd, int stderrFd) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    // With -1 the child writes its errors to the test's own stderr.
    if (stderrFd >= 0) ::posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);

    std::vector<std::string> argvStrings{binary};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers go into argvStrings, so that list must be complete before this loop and outlive
    // the spawn call.
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the child until `deadline`, then kills it. Returns the exit code, -1 if killed.
int Reap(pid_t pid, Clock::time_point deadline, bool* timedOut) {
    for (;;) {
        int status = 0;
        // Checked before the deadline, so a child that has already exited still gives its exit
        // code when the time is up. A child ended by a signal gives -1.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) {
            if (timedOut) *timedOut = true;
            ::kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait is short; it collects the child so that no
            // zombie is left.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int PollTimeoutMs(Clock::time_point deadline) {
    // Rounded up, so 0.3 ms left polls for 1 ms rather than spinning with a timeout of 0. Capped
    // at one second: with 2500 ms left the caller polls for 1000 and comes round again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
}

}  // namespace

bool SimulatedPort::Purge() {
    ++purges;
    rx_.clear();
    (void)radio_.TakeOutput();  // answers not yet fetched are in the receive queue too
    return true;
}

// The write is recorded even under noAnswer, but then the model does not see the bytes. Otherwise
// the model's answer is queued at once for Read().
std::size_t SimulatedPort::Write(const std::uint8_t* bytes, std::size_t count) {
    writes.emplace_back(bytes, bytes + count);
    if (noAnswer) return count;
    radio_.Receive(std::span<const std::uint8_t>(bytes, count));
    std::vector<std::uint8_t> reply = radio_.TakeOutput();
    if (!reply.empty() &&
        SimulatedPortReplyIsCorrupted(static_cast<int>(writes.size()), wrongAckOnWrite)) {
        // Inverting all bits guarantees a different first byte, for example 0x57 becomes 0xA8; the
        // length and the rest of the reply stay as they were.
        reply[0] = static_cast<std::uint8_t>(~reply[0]);
    }
    rx_.insert(rx_.end(), reply.begin(), reply.end());
    return count;
}

std::size_t SimulatedPort::Read(std::uint8_t* bytes, std::size_t count) {
    if (!noAnswer) {
        // Fetches what the model has put out since the last write, so answers that come later are
        // also delivered.
        std::vector<std::uint8_t> late = radio_.TakeOutput();
        rx_.insert(rx_.end(), late.begin(), late.end());
    }
    // Does not wait: a short queue gives fewer bytes than asked for, and an empty one gives 0.
    const std::size_t n = std::min(count, rx_.size());
    std::copy_n(rx_.begin(), n, bytes);
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::vector<std::uint8_t> SimulatedPort::AllWritten() const {
    std::vector<std::uint8_t> all;
    for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
}

std::vector<std::uint8_t> Frame(std::uint8_t cmd, std::uint8_t sub,
                                const std::vector<std::uint8_t>& data) {
    // The header is 'W', cmd, sub and the data length in one byte, so data can be at most 255
    // bytes. Frame(1, 2, {0xAA, 0xBB}) gives 57 01 02 02 AA BB.
    std::vector<std::uint8_t> frame;
    frame.reserve(4 + data.size());
    for (std::uint8_t byte : {std::uint8_t{'W'}, cmd, sub, static_cast<std::uint8_t>(data.size())})
        frame.push_back(byte);
    for (std::uint8_t byte : data) frame.push_back(byte);
    return frame;
}

// Starts the simulator and waits for its first full line of output, which names the device.
// devicePath_ stays empty when the start fails, the output ends or the time runs out before that
// line, or the line has no '/'.
RadiosimProcess::RadiosimProcess(const std::string& binary, const std::vector<std::string>& options,
                                 std::chrono::milliseconds startTimeout) {
    IgnoreBrokenPipes();
    Pipe in, out;
    if (!in.Open()) return;
    if (!out.Open()) {
        CloseFd(in.readEnd);
        CloseFd(in.writeEnd);
        return;
    }
    pid_ = Spawn(binary, options, in.readEnd, out.writeEnd, -1);
    // The parent must drop its copy of the child's ends, or reading would not see end of file when
    // the child exits.
    CloseFd(in.readEnd);
    CloseFd(out.writeEnd);
    stdinFd_ = in.writeEnd;
    stdoutFd_ = out.readEnd;
    if (pid_ < 0) return;

    const auto deadline = Clock::now() + startTimeout;
    while (output_.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd pfd{stdoutFd_, POLLIN, 0};
        if (::poll(&pfd, 1, PollTimeoutMs(deadline)) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
        if (n <= 0) break;
        output_.append(buf, static_cast<std::size_t>(n));
    }
    const auto lineEnd = output_.find('\n');
    if (lineEnd == std::string::npos) return;
    // The path is the first word of the line that starts with '/'.
    const std::string line = output_.substr(0, lineEnd);
    const auto start = line.find('/');
    if (start == std::string::npos) return;
    const auto end = line.find_first_of(" \t\r", start);
    // "port /dev/pts/3 ready" gives "/dev/pts/3". When the path ends the line, npos as the length
    // takes the rest.
    devicePath_ = line.substr(start, end == std::string::npos ? end : end - start);
}

RadiosimProcess::~RadiosimProcess() { Stop(); }

std::string RadiosimProcess::OutputLine(std::size_t index, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::vector<std::string> lines = Lines(output_);
        const bool whole = !output_.empty() && output_.back() == '\n';
        // An unfinished last line does not count. With "a\nb" there are two lines but only index 0
        // is returned; index 1 waits for the newline. Lines already buffered are still returned
        // after Stop().
        if (lines.size() > index + (whole ? 0 : 1)) return lines[index];
        if (stdoutFd_ < 0 || Clock::now() >= deadline) return {};
        pollfd pfd{stdoutFd_, POLLIN, 0};
        if (::poll(&pfd, 1, PollTimeoutMs(deadline)) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
        if (n <= 0) return {};
        output_.append(buf, static_cast<std::size_t>(n));
    }
}

// May be called again: later calls, including the destructor's, find pid_ at -1 and return the
// stored status. A child that outlasts `timeout` after SIGTERM is killed.
int RadiosimProcess::Stop(std::chrono::milliseconds timeout) {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        exitStatus_ = Reap(pid_, Clock::now() + timeout, nullptr);
        pid_ = -1;
    }
    CloseFd(stdinFd_);
    CloseFd(stdoutFd_);
    return exitStatus_;
}

ProcessResult RunProcess(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& input, std::chrono::milliseconds timeout) {
    IgnoreBrokenPipes();
    ProcessResult result;
    Pipe in, out, err;
    if (!in.Open() || !out.Open() || !err.Open()) {
        for (int* fd :
             {&in.readEnd, &in.writeEnd, &out.readEnd, &out.writeEnd, &err.readEnd, &err.writeEnd})
            CloseFd(*fd);
        return result;
    }
    const pid_t pid = Spawn(binary, args, in.readEnd, out.writeEnd, err.writeEnd);
    CloseFd(in.readEnd);
    CloseFd(out.writeEnd);
    CloseFd(err.writeEnd);
    if (pid < 0) {
        CloseFd(in.writeEnd);
        CloseFd(out.readEnd);
        CloseFd(err.readEnd);
        return result;
    }

    const auto deadline = Clock::now() + timeout;
    std::size_t inputSent = 0;
    // Closing the pipe at once gives a child that reads its input an immediate end of file.
    if (input.empty()) CloseFd(in.writeEnd);
    // Output and errors are read in the same loop, so a child that fills one pipe is not stuck
    // while the other is waited on. The loop ends when both are closed or the time is up.
    while ((out.readEnd >= 0 || err.readEnd >= 0) && Clock::now() < deadline) {
        std::vector<pollfd> fds;
        if (in.writeEnd >= 0) fds.push_back({in.writeEnd, POLLOUT, 0});
        if (out.readEnd >= 0) fds.push_back({out.readEnd, POLLIN, 0});
        if (err.readEnd >= 0) fds.push_back({err.readEnd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), PollTimeoutMs(deadline)) <= 0) continue;
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == in.writeEnd) {
                const ssize_t n =
                    ::write(in.writeEnd, input.data() + inputSent, input.size() - inputSent);
                if (n > 0) inputSent += static_cast<std::size_t>(n);
                // All input sent, or the child has stopped reading; either way closing marks the
                // end.
                if (n < 0 || inputSent == input.size()) CloseFd(in.writeEnd);
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(p.fd, buf, sizeof buf);
            std::string& sink = p.fd == out.readEnd ? result.out : result.err;
            if (n > 0) {
                sink.append(buf, static_cast<std::size_t>(n));
            } else {
                CloseFd(p.fd == out.readEnd ? out.readEnd : err.readEnd);
            }
        }
    }
    CloseFd(in.writeEnd);
    CloseFd(out.readEnd);
    CloseFd(err.readEnd);
    // The same deadline covers the exit, so a child that closes its output but runs on is killed
    // when it passes.
    result.exitCode = Reap(pid, deadline, &result.timedOut);
    return result;
}

// A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives "a", "" and
// "b". Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Keeps the part before the first " -> " of each line and skips lines without one. A file that
// cannot be opened gives an empty list.
std::vector<std::string> TracedFrames(const std::string& traceFile) {
    std::vector<std::string> frames;
    std::ifstream in(traceFile);
    for (std::string line; std::getline(in, line);) {
        const auto arrow = line.find(" -> ");
        if (arrow != std::string::npos) frames.push_back(line.substr(0, arrow));
    }
    return frames;
}

}  // namespace dptest
