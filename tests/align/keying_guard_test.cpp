// SPDX-License-Identifier: GPL-3.0-or-later
// The keying guard over the in-process radio and a scripted generator: the radio is let go and
// the generator's output switched off on every way out, also after a start the radio did not
// answer; the key-up limit is told ahead; a stop cuts a rest short.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "align/BenchInstruments.h"
#include "align/KeyingGuard.h"
#include "instr/Instrument.h"
#include "instr/SignalGenerator.h"
#include "link/Command.h"
#include "link/TestModes.h"
#include "tests/support/CaseName.h"
#include "tests/support/RadioRig.h"
#include "tests/support/ScriptedScpiServer.h"

namespace {

using dptest::PrintTo;
using namespace std::chrono_literals;

const std::vector<std::uint8_t> kPttEnd = dptest::Frame(dp::kModePower, 0xFE, {0xFF});

// A generator that answers its identity and an empty error queue.
class GuardTest : public testing::Test, protected dptest::RadioRig {
protected:
    dptest::ScriptedScpiServer instrument{
        [](const std::string& line) -> std::optional<std::string> {
            if (line == "*IDN?") return "TEST,GENERATOR,1,1.0";
            if (line == "SYST:ERR?") return "+0,\"No error\"";
            return std::nullopt;
        }};
    dp::SignalGenerator generator{dp::Instrument::Connect(instrument.Url(), dp::ScpiProfile{}),
                                  -20.0};
    dp::AlignStop stop;

