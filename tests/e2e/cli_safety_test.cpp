// SPDX-License-Identifier: GPL-3.0-or-later
// debugparam-cli ending in every way it can, and on inputs and outputs that are not plain files:
// the radio is never left keyed, a closed output pipe does not stop a write, a FIFO never hangs
// the tool, and no special file is replaced. Both real binaries as processes; FIFOs and links
// live in a temporary folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/Buffers.h"
#include "data/ParamFile.h"
#include "data/TableMap.h"
#include "link/ImageTransfer.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kCli = std::string(DP_BIN_DIR) + "/debugparam-cli";
const std::string kRadiosim = std::string(DP_BIN_DIR) + "/radiosim";
const fs::path kDefaultDat = fs::path(DP_BIN_DIR) / "Default.dat";

// A child whose standard streams are pipes held by the test, started with the signal
// dispositions a shell gives it (the test runner ignores SIGPIPE; the child must not inherit it).
class Child {
public:
    Child(const std::string& binary, const std::vector<std::string>& args, bool closeStdout) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        // The reader goes away at once, as `| head -n 0` would.
        if (closeStdout) CloseFd(stdout_);
    }
    ~Child() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        CloseFd(stdin_);
        CloseFd(stdout_);
    }

    void Write(const std::string& text) { (void)!::write(stdin_, text.data(), text.size()); }
    void Signal(int signal) { ::kill(pid_, signal); }

    // Reads standard output until `text` has appeared (or 10 s have passed).
    bool WaitForOutput(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Everything standard output held until the child closed it.
    const std::string& ReadToEnd() {
        char buffer[512];
        for (;;) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) break;
            const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n <= 0) break;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return output_;
    }

    const std::string& Output() const { return output_; }

    // waitpid's status; the child is killed after 20 s.
    int Wait() {
        if (status_ >= 0) return status_;
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return status_ = status;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return status_ = status;
    }

private:
    static void CloseFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int status_ = -1;
    std::string output_;
};

class CliSafetyTest : public ::testing::Test {
protected:
    // The records of the radio commands these tests run stay in the test's own folder.
    CliSafetyTest() {
        ::setenv("DEBUGPARAM_RECORDS", ("sqlite:" + (dir / "records.sqlite").string()).c_str(), 1);
        ::setenv("DEBUGPARAM_RECORDS_OUTBOX", (dir / "records-outbox.sqlite").string().c_str(), 1);
    }
    ~CliSafetyTest() override {
        ::unsetenv("DEBUGPARAM_RECORDS");
        ::unsetenv("DEBUGPARAM_RECORDS_OUTBOX");
    }

    void StartRadio(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--link", Port(), "--trace", (dir / "trace.txt").string(),
                                       "--save", (dir / "radio.dat").string()});
        sim = std::make_unique<dptest::RadiosimProcess>(kRadiosim, options);
        ASSERT_TRUE(sim->Started()) << sim->Output();
    }
    std::string Port() const { return (dir / "radio").string(); }

    // The frames radiosim received, as hex, once it has ended.
    std::vector<std::string> TracedFrames() {
        EXPECT_EQ(sim->Stop(), 0);
        return dptest::TracedFrames((dir / "trace.txt").string());
    }

    dptest::ProcessResult Cli(const std::vector<std::string>& args, const std::string& input = {}) {
        return dptest::RunProcess(kCli, args, input, 10s);
    }

    dptest::TempDir dir;
    std::unique_ptr<dptest::RadiosimProcess> sim;
};

// ---- the radio is never left keyed ---------------------------------------------------------

struct EndCase {
    const char* name;
    std::vector<std::string> radioFaults;
    std::vector<std::string> sendArgs;  // after send --port P
    std::string input;                  // for --script -
    int exitCode;
    std::vector<std::string> frames;
};

