// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument layer over a raw SCPI socket, against a scripted instrument on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>

#include "instr/AudioAnalyzer.h"
#include "instr/Instrument.h"
#include "instr/InstrumentUrl.h"
#include "instr/PowerMeter.h"
#include "instr/SignalGenerator.h"
#include "link/SerialTrace.h"
#include "tests/support/CaseName.h"
#include "tests/support/ScriptedScpiServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceLines.h"

namespace {

using dptest::PrintTo;
using dptest::ScriptedScpiServer;

// Drives the instrument classes over a real loopback socket against a ScriptedScpiServer, whose
// answers come from a BenchInstrument. Tests judge the client by the values and error texts it
// gives, and by the list of lines the server received, which shows their order and what was not
// sent. The server's handler works on the bench object itself, so a test declares the bench first
// and can change its replies between calls. URL parsing, failures and escaped replies are tables
// of cases, and the last test goes below Instrument to the transport.
constexpr char kIdn[] = "ACME,PM100,1234,1.0";

// A small instrument: fixed replies by command, an error queue filled by "POW" above 0 dBm, and
// the level it holds (at most `highestDbm`, as a generator clamps what it cannot reach).
class BenchInstrument {
public:
    // Looked up by the whole line. "*IDN?" has to be here because Connect asks it before anything
    // else; a test that erases an entry makes that query go unanswered.
    std::map<std::string, std::string> replies{{"*IDN?", kIdn}, {"READ?", "0.5"}};
    // Oldest first; each "SYST:ERR?" takes one entry out, so an error is reported once.
    std::vector<std::string> errors;
    double levelDbm = -130;
    double highestDbm = 20;

    // The handler holds a pointer to this object, so the bench must outlive the server and stay
    // where it is.
    ScriptedScpiServer::Handler Handler() {
        return [this](const std::string& line) -> std::optional<std::string> {
            if (line == "SYST:ERR?") {
                if (errors.empty()) return "+0,\"No error\"";
                std::string first = errors.front();
                errors.erase(errors.begin());
                return first;
            }
            // A level above 0 dBm queues an error and is still stored by the next lines: "POW
            // 5.00" leaves -222 in the queue and 5 as the level held. It is the error query that
            // must catch it, not the read-back.
            if (line.starts_with("POW ") && std::stod(line.substr(4)) > 0)
                errors.push_back("-222,\"Data out of range\"");
            // Clamps without any error: with highestDbm at -60, "POW -50.00" leaves -60, which
            // only "POW?" brings to light.
            if (line.starts_with("POW "))
                levelDbm = std::min(std::stod(line.substr(4)), highestDbm);
            if (line == "POW?") return std::to_string(levelDbm);
            if (auto it = replies.find(line); it != replies.end()) return it->second;
            // No value means no reply, which is right for plain commands and makes an unknown
            // query time out.
            return std::nullopt;
        };
    }
};

// Keeps the cases that wait for a missing reply short. The NoReply case expects "within 200 ms" in
// its text, so the two must change together.
dp::ScpiProfile ShortTimeout() {
    dp::ScpiProfile profile;
    profile.timeout = std::chrono::milliseconds(200);
    return profile;
}

// A loopback port where nothing listens.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel to pick a free one at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // Reads back the port that was picked. The socket is closed without ever having listened, so a
    // connection to that port is refused at once.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// For a URL that must be rejected only ok counts, and the other fields are fillers. Otherwise a
// field the scheme does not use is expected empty or 0.
struct UrlCase {
    const char* name;
    const char* url;
    bool ok;
    dp::UrlScheme scheme;
    const char* host;
    int port;
    const char* device;
    int baud;
};

class InstrumentUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(InstrumentUrlTest, Parses) {
    const UrlCase& c = GetParam();
    std::string error;
    const auto url = dp::ParseInstrumentUrl(c.url, error);
    // ASSERT, because the lines below dereference the optional.
    ASSERT_EQ(url.has_value(), c.ok) << error;
    if (!c.ok) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->device, c.device);
    EXPECT_EQ(url->baud, c.baud);
}

