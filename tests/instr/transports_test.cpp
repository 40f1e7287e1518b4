// SPDX-License-Identifier: GPL-3.0-or-later
// The serial, usbtmc and VXI-11 transports against what this machine has: a pseudo-terminal
// with a scripted instrument on its other side for serial; for usbtmc (which needs the kernel
// driver and a USB device) and VXI-11 (which needs an RPC server registered with the port
// mapper) the ways they fail.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instr/Instrument.h"
#include "sim/PseudoTerminal.h"

// liblxi 1.18 keeps the few bytes of its connecting thread's result (a malloc'd int it never
// frees) on every connect; the leak checker of the sanitizer build is told that it is theirs.
extern "C" const char* __lsan_default_suppressions() { return "leak:liblxi.so\n"; }
// Its connect also destroys a mutex it still holds, which the thread checker reports (with
// a lock order through it) on every connect; that too is liblxi's own.
extern "C" const char* __tsan_default_suppressions() {
    return "mutex:liblxi.so\ndeadlock:liblxi.so\n";
}

namespace {

using namespace std::chrono_literals;

dp::ScpiProfile Profile(std::chrono::milliseconds timeout) {
    dp::ScpiProfile profile;
    profile.timeout = timeout;
    return profile;
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const dp::InstrumentError& e) {
        return e.what();
    }
    return "no error";
}

