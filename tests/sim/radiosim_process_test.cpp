// SPDX-License-Identifier: GPL-3.0-or-later
// radiosim as a process, talked to over its pseudo-terminal with plain POSIX calls.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/Readings.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Starts the radiosim program as a child process and talks to it from outside: frames over its
// pseudo-terminal, SCPI lines over TCP, options on its command line. Radiosim::Start spawns the
// child and reads the device path from its output; OpenPort opens that path, Exchange sends a
// frame and collects the reply, and Stop or Wait fetches the exit code. Saved images and traces
// are compared after the process has ended, so that they are complete. Reading replies and output
// lines is bounded by a deadline, so a silent process fails a test instead of blocking it.
const Bytes kAck{0x06, 0x41, 0x43, 0x4B};
const Bytes kProbe{'W', 0x00, 0x00, 0x00};
constexpr auto kReplyWait = 2000ms;     // generous: sanitizer builds are slow
constexpr auto kSilenceWait = 300ms;    // how long "no answer" is listened for
constexpr auto kProcessWait = 10000ms;  // start-up and exit of the process

// Never negative, since poll takes a negative timeout as waiting for ever. Less than a whole
// millisecond counts as 0.
int MillisLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    return std::max<int>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
}

// Reads until `count` bytes have arrived or `wait` has passed.
Bytes ReadBytes(int fd, std::size_t count, std::chrono::milliseconds wait) {
    Bytes got;
    // Fixed once for the whole read, so a trickle of bytes cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, MillisLeft(deadline)) <= 0) break;
        std::uint8_t buffer[256];
        // Takes no more than is still wanted: with 3 of 4 bytes in hand it asks for one, and what
        // follows stays in the terminal for the next read.
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Returns at most replySize bytes. Asking for more than is due shows that nothing further came, at
// the price of the full wait. A failed or partial write gives an empty result.
Bytes Exchange(int fd, const Bytes& frame, std::size_t replySize,
               std::chrono::milliseconds wait = kReplyWait) {
    // Throws away unread bytes of an earlier exchange, which would otherwise be taken for this
    // reply.
    tcflush(fd, TCIOFLUSH);
    if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return {};
    return ReadBytes(fd, replySize, wait);
}

// Opens the device the way a serial client does: raw, and optionally exclusive (TIOCEXCL
// plus flock). Returns -1 on failure, with errno set.
int OpenPort(const std::string& path, bool exclusive) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // TIOCEXCL makes later opens fail with EBUSY, except for root; the lock also stops a second
    // such client run by root, and LOCK_NB makes it fail at once instead of waiting.
    if (exclusive && (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)) {
        // The close below may overwrite errno, and callers look for EBUSY.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode keeps the terminal from altering binary frames: with newline translation on, the
    // count byte 0x0A of an eight-byte write would go out as 0x0D 0x0A.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Owns one child process and the parent's ends of the pipes to its standard input and output. Call
// Start once per object, because a second call would overwrite the process id and descriptors of
// the first.
class Radiosim {
public:
    // Also runs when an ASSERT leaves the test early, so the child does not outlive it. The check
    // matters: kill with -1 would signal every process the user may reach.
    ~Radiosim() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
    }

    // Spawns radiosim and reads its device path line. False when no line came.
    bool Start(const std::vector<std::string>& args) {
        std::vector<std::string> all{std::string(DP_BIN_DIR) + "/radiosim"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        int in[2];
        int out[2];
        // dup2 does not copy the close-on-exec flag, so the child keeps just its standard input
        // and output. Without the flag, another child could inherit this one's input pipe and hide
        // its end of file.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            // Reached when execv fails. _exit skips the test program's own exit handlers, and 127
            // can be seen through Wait.
            _exit(127);
        }
        close(in[0]);
        // While the parent held this end open, the exit of the child would not show as end of file
        // in NextLine, which would then wait out its ten seconds.
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];

        // The first line printed is the device path; with --test-set the URL follows as the
        // second.
        path = NextLine();
        return !path.empty();
    }

    // The next line radiosim prints (empty when none comes in time).
    std::string NextLine() {
        const auto deadline = std::chrono::steady_clock::now() + kProcessWait;
        std::string line;
        // One byte at a time, so nothing past the newline is taken from the pipe and the following
        // line is there for the next call.
        while (line.empty() || line.back() != '\n') {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, MillisLeft(deadline)) <= 0) return {};
            char c;
            if (read(stdout_, &c, 1) != 1) return {};
            line += c;
        }
        line.pop_back();
        return line;
    }

    // Ends the process with `sig` (0: by closing its standard input); returns its exit code,
    // or -1 when it did not exit normally in time.
    int Stop(int sig) {
        if (sig == 0) {
            close(stdin_);
            // Keeps the destructor from closing a descriptor number that may belong to something
            // else by then.
            stdin_ = -1;
        } else {
            kill(pid_, sig);
        }
        return Wait();
    }

    // Asks every 10 ms whether the child has ended, since waitpid has no timeout of its own. Gives
    // -1 for death by a signal and on timeout; after a timeout pid_ stays set and the destructor
    // kills the process.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + kProcessWait;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (MillisLeft(deadline) == 0) return -1;
            std::this_thread::sleep_for(10ms);
        }
        // The id is free for reuse once the child is collected, so the destructor must not signal
        // it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string path;

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