class SendEnds : public CliSafetyTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SendEnds, WhatItStartedUnlessToldToKeepIt) {
    StartRadio(GetParam().radioFaults);
    std::vector<std::string> args{"send", "--port", Port()};
    args.insert(args.end(), GetParam().sendArgs.begin(), GetParam().sendArgs.end());
    const auto result = Cli(args, GetParam().input);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_EQ(TracedFrames(), GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendEnds,
    ::testing::Values(
        EndCase{"TestStartEndedAtTheEnd",
                {},
                {"41:FD:00"},
                "",
                0,
                {"57 41 FD 01 00", "57 41 FD 01 FF"}},
        EndCase{"KeepModeLeavesItOn", {}, {"--keep-mode", "40:FE:00"}, "", 0, {"57 40 FE 01 00"}},
        EndCase{"EndedByTheScriptItselfIsNotEndedAgain",
                {},
                {"--script", "-"},
                "40:FE:00\n40:FE:FF\n",
                0,
                {"57 40 FE 01 00", "57 40 FE 01 FF"}},
        EndCase{"RefusedLineOnStandardInputEndsIt",
                {},
                {"--keep-mode", "--script", "-"},
                "40:FE:00\nnot-a-record\n",
                2,
                {"57 40 FE 01 00", "57 40 FE 01 FF"}},
        // The radio acts on the start but its acknowledgement is garbled: CurrentMode is 0,
        // the radio transmits all the same.
        EndCase{"StartWithALostAnswerIsEnded",
                {"--corrupt-ack-every", "1"},
                {"40:FE:00"},
                "",
                2,
                {"57 40 FE 01 00", "57 40 FE 01 FF"}},
        // A radio that stops answering gets one end record, and the tool still ends.
        EndCase{"SilentRadioGetsOneEndRecord",
                {"--stop-after", "1"},
                {"40:FE:00", "40:22:3A"},
                "",
                2,
                {"57 40 FE 01 00", "57 40 22 01 3A", "57 40 FE 01 FF"}},
        // Every start is ended, not only the last one, newest first.
        EndCase{"EveryStartEndedNewestFirst",
                {},
                {"40:FE:00", "42:FD:00"},
                "",
                0,
                {"57 40 FE 01 00", "57 42 FD 01 00", "57 42 FD 01 FF", "57 40 FE 01 FF"}},
        EndCase{"ThreeStartsInOneTransaction",
                {},
                {"20:FD:00", "30:FD:00", "40:FE:00"},
                "",
                0,
                {"57 20 FD 01 00", "57 30 FD 01 00", "57 40 FE 01 00", "57 40 FE 01 FF",
                 "57 30 FD 01 FF", "57 20 FD 01 FF"}},
        // An automatic end the radio did not acknowledge is a failure, whatever went before;
        // the other ends still go out.
        EndCase{"RefusedEndFails",
                {"--nak-at", "3"},
                {"40:FE:00", "42:FD:00"},
                "",
                2,
                {"57 40 FE 01 00", "57 42 FD 01 00", "57 42 FD 01 FF", "57 40 FE 01 FF"}},
        EndCase{"UnansweredEndFails",
                {"--mute-at", "2"},
                {"41:FD:00"},
                "",
                2,
                {"57 41 FD 01 00", "57 41 FD 01 FF"}},
        EndCase{"GarbledEndFails",
                {"--stray-before-at", "2"},
                {"41:FD:00"},
                "",
                2,
                {"57 41 FD 01 00", "57 41 FD 01 FF"}},
        // A line that hung up and came back takes the end on the port opened again.
        EndCase{"EndAfterAHangUpGoesToTheReopenedPort",
                {"--hang-up-after", "1"},
                {"41:FD:00"},
                "",
                0,
                {"57 41 FD 01 00", "57 41 FD 01 FF"}}),
    dptest::CaseName{});

// What the user reads when the automatic end went unanswered: a failure that says the radio
// may still be keyed, as text and in the one JSON object.
TEST_F(CliSafetyTest, AnUnacknowledgedEndSaysTheRadioMayStillBeKeyed) {
    StartRadio({"--nak-at", "2"});
    const auto text = Cli({"send", "--port", Port(), "40:FE:00"});
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_NE(text.err.find("did not acknowledge the end of Power (40:FE:FF)"), std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find("the radio may still be keyed"), std::string::npos) << text.err;
    sim.reset();

    StartRadio({"--nak-at", "2"});
    const auto json = Cli({"send", "--json", "--port", Port(), "40:FE:00"});
    EXPECT_EQ(json.exitCode, 2);
    const auto object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object["ok"], false);
    EXPECT_EQ(object["mode_ended"], false);
    EXPECT_NE(object["error"].get<std::string>().find("may still be keyed"), std::string::npos);
}