using S = dp::UrlScheme;
INSTANTIATE_TEST_SUITE_P(
    Urls, InstrumentUrlTest,
    testing::Values(
        UrlCase{"TcpDefaultPort", "tcp://10.0.0.7", true, S::Tcp, "10.0.0.7", 5025, "", 0},
        UrlCase{"TcpPort", "tcp://meter.lab:5555", true, S::Tcp, "meter.lab", 5555, "", 0},
        UrlCase{"TcpIpv6", "tcp://[::1]:6000", true, S::Tcp, "::1", 6000, "", 0},
        UrlCase{"TcpBadPort", "tcp://host:99999", false, S::Tcp, "", 0, "", 0},
        UrlCase{"TcpPortNotNumber", "tcp://host:http", false, S::Tcp, "", 0, "", 0},
        UrlCase{"TcpNoHost", "tcp://:5025", false, S::Tcp, "", 0, "", 0},
        UrlCase{"Vxi11DefaultDevice", "vxi11://10.0.0.8", true, S::Vxi11, "10.0.0.8", 0, "inst0",
                0},
        UrlCase{"Vxi11Device", "vxi11://10.0.0.8/gpib0,12", true, S::Vxi11, "10.0.0.8", 0,
                "gpib0,12", 0},
        UrlCase{"Usbtmc", "usbtmc:///dev/usbtmc0", true, S::Usbtmc, "", 0, "/dev/usbtmc0", 0},
        UrlCase{"UsbtmcRelative", "usbtmc://dev/usbtmc0", false, S::Usbtmc, "", 0, "", 0},
        UrlCase{"SerialDefaultBaud", "serial:///dev/ttyUSB1", true, S::Serial, "", 0,
                "/dev/ttyUSB1", 9600},
        UrlCase{"SerialBaud", "serial:///dev/ttyUSB1?baud=115200", true, S::Serial, "", 0,
                "/dev/ttyUSB1", 115200},
        UrlCase{"SerialBadOption", "serial:///dev/ttyUSB1?parity=odd", false, S::Serial, "", 0, "",
                0},
        UrlCase{"UnknownScheme", "gpib://7", false, S::Tcp, "", 0, "", 0},
        UrlCase{"NoScheme", "/dev/usbtmc0", false, S::Tcp, "", 0, "", 0}),
    dptest::CaseName{});

TEST(InstrumentTest, IdentifiesQueriesAndTracesEveryLine) {
    BenchInstrument bench;
    ScriptedScpiServer server(bench.Handler());
    dptest::TempDir dir;
    auto opened = dp::SerialTrace::Open((dir / "trace.log").string(), "test", {});
    ASSERT_TRUE(opened.trace) << opened.error;

    auto instrument = dp::Instrument::Connect(server.Url(), {}, opened.trace);
    EXPECT_EQ(instrument->Identity(), kIdn);
    // This name, address and then identity in brackets, is what the error messages of a connected
    // instrument start with.
    EXPECT_EQ(instrument->Name(), server.Url() + " (" + kIdn + ")");
    EXPECT_DOUBLE_EQ(instrument->QueryNumber("READ?"), 0.5);
    instrument->Send("UNIT:POW W");
    // Connect sends "*IDN?" by itself. After a plain command the error queue is asked, as nothing
    // else would tell of a failure; after a query it is not, since the reply already shows the
    // command was taken.
    EXPECT_EQ(server.Received(),
              (std::vector<std::string>{"*IDN?", "READ?", "UNIT:POW W", "SYST:ERR?"}));

    std::vector<std::string> traced;
    // The trace is read while the instrument still holds it open, so each line must have reached
    // the file by then.
    for (const auto& line : dptest::ReadTraceLines(dir / "trace.log")) {
        // Lines marked "--" are not traffic in either direction, so they are left out of the
        // comparison.
        if (line.direction == "--") continue;
        EXPECT_EQ(line.port, server.Url());
        EXPECT_GE(line.ms, 0);
        traced.push_back(line.direction + " " + line.bytes);
    }
    EXPECT_EQ(traced,
              (std::vector<std::string>{"tx *IDN?", std::string("rx ") + kIdn, "tx READ?", "rx 0.5",
                                        "tx UNIT:POW W", "tx SYST:ERR?", "rx +0,\"No error\""}));
}

// Each way an instrument fails ends in one line: its name, the command and the cause.
struct FailureCase {
    // script changes the bench before the connection is made, action makes the call that must
    // fail, and command and cause are the two parts expected after the instrument's name.
    const char* name;
    std::function<void(BenchInstrument&)> script;
    std::function<void(const std::shared_ptr<dp::Instrument>&)> action;
    const char* command;
    const char* cause;
};

class InstrumentFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(InstrumentFailureTest, IsOneLineNamingInstrumentCommandAndCause) {
    const FailureCase& c = GetParam();
    BenchInstrument bench;
    c.script(bench);
    ScriptedScpiServer server(bench.Handler());
    // Outside the try block, as connecting must succeed: no script in this table touches the
    // identity, and the expected text contains it.
    auto instrument = dp::Instrument::Connect(server.Url(), ShortTimeout());
    try {
        c.action(instrument);
        FAIL() << "no error";
    } catch (const dp::InstrumentError& e) {
        const std::string text = e.what();
        // The whole text is compared, for instance the address, then " (ACME,PM100,1234,1.0):
        // READ?: no reply within 200 ms".
        EXPECT_EQ(text, server.Url() + " (" + kIdn + "): " + c.command + ": " + c.cause);
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
}

// OverRange and BeyondAnyPower are both numbers too large to be a power, yet give different
// messages, so the overload value must be recognised before the general bound. In ErrorQueue the
// generator's own maximum is 20 dBm, so 5 dBm is sent and the bench objects. In AboveMaximum the
// limit is -30 dBm and the generator class itself refuses -29.50.
INSTANTIATE_TEST_SUITE_P(
    Failures, InstrumentFailureTest,
    testing::Values(
        FailureCase{"NoReply", [](BenchInstrument& b) { b.replies.erase("READ?"); },
                    [](const auto& i) { dp::PowerMeter(i).ReadWatts(); }, "READ?",
                    "no reply within 200 ms"},
        FailureCase{"NotANumber", [](BenchInstrument& b) { b.replies["READ?"] = "OVLD"; },
                    [](const auto& i) { dp::PowerMeter(i).ReadWatts(); }, "READ?",
                    "the reply \"OVLD\" is not a number"},
        FailureCase{"OverRange", [](BenchInstrument& b) { b.replies["READ?"] = "9.91E37"; },
                    [](const auto& i) { dp::PowerMeter(i).ReadWatts(); }, "READ?",
                    "the reading is out of the meter's range"},
        FailureCase{"BeyondAnyPower", [](BenchInstrument& b) { b.replies["READ?"] = "2e6"; },
                    [](const auto& i) { dp::PowerMeter(i).ReadWatts(); }, "READ?",
                    "the reading 2e+06 W is beyond any power a meter reads"},
        FailureCase{"ErrorQueue", [](BenchInstrument&) {},
                    [](const auto& i) { dp::SignalGenerator(i, 20).SetLevelDbm(5); }, "POW 5.00",
                    "the instrument reports -222,\"Data out of range\""},
        FailureCase{"AboveMaximum", [](BenchInstrument&) {},
                    [](const auto& i) { dp::SignalGenerator(i, -30).SetLevelDbm(-29.5); },
                    "POW -29.50", "-29.50 dBm at the radio is above the maximum of -30.00 dBm"},
        FailureCase{"SinadNotANumber", [](BenchInstrument& b) { b.replies["MEAS:SINAD?"] = ""; },
                    [](const auto& i) { dp::AudioAnalyzer(i).ReadSinadDb(); }, "MEAS:SINAD?",
                    "the reply \"\" is not a number"}),
    dptest::CaseName{});

// What an instrument answers reaches the console and the window inside messages: a reply that
// holds terminal escapes or bytes beyond ASCII is shown escaped, never sent to the terminal.
struct HostileReplyCase {
    // Like FailureCase, but only a part of the message is given, because the point is how the
    // reply's bytes are shown.
    const char* name;
    std::function<void(BenchInstrument&)> script;
    std::function<void(const std::shared_ptr<dp::Instrument>&)> action;
    const char* shown;  // the escaped text the message holds
};

class InstrumentHostileReplyTest : public testing::TestWithParam<HostileReplyCase> {};

TEST_P(InstrumentHostileReplyTest, IsShownEscaped) {
    const HostileReplyCase& c = GetParam();
    BenchInstrument bench;
    c.script(bench);
    ScriptedScpiServer server(bench.Handler());
    try {
        // Connecting is inside the try block here, as the scripts may change the identity or fill
        // the error queue beforehand.
        c.action(dp::Instrument::Connect(server.Url(), ShortTimeout()));
        FAIL() << "no error";
    } catch (const dp::InstrumentError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        // Only 0x20 to 0x7E may remain, which also rules out line breaks. The cast makes a byte
        // such as 0x9B count as 155 where char is signed.
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) {
            return static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F;
        })) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, InstrumentHostileReplyTest,
    testing::Values(HostileReplyCase{"ErrorQueue",
                                     [](BenchInstrument& b) { b.errors = {"\x1B[2J\x1B]0;x\x07"}; },
                                     [](const auto& i) { i->Send("OUTP ON"); },
                                     "reports \\x1B[2J\\x1B]0;x\\x07"},
                    HostileReplyCase{"NotANumber",
                                     [](BenchInstrument& b) {
                                         // The literal is split because a hex escape takes every
                                         // hex digit that follows: in one piece, the 2 of "2J"
                                         // would become part of the escape.
                                         b.replies["READ?"] =
                                             "\x9B"
                                             "2J";
                                     },
                                     [](const auto& i) { dp::PowerMeter(i).ReadWatts(); },
                                     "the reply \"\\x9B2J\" is not a number"},
                    HostileReplyCase{"Identity",
                                     [](BenchInstrument& b) {
                                         b.replies["*IDN?"] = "ACME\x1B[31m,PM";
                                         // The identity is seen only as part of an error's text,
                                         // so the reading is made to fail to bring one about.
                                         b.replies.erase("READ?");
                                     },
                                     [](const auto& i) { dp::PowerMeter(i).ReadWatts(); },
                                     "(ACME\\x1B[31m,PM): READ?"}),
    dptest::CaseName{});