class RadiosimProcess : public testing::Test {
protected:
    dptest::TempDir dir{"radiosim"};
};

TEST_F(RadiosimProcess, AnswersProbeWriteAndReadOverThePty) {
    Radiosim radio;
    ASSERT_TRUE(radio.Start({}));
    const int fd = OpenPort(radio.path, true);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(Exchange(fd, kProbe, 4), kAck);
    EXPECT_EQ(Exchange(fd, {'W', 0xFF, 0x00, 0x0A, 0x00, 0xF4, 1, 2, 3, 4, 5, 6, 7, 8}, 4), kAck);
    EXPECT_EQ(Exchange(fd, {'W', 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x08}, 12),
              (Bytes{'R', 0xFF, 0x00, 0xF4, 1, 2, 3, 4, 5, 6, 7, 8}));
    close(fd);
    EXPECT_EQ(radio.Stop(SIGTERM), 0);
}

TEST_F(RadiosimProcess, FrameWrittenByteByByteIsAnswered) {
    Radiosim radio;
    ASSERT_TRUE(radio.Start({}));
    const int fd = OpenPort(radio.path, false);
    ASSERT_GE(fd, 0);
    for (std::uint8_t b : kProbe) {
        ASSERT_EQ(write(fd, &b, 1), 1);
        // Well below the 50 ms after which the radio model drops an unfinished frame.
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(ReadBytes(fd, 4, kReplyWait), kAck);
    close(fd);
}

TEST_F(RadiosimProcess, SecondClientSessionWorks) {
    Radiosim radio;
    ASSERT_TRUE(radio.Start({}));
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        const int fd = OpenPort(radio.path, true);
        ASSERT_GE(fd, 0) << strerror(errno);
        EXPECT_EQ(Exchange(fd, kProbe, 4), kAck);
        ioctl(fd, TIOCNXCL);
        close(fd);
    }
}

// A client that closes without clearing the exclusive flag: the flag stays on the terminal,
// and a normal user's next open would fail with EBUSY for good unless radiosim clears it.
// Returns 0 when both sessions got the acknowledgement.
int TwoSessionsLeavingExclusivity(const std::string& path) {
    for (int session = 0; session < 2; ++session) {
        int fd = -1;
        const auto deadline = std::chrono::steady_clock::now() + kProcessWait;
        // EBUSY is retried because radiosim may need a moment to clear the flag after the close;
        // any other error ends the loop at once.
        while ((fd = OpenPort(path, true)) < 0 && errno == EBUSY && MillisLeft(deadline) > 0) {
            usleep(20000);
        }
        // The code tells step and session: 10 or 11 for a failed open, 20 or 21 for a missing
        // acknowledgement.
        if (fd < 0) return 10 + session;
        const bool acked = Exchange(fd, kProbe, 4) == kAck;
        close(fd);
        if (!acked) return 20 + session;
    }
    return 0;
}