// An RS-232 instrument on the master side of a pseudo-terminal: each line received goes to
// the handler, whose answer goes back with "\r\n" (as many serial instruments end their lines).
class SerialInstrument {
public:
    using Handler = std::function<std::optional<std::string>(const std::string&)>;
    explicit SerialInstrument(Handler handler) : handler_(std::move(handler)) {
        std::string error;
        ok_ = pty_.Open(error);
        if (ok_) thread_ = std::thread([this] { Serve(); });
    }
    ~SerialInstrument() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool Ok() const { return ok_; }
    std::string Url(int baud) const {
        return "serial://" + pty_.SlavePath() + "?baud=" + std::to_string(baud);
    }
    int MasterFd() const { return pty_.MasterFd(); }
    std::vector<std::string> Received() {
        const std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void Serve() {
        std::string input;
        while (!stop_) {
            pollfd p{pty_.MasterFd(), POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(pty_.MasterFd(), buffer, sizeof buffer);
            if (n <= 0) continue;
            input.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                {
                    const std::lock_guard lock(mutex_);
                    received_.push_back(line);
                }
                if (const auto reply = handler_(line)) {
                    const std::string out = *reply + "\r\n";
                    [[maybe_unused]] const auto written =
                        write(pty_.MasterFd(), out.data(), out.size());
                }
            }
        }
    }

    Handler handler_;
    sim::PseudoTerminal pty_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
};

std::optional<std::string> Meter(const std::string& line) {
    if (line == "*IDN?") return "ACME,PM-RS232,7,2.1";
    if (line == "READ?") return "1.25E+00";
    if (line == "SYST:ERR?") return "+0,\"No error\"";
    return std::nullopt;  // settings and what it does not know: no answer
}

TEST(SerialTransport, QueriesASerialInstrumentAtTheUrlsRate) {
    SerialInstrument bench(Meter);
    ASSERT_TRUE(bench.Ok());
    auto instrument = dp::Instrument::Connect(bench.Url(19200), Profile(1000ms));
    EXPECT_EQ(instrument->Identity(), "ACME,PM-RS232,7,2.1");
    EXPECT_DOUBLE_EQ(instrument->QueryNumber("READ?"), 1.25);
    instrument->Send("SENS:FREQ 146000000");
    EXPECT_EQ(bench.Received(),
              (std::vector<std::string>{"*IDN?", "READ?", "SENS:FREQ 146000000", "SYST:ERR?"}));
    termios tio{};
    ASSERT_EQ(tcgetattr(bench.MasterFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B19200);
}

TEST(SerialTransport, NoReplyIsOneLineAndTheNextQueryGetsItsOwnAnswer) {
    std::atomic<int> reads{0};
    SerialInstrument bench([&](const std::string& line) -> std::optional<std::string> {
        // The first reading comes far too late: after the next query was sent.
        if (line == "READ?" && reads++ == 0) {
            std::this_thread::sleep_for(400ms);
            return "9.0";
        }
        return Meter(line);
    });
    ASSERT_TRUE(bench.Ok());
    auto instrument = dp::Instrument::Connect(bench.Url(9600), Profile(200ms));
    const std::string url = bench.Url(9600);
    EXPECT_EQ(ErrorOf([&] { instrument->QueryNumber("READ?"); }),
              url + " (ACME,PM-RS232,7,2.1): READ?: no reply within 200 ms");
    std::this_thread::sleep_for(400ms);  // the late "9.0" arrives now
    EXPECT_DOUBLE_EQ(instrument->QueryNumber("READ?"), 1.25);
}

TEST(SerialTransport, OpenFailuresNameTheDevice) {
    SerialInstrument bench(Meter);
    ASSERT_TRUE(bench.Ok());
    EXPECT_EQ(ErrorOf([&] { dp::Instrument::Connect(bench.Url(12345), Profile(200ms)); }),
              bench.Url(12345) + ": 12345 baud is not a rate of this port");
    const std::string missing = "serial:///dev/no-such-tty-here";
    EXPECT_EQ(ErrorOf([&] { dp::Instrument::Connect(missing, Profile(200ms)); }),
              missing + ": cannot open /dev/no-such-tty-here: No such file or directory");
    // Held by one instrument connection, the port is busy for a second.
    auto first = dp::Instrument::Connect(bench.Url(9600), Profile(500ms));
    const std::string second =
        ErrorOf([&] { dp::Instrument::Connect(bench.Url(9600), Profile(200ms)); });
    EXPECT_NE(second.find("cannot open"), std::string::npos) << second;
    EXPECT_NE(second.find("busy"), std::string::npos) << second;
}

TEST(UsbtmcTransport, FailsClearlyWithoutTheDriversDevice) {
    // A pseudo-terminal answers reads and writes but is no usbtmc node: the time-out ioctl,
    // which the transport cannot work without, is refused.
    sim::PseudoTerminal pty;
    std::string error;
    ASSERT_TRUE(pty.Open(error)) << error;
    const std::string url = "usbtmc://" + pty.SlavePath();
    EXPECT_EQ(
        ErrorOf([&] { dp::Instrument::Connect(url, Profile(200ms)); }),
        url + ": " + pty.SlavePath() + " is not a usbtmc device (Inappropriate ioctl for device)");
    EXPECT_EQ(
        ErrorOf([&] { dp::Instrument::Connect("usbtmc:///dev/usbtmc-none", Profile(200ms)); }),
        "usbtmc:///dev/usbtmc-none: cannot open /dev/usbtmc-none: No such file or directory");
}

TEST(Vxi11Transport, NoServerIsOneLineWithinTheTimeOut) {
    // Nothing on loopback serves VXI-11 (a server would have to register with the port mapper,
    // machine-wide, which parallel tests cannot share).
    for (const std::string url : {"vxi11://127.0.0.1", "vxi11://127.0.0.1/gpib0,7"}) {
        const auto start = std::chrono::steady_clock::now();
        const std::string text = ErrorOf([&] { dp::Instrument::Connect(url, Profile(500ms)); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << url;
        EXPECT_EQ(text.rfind(url + ": cannot make a VXI-11 link to ", 0), 0u) << text;
        EXPECT_NE(text.find("no VXI-11 server answers there"), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
    const std::string unknown = "vxi11://no-such-host.invalid";
    EXPECT_EQ(ErrorOf([&] { dp::Instrument::Connect(unknown, Profile(500ms)); }).rfind(unknown, 0),
              0u);
}

}  // namespace