TEST(InstrumentTest, RefusedConnectionNamesTheUrl) {
    const std::string url = "tcp://127.0.0.1:" + std::to_string(ClosedPort());
    try {
        dp::Instrument::Connect(url, ShortTimeout());
        FAIL() << "connected";
    } catch (const dp::InstrumentError& e) {
        // The message has the address alone, with no identity in brackets, because the connection
        // failed before "*IDN?" could be asked.
        EXPECT_EQ(std::string(e.what()), url + ": cannot connect: Connection refused");
    }
}

TEST(InstrumentTest, LevelAboveMaximumIsNeverSent) {
    BenchInstrument bench;
    ScriptedScpiServer server(bench.Handler());
    {
        // The maximum applies at the radio, after the loss. With 6 dB of loss, -30 dBm at the
        // radio is sent as -30 + 6 = -24, while -29 is refused before a line goes out.
        dp::SignalGenerator generator(dp::Instrument::Connect(server.Url(), {}), -30);
        generator.SetLossDb(6);
        EXPECT_THROW(generator.SetLevelDbm(-29), dp::InstrumentError);
        generator.SetLevelDbm(-30);  // the maximum itself is allowed
    }
    const auto received = server.Received();
    // The space in "POW " keeps the "POW?" read-back out of the count, so the single match is the
    // allowed setting.
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const std::string& l) { return l.starts_with("POW "); }),
              1);
    EXPECT_NE(std::find(received.begin(), received.end(), "POW -24.00"), received.end());
}

// The level the generator holds is asked after each setting: one that differs from what was
// asked (a generator that clamps, or a level text that set another) fails the setting, naming it.
TEST(InstrumentTest, GeneratorLevelIsReadBackAfterEachSetting) {
    BenchInstrument bench;
    // -70 is below this and is held as asked; -50 is clamped to -60 without an entry in the error
    // queue, so only the read-back can notice.
    bench.highestDbm = -60;
    ScriptedScpiServer server(bench.Handler());
    dp::SignalGenerator generator(dp::Instrument::Connect(server.Url(), {}), -20);
    generator.SetLevelDbm(-70);
    try {
        generator.SetLevelDbm(-50);
        FAIL() << "a level the generator does not hold was taken";
    } catch (const dp::InstrumentError& e) {
        EXPECT_NE(std::string(e.what()).find("POW -50.00: the generator reports -60.00 dBm, not "
                                             "the -50.00 dBm asked"),
                  std::string::npos)
            << e.what();
    }
    dp::ScpiProfile noQuery;
    // An empty query text turns the read-back off for this generator.
    noQuery.generatorLevelQuery.clear();
    dp::SignalGenerator unchecked(dp::Instrument::Connect(server.Url(), noQuery), -20);
    unchecked.SetLevelDbm(-50);  // no level query: the error query alone checks it
    const auto received = server.Received();
    // One for -70 and one for the failed -50. The third setting was clamped as well, but asked
    // nothing.
    EXPECT_EQ(std::count(received.begin(), received.end(), "POW?"), 2);
}