TEST_F(RadiosimProcess, ClientThatLeavesTheExclusiveFlagCanComeBack) {
    Radiosim radio;
    ASSERT_TRUE(radio.Start({}));
    if (geteuid() != 0) {
        EXPECT_EQ(TwoSessionsLeavingExclusivity(radio.path), 0);
        return;
    }
    // root passes TIOCEXCL anyway: run the client as an ordinary user.
    ASSERT_EQ(chmod(radio.path.c_str(), 0666), 0);
    // The identity is given up in a child because the test process could not get root back.
    const pid_t child = fork();
    if (child == 0) {
        // Group before user: without root the group could no longer be changed.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        _exit(TwoSessionsLeavingExclusivity(radio.path));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RadiosimProcess, HeldPortStaysExclusive) {
    Radiosim radio;
    ASSERT_TRUE(radio.Start({}));
    const int fd = OpenPort(radio.path, true);
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(250ms);  // past radiosim's exclusivity watch
    // An ordinary user fails here on TIOCEXCL, root on the lock held through fd.
    EXPECT_LT(OpenPort(radio.path, true), 0);
    EXPECT_EQ(Exchange(fd, kProbe, 4), kAck);
    close(fd);
}

struct StopCase {
    const char* name;
    int sig;  // 0: end of standard input
};

class RadiosimStop : public RadiosimProcess, public testing::WithParamInterface<StopCase> {};

TEST_P(RadiosimStop, EndsCleanlyAndRemovesTheLink) {
    const fs::path link = dir / "radio";
    Radiosim radio;
    ASSERT_TRUE(radio.Start({"--link", link.string()}));
    EXPECT_EQ(fs::read_symlink(link), radio.path);
    const int fd = OpenPort(link.string(), true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, kProbe, 4), kAck);
    // Stops while the client still holds the port, so ending must not depend on the client
    // leaving.
    EXPECT_EQ(radio.Stop(GetParam().sig), 0);
    close(fd);
    // symlink_status looks at the link itself; following it would report a dangling link as absent
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

INSTANTIATE_TEST_SUITE_P(Radiosim, RadiosimStop,
                         testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Sigint", SIGINT},
                                         StopCase{"EndOfStdin", 0}),
                         dptest::CaseName{});

TEST_F(RadiosimProcess, SavesLoadedFreqBlockAndMemory) {
    Bytes file(69632);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
    const fs::path in = dir / "in.dat";
    const fs::path out = dir / "out.dat";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), file.size());
    Radiosim radio;
    ASSERT_TRUE(radio.Start({"--image", in.string(), "--save", out.string()}));
    const int fd = OpenPort(radio.path, true);
    ASSERT_GE(fd, 0);
    // The image is the radio's memory: what was at 0x1000 + a in the file reads back at a.
    const Bytes reply = Exchange(fd, {'W', 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x08}, 12);
    ASSERT_EQ(reply.size(), 12u);
    // Skips the four header bytes. The first data byte sits at 0x1000 + 0xF400 = 0x10400 in the
    // file.
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()),
              Bytes(file.begin() + 0x1000 + 0xF400, file.begin() + 0x1000 + 0xF408));
    ASSERT_EQ(Exchange(fd, {'W', 0xFF, 0x00, 0x04, 0xEF, 0xFC, 0xAA, 0xBB}, 4), kAck);
    close(fd);
    ASSERT_EQ(radio.Stop(SIGTERM), 0);

    // Just the two written bytes may differ from the input; the first 0x1000 bytes must come back
    // as loaded.
    file[0x1000 + 0xFCEF] = 0xAA;
    file[0x1000 + 0xFCF0] = 0xBB;
    EXPECT_EQ(dptest::ReadBytes(out), file);
}

