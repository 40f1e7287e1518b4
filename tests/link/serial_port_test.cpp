// SPDX-License-Identifier: GPL-3.0-or-later
// The termios backend on real pseudo-terminals: the test holds the master side and plays the
// radio; the slave side is opened through OpenSerialPort like any serial device.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/PosixSerialPort.h"
#include "link/SerialPort.h"

#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

namespace {

using dptest::PrintTo;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name) slavePath_ = name;
    }
    ~PtyPair() { CloseMaster(); }

    const std::string& SlavePath() const { return slavePath_; }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    void Send(const Bytes& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Whatever reaches the master within the time limit, up to `count` bytes.
    Bytes Receive(std::size_t count, std::chrono::milliseconds limit = 5000ms) const {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) continue;
            std::uint8_t buf[512];
            const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

// Bytes written by the master are delivered to the slave asynchronously; tests that need
// them in the slave's queue before acting wait for them here.
bool WaitForQueued(dp::PosixSerialPort& port, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (port.BytesWaiting() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.SlavePath().empty()) << "no pseudo-terminal available";
        dp::OpenResult opened = dp::OpenSerialPort(pty.SlavePath());
        ASSERT_EQ(opened.error, dp::OpenError::None) << opened.text;
        ASSERT_TRUE(opened.port);
        port = std::dynamic_pointer_cast<dp::PosixSerialPort>(opened.port);
        ASSERT_TRUE(port);
        ASSERT_TRUE(port->SetQueues(dp::kRxQueueSize, dp::kTxQueueSize));
        // Raw mode first: a fresh pty echoes and buffers lines.
        ASSERT_TRUE(port->SetLine(true));
    }

    Bytes ReadUpTo(std::size_t count) {
        Bytes buf(count, 0xEE);
        buf.resize(port->Read(buf.data(), buf.size()));
        return buf;
    }

    PtyPair pty;
    std::shared_ptr<dp::PosixSerialPort> port;
};

struct ReadCase {
    const char* name;
    dp::SerialTimeouts timeouts;
    std::size_t queuedBeforeRead;
    std::size_t asked;
    std::size_t expected;
};

class SerialReadTest : public SerialPortTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SerialReadTest, ReturnsWhatArrivedWithinTheTimeouts) {
    const ReadCase& c = GetParam();
    Bytes sent(c.queuedBeforeRead);
    std::iota(sent.begin(), sent.end(), std::uint8_t{0x40});
    ASSERT_TRUE(port->SetTimeouts(c.timeouts));
    if (!sent.empty()) {
        pty.Send(sent);
        ASSERT_TRUE(WaitForQueued(*port, sent.size()));
    }
    const Bytes got = ReadUpTo(c.asked);
    ASSERT_EQ(got.size(), c.expected);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
    // Bytes beyond the asked count stay queued for the next read.
    EXPECT_EQ(port->BytesWaiting(), c.queuedBeforeRead - c.expected);
}

// Long total time-outs in the cases that must end early: a read that waited for its deadline
// instead would show up as a test taking tens of seconds.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialReadTest,
    ::testing::Values(ReadCase{"AllAskedBytesThere", {0, 0, 20000, 0, 0}, 4, 4, 4},
                      ReadCase{"MoreThanAsked", {0, 0, 20000, 0, 0}, 6, 4, 4},
                      ReadCase{"FoundPortTimeouts", dp::kFoundTimeouts, 4, 4, 4},
                      ReadCase{"NothingWithinTotal", {0, 0, 50, 0, 0}, 0, 4, 0},
                      ReadCase{"PartialWithinTotal", {0, 0, 100, 0, 0}, 2, 4, 2},
                      ReadCase{"IntervalEndsPartialRead", {50, 0, 20000, 0, 0}, 3, 8, 3},
                      ReadCase{"NoWaitInterval", {dp::kReadIntervalNoWait, 0, 0, 0, 0}, 2, 4, 2},
                      ReadCase{"UnsetTimeoutsAreBounded", {0, 0, 0, 0, 0}, 0, 4, 0},
                      // A deadline this far out must not overflow the clock.
                      ReadCase{
                          "HugeTimeouts", {0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, 3000, 3000, 3000}),
    dptest::CaseName{});

TEST_F(SerialPortTest, ReadCollectsBytesArrivingWhileItWaits) {
    ASSERT_TRUE(port->SetTimeouts({0, 0, 20000, 0, 0}));
    std::thread radio([this] {
        std::this_thread::sleep_for(30ms);
        pty.Send({0x06, 0x41});
        std::this_thread::sleep_for(30ms);
        pty.Send({0x43, 0x4B});
    });
    const Bytes got = ReadUpTo(4);
    radio.join();
    EXPECT_EQ(got, (Bytes{0x06, 0x41, 0x43, 0x4B}));
}

TEST_F(SerialPortTest, PurgeDiscardsStaleBytes) {
    ASSERT_TRUE(port->SetTimeouts({0, 0, 200, 0, 0}));
    pty.Send({0xAA, 0xBB, 0xCC});
    ASSERT_TRUE(WaitForQueued(*port, 3));
    ASSERT_TRUE(port->Purge());
    EXPECT_EQ(port->BytesWaiting(), 0u);
    pty.Send({0x06, 0x41, 0x43, 0x4B});
    EXPECT_EQ(ReadUpTo(4), (Bytes{0x06, 0x41, 0x43, 0x4B}));
}