TEST(InstrumentTest, MeterAddsTheLossAndConvertsDbm) {
    BenchInstrument bench;
    bench.replies["READ:DBM?"] = "37";  // 5 W
    ScriptedScpiServer server(bench.Handler());
    auto instrument = dp::Instrument::Connect(server.Url(), {});
    dp::PowerMeter meter(instrument);
    meter.Setup();
    meter.SetFrequency(145'000'000);
    meter.SetLossDb(10);
    // The default profile reads 0.5 W from "READ?"; 10 dB of loss is a factor of 10, which gives 5
    // W at the radio.
    EXPECT_NEAR(meter.ReadWatts(), 5.0, 1e-9);

    dp::ScpiProfile dbm;
    dbm.meterUnit = dp::MeterUnit::Dbm;
    dbm.meterRead = "READ:DBM?";
    dp::PowerMeter dbmMeter(dp::Instrument::Connect(server.Url(), dbm));
    dbmMeter.SetLossDb(3);
    // The loss is added in dB before the conversion: 37 + 3 = 40 dBm, which is 10 W.
    EXPECT_NEAR(dbmMeter.ReadWatts(), std::pow(10.0, 1.0), 1e-9);
    // 400 dBm would be 1e37 W, a thousand the infinite: an instrument's fault, not a reading.
    for (const char* reply : {"400", "1000"}) {
        // The handler looks the reply up for each line, so the open connection sees the new value
        // without a new server.
        bench.replies["READ:DBM?"] = reply;
        EXPECT_THROW(dbmMeter.ReadWatts(), dp::InstrumentError) << reply;
    }

    const auto received = server.Received();
    EXPECT_NE(std::find(received.begin(), received.end(), "UNIT:POW W"), received.end());
    // The frequency goes out as whole hertz, without separators or an exponent.
    EXPECT_NE(std::find(received.begin(), received.end(), "SENS:FREQ 145000000"), received.end());
}

TEST(InstrumentTest, GeneratorOutputGoesOffAtTheEndUnlessLeftOn) {
    BenchInstrument bench;
    ScriptedScpiServer server(bench.Handler());
    // Shared by both generators below, so the connection outlives them and the command sent at the
    // end of each block still has a way out.
    auto instrument = dp::Instrument::Connect(server.Url(), {});
    {
        dp::SignalGenerator generator(instrument, 0);
        generator.SetFrequency(435'012'500);
        generator.SetLevelDbm(-47);
        generator.SetOutput(true);
        EXPECT_TRUE(generator.OutputOn());
    }
    {
        dp::SignalGenerator generator(instrument, 0);
        generator.SetOutput(true);
        // Cancels the "OUTP OFF" that the first block sends when its generator is destroyed.
        generator.LeaveOutputAtExit();
    }
    instrument->Query("*IDN?");  // everything before it has arrived
    const auto received = server.Received();
    std::vector<std::string> output;
    for (const auto& line : received) {
        // Keeps output and frequency lines only; level settings and error queries in between do
        // not matter here.
        if (line.starts_with("OUTP") || line.starts_with("FREQ")) output.push_back(line);
    }
    // The first block gives FREQ, ON and OFF; the second gives ON with no OFF after it.
    EXPECT_EQ(output,
              (std::vector<std::string>{"FREQ 435012500", "OUTP ON", "OUTP OFF", "OUTP ON"}));
}

TEST(InstrumentTest, LateReplyIsNotTakenForTheNextQuery) {
    std::promise<void> timedOut;
    // A shared future, because the handler is stored in a std::function, which needs a copyable
    // lambda, and a plain future can only be moved.
    auto released = timedOut.get_future().share();
    ScriptedScpiServer server([released](const std::string& line) -> std::optional<std::string> {
        if (line == "SLOW?") {
            released.wait();  // answers only after the client gave up
            return "late";
        }
        if (line == "FAST?") return "fast";
        return std::nullopt;
    });
    auto transport = dp::OpenTransport(server.Url(), std::chrono::milliseconds(2000));
    // The server cannot answer before the promise is set, so this times out whatever the machine's
    // speed. EXPECT_THROW lets the test go on if it fails, so the waiting handler is still
    // released by the next line.
    EXPECT_THROW(transport->Query("SLOW?", std::chrono::milliseconds(50)), dp::InstrumentError);
    timedOut.set_value();
    // "late" is released just before this query, and must not be returned as its answer. The long
    // timeout leaves room for a slow machine.
    EXPECT_EQ(transport->Query("FAST?", std::chrono::milliseconds(5000)), "fast");
}

}  // namespace