TEST_F(RadiosimProcess, SavesZeroFreqBlockWithoutImage) {
    const fs::path out = dir / "out.dat";
    Radiosim radio;
    ASSERT_TRUE(radio.Start({"--save", out.string()}));
    const int fd = OpenPort(radio.path, true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Exchange(fd, {'W', 0xFF, 0x00, 0x03, 0x34, 0x12, 0x5A}, 4), kAck);
    close(fd);
    ASSERT_EQ(radio.Stop(SIGINT), 0);
    Bytes expected(69632);
    // Address 0x1234 lies at 0x2234 in the file; the rest, the first 0x1000 bytes included, is
    // zero.
    expected[0x1000 + 0x1234] = 0x5A;
    EXPECT_EQ(dptest::ReadBytes(out), expected);
}

TEST_F(RadiosimProcess, TraceHasOneLinePerFrameWithReply) {
    const fs::path trace = dir / "trace.txt";
    Radiosim radio;
    ASSERT_TRUE(radio.Start({"--trace", trace.string(), "--baud", "9600"}));
    const int fd = OpenPort(radio.path, true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, kProbe, 4), kAck);
    EXPECT_EQ(Exchange(fd, {'W', 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x08}, 12).size(), 12u);
    close(fd);
    ASSERT_EQ(radio.Stop(SIGTERM), 0);
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_THAT(lines, testing::ElementsAre("57 00 00 00 -> 06 41 43 4B",
                                            "57 FF FF 03 00 F4 08 -> 52 FF 00 F4 00 00 00 00 00 "
                                            "00 00 00"));
}

// listenFor is the number of bytes waited for, which may be more than reply holds, to show that no
// further byte comes.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Bytes> before;  // frames sent first, each answered by the acknowledgement
    Bytes frame;
    std::size_t listenFor;
    Bytes reply;
};

class RadiosimOptions : public RadiosimProcess, public testing::WithParamInterface<OptionCase> {};

TEST_P(RadiosimOptions, ReachTheRadio) {
    const OptionCase& c = GetParam();
    Radiosim radio;
    ASSERT_TRUE(radio.Start(c.args));
    const int fd = OpenPort(radio.path, true);
    ASSERT_GE(fd, 0);
    for (const Bytes& frame : c.before) ASSERT_EQ(Exchange(fd, frame, 4), kAck);
    // When fewer bytes are due than listened for, a correct run ends by timeout, so the shorter
    // wait is used: ShortReplies listens for 12 and gets 11.
    const auto wait = c.reply.size() < c.listenFor ? kSilenceWait : kReplyWait;
    EXPECT_EQ(Exchange(fd, c.frame, c.listenFor, wait), c.reply);
    close(fd);
}

const Bytes kStartMeasuring{'W', 0x42, 0xFD, 0x01, 0x00};
const Bytes kSquelchQuery{'W', 0x42, 0x21, 0x00};
const Bytes kBlockRead{'W', 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x08};

// No frequency, side or bandwidth was sent: the reading of a zero setup at `level`.
Bytes ReadingReply(int level) {
    // Sent low byte first: a reading of 0x1234 ends the frame with 34 12.
    const std::uint16_t value = sim::SquelchReading({0, 0, 0, level});
    return {'V',
            0x42,
            0x21,
            0x02,
            static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>(value >> 8)};
}

// CorruptAck and StopAfter count frames: the probe in before is the first, the one under test the
// second. With signal 0 the query gets the four-byte acknowledgement although six bytes are
// listened for.
INSTANTIATE_TEST_SUITE_P(
    Radiosim, RadiosimOptions,
    testing::Values(
        OptionCase{"Silent", {"--silent"}, {}, kProbe, 4, {}},
        OptionCase{"ShortReplies",
                   {"--short-replies"},
                   {},
                   kBlockRead,
                   12,
                   {'R', 0xFF, 0x00, 0xF4, 0, 0, 0, 0, 0, 0, 0}},
        OptionCase{"CorruptAck",
                   {"--corrupt-ack-every", "2"},
                   {kProbe},
                   kProbe,
                   4,
                   {0x06, 0x41, 0x43, 0xB4}},
        OptionCase{"StopAfter", {"--stop-after", "1"}, {kProbe}, kProbe, 4, {}},
        OptionCase{"NoSignal", {"--signal", "0"}, {kStartMeasuring}, kSquelchQuery, 6, kAck},
        OptionCase{
            "Signal", {"--signal", "200"}, {kStartMeasuring}, kSquelchQuery, 6, ReadingReply(200)}),
    dptest::CaseName{});