    bool OutputSwitchedOff() const {
        const std::vector<std::string> lines = instrument.Received();
        return std::find(lines.begin(), lines.end(), "OUTP OFF") != lines.end();
    }
};

struct WayOut {
    const char* name;
    bool answered;  // the radio acknowledged the PTT start
    bool fails;     // the caller's work throws while keyed
};

class GuardWayOut : public GuardTest, public testing::WithParamInterface<WayOut> {};

TEST_P(GuardWayOut, LetsTheRadioGoAndSwitchesTheOutputOff) {
    const WayOut& way = GetParam();
    port->noAnswer = !way.answered;
    try {
        dp::KeyingGuard guard(radio, dp::kModePower, {}, stop, &generator);
        generator.SetOutput(true);
        EXPECT_EQ(dp::SendPttStart(radio, dp::kModePower) == dp::kLinkOk, way.answered);
        // An unanswered start may still have keyed the radio: its time counts as keyed.
        EXPECT_TRUE(guard.Started());
        EXPECT_TRUE(guard.Keyed());
        EXPECT_EQ(model.State().ptt, way.answered);
        if (way.fails) throw std::runtime_error("the meter went away");
    } catch (const std::runtime_error&) {
    }
    // The end record went out even where the start was not answered: it may have keyed.
    ASSERT_FALSE(port->writes.empty());
    EXPECT_EQ(port->writes.back(), kPttEnd);
    EXPECT_FALSE(model.State().ptt);
    if (way.answered) {
        EXPECT_TRUE(link.OutstandingStarts.empty());
    }
    EXPECT_TRUE(OutputSwitchedOff());
}

INSTANTIATE_TEST_SUITE_P(Keying, GuardWayOut,
                         testing::Values(WayOut{"done", true, false},
                                         WayOut{"failure_while_keyed", true, true},
                                         WayOut{"start_unanswered", false, false}),
                         dptest::CaseName{});

TEST_F(GuardTest, TellsAheadWhetherMoreKeyedTimeFitsAndTotalsTheStretches) {
    dp::KeyingGuard guard(radio, dp::kModePower, {.maxKey = 10s, .rest = 0ms}, stop);
    EXPECT_FALSE(guard.Keyed());
    EXPECT_EQ(guard.KeyedFor(), 0ms);
    ASSERT_EQ(dp::SendPttStart(radio, dp::kModePower), dp::kLinkOk);
    ASSERT_TRUE(guard.Started());
    EXPECT_TRUE(guard.Fits(9s));
    EXPECT_FALSE(guard.Fits(10001ms));
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(guard.Fits(9900ms));  // 150 ms of the stretch are gone
    EXPECT_TRUE(guard.End());
    EXPECT_FALSE(guard.Keyed());
    EXPECT_TRUE(guard.Fits(9900ms));  // released: a new stretch has the whole limit
    EXPECT_GE(guard.TotalKeyUp(), 150ms);
    EXPECT_TRUE(guard.Rest());
    EXPECT_EQ(guard.Rests(), 1);
}

TEST_F(GuardTest, AStopCutsTheRestShort) {
    dp::KeyingGuard guard(radio, dp::kModePower, {.maxKey = 1000ms, .rest = 60s}, stop);
    std::thread cancel([this] {
        std::this_thread::sleep_for(50ms);
        stop.Request();
    });
    EXPECT_FALSE(guard.Rest());
    cancel.join();
    EXPECT_LT(guard.TotalRest(), 60s);
}

// A stop abandons the wait for an instrument that does not answer, while the instruments are
// connected: the query fails for the stop, not at its minute's time-out; after them, a stop
// aborts nothing.
TEST(AlignStopTest, AStopAbandonsAnInstrumentsWait) {
    dptest::ScriptedScpiServer silent([](const std::string& line) -> std::optional<std::string> {
        if (line == "*IDN?") return "TEST,SLOW METER,1,1.0";
        return std::nullopt;
    });
    dp::ScpiProfile profile;
    profile.timeout = 60s;
    dp::BenchInstruments bench;
    bench.connections.push_back(dp::Instrument::Connect(silent.Url(), profile));
    dp::AlignStop stop;
    std::string failure;
    {
        const dp::AbortWhileAlive abandon(stop, [&bench] { bench.Abort(); });
        std::thread cancel([&] {
            std::this_thread::sleep_for(100ms);
            stop.Request();
        });
        try {
            bench.connections.front()->Query("READ?");
        } catch (const dp::InstrumentError& e) {
            failure = e.what();
        }
        cancel.join();
    }
    EXPECT_NE(failure.find("READ?: the wait was abandoned for a stop"), std::string::npos)
        << failure;
    bench.connections.front()->Reconnect();
    stop.Reset();
    stop.Request();  // no abort set any more
    EXPECT_FALSE(bench.connections.front()->Aborted());
}

// The generator's connection fails while its output is on: the guard switches it off over a new
// connection, and says where it could not.
struct DroppedGenerator {
    const char* name;
    // What the generator answers once its output is on, to its n-th line since (from 0).
    std::function<std::optional<std::string>(const std::string& line, int n)> afterOn;
    bool confirmedOff;
};

class GeneratorConnectionFails : public testing::TestWithParam<DroppedGenerator>,
                                 protected dptest::RadioRig {};

TEST_P(GeneratorConnectionFails, OutputIsSwitchedOffOverANewConnectionOrSaidToBeOn) {
    std::mutex mutex;
    bool switching = false;
    bool on = false;  // from the answer to the error query after OUTP ON
    int since = 0;
    dptest::ScriptedScpiServer instrument(
        [&](const std::string& line) -> std::optional<std::string> {
            const std::lock_guard lock(mutex);
            if (on) return GetParam().afterOn(line, since++);
            if (line == "OUTP ON") switching = true;
            if (line == "*IDN?") return "TEST,GENERATOR,1,1.0";
            if (line == "SYST:ERR?") {
                on = switching;
                return "+0,\"No error\"";
            }
            return std::nullopt;
        });
    dp::SignalGenerator generator{dp::Instrument::Connect(instrument.Url(), dp::ScpiProfile{}),
                                  -20.0};
    dp::AlignStop stop;
    std::string mayBeOnAt;
    {
        dp::KeyingGuard guard(radio, dp::kModePower, {}, stop, &generator);
        generator.SetOutput(true);
        ASSERT_EQ(dp::SendPttStart(radio, dp::kModePower), dp::kLinkOk);
        guard.Started();
        guard.Release();
        mayBeOnAt = guard.GeneratorMayBeOnAt();
    }
    EXPECT_EQ(port->writes.back(), kPttEnd);
    const std::vector<std::string> lines = instrument.Received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OUTP OFF"), 2);  // once more, connected again
    EXPECT_EQ(mayBeOnAt, GetParam().confirmedOff ? "" : instrument.Url());
}

std::optional<std::string> Healthy(const std::string& line) {
    if (line == "SYST:ERR?") return "+0,\"No error\"";
    return std::nullopt;
}

INSTANTIATE_TEST_SUITE_P(
    Keying, GeneratorConnectionFails,
    testing::Values(DroppedGenerator{"closed_then_back",
                                     [](const std::string& line,
                                        int n) -> std::optional<std::string> {
                                         if (n == 0) return dptest::ScriptedScpiServer::kHangUp;
                                         return Healthy(line);
                                     },
                                     true},
                    DroppedGenerator{"closed_for_good",
                                     [](const std::string&, int) -> std::optional<std::string> {
                                         return dptest::ScriptedScpiServer::kHangUp;
                                     },
                                     false},
                    DroppedGenerator{"garbage",
                                     [](const std::string&, int) -> std::optional<std::string> {
                                         return "\x7f\x01#!garbage";
                                     },
                                     false},
                    DroppedGenerator{"endless_line",
                                     [](const std::string&, int) -> std::optional<std::string> {
                                         return std::string(3 << 20, 'x');
                                     },
                                     false}),
    dptest::CaseName{});

}  // namespace
