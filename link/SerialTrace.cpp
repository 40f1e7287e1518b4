// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/SerialTrace.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "data/FileWrite.h"
#include "data/HexText.h"

namespace dp {

namespace {

// Appends tab-separated lines to a file that Open creates or extends and the destructor closes.
// Open writes a header line first; after that Write and WriteText build their columns outside the
// lock, then take mutex_, put the time in front and hand the line to WriteLocked. The first
// failure stays in writeError_, which turns later writes into no-ops.
std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

const char* DirectionText(TraceDirection direction) {
    switch (direction) {
        case TraceDirection::Sent: return "tx";
        case TraceDirection::Received: return "rx";
        case TraceDirection::Port: return "--";
    }
    return "--";
}

// Whole milliseconds, a dot, then the remaining microseconds padded to three digits: 1234567 us
// gives "1234.567" and 5 us gives "0.005".
std::string MonotonicMs() {
    const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(sinceBoot).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(us / 1000),
                  static_cast<long long>(us % 1000));
    return text;
}

// Pairs the wall-clock time with the monotonic one, so that later lines can be dated: under a
// header "at 2000.000 ms", a line stamped 5000.000 was written three seconds after the time the
// header names.
std::string HeaderLine(const std::string& program) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char when[32] = "unknown time";
    if (::gmtime_r(&now, &utc) != nullptr) {
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    }
    return "# serial trace of " + program + " (pid " + std::to_string(::getpid()) + ") started " +
           when + " at " + MonotonicMs() + " ms; time ms, port, tx/rx/--, bytes, meaning\n";
}

}  // namespace

TraceOpenResult SerialTrace::Open(const std::string& path, const std::string& program,
                                  ModeNameMap modeNames) {
    bool created = false;
    std::string error;
    const int fd = OpenForAppending(path, created, error);
    if (fd < 0) return {nullptr, error};
    // The constructor is private, so std::make_shared cannot reach it. From here on the object
    // owns fd, and the early return below closes it through the destructor.
    std::shared_ptr<SerialTrace> trace(new SerialTrace(fd, path, std::move(modeNames)));
    {
        std::lock_guard lock(trace->mutex_);
        trace->WriteLocked(HeaderLine(program));
        // Only a file created by this call is removed; one that was there before may hold earlier
        // traces.
        if (!trace->writeError_.empty()) {
            // A full disk: no empty trace is left behind to pass for a run without frames.
            if (created) ::unlink(path.c_str());
            return {nullptr, trace->writeError_};
        }
    }
    return {std::move(trace), {}};
}

SerialTrace::SerialTrace(int fd, std::string path, ModeNameMap modeNames)
    : fd_(fd), path_(std::move(path)), decoder_(std::move(modeNames)) {}

SerialTrace::~SerialTrace() { ::close(fd_); }

void SerialTrace::Write(const std::string& port, TraceDirection direction, ByteSpan bytes,
                        const std::string& name) {
    std::string rest;
    // The 8 covers four tabs, the line end, two direction letters and the "-" for no bytes; each
    // byte is allowed three characters.
    rest.reserve(port.size() + 3 * bytes.size() + name.size() + 8);
    rest += '\t';
    rest += port;
    rest += '\t';
    rest += DirectionText(direction);
    rest += '\t';
    rest += bytes.empty() ? std::string("-") : HexBytes(bytes);
    rest += '\t';
    rest += name;
    rest += '\n';
    // The time is taken under the lock, so that the file's order is the order in time.
    std::lock_guard lock(mutex_);
    if (!writeError_.empty()) return;
    WriteLocked(MonotonicMs() + rest);
}

void SerialTrace::WriteText(const std::string& port, TraceDirection direction,
                            const std::string& text) {
    std::string rest = '\t' + port + '\t' + DirectionText(direction) + '\t';
    // A tab or line end inside the text would split the line's columns.
    for (char c : text) rest += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    rest += "\tSCPI\n";
    std::lock_guard lock(mutex_);
    if (!writeError_.empty()) return;
    WriteLocked(MonotonicMs() + rest);
}

void SerialTrace::WriteLocked(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        // The system may accept only part of the line, so the loop resumes at done until the whole
        // line is out.
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A result of 0 counts as a failure too: retrying it could loop without end while
            // other ports wait for the lock.
            writeError_ = n < 0 ? ErrorText(errno) : "nothing could be written";
            return;
        }
    }
}

std::string SerialTrace::WriteError() const {
    // The copy is made under the lock because another thread's write may be setting the string.
    std::lock_guard lock(mutex_);
    return writeError_;
}

}  // namespace dp