// ---- measure prints readings only of the point it keyed, and ends what it started --------

struct MeasureFaultCase {
    const char* name;
    std::vector<std::string> radioFaults;
    std::string errorNames;  // part of the failure line; empty: the run succeeds
    std::vector<std::string> framesAfterSetUp;
};

class MeasureFaults : public CliSafetyTest,
                      public ::testing::WithParamInterface<MeasureFaultCase> {};

// Frames: 1 frequency, 2 side, 3 bandwidth, 4 test start, 5 query, 6 end.
TEST_P(MeasureFaults, FailsOnASetUpTheRadioDidNotTakeAndEndsOnTheReopenedPort) {
    StartRadio(GetParam().radioFaults);
    const auto result = Cli({"measure", "--json", "--port", Port(), "--sql", "--band", "30M",
                             "--count", "1", "--interval", "0"});
    EXPECT_FALSE(result.timedOut);
    const auto object = nlohmann::json::parse(result.out);
    if (GetParam().errorNames.empty()) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(object["readings"].size(), 1u);
    } else {
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(object["error"].get<std::string>().find(GetParam().errorNames), std::string::npos)
            << object["error"];
        EXPECT_TRUE(object["readings"].empty()) << object["readings"];
        EXPECT_EQ(result.err.find("reading 0x"), std::string::npos) << result.err;
    }
    EXPECT_EQ(object["mode_ended"], true);
    std::vector<std::string> frames = TracedFrames();
    ASSERT_GE(frames.size(), 2u);
    frames.erase(frames.begin(), frames.begin() + 2);  // frequency and side
    EXPECT_EQ(frames, GetParam().framesAfterSetUp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureFaults,
    ::testing::Values(
        MeasureFaultCase{"SideRefused", {"--nak-at", "2"}, "record cmd 0x42 sub 0x0E", {}},
        MeasureFaultCase{"SideUnanswered", {"--mute-at", "2"}, "record cmd 0x42 sub 0x0E", {}},
        MeasureFaultCase{
            "BandwidthRefused", {"--nak-at", "3"}, "record cmd 0x42 sub 0x0F", {"57 42 0F 01 00"}},
        MeasureFaultCase{"BandwidthUnanswered",
                         {"--mute-at", "3"},
                         "record cmd 0x42 sub 0x0F",
                         {"57 42 0F 01 00"}},
        // The line hangs up after the query and comes back: the end goes out on it.
        MeasureFaultCase{"HangUpBeforeTheEnd",
                         {"--hang-up-after", "5"},
                         "",
                         {"57 42 0F 01 00", "57 42 FD 01 00", "57 42 21 00", "57 42 FD 01 FF"}}),
    dptest::CaseName{});

// ---- stray bytes on the line never become calibration data ------------------------------

struct ShiftedReadCase {
    const char* name;
    std::vector<std::string> radioFaults;
    std::string failure;  // the start of the failure text; empty: the read succeeds
};

class ShiftedReads : public CliSafetyTest, public ::testing::WithParamInterface<ShiftedReadCase> {};