// Raw 8-bit line: control characters, CR/LF, XON/XOFF and bytes above 0x7F pass unchanged
// in both directions.
TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
    ASSERT_TRUE(port->SetTimeouts({0, 0, 5000, 50, 1000}));
    Bytes all(256);
    std::iota(all.begin(), all.end(), std::uint8_t{0});

    ASSERT_EQ(port->Write(all.data(), all.size()), all.size());
    EXPECT_EQ(pty.Receive(all.size()), all);

    pty.Send(all);
    EXPECT_EQ(ReadUpTo(all.size()), all);
}

TEST_F(SerialPortTest, SecondOpenOfAHeldPortIsBusyUntilClosed) {
    const dp::OpenResult second = dp::OpenSerialPort(pty.SlavePath());
    EXPECT_EQ(second.error, dp::OpenError::Busy);
    EXPECT_FALSE(second.port);
    EXPECT_FALSE(second.text.empty());

    port->Close();
    const dp::OpenResult reopened = dp::OpenSerialPort(pty.SlavePath());
    EXPECT_EQ(reopened.error, dp::OpenError::None) << reopened.text;
    EXPECT_TRUE(reopened.port);
}

// Another program holds the port with TIOCEXCL alone (no flock). Root may open such a port all
// the same; it is busy for us, and that program keeps its exclusive flag.
TEST(SerialPortExclusive, PortHeldExclusivelyByAnotherProgramIsBusyAndKeepsItsFlag) {
    PtyPair other;
    ASSERT_FALSE(other.SlavePath().empty()) << "no pseudo-terminal available";
    const int holder = ::open(other.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);

    dp::OpenResult opened = dp::OpenSerialPort(other.SlavePath());
    EXPECT_EQ(opened.error, dp::OpenError::Busy) << opened.text;
    EXPECT_FALSE(opened.port);
    if (opened.port) opened.port->Close();
    int exclusive = 0;
    ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    // Once that program has let go, the port opens; our own flag is cleared at our Close.
    ASSERT_EQ(::ioctl(holder, TIOCNXCL), 0);
    opened = dp::OpenSerialPort(other.SlavePath());
    ASSERT_EQ(opened.error, dp::OpenError::None) << opened.text;
    ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    opened.port->Close();
    ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(holder);
}

TEST_F(SerialPortTest, ReadAndWriteEndPromptlyOnceThePeerHasGone) {
    ASSERT_TRUE(port->SetTimeouts({0, 0, 20000, 0, 20000}));
    pty.CloseMaster();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadUpTo(4).size(), 0u);
    const Bytes probe{'W', 0, 0, 0};
    EXPECT_LT(port->Write(probe.data(), probe.size()), probe.size());
}

TEST_F(SerialPortTest, ClosedPortRefusesEverything) {
    port->Close();
    std::uint8_t byte = 0x57;
    EXPECT_FALSE(port->IsValid());
    EXPECT_FALSE(port->SetLine(true));
    EXPECT_FALSE(port->SetTimeouts(dp::kFoundTimeouts));
    EXPECT_FALSE(port->Purge());
    EXPECT_EQ(port->Write(&byte, 1), 0u);
    EXPECT_EQ(port->Read(&byte, 1), 0u);
    port->Close();  // a second close is harmless
}

TEST(InvalidSerialPort, EveryOperationFails) {
    const std::shared_ptr<dp::SerialPort> port = dp::InvalidSerialPort();
    ASSERT_TRUE(port);
    std::uint8_t byte = 0x57;
    EXPECT_FALSE(port->IsValid());
    EXPECT_FALSE(port->SetQueues(dp::kRxQueueSize, dp::kTxQueueSize));
    EXPECT_FALSE(port->SetLine(true));
    EXPECT_FALSE(port->SetTimeouts(dp::kFoundTimeouts));
    EXPECT_FALSE(port->Purge());
    EXPECT_EQ(port->Write(&byte, 1), 0u);
    EXPECT_EQ(port->Read(&byte, 1), 0u);
}

class OpenFailureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()) << "no temporary folder"; }
    dptest::TempDir tmp_;
    const std::filesystem::path& dir = tmp_.path();
};

TEST_F(OpenFailureTest, PathsThatAreNoUsablePortGiveAClearError) {
    const auto plainFile = dir / "not-a-port";
    { std::ofstream(plainFile) << "x"; }
    struct Case {
        std::string path;
        dp::OpenError expected;
    };
    const Case cases[] = {
        {(dir / "missing").string(), dp::OpenError::NoSuchPort},
        {"", dp::OpenError::NoSuchPort},
        {plainFile.string(), dp::OpenError::Other},
        {dir.string(), dp::OpenError::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const dp::OpenResult result = dp::OpenSerialPort(c.path);
        EXPECT_EQ(result.error, c.expected);
        EXPECT_FALSE(result.port);
        EXPECT_FALSE(result.text.empty());
    }
    // Refusing a plain file must leave it as it was.
    EXPECT_EQ(std::filesystem::file_size(plainFile), 1u);
}

}  // namespace