TEST_F(RadiosimProcess, LineHangsUpAndComesBackBehindTheSameLink) {
    const fs::path link = dir / "radio";
    Radiosim radio;
    ASSERT_TRUE(radio.Start({"--link", link.string(), "--hang-up-after", "1"}));
    const int first = OpenPort(link.string(), true);
    ASSERT_GE(first, 0) << strerror(errno);
    EXPECT_EQ(Exchange(first, {'W', 0xFF, 0x00, 0x03, 0x00, 0xF4, 0x5A}, 4), kAck);

    // The old line is gone: a hang-up, and reads end at once with nothing.
    pollfd p{first, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, static_cast<int>(kReplyWait.count())), 1);
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
    std::uint8_t byte = 0;
    EXPECT_LE(read(first, &byte, 1), 0);
    close(first);

    // The same path opens the new line (the system may give it the old number again), and the
    // radio kept its memory.
    int second = -1;
    const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
    // The link may not lead to the new line yet, so the open is repeated until the deadline.
    while (second < 0 && MillisLeft(deadline) > 0) {
        second = OpenPort(link.string(), true);
        if (second < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(second, 0) << strerror(errno);
    EXPECT_EQ(Exchange(second, {'W', 0xFF, 0xFF, 0x03, 0x00, 0xF4, 0x01}, 5),
              (Bytes{'R', 0xFF, 0x00, 0xF4, 0x5A}));
    // A further answer shows that the line does not hang up again after the next frame.
    EXPECT_EQ(Exchange(second, kProbe, 4), kAck);
    close(second);
    EXPECT_EQ(radio.Stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(RadiosimProcess, BadInvocationEndsWithAnErrorAndNoDevice) {
    const fs::path shortFile = dir / "short.dat";
    std::ofstream(shortFile, std::ios::binary) << "QV5271M";
    const fs::path notALink = dir / "file";
    std::ofstream(notALink) << "keep";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Wrong options end with 2, files that cannot be used with 1.
    const std::vector<Case> cases{
        {{"--bogus"}, 2},
        {{"--baud", "fast"}, 2},
        {{"--image", shortFile.string()}, 1},
        {{"--image", (dir / "missing.dat").string()}, 1},
        {{"--link", notALink.string()}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Radiosim radio;
        EXPECT_FALSE(radio.Start(c.args));
        EXPECT_EQ(radio.Wait(), c.exitCode);
    }
    // An ordinary file already at the link path must not be replaced.
    EXPECT_EQ(dptest::ReadBytes(notALink), (Bytes{'k', 'e', 'e', 'p'}));
}

// One SCPI line to the test set over a plain socket and its reply line (empty: none in time).
class ScpiLine {
public:
    // Takes the port after the last colon and connects to the loopback address, whatever host the
    // URL names. Without a port std::stoi throws; a refused connection shows in Connected.
    explicit ScpiLine(const std::string& url) {
        const int port = std::stoi(url.substr(url.rfind(':') + 1));
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ScpiLine() { close(fd_); }
    bool Connected() const { return connected_; }
    void Send(const std::string& line) {
        const std::string out = line + "\n";
        EXPECT_EQ(write(fd_, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    }
    // Reads a byte at a time up to the newline, which is removed. On a timeout or a closed
    // connection an unfinished reply is dropped and the result is empty.
    std::string Query(const std::string& line, std::chrono::milliseconds wait = kReplyWait) {
        Send(line);
        std::string reply;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (reply.empty() || reply.back() != '\n') {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, MillisLeft(deadline)) <= 0) return {};
            char c;
            if (read(fd_, &c, 1) != 1) return {};
            reply += c;
        }
        reply.pop_back();
        return reply;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

Bytes Frame(std::uint8_t cmd, std::uint8_t sub, Bytes data) {
    data.insert(data.begin(), {'W', cmd, sub, static_cast<std::uint8_t>(data.size())});
    return data;
}
// 14625000 in steps of 10 Hz, the 146250000 Hz that the test set is tuned to below.
const Bytes kFreq14625000{0x00, 0x50, 0x62, 0x14};

TEST_F(RadiosimProcess, TestSetMetersTheKeyedRadioAndFeedsItsReceiver) {
    Radiosim radio;
    // Port 0 lets the system pick a free one; the URL on the second line tells which.
    ASSERT_TRUE(radio.Start({"--test-set", "0", "--seed", "4"}));
    const std::string url = radio.NextLine();
    ASSERT_TRUE(url.starts_with("tcp://127.0.0.1:")) << url;
    ScpiLine scpi(url);
    ASSERT_TRUE(scpi.Connected());
    EXPECT_EQ(scpi.Query("*IDN?"), "DebugParam,radiosim test set,4,1.0");
    scpi.Send("SENS:FREQ 146250000");

    const int fd = OpenPort(radio.path, false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, Frame(0x40, 0x00, kFreq14625000), 4), kAck);
    double previous = 0;
    for (std::uint8_t level : {40, 100, 180}) {
        EXPECT_EQ(Exchange(fd, Frame(0x40, 0x22, {level}), 4), kAck);
        EXPECT_EQ(Exchange(fd, Frame(0x40, 0xFE, {0x00}), 4), kAck);
        std::this_thread::sleep_for(300ms);  // past the settling time
        const double watts = std::stod(scpi.Query("READ?"));
        // More than a fifth above the level before; previous starts at 0, so the first needs just
        // some power.
        EXPECT_GT(watts, previous * 1.2) << int(level);
        previous = watts;
    }
    // Unkeys the radio before the receiver part, since a transmitting radio gives no readings.
    EXPECT_EQ(Exchange(fd, Frame(0x40, 0xFE, {0xFF}), 4), kAck);

    EXPECT_EQ(Exchange(fd, Frame(0x42, 0x00, kFreq14625000), 4), kAck);
    EXPECT_EQ(Exchange(fd, Frame(0x42, 0xFD, {0x00}), 4), kAck);
    scpi.Send("FREQ 146250000;OUTP ON");
    int previousRssi = 0;
    for (int dbm : {-110, -90, -70}) {
        scpi.Send("POW " + std::to_string(dbm));
        // The answer shows that POW was accepted, and that it was handled before the frame below
        // goes out on the other channel.
        EXPECT_EQ(scpi.Query("SYST:ERR?"), "+0,\"No error\"");
        const Bytes reply = Exchange(fd, {'W', 0x42, 0x22, 0x00}, 6);
        ASSERT_EQ(reply.size(), 6u);
        const int rssi = reply[4] | reply[5] << 8;
        // Each 20 dB step must add more than 200, and the first reading must itself exceed 200.
        EXPECT_GT(rssi, previousRssi + 200) << dbm;
        previousRssi = rssi;
    }
    close(fd);
    EXPECT_EQ(radio.Stop(SIGTERM), 0);
}

TEST_F(RadiosimProcess, TestSetFaultsShowOnTheSocket) {
    Radiosim radio;
    ASSERT_TRUE(radio.Start({"--test-set", "0", "--test-set-faults", "delay=400,stop-after=2"}));
    ScpiLine scpi(radio.NextLine());
    ASSERT_TRUE(scpi.Connected());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(scpi.Query("*IDN?").empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
    EXPECT_EQ(scpi.Query("OUTP?"), "0");
    // Listens for 700 ms, longer than the delay, so a late answer is not mistaken for silence.
    EXPECT_EQ(scpi.Query("*IDN?", kSilenceWait + 400ms), "");  // stopped answering
    EXPECT_EQ(radio.Stop(SIGTERM), 0);
}

TEST_F(RadiosimProcess, TestSetPortInUseIsAnError) {
    Radiosim first;
    ASSERT_TRUE(first.Start({"--test-set", "0"}));
    const std::string url = first.NextLine();
    Radiosim second;
    // The first process still holds the port, so the second must end without printing a device
    // path.
    EXPECT_FALSE(second.Start({"--test-set", url.substr(url.rfind(':') + 1)}));
    EXPECT_EQ(second.Wait(), 1);
}

}  // namespace