TEST_P(ShiftedReads, AreReadAgainOrFailNamingTheBlock) {
    std::vector<std::string> faults = GetParam().radioFaults;
    faults.insert(faults.end(), {"--image", kDefaultDat.string()});
    StartRadio(faults);
    const fs::path out = dir / "read.dat";
    const fs::path backups = dir / "backups";
    const auto result = Cli({"read", "--json", "--port", Port(), "--out", out.string(),
                             "--backup-dir", backups.string()});
    const auto object = nlohmann::json::parse(result.out);
    if (GetParam().failure.empty()) {
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The backup holds what the radio sent: its memory, byte for byte.
        ASSERT_TRUE(fs::is_directory(backups));
        ASSERT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
        const auto kept = dptest::ReadBytes(fs::directory_iterator(backups)->path());
        const auto radio = dptest::ReadBytes(kDefaultDat);
        ASSERT_EQ(kept.size(), radio.size());
        const std::size_t window = dp::kFreqBlockSize + dp::kWindowStart;
        const std::size_t windowEnd = dp::kFreqBlockSize + dp::kWindowEnd;
        EXPECT_TRUE(
            std::equal(kept.begin() + window, kept.begin() + windowEnd, radio.begin() + window));
        EXPECT_TRUE(fs::exists(out));
    } else {
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(object["failure"]["cause"], "stray_bytes") << object.dump();
        EXPECT_EQ(object["failure"]["text"].get<std::string>().rfind(GetParam().failure, 0), 0u)
            << object["failure"]["text"];
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(!fs::exists(backups) || fs::is_empty(backups));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftedReads,
    ::testing::Values(
        ShiftedReadCase{"StrayBytesBeforeTheFirstReply", {"--stray-before-at", "1"}, ""},
        ShiftedReadCase{"StrayBytesBeforeALaterReply", {"--stray-before-at", "40"}, ""},
        // Paced as on a real line, the bytes after a reply come after the next request went out.
        ShiftedReadCase{
            "StrayBytesAfterAReply", {"--baud", "115200", "--stray-after-at", "40,41"}, ""},
        ShiftedReadCase{"ThreeShiftedRepliesOfOneBlock",
                        {"--stray-before-at", "40,41,42"},
                        "block 0xF538 (40 of 286): 3 replies shifted by stray bytes"},
        ShiftedReadCase{"EveryReplyShifted",
                        {"--stray-before-every", "1"},
                        "block 0xF400 (1 of 286): 3 replies shifted by stray bytes"}),
    dptest::CaseName{});

// The backup Write Power makes first is the set a user restores from: no stray byte in it.
TEST_F(CliSafetyTest, WritePowerBacksUpTheRadiosBytesThroughStrayBytes) {
    // The radio's memory differs from the file written, so that the backup shows whose it is.
    std::vector<std::uint8_t> radio = dptest::ReadBytes(kDefaultDat);
    for (std::size_t i = dp::kFreqBlockSize; i < radio.size(); ++i) radio[i] ^= 0x5A;
    const fs::path radioFile = dir / "radio-image.dat";
    std::ofstream(radioFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(radio.data()),
               static_cast<std::streamsize>(radio.size()));
    StartRadio(
        {"--image", radioFile.string(), "--stray-before-at", "3,20", "--stray-after-at", "30"});
    const fs::path backups = dir / "backups";
    const auto result = Cli({"write-power", kDefaultDat.string(), "--json", "--port", Port(),
                             "--backup-dir", backups.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto object = nlohmann::json::parse(result.out);
    const auto kept = dptest::ReadBytes(object["ports"][0]["backup"].get<std::string>());
    ASSERT_EQ(kept.size(), radio.size());
    for (const dp::ImageRange& range : dp::PowerTableRanges())
        for (std::uint32_t a = range.start; a < range.end; ++a)
            ASSERT_EQ(kept[dp::kFreqBlockSize + a], radio[dp::kFreqBlockSize + a]) << a;
}

// A measurement answer shifted by stray bytes is asked again, never printed as a reading.
TEST_F(CliSafetyTest, MeasureAsksAgainForAShiftedReadingAndFailsWhenItStaysShifted) {
    // Frames: 1 frequency, 2 side, 3 bandwidth, 4 test start, 5.. queries.
    StartRadio({"--stray-before-at", "6"});
    const std::vector<std::string> args{"measure", "--json",     "--port", Port(),
                                        "--sql",   "--band",     "30M",    "--count",
                                        "3",       "--interval", "0"};
    const auto once = Cli(args);
    EXPECT_EQ(once.exitCode, 0) << once.err;
    const auto readings = nlohmann::json::parse(once.out)["readings"];
    ASSERT_EQ(readings.size(), 3u);
    for (const auto& reading : readings) EXPECT_EQ(reading["value"], readings[0]["value"]);
    sim.reset();

    // The first query and both of its repeats.
    StartRadio({"--stray-before-at", "5,6,7"});
    const auto always = Cli(args);
    EXPECT_EQ(always.exitCode, 2);
    EXPECT_NE(always.err.find("no reading (stray bytes on the line)"), std::string::npos)
        << always.err;
    const auto later = nlohmann::json::parse(always.out)["readings"];
    ASSERT_EQ(later.size(), 3u);
    EXPECT_EQ(later[0]["answered"], false);
    EXPECT_EQ(later[1]["value"], readings[0]["value"]);
    EXPECT_EQ(later[2]["value"], readings[0]["value"]);
}

struct SignalCase {
    const char* name;
    int signal;
};

class SignalEnds : public CliSafetyTest, public ::testing::WithParamInterface<SignalCase> {};

// The tool waits for its next line with the PTT on; the signal ends the PTT, then the tool.
TEST_P(SignalEnds, ThePttBeforeTheToolGoes) {
    StartRadio();
    Child send(kCli, {"send", "--port", Port(), "--script", "-"}, false);
    send.Write("40:FE:00\n");
    ASSERT_TRUE(send.WaitForOutput("PTT: Power\n"));
    send.Signal(GetParam().signal);
    const int status = send.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
    EXPECT_EQ(TracedFrames(), (std::vector<std::string>{"57 40 FE 01 00", "57 40 FE 01 FF"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnds,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         dptest::CaseName{});

// A signal in the middle of a read ends its progress with a line of its own, saying so, and
// nothing is saved.
TEST_F(CliSafetyTest, AnInterruptedReadSaysSoOnItsProgressLine) {
    StartRadio({"--baud", "9600"});
    const fs::path out = dir / "read.dat";
    Child read(kCli,
               {"read", "--port", Port(), "--out", out.string(), "--backup-dir",
                (dir / "backups").string()},
               false);
    ASSERT_TRUE(read.WaitForOutput("Read [                              ] 1/286\n"));
    read.Signal(SIGINT);
    const std::string output = read.ReadToEnd();
    const int status = read.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(output.ends_with("/286\nRead: interrupted\n")) << output;
    EXPECT_FALSE(fs::exists(out));
}

// ---- a signal during Write Power stops it at a record and says what went out --------------

// Memory writes the radio has taken so far, from its trace.
int TracedWrites(const fs::path& trace) {
    int writes = 0;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("57 FF 00 0A", 0) == 0 || line.rfind("57 FF 00 06", 0) == 0) ++writes;
    return writes;
}

struct WriteSignalCase {
    const char* name;
    int signal;
    int radios;
    int secondSignal = 0;  // right after the first (0: none): it must not cut the record either
};

class WritePowerSignal : public CliSafetyTest,
                         public ::testing::WithParamInterface<WriteSignalCase> {};

TEST_P(WritePowerSignal, StopsAtARecordNamesWhatWasWrittenAndEndsByTheSignal) {
    // At 9600 baud the write takes seconds: time for the signal to come in its middle.
    std::vector<std::unique_ptr<dptest::RadiosimProcess>> radios;
    std::vector<std::string> args{"write-power", kDefaultDat.string(), "--json", "--backup-dir",
                                  (dir / "backups").string()};
    for (int i = 0; i < GetParam().radios; ++i) {
        const std::string name = "radio" + std::to_string(i);
        radios.push_back(std::make_unique<dptest::RadiosimProcess>(
            kRadiosim,
            std::vector<std::string>{"--link", (dir / name).string(), "--trace",
                                     (dir / (name + ".trace")).string(), "--baud", "9600"}));
        ASSERT_TRUE(radios.back()->Started()) << radios.back()->Output();
        args.insert(args.end(), {"--port", (dir / name).string()});
    }
    Child write(kCli, args, false);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (TracedWrites(dir / "radio0.trace") < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    write.Signal(GetParam().signal);
    if (GetParam().secondSignal != 0) write.Signal(GetParam().secondSignal);
    const int status = write.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
    ASSERT_TRUE(write.WaitForOutput("}\n"));
    const auto object = nlohmann::json::parse(write.Output());
    EXPECT_EQ(object["ok"], false);
    EXPECT_EQ(object["error"], "interrupted");
    EXPECT_EQ(object["exit_status"], 128 + GetParam().signal);
    ASSERT_EQ(object["ports"].size(), radios.size()) << object.dump();
    for (std::size_t i = 0; i < radios.size(); ++i) {
        const auto& port = object["ports"][i];
        radios[i]->Stop();
        const int written = TracedWrites(dir / ("radio" + std::to_string(i) + ".trace"));
        EXPECT_EQ(port["outcome"], "stopped") << port.dump();
        // Every record that went out was answered and is counted; none was cut in half.
        EXPECT_EQ(port["records_written"], written) << port.dump();
        EXPECT_LT(written, 80);
        const std::string error = port["error"].get<std::string>();
        EXPECT_EQ(error.rfind("Stopped after " + std::to_string(written) +
                                  " of 80 records: wrote "
                                  "Power 30M points ",
                              0),
                  0u)
            << error;
        ASSERT_TRUE(port["backup"].is_string()) << port.dump();
        EXPECT_NE(error.find(port["backup"].get<std::string>()), std::string::npos) << error;
        EXPECT_TRUE(fs::is_regular_file(port["backup"].get<std::string>()));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, WritePowerSignal,
                         ::testing::Values(WriteSignalCase{"Interrupt", SIGINT, 1},
                                           WriteSignalCase{"Terminate", SIGTERM, 1},
                                           WriteSignalCase{"HangUpOfTwoRadios", SIGHUP, 2},
                                           WriteSignalCase{"InterruptThenTerminate", SIGINT, 1,
                                                           SIGTERM}),
                         dptest::CaseName{});

// With --json, a run without a known command still ends in its one object.
TEST_F(CliSafetyTest, UnknownOrNoCommandGivesTheOneJsonObject) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json"}, std::vector<std::string>{"frobnicate", "--json"}}) {
        const auto result = Cli(args);
        EXPECT_EQ(result.exitCode, 2);
        const auto object = nlohmann::json::parse(result.out);
        EXPECT_EQ(object["ok"], false);
        EXPECT_TRUE(object["error"].is_string());
    }
}

// ---- a closed output pipe does not stop a transfer -----------------------------------------

TEST_F(CliSafetyTest, WritePowerFinishesWhenItsOutputPipeIsClosed) {
    StartRadio();
    Child write(kCli,
                {"write-power", kDefaultDat.string(), "--port", Port(), "--backup-dir",
                 (dir / "backups").string()},
                true);
    const int status = write.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_EQ(sim->Stop(), 0);
    const std::vector<std::uint8_t> file = dptest::ReadBytes(kDefaultDat);
    const std::vector<std::uint8_t> radio = dptest::ReadBytes(dir / "radio.dat");
    ASSERT_EQ(radio.size(), dp::kParamFileSize);
    const dp::BandTable& power = dp::CalibTable(dp::TableId::Power);
    for (std::size_t band = 0; band < power.counts.size(); ++band) {
        const std::size_t start = dp::kFreqBlockSize + power.imageBases[band];
        for (std::size_t i = start; i < start + 4u * power.counts[band]; ++i)
            ASSERT_EQ(radio[i], file[i]) << "band " << band << " byte " << i - start;
    }
}

// ---- FIFOs and other special files ---------------------------------------------------------

struct InputCase {
    const char* name;
    std::vector<std::string> args;  // FIFO stands for the FIFO, DAT for a good file, PORT
};

class FifoInput : public CliSafetyTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(FifoInput, IsRefusedWithOneLineAtOnce) {
    const fs::path fifo = dir / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        if (arg == "FIFO")
            args.push_back(fifo.string());
        else if (arg == "DAT")
            args.push_back(kDefaultDat.string());
        else if (arg == "OUT")
            args.push_back((dir / "out").string());
        else if (arg == "PORT")
            args.push_back((dir / "no-port").string());
        else
            args.push_back(arg);
    }
    const auto result = Cli(args);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("not a regular file (a FIFO)"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FifoInput,
    ::testing::Values(InputCase{"Info", {"info", "FIFO"}},
                      InputCase{"Validate", {"validate", "FIFO", "--out", "OUT"}},
                      InputCase{"Export", {"export", "FIFO", "OUT"}},
                      InputCase{"Diff", {"diff", "DAT", "FIFO"}},
                      InputCase{"WritePower", {"write-power", "FIFO", "--port", "PORT"}},
                      InputCase{"Default",
                                {"validate", "DAT", "--default", "FIFO", "--out", "OUT"}},
                      InputCase{"SendScript", {"send", "--port", "PORT", "--script", "FIFO"}}),
    dptest::CaseName{});

TEST_F(CliSafetyTest, ValidateOutToAFifoWritesItInPlace) {
    const fs::path fifo = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto reader = std::async(std::launch::async, [&] { return dptest::ReadBytes(fifo); });
    std::this_thread::sleep_for(100ms);  // the reader has the FIFO open before the save
    const auto result = Cli({"validate", kDefaultDat.string(), "--out", fifo.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), dptest::ReadBytes(kDefaultDat));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

// What /dev/stdout is, made in the temporary folder: the export lands on standard output.
TEST_F(CliSafetyTest, ExportThroughADescriptorLinkGoesToStandardOutput) {
    const fs::path link = dir / "stdout";
    fs::create_symlink("/proc/self/fd/1", link);
    const auto result = Cli({"export", kDefaultDat.string(), link.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("0x"), std::string::npos);
    EXPECT_GT(result.out.size(), 1000u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
}

// ---- links another user planted in a shared folder -----------------------------------------

// Root in a sticky folder that everyone may write in (as /tmp): a link there is followed only
// when it is root's own or the folder owner's, for outputs, backup folders and trace files alike;
// a user's file that root saves over stays that user's, with its mode.
TEST_F(CliSafetyTest, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
    constexpr uid_t kOther = 65534;
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path victim = dir / "victim.txt";
    const fs::path victimFolder = dir / "victim-folder";
    fs::create_directory(victimFolder);
    { std::ofstream(victim) << "not to be replaced\n"; }
    const auto plant = [&](const std::string& name, const fs::path& target) {
        const fs::path link = shared / name;
        fs::create_symlink(target, link);
        EXPECT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
        return link.string();
    };
    const std::string out = plant("out.dat", victim);
    const std::string trace = plant("trace.txt", victim);
    const std::string backups = plant("backups", victimFolder);
    StartRadio();
    const std::string dat = kDefaultDat.string();
    const std::string read = (dir / "read.dat").string();
    const std::vector<std::vector<std::string>> refused = {
        {"validate", dat, "--out", out},
        {"read", "--port", Port(), "--out", out},
        {"read", "--port", Port(), "--out", read, "--trace", trace},
        {"read", "--port", Port(), "--out", read, "--backup-dir", backups},
        {"read", "--port", Port(), "--out-dir", backups},
        {"write-power", dat, "--port", Port(), "--backup-dir", backups},
        {"send", "--port", Port(), "--trace", trace, "40:22:3A"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const auto result = Cli(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("a symbolic link of user 65534 in the shared folder " +
                                  shared.string()),
                  std::string::npos)
            << result.err;
    }
    EXPECT_EQ(dptest::ReadText(victim), "not to be replaced\n");
    EXPECT_TRUE(fs::is_empty(victimFolder));
    EXPECT_FALSE(fs::exists(read));
    EXPECT_TRUE(TracedFrames().empty());

    // Root's own link, and a link of the owner of the shared folder, are followed.
    const fs::path mine = shared / "mine.dat";
    { std::ofstream(dir / "mine-target.dat") << "old\n"; }
    fs::create_symlink(dir / "mine-target.dat", mine);
    EXPECT_EQ(Cli({"validate", dat, "--out", mine.string()}).exitCode, 0);
    EXPECT_EQ(dptest::ReadBytes(dir / "mine-target.dat"), dptest::ReadBytes(kDefaultDat));
    ASSERT_EQ(::chown(shared.c_str(), kOther, kOther), 0);
    EXPECT_EQ(Cli({"validate", dat, "--out", out}).exitCode, 0);
    EXPECT_EQ(dptest::ReadBytes(victim), dptest::ReadBytes(kDefaultDat));

    // Saved over by root, a user's file keeps its owner and mode.
    const fs::path users = dir / "users.dat";
    fs::copy_file(kDefaultDat, users);
    ASSERT_EQ(::chown(users.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(users.c_str(), 0640), 0);
    ASSERT_EQ(Cli({"export", dat, users.string(), "--force"}).exitCode, 0);
    struct stat status {};
    ASSERT_EQ(::stat(users.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kOther);
    EXPECT_EQ(status.st_gid, kOther);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_TRUE(dptest::ReadText(users).starts_with("Tx Power = {"));
}

TEST_F(CliSafetyTest, DanglingLinkAsOutputIsRefused) {
    const fs::path link = dir / "out.dat";
    fs::create_symlink(dir / "gone" / "out.dat", link);
    const auto result = Cli({"validate", kDefaultDat.string(), "--out", link.string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("is a symbolic link to a missing file"), std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

}  // namespace
