// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared test fixtures: a SerialPort backed in-process by the virtual radio, a LinkUi that
// records what the user would have seen, and helpers to run the real binaries as processes.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "link/LinkUi.h"
#include "link/SerialPort.h"
#include "sim/RadioModel.h"

namespace dptest {

class RecordingUi : public dp::LinkUi {
public:
    void SetPrompt(const std::string& text) override {
        prompts.push_back(text);
        prompt = text;
    }
    void SetPtt(const std::string& text) override { ptt = text; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

    std::string prompt;
    std::string ptt;
    std::vector<std::string> prompts;
    std::vector<std::string> messages;
};

// A port whose other end is the firmware model. Every Write is recorded as one frame and
// handed to the model at once; Read returns what the model has answered so far, never waiting.
class SimulatedPort : public dp::SerialPort {
public:
    explicit SimulatedPort(sim::RadioModel& radio) : radio_(radio) {}

    bool IsValid() const override { return true; }
    bool SetQueues(std::size_t, std::size_t) override { return true; }
    bool SetLine(bool) override { return true; }
    bool SetTimeouts(const dp::SerialTimeouts& t) override {
        timeouts = t;
        return true;
    }
    bool Purge() override;
    std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t Read(std::uint8_t* bytes, std::size_t count) override;
    void Close() override { closed = true; }

    // Every byte written, in order, as one sequence (for byte-at-a-time writers like the probe).
    std::vector<std::uint8_t> AllWritten() const;

    // Faults: the radio stays silent (written bytes never reach the model); the answer to
    // write number k (1-based) has its first byte inverted.
    bool noAnswer = false;
    int wrongAckOnWrite = 0;

    std::vector<std::vector<std::uint8_t>> writes;  // every Write, in order
    dp::SerialTimeouts timeouts{};
    bool closed = false;
    int purges = 0;

private:
    sim::RadioModel& radio_;
    std::vector<std::uint8_t> rx_;
};

// The wire bytes of one frame: 'W', cmd, sub, len, data. The one frame builder of the tests.
std::vector<std::uint8_t> Frame(std::uint8_t cmd, std::uint8_t sub,
                                const std::vector<std::uint8_t>& data);
inline std::vector<std::uint8_t> Frame(std::uint8_t cmd, std::uint8_t sub,
                                       std::initializer_list<std::uint8_t> data = {}) {
    return Frame(cmd, sub, std::vector<std::uint8_t>(data));
}

// `radiosim` (or any program that prints a device path on its first line of standard output)
// running as a child process. Its standard input is a pipe held open until Stop(), since the
// program ends at end of input.
class RadiosimProcess {
public:
    RadiosimProcess(const std::string& binary, const std::vector<std::string>& options,
                    std::chrono::milliseconds startTimeout = std::chrono::milliseconds(5000));
    ~RadiosimProcess();
    RadiosimProcess(const RadiosimProcess&) = delete;
    RadiosimProcess& operator=(const RadiosimProcess&) = delete;

    // True once the child has printed its device path.
    bool Started() const { return !devicePath_.empty(); }
    const std::string& DevicePath() const { return devicePath_; }
    // Everything read from its standard output so far, the device path line included.
    const std::string& Output() const { return output_; }
    // Line `index` (from 0) of its standard output, waiting for it up to `timeout`; empty when
    // it did not come (radiosim --test-set prints its test set's URL on line 1).
    std::string OutputLine(std::size_t index,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // SIGTERM, then a bounded wait (SIGKILL after it); returns the exit status as from
    // waitpid's WEXITSTATUS, or -1 when it did not exit normally.
    int Stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int exitStatus_ = -1;
    std::string devicePath_;
    std::string output_;
};

struct ProcessResult {
    int exitCode = -1;  // -1 when killed, timed out or not started
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs a program to its end with `input` on standard input; killed after `timeout`.
ProcessResult RunProcess(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& input = {},
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

// A program's output as its lines, without their newlines ("a\nb\n" gives "a", "b").
std::vector<std::string> Lines(const std::string& text);

// The frames of a radiosim --trace file, as hex ("57 40 FE 01 00"), without their replies.
std::vector<std::string> TracedFrames(const std::string& traceFile);

}  // namespace dptest
